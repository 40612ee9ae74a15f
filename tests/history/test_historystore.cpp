/*
 * Checks how the history store keeps its records in memory and in the sealed file history.enc, and
 * what it does when the file, the folder or the keyring lets it down. A test prepares files and
 * keyring items first, then calls f.store(), which stands for a start of the program; f.history
 * reaches that store again later. Changes are written one second after the last of them, on a
 * simulated clock, so tests advance the scheduler before looking at the disk. The save() without
 * arguments writes at once and returns whether it could. Log lines are compared word for word, so
 * a changed message breaks tests here.
 */
#include "fifo.h"
#include "filemodes.h"
#include "heldhistoryworker.h"
#include "historyfixture.h"

#include <QSignalSpy>

#include <cerrno>

using namespace brevanto;
using namespace brevanto::test;
using namespace std::chrono_literals;
using Action = HistoryEntry::Action;

namespace {
// Has the form of a history file's name with an identifier in it; the cleanup of leftover
// temporaries has to cover such names as well.
QString asideName()
{
    return QStringLiteral("history-0f8fad5b-d9cb-469f-a165-70867728950e.enc");
}

// How many records the next start reads, with the keyring as it is now.
qsizetype recordsAtTheNextStart(HistoryFixture& f)
{
    // A Keychain of its own over the same secrets, so nothing the fixture's one remembers can hide
    // a key that is gone from the keyring.
    Keychain keychain(f.secrets);
    HistoryStore again(f.dir.path(), keychain, f.settings, f.scheduler, nullptr);
    again.load();
    // load() finishes through the scheduler; without running it the count would be taken before
    // the file is read.
    f.scheduler.runPending();
    return again.entries().size();
}
} // namespace

class TestHistoryStore : public QObject {
    Q_OBJECT
private slots:
    void saveReplacesTheRecordAndStampsIt()
    {
        HistoryFixture f;
        auto& store = f.store();
        // The entries carry no date of their own: save() has to stamp them.
        const HistoryEntry a = makeEntry("a", {});
        const HistoryEntry b = makeEntry("b", {});
        store.save(a, Action::Copied);
        f.scheduler.advance(5s);
        store.save(b, Action::Copied);
        f.scheduler.advance(5s);
        // The same identifier again: the record is replaced and moves to the front, so two records
        // remain and not three. Its date is that of this save, ten seconds after the first.
        store.save(a, Action::Replaced);
        QCOMPARE(store.entries().size(), 2);
        QCOMPARE(store.entries().at(0).id, a.id);
        QCOMPARE(store.entries().at(0).action, Action::Replaced);
        QCOMPARE(store.entries().at(0).date, f.scheduler.wallNow());
        QCOMPARE(store.entries().at(1).id, b.id);
    }

    void capKeepsTheNewestRecords()
    {
        HistoryFixture f;
        auto& store = f.store();
        QList<HistoryEntry> full;
        // Record 0 is the newest and each next one is a second older, so the last in the list is
        // the one that has to go.
        for (int i = 0; i < HistoryStore::maxEntries; ++i)
            full << makeEntry(QString::number(i), f.scheduler.wallNow().addSecs(-i));
        store.replaceAllForPreview(full);
        store.save(makeEntry("new", {}), Action::Copied);
        QCOMPARE(store.entries().size(), HistoryStore::maxEntries);
        QCOMPARE(store.entries().front().translation, QStringLiteral("new"));
        // The full list ended with maxEntries - 1. One new record in front pushes just that one
        // out, which leaves maxEntries - 2 at the end.
        QCOMPARE(store.entries().back().translation, QString::number(HistoryStore::maxEntries - 2));
        // Lets the delayed write happen; the second store reads the file, not the first one's
        // memory.
        f.scheduler.advance(1s);
        HistoryStore again(f.dir.path(), f.keychain, f.settings, f.scheduler, nullptr);
        again.load();
        f.scheduler.runPending();
        QCOMPARE(again.entries().size(), HistoryStore::maxEntries);
    }

    void savingSwitchedOffChangesNothingButMarkStillWorks()
    {
        HistoryFixture f;
        auto& store = f.store();
        const HistoryEntry a = makeEntry("a", {});
        store.save(a, Action::Copied);
        f.scheduler.advance(2s);
        const auto before = store.entries();
        f.settings.setSaveHistory(false);
        QSignalSpy changed(&store, &HistoryStore::entriesChanged);
        // With saving off, even a record that is already there is neither updated nor moved to the
        // front.
        store.save(a, Action::Replaced);
        store.save(makeEntry("b", {}), Action::Copied);
        QCOMPARE(store.entries(), before);
        QCOMPARE(changed.count(), 0);
        // mark() finds a record by its translation text, not by its identifier.
        store.mark(QStringLiteral("a"), Action::Replaced);
        QCOMPARE(store.entries().at(0).action, Action::Replaced);
    }

