// The start of the built application as the user meets it: the guide already finished, so only the tray icon
// shows, in a tray host of its own. Measured from the exec, for an empty history and for a full one (5,000
// records of 300-character source and translation, sealed with the history key in the session's keyring and
// written as the application writes its file):
//   - the launch's first log line (what the process does before the launch: Qt, the composition root);
//   - the log line "status item: shown in the system tray", and the icon taken into the tray host's panel;
//   - the history's records in place (the store's log line once the file was read);
//   - the resident and peak memory one second after the records are in place, and the processor time and
//     minor page faults of the whole start up to then (less sensitive to a busy machine than the times).
// One untimed start warms the caches first; then three starts of each, as min/median/max.
// Run inside tests/integration/session.sh, from the build folder:
//   ../tests/integration/session.sh tests/benchmarks/bench_startup 2>/dev/null
#include "appprocess.h"
#include "benchfigures.h"
#include "core/crypto.h"
#include "history/historystore.h"
#include "platform/linux/secretstore_libsecret.h"
#include "settings/keychain.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

using namespace brevanto;
using brevanto::test::report;
using namespace brevanto::test;

namespace {

const QByteArray guideFinished = R"({"onboardingDone": true, "memberSince": 1.0})";
const QString trayLine = QStringLiteral("status item: shown in the system tray");
const QString launchLine = QStringLiteral(" started from ");
const QString loadedLine = QStringLiteral("history: file read, ");

QString text300(int seed)
{
    QString s;
    while (s.size() < 300)
        s += QStringLiteral("Grüße %1, the quick brown fox / jumps over the lazy dog. ").arg(seed);
    return s.left(300);
}

// The history key from the session's keyring, made there the way the application makes it when missing.
std::optional<QByteArray> historyKey()
{
    LibsecretStore secrets;
    Keychain keychain(secrets);
    std::optional<std::optional<QString>> answer;
    keychain.historyKey([&answer](std::optional<QString> key) { answer = std::move(key); });
    if (!pumpUntil([&answer] { return answer.has_value(); }) || !*answer)
        return std::nullopt;
    return QByteArray::fromBase64(answer->value().toLatin1());
}

// A full history file, encoded and sealed by the application's own store code.
std::optional<QByteArray> fullHistoryFile(const QByteArray& key)
{
    QList<HistoryEntry> list;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < HistoryStore::maxEntries; ++i) {
        list << HistoryEntry { .date = QDateTime::fromSecsSinceEpoch(now.toSecsSinceEpoch() - i * 60, Qt::UTC),
            .source = text300(i + 1),
            .translation = text300(i),
            .sourceLanguage = QStringLiteral("en"),
            .targetLanguage = QStringLiteral("fr"),
            .appBundleID = QStringLiteral("org.gnome.gedit"),
            .mode = HistoryEntry::Mode::Typing,
            .action = HistoryEntry::Action::Copied };
    }
    return Crypto::sealAesGcm(key, HistoryStore::encode(list));
}

// Milliseconds from `since` (since the epoch) to the stamp of the first log line that contains `message`.
std::optional<double> stampOf(const QString& log, const QString& message, qint64 since)
{
    const qsizetype at = log.indexOf(message);
    if (at < 0)
        return std::nullopt;
    const qsizetype lineStart = log.lastIndexOf(QLatin1Char('\n'), at) + 1;
    const QDateTime stamp = QDateTime::fromString(log.mid(lineStart, 23), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    if (!stamp.isValid())
        return std::nullopt;
    return static_cast<double>(stamp.toMSecsSinceEpoch() - since);
}

// Resident and peak memory of a process in MB, from /proc.
std::pair<double, double> memoryOf(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return { 0, 0 };
    double rss = 0, peak = 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        const double kb = line.simplified().split(' ').value(1).toDouble();
        if (line.startsWith("VmRSS:"))
            rss = kb / 1024;
        else if (line.startsWith("VmHWM:"))
            peak = kb / 1024;
    }
    return { rss, peak };
}

