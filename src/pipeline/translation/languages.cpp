/*
 * Turns language codes into short identifiers and readable names with ICU, and builds menu rows
 * from them. Both name() and minimalIdentifier() screen a code before ICU sees it. options()
 * reduces each code first and names the reduced form, so different spellings of one language meet
 * in a single row. The one lasting state is two static lists, built on first call; the rows of
 * fallback() keep the names of the locale current at that moment.
 */
#include "pipeline/translation/languages.h"

#include <QCollator>
#include <QLocale>
#include <QSet>

#include <unicode/uloc.h>

#include <algorithm>

namespace brevanto::Languages {

namespace {

QByteArray icuId(const QString& code)
{
    QByteArray id = code.toUtf8();
    id.replace('-', '_');
    return id;
}

// A check of length and characters alone: "---" passes and is left to ICU to judge. The bound of
// 128 is needed because isLetterOrNumber() also accepts letters such as "é".
bool wellFormed(const QString& code)
{
    if (code.isEmpty() || code.size() > 35)
        return false;
    for (const QChar c : code) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'-' && c != u'_')
            return false;
    }
    return true;
}

} // namespace

QString name(const QString& code)
{
    return name(code, QLocale().name());
}

QString name(const QString& code, const QString& displayLocale)
{
    if (!wellFormed(code))
        return code;
    // A name longer than the buffer makes ICU report an overflow, which counts as a failure, so
    // the code is returned instead of a cut-off name.
    UChar buffer[256];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = uloc_getDisplayName(
        icuId(code).constData(), icuId(displayLocale).constData(), buffer, int32_t(std::size(buffer)), &status);
    // ICU echoes a code it has no name for; a warning means it fell back to data of another locale, which
    // still names the language.
    if (U_FAILURE(status) || length <= 0)
        return code;
    const QString out = QString::fromUtf16(reinterpret_cast<const char16_t*>(buffer), length);
    // An echo can come back with either separator, so "zh-TW" is compared as given and as "zh_TW";
    // both count as having no name.
    if (out.compare(code, Qt::CaseInsensitive) == 0
        || out.compare(QString::fromLatin1(icuId(code)), Qt::CaseInsensitive) == 0)
        return code;
    return out;
}

QString minimalIdentifier(const QString& code)
{
    if (!wellFormed(code))
        return {};
    char buffer[ULOC_FULLNAME_CAPACITY];
    UErrorCode status = U_ZERO_ERROR;
    // ICU drops the subtags it would infer anyway: "en-Latn-US" becomes "en", since Latin script
    // and the US are the likely defaults for English.
    const int32_t length = uloc_minimizeSubtags(icuId(code).constData(), buffer, sizeof buffer, &status);
    if (U_FAILURE(status) || length <= 0)
        return {};
    QString out = QString::fromLatin1(buffer, length);
    out.replace(u'_', u'-');
    return out;
}

QString languageCode(const QString& code)
{
    // Cutting twice handles mixed separators: "zh_Hant-TW" gives "zh_Hant", then "zh".
    const QString lang = code.section(u'-', 0, 0).section(u'_', 0, 0).toLower();
    if (lang.isEmpty() || lang == u"und")
        return {};
    return lang;
}

QString pairKey(const QString& from, const QString& to)
{
    // Reducing both sides makes "en-US" to "fr-FR" and "en" to "fr" share the key "en>fr". An
    // ill-formed code leaves its side empty.
    return minimalIdentifier(from) + u'>' + minimalIdentifier(to);
}

QList<LanguageOption> options(const QStringList& codes)
{
    return options(codes, QLocale().name());
}

QList<LanguageOption> options(const QStringList& codes, const QString& displayLocale)
{
    QSet<QString> seen;
    QList<LanguageOption> rows;
    for (const QString& code : codes) {
        // The first of several equal codes wins: "en-US" followed by "en" gives one row with the
        // id "en".
        const QString id = minimalIdentifier(code);
        if (id.isEmpty() || seen.contains(id))
            continue;
        seen.insert(id);
        rows.append({ id, name(id, displayLocale) });
    }
    QCollator collator { QLocale(displayLocale) };
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Stable, so rows whose names compare equal stay in the order of the input.
    std::stable_sort(rows.begin(), rows.end(),
        [&](const LanguageOption& a, const LanguageOption& b) { return collator.compare(a.name, b.name) < 0; });
    return rows;
}

const QStringList& fallbackCodes()
{
    static const QStringList codes { QStringLiteral("ar"), QStringLiteral("de"), QStringLiteral("en"),
        QStringLiteral("es"), QStringLiteral("fr"), QStringLiteral("hi"), QStringLiteral("id"), QStringLiteral("it"),
        QStringLiteral("ja"), QStringLiteral("ko"), QStringLiteral("nl"), QStringLiteral("pl"), QStringLiteral("pt"),
        QStringLiteral("ru"), QStringLiteral("th"), QStringLiteral("tr"), QStringLiteral("uk"), QStringLiteral("vi"),
        QStringLiteral("zh") };
    return codes;
}

const QList<LanguageOption>& fallback()
{
    static const QList<LanguageOption> rows = options(fallbackCodes());
    return rows;
}

} // namespace brevanto::Languages
