#pragma once

#include "pipeline/textcontext.h"
#include "platform/accessibility.h"
#include "platform/workspace.h"

#include <QRect>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

namespace brevanto {

class Workspace;
class Pasteboard;
class KeySynthesizer;
class Scheduler;
class Settings;

// The only reader of other applications' text and the only writer into it. Every caller polls it on the
// main thread and gets a fresh snapshot or nothing; a refused read leaves a one-line reason in
// lastProblem(). Rectangles are on the screen in logical pixels, y growing downward.
class AX final {
public:
    // A focused element whose text cannot be read through accessibility (the copy probe's target).
    struct OpaqueTarget {
        AXElement element;
        qint64 pid = 0;
        QString bundleID;
        std::optional<QRect> frame;
    };

    // isAppEnabled: the per-application switch (true when absent); hotKeyActive: our hot-key grab is held
    // right now, so a synthetic shortcut would combine with it (false when absent).
    AX(AccessibilityBackend& backend, Workspace& workspace, Pasteboard& pasteboard, KeySynthesizer& keys,
        Scheduler& scheduler, const Settings& settings, std::function<bool(const QString&)> isAppEnabled = {},
        std::function<bool()> hotKeyActive = {});

    void setIsAppEnabled(std::function<bool(const QString&)> fn) { m_isAppEnabled = std::move(fn); }
    void setHotKeyActive(std::function<bool()> fn) { m_hotKeyActive = std::move(fn); }
    // Shows the consent to switch accessibility on; without one, accessibility is switched on directly.
    void setTrustPrompt(std::function<void()> fn) { m_trustPrompt = std::move(fn); }

    [[nodiscard]] bool isTrusted() const;
    void promptForTrust();
    // Every later accessibility call of the process is bounded by 0.3 seconds.
    void configureTimeouts();

    [[nodiscard]] const QString& lastProblem() const { return m_lastProblem; }
    void setLastProblem(const QString& problem) { m_lastProblem = problem; }

    // The focused field's caret line. Without an argument the ignore set is Settings::ignoredBundleIDs().
    [[nodiscard]] std::optional<TextContext> focusedContext(const QSet<QString>& ignoring);
    [[nodiscard]] std::optional<TextContext> focusedContext();
    [[nodiscard]] std::optional<Selection> focusedSelection(const QSet<QString>& ignoring);
    [[nodiscard]] std::optional<Selection> focusedSelection();
    [[nodiscard]] std::optional<OpaqueTarget> opaqueTarget(const QSet<QString>& ignoring);
    [[nodiscard]] std::optional<OpaqueTarget> opaqueTarget();

    // Where the bubble goes for the caret's line; absent when there is no place on screen.
    [[nodiscard]] std::optional<QRect> anchorRect(const TextContext& context);
    // Where the bubble goes for a selection; mouseAnchor is where the last mouse selection gesture ended.
    [[nodiscard]] QRect anchorRect(const Selection& selection, const std::optional<QRect>& mouseAnchor);

    // Selects the context's line and writes text over it; false only when the application refused the
    // line's range as its selection (nothing was written then).
    bool replace(const TextContext& context, const QString& text);
    // Writes text over the selection (a copied selection is pasted over). Does not check isEditable.
    void replace(const Selection& selection, const QString& text);
    void replaceSelection(const AXElement& element, const QString& text);
    // Pastes text through the clipboard and puts the user's previous clipboard text back 0.6 s later,
    // unless the clipboard changed again in between.
    void paste(const QString& text);
    void sendPasteShortcut();
    void sendCopyShortcut();

private:
    struct Focused {
        RunningApp app;
        AXElement element;
        QString bundleID;
        QString role;
    };
    enum class Shortcut { Paste, Copy };

    std::optional<Focused> focusedField(const QSet<QString>& ignoring);
    bool isListRenameField(const AXElement& element);
    void sendCommand(Shortcut shortcut, std::function<void(bool sent)> done = {});
    [[nodiscard]] bool shortcutBlocked() const;
    void waitForRelease(Shortcut shortcut, std::chrono::milliseconds deadline, std::function<void(bool sent)> done);

    AccessibilityBackend& m_backend;
    Workspace& m_workspace;
    Pasteboard& m_pasteboard;
    KeySynthesizer& m_keys;
    Scheduler& m_scheduler;
    const Settings& m_settings;
    std::function<bool(const QString&)> m_isAppEnabled;
    std::function<bool()> m_hotKeyActive;
    std::function<void()> m_trustPrompt;

    QString m_lastProblem;
    QSet<qint64> m_preparedPIDs;
    std::optional<std::pair<AXElement, bool>> m_lastListCheck;
};

} // namespace brevanto
