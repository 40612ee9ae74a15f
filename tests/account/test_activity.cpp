#include "accountfixture.h"
#include "core/json.h"
#include "fifo.h"
#include "filemodes.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>
#include <QTimeZone>

using namespace brevanto;
using namespace brevanto::test;
using namespace std::chrono_literals;

namespace {

// A queue file holding n events named "e0", "e1", ...
void writeQueue(const QString& path, int n)
{
    nlohmann::json events = nlohmann::json::array();
    for (int i = 0; i < n; ++i)
        events.push_back({ { "type", QStringLiteral("e%1").arg(i).toStdString() }, { "at", "2026-01-05T09:00:00Z" } });
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(events.dump()));
}

std::size_t batchSize(const ScriptedHttpServer::Request& request)
{
    return nlohmann::json::parse(request.body.toStdString())["events"].size();
}

} // namespace

class TestActivity final : public QObject {
    Q_OBJECT

private slots:
    void nothingIsKeptWithoutAServer()
    {
        AccountFixture f(false);
        f.activity.record({ .name = QStringLiteral("app.launched") });
        QCOMPARE(f.activity.pendingCount(), std::size_t(0));
        QVERIFY(!QFile::exists(f.activity.filePath()));
    }

    void eventsAreWrittenExactly()
    {
        AccountFixture f;
        f.scheduler.setWallOrigin(QDateTime(QDate(2025, 1, 15), QTime(10, 20, 30, 450), QTimeZone::utc()));
        f.activity.record({ .name = QStringLiteral("rewrite.done"),
            .app = QStringLiteral("org.gnome.gedit"),
            .from = QString(),
            .to = QStringLiteral("de"),
            .tone = QStringLiteral("warm"),
            .chars = 42,
            .detail = { { QStringLiteral("requestedTone"), QStringLiteral("auto") } } });
        QFile file(f.activity.filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(),
            QByteArray(
                R"([{"app":"org.gnome.gedit","at":"2025-01-15T10:20:30Z","chars":42,)"
                R"("detail":{"requestedTone":"auto"},"targetLanguage":"de","tone":"warm","type":"rewrite.done"}])"));
        QCOMPARE(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup),
            QFileDevice::Permissions());
    }

    void earlierQueueFilesAreConverted()
    {
        AccountFixture f;
        QFile file(f.activity.filePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"([{"event":"translation.shown","from":"en","to":"de","at":"2026-01-05T09:00:00.123Z"}])");
        file.close();
        f.activity.record({ .name = QStringLiteral("app.quit") });
        const auto events = f.queueFile();
        QCOMPARE(events.size(), std::size_t(2));
        QCOMPARE(js(events[0]),
            js(nlohmann::json { { "type", "translation.shown" }, { "sourceLanguage", "en" }, { "targetLanguage", "de" },
                { "at", "2026-01-05T09:00:00Z" } }));
    }

    // A damaged queue file is set aside before the next write replaces it (never over an earlier copy);
    // the good events of a file with a bad one stay queued.
    void aDamagedFileIsSetAsideAndItsGoodEventsKept_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("kept");
        QTest::newRow("one bad event") << QByteArray(R"([{"type":"ok","at":"2026-01-05T09:00:00Z"},{"type":"no date"},)"
                                                     R"({"type":"also ok","at":"2026-01-05T09:00:01Z"}])")
                                       << QStringList { "ok", "also ok" };
        QTest::newRow("truncated") << QByteArray("[{\"type\":\"ok\",\"at\":\"2026-01-05T09:00:00Z\"},{\"ty")
                                   << QStringList {};
        QTest::newRow("not a list") << QByteArray(R"({"type":"ok","at":"2026-01-05T09:00:00Z"})") << QStringList {};
        QTest::newRow("empty") << QByteArray() << QStringList {};
        QTest::newRow("an event nested beyond the bound")
            << QByteArray(R"([{"type":"ok","at":"2026-01-05T09:00:00Z","x":)") + QByteArray(Json::maxNesting, '[')
                + QByteArray(Json::maxNesting, ']') + "}]"
            << QStringList {};
        QTest::newRow("nested 150,000 deep") << QByteArray(150000, '[') + QByteArray(150000, ']') << QStringList {};
    }
    void aDamagedFileIsSetAsideAndItsGoodEventsKept()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, kept);
        AccountFixture f;
        const QString path = f.activity.filePath();
        QFile earlier(path + ".damaged");
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier");
        earlier.close();
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();

        f.activity.record({ .name = QStringLiteral("newest") });
        QStringList queued;
        for (const auto& event : f.queueFile())
            queued << QString::fromStdString(event["type"].get<std::string>());
        QCOMPARE(queued, kept + QStringList { "newest" });
        QFile aside(path + ".damaged-2");
        QVERIFY(aside.open(QIODevice::ReadOnly));
        QCOMPARE(aside.readAll(), content);
        QVERIFY(earlier.open(QIODevice::ReadOnly));
        QCOMPARE(earlier.readAll(), QByteArray("earlier"));
        QVERIFY(f.log().contains(
            QStringLiteral("activity: pending-events.json was damaged; set aside as pending-events.json.damaged-2, "
                           "%1 events kept")
                .arg(kept.size())));
    }

    // A file far larger than any queue was not written by this application: it is set aside without being
    // read, however valid it is, and the new events start a queue of their own.
    void aFileFarLargerThanAnyQueueIsSetAsideUnread()
    {
        AccountFixture f;
        const QString path = f.activity.filePath();
        const QByteArray event
            = "{\"type\":\"e\",\"at\":\"2026-01-05T09:00:00Z\",\"app\":\"" + QByteArray(1000, 'a') + "\"}";
        QByteArray content = "[" + event;
        while (content.size() <= Activity::maxFileBytes)
            content += "," + event;
        content += "]";
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();

        f.activity.record({ .name = QStringLiteral("newest") });
        QCOMPARE(f.queueFile().size(), std::size_t(1));
        QCOMPARE(QFileInfo(path + ".damaged").size(), content.size());
        QVERIFY(f.log().contains(QStringLiteral("activity: pending-events.json is larger than any queue (%1 bytes); "
                                                "set aside as pending-events.json.damaged, 0 events kept")
                                     .arg(content.size())));
    }

    // A FIFO (or the like) where the queue belongs is never read from, so recording never waits on it: it is
    // set aside as a damaged file is, and the queue starts in a file of its own.
    void aFifoInPlaceOfTheFileIsSetAside()
    {
        AccountFixture f;
        const QString path = f.activity.filePath();
        const Fifo fifo(path);
        QVERIFY(fifo.made());
        f.activity.record({ .name = QStringLiteral("newest") });
        QCOMPARE(f.queueFile().size(), std::size_t(1));
        QVERIFY(QFileInfo::exists(path + ".damaged") && !QFileInfo(path + ".damaged").isFile());
        QVERIFY(f.log().contains(QStringLiteral("activity: pending-events.json is not a regular file; set aside as "
                                                "pending-events.json.damaged, 0 events kept")));
    }

    // Every write goes to a new temporary file of its own: a leftover of a write that a crash cut short is
    // removed, and a link at a fixed temporary name leads nowhere.
    void writesGoThroughAFreshTemporaryFile()
    {
        AccountFixture f;
        const QString path = f.activity.filePath();
        QFile leftover(path + ".tmp-Ab12Cd");
        QVERIFY(leftover.open(QIODevice::WriteOnly));
        leftover.write("[{\"type\":\"cut");
        leftover.close();
        QFile elsewhere(f.dir.filePath("elsewhere.json"));
        QVERIFY(elsewhere.open(QIODevice::WriteOnly));
        elsewhere.write("someone else's");
        elsewhere.close();
        QVERIFY(QFile::link(elsewhere.fileName(), path + ".tmp"));

        f.activity.record({ .name = QStringLiteral("a") });
        QCOMPARE(f.queueFile().size(), std::size_t(1));
        QVERIFY(elsewhere.open(QIODevice::ReadOnly));
        QCOMPARE(elsewhere.readAll(), QByteArray("someone else's"));
        QCOMPARE(QDir(f.dir.path()).entryList({ "pending-events.json*" }, QDir::Files | QDir::System),
            (QStringList { "pending-events.json", "pending-events.json.tmp" }));
    }

    // A file that can't be read (mode 000) is left as it is, also by a discard; this session's events wait
    // in memory and still go up.
    void anUnreadableFileIsLeftAlone()
    {
        AccountFixture f;
        f.storeToken(AccountFixture::tokenA);
        writeQueue(f.activity.filePath(), 3);
        QFile file(f.activity.filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();
        QVERIFY(file.setPermissions(QFileDevice::Permissions()));
        {
            const FileModesHold modes;
            f.activity.record({ .name = QStringLiteral("a") });
            f.activity.record({ .name = QStringLiteral("b") });
            QCOMPARE(f.activity.pendingCount(), std::size_t(2));
            f.http.setRouteFallback("POST", "/v1/events", AccountFixture::status(202));
            f.activity.flush();
            QVERIFY(f.pumpUntil([&] { return f.activity.pendingCount() == 0; }));
            f.activity.record({ .name = QStringLiteral("c") });
            f.activity.discardPending();
        }
        QCOMPARE(batchSize(f.http.requestsTo("POST", "/v1/events").first()), std::size_t(2));
        QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
        QCOMPARE(
            QDir(f.dir.path()).entryList({ "pending-events*" }, QDir::Files), QStringList { "pending-events.json" });
        QVERIFY(f.log().contains(
            "activity: couldn't read pending-events.json; leaving it alone and keeping events in memory"));
    }

    // A data folder that can't be written: the events wait in memory, the failure is logged once, and the
    // file is written again once the folder can be.
    void anUnwritableFolderKeepsEventsInMemory()
    {
        AccountFixture f;
        const QString folder = f.dir.filePath("data");
        QVERIFY(QDir().mkpath(folder));
        Activity activity(f.server, f.scheduler, folder);
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        {
            const FileModesHold modes;
            activity.record({ .name = QStringLiteral("a") });
            activity.record({ .name = QStringLiteral("b") });
        }
        QCOMPARE(activity.pendingCount(), std::size_t(2));
        QVERIFY(!QFile::exists(activity.filePath()));
        QCOMPARE(f.log().count(QStringLiteral("activity: couldn't write pending-events.json")), 1);
        QVERIFY(f.log().contains(QStringLiteral(
            "activity: couldn't write pending-events.json (Permission denied); keeping events in memory")));
        QVERIFY(
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        activity.record({ .name = QStringLiteral("c") });
        QFile file(activity.filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(nlohmann::json::parse(file.readAll().toStdString()).size(), std::size_t(3));
    }

    // A damaged file that couldn't be set aside (the folder was read-only) is left alone for the session, also
    // once the folder can be written again: new events never replace its bytes.
    void aDamagedFileThatCouldNotBeSetAsideIsNeverWrittenOver()
    {
        AccountFixture f;
        const QString folder = f.dir.filePath("data");
        QVERIFY(QDir().mkpath(folder));
        Activity activity(f.server, f.scheduler, folder);
        const QByteArray damaged("[{\"type\":\"ok\",\"at\":\"2026-01-05T09:00:00Z\"},{\"ty");
        QFile file(activity.filePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(damaged);
        file.close();
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        {
            const FileModesHold modes;
            activity.record({ .name = QStringLiteral("a") });
        }
        QVERIFY(
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        activity.record({ .name = QStringLiteral("b") });
        QCOMPARE(activity.pendingCount(), std::size_t(2));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), damaged);
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList { "pending-events.json" });
        QVERIFY(f.log().contains("activity: pending-events.json was damaged and couldn't be set aside; leaving it "
                                 "alone and keeping events in memory"));
    }

    void theOldestGoBeyondFiveThousand()
    {
        AccountFixture f;
        writeQueue(f.activity.filePath(), 5000);
        f.activity.record({ .name = QStringLiteral("newest") });
        const auto events = f.queueFile();
        QCOMPARE(events.size(), std::size_t(5000));
        QCOMPARE(js(events.front()["type"]), js(nlohmann::json("e1")));
        QCOMPARE(js(events.back()["type"]), js(nlohmann::json("newest")));
    }

    void uploadWaitsForQuietOrTwentyEvents_data()
    {
        QTest::addColumn<int>("queued");
        QTest::addColumn<int>("delayMs");
        QTest::newRow("20 waiting") << 20 << 1000;
        QTest::newRow("5 waiting") << 5 << 15000;
    }
    void uploadWaitsForQuietOrTwentyEvents()
    {
        QFETCH(int, queued);
        QFETCH(int, delayMs);
        AccountFixture f;
        f.storeToken(AccountFixture::tokenA);
        f.http.setRouteFallback("POST", "/v1/events", AccountFixture::status(202));
        for (int i = 0; i < queued; ++i) {
            f.activity.record({ .name = QStringLiteral("selection.copied") });
            f.scheduler.advance(200ms);
        }
        f.scheduler.advance(std::chrono::milliseconds(delayMs - 200 - 100));
        f.settle();
        QCOMPARE(f.count("POST", "/v1/events"), 0);
        f.scheduler.advance(100ms);
        QVERIFY(f.pumpUntil([&] { return f.count("POST", "/v1/events") == 1; }));
        const auto request = f.http.requestsTo("POST", "/v1/events").first();
        QCOMPARE(batchSize(request), std::size_t(queued));
        QCOMPARE(request.headers.value("authorization"), AccountFixture::bearer(AccountFixture::tokenA));
        QVERIFY(nlohmann::json::parse(request.body.toStdString()).contains("appVersion"));
    }

    void batchesOfAHundred()
    {
        AccountFixture f;
        f.storeToken(AccountFixture::tokenA);
        writeQueue(f.activity.filePath(), 250);
        f.http.setRouteFallback("POST", "/v1/events", AccountFixture::status(202));
        f.activity.flush();
        QVERIFY(f.pumpUntil([&] { return f.activity.pendingCount() == 0; }));
        const auto requests = f.http.requestsTo("POST", "/v1/events");
        QCOMPARE(requests.size(), 3);
        QCOMPARE(batchSize(requests[0]), std::size_t(100));
        QCOMPARE(batchSize(requests[1]), std::size_t(100));
        QCOMPARE(batchSize(requests[2]), std::size_t(50));
        QCOMPARE(
            js(nlohmann::json::parse(requests[2].body.toStdString())["events"][0]["type"]), js(nlohmann::json("e200")));
        QCOMPARE(js(f.queueFile()), js(nlohmann::json::array()));
    }

    void aRefusedBatchIsDropped()
    {
        AccountFixture f;
        f.storeToken(AccountFixture::tokenA);
        writeQueue(f.activity.filePath(), 150);
        f.http.replyTo("POST", "/v1/events", AccountFixture::status(400));
        f.http.replyTo("POST", "/v1/events", AccountFixture::status(202));
        f.activity.flush();
        QVERIFY(f.pumpUntil([&] { return f.count("POST", "/v1/events") == 2 && f.activity.pendingCount() == 0; }));
        QVERIFY(f.log().contains(QStringLiteral("activity: dropped 100 events the server refused")));
        const auto second = nlohmann::json::parse(f.http.requestsTo("POST", "/v1/events")[1].body.toStdString());
        QCOMPARE(js(second["events"][0]["type"]), js("e100"));
    }

    void failuresKeepEverythingAndTryAgainInAMinute()
    {
        AccountFixture f;
        f.storeToken(AccountFixture::tokenA);
        writeQueue(f.activity.filePath(), 3);
        f.http.setRouteFallback("POST", "/v1/events", { 0, {}, ScriptedHttpServer::Response::Drop, {} });
        f.activity.flush();
        QVERIFY(f.pumpUntil([&] { return f.log().contains(QStringLiteral("activity: 3 events waiting (network)")); }));
        QCOMPARE(f.queueFile().size(), std::size_t(3));
        f.settle();
        const int tries = f.count("POST", "/v1/events"); // the network layer may resend once on a dropped line
        f.scheduler.advance(59s);
        f.settle();
        QCOMPARE(f.count("POST", "/v1/events"), tries);
        f.scheduler.advance(1s);
        QVERIFY(f.pumpUntil([&] { return f.count("POST", "/v1/events") > tries; }));
    }

    // A server that trickles its answer holds an upload no longer than its deadline: the events wait for the
    // next try a minute later, which takes them.
    void aTricklingServerHoldsNoUploadForLong()
    {
        AccountFixture f;
        f.storeToken(AccountFixture::tokenA);
        writeQueue(f.activity.filePath(), 3);
        f.http.replyTo("POST", "/v1/events", { .status = 202, .body = QByteArray(5000, ' '), .trickleMs = 20 });
        f.http.setRouteFallback("POST", "/v1/events", AccountFixture::status(202));
        f.activity.flush();
        QVERIFY(f.pumpUntil([&] { return f.count("POST", "/v1/events") == 1; }));
        f.scheduler.advance(HttpRequest::defaultDeadline);
        QVERIFY(f.pumpUntil([&] { return f.log().contains(QStringLiteral("activity: 3 events waiting (network)")); }));
        QCOMPARE(f.activity.pendingCount(), std::size_t(3));
        f.scheduler.advance(60s);
        QVERIFY(f.pumpUntil([&] { return f.activity.pendingCount() == 0; }));
        QCOMPARE(f.count("POST", "/v1/events"), 2);
    }

    void anEventRecordedDuringASendGoesNext()
    {
        AccountFixture f;
        f.storeToken(AccountFixture::tokenA);
        writeQueue(f.activity.filePath(), 3);
        f.http.replyTo("POST", "/v1/events", { 0, {}, ScriptedHttpServer::Response::Hang, {} });
        f.http.setRouteFallback("POST", "/v1/events", AccountFixture::status(202));
        f.activity.flush();
        QVERIFY(f.pumpUntil([&] { return f.count("POST", "/v1/events") == 1; }));
        f.activity.record({ .name = QStringLiteral("late") });
        f.http.answerWaiting(202, "{}");
        QVERIFY(f.pumpUntil([&] { return f.count("POST", "/v1/events") == 2 && f.activity.pendingCount() == 0; }));
        const auto second = nlohmann::json::parse(f.http.requestsTo("POST", "/v1/events")[1].body.toStdString());
        QCOMPARE(second["events"].size(), std::size_t(1));
        QCOMPARE(js(second["events"][0]["type"]), js(nlohmann::json("late")));
    }
};

QTEST_GUILESS_MAIN(TestActivity)
#include "test_activity.moc"
