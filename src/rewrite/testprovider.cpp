#include "rewrite/testprovider.h"

#include "core/text.h"
#include "net/http.h"

#include <QRegularExpression>
#include <QStringList>

namespace brevanto::TestProvider {

namespace {

std::string utf8(const QString& s)
{
    return s.toStdString();
}

} // namespace

QString systemInstruction()
{
    return QStringList {
        QStringLiteral("You rewrite short pieces of text, such as chat messages and emails, in a requested tone."),
        QStringLiteral("Keep the same language as the original text. Keep the meaning, names, numbers and facts."),
        QStringLiteral("Don't add new information, greetings or sign-offs that aren't in the original."),
        QStringLiteral("Keep roughly the same length, unless the tone asks for something shorter."),
        QStringLiteral("Reply with only the rewritten text: no quotes, no labels, no explanations."),
    }
        .join(QLatin1Char('\n'));
}

QString prompt(const QString& text, RewriteTone tone, bool variation)
{
    QString out;
    if (tone == RewriteTone::Auto) {
        QStringList titles;
        for (const auto& t : RewriteTone::pickable())
            titles << t.title();
        out = QStringLiteral("Pick the one tone from this list that best suits the text: ")
            + titles.join(QStringLiteral(", "))
            + QStringLiteral(".\nOn the first line write \"Tone: \" followed by the tone you picked.\n"
                             "Then, on the next lines, write the text rewritten in that tone.");
    } else {
        out = QStringLiteral("Rewrite this text so it sounds ") + tone.guidance() + QLatin1Char('.');
    }
    if (variation)
        out += QStringLiteral("\nWrite a noticeably different version from any earlier one.");
    out += QStringLiteral("\n\nText:\n") + text;
    return out;
}

nlohmann::json body(const QString& prompt)
{
    return {
        { "systemInstruction", { { "parts", nlohmann::json::array({ { { "text", utf8(systemInstruction()) } } }) } } },
        { "contents",
            nlohmann::json::array(
                { { { "role", "user" }, { "parts", nlohmann::json::array({ { { "text", utf8(prompt) } } }) } } }) },
        { "generationConfig", { { "maxOutputTokens", 2048 } } },
    };
}

std::optional<QUrl> endpoint(const QString& baseAddress, const QString& model)
{
    QString base = Text::trimmed(baseAddress);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    if (base.isEmpty())
        return std::nullopt;
    const QUrl url(
        base + QStringLiteral("/v1beta/models/") + model + QStringLiteral(":generateContent"), QUrl::StrictMode);
    if (!HttpClient::isSafeAddress(url))
        return std::nullopt;
    return url;
}

Answer answer(const nlohmann::json& reply)
{
    Answer out { QString(), QStringLiteral("?") };
    if (!reply.is_object())
        return out;
    const auto candidates = reply.find("candidates");
    if (candidates == reply.end() || !candidates->is_array() || candidates->empty())
        return out;
    // "An array of objects": a candidate list holding anything else is read as holding nothing.
    for (const auto& c : *candidates) {
        if (!c.is_object())
            return out;
    }
    const auto& candidate = candidates->front();
    if (const auto reason = candidate.find("finishReason"); reason != candidate.end() && reason->is_string())
        out.finishReason = QString::fromStdString(reason->get<std::string>());
    const auto content = candidate.find("content");
    if (content == candidate.end() || !content->is_object())
        return out;
    const auto parts = content->find("parts");
    if (parts == content->end() || !parts->is_array())
        return out;
    for (const auto& p : *parts) {
        if (!p.is_object())
            return out;
    }
    QString joined;
    for (const auto& p : *parts) {
        if (const auto thought = p.find("thought"); thought != p.end() && thought->is_boolean() && thought->get<bool>())
            continue;
        if (const auto text = p.find("text"); text != p.end() && text->is_string())
            joined += QString::fromStdString(text->get<std::string>());
    }
    out.text = Text::trimmed(joined);
    return out;
}

Reading toneAndText(const QString& answer, RewriteTone requested)
{
    if (requested != RewriteTone::Auto)
        return { answer, requested };
    // Every newline character ends a line, as the platform's newline set does ("\r\n" ends two).
    static const QRegularExpression newline(QStringLiteral("[\\n\\r\\x{000B}\\x{000C}\\x{0085}\\x{2028}\\x{2029}]"));
    const QStringList lines = answer.split(newline);
    const QString first = lines.value(0);
    if (!first.toLower().startsWith(QLatin1String("tone:")))
        return { answer, RewriteTone::Professional };
    const QString rest = first.mid(5).trimmed().toLower();
    RewriteTone tone = RewriteTone::Professional;
    for (const auto& t : RewriteTone::pickable()) {
        if (rest.startsWith(t.title().toLower())) {
            tone = t;
            break;
        }
    }
    return { Text::trimmed(lines.mid(1).join(QLatin1Char('\n'))), tone };
}

} // namespace brevanto::TestProvider
