// The dashboard of the built application over a finished guide and a history file written beforehand with
// the keyring's history key: a second start opens the window (with Brevanto's icon), assistive technology reads
// each record's Copy button by its record, a search and the row's context menu delete one record from the file,
// and Email Support hands a mail address to the desktop's mail handler (a recording desktop entry registered
// with xdg-mime in the application's own folders). Last, the history key is removed from the keyring while the
// application runs and the application is killed.
#include "appprocess.h"

#include "core/defaults.h"
#include "history/historystore.h"
#include "pictures.h"
#include "platform/linux/secretstore_libsecret.h"
#include "platform/linux/x11connection.h"
#include "settings/keychain.h"
#include "settings/settings.h"
#include "state/support.h"
#include "virtualscheduler.h"
#include "waitforanswer.h"

#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QTest>
#include <QUrlQuery>

#include <optional>

using namespace brevanto;
using namespace brevanto::test;
using namespace std::chrono_literals;

namespace {

// What atspi_press.py printed for `name` with `options`.
QString atspi(const QString& name, const QStringList& options)
{
    return QString::fromUtf8(atspiPress(name, options).second);
}

// The picture of one size among a window's _NET_WM_ICON (width, height, then ARGB pixels, size after size).
QImage windowIcon(quint32 window, int side)
{
    X11Connection x;
    const QList<quint32> items = x.property(window, x.atom("_NET_WM_ICON"), XCB_ATOM_CARDINAL, 1 << 20).items32();
    for (qsizetype at = 0; at + 2 <= items.size();) {
        const qsizetype w = items[at], h = items[at + 1], pixels = w * h;
        if (w == side && h == side && at + 2 + pixels <= items.size()) {
            QImage image(int(w), int(h), QImage::Format_ARGB32);
            for (qsizetype i = 0; i < pixels; ++i)
                image.setPixel(int(i % w), int(i / w), items[at + 2 + i]);
            return image;
        }
        at += 2 + pixels;
    }
    return {};
}

QString findWindow(const QString& name)
{
    return runTool(QStringLiteral("xdotool"),
        { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), name })
        .section(QLatin1Char('\n'), 0, 0)
        .trimmed();
}

const QStringList kTranslations { QStringLiteral("Good morning"), QStringLiteral("Thank you very much"),
    QStringLiteral("See you later") };
const QStringList kSources { QStringLiteral("Guten Morgen"), QStringLiteral("Vielen Dank"),
    QStringLiteral("Bis später") };

} // namespace

