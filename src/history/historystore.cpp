#include "history/historystore.h"

#include "core/crypto.h"
#include "core/files.h"
#include "core/log.h"
#include "core/usageevents.h"
#include "history/historytexts.h"
#include "settings/keychain.h"
#include "settings/keys.h"
#include "settings/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

using namespace std::chrono_literals;

namespace brevanto {

namespace {

Task saveAfterPause(QPointer<HistoryStore> store, Duration delay, std::function<void()> save)
{
    co_await sleepFor(delay); // throws when a newer change or an account switch cancelled this save
    if (store)
        save();
}

// Seals and writes the records: 0 when the file is written, else why not (an errno value).
int writeSealed(const HistoryStore::FileWriter& writer, const QString& url, const QByteArray& key,
    const QList<HistoryEntry>& entries)
{
    const auto sealed = Crypto::sealAesGcm(key, HistoryStore::encode(entries));
    if (!sealed)
        return EIO;
    errno = 0;
    if (!writer(url, *sealed))
        return errno != 0 ? errno : EIO;
    QFile::setPermissions(url, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return 0;
}

QString describeError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Standard base64 with padding and nothing else: whitespace or any other character makes it invalid.
std::optional<QByteArray> decodeBase64Strict(const QString& text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    qsizetype padding = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        const bool alphabet = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')
            || c == u'+' || c == u'/';
        if (c == u'=') {
            ++padding;
        } else if (!alphabet || padding > 0) {
            return std::nullopt;
        }
    }
    if (padding > 2)
        return std::nullopt;
    auto result = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return *result;
}

// Removes the temporary files that a save cut short (a crash between writing and renaming) leaves beside
// the history files: full sealed copies, of no use once the process that wrote them is gone.
void removeStaleTemporaries(const QString& folder)
{
    static const QRegularExpression ours(
        QStringLiteral(R"(history(-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})?\.enc)"));
    for (const QString& name : Files::removeStaleTemporaries(folder, ours))
        Log::info(HistoryTexts::logRemovedTemporary(name));
}

} // namespace

// What reading the history files found; made on the worker, acted on by the main thread.
struct HistoryStore::FileRead {
    enum class Outcome {
        Missing,
        Unreadable, // it exists but cannot be read as a file (permissions, I/O)
        NotRegular, // a FIFO, a socket or a device in its place: nothing was read from it
        NoKey, // read, but there is no key to open it
        Opened,
        Undecryptable,
        Undecodable, // opened, but not a history we understand
    };
    Outcome outcome = Outcome::Missing;
    QList<HistoryEntry> records; // of "history.enc" when opened
    qsizetype keyIndex = 0; // of the key that opened it (Opened, Undecodable)
    // The earlier release's plain file, looked at only when "history.enc" could not be read as a file.
    std::optional<QList<HistoryEntry>> legacyRecords;
    bool legacyNotRegular = false;
};

HistoryStore::FileRead HistoryStore::readFiles(
    const QString& url, const QString& legacyUrl, const QList<QByteArray>& keys)
{
    using Outcome = FileRead::Outcome;
    using Status = Files::Contents::Status;
    FileRead read;
    const Files::Contents file = Files::read(url);
    if (file.status == Status::Read) {
        read.outcome = keys.isEmpty() ? Outcome::NoKey : Outcome::Undecryptable;
        // Every key the keyring holds is tried before the file counts as unreadable.
        for (qsizetype i = 0; i < keys.size(); ++i) {
            const auto plain = Crypto::openAesGcm(keys.at(i), file.bytes);
            if (!plain)
                continue;
            read.keyIndex = i;
            if (auto records = decode(*plain)) {
                read.outcome = Outcome::Opened;
                read.records = std::move(*records);
            } else {
                read.outcome = Outcome::Undecodable;
            }
            break;
        }
        return read;
    }
    read.outcome = file.status == Status::Missing ? Outcome::Missing
        : file.status == Status::NotRegular       ? Outcome::NotRegular
                                                  : Outcome::Unreadable;
    const Files::Contents legacy = Files::read(legacyUrl);
    read.legacyNotRegular = legacy.status == Status::NotRegular;
    if (legacy.status == Status::Read)
        read.legacyRecords = decode(legacy.bytes);
    return read;
}

HistoryStore::HistoryStore(QString folder, Keychain& keychain, Settings& settings, Scheduler& scheduler,
    UsageRecorder* usage, QObject* parent, std::unique_ptr<HistoryWorker> worker)
    : QObject(parent)
    , m_folder(std::move(folder))
    , m_url(QDir(m_folder).filePath(QStringLiteral("history.enc")))
    , m_legacyUrl(QDir(m_folder).filePath(QStringLiteral("history.json")))
    , m_keychain(keychain)
    , m_settings(settings)
    , m_scheduler(scheduler)
    , m_usage(usage)
    , m_writer([](const QString& path, const QByteArray& bytes) { return Files::writeAtomically(path, bytes); })
    , m_worker(worker ? std::move(worker) : std::make_unique<InlineHistoryWorker>())
{ }

HistoryStore::~HistoryStore()
{
    cancelSaveTask();
    m_worker.reset(); // a write already handed over still completes; no result comes back
}

QString HistoryStore::asideURL(const QString& id) const
{
    return QDir(QFileInfo(m_url).absolutePath())
        .filePath(QStringLiteral("history-") + id.toLower() + QStringLiteral(".enc"));
}

const std::optional<QByteArray>& HistoryStore::key()
{
    return m_key;
}

void HistoryStore::setEntries(QList<HistoryEntry> entries, bool forceNotify)
{
    const bool same = entries == m_entries;
    m_entries = std::move(entries);
    if (!same || forceNotify)
        emit entriesChanged();
}

// --- loading and saving -------------------------------------------------------------------------------

void HistoryStore::load()
{
    if (m_loadStarted)
        return;
    m_loadStarted = true;
    removeStaleTemporaries(m_folder); // before this process saves anything
    QPointer<HistoryStore> self(this);
    m_keychain.historyKeys([self](const QStringList& texts) {
        if (self)
            self->loadWithKeys(texts);
    });
}

void HistoryStore::loadWithKeys(const QStringList& texts)
{
    // The first is the one to seal with unless another opens the file.
    QStringList usable;
    QList<QByteArray> keys;
    for (const QString& text : texts) {
        if (const auto key = decodeBase64Strict(text)) {
            usable << text;
            keys << *key;
        }
    }
    if (!keys.isEmpty()) {
        m_key = keys.first();
        m_keyText = usable.first();
        QPointer<HistoryStore> self(this);
        m_removalWatch = m_keychain.watchRemovals([self] {
            if (self)
                self->keepKeyStored(true);
        });
    }
    // Reading, opening and parsing a full history takes long: it runs on the worker, and the records are
    // put in place when it is done. Until then the store counts as not loaded: nothing is written.
    auto read = std::make_shared<FileRead>();
    QPointer<HistoryStore> self(this);
    m_worker->run([read, url = m_url, legacyUrl = m_legacyUrl, keys] { *read = readFiles(url, legacyUrl, keys); },
        [self, read, keys, usable] {
            if (self)
                self->loaded(std::move(*read), keys, usable);
        });
}

void HistoryStore::loaded(FileRead read, const QList<QByteArray>& keys, const QStringList& keyTexts)
{
    m_loaded = true;
    const bool opened = read.outcome == FileRead::Outcome::Opened || read.outcome == FileRead::Outcome::Undecodable;
    if (opened && read.keyIndex > 0 && read.keyIndex < keys.size()) {
        // Sealed with a key the keyring also holds, not the one it gave first: that key goes on sealing it, and
        // the other stays in the keyring untouched.
        m_key = keys.at(read.keyIndex);
        m_keyText = keyTexts.at(read.keyIndex);
        m_keychain.useHistoryKey(*m_keyText);
        Log::info(HistoryTexts::logOpenedWithOtherKey);
    }
    const QList<HistoryEntry> early = std::exchange(m_entries, {});
    const bool nothingRead = !m_key && !read.legacyRecords; // the file, if any, is not opened without a key
    applyFile(read);
    Log::info(nothingRead ? HistoryTexts::logWaitingForKeyring : HistoryTexts::logLoaded(m_entries.size()));
    keepKeyStored(); // it may have gone while the file was read
    if (!m_changedBeforeLoad) {
        if (m_accountBeforeLoad)
            useAccount(*std::exchange(m_accountBeforeLoad, std::nullopt));
        return;
    }
    // Records saved before the file was read are the newer ones; the file's records follow, without those
    // deleted or cleared meanwhile.
    QList<HistoryEntry> merged = early;
    QSet<QUuid> ids = m_deletedBeforeLoad;
    for (const auto& e : early)
        ids.insert(e.id);
    if (!m_clearedBeforeLoad) {
        for (const auto& e : std::as_const(m_entries)) {
            if (!ids.contains(e.id))
                merged.append(e);
        }
    }
    if (merged.size() > maxEntries)
        merged.resize(maxEntries);
    m_entries = early; // the list shown so far: notify only if the joined one differs from it
    setEntries(std::move(merged));
    m_deletedBeforeLoad.clear();
    m_clearedBeforeLoad = false;
    m_changedBeforeLoad = false;
    if (m_accountBeforeLoad)
        useAccount(*std::exchange(m_accountBeforeLoad, std::nullopt));
    else
        scheduleSave();
}

void HistoryStore::applyFile(FileRead& read)
{
    using Outcome = FileRead::Outcome;
    switch (read.outcome) {
    case Outcome::NoKey:
        return; // the file stays as it is; without a key nothing will overwrite it
    case Outcome::Opened:
        setEntries(std::move(read.records));
        return;
    case Outcome::Undecodable:
    case Outcome::Undecryptable:
        // Readable but not a history we can open: keep its bytes rather than overwrite them.
        Log::info(
            read.outcome == Outcome::Undecodable ? HistoryTexts::logCouldNotDecode : HistoryTexts::logCouldNotDecrypt);
        if (!Files::setAside(m_url, unreadableURL())) {
            m_writeBlocked = true;
            Log::info(HistoryTexts::logCouldNotSetAside);
        }
        return;
    case Outcome::NotRegular:
        // A FIFO or the like holds no records: out of the way as an unreadable file is, so that the next save
        // puts a file in its place.
        if (const auto aside = Files::setAside(m_url, unreadableURL())) {
            Log::info(HistoryTexts::logNotRegular(QFileInfo(m_url).fileName(), QFileInfo(*aside).fileName()));
        } else {
            m_writeBlocked = true;
            Log::info(HistoryTexts::logCouldNotSetAside);
        }
        break;
    case Outcome::Unreadable:
        // There is a history file that cannot be read now (permissions, I/O): never write over it.
        m_writeBlocked = true;
        Log::info(HistoryTexts::logCouldNotSetAside);
        break;
    case Outcome::Missing:
        break;
    }
    if (read.legacyNotRegular)
        Log::info(HistoryTexts::logLegacyNotRegular(QFileInfo(m_legacyUrl).fileName()));
    if (!read.legacyRecords)
        return; // the earlier release's file, if any, stays untouched
    setEntries(std::move(*read.legacyRecords));
    if (!key())
        return; // kept in memory; the plain file is imported again next time
    if (save() && QFileInfo::exists(m_url))
        QFile::remove(m_legacyUrl);
}

bool HistoryStore::save()
{
    m_worker->finish(); // a scheduled save handed over earlier lands first, never after this one
    if (!m_loaded) {
        // The file is not read yet: writing now would replace its records with only the new ones.
        m_changedBeforeLoad = true;
        return false;
    }
    const auto& k = key();
    if (!k) {
        Log::info(HistoryTexts::logNoKey, true);
        return false;
    }
    keepKeyStored();
    if (m_writeBlocked)
        return false;
    if (const int error = writeSealed(m_writer, m_url, *k, m_entries)) {
        // Said every time: at quit this is the last chance, and what was not written is gone.
        Log::info(HistoryTexts::logNotWritten(describeError(error), m_entries.size()));
        return false;
    }
    saveSucceeded();
    return true;
}

// The scheduled save: the same checks as save(), then the list as it is now is encoded, sealed and written
// on the worker. Files are only ever touched in the order the work was handed over.
void HistoryStore::saveInBackground()
{
    if (!m_loaded) {
        m_changedBeforeLoad = true;
        return;
    }
    const auto& k = key();
    if (!k) {
        Log::info(HistoryTexts::logNoKey, true);
        return;
    }
    keepKeyStored();
    if (m_writeBlocked)
        return;
    auto error = std::make_shared<int>(0);
    QPointer<HistoryStore> self(this);
    m_worker->run([entries = m_entries, key = *k, url = m_url, writer = m_writer,
                      error] { *error = writeSealed(writer, url, key, entries); },
        [self, error, generation = m_saveGeneration] {
            if (self)
                self->backgroundSaveDone(*error, generation);
        });
}

void HistoryStore::backgroundSaveDone(int error, quint64 generation)
{
    if (error == 0) {
        saveSucceeded();
        return;
    }
    // Once per run of failures (a full disk, a read-only folder): the records stay in memory meanwhile.
    if (!std::exchange(m_saveFailing, true))
        Log::info(HistoryTexts::logSaveFailed(describeError(error)));
    if (generation != m_saveGeneration)
        return; // a newer save is already on its way
    startSaveTask(m_retryDelay);
    m_retryDelay = std::min(m_retryDelay * 2, longestRetryDelay);
}

void HistoryStore::saveSucceeded()
{
    m_retryDelay = firstRetryDelay;
    if (std::exchange(m_saveFailing, false))
        Log::info(HistoryTexts::logSavedAgain);
}

// The key in use must outlive this process: removed from the keyring meanwhile, the next start would make a
// new one and set the whole history aside as unreadable. Asked once the file is read, at each save and
// whenever the keyring reports an item removed. After a save's question that the keyring couldn't answer
// (locked again, its unlock dismissed) saves don't ask again this session, so that it prompts at most once; a
// reported removal still asks, since the keyring was open to remove it.
void HistoryStore::keepKeyStored(bool removalReported)
{
    if (!m_keyText || (m_keyCheckOff && !removalReported))
        return;
    if (m_keyCheckRunning) {
        // The answer under way may have been given before this removal.
        m_keyCheckAgain = m_keyCheckAgain || removalReported;
        return;
    }
    m_keyCheckRunning = true;
    QPointer<HistoryStore> self(this);
    m_keychain.keepHistoryKey(*m_keyText, [self](Keychain::HistoryKeyCheck check) {
        if (!self)
            return;
        self->m_keyCheckRunning = false;
        switch (check) {
        case Keychain::HistoryKeyCheck::Present:
            break;
        case Keychain::HistoryKeyCheck::StoredAgain:
            Log::info(HistoryTexts::logKeyStoredAgain);
            break;
        case Keychain::HistoryKeyCheck::NotStored:
            Log::info(HistoryTexts::logKeyNotStored, true);
            break;
        case Keychain::HistoryKeyCheck::Other:
            Log::info(HistoryTexts::logOtherKey);
            self->m_keyCheckOff = true; // asking again would change nothing
            break;
        case Keychain::HistoryKeyCheck::Unavailable:
            self->m_keyCheckOff = true;
            break;
        }
        if (std::exchange(self->m_keyCheckAgain, false))
            self->keepKeyStored(true);
    });
}

std::optional<QList<HistoryEntry>> HistoryStore::openSealed(const QString& path, bool* fileExists)
{
    const Files::Contents file = Files::read(path);
    if (fileExists)
        *fileExists = file.status != Files::Contents::Status::Missing;
    if (file.status != Files::Contents::Status::Read)
        return std::nullopt;
    const auto& k = key();
    if (!k)
        return std::nullopt;
    const auto plain = Crypto::openAesGcm(*k, file.bytes);
    if (!plain)
        return std::nullopt;
    return decode(*plain);
}

// --- changes ------------------------------------------------------------------------------------------

void HistoryStore::save(const HistoryEntry& entry, HistoryEntry::Action action)
{
    if (!m_settings.saveHistory())
        return;
    HistoryEntry copy = entry;
    copy.action = action;
    copy.date = m_scheduler.wallNow().toUTC(); // UTC: no time-zone lookups when it is written
    QList<HistoryEntry> list = m_entries;
    const auto it = std::find_if(list.begin(), list.end(), [&](const HistoryEntry& e) { return e.id == entry.id; });
    if (it != list.end())
        list.erase(it);
    list.prepend(std::move(copy));
    if (list.size() > maxEntries)
        list.resize(maxEntries);
    setEntries(std::move(list));
    scheduleSave();
}

void HistoryStore::mark(const QString& translation, HistoryEntry::Action action)
{
    const auto it = std::find_if(
        m_entries.cbegin(), m_entries.cend(), [&](const HistoryEntry& e) { return e.translation == translation; });
    if (it == m_entries.cend())
        return;
    QList<HistoryEntry> list = m_entries;
    list[it - m_entries.cbegin()].action = action;
    setEntries(std::move(list));
    scheduleSave();
}

void HistoryStore::deleteEntries(const QSet<QUuid>& ids)
{
    QList<HistoryEntry> list = m_entries;
    list.removeIf([&](const HistoryEntry& e) { return ids.contains(e.id); });
    if (!m_loaded)
        m_deletedBeforeLoad.unite(ids);
    setEntries(std::move(list));
    scheduleSave();
}

void HistoryStore::clear()
{
    if (m_usage) {
        UsageEvent event;
        event.name = HistoryTexts::clearedEvent;
        event.detail.insert(QStringLiteral("entries"), QString::number(m_entries.size()));
        m_usage->record(event);
    }
    if (!m_loaded)
        m_clearedBeforeLoad = true;
    setEntries({}, true);
    scheduleSave();
}

void HistoryStore::replaceAllForPreview(const QList<HistoryEntry>& entries)
{
    setEntries(entries);
}

void HistoryStore::scheduleSave()
{
    if (!m_loaded)
        m_changedBeforeLoad = true;
    startSaveTask(saveDelay);
}

void HistoryStore::startSaveTask(Duration delay)
{
    cancelSaveTask();
    ++m_saveGeneration;
    m_saveTask
        = start(m_scheduler, saveAfterPause(QPointer<HistoryStore>(this), delay, [this] { saveInBackground(); }));
}

void HistoryStore::cancelSaveTask()
{
    m_saveTask.cancel();
}

// --- accounts -----------------------------------------------------------------------------------------

bool HistoryStore::moveCurrentAside(const QString& previousOwner, bool currentSaved)
{
    const QString aside = asideURL(previousOwner);
    if (!QFileInfo::exists(m_url))
        return true;
    if (QFileInfo::exists(aside)) {
        // A leftover file of this account is normally already merged into the history. It may be replaced
        // only when it reads back and the history was just written whole; otherwise keep its bytes.
        if (!currentSaved || !openSealed(aside)) {
            if (!Files::setAside(aside, aside + QStringLiteral(".unreadable")))
                return false;
        }
    }
    if (std::rename(QFile::encodeName(m_url).constData(), QFile::encodeName(aside).constData()) != 0)
        return false;
    m_writeBlocked = false; // whatever could not be read now lives on under the account's name
    return true;
}

void HistoryStore::useAccount(const QString& id)
{
    if (!parseUuidText(id))
        return;
    if (!m_loaded) {
        m_accountBeforeLoad = id;
        return;
    }
    Defaults& defaults = m_settings.defaults();
    std::optional<QString> previous;
    const QVariant stored = defaults.object(Keys::historyOwner);
    if (stored.typeId() == QMetaType::QString && parseUuidText(stored.toString()))
        previous = stored.toString();
    if (previous == id)
        return;

    cancelSaveTask();
    const bool saved = save();

    QList<HistoryEntry> carried;
    if (previous) {
        if (!moveCurrentAside(*previous, saved)) {
            // Going on would write the next account's records over this one's file.
            Log::info(HistoryTexts::logSwitchStopped);
            if (!saved)
                scheduleSave();
            return;
        }
        if (!saved && !m_entries.isEmpty())
            m_unsavedAside.insert(previous->toLower(), m_entries);
    } else {
        carried = m_entries;
    }

    QList<HistoryEntry> incoming = m_unsavedAside.take(id.toLower());
    const auto fromFile = openSealed(asideURL(id));
    if (fromFile)
        incoming.append(*fromFile);

    QSet<QUuid> ids;
    for (const auto& e : carried)
        ids.insert(e.id);
    QList<HistoryEntry> merged = carried;
    for (const auto& e : incoming) {
        if (!ids.contains(e.id)) {
            ids.insert(e.id);
            merged.append(e);
        }
    }
    std::stable_sort(
        merged.begin(), merged.end(), [](const HistoryEntry& a, const HistoryEntry& b) { return a.date > b.date; });
    if (merged.size() > maxEntries)
        merged.resize(maxEntries);
    setEntries(std::move(merged));

    if (save() && fromFile && !fromFile->isEmpty())
        QFile::remove(asideURL(id));
    defaults.set(Keys::historyOwner, id);
    Log::info(HistoryTexts::logNowShowing(m_entries.size()));
}

void HistoryStore::releaseAccount()
{
    m_settings.defaults().remove(Keys::historyOwner);
}

} // namespace brevanto