    void markChangesOnlyTheNewestMatchInPlace()
    {
        HistoryFixture f;
        auto& store = f.store();
        const QDateTime t = f.scheduler.wallNow();
        // Two records share a text. Only the first in the list, the newer one, may change, and it
        // keeps its place and its date, unlike a record that is saved again.
        store.replaceAllForPreview(
            { makeEntry("x", t), makeEntry("same", t.addSecs(-1)), makeEntry("same", t.addSecs(-2)) });
        store.mark(QStringLiteral("same"), Action::Replaced);
        QCOMPARE(store.entries().at(0).translation, QStringLiteral("x"));
        QCOMPARE(store.entries().at(1).action, Action::Replaced);
        QCOMPARE(store.entries().at(1).date, t.addSecs(-1));
        QCOMPARE(store.entries().at(2).action, Action::Copied);
        // No match: no change and no save.
        QSignalSpy changed(&store, &HistoryStore::entriesChanged);
        store.mark(QStringLiteral("nothing"), Action::Copied);
        QCOMPARE(changed.count(), 0);
    }

    // Writes are counted through the store's file writer.
    void burstOfChangesGivesOneWriteOneSecondAfterTheLast()
    {
        HistoryFixture f;
        auto& store = f.store();
        int writes = 0;
        Duration writtenAt {};
        // Set after the store has loaded; it counts the calls and notes the simulated time, and
        // still writes the real file.
        store.setFileWriterForTesting([&](const QString& p, const QByteArray& b) {
            ++writes;
            writtenAt = f.scheduler.now();
            return Files::writeAtomically(p, b);
        });
        const Duration start = f.scheduler.now();
        for (int i = 0; i < 10; ++i) {
            store.save(makeEntry(QString::number(i), {}), Action::Copied);
            f.scheduler.advance(50ms);
        }
        // The ten saves fall at 0, 50 ... 450 ms, but the loop leaves the clock at 500 ms. The
        // delay runs from the last save, so the write is due at 1450 ms: advancing 949 ms must
        // show nothing yet, and one more millisecond the write.
        const Duration last = start + 450ms;
        f.scheduler.advance(last + 999ms - f.scheduler.now());
        QCOMPARE(writes, 0);
        f.scheduler.advance(1ms);
        QCOMPARE(writes, 1);
        QCOMPARE(writtenAt, last + 1000ms);
        // Nothing changed since, so no further write may come.
        f.scheduler.advance(10s);
        QCOMPARE(writes, 1);

        // delete() with identifiers that match nothing still saves; clear() too.
        store.deleteEntries({ QUuid::createUuid() });
        f.scheduler.advance(1s);
        QCOMPARE(writes, 2);
        QCOMPARE(store.entries().size(), 10);
        // The list runs from "9" down to "0", so these are "6" and "4". Without them it reads 9,
        // 8, 7, 5, which puts "5" at index 3.
        store.deleteEntries({ store.entries().at(3).id, store.entries().at(5).id });
        QCOMPARE(store.entries().size(), 8);
        QCOMPARE(store.entries().at(3).translation, QStringLiteral("5"));
    }

    void clearRecordsTheEventAndNotifies()
    {
        HistoryFixture f;
        auto& store = f.store();
        QSignalSpy changed(&store, &HistoryStore::entriesChanged);
        // Clearing a history that is already empty still notifies and records the event, with a
        // count of 0.
        store.clear();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(f.usage.names(), QStringList { "history.cleared" });
        QCOMPARE(f.usage.events.at(0).detail.value("entries"), QStringLiteral("0"));
        store.save(makeEntry("a", {}), Action::Copied);
        store.save(makeEntry("b", {}), Action::Copied);
        store.clear();
        // The count is taken before the records go: two, not zero.
        QCOMPARE(f.usage.events.at(1).detail.value("entries"), QStringLiteral("2"));
        QVERIFY(store.entries().isEmpty());
        f.scheduler.advance(1s);
        // A cleared history is written as a sealed empty list; the file isn't removed.
        QCOMPARE(f.readSealed("history.enc")->size(), 0);
        // Assigning an equal list tells nobody.
        changed.clear();
        store.replaceAllForPreview({});
        QCOMPARE(changed.count(), 0);
    }

    void reloadsWhatWasSaved()
    {
        HistoryFixture f;
        {
            auto& store = f.store();
            store.save(makeEntry("a", {}), Action::Copied);
            store.save(makeEntry("b", {}, Action::Shown, HistoryEntry::Mode::Rewrite), Action::Shown);
            f.scheduler.advance(1s);
        }
        // A copy, taken before the next f.store() puts another store in this one's place; the
        // earlier reference must not be used after that.
        const auto before = f.history->entries();
        auto& again = f.store();
        QCOMPARE(again.entries().size(), 2);
        for (int i = 0; i < 2; ++i) {
            HistoryEntry expected = before.at(i);
            // The file keeps dates to the second, while those in memory may be finer, so the
            // fraction has to go before comparing.
            expected.date = wholeSeconds(expected.date);
            QCOMPARE(again.entries().at(i), expected);
        }
    }