// The processor time (all threads, in ms) and the minor page faults of a process so far, from /proc.
std::pair<double, double> workOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return { 0, 0 };
    // The fields after the command name, which is in parentheses and may hold spaces: state is field 3.
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    const auto field = [&fields](int number) { return fields.value(number - 3).toDouble(); };
    const double ticksPerMs = static_cast<double>(::sysconf(_SC_CLK_TCK)) / 1000.0;
    return { (field(14) + field(15)) / ticksPerMs, field(10) };
}

struct StartFigures {
    double launch = 0, tray = 0, docked = 0, loaded = 0, rss = 0, peak = 0, cpu = 0, faults = 0;
    qsizetype records = 0;
};

// Watches the root window's children being taken by another window (a tray host docking an icon) with xev,
// so that the dock is seen when it happens rather than at the next look at the window tree.
class ReparentWatch {
public:
    ~ReparentWatch()
    {
        m_xev.kill();
        m_xev.waitForFinished(2000);
    }

    bool start()
    {
        m_xev.start(QStringLiteral("stdbuf"),
            { QStringLiteral("-oL"), QStringLiteral("xev"), QStringLiteral("-root"), QStringLiteral("-event"),
                QStringLiteral("substructure") });
        return m_xev.waitForStarted(5000);
    }

    // Waits up to `ms` for events; true when one of them put a window somewhere else.
    bool reparentedWithin(int ms)
    {
        if (!m_xev.canReadLine())
            m_xev.waitForReadyRead(ms);
        bool reparented = false;
        while (m_xev.canReadLine())
            reparented = m_xev.readLine().startsWith("ReparentNotify") || reparented;
        return reparented;
    }

    // Waits until xev reports anything (it listens from then on).
    bool listening(int timeoutMs)
    {
        const QDeadlineTimer deadline(timeoutMs);
        while (!m_xev.canReadLine() && !deadline.hasExpired())
            m_xev.waitForReadyRead(20);
        return m_xev.canReadLine();
    }

    void forget() { m_xev.readAll(); }

private:
    QProcess m_xev;
};

struct StartWatch {
    AppProcess& app;
    ReparentWatch& reparents;
    qint64 exec = 0;
    std::optional<double> launch, tray, docked, loaded;
    std::optional<double> reparentedAt; // the last move of a window, until the tree shows it was ours

    [[nodiscard]] bool complete() const { return launch && tray && docked && loaded; }

    void step()
    {
        if (reparents.reparentedWithin(5))
            reparentedAt = static_cast<double>(QDateTime::currentMSecsSinceEpoch() - exec);
        if (!docked && reparentedAt && dockedInTray())
            docked = reparentedAt;
        const QString log = app.log();
        launch = launch ? launch : stampOf(log, launchLine, exec);
        tray = tray ? tray : stampOf(log, trayLine, exec);
        loaded = loaded ? loaded : stampOf(log, loadedLine, exec);
    }
};

qsizetype recordsIn(const QString& log)
{
    const qsizetype at = log.indexOf(loadedLine);
    return at < 0 ? -1 : log.mid(at + loadedLine.size()).section(QLatin1Char(' '), 0, 0).toLongLong();
}

// One start of the application over `historyFile` (none: an empty history); nothing when it did not come up.
std::optional<StartFigures> measureStart(const QByteArray& historyFile, ReparentWatch& reparents)
{
    AppProcess app;
    if (!app.prepare(guideFinished))
        return std::nullopt;
    if (!historyFile.isEmpty() && !writeFile(app.path(QStringLiteral("appdata/history.enc")), historyFile))
        return std::nullopt;
    reparents.forget();
    StartWatch watch { .app = app, .reparents = reparents, .exec = QDateTime::currentMSecsSinceEpoch() };
    if (!app.start())
        return std::nullopt;
    const QDeadlineTimer deadline(30000);
    while (!watch.complete() && !deadline.hasExpired())
        watch.step();
    if (!watch.complete()) {
        std::fprintf(stderr, "bench_startup: the start did not complete; its log:\n%s\n", qPrintable(app.log()));
        return std::nullopt;
    }
    // The start has settled once the records are in place and a second has passed.
    const QDeadlineTimer settled(1000);
    while (!settled.hasExpired())
        app.process().waitForFinished(int(settled.remainingTime()));
    const auto [rss, peak] = memoryOf(app.process().processId());
    const auto [cpu, faults] = workOf(app.process().processId());
    StartFigures figures { *watch.launch, *watch.tray, *watch.docked, *watch.loaded, rss, peak, cpu, faults,
        recordsIn(app.log()) };
    app.stop();
    return figures;
}

