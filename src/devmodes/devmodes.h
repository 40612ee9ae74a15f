#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace brevanto {

// The argument that follows the first occurrence of flag; nothing when the flag is absent or last.
std::optional<QString> argumentAfter(const QStringList& arguments, const QString& flag);

// A command-line mode that replaces the normal launch: it renders or times something and ends the process.
struct DeveloperMode {
    enum class Kind {
        Snapshot, // "--snapshot DIR": the bubble's states and the windows' pages as pictures
        TranslateTest, // "--translate-test": sample translations and their verdict
        OverlayTest, // "--overlay-test DIR": the bubble's looks as pictures, one line per picture
    };
    Kind kind = Kind::Snapshot;
    QString folder; // the pictures' folder, used as written (Snapshot, OverlayTest)
    bool forceWindowPath = false; // "--window" anywhere (TranslateTest)
    friend bool operator==(const DeveloperMode&, const DeveloperMode&) = default;
};

// The mode the arguments ask for, looked at in the order snapshot, translation, bubble. A folder flag
// counts only with an argument after it (the first occurrence wins); "--translate-test" only as a whole
// argument, in any position.
std::optional<DeveloperMode> developerMode(const QStringList& arguments);

// When the arguments ask for no mode but hold a picture mode's flag with nothing after it ("--snapshot" or
// "--overlay-test" last): the one line that says a folder is needed. The launch ends there with status 1,
// before anything is started or a running copy is asked.
std::optional<QString> missingFolder(const QStringList& arguments);

// Runs the mode to its end and returns the process's exit status. Called before anything of the user's is
// touched: the mode claims no running copy, works on built-in preferences and an in-memory history in a
// private temporary folder, reads no secret and records no usage event.
int runDeveloperMode(const DeveloperMode& mode);

} // namespace brevanto
