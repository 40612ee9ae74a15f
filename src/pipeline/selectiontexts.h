#pragma once

#include <QString>

// What the selection bar, its translation card, the problem cards, the More menu and the sign-in nudge
// show, log and record.
namespace brevanto::SelectionTexts {

// The selection bar.
inline QString translateTitle()
{
    return QStringLiteral("Translate");
}
inline QString translateSymbol()
{
    return QStringLiteral("translate");
}
inline QString rewriteTitle()
{
    return QStringLiteral("Rewrite");
}
inline QString rewriteSymbol()
{
    return QStringLiteral("wand.and.stars");
}
inline QString copyTitle()
{
    return QStringLiteral("Copy");
}
inline QString copySymbol()
{
    return QStringLiteral("doc.on.doc");
}
inline QString pasteTitle()
{
    return QStringLiteral("Paste");
}
inline QString pasteSymbol()
{
    return QStringLiteral("doc.on.clipboard");
}
inline QString backTitle()
{
    return QStringLiteral("Back");
}
inline QString copiedCheck()
{
    return QStringLiteral("Copied ✓");
}

// The translation of a selection.
inline QString translating()
{
    return QStringLiteral("Translating…");
}
inline QString towards(const QString& targetName)
{
    return QStringLiteral("→ ") + targetName;
}
inline QString pair(const QString& sourceName, const QString& targetName)
{
    return sourceName + QStringLiteral(" → ") + targetName;
}
inline QString replaceTitle()
{
    return QStringLiteral("Replace");
}
inline QString replaceSymbol()
{
    return QStringLiteral("arrow.left.arrow.right");
}

// Problems.
inline QString alreadyIn(const QString& targetName)
{
    return QStringLiteral("This is already in ") + targetName;
}
inline QString pickAnotherLanguage()
{
    return QStringLiteral("Pick another language in the menu bar");
}
inline QString needsDownload()
{
    return QStringLiteral("Needs a one-time download first");
}
inline QString downloadTitle()
{
    return QStringLiteral("Download");
}
inline QString downloadSymbol()
{
    return QStringLiteral("arrow.down.circle");
}
inline QString notAvailableYet(const QString& sourceName, const QString& targetName)
{
    return pair(sourceName, targetName) + QStringLiteral(" isn't available yet");
}
inline QString translationFailed()
{
    return QStringLiteral("Translation failed");
}

// The More menu and the switch it throws.
inline QString turnOffIn(const QString& appName)
{
    return QStringLiteral("Turn Off in ") + appName;
}
inline QString turnOffSymbol()
{
    return QStringLiteral("nosign");
}
inline QString chooseApps()
{
    return QStringLiteral("Choose Apps…");
}
inline QString chooseAppsSymbol()
{
    return QStringLiteral("square.grid.2x2");
}
inline QString offIn(const QString& appName)
{
    return QStringLiteral("Brevanto is off in ") + appName;
}
inline QString undoTitle()
{
    return QStringLiteral("Undo");
}
inline QString undoSymbol()
{
    return QStringLiteral("arrow.uturn.backward");
}
inline QString backOnIn(const QString& appName)
{
    return QStringLiteral("Brevanto is back on in ") + appName;
}

// The sign-in nudge.
inline QString signInToUse()
{
    return QStringLiteral("Sign in to use Brevanto");
}
inline QString finishSettingUp()
{
    return QStringLiteral("Finish setting up Brevanto to use it");
}
inline QString nudgeCaption()
{
    return QStringLiteral("Brevanto");
}
inline QString signInTitle()
{
    return QStringLiteral("Sign In");
}
inline QString setUpTitle()
{
    return QStringLiteral("Set Up");
}
inline QString signInSymbol()
{
    return QStringLiteral("person.crop.circle");
}
inline QString notNowTitle()
{
    return QStringLiteral("Not Now");
}
inline QString notNowSymbol()
{
    return QStringLiteral("xmark");
}

// Debug-log lines.
inline QString selectionLogLine(qsizetype chars, bool editable)
{
    return QStringLiteral("selection: ") + QString::number(chars) + QStringLiteral(" characters, editable: ")
        + (editable ? QStringLiteral("true") : QStringLiteral("false"));
}
inline QString noDownloader()
{
    return QStringLiteral("language download: not available");
}

// Usage events and their details.
inline QString eventBarShown()
{
    return QStringLiteral("selection.bar_shown");
}
inline QString eventSelectionCopied()
{
    return QStringLiteral("selection.copied");
}
inline QString eventSelectionPasted()
{
    return QStringLiteral("selection.pasted");
}
inline QString eventSelectionTranslated()
{
    return QStringLiteral("selection.translated");
}
inline QString eventSameLanguage()
{
    return QStringLiteral("selection.same_language");
}
inline QString eventProblem()
{
    return QStringLiteral("translation.problem");
}
inline QString eventTranslationCopied()
{
    return QStringLiteral("translation.copied");
}
inline QString eventTranslationReplaced()
{
    return QStringLiteral("translation.replaced");
}
inline QString eventNudgeShown()
{
    return QStringLiteral("sign_in.nudge_shown");
}
inline QString yesNo(bool value)
{
    return value ? QStringLiteral("yes") : QStringLiteral("no");
}
inline QString fromSelection()
{
    return QStringLiteral("selection");
}

} // namespace brevanto::SelectionTexts
