#pragma once

#include <QString>

// Every sentence the rewriter hands to the user, in one place.
namespace brevanto::RewriteTexts {

inline const QString unavailable = QStringLiteral("Rewrite isn't available right now. Try again later.");
// Neither the product's server nor a test key: no later attempt can succeed.
inline const QString needsServer
    = QStringLiteral("Rewrite needs Brevanto's server, and this copy of Brevanto isn't set up with one.");
inline const QString busy = QStringLiteral("Rewrite is busy right now. Try again in a moment.");
inline const QString cannotConnect
    = QStringLiteral("Rewrite couldn't connect. Check your internet connection and try again.");
inline const QString empty = QStringLiteral("Couldn't rewrite this text. Try another tone or try again.");

} // namespace brevanto::RewriteTexts
