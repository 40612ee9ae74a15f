/*
 * Builds the models behind the dashboard and hands them over through services, so a test can put a
 * page or window on top and then read or change the very same objects. Members are made in the
 * order they are declared and many take earlier ones, so moving a line can pass on something not
 * yet constructed. The callbacks write to plain lists and flags here: tests read them to see what
 * a page asked for, or set them to choose the answer. Work put on the scheduler waits until a test
 * runs it.
 */
#pragma once

#include "account/server.h"
#include "account/signin.h"
#include "appstatefixture.h"
#include "core/log.h"
#include "dashboard/dashboardservices.h"
#include "fakeappservices.h"
#include "history/appinfo.h"
#include "history/historystore.h"
#include "memorysecretstore.h"
#include "settings/apprules.h"
#include "settings/keychain.h"
#include "state/support.h"
#include "translationdoubles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace brevanto::test {

// The dashboard's real models (preferences, history, app rules, app state, sign-in) in temporary folders,
// with doubles for the engine, the installer, the clipboard, the dialogs and the clock.
struct DashboardFixture : AppStateFixture {
    // Both folders come before the models that take their paths, so they exist first and are
    // removed after those models are gone.
    QTemporaryDir dir;
    QTemporaryDir apps;
    MemorySecretStore secrets { scheduler };
    Keychain keychain { secrets };
    HistoryStore history { dir.path(), keychain, settings, scheduler, &usage };
    FakeRunningApplications running;
    AppInfo appInfo { { apps.path() }, QStringLiteral("en_US") };
    AppRules rules { defaults, settings, usage, QStringLiteral("com.brevanto.app") };
    Server server { defaults, ServerInfo {} };
    SignIn signIn { server, nullptr };
    FakeEngine engine { scheduler };
    FakeInstaller installer;
    // The copyText callbacks of both support and services append here, so copies from either stand
    // in one list, in order.
    QStringList clipboard;
    int settingsChanged = 0;
    QList<Confirmation> confirmations;
    bool confirmAnswer = true;
    QStringList chosenFiles;
    bool accountConfigured = false;
    // The done callbacks are kept and not called: a deletion stays in progress until the test
    // calls one with true or false.
    QList<std::function<void(bool)>> deletions;
    // The callbacks here and in services capture this, so a fixture has to stay at its address. A
    // copy would still write to the lists of the first one.
    Support support { { .usage = usage,
        .openUrl = [this](const QUrl& url) { return urlOpener.openUrl(url); },
        .copyText = [this](const QString& text) { clipboard << text; },
        .appVersion = version,
        .systemVersion = QStringLiteral("Debian GNU/Linux 12 (bookworm)") } };
    DashboardServices services { .defaults = defaults,
        .settings = settings,
        .state = state,
        .history = history,
        .rules = rules,
        .appInfo = appInfo,
        .signIn = signIn,
        .scheduler = scheduler,
        .engine = engine,
        .installer = installer,
        .support = support,
        .copyText = [this](const QString& text) { clipboard << text; },
        .accountConfigured = [this] { return accountConfigured; },
        .deleteAccountData = [this](std::function<void(bool)> done) { deletions << std::move(done); },
        .confirm =
            [this](QWidget*, const Confirmation& c) {
                // Keeps the question and answers at once with confirmAnswer, so no dialog blocks
                // the test.
                confirmations << c;
                return confirmAnswer;
            },
        .chooseApplications = [this](QWidget*) { return chosenFiles; } };

    DashboardFixture() : AppStateFixture(true)
    {
        Log::setPathForTesting(config.filePath(QStringLiteral("debug.log")));
        // Put in the store ahead of history.load() below: 32 bytes, kept as Base64 text.
        secrets.items.insert(
            { Keychain::service, Keychain::historyKeyAccount }, QString::fromLatin1(QByteArray(32, 'k').toBase64()));
        QObject::connect(&state, &AppState::settingsWereChanged, [this] { ++settingsChanged; });
        // The sources are callbacks and a pointer, so the rules see history and running apps as
        // they are when asked, not as they were here.
        rules.setSources({ .historyApps = [this] { return historyApps(history, appInfo); },
            .running = &running,
            .displayName = [this](const QString& id) { return appInfo.name(id); } });
        // English to French is the one pair installed from the start; tests that need other pairs
        // insert them.
        engine.statuses.insert(QStringLiteral("en>fr"), PairStatus::Installed);
        history.load();
        // Runs what the setup and the load left on the scheduler, so a test doesn't begin with
        // that work still waiting.
        scheduler.runPending();
    }

    // A desktop entry in the applications folder.
    QString addDesktopFile(const QString& id, const QString& name)
    {
        // The ID becomes the file name, as in org.kde.kate.desktop, and the Exec line too. The
        // path is returned even if the file couldn't be opened.
        const QString path = QDir(apps.path()).filePath(id + QStringLiteral(".desktop"));
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\n").arg(name, id).toUtf8());
        return path;
    }

    // A record dated `when`, newest first in the store.
    HistoryEntry record(const QString& source, const QString& translation, const QDateTime& when,
        const QString& app = QStringLiteral("org.gnome.gedit"), HistoryEntry::Mode mode = HistoryEntry::Mode::Typing,
        HistoryEntry::Action action = HistoryEntry::Action::Copied)
    {
        // A Rewrite record has no source language and carries "Warm" as its target; the other
        // modes get en and fr. The record is only built here, and setEntries() puts it in the
        // store.
        HistoryEntry e { .date = when,
            .source = source,
            .translation = translation,
            .sourceLanguage = mode == HistoryEntry::Mode::Rewrite ? QString() : QStringLiteral("en"),
            .targetLanguage = mode == HistoryEntry::Mode::Rewrite ? QStringLiteral("Warm") : QStringLiteral("fr"),
            .appBundleID = app,
            .mode = mode,
            .action = action };
        return e;
    }
    // Replaces the whole history, so a second call drops the records of the first.
    void setEntries(const QList<HistoryEntry>& entries) { history.replaceAllForPreview(entries); }
};

} // namespace brevanto::test
