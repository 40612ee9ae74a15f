#pragma once

namespace brevanto {

// Synthetic key presses into whatever window has the keyboard focus. The keys are found from their
// symbols, so the user's keyboard layout does not matter. Callers make sure that no modifier is held.
class KeySynthesizer {
public:
    virtual ~KeySynthesizer() = default;
    // Ctrl+V / Ctrl+C, pressed and released; false when the keys could not be sent.
    virtual bool sendPaste() = 0;
    virtual bool sendCopy() = 0;
    // Delete, pressed and released, and taken by the window system before this returns: for a toolkit whose
    // paste goes beside the selection, not over it.
    virtual bool sendDelete() = 0;
};

} // namespace brevanto
