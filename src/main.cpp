// The composition root: builds the real backends and the application, then runs the event loop.
#include "app/appfolder.h"
#include "app/keychain.h"
#include "app/settings.h"
#include "core/defaults.h"
#include "core/log.h"
#include "core/scheduler.h"
#include "history/appinfo.h"
#include "history/historystore.h"
#include "pipeline/translator.h"
#include "pipeline/windowtranslator.h"
#include "platform/linux/apertium_engine.h"
#include "platform/linux/cld2_recognizer.h"
#include "platform/linux/packagekit_installer.h"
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

    // On-device translation: one engine, recogniser, window path and installer for the whole process.
    ApertiumEngine translationEngine(scheduler);
    Cld2Recognizer languageRecognizer;
    WindowTranslator windowTranslator(translationEngine, scheduler);
    PackageKitInstaller packageInstaller;
    if (QCoreApplication::arguments().contains(QStringLiteral("--window")))
        Translator::forceWindowPath = true;
    Translator translator(translationEngine, languageRecognizer, settings, scheduler, &windowTranslator);
    translator.loadSupportedLanguages();

    Log::start();
    Log::info(QStringLiteral("app: started"));

    HistoryStore history(AppFolder::path(), keychain, settings, scheduler, /*usage=*/nullptr);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &history, [&history] { history.save(); });
    AppInfo appInfo;
    return QApplication::exec();
}
