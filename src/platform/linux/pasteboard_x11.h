#pragma once

#include "platform/workspace.h"

#include <memory>

namespace brevanto {

// The CLIPBOARD selection over X connections of our own.
//
// What we put on the clipboard is served by a thread of its own, never by the event loop: an application
// that pastes asks us for the clipboard and waits, and we may at that moment be waiting on that same
// application (an accessibility call while the paste is read back); served from the thread, the paste goes
// in at once and neither side waits out a time-out. The clipboard of others is read in every form it offers
// (an image, rich text), so that it can be put back whole. Changes are counted from the X server's notes
// (XFixes). What we still hold when we end is handed to the desktop's clipboard manager, where one runs.
// PRIMARY is offered through Qt.
class X11Pasteboard final : public Pasteboard {
    Q_OBJECT
public:
    explicit X11Pasteboard(QObject* parent = nullptr);
    ~X11Pasteboard() override;
    X11Pasteboard(const X11Pasteboard&) = delete;
    X11Pasteboard& operator=(const X11Pasteboard&) = delete;

    [[nodiscard]] bool isConnected() const;
    [[nodiscard]] std::optional<QString> string() const override;
    void setString(const QString& text) override;
    [[nodiscard]] ClipboardContents contents() const override;
    void setContents(const ClipboardContents& contents) override;
    [[nodiscard]] qint64 changeCount() const override;
    void setPrimaryString(const QString& text) override;

private:
    void offer(const ClipboardContents& contents, bool givingBack);

    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace brevanto
