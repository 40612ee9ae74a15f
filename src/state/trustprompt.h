#pragma once

namespace brevanto {

// Asks the user whether Brevanto may switch on the desktop's accessibility support. It stands in for the
// system's own permission prompt: the answer is not awaited by the caller.
class TrustPrompt {
public:
    virtual ~TrustPrompt() = default;
    virtual void promptForTrust() = 0;
};

} // namespace brevanto
