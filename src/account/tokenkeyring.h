#pragma once

#include "platform/secretstore.h"
#include "settings/keychain.h"

#include <QString>

#include <functional>

namespace brevanto {

// Where the account keeps the user token: the keyring item "account-token". Every answer comes later on the
// main loop, never inline. A locked or absent keyring answers Unavailable, never NotFound, so that nothing is
// registered over, or dropped in place of, a token that merely can't be read now.
class TokenKeyring {
public:
    virtual ~TokenKeyring() = default;
    virtual void userToken(std::function<void(SecretStore::ReadResult)> done) = 0;
    // An empty token deletes the item. ok: the keyring now holds the token (for a delete: none is left).
    virtual void setUserToken(const QString& token, std::function<void(bool ok)> done = {}) = 0;
};

// The application's keychain as the account's token keyring.
class KeychainTokens final : public TokenKeyring {
public:
    explicit KeychainTokens(Keychain& keychain) : m_keychain(keychain) { }

    void userToken(std::function<void(SecretStore::ReadResult)> done) override
    {
        m_keychain.userToken(std::move(done));
    }
    void setUserToken(const QString& token, std::function<void(bool ok)> done = {}) override
    {
        m_keychain.setUserToken(token, std::move(done));
    }

private:
    Keychain& m_keychain;
};

} // namespace brevanto
