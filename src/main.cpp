// The composition root: builds the real backends and the application, then runs the event loop.
#include "app/appfolder.h"
#include "app/keychain.h"
#include "app/settings.h"
#include "core/defaults.h"
#include "core/log.h"
#include "core/scheduler.h"
#include "platform/linux/motion_portal.h"
#include "platform/linux/secretstore_libsecret.h"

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
    PortalMotionPreference motion; // Reduce Motion for the bubble and every animated window

    Log::start();
    Log::info(QStringLiteral("app: started"));
    return QApplication::exec();
}
