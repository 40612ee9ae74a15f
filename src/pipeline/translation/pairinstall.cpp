/*
 * Asks the engine which packages a pair needs, then hands them to the installer or posts an
 * answer, so that done never runs inside the call when nothing is installed.
 */
#include "pipeline/translation/pairinstall.h"

#include "core/scheduler.h"
#include "pipeline/translation/translationtexts.h"

namespace brevanto {

void installPair(TranslationEngine& engine, PackageInstaller& installer, Scheduler& scheduler, const QString& from,
    const QString& to, std::function<void(std::optional<QString> error)> done)
{
    const QStringList packages = engine.packagesFor(from, to);
    if (packages.isEmpty()) {
        // Read before posting, so the task carries a plain bool and needs no reference to the
        // engine.
        const bool installed = engine.status(from, to) == PairStatus::Installed;
        scheduler.post([done = std::move(done), installed] {
            done(installed ? std::nullopt : std::optional<QString>(TranslationTexts::noPackages()));
        });
    } else if (installer.isInstalling()) {
        scheduler.post([done = std::move(done)] { done(TranslationTexts::installerBusy()); });
    } else {
        installer.install(packages, std::move(done));
    }
}

} // namespace brevanto
