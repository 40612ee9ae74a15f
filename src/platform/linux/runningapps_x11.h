#pragma once

#include "platform/runningapps.h"

#include <functional>
#include <memory>

namespace brevanto {

class X11Connection;

// The task bar's applications: the windows of the root's _NET_CLIENT_LIST that are normal windows and do
// not skip the task bar, with their _NET_WM_PID. The application ID of each window comes from the one
// resolver of the program (X11Workspace::bundleIDForWindow), so the rows carry the same desktop IDs that
// the typing loop and the per-application switches use. Our own process's windows are left out. The
// connection to the X server is opened on the first call and kept.
class X11RunningApplications final : public RunningApplications {
public:
    using Resolver = std::function<QString(unsigned long window, qint64 pid)>;
    explicit X11RunningApplications(Resolver resolveID);
    ~X11RunningApplications() override;
    [[nodiscard]] QList<RunningApp> regularApplications() const override;

private:
    Resolver m_resolveID;
    mutable std::unique_ptr<X11Connection> m_connection;
};

} // namespace brevanto