class TestDashboardApp final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_app.prepare(R"({"onboardingDone": true, "memberSince": 1.0, "nativeLanguage": "de",
            "target": "en"})"));
        // The records the application finds at launch, under the keyring's history key.
        const auto stored = readHistory([](HistoryStore& store, VirtualScheduler& scheduler) {
            for (int i = 0; i < kTranslations.size(); ++i)
                store.save({ .source = kSources[i],
                               .translation = kTranslations[i],
                               .sourceLanguage = QStringLiteral("de"),
                               .targetLanguage = QStringLiteral("en"),
                               .appBundleID = QStringLiteral("org.gnome.gedit"),
                               .mode = HistoryEntry::Mode::Typing },
                    HistoryEntry::Action::Copied);
            scheduler.advance(1s);
        });
        QVERIFY(stored);
        QCOMPARE(stored->size(), kTranslations.size());

        // A mail handler that writes down the address it was given.
        const QString apps = m_app.path(QStringLiteral("data/applications"));
        QVERIFY(QDir().mkpath(apps));
        const QString mailer = m_app.path(QStringLiteral("mailer.sh"));
        QVERIFY(writeFile(mailer,
            "#!/bin/sh\nprintf '%s' \"$1\" > " + m_app.path(QStringLiteral("mail.txt")).toUtf8() + ".part\nmv "
                + m_app.path(QStringLiteral("mail.txt")).toUtf8() + ".part "
                + m_app.path(QStringLiteral("mail.txt")).toUtf8() + "\n",
            true));
        // xdg-open without a desktop environment runs Exec= as written: the path stays unquoted.
        QVERIFY(writeFile(apps + QStringLiteral("/itest-mail.desktop"),
            "[Desktop Entry]\nType=Application\nName=Test mail\nExec=" + mailer.toUtf8()
                + " %u\nMimeType=x-scheme-handler/mailto;\n"));
        QProcess mime;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_app.path(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_app.path(QStringLiteral("data")));
        mime.setProcessEnvironment(env);
        mime.start(QStringLiteral("xdg-mime"),
            { QStringLiteral("default"), QStringLiteral("itest-mail.desktop"),
                QStringLiteral("x-scheme-handler/mailto") });
        QVERIFY(mime.waitForFinished(10000));

        QVERIFY(m_app.start());
        QVERIFY2(pumpUntil([&] { return m_app.log().contains(QStringLiteral("Brevanto ")); }), qPrintable(m_app.log()));
    }

    void cleanupTestCase() { m_app.stop(); }

    // Opening Brevanto again (there is no tray to open it from) maps the dashboard at its first size.
    void reopeningShowsTheDashboard()
    {
        QVERIFY(m_app.reopen());
        QString window;
        QVERIFY2(pumpUntil([&] { return !(window = findWindow(QStringLiteral("^Brevanto$"))).isEmpty(); }, 20000),
            qPrintable(m_app.log()));
        const QString info = runTool(QStringLiteral("xwininfo"), { QStringLiteral("-id"), window });
        QVERIFY2(info.contains(QStringLiteral("Width: 960")) && info.contains(QStringLiteral("Height: 640")),
            qPrintable(info));
        // It carries Brevanto's icon for the title bar and the task bar, among its sizes the one drawn at 32.
        const QImage icon = windowIcon(window.toUInt(), 32);
        QVERIFY(!icon.isNull());
        QImage drawn(32, 32, QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        QPainter painter(&drawn);
        QSvgRenderer(qEnvironmentVariable("BREVANTO_SOURCE_DIR") + QStringLiteral("/resources/com.brevanto.app.svg"))
            .render(&painter, QRectF(0, 0, 32, 32));
        painter.end();
        QVERIFY(largestDifference(icon, drawn.convertToFormat(QImage::Format_ARGB32)) <= 2);
    }

    // Assistive technology tells the records' Copy buttons apart: on Home each is named by the record it copies,
    // and on History every record's row holds its own. The toolbar's Help says that it opens the Help page.
    void copyButtonsAreNamedByTheirRecords()
    {
        QVERIFY(pressButton(QStringLiteral("Home"), { QStringLiteral("--rows") }));
        QStringList tree;
        const auto named = [&tree](const QString& translation) {
            return elements(tree, QStringLiteral("push button")).contains(QStringLiteral("Copy: ") + translation);
        };
        QVERIFY2(pumpUntil([&] {
            tree = accessibleTree(QStringLiteral("Brevanto"), { QStringLiteral("--states") });
            return std::all_of(kTranslations.begin(), kTranslations.end(), named);
        }),
            qPrintable(tree.join(u'\n')));
        QVERIFY(!elements(tree, QStringLiteral("push button")).contains(QStringLiteral("Copy")));
        const QStringList help = tree.filter(QRegularExpression(QStringLiteral("^\\d+\tpush button\tHelp\t")));
        QCOMPARE(help.size(), 1);
        QCOMPARE(help.first().section(u'\t', 4, 4), QStringLiteral("Opens the Help page"));

        QVERIFY(pressButton(QStringLiteral("History"), { QStringLiteral("--rows") }));
        QVERIFY2(pumpUntil([&] {
            tree = accessibleTree(QStringLiteral("Brevanto"), { QStringLiteral("--states") });
            return std::all_of(kTranslations.begin(), kTranslations.end(), named);
        }),
            qPrintable(tree.join(u'\n')));
        // Each button lies in the row of its record, one level down.
        for (const QString& translation : kTranslations) {
            qsizetype at = 0;
            while (at < tree.size()
                && tree[at].section(u'\t', 1, 2) != QStringLiteral("push button\tCopy: ") + translation)
                ++at;
            QVERIFY2(at > 0 && at < tree.size(), qPrintable(tree.join(u'\n')));
            const QStringList button = tree[at].split(u'\t'), row = tree[at - 1].split(u'\t');
            QCOMPARE(row.at(2), translation);
            QCOMPARE(row.at(0).toInt() + 1, button.at(0).toInt());
            QVERIFY2(button.at(5).contains(QStringLiteral("focusable")), qPrintable(tree[at]));
        }
    }

    void searchAndDeleteFromTheContextMenu()
    {
        QVERIFY(pressButton(QStringLiteral("History"), { QStringLiteral("--rows") }));
        QVERIFY(atspi(QStringLiteral("Search translations"), { QStringLiteral("--text=vielen") })
                    .contains(QStringLiteral("TYPED")));
        // The search leaves one row: right-click it where it is on the screen, then Delete.
        QString where;
        QVERIFY(pumpUntil([&] {
            where = atspi(kTranslations[1], { QStringLiteral("--rows"), QStringLiteral("--where") });
            return where.startsWith(QStringLiteral("AT "));
        }));
        const QStringList at = where.trimmed().split(QLatin1Char(' '));
        QCOMPARE(at.size(), 3);
        // The menu is a popup, which accessibility does not list: it is told by its window and worked with the
        // keyboard (Up from no item picks the last one, Delete).
        const QString pid = QString::number(m_app.process().processId());
        auto visibleWindows = [&pid] {
            return runTool(QStringLiteral("xdotool"),
                { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), pid })
                .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                .size();
        };
        const qsizetype windowsBefore = visibleWindows();
        const QByteArray before = historyFile();
        // From elsewhere: a synchronous move to where the pointer already is (an earlier run's click) never ends.
        runTool(QStringLiteral("xdotool"),
            { QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("mousemove"),
                QStringLiteral("--sync"), at[1], at[2], QStringLiteral("click"), QStringLiteral("3") });
        QVERIFY(pumpUntil([&] { return visibleWindows() > windowsBefore; }));
        runTool(QStringLiteral("xdotool"), { QStringLiteral("key"), QStringLiteral("Up"), QStringLiteral("Return") });
        // The history is written again a second after the change.
        QVERIFY2(pumpUntil([&] { return historyFile() != before; }), qPrintable(m_app.log()));

        const auto left = readHistory({});
        QVERIFY(left);
        QCOMPARE(left->size(), kTranslations.size() - 1);
        for (const HistoryEntry& e : *left)
            QVERIFY(e.translation != kTranslations[1]);
    }

    void emailSupportReachesTheMailHandler()
    {
        QVERIFY(pressButton(QStringLiteral("Help"), { QStringLiteral("--rows") }));
        QVERIFY(pressButton(QStringLiteral("Email Support")));
        QString mail;
        QVERIFY2(pumpUntil(
                     [&] {
                         QFile f(m_app.path(QStringLiteral("mail.txt")));
                         mail = f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
                         return !mail.isEmpty();
                     },
                     20000),
            qPrintable(m_app.log()));
        const QUrl url(mail);
        QCOMPARE(url.scheme(), QStringLiteral("mailto"));
        QCOMPARE(url.path(), Support::email);
        QCOMPARE(QUrlQuery(url).queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
            QStringLiteral("Brevanto help"));
    }

    // The history key removed from the keyring by another program while the application runs: the application
    // stores it again as the keyring reports the removal, so that being killed then, with no record saved
    // after it, still leaves every record to the next start (which would otherwise make a new key).
    void aHistoryKeyRemovedWhileRunningOutlivesAKill()
    {
        const auto readKey = [this] {
            return waitForAnswer<SecretStore::ReadResult>([this](auto done) {
                m_secrets.read(Keychain::service, Keychain::historyKeyAccount, done);
            }).value_or(SecretStore::ReadResult {});
        };
        const SecretStore::ReadResult key = readKey();
        QCOMPARE(key.status, SecretStore::Status::Found);
        const auto removed = waitForAnswer<bool>(
            [this](auto done) { m_secrets.remove(Keychain::service, Keychain::historyKeyAccount, done); });
        QVERIFY(removed && *removed);
        QVERIFY2(pumpUntil([&] {
            return m_app.log().contains(
                QStringLiteral("history: the history key was missing from the keyring; stored it again"));
        }),
            qPrintable(m_app.log()));
        m_app.process().kill();
        QVERIFY(m_app.process().waitForFinished(5000));
        const SecretStore::ReadResult after = readKey();
        QCOMPARE(after.status, SecretStore::Status::Found);
        QCOMPARE(after.value, key.value);
        const auto records = readHistory({});
        QVERIFY(records);
        QCOMPARE(records->size(), kTranslations.size() - 1);
    }

