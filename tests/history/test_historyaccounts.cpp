/*
 * Checks what happens to the history when the signed-in account changes. The current account's
 * records live in history.enc, and those of another account are set aside in history-<id>.enc;
 * useAccount() moves them between the two and notes the owner in the preferences. The first
 * sign-in, or one after releaseAccount(), carries the current records into the account instead of
 * setting them aside. The tests compare the store's entries, the files in the data folder and the
 * stored owner after each switch, including with files or keys that can't be used.
 */
#include "historyfixture.h"
#include "settings/keys.h"

using namespace brevanto;
using namespace brevanto::test;
using namespace std::chrono_literals;
using Action = HistoryEntry::Action;

namespace {

// The IDs are in upper case, while the set-aside file names use them in lower case, so a mix-up of
// the two forms shows.
const QString A = QStringLiteral("5C1E9A2B-7D3F-4E8A-9B6C-1D2E3F4A5B6C");
const QString B = QStringLiteral("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");

QSet<QString> translations(const QList<HistoryEntry>& list)
{
    // A set ignores order and duplicates; tests that care about order build a list instead.
    QSet<QString> out;
    for (const auto& e : list)
        out.insert(e.translation);
    return out;
}

} // namespace

class TestHistoryAccounts : public QObject {
    Q_OBJECT
private slots:
    void firstSignInCarriesAndMergesRecords()
    {
        HistoryFixture f;
        const QDateTime t = f.scheduler.wallNow();
        // A's set-aside file from an earlier use: one record shared with the current history.
        const HistoryEntry shared = makeEntry("shared", t.addSecs(-100));
        // The copy keeps the id, so the merge meets one record in two states, and the current
        // history's state has to win.
        HistoryEntry sharedOld = shared;
        sharedOld.translation = QStringLiteral("shared (older state)");
        const HistoryEntry sameDateAside = makeEntry("aside same date", wholeSeconds(t.addSecs(-50)));
        f.writeSealed("history-" + A.toLower() + ".enc",
            HistoryStore::encode({ sameDateAside, sharedOld, makeEntry("aside old", t.addDays(-3)) }));
        auto& store = f.store();
        // This record has the same second as "aside same date" but is a different record, so both
        // must survive and the tie needs a fixed order.
        store.replaceAllForPreview({ makeEntry("carried same date", wholeSeconds(t.addSecs(-50))), shared });

        // No owner is set yet, so the current records go to A and are merged with A's file.
        store.useAccount(A);
        QStringList order;
        for (const auto& e : store.entries())
            order << e.translation;
        // Newest first: the two at -50 s with the carried one ahead, then -100 s, then three days
        // back. Five records went in and four come out, as "shared" was in both lists.
        QCOMPARE(order, QStringList({ "carried same date", "aside same date", "shared", "aside old" }));
        // Its records are in history.enc now; a leftover copy could be merged again later.
        QVERIFY(!QFileInfo::exists(f.path("history-" + A.toLower() + ".enc")));
        QCOMPARE(f.defaults.object(Keys::historyOwner).toString(), A);
        QCOMPARE(f.readSealed("history.enc")->size(), 4);
        QVERIFY(f.logLines().contains("history: now showing this account's history (4 entries)"));
    }

    void switchingSetsAsideAndBringsBack()
    {
        HistoryFixture f;
        auto& store = f.store();
        store.useAccount(A);
        store.save(makeEntry("a1", {}), Action::Copied);
        store.save(makeEntry("a2", {}), Action::Copied);
        store.useAccount(B); // saves at once, no wait for the debounce
        QVERIFY(store.entries().isEmpty());
        QCOMPARE(translations(*f.readSealed("history-" + A.toLower() + ".enc")), QSet<QString>({ "a1", "a2" }));
        QCOMPARE(f.defaults.object(Keys::historyOwner).toString(), B);
        store.save(makeEntry("b1", {}), Action::Copied);
        f.scheduler.advance(1s);

        store.useAccount(A);
        QCOMPARE(translations(store.entries()), QSet<QString>({ "a1", "a2" }));
        // The two files have changed roles: A's records are back in history.enc, and B's are the
        // ones set aside.
        QVERIFY(!QFileInfo::exists(f.path("history-" + A.toLower() + ".enc")));
        QCOMPARE(translations(*f.readSealed("history-" + B.toLower() + ".enc")), QSet<QString>({ "b1" }));

        // A new store object (next launch) shows the same.
        f.store();
        // The call above destroyed the first store, so the old reference can't be used and
        // f.history takes its place.
        QCOMPARE(translations(f.history->entries()), QSet<QString>({ "a1", "a2" }));
        f.history->useAccount(B);
        QCOMPARE(translations(f.history->entries()), QSet<QString>({ "b1" }));
    }

    void ignoredAndNoOpCalls()
    {
        HistoryFixture f;
        auto& store = f.store();
        store.save(makeEntry("x", {}), Action::Copied);
        // Neither plain text nor a UUID in braces counts as an account, so no owner may be
        // recorded.
        store.useAccount(QStringLiteral("not-a-uuid"));
        store.useAccount(QStringLiteral("{") + A + QStringLiteral("}"));
        QVERIFY(!f.defaults.contains(Keys::historyOwner));
        store.useAccount(A);
        QVERIFY(QFileInfo::exists(f.path("history.enc")));
        // With the file gone, any write by the next call would show as a new file.
        QFile::remove(f.path("history.enc"));
        store.useAccount(A); // the same owner: nothing, not even a save
        QVERIFY(!QFileInfo::exists(f.path("history.enc")));
        // The owner's text is kept as given; only the file name is lower case.
        QCOMPARE(f.defaults.object(Keys::historyOwner).toString(), A);
    }

