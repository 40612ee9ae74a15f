#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace brevanto {

class DashboardWindowController;

// The argument that follows the first occurrence of flag; nothing when the flag is absent or last.
std::optional<QString> argumentAfter(const QStringList& arguments, const QString& flag);

// Renders the windows' pages to PNG files and ends the process directly.
namespace Snapshot {
std::optional<QString> folder(const QStringList& arguments);
void run(const QString& folder, DashboardWindowController& dashboard);
} // namespace Snapshot

// Times sample translations and ends the process directly (status 1 when one failed).
namespace TranslateSelfTest {
bool isRequested(const QStringList& arguments); // "--translate-test" as a whole argument, anywhere
void run();
} // namespace TranslateSelfTest

// Renders the bubble's states to PNG files, then ends the application normally.
namespace OverlaySelfTest {
std::optional<QString> folder(const QStringList& arguments);
void run(const QString& folder);
} // namespace OverlaySelfTest

} // namespace brevanto
