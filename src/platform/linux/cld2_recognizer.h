#pragma once

#include "platform/translation.h"

namespace brevanto {

// Language recognition with CLD2 in its best-effort mode: its top three languages, each with a confidence
// from its percentage of the text, halved when CLD2 does not call the answer reliable.
class Cld2Recognizer final : public LanguageRecognizer {
public:
    [[nodiscard]] QList<LanguageGuess> guesses(const QString& text) const override;
};

} // namespace brevanto
