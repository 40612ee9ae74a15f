/*
 * Installs the packages of one language pair behind a small window and reports the result through
 * a callback. download() stores the request, shows the window and starts the installation; the
 * answer arrives in finished(), which moves the phase on and, after a success, starts the timed
 * close. The buttons and the timer end in close(), which hides the window, goes back to the
 * earlier application and answers the caller once. refresh() turns the phase into what the window
 * shows. The window is hidden, not destroyed, and serves the next download again.
 */
#include "dialogs/languagedownloader.h"

#include "core/log.h"
#include "core/scheduler.h"
#include "pipeline/translation/languages.h"
#include "pipeline/translation/pairinstall.h"
#include "pipeline/translation/translationtexts.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace brevanto {

// The window itself: its close button is the only way it tells the downloader something.
class DownloadWindow final : public QWidget {
public:
    explicit DownloadWindow(LanguageDownloader* owner)
        : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint)
        , m_owner(owner)
    { }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        // The owner hides the window from within this event. hide() sends no close event of its
        // own, so the call does not recurse.
        if (m_owner)
            m_owner->windowWillClose();
        QWidget::closeEvent(event);
    }

private:
    // Becomes null when the downloader is destroyed, which the check in closeEvent() relies on.
    QPointer<LanguageDownloader> m_owner;
};

LanguageDownloader::LanguageDownloader(PackageInstaller& installer, TranslationEngine& engine, Scheduler& scheduler,
    UsageRecorder& usage, Hooks hooks, QObject* parent)
    : QObject(parent)
    , m_installer(installer)
    , m_engine(engine)
    , m_scheduler(scheduler)
    , m_usage(usage)
    , m_hooks(std::move(hooks))
{ }

LanguageDownloader::~LanguageDownloader()
{
    // Otherwise the timed close could still run on a destroyed object. A completion still held is
    // dropped unanswered.
    m_closeTask.cancel();
    // The window has no parent that would delete it. If it is already gone, the pointer is null
    // and this does nothing.
    delete m_window.data();
}

QWidget* LanguageDownloader::window() const
{
    return m_window.data();
}

bool LanguageDownloader::isDownloading() const
{
    // The phase alone is not enough: after Cancel it stays Waiting while the window is hidden, and
    // a new download must then be accepted.
    return m_window && m_window->isVisible() && m_phase == Phase::Waiting;
}

QString LanguageDownloader::titleText() const
{
    return Languages::name(Languages::minimalIdentifier(m_source)) + QStringLiteral(" \u2192 ")
        + Languages::name(Languages::minimalIdentifier(m_target));
}

QString LanguageDownloader::statusText() const
{
    switch (m_phase) {
    case Phase::Waiting:
        return TranslationTexts::downloadWaiting();
    case Phase::Done:
        return TranslationTexts::downloadDone();
    case Phase::Failed:
        return TranslationTexts::downloadFailedPrefix() + m_failure;
    }
    return {};
}

void LanguageDownloader::download(const QString& from, const QString& to, std::function<void(bool)> completion)
{
    if (isDownloading())
        return;
    // The window now belongs to this download: the close a finished one still had pending is called off.
    m_closeTask.cancel();
    m_completion = std::move(completion);
    m_startedAt = m_scheduler.now();
    // Has to be read before the window is activated below, or this application could be the one in
    // front.
    m_previousApp = m_hooks.workspace ? m_hooks.workspace->frontmostApplication() : std::nullopt;
    m_source = from;
    m_target = to;
    // Source and target are set before this, because setPhase() refreshes the title from them. On
    // the first download there is no window yet and that refresh does nothing, hence the second
    // one after makeWindow().
    setPhase(Phase::Waiting);

    UsageEvent started;
    started.name = QStringLiteral("languages.download_started");
    started.from = Languages::minimalIdentifier(from);
    started.to = Languages::minimalIdentifier(to);
    started.detail.insert(QStringLiteral("from"), QStringLiteral("bubble"));
    m_usage.record(started);

    if (!m_window)
        makeWindow();
    refresh();
    // The texts are in place by now, so adjustSize() yields the height that the centring needs.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        m_window->adjustSize();
        QRect frame = m_window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        m_window->move(frame.topLeft());
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();

    // Every accepted call starts its own installation, also when it repeats the pair of a failed one.
    const std::uint64_t generation = ++m_generation;
    m_configured = true;
    // The installation may end after the downloader: its answer then reaches nobody.
    QPointer<LanguageDownloader> self(this);
    // The callback carries the number of its own download. Closing the window does not stop the
    // installation, so after Cancel and a new request the older answer can still arrive, and its
    // number no longer matches.
    installPair(
        m_engine, m_installer, m_scheduler, m_source, m_target, [self, generation](std::optional<QString> error) {
            if (self)
                self->finished(std::move(error), generation);
        });
}

void LanguageDownloader::finished(std::optional<QString> error, std::uint64_t generation)
{
    // A newer download replaced this one: its answer belongs to nobody.
    if (generation != m_generation)
        return;
    // Whole seconds, cut: 2999 milliseconds count as 2.
    const qint64 seconds = (m_scheduler.now() - m_startedAt).count() / 1000;
    UsageEvent event;
    event.from = Languages::minimalIdentifier(m_source);
    event.to = Languages::minimalIdentifier(m_target);
    event.detail.insert(QStringLiteral("seconds"), QString::number(seconds));
    // A failure starts no timer. The window stays open with the message, and the caller gets false
    // once it is closed.
    if (error) {
        setPhase(Phase::Failed, *error);
        Log::info(TranslationTexts::downloadFailedLog() + *error);
        event.name = QStringLiteral("languages.download_failed");
        m_usage.record(event);
        return;
    }
    // Done is set before the hook runs, so code called from it no longer sees a download under
    // way.
    setPhase(Phase::Done);
    if (m_hooks.languagesDownloaded)
        m_hooks.languagesDownloaded();
    event.name = QStringLiteral("languages.download_finished");
    m_usage.record(event);
    // Kept in the handle so that a new download, a close by the user or the destructor can call it
    // off.
    m_closeTask = start(m_scheduler, closeAfterSuccess());
}

