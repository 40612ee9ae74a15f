#pragma once

#include "platform/keysynth.h"

namespace brevanto {

// Ctrl+V and Ctrl+C through the XTest extension, on a connection of its own.
class XTestKeySynthesizer final : public KeySynthesizer {
public:
    XTestKeySynthesizer();
    ~XTestKeySynthesizer() override;
    XTestKeySynthesizer(const XTestKeySynthesizer&) = delete;
    XTestKeySynthesizer& operator=(const XTestKeySynthesizer&) = delete;

    bool sendPaste() override;
    bool sendCopy() override;

private:
    bool sendControl(unsigned long keysym);
    void* m_display = nullptr;
};

} // namespace brevanto
