/*
 * Checks how the keychain wrapper makes, keeps, moves and deletes its three secrets when the store
 * behind it works, fails or answers late. The store lives in memory and answers through a virtual
 * scheduler, so nothing arrives until a test runs that scheduler. Fixture::answer() hides this by
 * starting a call, running the scheduler and returning the value. Tests put items and failure
 * switches into the store before the call, then compare both the answer and the items left behind,
 * since a wrong write can lose data even when the answer looks right.
 */
#include "memorysecretstore.h"
#include "settings/keychain.h"
#include "virtualscheduler.h"

#include <QTest>

using namespace brevanto;
using Store = test::MemorySecretStore;
using Status = SecretStore::Status;

namespace {

// The service name under which secrets are kept now; the two below are earlier ones, searched in
// this order. Items in the store are keyed by the pair of service and account.
const QString kCurrent = QStringLiteral("com.brevanto.app");
const QString kOld1 = QStringLiteral("app.brevanto.Brevanto");
const QString kOld2 = QStringLiteral("dev.corvalith.Dravenpolisse");

// QVERIFY leaves the function with a plain return, which does not compile in one that returns a
// value. This version records the failure in the same way and returns the given value; the calling
// test itself goes on.
#define QVERIFY_RETURN(cond, value)                                                                                    \
    do {                                                                                                               \
        if (!QTest::qVerify(static_cast<bool>(cond), #cond, "", __FILE__, __LINE__))                                   \
            return value;                                                                                              \
    } while (false)

// Reports failure and leaves the buffer untouched.
bool failingRandom(unsigned char*, int)
{
    return false;
}

// A keychain over a memory store on virtual time; the helpers run the loop until the answer is in.
struct Fixture {
    // The order of these three members matters: each is built from the one before it, and they are
    // destroyed in reverse, the keychain first.
    test::VirtualScheduler scheduler;
    Store store { scheduler };
    Keychain keychain { store };

    // T has to be named by the caller, as it cannot be deduced from the call. For keys T is itself
    // an optional, so there are two levels: an empty result means that no answer came, while a
    // result holding an empty optional is the answer "no key".
    template<typename T, typename Call> T answer(Call call)
    {
        std::optional<T> result;
        call([&](T value) { result = std::move(value); });
        QVERIFY_RETURN(!result, T {}); // never inline
        scheduler.runPending();
        QVERIFY_RETURN(result, T {});
        return *result;
    }
    // Takes the keychain as an argument so that a second one over the same store can be asked, as
    // after a restart or with a failing random source.
    std::optional<QString> historyKey(Keychain& k)
    {
        return answer<std::optional<QString>>([&](auto done) { k.historyKey(done); });
    }
    std::optional<QString> historyKey() { return historyKey(keychain); }
    SecretStore::ReadResult userToken()
    {
        return answer<SecretStore::ReadResult>([&](auto done) { keychain.userToken(done); });
    }
    std::optional<QString> testKey()
    {
        return answer<std::optional<QString>>([&](auto done) { keychain.testKey(done); });
    }
    bool setUserToken(const QString& token)
    {
        return answer<bool>([&](auto done) { keychain.setUserToken(token, done); });
    }
    bool setTestKey(const QString& key)
    {
        return answer<bool>([&](auto done) { keychain.setTestKey(key, done); });
    }
};

} // namespace

class TestKeychain : public QObject {
    Q_OBJECT
private slots:
    void historyKeyIsMadeOnceAndKept()
    {
        Fixture f;
        const auto first = f.historyKey();
        QVERIFY(first);
        // 32 bytes in Base64 make 11 groups of 4 characters, 44 in all; the last group holds 2
        // bytes and therefore ends in exactly one "=".
        QCOMPARE(first->size(), 44);
        QVERIFY(first->endsWith('=') && !first->endsWith("=="));
        QCOMPARE(QByteArray::fromBase64(first->toLatin1()).size(), 32);
        QCOMPARE(f.historyKey(), first);
    }

    // A key handed out is in use: removed from the store, it is stored again, never replaced by a new one
    // that would not open the history sealed with it. A new keychain (the next start) finds it there.
    void aKeyInUseIsStoredAgainInsteadOfANewOne()
    {
        Fixture f;
        const auto item = qMakePair(kCurrent, QStringLiteral("history-key"));
        const auto first = f.historyKey();
        QVERIFY(first);
        // Removed behind the keychain's back, so the next call can return the same key only if the
        // keychain remembers it.
        f.store.items.remove(item);
        QCOMPARE(f.historyKey(), first);
        QCOMPARE(f.store.items.value(item), *first);
        // This keychain has handed out nothing yet, so it depends entirely on the copy that was
        // stored again.
        Keychain next(f.store);
        QCOMPARE(f.historyKey(next), first);
    }

    // Only a clean "no such item" from an unlocked store makes a new key: a locked store, a dismissed
    // unlock or no service at all reads as unavailable and the existing key stays.
    void historyKeyIsNeverReplacedWhenTheStoreFails_data()
    {
        QTest::addColumn<int>("how");
        QTest::newRow("store unavailable") << 0;
        QTest::newRow("locked: the lookup finds nothing but is unavailable") << 1;
        QTest::newRow("item not text") << 2;
    }
    void historyKeyIsNeverReplacedWhenTheStoreFails()
    {
        QFETCH(int, how);
        Fixture f;
        // The existing key must survive every row; writing a new one would overwrite it under the
        // same service and account.
        f.store.items.insert({ kCurrent, "history-key" }, "OLD");
        if (how == 0)
            f.store.unavailable = true;
        else if (how == 1)
            f.store.answerReads(Status::Unavailable);
        else
            f.store.undecodable.insert({ kCurrent, "history-key" });
        QVERIFY(!f.historyKey());
        QCOMPARE(f.store.items.value({ kCurrent, "history-key" }), QStringLiteral("OLD"));
        QCOMPARE(f.store.items.size(), 1);
        // All three switches are reset whichever row ran. The same keychain then finds the old
        // key, so a failed lookup is not remembered.
        f.store.unavailable = false;
        f.store.forcedRead.reset();
        f.store.undecodable.clear();
        QCOMPARE(f.historyKey(), std::optional<QString>("OLD"));
    }

    void historyKeyIsNilWhenItCannotBeStoredOrMade()
    {
        Fixture f;
        // The lookup works and finds nothing, so a key would be made, but one that cannot be
        // stored is not handed out.
        f.store.refuseSaves = true;
        QVERIFY(!f.historyKey());
        QVERIFY(f.store.items.isEmpty());
        f.store.refuseSaves = false;
        Keychain noRandom(f.store, &failingRandom);
        QVERIFY(!f.historyKey(noRandom));
        QVERIFY(f.store.items.isEmpty());
        // This keychain was refused once already, and now that saves work it makes a key after
        // all.
        QVERIFY(f.historyKey()); // the next call tries again
    }

    // A store may take an item and not hand it back (saved elsewhere, changed on the way): such a key would
    // seal a history that nothing can open after a restart, so it is not handed out.
    void aNewHistoryKeyCountsOnlyOnceItReadsBack_data()
    {
        QTest::addColumn<int>("readBackStatus");
        QTest::addColumn<QString>("readBackValue");
        QTest::newRow("not found again") << int(Status::NotFound) << QString();
        QTest::newRow("another value") << int(Status::Found) << QStringLiteral("OTHER");
        QTest::newRow("unavailable") << int(Status::Unavailable) << QString();
    }
    void aNewHistoryKeyCountsOnlyOnceItReadsBack()
    {
        QFETCH(int, readBackStatus);
        QFETCH(QString, readBackValue);
        Fixture f;
        // The first scripted read reports no item, which leads to a new key being made and saved;
        // the second is the read-back that has to confirm it.
        f.store.nextReads = { { Status::NotFound, {} }, { Status(readBackStatus), readBackValue } };
        QVERIFY(!f.historyKey());
        // Lookup and read-back, and no third read: a failed confirmation ends the call.
        QCOMPARE(f.store.reads, 2);
    }

    // The key in use is stored again when the store lost it, and only then; a key is never made here.
    void keepHistoryKey_data()
    {
        QTest::addColumn<QString>("stored"); // the item before, or empty for none
        QTest::addColumn<int>("how"); // 0 as it is, 1 saves refused, 2 unavailable, 3 saved but not read back
        QTest::addColumn<int>("check");
        QTest::addColumn<QString>("after");
        using Check = Keychain::HistoryKeyCheck;
        QTest::newRow("present") << "KEY" << 0 << int(Check::Present) << "KEY";
        QTest::newRow("missing: stored again") << "" << 0 << int(Check::StoredAgain) << "KEY";
        QTest::newRow("missing, saves refused") << "" << 1 << int(Check::NotStored) << "";
        // The save goes through and the item stays in the store, yet the answer is NotStored: it
        // follows the read-back, not the save.
        QTest::newRow("missing, not read back") << "" << 3 << int(Check::NotStored) << "KEY";
        // A different key in the store may belong to another history, so it is reported and not
        // overwritten.
        QTest::newRow("another key: left alone") << "OTHER" << 0 << int(Check::Other) << "OTHER";
        QTest::newRow("store unavailable") << "" << 2 << int(Check::Unavailable) << "";
    }
    void keepHistoryKey()
    {
        QFETCH(QString, stored);
        QFETCH(int, how);
        QFETCH(int, check);
        QFETCH(QString, after);
        Fixture f;
        const auto item = qMakePair(kCurrent, QStringLiteral("history-key"));
        if (!stored.isEmpty())
            f.store.items.insert(item, stored);
        f.store.refuseSaves = how == 1;
        f.store.unavailable = how == 2;
        // One "not found" for the lookup and one for the read-back after the save.
        if (how == 3)
            f.store.nextReads = { { Status::NotFound, {} }, { Status::NotFound, {} } };
        const auto answer = f.answer<Keychain::HistoryKeyCheck>(
            [&](auto done) { f.keychain.keepHistoryKey(QStringLiteral("KEY"), done); });
        QCOMPARE(int(answer), check);
        // value() gives an empty string for a missing item, which is how the table writes "nothing
        // stored".
        QCOMPARE(f.store.items.value(item), after);
        QVERIFY(f.store.items.size() <= 1);
    }

    // Two callers while the store has not answered yet get the one key; a second key would orphan the
    // history sealed with the first.
    void callsWhileALookupIsUnderWayShareItsAnswer()
    {
        Fixture f;
        f.store.hold = true;
        std::optional<QString> a, b;
        f.keychain.historyKey([&](auto key) { a = key; });
        f.keychain.historyKey([&](auto key) { b = key; });
        // Nothing is due however long the store stays silent: neither caller gets an answer of its
        // own accord.
        f.scheduler.advance(std::chrono::seconds(5));
        QVERIFY(!a && !b);
        // Two calls but one waiting answer, so the second caller joined the first lookup instead
        // of starting another.
        QCOMPARE(f.store.heldAnswers(), 1u);
        f.store.releaseAnswers();
        // Switched off before the scheduler runs: the lookup finds no key, and the save and
        // read-back that follow must be answered normally.
        f.store.hold = false;
        f.scheduler.runPending();
        QVERIFY(a);
        QCOMPARE(a, b);
        QCOMPARE(f.store.items.size(), 1);
    }

    void answersAreDroppedOnceTheKeychainIsGone()
    {
        // Built by hand instead of with Fixture, because here the keychain has to go while the
        // store and the scheduler live on.
        test::VirtualScheduler scheduler;
        Store store(scheduler);
        bool called = false;
        {
            Keychain keychain(store);
            keychain.userToken([&](auto) { called = true; });
        }
        // The store's answer falls due after the keychain has gone; it must be dropped without
        // calling the callback.
        scheduler.runPending();
        QVERIFY(!called);
    }

    void userTokenMovesFromTheFirstEarlierService()
    {
        Fixture f;
        // Both earlier services hold a token. The first in order wins, is copied to the current
        // service and then deleted at its old place; the second is not touched, as the search has
        // ended.
        f.store.items.insert({ kOld1, "account-token" }, "t1");
        f.store.items.insert({ kOld2, "account-token" }, "t2");
        const auto token = f.userToken();
        QCOMPARE(token.status, Status::Found);
        QCOMPARE(token.value, QStringLiteral("t1"));
        QCOMPARE(f.store.items.value({ kCurrent, "account-token" }), QStringLiteral("t1"));
        QVERIFY(!f.store.items.contains({ kOld1, "account-token" }));
        QVERIFY(f.store.items.contains({ kOld2, "account-token" }));
    }

    void aFailedMoveKeepsTheEarlierCopy()
    {
        Fixture f;
        f.store.items.insert({ kOld2, "account-token" }, "t2");
        // The copy cannot be saved, so the old item must stay, or the token would be lost. The
        // caller still gets the value that was found.
        f.store.refuseSaves = true;
        QCOMPARE(f.userToken().value, QStringLiteral("t2"));
        QVERIFY(f.store.items.contains({ kOld2, "account-token" }));
    }

    void userTokenTellsMissingFromUnavailable()
    {
        Fixture f;
        QCOMPARE(f.userToken().status, Status::NotFound);
        f.store.items.insert({ kCurrent, "account-token" }, "x");
        // An item that exists but cannot be read as text counts as unavailable. Reported as
        // missing, it would look as if the user had never signed in.
        f.store.undecodable.insert({ kCurrent, "account-token" });
        QCOMPARE(f.userToken().status, Status::Unavailable);
        f.store.unavailable = true;
        QCOMPARE(f.userToken().status, Status::Unavailable);
    }

    void emptyTokenDeletesEverywhere()
    {
        Fixture f;
        for (const auto& s : { kCurrent, kOld1, kOld2 })
            f.store.items.insert({ s, "account-token" }, "t");
        // Deleting has to reach the earlier services too; a copy left there would be moved back by
        // the next userToken() call.
        QVERIFY(f.setUserToken(""));
        QVERIFY(f.store.items.isEmpty());
        QVERIFY(f.setUserToken("new"));
        QCOMPARE(f.userToken().value, QStringLiteral("new"));
        f.store.unavailable = true;
        QVERIFY(!f.setUserToken("other"));
        // With the store unavailable a deletion fails like a save, and the caller is told so.
        QVERIFY(!f.setUserToken(""));
    }

    void testKeyFallsBackToTheOldAccountName()
    {
        Fixture f;
        // An item under the older account name is used where it is; unlike a token from an earlier
        // service, it is not copied to the new name.
        f.store.items.insert({ kCurrent, "google-gemini-api-key" }, "g");
        QCOMPARE(f.testKey(), std::optional<QString>("g"));
        QVERIFY(!f.store.items.contains({ kCurrent, "rewrite-test-key" })); // not renamed
        // Clearing the key removes the item under the new name only, so the older one shows
        // through again until a new key is set.
        QVERIFY(f.setTestKey(""));
        QCOMPARE(f.testKey(), std::optional<QString>("g"));
        QVERIFY(f.setTestKey("k"));
        QCOMPARE(f.testKey(), std::optional<QString>("k"));
    }

    void testKeyOrderOfPreference()
    {
        Fixture f;
        // The account name counts before the service: the new name under an earlier service beats
        // the older name under the current one, and its value is then moved to the current
        // service.
        f.store.items.insert({ kOld2, "rewrite-test-key" }, "moved");
        f.store.items.insert({ kCurrent, "google-gemini-api-key" }, "legacy");
        QCOMPARE(f.testKey(), std::optional<QString>("moved"));
        QCOMPARE(f.store.items.value({ kCurrent, "rewrite-test-key" }), QStringLiteral("moved"));
    }
};

QTEST_GUILESS_MAIN(TestKeychain)
#include "test_keychain.moc"
