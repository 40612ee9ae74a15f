#pragma once

#include "core/defaults.h"
#include "settings/keychain.h"

namespace brevanto {

// Moves a rewrite test key left in the preferences ("RewriteTestKey") into the secret store. The
// preference is removed only once the key is safely stored (or was blank), so a store that is not
// available loses nothing; the key itself is never logged. The store's answer comes later.
void importTestKeyIfNeeded(Defaults& defaults, Keychain& keychain);

} // namespace brevanto
