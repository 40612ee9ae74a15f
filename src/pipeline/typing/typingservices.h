#pragma once

#include "bubble/overlaypanel.h"
#include "core/scheduler.h"
#include "core/task.h"
#include "core/usageevents.h"
#include "history/historyentry.h"
#include "pipeline/accessibility/ax.h"

#include <QRectF>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace brevanto {

class CopySelection;
class Pasteboard;
class Rewriter;
class Settings;
class Translator;
class Workspace;

// What the typing controller needs of its bubble. The application hands it the one OverlayPanel
// (OverlayBubble below); tests hand it a recorder.
class TranslationBubble {
public:
    virtual ~TranslationBubble() = default;
    virtual void show(const OverlayPanel::Card& card) = 0;
    virtual void hide() = 0;
    virtual void markStale() = 0;
    [[nodiscard]] virtual bool isMenuBusy() const = 0;
    [[nodiscard]] virtual std::function<void()> currentCard() const = 0;
    [[nodiscard]] virtual bool isVisible() const = 0;
};

class OverlayBubble final : public TranslationBubble {
public:
    explicit OverlayBubble(OverlayPanel& panel) : m_panel(panel) { }
    void show(const OverlayPanel::Card& card) override { m_panel.show(card); }
    void hide() override { m_panel.hide(); }
    void markStale() override { m_panel.markStale(); }
    [[nodiscard]] bool isMenuBusy() const override { return m_panel.isMenuBusy(); }
    [[nodiscard]] std::function<void()> currentCard() const override { return m_panel.currentCard(); }
    [[nodiscard]] bool isVisible() const override { return m_panel.isVisible(); }

private:
    OverlayPanel& m_panel;
};

// The services the typing controller works over. The composition root keeps them for the whole process, so
// a card's handler may use them after the controller is gone.
struct TypingServices {
    Scheduler& scheduler;
    Settings& settings;
    AX& ax;
    Translator& translator;
    Rewriter* rewriter = nullptr;
    TranslationBubble& overlay;
    CopySelection& copySelection;
    Workspace& workspace; // activation notification, frontmost application, mouse buttons, beep
    Pasteboard& pasteboard; // the general clipboard
    UsageRecorder& usage;
    // Account state (Account::isActive, needsSignIn, isPaused); absent means active and not paused.
    std::function<bool()> isAccountActive;
    std::function<bool()> needsSignIn;
    std::function<bool()> isAccountPaused;
    // The guide has been finished (OnboardingWindowController::hasBeenSeen); absent means seen.
    std::function<bool()> onboardingSeen;
    // HistoryStore::save(entry, action); absent keeps no history.
    std::function<void(const HistoryEntry&, HistoryEntry::Action)> saveHistory;
    // One of our hot keys is held right now (its grab takes the keyboard focus); absent means never.
    std::function<bool()> hotKeyActive;
    // Whether this process holds a hot key (HotKey::Id): another program may hold the combination, and then
    // a title names no key. Absent: every hot key is held.
    std::function<bool(quint32 hotKeyId)> holdsHotKey;
    // An application's display name, for the More menu (AppInfo::name).
    std::function<QString(const QString&)> appName;
    // Switches an application on or off (AppRules::set); absent switches nothing.
    std::function<void(const QString& bundleID, bool enabled)> setAppEnabled;
    // Opens the language download window for a pair (LanguageDownloader::download); the completion is
    // called once, with true when the pair was installed. Absent: no download is offered to run.
    std::function<void(const QString& from, const QString& to, std::function<void(bool)> completion)> downloadLanguage;
};

// One rewrite request; its id is also the id of its history record.
struct RewriteJob {
    QUuid id = QUuid::createUuid();
    QString text;
    QRectF anchor;
    QString app;
    // Writes a text over the job's text (empty when it cannot be written back); done gets the result.
    std::function<void(const QString&, std::function<void(AX::WriteResult)> done)> replace;
    std::function<void()> back; // empty when there is no card to go back to
    QString backTitle = QStringLiteral("Back");
};

// Tasks that run side by side and all end with their owner: cancel() stops every one still running.
class TaskList {
public:
    TaskList() = default;
    TaskList(const TaskList&) = delete;
    TaskList& operator=(const TaskList&) = delete;
    ~TaskList() { cancel(); }

    void add(TaskHandle task)
    {
        std::erase_if(m_tasks, [](const TaskHandle& t) { return t.isDone(); });
        m_tasks.push_back(std::move(task));
    }
    void cancel()
    {
        for (TaskHandle& task : m_tasks)
            task.cancel();
        m_tasks.clear();
    }

private:
    std::vector<TaskHandle> m_tasks;
};

} // namespace brevanto

namespace brevanto {

// The answer of a request sent at once, for a task to await afterwards: the request gets callback(), the
// task awaits an awaiter() kept in a named local. An answer that came before the task waits is kept for it.
template<typename T> class LateAnswer {
public:
    [[nodiscard]] std::function<void(T)> callback() const
    {
        return [s = m_state](T value) {
            if (s->deliver)
                std::exchange(s->deliver, {})(std::move(value));
            else
                s->value.emplace(std::move(value));
        };
    }
    [[nodiscard]] CallbackAwaiter<T> awaiter() const
    {
        return awaitCallback<T>([s = m_state](std::function<void(T)> done) {
            if (s->value)
                done(std::move(*std::exchange(s->value, std::nullopt)));
            else
                s->deliver = std::move(done);
        });
    }

private:
    struct State {
        std::optional<T> value;
        std::function<void(T)> deliver;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// Runs then once the keyboard focus is back in the application the user types in. While one of our hot keys
// is held, its grab takes the focus: the field reads as unfocused until the keys are released and the
// application has the focus back. Without a held hot key then runs at once and the handle is empty;
// otherwise a task checks every 20 ms and gives up waiting after 1.5 seconds (then runs then anyway).
TaskHandle whenFocusSettles(TypingServices& services, std::function<void()> then);

// Reads made for a hot key: attempt(read) is called with read = 1 at once and, while it answers false (its
// read met a slow or resting application), again every AX::userReadRetryDelay with read = 2, 3, …. The
// handle is of the later attempts; empty when the first one ended it.
TaskHandle attemptUserRead(Scheduler& scheduler, std::function<bool(int read)> attempt);
// A read made for a hot key found nothing: absent while it may be made again (it met a slow or resting
// application or a focus on an object without text, and at most AX::userReadRetries reads came before it),
// else why the key gives up.
[[nodiscard]] std::optional<QString> userReadFailure(const AX& ax, int read);

} // namespace brevanto
