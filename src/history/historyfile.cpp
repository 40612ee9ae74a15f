// The history's file format: the JSON array of records.
#include "history/historystore.h"

#include "core/json.h"

#include <nlohmann/json.hpp>

#include <QTimeZone>

#include <cstdio>

namespace brevanto {

namespace {

// The argument must be unsigned: as a signed char, the bytes of a multi-byte UTF-8 character would
// be negative and pass the test for control characters. As unsigned they are 0x80 or above and
// never match.
bool needsEscape(unsigned char c)
{
    return c < 0x20 || c == '"' || c == '\\' || c == '/';
}

// A JSON string with the slash escaped too; characters beyond ASCII stay raw UTF-8. Plain runs are copied
// whole, which keeps a full history's encoding fast.
void appendEscaped(QByteArray& out, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    const char* p = utf8.constData();
    const char* const end = p + utf8.size();
    out.append('"');
    // Each round copies one run of plain bytes and then one escape: "a/b" gives "a", "\/" and "b".
    // The loop goes by pointer and length, so a NUL inside the text doesn't end it early.
    while (p < end) {
        const char* run = p;
        while (p < end && !needsEscape(static_cast<unsigned char>(*p)))
            ++p;
        if (p > run)
            out.append(run, p - run);
        if (p == end)
            break;
        const auto c = static_cast<unsigned char>(*p++);
        switch (c) {
        case '"':
            out.append("\\\"", 2);
            break;
        case '\\':
            out.append("\\\\", 2);
            break;
        case '/':
            out.append("\\/", 2);
            break;
        case '\b':
            out.append("\\b", 2);
            break;
        case '\f':
            out.append("\\f", 2);
            break;
        case '\n':
            out.append("\\n", 2);
            break;
        case '\r':
            out.append("\\r", 2);
            break;
        case '\t':
            out.append("\\t", 2);
            break;
        default: {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(c));
            out.append(buffer, 6);
        }
        }
    }
    out.append('"');
}

QByteArray internetDateTime(const QDateTime& date)
{
    // A record without a date (never stamped by the store) is written as the epoch, so that one bad record
    // cannot stop every later save.
    const QDateTime utc = date.isValid() ? (date.timeSpec() == Qt::UTC ? date : date.toUTC())
                                         : QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
    const QDate d = utc.date();
    const QTime t = utc.time();
    char buffer[32];
    // Milliseconds are dropped, so a date read back can be up to a second earlier than the one in
    // memory.
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02dZ", d.year(), d.month(), d.day(), t.hour(),
        t.minute(), t.second());
    return QByteArray(buffer);
}

// There is no bounds check: the caller must have made sure that from + count lies within the
// string.
bool isDigits(const std::string& s, size_t from, size_t count)
{
    for (size_t i = from; i < from + count; ++i)
        if (s[i] < '0' || s[i] > '9')
            return false;
    return true;
}

// Expects a range that isDigits() has already accepted. At most four digits are read here, so the
// int can't overflow.
int number(const std::string& s, size_t from, size_t count)
{
    int n = 0;
    for (size_t i = from; i < from + count; ++i)
        n = n * 10 + (s[i] - '0');
    return n;
}

// The internet date-time form: "2026-01-05T09:00:00Z" or with a numeric offset ("+01:00"); no fraction.
std::optional<QDateTime> parseInternetDateTime(const std::string& s)
{
    // 20 characters is the form ending in "Z", 25 the one with an offset. Fixing the length first
    // makes the indexing below valid.
    if (s.size() != 20 && s.size() != 25)
        return std::nullopt;
    if (!isDigits(s, 0, 4) || s[4] != '-' || !isDigits(s, 5, 2) || s[7] != '-' || !isDigits(s, 8, 2) || s[10] != 'T'
        || !isDigits(s, 11, 2) || s[13] != ':' || !isDigits(s, 14, 2) || s[16] != ':' || !isDigits(s, 17, 2))
        return std::nullopt;
    int offsetSeconds = 0;
    if (s.size() == 20) {
        if (s[19] != 'Z')
            return std::nullopt;
    } else {
        if ((s[19] != '+' && s[19] != '-') || !isDigits(s, 20, 2) || s[22] != ':' || !isDigits(s, 23, 2))
            return std::nullopt;
        const int h = number(s, 20, 2), m = number(s, 23, 2);
        if (h > 23 || m > 59)
            return std::nullopt;
        offsetSeconds = (h * 3600 + m * 60) * (s[19] == '-' ? -1 : 1);
    }
    // The digit checks let through values such as month 13 or hour 24; the validity tests below
    // refuse them.
    const QDate date(number(s, 0, 4), number(s, 5, 2), number(s, 8, 2));
    const QTime time(number(s, 11, 2), number(s, 14, 2), number(s, 17, 2));
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    // The offset says how far local time is ahead of UTC, so it is subtracted: 09:00:00+01:00 has
    // an offset of 3600 seconds and becomes 08:00:00 UTC.
    return QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
}

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

} // namespace

