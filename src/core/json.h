#pragma once

#include <QByteArray>

#include <nlohmann/json_fwd.hpp>

#include <optional>

// Reading JSON that comes from outside the process: a server's reply, a file on disk.
namespace brevanto::Json {

// The deepest nesting of arrays and objects any such text may have. Far deeper than anything Brevanto or its
// servers write, and far from the end of the stack for whatever walks a value recursively (copying, comparing,
// converting or printing it).
inline constexpr int maxNesting = 64;

// Whether no array or object in the text is nested deeper than maxDepth. Counted over the raw bytes (brackets
// inside strings skipped) before anything is parsed, so that no reader that descends recursively ever sees a
// deeper value.
bool nestingWithin(const QByteArray& bytes, int maxDepth = maxNesting);

// The text as a JSON value; nothing when it is not JSON or is nested deeper than maxNesting.
std::optional<nlohmann::json> parse(const QByteArray& bytes);

} // namespace brevanto::Json