    void undecryptableAsideFileIsNeverDeleted()
    {
        HistoryFixture f;
        const QString asideB = f.path("history-" + B.toLower() + ".enc");
        auto& store = f.store();
        store.useAccount(A);
        store.save(makeEntry("a1", {}), Action::Copied);
        // These 41 bytes exceed the 28 of nonce and tag, so length alone doesn't rule the file
        // out.
        HistoryFixture::write(asideB, "cannot be opened by any key at all, truly");
        store.useAccount(B);
        // The failed read leaves B with an empty list, and A's record must not show in its place.
        QVERIFY(store.entries().isEmpty());
        QCOMPARE(HistoryFixture::read(asideB), QByteArray("cannot be opened by any key at all, truly"));
        store.save(makeEntry("b1", {}), Action::Copied);
        // Switching away from B must not replace B's unread file with B's new records.
        store.useAccount(A);
        QCOMPARE(translations(store.entries()), QSet<QString>({ "a1" }));
        // The unread bytes move to a name of their own, which frees the usual name for b1.
        QCOMPARE(HistoryFixture::read(asideB + ".unreadable"), QByteArray("cannot be opened by any key at all, truly"));
        QCOMPARE(translations(*f.readSealed("history-" + B.toLower() + ".enc")), QSet<QString>({ "b1" }));
    }

    void releaseThenSignInCarriesTheRecords()
    {
        HistoryFixture f;
        auto& store = f.store();
        store.useAccount(A);
        store.save(makeEntry("a1", {}), Action::Copied);
        // Releasing forgets the owner but keeps the records, so the next sign-in is treated like a
        // first one.
        store.releaseAccount();
        QVERIFY(!f.defaults.contains(Keys::historyOwner));
        QCOMPARE(store.entries().size(), 1);
        store.useAccount(B);
        QCOMPARE(translations(store.entries()), QSet<QString>({ "a1" }));
        // A no longer owned the records when B signed in, so nothing was set aside for A.
        QVERIFY(!QFileInfo::exists(f.path("history-" + A.toLower() + ".enc")));
    }

    // Without a key nothing can be written: each account's records of this session stay in memory, on disk
    // the files keep their bytes, and nothing from one account shows under the other.
    void switchingWithoutAKeyMixesAndLosesNothing()
    {
        HistoryFixture f;
        // Set before store(), so that the file written below counts as A's from the start.
        f.defaults.set(Keys::historyOwner, A);
        const QByteArray aFile
            = HistoryFixture::sealDirect(f.key, HistoryStore::encode({ makeEntry("a-disk", {}) }), QByteArray(12, 'w'));
        HistoryFixture::write(f.path("history.enc"), aFile);
        // The file is sealed with the right key, but the store can't fetch that key. This has to
        // be set before store() loads.
        f.secrets.unavailable = true;
        auto& store = f.store();
        store.save(makeEntry("a-session", {}), Action::Copied);
        store.useAccount(B);
        QVERIFY(store.entries().isEmpty());
        // Setting a file aside needs no key: its bytes move unchanged under A's name.
        QCOMPARE(HistoryFixture::read(f.path("history-" + A.toLower() + ".enc")), aFile);
        store.save(makeEntry("b-session", {}), Action::Copied);
        store.useAccount(A);
        // "a-disk" stays hidden because its file can't be opened, while the session's record comes
        // back from memory.
        QCOMPARE(translations(store.entries()), QSet<QString>({ "a-session" }));
        store.useAccount(B);
        QCOMPARE(translations(store.entries()), QSet<QString>({ "b-session" }));
        QCOMPARE(HistoryFixture::read(f.path("history-" + A.toLower() + ".enc")), aFile);
        // A missing key isn't damage, so no file may have been renamed to ".unreadable".
        for (const QString& name : f.files())
            QVERIFY2(name.endsWith(".enc"), qPrintable(name));
    }

    void mergeIsCappedAtTheMaximum()
    {
        HistoryFixture f;
        const QDateTime t = f.scheduler.wallNow();
        QList<HistoryEntry> aside, current;
        for (int i = 0; i < 3000; ++i) {
            // The two lists interleave: aside i lies 2i seconds back and cur i one second further,
            // so merging puts them at places 2i and 2i + 1.
            aside << makeEntry("aside" + QString::number(i), wholeSeconds(t.addSecs(-2 * i)));
            current << makeEntry("cur" + QString::number(i), wholeSeconds(t.addSecs(-2 * i - 1)));
        }
        f.writeSealed("history-" + A.toLower() + ".enc", HistoryStore::encode(aside));
        auto& store = f.store();
        store.replaceAllForPreview(current);
        store.useAccount(A);
        QCOMPARE(store.entries().size(), HistoryStore::maxEntries);
        QCOMPARE(store.entries().front().translation, QStringLiteral("aside0"));
        // cur2499 is at place 2 * 2499 + 1 = 4999, the last of the 5000 kept from 6000. The oldest
        // records of both lists are cut.
        QCOMPARE(store.entries().back().translation, QStringLiteral("cur2499"));
    }
};

QTEST_GUILESS_MAIN(TestHistoryAccounts)
#include "test_historyaccounts.moc"
