#pragma once

#include "account/server.h"
#include "core/lifetimeguard.h"
#include "core/scheduler.h"
#include "core/usageevents.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <deque>
#include <functional>
#include <string>

namespace brevanto {

class Account;

// The usage-event queue. Without a server it keeps nothing. With one it keeps the newest 5000 events in
// memory and in pending-events.json in the data folder (rewritten whole and atomically after every change;
// a damaged file is set aside first and its good events kept, one far larger than any queue is set aside
// unread, one that can't be read is left alone) and
// uploads them in batches of 100 through the account: 15 seconds after the last event, 1 second once 20
// wait, and 60 seconds after a failed upload.
class Activity final : public UsageRecorder {
public:
    static constexpr std::size_t capacity = 5000;
    static constexpr std::size_t batchSize = 100;
    // Far more than a full queue takes (5000 events of a few hundred bytes): a larger file was not written by
    // this application and is set aside unread.
    static constexpr qint64 maxFileBytes = 8 * 1024 * 1024;

    Activity(const Server& server, Scheduler& scheduler, QString dataFolder);
    ~Activity() override;

    // The account that uploads the events; without one nothing is uploaded.
    void setAccount(Account* account) { m_account = account; }

    void record(const UsageEvent& event) override;
    // Uploads what is queued, batch after batch; does nothing while an upload runs.
    void flush();
    // Drops every queued event and empties the file.
    void discardPending();
    // Uploads what is queued once with the given token (no registration, no second attempt), then drops
    // whatever is left, so that no event of one account is ever sent under the next. done runs at the end.
    void handOver(const QString& token, std::function<void()> done);

    [[nodiscard]] std::size_t pendingCount();
    [[nodiscard]] QString filePath() const { return m_file; }

    // An event as the file and the server hold it.
    static nlohmann::json encode(const UsageEvent& event, const QDateTime& at);

private:
    struct Entry {
        nlohmann::json object;
        std::string text; // the object's compact JSON, kept so that a write does not encode it again
    };

    void load();
    // Moves the file out of the way of the next write (logged as "<file> <what>") and keeps `good`; when it
    // can't be moved, the file is left alone from then on and `good` is dropped.
    void setAside(const QString& what, std::deque<Entry> good);
    void write();
    void scheduleFlush(Duration delay);
    void sendNext();
    void removeFront(std::size_t count);
    [[nodiscard]] nlohmann::json body(std::size_t from, std::size_t count) const;
    void sendHandOver(std::shared_ptr<std::deque<Entry>> rest, QString token, std::function<void()> done);

    const Server& m_server;
    Scheduler& m_scheduler;
    Account* m_account = nullptr;
    QString m_file;
    bool m_loaded = false;
    // The file could not be read, or was damaged and could not be set aside: it is never written over.
    bool m_fileLeftAlone = false;
    bool m_writeFailing = false;
    std::deque<Entry> m_queue;
    bool m_sending = false;
    std::size_t m_inFlight = 0; // events at the front of the queue that the running upload carries
    TimerId m_flushTimer = 0;
    LifetimeGuard m_lifetime;
};

} // namespace brevanto
