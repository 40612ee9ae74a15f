// The history's file work on a worker: the store's safety rules while its work waits on a worker (a double
// that runs jobs only when the test says so).
#include "heldhistoryworker.h"
#include "historyfixture.h"

using namespace brevanto;
using namespace brevanto::test;
using namespace std::chrono_literals;
using Action = HistoryEntry::Action;

namespace {

const QString A = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
const QString B = QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7");

QStringList translations(const QList<HistoryEntry>& list)
{
    QStringList out;
    for (const auto& e : list)
        out << e.translation;
    return out;
}

QStringList translations(const std::optional<QList<HistoryEntry>>& list)
{
    return list ? translations(*list) : QStringList { "(unreadable)" };
}

} // namespace

class TestHistoryWorker : public QObject {
    Q_OBJECT
private slots:
    // The scheduled save leaves the main thread; a save now (at quit) writes after it, never before, and
    // the file is whole on disk when it returns.
    void saveNowLandsAfterTheScheduledSave()
    {
        HistoryFixture f;
        auto held = std::make_unique<HeldWorker>();
        HeldWorker& worker = *held;
        auto& store = f.store(std::move(held));
        worker.runAll();
        QStringList writes;
        store.setFileWriterForTesting([&writes](const QString& path, const QByteArray& bytes) {
            writes << QString::number(bytes.size());
            return Files::writeAtomically(path, bytes);
        });
        store.save(makeEntry("a", {}), Action::Copied);
        f.scheduler.advance(1s);
        QCOMPARE(worker.waiting(), size_t(1));
        QVERIFY(writes.isEmpty()); // nothing written on the main thread
        store.save(makeEntry("b", {}), Action::Copied);
        QVERIFY(store.save());
        QCOMPARE(writes.size(), 2);
        QVERIFY(writes.at(0).toInt() < writes.at(1).toInt()); // "a" alone first, then "b" and "a"
        QCOMPARE(translations(f.readSealed("history.enc")), (QStringList { "b", "a" }));
    }

    // Until the file's records are back from the worker nothing is written; a save at quit meanwhile waits
    // for them and writes them joined with the new record instead of losing them.
    void recordsStillBeingReadAreNotLost()
    {
        HistoryFixture f;
        const HistoryEntry old = makeEntry("old", QDateTime(QDate(2025, 5, 1), QTime(8, 0), Qt::UTC));
        f.writeSealed("history.enc", HistoryStore::encode({ old }));
        auto held = std::make_unique<HeldWorker>();
        HeldWorker& worker = *held;
        auto& store = f.store(std::move(held));
        QVERIFY(!store.isLoaded());
        QCOMPARE(worker.waiting(), size_t(1));
        store.save(makeEntry("new", {}), Action::Copied);
        QCOMPARE(translations(store.entries()), QStringList { "new" });
        f.scheduler.advance(2s);
        QCOMPARE(translations(f.readSealed("history.enc")), QStringList { "old" });

        QVERIFY(store.save());
        QVERIFY(store.isLoaded());
        QCOMPARE(translations(store.entries()), (QStringList { "new", "old" }));
        QCOMPARE(translations(f.readSealed("history.enc")), (QStringList { "new", "old" }));
    }

    // An account switch while a scheduled save waits: that save lands first, in the first account's file,
    // and never over the next account's history.
    void accountSwitchWaitsForTheScheduledSave()
    {
        HistoryFixture f;
        auto held = std::make_unique<HeldWorker>();
        HeldWorker& worker = *held;
        auto& store = f.store(std::move(held));
        worker.runAll();
        store.useAccount(A);
        store.save(makeEntry("a1", {}), Action::Copied);
        f.scheduler.advance(1s);
        QCOMPARE(worker.waiting(), size_t(1));
        store.useAccount(B);
        QCOMPARE(worker.waiting(), size_t(0));
        f.scheduler.advance(5s);
        worker.runAll();
        QCOMPARE(translations(f.readSealed(QStringLiteral("history-%1.enc").arg(A))), QStringList { "a1" });
        QCOMPARE(translations(f.readSealed("history.enc")), QStringList {});
        store.useAccount(A);
        QCOMPARE(translations(store.entries()), QStringList { "a1" });
    }
};

QTEST_GUILESS_MAIN(TestHistoryWorker)
#include "test_historyworker.moc"
