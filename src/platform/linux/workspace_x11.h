#pragma once

#include "platform/workspace.h"

#include <memory>

class QSocketNotifier;

namespace brevanto {

// The X11 desktop: the frontmost application from the root window's _NET_ACTIVE_WINDOW (or, without a
// window manager, the window holding the input focus) and _NET_WM_PID; the pointer as the server reports it.
// It keeps connections of its own, so it works whichever connection Qt uses.
class X11Workspace final : public Workspace {
    Q_OBJECT
public:
    explicit X11Workspace(QObject* parent = nullptr);
    ~X11Workspace() override;

    [[nodiscard]] bool isConnected() const;
    // While a window manager keeps _NET_ACTIVE_WINDOW, whose changes are followed.
    [[nodiscard]] bool announcesFrontmostChanges() const override;
    [[nodiscard]] std::optional<RunningApp> frontmostApplication() const override;
    [[nodiscard]] std::optional<WindowPlace> frontmostWindow() const override;
    [[nodiscard]] QString bundleIDForPid(qint64 pid) const override;
    [[nodiscard]] QPoint pointerLocation() const override;
    [[nodiscard]] Qt::MouseButtons pressedMouseButtons() const override;
    [[nodiscard]] Qt::KeyboardModifiers pressedModifiers() const override;
    void beep() override;
    // From the toolkit the process draws with, as its memory map names it.
    [[nodiscard]] SelectionPaste selectionPaste(qint64 pid) const override;
    // Asks the window manager to activate the window (_NET_ACTIVE_WINDOW, on the user's behalf).
    void activate(const RunningApp& app) override;

    // Whether a compositing manager runs on the default screen: without one, translucent windows show black.
    [[nodiscard]] bool isCompositing() const;

    // The one application-ID resolver for a top-level window (an X11 window id).
    [[nodiscard]] QString bundleIDForWindow(unsigned long window, qint64 pid) const;

private:
    void processEvents();
    // Takes in the events already queued (an activation among them is announced from the event loop).
    void catchUp() const;

    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// How a process whose memory map (/proc/<pid>/maps) is given takes a paste over its selection: Tk's text and
// entry paste beside the selection on X11, Xt's Athena widgets paste only with the middle button; anything else
// is taken to replace the selection with its paste key.
[[nodiscard]] SelectionPaste selectionPasteOf(const QByteArray& maps);

} // namespace brevanto
