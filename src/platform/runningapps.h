#pragma once

#include "platform/workspace.h"

#include <QList>

namespace brevanto {

// The applications the user can see in the task bar (normal windows that do not skip it), one row per
// application ID; rows without an ID are left out.
class RunningApplications {
public:
    virtual ~RunningApplications() = default;
    [[nodiscard]] virtual QList<RunningApp> regularApplications() const = 0;
};

} // namespace brevanto
