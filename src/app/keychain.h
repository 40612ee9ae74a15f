#pragma once

#include "platform/secretstore.h"

#include <QString>

#include <optional>

namespace brevanto {

// The application's three secrets in the secret store under one service name, with the carry-over of
// items from earlier services. Logs nothing.
class Keychain final {
public:
    static inline const QString service = QStringLiteral("com.brevanto.app");
    static inline const QString historyKeyAccount = QStringLiteral("history-key");
    static inline const QString userTokenAccount = QStringLiteral("account-token");
    static inline const QString testKeyAccount = QStringLiteral("rewrite-test-key");
    static inline const QString legacyTestKeyAccount = QStringLiteral("google-gemini-api-key");

    // randomBytes fills a buffer with secure random bytes and says whether it could.
    using RandomSource = bool (*)(unsigned char* buffer, int length);

    explicit Keychain(SecretStore& store, RandomSource random = nullptr);

    // The key of the encrypted history, made on first need (32 random bytes, Base64). Nothing when no key
    // could be made and read back, or when the store failed to answer: a key that exists but cannot be read
    // now is never replaced, since that would make every history file unreadable.
    [[nodiscard]] std::optional<QString> historyKey();

    [[nodiscard]] std::optional<QString> userToken();
    // A non-empty token is saved; an empty one deletes the item here and under every earlier service.
    void setUserToken(const QString& token);

    [[nodiscard]] std::optional<QString> testKey();
    // A non-empty key is saved; an empty one deletes only the current "rewrite-test-key" item.
    void setTestKey(const QString& key);

    // Saves a value under the current service; true when it was stored.
    bool save(const QString& value, const QString& account);

private:
    std::optional<QString> readCurrent(const QString& account);
    std::optional<QString> moveFromEarlierService(const QString& account);
    void deleteEverywhere(const QString& account);

    SecretStore& m_store;
    RandomSource m_random;
};

} // namespace brevanto
