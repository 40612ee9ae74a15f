#pragma once

#include "core/scheduler.h"
#include "core/task.h"
#include "history/historyentry.h"
#include "history/historyworker.h"
#include "platform/secretstore.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace brevanto {

class Keychain;
class Scheduler;
class Settings;
class UsageRecorder;

// The one owner of the local history: the records newest first (at most maxEntries), kept in an encrypted
// file in the data folder, one history per account. Every change is saved one second after the last one.
// Main thread only; the file's reading, opening, sealing and writing for load() and the scheduled saves run
// on `worker` (inline when none is given), and only their results come back to the main thread.
class HistoryStore final : public QObject {
    Q_OBJECT
public:
    static constexpr int maxEntries = 5000;

    using FileWriter = std::function<bool(const QString& path, const QByteArray& bytes)>;

    // The history of `folder` (the data folder), empty until load() has its records. `usage` may be null (no
    // usage events).
    HistoryStore(QString folder, Keychain& keychain, Settings& settings, Scheduler& scheduler, UsageRecorder* usage,
        QObject* parent = nullptr, std::unique_ptr<HistoryWorker> worker = {});
    ~HistoryStore() override;

    // Asks `keychain` for the history key (once) and then reads the file, trying every history key the keyring
    // holds before the file counts as unreadable; the one that opens it is the key in use from then on (the
    // others stay in the keyring untouched). A FIFO or the like in the file's place is never read from: it is
    // set aside as an unreadable file is. Until that is done nothing is written: records saved meanwhile are
    // kept in memory and joined with the file's records, and deletions and a clear made meanwhile apply to them
    // too. Without a key the records stay in memory. With a key, the keyring is asked whether it still holds it
    // once the file is read, and again whenever it reports an item removed, and a key found missing is stored
    // again.
    void load();
    [[nodiscard]] bool isLoaded() const { return m_loaded; }

    [[nodiscard]] const QList<HistoryEntry>& entries() const { return m_entries; }

    // Stamps the record with the action and the current time and puts it at the front (replacing the record
    // with the same id). Nothing at all while the user switched saving off.
    void save(const HistoryEntry& entry, HistoryEntry::Action action);
    // Sets the action of the newest record whose translation equals the text; its date and place stay.
    void mark(const QString& translation, HistoryEntry::Action action);
    // Removes the records with these identifiers (and saves, also when none matched).
    void deleteEntries(const QSet<QUuid>& ids);
    // Empties the history; records the usage event "history.cleared".
    void clear();
    // Encrypts and writes the whole list to "history.enc" now, after the work already handed to the worker
    // (so also at quit: the file is whole on disk when this returns); true when the file was written. A
    // failed write is logged each time; a failed scheduled save is logged once and tried again after 5 s,
    // 10 s, 20 s ... up to 5 minutes, until a save succeeds. Like every save, it asks the keyring whether it
    // still holds the key in use and stores it again if not; that answer comes later (at quit, the keyring's
    // calls are finished before the process ends).
    bool save();
    // Shows these records without saving or scheduling a save (snapshot mode).
    void replaceAllForPreview(const QList<HistoryEntry>& entries);

    // Binds the history to an account (a UUID text; anything else is ignored): the previous account's
    // records are set aside in its own file and this account's set-aside records come back.
    void useAccount(const QString& id);
    // Forgets the binding; records and files stay.
    void releaseAccount();

    // Statistics, computed afresh at each call over all records, in the local calendar.
    struct DayCount {
        QDate day; // the local calendar day (its start is day.startOfDay())
        int count = 0;
        friend bool operator==(const DayCount&, const DayCount&) = default;
    };
    struct LanguagePair {
        QString source;
        QString target;
        friend bool operator==(const LanguagePair&, const LanguagePair&) = default;
    };
    [[nodiscard]] qint64 totalWords() const;
    [[nodiscard]] int languagesUsed() const;
    [[nodiscard]] QList<DayCount> dailyCounts(int days) const; // oldest day first, the last one today
    [[nodiscard]] int streak() const;
    [[nodiscard]] std::optional<LanguagePair> topPair() const;

