#include "core/json.h"

#include <nlohmann/json.hpp>

namespace brevanto::Json {

bool nestingWithin(const QByteArray& bytes, int maxDepth)
{
    int depth = 0;
    bool inString = false;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        if (inString) {
            if (c == '\\')
                ++i; // the escaped character, whatever it is
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth)
                return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth; // a stray closing bracket makes the text invalid, which the parser finds
        }
    }
    return true;
}

std::optional<nlohmann::json> parse(const QByteArray& bytes)
{
    if (!nestingWithin(bytes))
        return std::nullopt;
    auto value = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

} // namespace brevanto::Json