bool measure(const char* what, const QByteArray& historyFile, ReparentWatch& reparents)
{
    std::vector<double> launch, tray, docked, loaded, rss, peak, cpu, faults;
    qsizetype records = -1;
    for (int run = 0; run < 3; ++run) {
        const auto figures = measureStart(historyFile, reparents);
        if (!figures)
            return false;
        launch.push_back(figures->launch);
        tray.push_back(figures->tray);
        docked.push_back(figures->docked);
        loaded.push_back(figures->loaded);
        rss.push_back(figures->rss);
        peak.push_back(figures->peak);
        cpu.push_back(figures->cpu);
        faults.push_back(figures->faults);
        records = figures->records;
    }
    std::printf("%s (%lld records loaded), 3 starts; from the exec:\n", what, static_cast<long long>(records));
    report("  the launch begins (first log line)", launch, "ms", 1);
    report("  tray icon shown (its log line)", tray, "ms", 1);
    report("  tray icon docked in the tray host", docked, "ms", 1);
    report("  history records in place", loaded, "ms", 1);
    report("  resident memory 1 s after the records", rss, "MB", 1);
    report("  peak resident memory", peak, "MB", 1);
    report("  processor time of the start (all threads)", cpu, "ms", 1);
    report("  minor page faults of the start", faults, "", 1);
    return true;
}

// The tray host, with xev listening before it maps its panel.
bool startTrayHost(QProcess& trayer, ReparentWatch& reparents)
{
    if (!reparents.start())
        return false;
    trayer.start(QStringLiteral("trayer"),
        { QStringLiteral("--expand"), QStringLiteral("false"), QStringLiteral("--widthtype"),
            QStringLiteral("request") });
    if (!trayer.waitForStarted(5000) || !reparents.listening(10000))
        return false;
    return pumpUntil([] { return windowTree().contains(QStringLiteral("(\"panel\" \"trayer\")")); }, 10000);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The application is the one built beside this benchmark.
    if (qEnvironmentVariableIsEmpty("BREVANTO_BINARY_DIR"))
        qputenv("BREVANTO_BINARY_DIR",
            QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../..")).canonicalPath().toLocal8Bit());
    // The history key is made in the keyring of the session it runs in: never the user's own.
    if (qEnvironmentVariableIsEmpty("BREVANTO_IN_SESSION")) {
        std::fprintf(stderr, "bench_startup: run it inside tests/integration/session.sh\n");
        return 2;
    }
    const auto key = historyKey();
    const auto full = key ? fullHistoryFile(*key) : std::nullopt;
    if (!full) {
        std::fprintf(stderr, "bench_startup: no history key in the session's keyring\n");
        return 1;
    }
    QProcess trayer;
    ReparentWatch reparents;
    if (!startTrayHost(trayer, reparents)) {
        std::fprintf(stderr, "bench_startup: the tray host did not come up\n");
        return 1;
    }
    std::printf(
        "history file of %d records: %lld bytes\n", HistoryStore::maxEntries, static_cast<long long>(full->size()));
    const bool ok = measureStart({}, reparents).has_value() && measure("empty history", {}, reparents)
        && measure("full history", *full, reparents);
    trayer.kill();
    trayer.waitForFinished(2000);
    return ok ? 0 : 1;
}
