#include "settings/keychain.h"

#include "settings/appfolder.h"

#include <QByteArray>

#include <openssl/rand.h>

namespace brevanto {

namespace {

using Status = SecretStore::Status;

bool opensslRandom(unsigned char* buffer, int length)
{
    return RAND_bytes(buffer, length) == 1;
}

std::optional<QString> valueIfFound(const SecretStore::ReadResult& result)
{
    if (result.status == Status::Found)
        return result.value;
    return std::nullopt;
}

} // namespace

Keychain::Keychain(SecretStore& store, RandomSource random) : m_store(store), m_random(random ? random : &opensslRandom)
{ }

Keychain::~Keychain() = default;

// --- the history key ----------------------------------------------------------------------------------

void Keychain::historyKey(Done done)
{
    historyKeys([done = std::move(done)](const QStringList& keys) {
        if (done)
            done(keys.isEmpty() ? std::nullopt : std::optional(keys.first()));
    });
}

void Keychain::historyKeys(std::function<void(QStringList)> done)
{
    m_historyKeyWaiters.push_back(std::move(done));
    if (m_historyKeyWaiters.size() > 1)
        return; // a lookup is under way; a second one could make a second key
    m_store.read(service, historyKeyAccount, m_lifetime.guarded([this](SecretStore::ReadResult found) {
        if (found.status == Status::Found) {
            QStringList keys = QStringList { found.value } + found.others;
            // The key in use stays the one handed out first, wherever the store lists it.
            if (m_historyKeyInUse && keys.removeAll(*m_historyKeyInUse) > 0)
                keys.prepend(*m_historyKeyInUse);
            finishHistoryKey(keys);
            return;
        }
        if (found.status != Status::NotFound) {
            finishHistoryKey({});
            return;
        }
        if (m_historyKeyInUse) {
            // Removed while in use: a new key would not open what the key in use sealed.
            const QString key = *m_historyKeyInUse;
            storeHistoryKey(key, [this, key](bool) { finishHistoryKey({ key }); });
            return;
        }
        makeHistoryKey();
    }));
}

void Keychain::useHistoryKey(const QString& key)
{
    m_historyKeyInUse = key;
}

void Keychain::makeHistoryKey()
{
    QByteArray bytes(32, '\0');
    if (!m_random(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(bytes.size()))) {
        finishHistoryKey({});
        return;
    }
    const QString key = QString::fromLatin1(bytes.toBase64());
    storeHistoryKey(key, [this, key](bool stored) { finishHistoryKey(stored ? QStringList { key } : QStringList()); });
}

void Keychain::storeHistoryKey(const QString& key, std::function<void(bool)> done)
{
    m_store.save(service, historyKeyAccount, key, m_lifetime.guarded([this, key, done = std::move(done)](bool saved) {
        if (!saved) {
            done(false);
            return;
        }
        // A store may accept an item and still not hand it back (another collection, a locked one): only a
        // key that reads back counts as stored.
        m_store.read(service, historyKeyAccount, m_lifetime.guarded([key, done](auto readBack) {
            done(readBack.status == Status::Found && (readBack.value == key || readBack.others.contains(key)));
        }));
    }));
}

void Keychain::keepHistoryKey(const QString& key, std::function<void(HistoryKeyCheck)> done)
{
    auto answer = [done = std::move(done)](HistoryKeyCheck check) {
        if (done)
            done(check);
    };
    m_store.read(service, historyKeyAccount, m_lifetime.guarded([this, key, answer](SecretStore::ReadResult found) {
        switch (found.status) {
        case Status::Found:
            answer(
                found.value == key || found.others.contains(key) ? HistoryKeyCheck::Present : HistoryKeyCheck::Other);
            return;
        case Status::Unavailable:
            answer(HistoryKeyCheck::Unavailable);
            return;
        case Status::NotFound:
            storeHistoryKey(key,
                [answer](bool stored) { answer(stored ? HistoryKeyCheck::StoredAgain : HistoryKeyCheck::NotStored); });
            return;
        }
    }));
}

SecretStore::Watch Keychain::watchRemovals(std::function<void()> removed)
{
    return m_store.watchRemovals(std::move(removed));
}

void Keychain::finishHistoryKey(const QStringList& keys)
{
    if (!keys.isEmpty())
        m_historyKeyInUse = keys.first();
    for (auto& done : std::exchange(m_historyKeyWaiters, {})) {
        if (done)
            done(keys);
    }
}

// --- carry-over from earlier services -----------------------------------------------------------------

void Keychain::readWithCarryOver(const QString& account, Read done)
{
    m_store.read(service, account, m_lifetime.guarded([this, account, done](auto current) {
        if (current.status == Status::NotFound)
            moveFromEarlierService(account, 0, false, done);
        else
            done(current);
    }));
}

void Keychain::moveFromEarlierService(const QString& account, int index, bool anyUnavailable, Read done)
{
    const QStringList& earlier = Migration::oldBundleIDs();
    if (index >= earlier.size()) {
        done({ anyUnavailable ? Status::Unavailable : Status::NotFound, {} });
        return;
    }
    const QString old = earlier.at(index);
    m_store.read(old, account, m_lifetime.guarded([=, this](SecretStore::ReadResult found) {
        if (found.status != Status::Found) {
            moveFromEarlierService(account, index + 1, anyUnavailable || found.status == Status::Unavailable, done);
            return;
        }
        // The earlier copy goes only once the new one reads back unchanged.
        m_store.save(service, account, found.value, m_lifetime.guarded([=, this](bool saved) {
            if (!saved) {
                done(found);
                return;
            }
            m_store.read(service, account, m_lifetime.guarded([=, this](auto check) {
                if (check.status == Status::Found && check.value == found.value)
                    m_store.remove(old, account, m_lifetime.guarded([=](bool) { done(found); }));
                else
                    done(found);
            }));
        }));
    }));
}

void Keychain::deleteEverywhere(const QString& account, int index, bool allRemoved, std::function<void(bool)> done)
{
    const QStringList& earlier = Migration::oldBundleIDs();
    if (index > earlier.size()) {
        if (done)
            done(allRemoved);
        return;
    }
    const QString from = index == 0 ? service : earlier.at(index - 1);
    m_store.remove(from, account, m_lifetime.guarded([=, this](bool removed) {
        deleteEverywhere(account, index + 1, allRemoved && removed, done);
    }));
}

// --- the user token and the test key ------------------------------------------------------------------

void Keychain::userToken(std::function<void(SecretStore::ReadResult)> done)
{
    readWithCarryOver(userTokenAccount, std::move(done));
}

void Keychain::setUserToken(const QString& token, std::function<void(bool ok)> done)
{
    if (token.isEmpty()) {
        deleteEverywhere(userTokenAccount, 0, true, std::move(done));
        return;
    }
    m_store.save(service, userTokenAccount, token, m_lifetime.guarded([done = std::move(done)](bool ok) {
        if (done)
            done(ok);
    }));
}

void Keychain::testKey(Done done)
{
    readWithCarryOver(testKeyAccount, [this, done = std::move(done)](SecretStore::ReadResult current) {
        if (current.status != Status::NotFound) {
            done(valueIfFound(current));
            return;
        }
        readWithCarryOver(legacyTestKeyAccount, [done](auto legacy) { done(valueIfFound(legacy)); });
    });
}

void Keychain::setTestKey(const QString& key, std::function<void(bool ok)> done)
{
    auto finish = m_lifetime.guarded([done = std::move(done)](bool ok) {
        if (done)
            done(ok);
    });
    if (key.isEmpty())
        m_store.remove(service, testKeyAccount, std::move(finish));
    else
        m_store.save(service, testKeyAccount, key, std::move(finish));
}

} // namespace brevanto
