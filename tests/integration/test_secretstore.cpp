/*
 * Checks the Secret Service store, and the keychain built on it, against a running service. Store
 * calls answer through callbacks, so the helpers below turn each into a blocking call that waits
 * for the answer and falls back to a failing value. The tests share one keyring and its service
 * names, so they clear the items they need absent before checking anything.
 */
#include "platform/linux/secretstore_libsecret.h"
#include "settings/keychain.h"
#include "waitforanswer.h"

#include <QTest>

#include <chrono>
#include <optional>

using namespace brevanto;
using Status = SecretStore::Status;

namespace {

SecretStore::ReadResult read(SecretStore& store, const QString& service, const QString& account)
{
    // A missing answer becomes Unavailable, so a test that expects NotFound can't pass on silence.
    return test::waitForAnswer<SecretStore::ReadResult>([&](auto done) {
        store.read(service, account, done);
    }).value_or(SecretStore::ReadResult { Status::Unavailable, QStringLiteral("<no answer>") });
}
bool save(SecretStore& store, const QString& service, const QString& account, const QString& value)
{
    // False means either that the store refused or that no answer came.
    return test::waitForAnswer<bool>([&](auto done) { store.save(service, account, value, done); }).value_or(false);
}
bool remove(SecretStore& store, const QString& service, const QString& account)
{
    return test::waitForAnswer<bool>([&](auto done) { store.remove(service, account, done); }).value_or(false);
}

} // namespace

// Runs against a real Secret Service (gnome-keyring, unlocked) on the session bus.
class TestSecretStoreIntegration : public QObject {
    Q_OBJECT
private slots:
    void roundTripAndMissingItem()
    {
        LibsecretStore store;
        const QString service = QStringLiteral("com.brevanto.test");
        // The result is ignored: the item exists only if an earlier run left it behind.
        remove(store, service, "it");
        QCOMPARE(read(store, service, "it").status, Status::NotFound);
        // Text outside ASCII shows that the value's encoding survives both ways.
        QVERIFY(save(store, service, "it", QStringLiteral("värde ✓")));
        auto r = read(store, service, "it");
        QCOMPARE(r.status, Status::Found);
        QCOMPARE(r.value, QStringLiteral("värde ✓"));
        // Saving again under the same service and account must replace the value, not fail or
        // leave the old one to be read.
        QVERIFY(save(store, service, "it", "second"));
        QCOMPARE(read(store, service, "it").value, QStringLiteral("second"));
        QVERIFY(remove(store, service, "it"));
        QCOMPARE(read(store, service, "it").status, Status::NotFound);
    }

    void answersComeThroughTheEventLoop()
    {
        LibsecretStore store;
        bool answered = false;
        store.read(QStringLiteral("com.brevanto.test"), QStringLiteral("loop"), [&](auto) { answered = true; });
        // No event loop has turned yet, so an answer here would mean the callback ran inside
        // read().
        QVERIFY(!answered);
        QTRY_VERIFY_WITH_TIMEOUT(answered, 15000);
    }

    // What the quit waits for: the calls in hand, and those their answers make, end and answer before finish()
    // returns, with no turn of the event loop.
    void finishRunsTheCallsInHandToTheirEnd()
    {
        LibsecretStore store;
        const QString service = QStringLiteral("com.brevanto.test");
        std::optional<bool> saved;
        std::optional<SecretStore::ReadResult> readBack;
        store.save(service, "at-quit", "kept", [&](bool ok) {
            saved = ok;
            store.read(service, "at-quit", [&](SecretStore::ReadResult r) { readBack = r; });
        });
        store.finish(std::chrono::seconds(10));
        // An unanswered save leaves this empty, which differs from true just as a refused one
        // does.
        QCOMPARE(saved, std::optional(true));
        QVERIFY(readBack);
        QCOMPARE(readBack->status, Status::Found);
        QCOMPARE(readBack->value, QStringLiteral("kept"));
        QVERIFY(remove(store, service, "at-quit"));
    }

    void keychainOverTheRealStore()
    {
        LibsecretStore store;
        // Both service names are cleared, so the token found later can only be the one saved
        // below.
        for (const auto& s : { Keychain::service, QStringLiteral("app.brevanto.Brevanto") })
            remove(store, s, Keychain::userTokenAccount);
        remove(store, Keychain::service, Keychain::historyKeyAccount);
        QVERIFY(save(store, "app.brevanto.Brevanto", Keychain::userTokenAccount, "tok"));
        Keychain keychain(store);
        const auto token = test::waitForAnswer<SecretStore::ReadResult>([&](auto done) { keychain.userToken(done); });
        QVERIFY(token);
        QCOMPARE(token->status, Status::Found);
        QCOMPARE(token->value, QStringLiteral("tok"));
        // Asking the keychain for the token also took the item away from this service name.
        QCOMPARE(read(store, "app.brevanto.Brevanto", Keychain::userTokenAccount).status, Status::NotFound);
        const auto key = test::waitForAnswer<std::optional<QString>>([&](auto done) { keychain.historyKey(done); });
        // The outer optional says an answer came, the inner one that it holds a key.
        QVERIFY(key && *key);
        // The second call must give the same key, so the key made with nothing stored has to be
        // kept.
        QCOMPARE(test::waitForAnswer<std::optional<QString>>([&](auto done) { keychain.historyKey(done); }), key);
    }
};

QTEST_GUILESS_MAIN(TestSecretStoreIntegration)
#include "test_secretstore.moc"
