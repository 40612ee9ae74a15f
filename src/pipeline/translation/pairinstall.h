#pragma once

#include "platform/translation.h"

#include <QString>

#include <functional>
#include <optional>

namespace brevanto {

class Scheduler;

// Makes a language pair installed: the catalogue's packages go to the system installer, whose prompt is the
// user's confirmation. A pair with nothing to install succeeds only when it is installed already; a busy
// installer refuses. done(std::nullopt) on success, else the reason the user reads; always on a later turn
// of the loop, once. Every window that downloads a pair goes through this one rule.
void installPair(TranslationEngine& engine, PackageInstaller& installer, Scheduler& scheduler, const QString& from,
    const QString& to, std::function<void(std::optional<QString> error)> done);

} // namespace brevanto
