#pragma once

#include "updater/appupdater.h"

#include <QStringList>

namespace brevanto::test {

// What the updater told the user, one line per message: "available <version>[ gentle]", "up to date
// <version>" or "failed: <reason>".
class RecordingNotifier final : public UpdateNotifier {
public:
    void updateAvailable(const UpdateInfo& info, const QString&, bool gentle) override
    {
        calls << QStringLiteral("available %1%2").arg(info.version, gentle ? " gentle" : "");
    }
    void upToDate(const QString& current) override { calls << "up to date " + current; }
    void checkFailed(const QString& reason) override { calls << "failed: " + reason; }
    QStringList calls;
};

} // namespace brevanto::test
