#pragma once

#include "platform/keysynth.h"

#include <memory>

namespace brevanto {

class X11Connection;

// Ctrl+V, Ctrl+C and Delete through the XTest extension, on a connection of its own.
class XTestKeySynthesizer final : public KeySynthesizer {
public:
    XTestKeySynthesizer();
    ~XTestKeySynthesizer() override;
    XTestKeySynthesizer(const XTestKeySynthesizer&) = delete;
    XTestKeySynthesizer& operator=(const XTestKeySynthesizer&) = delete;

    bool sendPaste() override;
    bool sendCopy() override;
    bool sendDelete() override;

private:
    bool sendControl(unsigned long keysym);
    std::unique_ptr<X11Connection> m_x; // null without a display or without XTest
};

} // namespace brevanto