    // A failed write leaves the previous file whole and the records in memory; the next change tries again.
    void failedWriteKeepsThePreviousFile()
    {
        HistoryFixture f;
        auto& store = f.store();
        store.save(makeEntry("first", {}), Action::Copied);
        f.scheduler.advance(1s);
        // The bytes themselves are compared later, since even a rewrite with the same records
        // would be a change to the file.
        const QByteArray before = HistoryFixture::read(f.path("history.enc"));
        store.setFileWriterForTesting([](const QString& p, const QByteArray& b) {
            return Files::writeAtomically(p, b, /*failBeforeRename=*/true); // dies after writing the new bytes
        });
        store.save(makeEntry("second", {}), Action::Copied);
        f.scheduler.advance(1s);
        QCOMPARE(HistoryFixture::read(f.path("history.enc")), before);
        QCOMPARE(store.entries().size(), 2);
        store.setFileWriterForTesting(
            [](const QString& p, const QByteArray& b) { return Files::writeAtomically(p, b); });
        // Any change starts the one-second delay again. The write carries the whole list, so
        // "second", which the failed write lost, gets to the file along with the marked record.
        store.mark(QStringLiteral("first"), Action::Replaced);
        f.scheduler.advance(1s);
        QCOMPARE(f.readSealed("history.enc")->size(), 2);
    }

    // A scheduled save that fails is logged once and tried again after 5, 10, 20 ... seconds (at most five
    // minutes apart) without any new change; the first success says so.
    void failedSavesAreLoggedOnceAndTriedAgain()
    {
        HistoryFixture f;
        auto& store = f.store();
        // Nine failures, so the tenth try is the first to succeed.
        int failuresLeft = 9;
        QList<Duration> tries;
        store.setFileWriterForTesting([&](const QString& p, const QByteArray& b) {
            tries << f.scheduler.now();
            if (failuresLeft > 0) {
                --failuresLeft;
                // The log takes its reason from errno, so a writer that fails has to set it; here
                // it gives "No space left on device".
                errno = ENOSPC;
                return false;
            }
            return Files::writeAtomically(p, b);
        });
        const Duration start = f.scheduler.now();
        store.save(makeEntry("kept", {}), Action::Copied);
        f.scheduler.advance(30min);
        QList<Duration> expected;
        // Each pause is added to the time of the try before: 1, 6, 16, 36, 76, 156, 316, 616, 916
        // and 1216 seconds after the start. Doubling 160 would give 320, so the limit of 300 holds
        // from there on. All ten fit in the 30 minutes, and an eleventh try after the success
        // would show up as well.
        Duration at = start + 1s;
        for (const Duration pause : { 0s, 5s, 10s, 20s, 40s, 80s, 160s, 300s, 300s, 300s })
            expected << (at += pause);
        QCOMPARE(tries, expected);
        QCOMPARE(f.readSealed("history.enc")->size(), 1);
        // Nine failures in a row give one line, not nine.
        QCOMPARE(f.logLines().filter("history: couldn't save").size(), 1);
        QVERIFY(f.logLines().contains(
            "history: couldn't save (No space left on device); keeping the records in memory and trying again"));
        QCOMPARE(f.logLines().last(), QStringLiteral("history: saved again"));

        // A change while a retry waits saves one second after it.
        failuresLeft = 1;
        tries.clear();
        const Duration resumed = f.scheduler.now();
        store.save(makeEntry("second", {}), Action::Copied);
        f.scheduler.advance(3s);
        store.save(makeEntry("third", {}), Action::Copied);
        f.scheduler.advance(1min);
        QCOMPARE(tries, (QList<Duration> { resumed + 1s, resumed + 4s }));
        QCOMPARE(f.readSealed("history.enc")->size(), 3);
    }

    // The save at quit: a failure is logged, with what it leaves unwritten.
    void aFailedSaveAtQuitIsLogged()
    {
        HistoryFixture f;
        auto& store = f.store();
        store.save(makeEntry("a", {}), Action::Copied);
        store.save(makeEntry("b", {}), Action::Copied);
        // Put in place before the delayed write is due, so both records are still unwritten when
        // save() is called.
        store.setFileWriterForTesting([](const QString&, const QByteArray&) {
            errno = EROFS;
            return false;
        });
        // save() doesn't wait for the delay. Its message counts the entries instead of promising
        // another try, as the process is about to end.
        QVERIFY(!store.save());
        QVERIFY(f.logLines().contains("history: couldn't save (Read-only file system); 2 entries not written"));
    }

