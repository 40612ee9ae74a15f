#include "shell/testkeyimport.h"

#include "core/log.h"
#include "settings/keys.h"

namespace brevanto {

void importTestKeyIfNeeded(Defaults& defaults, Keychain& keychain)
{
    const auto value = defaults.string(Keys::rewriteTestKey);
    if (!value)
        return;
    const QString key = value->trimmed();
    const auto moved = [&defaults] {
        defaults.remove(Keys::rewriteTestKey);
        Log::info(QStringLiteral("rewrite: test key moved into the Keychain"));
    };
    if (key.isEmpty()) {
        moved();
        return;
    }
    // The keychain answers later; Defaults outlives it (both belong to the composition root).
    keychain.setTestKey(key, [moved](bool ok) {
        if (ok)
            moved();
        else
            Log::info(QStringLiteral("rewrite: couldn't move the test key into the Keychain; kept in the preferences"));
    });
}

} // namespace brevanto