private:
    QByteArray historyFile() const
    {
        QFile f(m_app.path(QStringLiteral("appdata/history.enc")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Opens the application's history file as the application does, with the key from the keyring, lets
    // `change` work on it, and returns the records then on disk (read by a second store).
    std::optional<QList<HistoryEntry>> readHistory(const std::function<void(HistoryStore&, VirtualScheduler&)>& change)
    {
        QTemporaryDir config;
        Defaults defaults(config.path(), Defaults::appDomain);
        Settings settings(defaults);
        VirtualScheduler scheduler;
        const QString folder = m_app.path(QStringLiteral("appdata"));
        if (change) {
            Keychain keychain(m_secrets);
            HistoryStore store(folder, keychain, settings, scheduler, nullptr);
            store.load();
            if (!pumpUntil([&] { return store.isLoaded(); }))
                return std::nullopt;
            change(store, scheduler);
        }
        Keychain keychain(m_secrets);
        HistoryStore store(folder, keychain, settings, scheduler, nullptr);
        store.load();
        if (!pumpUntil([&] { return store.isLoaded(); }))
            return std::nullopt;
        return store.entries();
    }

    LibsecretStore m_secrets;
    AppProcess m_app;
};

QTEST_GUILESS_MAIN(TestDashboardApp)
#include "test_dashboard_app.moc"
