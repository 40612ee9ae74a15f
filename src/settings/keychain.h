#pragma once

#include "core/lifetimeguard.h"
#include "platform/secretstore.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace brevanto {

// The application's three secrets in the secret store under one service name, with the carry-over of
// items from earlier services. Every answer comes later, on the main loop, never inline (the store answers
// that way); nothing here waits. Answers are dropped once the keychain is gone. Logs nothing.
class Keychain final {
public:
    static inline const QString service = QStringLiteral("com.brevanto.app");
    static inline const QString historyKeyAccount = QStringLiteral("history-key");
    static inline const QString userTokenAccount = QStringLiteral("account-token");
    static inline const QString testKeyAccount = QStringLiteral("rewrite-test-key");
    static inline const QString legacyTestKeyAccount = QStringLiteral("google-gemini-api-key");

    // randomBytes fills a buffer with secure random bytes and says whether it could.
    using RandomSource = bool (*)(unsigned char* buffer, int length);
    using Done = std::function<void(std::optional<QString>)>;

    explicit Keychain(SecretStore& store, RandomSource random = nullptr);
    ~Keychain();
    Keychain(const Keychain&) = delete;
    Keychain& operator=(const Keychain&) = delete;

    // The key of the encrypted history (32 random bytes, Base64). A new key is made only when the store
    // is unlocked and says there is no such item, and is handed out only once it reads back. Nothing when
    // the store is unavailable (locked, unlock dismissed, no service) or no key could be made: a key that
    // exists but cannot be read now is never replaced, since that would make every history file
    // unreadable. Once a key was handed out it is in use, and the history is sealed with it: when the store
    // no longer holds it, it is stored again and handed out, never replaced by a new one. Calls made while
    // one is under way share its answer.
    void historyKey(Done done);
    // The same, with every history key the store holds: the one historyKey() gives first, then those kept
    // under the same name elsewhere in the store (another collection). Empty when historyKey() gives nothing.
    void historyKeys(std::function<void(QStringList)> done);
    // One of the keys historyKeys() gave is the one the history was sealed with: it is the key in use from
    // now on. The others stay in the store as they are.
    void useHistoryKey(const QString& key);

    // What keepHistoryKey found.
    enum class HistoryKeyCheck {
        Present, // the store holds this key
        StoredAgain, // it held no history key; this one is stored again and reads back
        NotStored, // it held no history key, and storing this one failed
        Other, // it holds another history key, left as it is
        Unavailable, // the store could not answer
    };
    // Makes sure the store still holds `key`, the history key in use (among the others it may hold): when the
    // store says it has no history
    // key (the item was removed while the history sealed with it is in use), `key` is stored again, so that
    // the next start opens the history instead of making a new key. Never makes a key.
    void keepHistoryKey(const QString& key, std::function<void(HistoryKeyCheck)> done);
    // Calls `removed` each time the store reports an item deleted (any item, by anyone), for as long as
    // the handle is kept; nothing when the store cannot tell.
    [[nodiscard]] SecretStore::Watch watchRemovals(std::function<void()> removed);

    // Found (the token), NotFound, or Unavailable when the store could not answer.
    void userToken(std::function<void(SecretStore::ReadResult)> done);
    // A non-empty token is saved; an empty one deletes the item here and under every earlier service.
    // ok: the store now holds the token (for a delete: none is left anywhere).
    void setUserToken(const QString& token, std::function<void(bool ok)> done = {});

    void testKey(Done done);
    // A non-empty key is saved; an empty one deletes only the current "rewrite-test-key" item.
    void setTestKey(const QString& key, std::function<void(bool ok)> done = {});

private:
    using Read = std::function<void(SecretStore::ReadResult)>;
    void makeHistoryKey();
    // Saves the key and reads it back; true only when it reads back unchanged.
    void storeHistoryKey(const QString& key, std::function<void(bool stored)> done);
    void finishHistoryKey(const QStringList& keys);
    // Reads the current item, then the earlier services in order, moving the first one found.
    void readWithCarryOver(const QString& account, Read done);
    void moveFromEarlierService(const QString& account, int index, bool anyUnavailable, Read done);
    void deleteEverywhere(const QString& account, int index, bool allRemoved, std::function<void(bool)> done);

    SecretStore& m_store;
    RandomSource m_random;
    std::vector<std::function<void(QStringList)>> m_historyKeyWaiters;
    std::optional<QString> m_historyKeyInUse; // the last one handed out
    LifetimeGuard m_lifetime; // continuations do nothing once the keychain is gone
};

} // namespace brevanto
