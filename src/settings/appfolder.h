#pragma once

#include "core/defaults.h"

#include <QString>
#include <QStringList>

namespace brevanto {

// The one-time carry-over of an earlier install's preferences.
namespace Migration {

// The earlier application identifiers, oldest last; also the earlier secret-store service names.
const QStringList& oldBundleIDs();

// Copies every key of the earlier domains (found in `folder`) that the current domain lacks, once per
// user: the current values win, and among the earlier domains the first in the list wins.
void run(Defaults& current, const QString& folder);

} // namespace Migration

// The data folder that holds the history and the usage-event queue.
namespace AppFolder {

// Resolved once per process on first use (see resolve()); later calls return the same path.
QString path();

// BREVANTO_DATA_DIR when set and not empty (created, nothing moved); otherwise "Brevanto" under the data
// home, into which an earlier "Sorbinel" (else "Dravenpolisse") is moved when "Brevanto" does not exist.
QString resolve(const QString& environmentValue, const QString& dataHome);

} // namespace AppFolder

} // namespace brevanto