    // File locations.
    [[nodiscard]] QString url() const { return m_url; }
    [[nodiscard]] QString unreadableURL() const { return m_url + QStringLiteral(".unreadable"); }
    [[nodiscard]] QString asideURL(const QString& id) const;

    // The JSON array of the file format (newest first), and its strict reader with the "shown" filter.
    // decode gives nothing when the bytes are not a valid history.
    [[nodiscard]] static QByteArray encode(const QList<HistoryEntry>& entries);
    [[nodiscard]] static std::optional<QList<HistoryEntry>> decode(const QByteArray& json);

    // Tests replace the writer to make a save fail half way.
    void setFileWriterForTesting(FileWriter writer) { m_writer = std::move(writer); }

signals:
    // The list changed (emitted only when the new list differs from the old one, except clear()).
    void entriesChanged();

private:
    // A save one second after the last change; a failed one is tried again after a growing pause.
    static constexpr Duration saveDelay = std::chrono::seconds(1);
    static constexpr Duration firstRetryDelay = std::chrono::seconds(5);
    static constexpr Duration longestRetryDelay = std::chrono::minutes(5);

    struct FileRead;
    // Reads "history.enc" (and the earlier release's plain file when there is none to read); any thread.
    // Every key is tried on "history.enc"; the read says which one opened it.
    static FileRead readFiles(const QString& url, const QString& legacyUrl, const QList<QByteArray>& keys);
    void loadWithKeys(const QStringList& texts);
    void loaded(FileRead read, const QList<QByteArray>& keys, const QStringList& keyTexts);
    void applyFile(FileRead& read);
    void saveInBackground();
    void backgroundSaveDone(int error, quint64 generation);
    void saveSucceeded();
    void keepKeyStored(bool removalReported = false);
    void setEntries(QList<HistoryEntry> entries, bool forceNotify = false);
    void scheduleSave();
    void startSaveTask(Duration delay);
    void cancelSaveTask();
    const std::optional<QByteArray>& key();
    // Reads and opens a sealed file: nothing when it is missing, no key, cannot be opened or decoded.
    std::optional<QList<HistoryEntry>> openSealed(const QString& path, bool* fileExists = nullptr);
    bool moveCurrentAside(const QString& previousOwner, bool currentSaved);

    QString m_folder;
    QString m_url;
    QString m_legacyUrl;
    Keychain& m_keychain;
    Settings& m_settings;
    Scheduler& m_scheduler;
    UsageRecorder* m_usage;
    QList<HistoryEntry> m_entries;
    TaskHandle m_saveTask;
    quint64 m_saveGeneration = 0; // counts the saves scheduled, so that a failed one knows whether a newer is due
    bool m_saveFailing = false;
    Duration m_retryDelay = firstRetryDelay;
    bool m_loadStarted = false;
    bool m_loaded = false;
    std::optional<QByteArray> m_key;
    std::optional<QString> m_keyText; // as the keyring holds it
    bool m_keyCheckRunning = false;
    bool m_keyCheckAgain = false; // a removal was reported while a check was under way
    bool m_keyCheckOff = false;
    SecretStore::Watch m_removalWatch; // while there is a key in use
    // What happened before the file was read, applied to its records once it is.
    bool m_changedBeforeLoad = false;
    bool m_clearedBeforeLoad = false;
    QSet<QUuid> m_deletedBeforeLoad;
    std::optional<QString> m_accountBeforeLoad;
    // Set while "history.enc" holds bytes that could not be read and could not be set aside: it must not
    // be overwritten, so records stay in memory.
    bool m_writeBlocked = false;
    // Records of accounts switched away from while they could not be written (no key): kept for the
    // session so that switching back brings them back.
    QHash<QString, QList<HistoryEntry>> m_unsavedAside;
    FileWriter m_writer;
    std::unique_ptr<HistoryWorker> m_worker;
};

} // namespace brevanto