    // A data folder the user made read-only: records stay in memory, the failure is logged, and the file is
    // written once the folder can be written again.
    void aReadOnlyDataFolderKeepsTheRecordsInMemory()
    {
        HistoryFixture f;
        auto& store = f.store();
        store.save(makeEntry("a", {}), Action::Copied);
        // Writing goes through a temporary file in the same folder, so a folder without write
        // permission is enough to make it fail.
        QVERIFY(QFile::setPermissions(f.dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        {
            const FileModesHold modes;
            // The write that must fail falls due inside this block, while the folder is still
            // read-only.
            f.scheduler.advance(1s);
        }
        QVERIFY(QFile::setPermissions(
            f.dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        QVERIFY(!QFileInfo::exists(f.path("history.enc")));
        QCOMPARE(store.entries().size(), 1);
        QVERIFY(f.logLines().contains(
            "history: couldn't save (Permission denied); keeping the records in memory and trying again"));
        // No record has changed since the failure: the first retry, five seconds after it, writes
        // the file by itself.
        f.scheduler.advance(5s);
        QCOMPARE(f.readSealed("history.enc")->size(), 1);
    }

    // The key removed from the keyring while the history is in use is stored again at the next save, so
    // the next start opens the history; another key found there is left alone.
    void theKeyInUseIsKeptInTheKeyring_data()
    {
        QTest::addColumn<bool>("replaced");
        QTest::newRow("removed") << false;
        QTest::newRow("replaced by another") << true;
    }
    void theKeyInUseIsKeptInTheKeyring()
    {
        QFETCH(bool, replaced);
        HistoryFixture f;
        const auto item = qMakePair(Keychain::service, Keychain::historyKeyAccount);
        // Kept to check later that the very same key comes back and not a newly made one, which
        // could not open what is already written.
        const QString keyText = f.secrets.items.value(item);
        f.store().save(makeEntry("a", {}), Action::Copied);
        f.scheduler.advance(1s);
        // The items are changed directly, so the store gets no report of it and has to notice at
        // its next save.
        if (replaced)
            f.secrets.items[item] = QStringLiteral("T1RIRVI=");
        else
            f.secrets.items.remove(item);
        // Goes through f.history because f.store() would start another store, which would ask the
        // keyring for its key anew.
        f.history->save(makeEntry("b", {}), Action::Copied);
        f.scheduler.advance(1s);
        if (replaced) {
            QCOMPARE(f.secrets.items.value(item), QStringLiteral("T1RIRVI="));
            QVERIFY(f.logLines().contains(
                "history: the keyring holds another history key than the one in use; left as it is"));
            return;
        }
        QCOMPARE(f.secrets.items.value(item), keyText);
        QVERIFY(f.logLines().contains("history: the history key was missing from the keyring; stored it again"));
        // One record was written before the key went missing and one after; both open with the key
        // that was put back.
        QCOMPARE(recordsAtTheNextStart(f), 2);
    }

    // The key removed from the keyring while the history is open and no record saved after it: the keyring's
    // report of the removal, the question once the file is read and the save at quit each store it again, so
    // that the next start opens every record.
    void aKeyRemovedWithNoNewRecordIsStoredAgain_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("removal reported, then killed") << "reported";
        QTest::newRow("removal not reported, then quit") << "quit";
        QTest::newRow("removed while the file was read, then killed") << "loading";
    }
    void aKeyRemovedWithNoNewRecordIsStoredAgain()
    {
        QFETCH(QString, how);
        HistoryFixture f;
        const auto item = qMakePair(Keychain::service, Keychain::historyKeyAccount);
        const QString keyText = f.secrets.items.value(item);
        const QDateTime now = wholeSeconds(f.scheduler.wallNow());
        f.writeSealed("history.enc", HistoryStore::encode({ makeEntry("a", now), makeEntry("b", now.addSecs(-60)) }));
        // A worker that does nothing until told to, which opens a gap between the key's arrival
        // and the reading of the file.
        auto worker = std::make_unique<HeldWorker>();
        // Taken before the move, which leaves the unique_ptr empty; the worker itself stays where
        // it is, now owned by the store.
        HeldWorker& held = *worker;
        f.store(std::move(worker)); // the key is in; the file is read once the worker runs
        // The store already has the key in memory here, so it can still open the file, and must
        // then find out that the keyring has lost it.
        if (how == "loading")
            f.secrets.items.remove(item);
        held.runAll();
        f.scheduler.runPending();
        QCOMPARE(f.history->entries().size(), 2);
        if (how == "reported") {
            // Removing through the secret store's own call, unlike taking the item out of the map,
            // is what the store hears about.
            f.secrets.remove(Keychain::service, Keychain::historyKeyAccount, {});
            f.scheduler.runPending();
        } else if (how == "quit") {
            f.secrets.items.remove(item);
            QVERIFY(f.history->save());
            f.scheduler.runPending(); // the keyring's calls end before the process does
        }
        // The key has to be back by now: destroying the store does not save, so it is no last
        // chance to repair the keyring.
        f.history.reset(); // nothing is saved after this
        QCOMPARE(f.secrets.items.value(item), keyText);
        QVERIFY(f.logLines().contains("history: the history key was missing from the keyring; stored it again"));
        QCOMPARE(recordsAtTheNextStart(f), 2);
        // Neither a temporary nor a file set aside is left over.
        QCOMPARE(f.files(), QStringList { "history.enc" });
    }

    // A keyring that can't answer (locked again, its unlock dismissed) is asked once, not at every save.
    void anUnavailableKeyringIsNotAskedAgain()
    {
        HistoryFixture f;
        auto& store = f.store();
        // From here on reads fail, but the store has had its key since the start and can go on
        // sealing with it.
        f.secrets.answerReads(SecretStore::Status::Unavailable);
        store.save(makeEntry("a", {}), Action::Copied);
        f.scheduler.advance(1s);
        // Read after the first save, which may ask the keyring once; the second must not add to
        // it.
        const int reads = f.secrets.reads;
        store.save(makeEntry("b", {}), Action::Copied);
        f.scheduler.advance(1s);
        QCOMPARE(f.secrets.reads, reads);
        QCOMPARE(f.readSealed("history.enc")->size(), 2);
    }

    // A save cut short leaves a full sealed copy beside the file; the next start removes it, and only it.
    void theNextStartRemovesTemporariesOfASaveCutShort()
    {
        HistoryFixture f;
        {
            auto& store = f.store();
            store.save(makeEntry("first", {}), Action::Copied);
            f.scheduler.advance(1s);
            const QString account = asideName();
            // Stopping before the rename leaves the temporary behind, as a process killed at that
            // moment would.
            QVERIFY(!Files::writeAtomically(f.path("history.enc"), "sealed copy", /*failBeforeRename=*/true));
            QVERIFY(!Files::writeAtomically(f.path(account), "sealed copy", /*failBeforeRename=*/true));
        }
        // Near misses that have to stay: suffixes of another length than a real temporary's, and a
        // temporary of a file that isn't the history's.
        for (const char* name : { "history.enc.tmp-notours", "history.enc.tmp-", "notes.enc.tmp-abcdef" })
            HistoryFixture::write(f.path(QString::fromLatin1(name)), "x");
        // A symbolic link stays too, even with a name that could be a temporary's.
        QVERIFY(QFile::link(f.path("history.enc"), f.path("history.enc.tmp-link00")));
        // Two real temporaries, three near misses and one link. After the start four are left and
        // two removals are logged.
        QCOMPARE(f.files().filter(QStringLiteral(".tmp-")).size(), 6);

        auto& again = f.store();
        QCOMPARE(again.entries().size(), 1);
        QCOMPARE(f.files().filter(QStringLiteral(".tmp-")),
            (QStringList {
                "history.enc.tmp-", "history.enc.tmp-link00", "history.enc.tmp-notours", "notes.enc.tmp-abcdef" }));
        QCOMPARE(f.logLines().filter(QStringLiteral("left by a save that did not finish")).size(), 2);
    }

    void undecryptableFileIsSetAsideWithoutReplacingEarlierOnes_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("27 bytes") << 0;
        QTest::newRow("last byte altered") << 1;
        QTest::newRow("other key") << 2;
        QTest::newRow("random bytes") << 3;
        QTest::newRow("decrypts to non-history") << 4;
        QTest::newRow("truncated box") << 5;
    }
    void undecryptableFileIsSetAsideWithoutReplacingEarlierOnes()
    {
        QFETCH(int, kind);
        HistoryFixture f;
        // A sealed empty list that would open without trouble; the altered case is made from it,
        // so the changed byte alone is to blame.
        const QByteArray good = HistoryFixture::sealDirect(f.key, "[]", QByteArray(12, 'n'));
        QByteArray bad;
        switch (kind) {
        case 0:
            bad = QByteArray(27, 'x');
            break;
        case 1:
            bad = good;
            // Flips a single bit. That has to make the whole file fail to open, not merely give
            // different records.
            bad[bad.size() - 1] = static_cast<char>(bad.back() ^ 0x40);
            break;
        case 2:
            bad = HistoryFixture::sealDirect(QByteArray(32, 'z'), "[]", QByteArray(12, 'n'));
            break;
        case 3:
            bad = QByteArray(4096, '\0');
            for (auto& c : bad)
                c = static_cast<char>(std::rand());
            break;
        case 4:
            // The right key and an intact seal, but the content is an object where a list belongs.
            // It gets past decryption and fails at decoding, hence its own log message below.
            bad = HistoryFixture::sealDirect(f.key, R"({"not":"a list"})", QByteArray(12, 'n'));
            break;
        case 5:
            // Spaces before a JSON list are allowed, so the full text would decode. Cutting the
            // box to 300 bytes removes part of the sealed text, and what is left must not be taken
            // for a shorter history.
            bad = HistoryFixture::sealDirect(f.key, QByteArray(500, ' ') + "[]", QByteArray(12, 'n')).left(300);
            break;
        }
        // The first name is taken, so the new file must go to "-2" and this one keep its content.
        HistoryFixture::write(f.path("history.enc.unreadable"), "earlier");
        HistoryFixture::write(f.path("history.enc"), bad);
        auto& store = f.store();
        QVERIFY(store.entries().isEmpty());
        QCOMPARE(HistoryFixture::read(f.path("history.enc.unreadable")), QByteArray("earlier"));
        // Set aside byte for byte, so it could still be opened if the right key turned up.
        QCOMPARE(HistoryFixture::read(f.path("history.enc.unreadable-2")), bad);
        QVERIFY(!QFileInfo::exists(f.path("history.enc")));
        QVERIFY(f.logLines().contains(kind == 4 ? "history: couldn't read the records; starting fresh"
                                                : "history: couldn't decrypt; starting fresh"));
        // The fresh history saves normally.
        store.save(makeEntry("a", {}), Action::Copied);
        f.scheduler.advance(1s);
        QCOMPARE(f.readSealed("history.enc")->size(), 1);
        // Saving the fresh history leaves the file that was set aside as it was.
        QCOMPARE(HistoryFixture::read(f.path("history.enc.unreadable-2")), bad);
    }

    // The keyring may hold the history key more than once (a login and a session collection), each time with
    // another value: every one is tried before the file counts as unreadable, the one that opens it goes on
    // sealing it, and the keyring is left as it was.
    void everyKeyTheKeyringHoldsIsTried_data()
    {
        QTest::addColumn<int>("sealedWith"); // 0: the key the keyring gives first, 1: the other, 2: neither
        QTest::newRow("the first key opens it") << 0;
        QTest::newRow("the other key opens it") << 1;
        QTest::newRow("no key opens it") << 2;
    }
    void everyKeyTheKeyringHoldsIsTried()
    {
        QFETCH(int, sealedWith);
        HistoryFixture f;
        const auto item = qMakePair(Keychain::service, Keychain::historyKeyAccount);
        const QByteArray other(32, 'o');
        // A second value under the same service and account; the one in items is what the keyring
        // gives first.
        f.secrets.otherItems.insert(item, { QString::fromLatin1(other.toBase64()) });
        // Indexed by sealedWith. The third key is in no keyring item, so a file sealed with it
        // can't be opened.
        const QByteArray keys[] = { f.key, other, QByteArray(32, 'z') };
        const QByteArray sealingKey = keys[sealedWith];
        const QList<HistoryEntry> records { makeEntry("kept", QDateTime(QDate(2025, 5, 1), QTime(8, 0), Qt::UTC)) };
        HistoryFixture::write(f.path("history.enc"),
            HistoryFixture::sealDirect(sealingKey, HistoryStore::encode(records), "123456789012"));
        // A copy to compare with at the end: using the other key must not change which one the
        // keyring gives first.
        const auto keyring = f.secrets.items;
        auto& store = f.store();
        // With no matching key the file is set aside like any other unreadable one, and the checks
        // on further saves don't apply.
        if (sealedWith == 2) {
            QVERIFY(store.entries().isEmpty());
            QVERIFY(QFileInfo::exists(f.path("history.enc.unreadable")));
            QVERIFY(f.logLines().contains("history: couldn't decrypt; starting fresh"));
            return;
        }
        QCOMPARE(store.entries(), records);
        QVERIFY(!QFileInfo::exists(f.path("history.enc.unreadable")));
        QCOMPARE(f.logLines().contains("history: opened with another history key the keyring holds; using that one"),
            sealedWith == 1);
        store.save(makeEntry("new", {}), Action::Copied);
        f.scheduler.advance(1s);
        // Opened with the key that sealed the old file. Had the store gone back to the keyring's
        // first key for new saves, this would fail in the second row.
        const auto reopened = HistoryFixture::openDirect(sealingKey, HistoryFixture::read(f.path("history.enc")));
        QVERIFY(reopened);
        QCOMPARE(HistoryStore::decode(*reopened)->size(), 2);
        QCOMPARE(f.secrets.items, keyring);
        QCOMPARE(f.secrets.otherItems.value(item), QStringList { QString::fromLatin1(other.toBase64()) });
        QVERIFY(f.logLines().filter("another history key than the one in use").isEmpty());
        QCOMPARE(recordsAtTheNextStart(f), 2);
    }

    // A FIFO (or the like) where the history file belongs is never read from, so the load never waits on it:
    // it is set aside as an unreadable file is, and the next save puts a file in its place. One where the
    // earlier release's plain file belongs is left alone.
    void aFifoInPlaceOfTheFileIsSetAside()
    {
        HistoryFixture f;
        // Opening a FIFO to read normally waits until something opens it to write, so a store that
        // didn't check the file type first would hang this test.
        const Fifo fifo(f.path("history.enc"));
        QVERIFY(fifo.made());
        const Fifo legacy(f.path("history.json"));
        QVERIFY(legacy.made());
        auto& store = f.store();
        QVERIFY(store.isLoaded());
        QVERIFY(store.entries().isEmpty());
        const QFileInfo aside(f.path("history.enc.unreadable"));
        // Still not a regular file, so the FIFO was renamed as it is and its content never copied.
        QVERIFY(aside.exists() && !aside.isFile());
        QVERIFY(f.logLines().contains(
            "history: history.enc is not a regular file; set aside as history.enc.unreadable, starting fresh"));
        QVERIFY(f.logLines().contains("history: history.json is not a regular file; left alone"));
        store.save(makeEntry("a", {}), Action::Copied);
        f.scheduler.advance(1s);
        QCOMPARE(f.readSealed("history.enc")->size(), 1);
        // Looked at again after a save, since writing history.enc must not touch the old name
        // either.
        QVERIFY(!QFileInfo(f.path("history.json")).isFile() && QFileInfo::exists(f.path("history.json")));
    }

    void unreadableFileThatCannotBeSetAsideIsNeverOverwritten()
    {
        HistoryFixture f;
        // Takes the plain name and then "-2" to "-1000", a thousand in all, so the store finds no
        // free name to move the file to.
        HistoryFixture::write(f.path("history.enc.unreadable"), "1");
        for (int n = 2; n <= 1000; ++n)
            HistoryFixture::write(f.path(QStringLiteral("history.enc.unreadable-%1").arg(n)), "n");
        HistoryFixture::write(f.path("history.enc"), "garbage that is long enough to be a box maybe");
        auto& store = f.store();
        store.save(makeEntry("a", {}), Action::Copied);
        f.scheduler.advance(1s);
        // As long as the unreadable file is in the way, both the delayed write and this one
        // refuse; the new record lives in memory only.
        QVERIFY(!store.save());
        QCOMPARE(
            HistoryFixture::read(f.path("history.enc")), QByteArray("garbage that is long enough to be a box maybe"));
        QCOMPARE(store.entries().size(), 1);
    }

    void legacyImport_data()
    {
        QTest::addColumn<bool>("haveKey");
        QTest::addColumn<bool>("legacyValid");
        QTest::addColumn<bool>("encExists");
        QTest::newRow("imported and deleted") << true << true << false;
        QTest::newRow("no key: kept, in memory") << false << true << false;
        QTest::newRow("does not decode: kept") << true << false << false;
        QTest::newRow("history.enc wins") << true << true << true;
    }
    void legacyImport()
    {
        QFETCH(bool, haveKey);
        QFETCH(bool, legacyValid);
        QFETCH(bool, encExists);
        HistoryFixture f;
        // Has to be set before f.store(), which asks for the key as it starts.
        if (!haveKey)
            f.secrets.unavailable = true;
        const QList<HistoryEntry> old { makeEntry("old1", QDateTime(QDate(2025, 5, 1), QTime(8, 0), Qt::UTC)),
            makeEntry("old2", QDateTime(QDate(2025, 4, 1), QTime(8, 0), Qt::UTC)) };
        // The invalid text is proper JSON, so it is the decoding of the records that fails and not
        // the parsing.
        const QByteArray legacy = legacyValid ? HistoryStore::encode(old) : QByteArray("[{\"id\": 1}]");
        HistoryFixture::write(f.path("history.json"), legacy);
        if (encExists)
            f.writeSealed("history.enc", HistoryStore::encode({ makeEntry("current", f.scheduler.wallNow()) }));
        auto& store = f.store();

        // With history.enc present the old file is neither merged in nor deleted.
        if (encExists) {
            QCOMPARE(store.entries().size(), 1);
            QCOMPARE(store.entries().at(0).translation, QStringLiteral("current"));
            QCOMPARE(HistoryFixture::read(f.path("history.json")), legacy);
        } else if (!legacyValid) {
            QVERIFY(store.entries().isEmpty());
            QCOMPARE(HistoryFixture::read(f.path("history.json")), legacy);
            QVERIFY(!QFileInfo::exists(f.path("history.enc")));
        } else if (!haveKey) {
            // The old file is plain text and can be read without a key, but nothing may be sealed,
            // so it remains the only copy on disk and has to stay.
            QCOMPARE(store.entries(), old);
            QCOMPARE(HistoryFixture::read(f.path("history.json")), legacy);
            QVERIFY(!QFileInfo::exists(f.path("history.enc")));
        } else {
            // The sealed file is there without the test advancing the clock, and the plain one is
            // gone: after an import nothing unencrypted remains.
            QCOMPARE(store.entries(), old);
            QVERIFY(!QFileInfo::exists(f.path("history.json")));
            QCOMPARE(*f.readSealed("history.enc"), old);
        }
    }

    // A history file that exists but cannot be read as a file is never written over; the legacy import
    // then stays in memory and the legacy file stays too.
    void historyFileUnreadableAsAFileIsKept()
    {
        HistoryFixture f;
        const QList<HistoryEntry> old { makeEntry("old", QDateTime(QDate(2025, 5, 1), QTime(8, 0), Qt::UTC)) };
        HistoryFixture::write(f.path("history.json"), HistoryStore::encode(old));
        // A folder under the file's name exists but can't be read as a file. Unlike bytes that
        // don't decrypt, it is not set aside, so saving stays blocked.
        QVERIFY(QDir(f.dir.path()).mkdir("history.enc"));
        HistoryFixture::write(f.path("history.enc/inside"), "x");
        auto& store = f.store();
        QCOMPARE(store.entries(), old);
        QVERIFY(!store.save());
        // The old file still holds the only copy on disk, so it may not be deleted after an import
        // that could not be written.
        QVERIFY(QFileInfo::exists(f.path("history.json")));
        QCOMPARE(HistoryFixture::read(f.path("history.enc/inside")), QByteArray("x"));
    }

    // Without a usable key nothing is written unencrypted and nothing on disk changes; records stay in memory.
    void withoutAKeyNothingIsWrittenOrLost_data()
    {
        QTest::addColumn<int>("how");
        QTest::newRow("store unavailable") << 0;
        QTest::newRow("locked store: nothing found, but unavailable") << 4;
        QTest::newRow("item unreadable") << 1;
        QTest::newRow("not base64") << 2;
        QTest::newRow("base64 with whitespace") << 3;
    }
    void withoutAKeyNothingIsWrittenOrLost()
    {
        QFETCH(int, how);
        HistoryFixture f;
        // Sealed with the proper key, so the file itself is in order and the keyring alone keeps
        // it from being opened.
        const QByteArray existing = HistoryFixture::sealDirect(
            f.key, HistoryStore::encode({ makeEntry("kept", f.scheduler.wallNow()) }), QByteArray(12, 'q'));
        HistoryFixture::write(f.path("history.enc"), existing);
        const auto item = qMakePair(Keychain::service, Keychain::historyKeyAccount);
        switch (how) {
        case 0:
            f.secrets.unavailable = true;
            break;
        case 1:
            f.secrets.undecodable.insert(item);
            break;
        case 2:
            f.secrets.items[item] = QStringLiteral("not base64 at all!");
            break;
        case 3:
            // A key of 32 bytes takes 44 characters in base64. The space makes it 45 and the cut
            // brings it back to 44, so the length looks right and the space itself has to be
            // noticed; a lenient decoder would skip it and give a wrong key.
            f.secrets.items[item] = QString::fromLatin1(f.key.toBase64()).insert(10, u' ').left(44);
            break;
        case 4:
            f.secrets.answerReads(SecretStore::Status::Unavailable);
            break;
        }
        // Taken after the switch, as two of the cases change the items themselves.
        const auto secretsBefore = f.secrets.items;
        auto& store = f.store();
        QVERIFY(store.entries().isEmpty());
        store.save(makeEntry("a", {}), Action::Copied);
        store.save(makeEntry("b", {}), Action::Copied);
        f.scheduler.advance(1s);
        QVERIFY(!store.save());
        QCOMPARE(store.entries().size(), 2);
        // Not set aside and no temporary beside it: a missing key doesn't make the file
        // unreadable.
        QCOMPARE(f.files(), QStringList { "history.enc" });
        QCOMPARE(HistoryFixture::read(f.path("history.enc")), existing);
        // Two changes, a delayed write and a direct save, yet the message appears once.
        QCOMPARE(f.logLines().count("history: no encryption key; keeping history in memory only"), 1);
        // The file was never opened: the log says what the history waits for.
        QVERIFY(f.logLines().contains("history: file not read, waiting for the keyring (locked, unavailable or no "
                                      "usable key) until the next start; new records stay in memory"));
        QVERIFY(!f.logLines().join(u'\n').contains("history: file read"));
        QCOMPARE(f.secrets.items, secretsBefore); // no new key over the old one
        // The key is asked for once per process.
        const int reads = f.secrets.reads;
        // Another failed save, to see that it doesn't ask the keyring again.
        QVERIFY(!store.save());
        QCOMPARE(f.secrets.reads, reads);
    }

    // Until the key has come and the file is read nothing is written; what the user did meanwhile applies
    // to the file's records once they are in.
    void changesBeforeTheFileIsReadAreJoinedWithIt_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("saved") << "save" << QStringList { "new", "old" };
        QTest::newRow("deleted") << "delete" << QStringList {};
        QTest::newRow("cleared") << "clear" << QStringList {};
        QTest::newRow("nothing") << "" << QStringList { "old" };
    }
    void changesBeforeTheFileIsReadAreJoinedWithIt()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, after);
        HistoryFixture f;
        const HistoryEntry old = makeEntry("old", QDateTime(QDate(2025, 5, 1), QTime(8, 0), Qt::UTC));
        f.writeSealed("history.enc", HistoryStore::encode({ old }));
        const QByteArray before = HistoryFixture::read(f.path("history.enc"));
        // The keyring takes the request but doesn't answer until releaseAnswers(), so the store
        // stays unloaded.
        f.secrets.hold = true;
        f.store();
        HistoryStore& store = *f.history;
        QVERIFY(!store.isLoaded());
        // None of these can act on the old record yet, as it isn't in memory. The deletion has to
        // be remembered by identifier, and the clearing has to cover records that are still to
        // come.
        if (change == "save")
            store.save(makeEntry("new", {}), Action::Copied);
        else if (change == "delete")
            store.deleteEntries({ old.id });
        else if (change == "clear")
            store.clear();
        // Well past the one-second delay: writing now would replace the old record with a list
        // that lacks it.
        f.scheduler.advance(5s);
        QVERIFY(!store.save());
        QCOMPARE(HistoryFixture::read(f.path("history.enc")), before);

        // The answer only gets to the store through the scheduler, so both steps are needed before
        // it counts as loaded.
        f.secrets.releaseAnswers();
        f.scheduler.runPending();
        QVERIFY(store.isLoaded());
        QStringList shown;
        for (const auto& e : store.entries())
            shown << e.translation;
        QCOMPARE(shown, after);
        // The joined list is written after the usual delay. Without this, the deleted record would
        // come back at the next start.
        f.scheduler.advance(1s);
        QStringList written;
        for (const auto& e : f.readSealed("history.enc").value_or(QList<HistoryEntry> {}))
            written << e.translation;
        QCOMPARE(written, after);
    }

    void destroyedStoreDoesNotSave()
    {
        HistoryFixture f;
        f.store().save(makeEntry("a", {}), Action::Copied);
        // Destroyed inside the one-second delay. The pending write must neither run on a store
        // that is gone nor be made up for by the destructor, so a quitting program has to call
        // save() itself to keep its last changes.
        f.history.reset();
        f.scheduler.advance(2s);
        QVERIFY(!QFileInfo::exists(f.path("history.enc")));
    }
};

QTEST_GUILESS_MAIN(TestHistoryStore)
#include "test_historystore.moc"