Task LanguageDownloader::closeAfterSuccess()
{
    co_await sleepFor(std::chrono::seconds(1));
    close(true);
}

void LanguageDownloader::close(bool success)
{
    // Closed by the user first: the timed close after a success has nothing left to do.
    m_closeTask.cancel();
    m_configured = false;
    if (m_window)
        m_window->hide();

    // Skipped when no application was in front at the start or no workspace is wired.
    if (m_previousApp && m_hooks.workspace)
        m_hooks.workspace->activate(*m_previousApp);

    // Taken before the wait, so that a second close (close button and timer) answers nobody twice.
    auto completion = std::exchange(m_completion, {});
    // The lambda holds copies and not this, so the answer does not depend on the downloader still
    // existing 400 milliseconds later.
    m_scheduler.after(std::chrono::milliseconds(400), [completion, success] {
        if (completion)
            completion(success);
    });
}

void LanguageDownloader::windowWillClose()
{
    // close() empties the completion, so a close event that follows it has nobody left to answer.
    if (!m_completion)
        return;
    // Closing by hand in the second after a success still reports true; while waiting or after a
    // failure it reports false.
    close(m_phase == Phase::Done);
}

void LanguageDownloader::setPhase(Phase phase, const QString& failure)
{
    m_phase = phase;
    // Leaving Failed clears the old message, so a later download starts without it.
    m_failure = phase == Phase::Failed ? failure : QString();
    refresh();
}

void LanguageDownloader::makeWindow()
{
    // The labels and controls become children of this window, so their raw pointers may be used
    // only while m_window is not null.
    auto* window = new DownloadWindow(this);
    window->setWindowTitle(TranslationTexts::downloadWindowTitle());
    // With margins of 24 on both sides, 312 pixels are left for the status line to wrap in.
    window->setFixedWidth(360);

    auto* column = new QVBoxLayout(window);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);
    column->setAlignment(Qt::AlignHCenter);

    auto* icon = new QLabel(window);
    icon->setPixmap(ui::Icons::appIcon().pixmap(56, 56));
    icon->setFixedSize(56, 56);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addLayout(makeTexts(window));
    column->addWidget(makeControls(window));

    m_window = window;
}

// The title and, under it, the status line in the muted text colour.
QVBoxLayout* LanguageDownloader::makeTexts(QWidget* window)
{
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    m_title = new QLabel(window);
    QFont titleFont = m_title->font();
    titleFont.setPixelSize(17);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    m_title->setAlignment(Qt::AlignHCenter);
    texts->addWidget(m_title);
    m_status = new QLabel(window);
    QFont statusFont = m_status->font();
    statusFont.setPixelSize(13);
    m_status->setFont(statusFont);
    m_status->setWordWrap(true);
    m_status->setAlignment(Qt::AlignHCenter);
    Theme::setForeground(m_status, Theme::Role::Muted);
    texts->addWidget(m_status);
    return texts;
}

// One row for every phase's controls: the progress bar and Cancel while waiting, the ready mark and Close after.
QWidget* LanguageDownloader::makeControls(QWidget* window)
{
    auto* controls = new QHBoxLayout;
    controls->setSpacing(10);
    controls->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    m_progress = new QProgressBar(window);
    // A range of 0 to 0 turns the bar into a busy indicator; nothing here reports how far the
    // installation has come.
    m_progress->setRange(0, 0);
    m_progress->setFixedWidth(80);
    m_progress->setTextVisible(false);
    controls->addWidget(m_progress);
    m_cancel = new QPushButton(TranslationTexts::cancel(), window);
    connect(m_cancel, &QPushButton::clicked, this, [this] { close(false); });
    controls->addWidget(m_cancel);
    m_ready = new QLabel(window);
    // A check mark drawn with the text, in the green of a finished state, dark or light enough to read.
    m_ready->setText(QStringLiteral("\u2714 ") + TranslationTexts::downloadReady());
    Theme::setForeground(m_ready, [](bool dark) { return Theme::textColor(Theme::hex(0x2E9E46), dark); });
    controls->addWidget(m_ready);
    m_close = new QPushButton(TranslationTexts::close(), window);
    m_close->setDefault(true);
    m_close->setAutoDefault(true);
    // This button is visible only after a failure, so false is the right answer.
    connect(m_close, &QPushButton::clicked, this, [this] { close(false); });
    controls->addWidget(m_close);
    auto* controlsBox = new QWidget(window);
    // Keeps the row at least 28 pixels high when a phase shows only low controls.
    controlsBox->setMinimumHeight(28);
    controlsBox->setLayout(controls);
    return controlsBox;
}

void LanguageDownloader::refresh()
{
    if (!m_window)
        return;
    m_title->setText(titleText());
    m_status->setText(statusText());
    // Done shows neither button: the timer or the window's own close button ends that phase.
    m_progress->setVisible(m_phase == Phase::Waiting);
    m_cancel->setVisible(m_phase == Phase::Waiting);
    m_ready->setVisible(m_phase == Phase::Done);
    m_close->setVisible(m_phase == Phase::Failed);
    // With the focus on Close, the keyboard can dismiss the failure.
    if (m_phase == Phase::Failed)
        m_close->setFocus();
}

} // namespace brevanto
