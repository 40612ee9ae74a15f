/*
 * Reads the argument list for a developer mode or for the line about a missing folder, both by way
 * of argumentAfter's bounds check.
 */
#include "devmodes/devmodes.h"

#include "devmodes/texts.h"

namespace brevanto {

std::optional<QString> argumentAfter(const QStringList& arguments, const QString& flag)
{
    const qsizetype at = arguments.indexOf(flag);
    // With { "app", "--snapshot" }, at is 1 and at + 1 equals the size 2, so nothing is returned.
    if (at < 0 || at + 1 >= arguments.size())
        return std::nullopt;
    return arguments.at(at + 1);
}

std::optional<DeveloperMode> developerMode(const QStringList& arguments)
{
    if (const auto folder = argumentAfter(arguments, QStringLiteral("--snapshot")))
        return DeveloperMode { DeveloperMode::Kind::Snapshot, *folder, false };
    if (arguments.contains(QStringLiteral("--translate-test")))
        return DeveloperMode { DeveloperMode::Kind::TranslateTest, {}, arguments.contains(QStringLiteral("--window")) };
    if (const auto folder = argumentAfter(arguments, QStringLiteral("--overlay-test")))
        return DeveloperMode { DeveloperMode::Kind::OverlayTest, *folder, false };
    return std::nullopt;
}

std::optional<QString> missingFolder(const QStringList& arguments)
{
    // A mode that was found wins over an incomplete flag: "--translate-test --snapshot" runs the
    // translation test instead of asking for a folder.
    if (developerMode(arguments))
        return std::nullopt;
    for (const QString& flag : { QStringLiteral("--snapshot"), QStringLiteral("--overlay-test") }) {
        if (arguments.contains(flag))
            return DevModeTexts::folderNeeded(flag);
    }
    return std::nullopt;
}

} // namespace brevanto
