#pragma once

#include "platform/workspace.h"

#include <memory>

namespace brevanto {

// The CLIPBOARD selection over X connections of our own.
//
// What we put on the clipboard is served by a thread of its own, never by the event loop: an application
// that pastes asks us for the clipboard and waits, and we may at that moment be waiting on that same
// application (an accessibility call while the paste is read back); served from the thread, the paste goes
// in at once and neither side waits out a time-out. The clipboard of others is read on another thread, in
// every form it offers (an image, rich text), so that it can be put back whole: an owner that answers late,
// in endless pieces or never holds up nothing but that read, which ends within 2 s in all. Changes are
// counted from the X server's notes (XFixes); what each process was given is counted by the process the
// X server names for the window that asked. What we still hold when we end is handed to the desktop's
// clipboard manager, where one runs. PRIMARY is offered through Qt.
class X11Pasteboard final : public Pasteboard {
    Q_OBJECT
public:
    explicit X11Pasteboard(QObject* parent = nullptr);
    ~X11Pasteboard() override;
    X11Pasteboard(const X11Pasteboard&) = delete;
    X11Pasteboard& operator=(const X11Pasteboard&) = delete;

    [[nodiscard]] bool isConnected() const;
    void readString(std::function<void(std::optional<QString>)> done) override;
    void setString(const QString& text) override;
    void readContents(std::function<void(ClipboardContents)> done) override;
    void setContents(const ClipboardContents& contents) override;
    [[nodiscard]] qint64 changeCount() const override;
    void setPrimaryString(const QString& text) override;
    void holdNextRequest(qint64 pid, std::function<void()> asked) override;
    void endHold() override;
    [[nodiscard]] qint64 deliveries(qint64 pid) const override;
    bool awaitDelivery(qint64 pid, qint64 count, std::chrono::milliseconds wait) override;

private:
    void offer(const ClipboardContents& contents, bool givingBack);

    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace brevanto
