#pragma once

#include "core/scheduler.h"
#include "core/usageevents.h"
#include "net/http.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace brevanto {

// What a verified feed announces.
struct UpdateInfo {
    QString version; // dotted numbers, "1.4.2"
    QUrl page; // where the user can get it (https), may be empty
    QString notes; // a short text, may be empty
};

// The signed update feed (see docs/architecture.md): a JSON object {"payload": base64, "signature":
// base64}, where the signature is Ed25519 over the payload's bytes and the payload is a JSON object
// {"version", "page", "notes"}. Nothing in the payload is read before the signature checks out.
namespace UpdateFeed {
struct Result {
    std::optional<UpdateInfo> info;
    QString error; // set when info is absent
};
// publicKey: the base64 text of the 32-byte raw Ed25519 public key.
[[nodiscard]] Result verify(const QByteArray& document, const QString& publicKey);
// Compares dotted version numbers numerically ("1.10" > "1.9"; missing parts count as 0).
[[nodiscard]] int compareVersions(const QString& a, const QString& b);
} // namespace UpdateFeed

// How the updater talks to the user.
class UpdateNotifier {
public:
    virtual ~UpdateNotifier() = default;
    // gentle: a scheduled check found it; the reminder must not take the focus from the user's work.
    virtual void updateAvailable(const UpdateInfo& info, const QString& currentVersion, bool gentle) = 0;
    // Only after a check the user asked for.
    virtual void upToDate(const QString& currentVersion) = 0;
    virtual void checkFailed(const QString& reason) = 0;
};

// Stands in for a software-update framework: checks the feed now and on a schedule and tells the user
// about a newer version. It never downloads or runs anything.
class UpdateChecker final : public QObject {
    Q_OBJECT
public:
    static constexpr Duration firstCheckDelay = std::chrono::minutes(1);
    static constexpr Duration checkInterval = std::chrono::hours(24);
    static constexpr qint64 maxFeedBytes = 64 * 1024;

    UpdateChecker(QUrl feed, QString publicKey, QString currentVersion, Scheduler& scheduler, UpdateNotifier& notifier,
        QNetworkAccessManager& network, QObject* parent = nullptr);
    ~UpdateChecker() override;

    // Starts the scheduled checks.
    void startScheduled();
    // A check the user asked for reports every result; a scheduled one only a newer version. A check
    // asked for while one runs joins it.
    void checkNow(bool userInitiated);
    [[nodiscard]] bool isChecking() const { return m_call.isRunning(); }

signals:
    void checkFinished();

private:
    void finish(const HttpResult& result);

    QUrl m_feed;
    QString m_publicKey;
    QString m_currentVersion;
    Scheduler& m_scheduler;
    UpdateNotifier& m_notifier;
    QNetworkAccessManager& m_network;
    HttpCall m_call;
    bool m_userInitiated = false;
    TimerId m_firstTimer = 0;
    TimerId m_intervalTimer = 0;
    QString m_lastGentleVersion;
};

// The thin layer between the application and the update checker: updates are on only when the build
// carries an update key and a feed address.
class AppUpdater final : public QObject {
    Q_OBJECT
public:
    struct Configuration {
        QString feedUrl; // bundle information: the update feed
        QString publicKey; // bundle information: base64 Ed25519 public key
        QString currentVersion;
    };

    AppUpdater(Configuration configuration, Scheduler& scheduler, UsageRecorder& usage, UpdateNotifier& notifier,
        QNetworkAccessManager& network, QObject* parent = nullptr);
    ~AppUpdater() override;

    // Called once, at launch.
    void start();
    // The status menu's "Check for Updates…".
    void checkForUpdates();
    // The status menu shows its update command only when this is true.
    [[nodiscard]] bool isAvailable() const { return m_controller != nullptr; }

    [[nodiscard]] UpdateChecker* controller() const { return m_controller.get(); }

private:
    Configuration m_configuration;
    Scheduler& m_scheduler;
    UsageRecorder& m_usage;
    UpdateNotifier& m_notifier;
    QNetworkAccessManager& m_network;
    std::unique_ptr<UpdateChecker> m_controller;
};

} // namespace brevanto
