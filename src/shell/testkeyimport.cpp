#include "shell/testkeyimport.h"

#include "app/keys.h"
#include "core/log.h"

namespace brevanto {

void importTestKeyIfNeeded(Defaults& defaults, Keychain& keychain)
{
    const auto value = defaults.string(Keys::rewriteTestKey);
    if (!value)
        return;
    const QString key = value->trimmed();
    if (!key.isEmpty() && !keychain.save(key, Keychain::testKeyAccount)) {
        Log::info(QStringLiteral("rewrite: couldn't move the test key into the Keychain; kept in the preferences"));
        return;
    }
    defaults.remove(Keys::rewriteTestKey);
    Log::info(QStringLiteral("rewrite: test key moved into the Keychain"));
}

} // namespace brevanto
