#pragma once

#include "core/scheduler.h"
#include "platform/secretstore.h"

#include <QHash>
#include <QPair>
#include <QSet>
#include <QStringList>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace brevanto::test {

// Secrets in memory, answering through the scheduler (never inline), with switches to make the store fail
// the way a real one can and to hold answers back until the test releases them. remove() reports the removal
// to the watchers, as the Secret Service does; a test that changes `items` directly makes an unreported one.
class MemorySecretStore final : public SecretStore {
public:
    explicit MemorySecretStore(Scheduler& scheduler) : m_scheduler(scheduler) { }

    void read(const QString& service, const QString& account, std::function<void(ReadResult)> done) override
    {
        ++reads;
        ReadResult result = lookup(service, account);
        if (!nextReads.empty()) {
            result = nextReads.front();
            nextReads.pop_front();
        }
        answer([result] { return result; }, std::move(done));
    }
    void save(
        const QString& service, const QString& account, const QString& value, std::function<void(bool)> done) override
    {
        bool ok = false;
        if (!unavailable && !refuseSaves) {
            items.insert(qMakePair(service, account), value);
            undecodable.remove(qMakePair(service, account));
            ok = true;
        }
        answer([ok] { return ok; }, std::move(done));
    }
    void remove(const QString& service, const QString& account, std::function<void(bool)> done) override
    {
        bool ok = false;
        if (!unavailable) {
            ok = true;
            if (items.remove(qMakePair(service, account)) > 0)
                reportRemoval();
        }
        answer([ok] { return ok; }, std::move(done));
    }
    [[nodiscard]] Watch watchRemovals(std::function<void()> removed) override
    {
        auto watch = std::make_shared<std::function<void()>>(std::move(removed));
        m_watchers.push_back(watch);
        return watch;
    }

    // Every read gives this answer (Found with its value, NotFound or Unavailable) whatever the items say.
    void answerReads(Status status, const QString& value = {}) { forcedRead = ReadResult { status, value }; }

    // While held, answers wait in order until releaseAnswers() hands them to the scheduler.
    void releaseAnswers()
    {
        hold = false;
        while (!m_held.empty()) {
            m_scheduler.post(std::move(m_held.front()));
            m_held.pop_front();
        }
    }
    [[nodiscard]] std::size_t heldAnswers() const { return m_held.size(); }

    QHash<QPair<QString, QString>, QString> items;
    // Further values under the same service and account, as another collection of a real store keeps them:
    // read() gives them after the one in `items`.
    QHash<QPair<QString, QString>, QStringList> otherItems;
    // The next reads give these answers, one each, in order, whatever the items and forcedRead say.
    std::deque<ReadResult> nextReads;
    QSet<QPair<QString, QString>> undecodable;
    std::optional<ReadResult> forcedRead;
    bool unavailable = false;
    bool refuseSaves = false;
    bool hold = false;
    int reads = 0;

private:
    ReadResult lookup(const QString& service, const QString& account) const
    {
        if (forcedRead)
            return *forcedRead;
        if (unavailable)
            return { Status::Unavailable, {} };
        const auto key = qMakePair(service, account);
        if (!items.contains(key))
            return { Status::NotFound, {} };
        if (undecodable.contains(key))
            return { Status::Unavailable, {} };
        return { Status::Found, items.value(key), otherItems.value(key) };
    }

    void reportRemoval()
    {
        for (const auto& weak : m_watchers) {
            m_scheduler.post([weak] {
                if (const auto removed = weak.lock())
                    (*removed)();
            });
        }
    }

    template<typename Make, typename Done> void answer(Make make, Done done)
    {
        std::function<void()> deliver = [result = make(), done = std::move(done)] {
            if (done)
                done(result);
        };
        if (hold)
            m_held.push_back(std::move(deliver));
        else
            m_scheduler.post(std::move(deliver));
    }

    Scheduler& m_scheduler;
    std::deque<std::function<void()>> m_held;
    std::vector<std::weak_ptr<std::function<void()>>> m_watchers;
};

} // namespace brevanto::test
