#pragma once

#include "core/usageevents.h"

#include <QStringList>

#include <vector>

namespace brevanto::test {

// Keeps every recorded usage event for the test to inspect.
class RecordingUsage final : public UsageRecorder {
public:
    void record(const UsageEvent& event) override { events.push_back(event); }
    [[nodiscard]] QStringList names() const
    {
        QStringList out;
        for (const auto& e : events)
            out << e.name;
        return out;
    }
    std::vector<UsageEvent> events;
};

} // namespace brevanto::test
