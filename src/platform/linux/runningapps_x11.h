#pragma once

#include "platform/runningapps.h"

#include <functional>

namespace brevanto {

// The task bar's applications: the windows of the root's _NET_CLIENT_LIST that are normal windows and do
// not skip the task bar, with their _NET_WM_PID. The application ID comes from the one resolver of the
// program (resolveID), or the WM_CLASS class when none is given.
class X11RunningApplications final : public RunningApplications {
public:
    explicit X11RunningApplications(std::function<QString(qint64 pid)> resolveID = {});
    [[nodiscard]] QList<RunningApp> regularApplications() const override;

private:
    std::function<QString(qint64)> m_resolveID;
};

} // namespace brevanto
