/*
 * Gives the history tests an isolated store whose key they know, so that they can prepare and
 * inspect its encrypted files without going through it. A test creates the fixture, puts files or
 * preferences in place, then calls store(), which builds a HistoryStore over the shared members;
 * whatever the load should see has to exist by then. writeSealed() and readSealed() work on the
 * same folder with the same key, but through sealDirect() and openDirect(), so the store's files
 * are checked against separate cipher code.
 */
#pragma once

#include "core/defaults.h"
#include "core/files.h"
#include "core/log.h"
#include "history/historystore.h"
#include "memorysecretstore.h"
#include "recordingusage.h"
#include "settings/keychain.h"
#include "settings/settings.h"
#include "virtualscheduler.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <openssl/evp.h>

#include <memory>

namespace brevanto::test {

// A data folder, preferences, a secret store holding a known history key, a virtual clock and the log, all
// private to one test. store() builds a HistoryStore and lets it load over them.
struct HistoryFixture {
    // Declaration order matters: defaults needs config's path, settings needs defaults, and
    // keychain needs secrets, which needs the scheduler. history is last, so it is destroyed
    // before the objects it was given.
    QTemporaryDir dir;
    QTemporaryDir config;
    Defaults defaults { config.path(), Defaults::appDomain };
    Settings settings { defaults };
    VirtualScheduler scheduler;
    MemorySecretStore secrets { scheduler };
    Keychain keychain { secrets };
    RecordingUsage usage;
    QByteArray key;
    std::unique_ptr<HistoryStore> history;

    HistoryFixture()
    {
        key = QByteArray(32, '\0');
        // The bytes run from 3 at i = 0 to 220 at i = 31, all different, so a shifted or reordered
        // key would not match.
        for (int i = 0; i < 32; ++i)
            key[i] = static_cast<char>(i * 7 + 3);
        secrets.items.insert({ Keychain::service, Keychain::historyKeyAccount }, QString::fromLatin1(key.toBase64()));
        // The log lies in the config folder, which keeps it out of what files() lists.
        Log::setPathForTesting(config.filePath(QStringLiteral("debug.log")));
    }

    // `worker` runs the store's file work (none: inline, as one thread).
    HistoryStore& store(std::unique_ptr<HistoryWorker> worker = {})
    {
        // A second call stands for a new launch. The new store is built before the assignment
        // destroys the old one, and references returned by earlier calls are dead afterwards.
        history = std::make_unique<HistoryStore>(
            dir.path(), keychain, settings, scheduler, &usage, nullptr, std::move(worker));
        history->load();
        scheduler.runPending();
        return *history;
    }

    [[nodiscard]] QString path(const QString& name) const { return dir.filePath(name); }
    [[nodiscard]] QStringList files() const { return QDir(dir.path()).entryList(QDir::Files, QDir::Name); }

    static QByteArray read(const QString& path)
    {
        // A file that can't be opened reads as empty, so a test that must tell missing from empty
        // checks for existence itself.
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static void write(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        // On failure this returns from the helper only; the caller goes on.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    [[nodiscard]] QStringList logLines() const
    {
        QStringList out;
        // The length check also drops the empty piece that split() leaves after the final newline.
        for (const QString& line : QString::fromUtf8(read(config.filePath(QStringLiteral("debug.log")))).split(u'\n'))
            if (line.size() > 24)
                out << line.mid(24); // after "yyyy-MM-dd HH:mm:ss.SSS "
        return out;
    }

    // AES-256-GCM straight from OpenSSL, independent of the application's wrapper.
    static QByteArray sealDirect(const QByteArray& key, const QByteArray& plain, const QByteArray& nonce)
    {
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        // GCM ciphertext is as long as the plaintext; the extra 16 bytes take the tag. Five bytes
        // of text become 12 + 5 + 16 = 33 with the nonce in front.
        QByteArray out(plain.size() + 16, '\0');
        int len = 0, tail = 0;
        // No nonce length is set, so OpenSSL reads its GCM default of 12 bytes; the key must hold
        // 32.
        EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
            reinterpret_cast<const unsigned char*>(nonce.constData()));
        EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &len,
            reinterpret_cast<const unsigned char*>(plain.constData()), static_cast<int>(plain.size()));
        EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + len, &tail);
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, out.data() + plain.size());
        EVP_CIPHER_CTX_free(ctx);
        return nonce + out;
    }
    static std::optional<QByteArray> openDirect(const QByteArray& key, const QByteArray& box)
    {
        // 12 bytes of nonce and 16 of tag are the minimum; a box of exactly 28 holds an empty
        // plaintext.
        if (box.size() < 28)
            return std::nullopt;
        const QByteArray nonce = box.left(12);
        const QByteArray cipher = box.mid(12, box.size() - 28);
        QByteArray tag = box.right(16);
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        QByteArray out(cipher.size(), '\0');
        int len = 0, tail = 0;
        EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
            reinterpret_cast<const unsigned char*>(nonce.constData()));
        EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &len,
            reinterpret_cast<const unsigned char*>(cipher.constData()), static_cast<int>(cipher.size()));
        // The tag must be set before the final call, which succeeds only if it matches. Until then
        // the bytes in out are unverified.
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, tag.data());
        const bool ok = EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + len, &tail) == 1;
        EVP_CIPHER_CTX_free(ctx);
        if (!ok)
            return std::nullopt;
        return out;
    }

    void writeSealed(const QString& name, const QByteArray& json)
    {
        // With a fixed nonce, the same key and JSON give the same file each time.
        write(path(name), sealDirect(key, json, QByteArray(12, '\x5a')));
    }
    std::optional<QList<HistoryEntry>> readSealed(const QString& name) const
    {
        // A missing file reads as empty and fails the length check, so it gives nullopt just as a
        // wrong key does.
        const auto plain = openDirect(key, read(path(name)));
        if (!plain)
            return std::nullopt;
        return HistoryStore::decode(*plain);
    }
};

inline HistoryEntry makeEntry(const QString& translation, const QDateTime& date,
    HistoryEntry::Action action = HistoryEntry::Action::Copied, HistoryEntry::Mode mode = HistoryEntry::Mode::Typing)
{
    return HistoryEntry { .date = date,
        .source = QStringLiteral("src ") + translation,
        .translation = translation,
        .sourceLanguage = mode == HistoryEntry::Mode::Rewrite ? QString() : QStringLiteral("en"),
        .targetLanguage = mode == HistoryEntry::Mode::Rewrite ? QStringLiteral("Friendly") : QStringLiteral("fr"),
        .appBundleID = QStringLiteral("org.gnome.gedit"),
        .mode = mode,
        .action = action };
}

// A date whole to the second, as records come back from a file.
inline QDateTime wholeSeconds(const QDateTime& d)
{
    // Turns 09:00:00.999 into 09:00:00 and the result into UTC, so it can be compared with a
    // decoded date.
    return QDateTime::fromSecsSinceEpoch(d.toSecsSinceEpoch(), Qt::UTC);
}

} // namespace brevanto::test
