#pragma once

#include "core/task.h"
#include "core/usageevents.h"
#include "platform/translation.h"
#include "platform/workspace.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QProgressBar;
class QVBoxLayout;
class QWidget;

namespace brevanto {

class Scheduler;

// The small floating "Download Language" window: installs one pair's packages, tells the user to confirm,
// shows the outcome, closes itself 1 second after success, gives the focus back to the application the
// user was typing in and answers the caller 0.4 seconds after it closed.
class LanguageDownloader final : public QObject {
    Q_OBJECT
public:
    // What the downloader needs of the rest of the application, wired by the composition root.
    struct Hooks {
        std::function<void()> languagesDownloaded; // AppState::languagesDownloaded
        // Its frontmost application when a download starts is activated again when the window closes.
        Workspace* workspace = nullptr;
    };

    enum class Phase { Waiting, Done, Failed };

    LanguageDownloader(PackageInstaller& installer, TranslationEngine& engine, Scheduler& scheduler,
        UsageRecorder& usage, Hooks hooks, QObject* parent = nullptr);
    ~LanguageDownloader() override;

    // Starts a download, or ignores the call (its callback is never called) while one is under way.
    void download(const QString& from, const QString& to, std::function<void(bool)> completion);
    // True while the window exists, is visible and the phase is Waiting.
    [[nodiscard]] bool isDownloading() const;

    // For tests and the window's own controls.
    [[nodiscard]] Phase phase() const { return m_phase; }
    [[nodiscard]] QString failure() const { return m_failure; }
    [[nodiscard]] QWidget* window() const;
    [[nodiscard]] QString statusText() const;
    [[nodiscard]] QString titleText() const;

private:
    friend class DownloadWindow;
    void finished(std::optional<QString> error, std::uint64_t generation);
    Task closeAfterSuccess();
    void close(bool success);
    void windowWillClose();
    void setPhase(Phase phase, const QString& failure = {});
    void makeWindow();
    QVBoxLayout* makeTexts(QWidget* window);
    QWidget* makeControls(QWidget* window);
    void refresh();

    PackageInstaller& m_installer;
    TranslationEngine& m_engine;
    Scheduler& m_scheduler;
    UsageRecorder& m_usage;
    Hooks m_hooks;

    QString m_source = QStringLiteral("en");
    QString m_target = QStringLiteral("fr");
    Phase m_phase = Phase::Waiting;
    QString m_failure;
    std::uint64_t m_generation = 0; // the configuration: a new value starts a new install
    bool m_configured = false;

    QPointer<QWidget> m_window;
    QLabel* m_title = nullptr;
    QLabel* m_status = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_cancel = nullptr;
    QLabel* m_ready = nullptr;
    QPushButton* m_close = nullptr;

    std::optional<RunningApp> m_previousApp;
    std::function<void(bool)> m_completion;
    std::chrono::milliseconds m_startedAt { 0 };
    TaskHandle m_closeTask; // closes the window a moment after a success
};

} // namespace brevanto
