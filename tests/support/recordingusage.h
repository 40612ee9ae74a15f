#pragma once

#include "core/usageevents.h"
#include "journal.h"

#include <QStringList>

#include <algorithm>
#include <optional>
#include <vector>

namespace brevanto::test {

// Keeps every recorded usage event for the test to inspect, notes its name in the journal when given one,
// and passes it on to `passOn` when set, as the application's recorder hands events to the queue.
class RecordingUsage final : public UsageRecorder {
public:
    RecordingUsage() = default;
    explicit RecordingUsage(Journal* journal) : m_journal(journal) { }

    void record(const UsageEvent& event) override
    {
        events.push_back(event);
        note(m_journal, event.name);
        if (passOn)
            passOn->record(event);
    }
    [[nodiscard]] QStringList names() const
    {
        QStringList out;
        for (const auto& e : events)
            out << e.name;
        return out;
    }
    // The latest event of this name.
    [[nodiscard]] std::optional<UsageEvent> last(const QString& name) const
    {
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (it->name == name)
                return *it;
        return std::nullopt;
    }
    [[nodiscard]] int count(const QString& name) const
    {
        return int(std::count_if(events.begin(), events.end(), [&](const UsageEvent& e) { return e.name == name; }));
    }

    std::vector<UsageEvent> events;
    UsageRecorder* passOn = nullptr;

private:
    Journal* m_journal = nullptr;
};

} // namespace brevanto::test
