#pragma once

#include "account/server.h"
#include "core/scheduler.h"
#include "core/usageevents.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <vector>

namespace brevanto {

// The usage-event queue. Without a server it does nothing. With one it keeps the newest events in
// pending-events.json in the data folder; their upload is not part of this build.
class Activity final : public UsageRecorder {
public:
    static constexpr std::size_t capacity = 5000;

    Activity(const Server& server, Scheduler& scheduler, QString dataFolder);

    void record(const UsageEvent& event) override;
    void discardPending();
    [[nodiscard]] std::size_t pendingCount();

private:
    void load();
    void write() const;

    const Server& m_server;
    Scheduler& m_scheduler;
    QString m_file;
    bool m_loaded = false;
    std::vector<nlohmann::json> m_events;
};

} // namespace brevanto
