// Brevanto's own windows under the session's window manager and accessibility bus: a second start brings a
// minimized guide or dashboard back, restored and active, and assistive technology reads them as windows whose
// controls carry names.
#include "appprocess.h"

#include <QRegularExpression>
#include <QTest>

using namespace brevanto::test;

namespace {

QString findWindow(const QString& name)
{
    return runTool(QStringLiteral("xdotool"),
        { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), name })
        .section(QLatin1Char('\n'), 0, 0)
        .trimmed();
}

// The window's ICCCM state as the window manager set it ("Normal", "Iconic").
QString windowState(const QString& window)
{
    static const QRegularExpression state(QStringLiteral("window state: (\\w+)"));
    return state.match(runTool(QStringLiteral("xprop"), { QStringLiteral("-id"), window, QStringLiteral("WM_STATE") }))
        .captured(1);
}

// The window the window manager made active, as a number.
qulonglong activeWindow()
{
    static const QRegularExpression id(QStringLiteral("window id # (0x[0-9a-fA-F]+)"));
    const QString out
        = runTool(QStringLiteral("xprop"), { QStringLiteral("-root"), QStringLiteral("_NET_ACTIVE_WINDOW") });
    return id.match(out).captured(1).toULongLong(nullptr, 16);
}

} // namespace

class TestWindowsIntegration final : public QObject {
    Q_OBJECT

private slots:
    // The user minimized the guide and has no task bar and no tray: starting Brevanto again is the way back.
    void aMinimizedGuideComesBack()
    {
        AppProcess app;
        QVERIFY(app.prepare(R"({"nativeLanguage": "en", "target": "es"})"));
        QVERIFY(app.start());
        QString guide;
        QVERIFY2(pumpUntil([&] { return !(guide = findWindow(QStringLiteral("^Welcome to Brevanto$"))).isEmpty(); }),
            qPrintable(app.log()));
        QVERIFY(pumpUntil([&] { return windowState(guide) == QLatin1String("Normal"); }));
        const QStringList tree = accessibleTree(QStringLiteral("Welcome to Brevanto"));
        QVERIFY2(!tree.isEmpty() && tree.first().startsWith(QStringLiteral("0\tframe\tWelcome to Brevanto")),
            qPrintable(tree.join(u'\n')));

        bringBack(app, guide);
    }

    // The same for the dashboard, which is what a second start opens once the guide was finished; its
    // controls are named for assistive technology by what they are, not by what they show.
    void aMinimizedDashboardComesBack()
    {
        AppProcess app;
        QVERIFY(app.prepare(R"({"onboardingDone": true, "memberSince": 1.0, "nativeLanguage": "de",
            "target": "en"})"));
        QVERIFY(app.start());
        QVERIFY2(pumpUntil([&] { return app.log().contains(QStringLiteral("Brevanto ")); }), qPrintable(app.log()));
        QVERIFY(app.reopen());
        QString dashboard;
        QVERIFY2(pumpUntil([&] { return !(dashboard = findWindow(QStringLiteral("^Brevanto$"))).isEmpty(); }),
            qPrintable(app.log()));
        QVERIFY(pumpUntil([&] { return windowState(dashboard) == QLatin1String("Normal"); }));

        QVERIFY(pressButton(QStringLiteral("Profile"), { QStringLiteral("--rows") }));
        QStringList tree;
        QVERIFY(pumpUntil([&] {
            tree = accessibleTree(QStringLiteral("Brevanto"));
            return elements(tree, QStringLiteral("combo box")).contains(QStringLiteral("I speak"));
        }));
        QVERIFY2(tree.first().startsWith(QStringLiteral("0\tframe\tBrevanto")), qPrintable(tree.join(u'\n')));
        QVERIFY(elements(tree, QStringLiteral("list")).contains(QStringLiteral("Pages")));
        QCOMPARE(elements(tree, QStringLiteral("combo box")),
            (QStringList { QStringLiteral("I speak"), QStringLiteral("I usually translate to") }));
        QVERIFY(elements(tree, QStringLiteral("text")).contains(QStringLiteral("Name")));
        // Only what can be worked takes the keyboard: no plain container (the page's scroll area) is focusable.
        for (const QString& line : tree)
            QVERIFY2(!(line.contains(QStringLiteral("\tfiller\t")) && line.endsWith(QStringLiteral("\tfocusable"))),
                qPrintable(line));

        bringBack(app, dashboard);
    }

private:
    // Minimizes the window, starts Brevanto again and waits for the window to be back and active.
    static void bringBack(AppProcess& app, const QString& window)
    {
        runTool(QStringLiteral("xdotool"), { QStringLiteral("windowminimize"), QStringLiteral("--sync"), window });
        QVERIFY(pumpUntil([&] { return windowState(window) == QLatin1String("Iconic"); }));
        QVERIFY(app.reopen());
        QVERIFY2(pumpUntil([&] { return windowState(window) == QLatin1String("Normal"); }), qPrintable(app.log()));
        QVERIFY(pumpUntil([&] { return activeWindow() == window.toULongLong(); }));
        // A start while the window is up only brings it forward again.
        QVERIFY(app.reopen());
        QVERIFY(pumpUntil([&] { return activeWindow() == window.toULongLong(); }));
        QCOMPARE(windowState(window), QStringLiteral("Normal"));
    }
};

QTEST_GUILESS_MAIN(TestWindowsIntegration)
#include "test_windows.moc"
