// The composition root: builds the real backends and the application, then runs the event loop.
#include "app/appfolder.h"
#include "app/keychain.h"
#include "app/settings.h"
#include "core/defaults.h"
#include "core/log.h"
#include "core/scheduler.h"
#include "pipeline/ax.h"
#include "pipeline/selectionwatcher.h"
#include "platform/linux/accessibility_atspi.h"
#include "platform/linux/keysynth_xtest.h"
#include "platform/linux/secretstore_libsecret.h"
#include "platform/linux/workspace_x11.h"
#include "platform/linux/x11eventmonitor.h"

#include <QApplication>

using namespace brevanto;

int main(int argc, char** argv)
{
    QApplication::setDesktopSettingsAware(true);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brevanto"));
    QApplication::setDesktopFileName(QStringLiteral("com.brevanto.app"));
    QApplication::setQuitOnLastWindowClosed(false);

    Defaults defaults(Defaults::defaultFolder(), Defaults::appDomain);
    Migration::run(defaults, Defaults::defaultFolder());

    QtScheduler scheduler;
    LibsecretStore secrets;
    Keychain keychain(secrets);
    Settings settings(defaults);

    AtspiAccessibility accessibility;
    X11Workspace workspace;
    QtPasteboard pasteboard;
    XTestKeySynthesizer keySynthesizer;
    AX ax(accessibility, workspace, pasteboard, keySynthesizer, scheduler, settings);

    // The selection watcher; the typing controller takes it over (and the account's isActive) once it exists.
    X11EventMonitor eventMonitor;
    CopySelection copySelection({scheduler, eventMonitor, eventMonitor.primarySelection(), workspace, settings,
                                 [&ax] { return ax.isTrusted(); }, [] { return true; },
                                 probeTarget(ax, accessibility, workspace)});
    copySelection.start();

    Log::start();
    Log::info(QStringLiteral("app: started"));
    return QApplication::exec();
}