// The text form of a UUID: 36 characters, hexadecimal digits (either case) in groups of 8-4-4-4-12.
std::optional<QUuid> parseUuidText(const QString& text)
{
    if (text.size() != 36)
        return std::nullopt;
    // The layout is checked by hand because QUuid also accepts other spellings, such as one in
    // braces. The range test must come before the cast to char, which would cut U+0141 down to
    // 0x41 and take it for an "A".
    for (qsizetype i = 0; i < 36; ++i) {
        const QChar c = text.at(i);
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != u'-')
                return std::nullopt;
        } else if (c.unicode() > 0x7f || !isHex(static_cast<char>(c.unicode()))) {
            return std::nullopt;
        }
    }
    const QUuid id = QUuid::fromString(text);
    // QUuid reports a failure as the null identifier, so a null result is accepted only when the
    // text really spells that identifier.
    if (id.isNull() && text != QStringLiteral("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return id;
}

QByteArray HistoryStore::encode(const QList<HistoryEntry>& entries)
{
    QByteArray out;
    qsizetype estimate = 2;
    // One UTF-16 unit takes at most three bytes in UTF-8, and 200 covers the keys and short
    // fields: ten characters each of source and translation reserve 260 bytes. It is only an
    // estimate; many escapes or long other fields just make the array grow.
    for (const auto& e : entries)
        estimate += 200 + 3 * (e.source.size() + e.translation.size());
    out.reserve(estimate);
    out.append('[');
    bool first = true;
    for (const auto& e : entries) {
        if (!first)
            out.append(',');
        first = false;
        out.append("{\"id\":\"");
        // The identifier, date, mode and action hold no character that needs escaping, so they are
        // written directly; the free texts go through appendEscaped(). The key names must match
        // those decode() looks up.
        out.append(e.id.toString(QUuid::WithoutBraces).toUpper().toLatin1());
        out.append("\",\"date\":\"");
        out.append(internetDateTime(e.date));
        out.append("\",\"source\":");
        appendEscaped(out, e.source);
        out.append(",\"translation\":");
        appendEscaped(out, e.translation);
        out.append(",\"sourceLanguage\":");
        appendEscaped(out, e.sourceLanguage);
        out.append(",\"targetLanguage\":");
        appendEscaped(out, e.targetLanguage);
        out.append(",\"appBundleID\":");
        appendEscaped(out, e.appBundleID);
        out.append(",\"mode\":\"");
        out.append(HistoryEntry::rawValue(e.mode).toLatin1());
        out.append("\",\"action\":\"");
        out.append(HistoryEntry::rawValue(e.action).toLatin1());
        out.append("\"}");
    }
    out.append(']');
    return out;
}

std::optional<QList<HistoryEntry>> HistoryStore::decode(const QByteArray& bytes)
{
    using nlohmann::json;
    // Nothing is returned when the bytes are not a JSON array, while "[]" gives an empty list, so
    // a caller can tell an unreadable file from an empty history.
    const auto parsed = Json::parse(bytes);
    if (!parsed || !parsed->is_array())
        return std::nullopt;
    const json& doc = *parsed;

    // Gives nothing for a missing key or a value that isn't a string. An empty string is a valid
    // value, as a rewrite has no source language. Passing the size keeps a NUL inside the text.
    const auto text = [](const json& object, const char* key) -> std::optional<QString> {
        const auto it = object.find(key);
        if (it == object.end() || !it->is_string())
            return std::nullopt;
        const auto& s = it->get_ref<const std::string&>();
        return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
    };

    QList<HistoryEntry> out;
    out.reserve(static_cast<qsizetype>(doc.size()));
    for (const json& item : doc) {
        if (!item.is_object())
            return std::nullopt;
        const auto id = text(item, "id");
        const auto dateIt = item.find("date");
        const auto source = text(item, "source");
        const auto translation = text(item, "translation");
        const auto sourceLanguage = text(item, "sourceLanguage");
        const auto targetLanguage = text(item, "targetLanguage");
        const auto app = text(item, "appBundleID");
        const auto modeText = text(item, "mode");
        const auto actionText = text(item, "action");
        // One bad record rejects the whole array instead of being skipped, so the caller never
        // gets a partly read history as if it were complete. Unknown extra keys are ignored.
        if (!id || dateIt == item.end() || !dateIt->is_string() || !source || !translation || !sourceLanguage
            || !targetLanguage || !app || !modeText || !actionText)
            return std::nullopt;
        const auto uuid = parseUuidText(*id);
        const auto date = parseInternetDateTime(dateIt->get_ref<const std::string&>());
        const auto mode = HistoryEntry::modeFromRawValue(*modeText);
        const auto action = HistoryEntry::actionFromRawValue(*actionText);
        if (!uuid || !date || !mode || !action)
            return std::nullopt;
        // Records that were only shown were never put to use: only rewrites keep that state.
        if (*mode != HistoryEntry::Mode::Rewrite && *action == HistoryEntry::Action::Shown)
            continue;
        out.append(HistoryEntry { .id = *uuid,
            .date = *date,
            .source = *source,
            .translation = *translation,
            .sourceLanguage = *sourceLanguage,
            .targetLanguage = *targetLanguage,
            .appBundleID = *app,
            .mode = *mode,
            .action = *action });
    }
    return out;
}

} // namespace brevanto
