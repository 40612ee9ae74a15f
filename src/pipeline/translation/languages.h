#pragma once

#include "core/languageoption.h"

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringList>

#include "core/languageoption.h"

namespace brevanto {

inline size_t qHash(const LanguageOption& o, size_t seed = 0)
{
    return qHashMulti(seed, o.id, o.name);
}

// Names language codes in the user's locale and turns language lists into sorted rows.
namespace Languages {

// The current locale's display name for a code, or the code itself when the locale has none.
[[nodiscard]] QString name(const QString& code);
// The same in a given display locale ("de", "fr_FR"); for tests and for callers that need a fixed locale.
[[nodiscard]] QString name(const QString& code, const QString& displayLocale);

// The minimal identifier of a language code ("en-US" -> "en", "zh-Hant-TW" -> "zh-TW"); "" when the code
// is not well formed.
[[nodiscard]] QString minimalIdentifier(const QString& code);
// The language part of a code ("zh-TW" -> "zh"); "" when there is none.
[[nodiscard]] QString languageCode(const QString& code);
// Source and target pair key: "en>fr", "zh-TW>en".
[[nodiscard]] QString pairKey(const QString& from, const QString& to);

// One row per distinct minimal identifier, sorted by display name (locale-aware, case-insensitive).
[[nodiscard]] QList<LanguageOption> options(const QStringList& codes);
[[nodiscard]] QList<LanguageOption> options(const QStringList& codes, const QString& displayLocale);

// The nineteen codes of the fallback list.
[[nodiscard]] const QStringList& fallbackCodes();
// Rows for the fallback codes; built on first use and kept for the life of the process.
[[nodiscard]] const QList<LanguageOption>& fallback();

} // namespace Languages
} // namespace brevanto
