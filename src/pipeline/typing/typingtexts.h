/*
 * Supplies the wording of the typing pipeline as small inline functions that keep no state and
 * return a new QString at each call. Fixed texts come straight from a literal, while the others
 * join names, counts or reasons supplied by the caller, without checking them. Four kinds of
 * string live side by side: words for the cards, dotted symbol names, log lines and usage event
 * names. Some functions build on others, so a change to the shared arrow or to a shared title
 * reaches the card texts and the log lines made from it.
 */
#pragma once

#include <QString>

// Everything the typing controller shows, logs and records: the translation card of the line being typed,
// the selection bar and its translation card, the problem cards, the More menu, the sign-in nudge and the
// rewrite card. A word used in several places ("Copy", "Back", "Replace") is defined once.
namespace brevanto::TypingTexts {

// Buttons shared by the cards, and the symbols beside them.
inline QString copyTitle()
{
    return QStringLiteral("Copy");
}
inline QString copySymbol()
{
    // The dotted string is a symbol's name and not words to read, so it must not be reworded or
    // translated along with the title it accompanies.
    return QStringLiteral("doc.on.doc");
}
inline QString replaceTitle()
{
    return QStringLiteral("Replace");
}
inline QString replaceSymbol()
{
    return QStringLiteral("arrow.left.arrow.right");
}
inline QString rewriteTitle()
{
    return QStringLiteral("Rewrite");
}
inline QString rewriteSymbol()
{
    return QStringLiteral("wand.and.stars");
}
inline QString back()
{
    return QStringLiteral("Back");
}
inline QString backSymbol()
{
    return QStringLiteral("chevron.left");
}
inline QString copiedCheck()
{
    return QStringLiteral("Copied ✓");
}
inline QString captionArrow()
{
    // The spaces belong to the arrow, so callers add none. The log lines for translations use it
    // too, and a change made for the cards also alters the log.
    return QStringLiteral(" → ");
}
inline QString pair(const QString& sourceName, const QString& targetName)
{
    // pair("English", "German") gives "English → German". The order of the arguments is the
    // direction of the translation.
    return sourceName + captionArrow() + targetName;
}

// The translation card of the line being typed; a button names its key only while pressing the key works.
inline QString insertTitle(bool withKey = true)
{
    // The key is spelled out in the literal, so a different key combination has to be changed here
    // as well as where it is registered. Callers pass false when the key would not work.
    return withKey ? QStringLiteral("Insert  Ctrl+Alt+T") : QStringLiteral("Insert");
}
// The parameter has no default on purpose of overloading: with one, a plain copyTitle() would
// match both this function and the one without parameters and would not compile.
inline QString copyTitle(bool withKey)
{
    return withKey ? QStringLiteral("Copy  Ctrl+Alt+C") : copyTitle();
}
inline QString insertSymbol()
{
    return QStringLiteral("arrow.down.to.line");
}
inline QString backToTranslation()
{
    return QStringLiteral("Back to translation");
}

// Confirmations after a write that went to the clipboard instead.
inline QString copiedPressPaste()
{
    // The sentence holds only if the text is already on the clipboard when it is shown, since
    // Ctrl+V pastes from there.
    return QStringLiteral("Copied — press Ctrl+V to paste");
}
// The same where the text was read from the PRIMARY selection: in those applications (Xt's among them, where
// Ctrl+V pages down) the middle button pastes it.
inline QString copiedClickMiddle()
{
    return QStringLiteral("Copied — click the middle button to paste");
}
inline QString noDirectReplacement()
{
    return QStringLiteral("This app doesn't allow direct replacement");
}

// Shown once near the pointer when a browser of the Chromium family exposes nothing to read.
inline QString browserSilent()
{
    // Chromium reads this switch from its command line at start, so it cannot take effect in a
    // running browser; hence the restart in the caption below. The spelling must stay exact,
    // because the user has to type it.
    return QStringLiteral("This browser shares its text only when started with --force-renderer-accessibility");
}
inline QString browserSilentCaption()
{
    return QStringLiteral("Translating here needs a restart of the browser");
}

// The selection bar.
inline QString translateTitle()
{
    return QStringLiteral("Translate");
}
inline QString translateSymbol()
{
    return QStringLiteral("translate");
}
inline QString pasteTitle()
{
    return QStringLiteral("Paste");
}
inline QString pasteSymbol()
{
    return QStringLiteral("doc.on.clipboard");
}

// The translation of a selection.
inline QString translating()
{
    // The ellipsis is the single character U+2026. Three full stops would not compare equal to it.
    return QStringLiteral("Translating…");
}
inline QString towards(const QString& targetName)
{
    // Starts with a bare arrow instead of captionArrow(), whose leading space would indent a text
    // that has no source name: towards("German") gives "→ German".
    return QStringLiteral("→ ") + targetName;
}

// Problems.
inline QString alreadyIn(const QString& targetName)
{
    // The name is appended as it comes. An empty one would leave the sentence ending in a space,
    // so the caller needs a name ready to display.
    return QStringLiteral("This is already in ") + targetName;
}
inline QString pickAnotherLanguage()
{
    return QStringLiteral("Pick another language in the tray icon's menu");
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
    // Built on pair(), so the direction reads as in a caption: "English → German isn't available
    // yet".
    return pair(sourceName, targetName) + QStringLiteral(" isn't available yet");
}
inline QString translationFailed()
{
    return QStringLiteral("Translation failed");
}

// The More menu and the switch it throws.
inline QString turnOffIn(const QString& appName)
{
    // Takes the application's display name, whereas the log lines further down take its bundle ID.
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

// The rewrite card.
inline QString rewriting()
{
    return QStringLiteral("Rewriting…");
}
inline QString againTitle()
{
    return QStringLiteral("Again");
}
inline QString againSymbol()
{
    return QStringLiteral("arrow.clockwise");
}
inline QString tryAgainTitle()
{
    return QStringLiteral("Try Again");
}
inline QString autoPicked(const QString& toneTitle)
{
    return QStringLiteral("Auto picked ") + toneTitle;
}
inline QString rewriteErrorCaption()
{
    // Follows the button's title, so renaming Rewrite renames this caption too.
    return rewriteTitle();
}

// Debug-log lines.
inline QString switchedTo(const QString& bundleID)
{
    return QStringLiteral("switched to ") + bundleID;
}
inline QString accessGranted()
{
    return QStringLiteral("accessibility access: granted");
}
inline QString accessNotGranted()
{
    return QStringLiteral("accessibility access: NOT granted");
}
inline QString notWatching(const QString& problem)
{
    return QStringLiteral("not watching: ") + problem;
}
inline QString watching(const QString& role, const QString& bundleID)
{
    return QStringLiteral("watching ") + role + QStringLiteral(" in ") + bundleID;
}
inline QString cantPlace(const QString& bundleID)
{
    return QStringLiteral("can't find where the text is on screen in ") + bundleID;
}
inline QString translatedLog(qsizetype length, const QString& source, const QString& target)
{
    // Only the length is passed in, which keeps the typed text itself out of the log.
    // translatedLog(12, "en", "de") gives "translated 12 chars en → de".
    return QStringLiteral("translated ") + QString::number(length) + QStringLiteral(" chars ") + source + captionArrow()
        + target;
}
inline QString needsDownloadLog(const QString& source, const QString& target)
{
    return QStringLiteral("needs download: ") + source + captionArrow() + target;
}
inline QString unsupportedPairLog(const QString& source, const QString& target)
{
    return QStringLiteral("unsupported pair: ") + source + captionArrow() + target;
}
inline QString translationFailedLog(const QString& message)
{
    // The message goes into the line unfiltered, so the caller decides what may appear in the log.
    return QStringLiteral("translation failed: ") + message;
}
inline QString alreadyInTargetLog(const QString& target)
{
    return QStringLiteral("skipped: text is already in ") + target;
}
inline QString selectionLog(qsizetype chars, bool editable)
{
    // The brackets around the choice are needed: + binds tighter than ?:, and without them the
    // joined string would become the condition. selectionLog(42, true) gives "selection: 42
    // characters, editable: true".
    return QStringLiteral("selection: ") + QString::number(chars) + QStringLiteral(" characters, editable: ")
        + (editable ? QStringLiteral("true") : QStringLiteral("false"));
}
inline QString noDownloaderLog()
{
    return QStringLiteral("language download: not available");
}
// The error's sentence only: never the text, a key or a token.
inline QString rewriteFailedLog(const QString& sentence)
{
    return QStringLiteral("rewrite failed: ") + sentence;
}
// Why Insert wrote nothing, Ctrl+Alt+R asked for no rewrite or Copy copied nothing (each beeps then): never the field's
// text.
inline QString insertGaveUpLog(const QString& why)
{
    // The reason continues the sentence after a colon, which is why the reason texts below start
    // in lower case and have no full stop. With emptyLineReason() the line is "insert: nothing
    // written: the caret's line is empty".
    return QStringLiteral("insert: nothing written: ") + why;
}
inline QString rewriteGaveUpLog(const QString& why)
{
    return QStringLiteral("rewrite: nothing asked: ") + why;
}
inline QString copyGaveUpLog(const QString& why)
{
    return QStringLiteral("copy: nothing copied: ") + why;
}
inline QString notTrustedReason()
{
    return QStringLiteral("accessibility access not granted");
}
inline QString accountInactiveReason()
{
    return QStringLiteral("the account is not active");
}
inline QString unreadableReason(const QString& problem)
{
    // The problem stands in brackets after the general reason. userReadFailure picks this text
    // when the last read did get an answer but yielded no line, including a focus without text
    // once the retries are used up.
    return QStringLiteral("the focused line can't be read (") + problem + u')';
}
// Every read met a call that was refused or ran out of time.
inline QString unansweredReason(const QString& problem, int reads)
{
    // The count includes the first read, as userReadFailure passes the number of the read that
    // gave up: 1 ends in "read 1 time)", 4 in "read 4 times)".
    return QStringLiteral("the application did not answer in time (") + problem + QStringLiteral("; read ")
        + QString::number(reads) + (reads == 1 ? QStringLiteral(" time)") : QStringLiteral(" times)"));
}
inline QString emptyLineReason()
{
    return QStringLiteral("the caret's line is empty");
}
inline QString alreadyTranslatedReason()
{
    return QStringLiteral("the line already holds the translation");
}
inline QString privateFocusReason(const QString& problem)
{
    return QStringLiteral("the clipboard is left alone here (") + problem + u')';
}
inline QString noPlaceReason()
{
    return QStringLiteral("the line has no place on the screen");
}
inline QString noTranslationReason()
{
    return QStringLiteral("no translation is shown");
}
inline QString insertTranslationGone()
{
    return QStringLiteral("the card's translation is no longer kept");
}
inline QString insertNotTranslated(const QString& reason)
{
    // The reason is put inside brackets, so one that carries its own brackets ends up nested.
    return QStringLiteral("the line was not translated (") + reason + u')';
}

// Usage events and their details.
inline QString eventShown()
{
    // Event names are identifiers: the part before the dot groups them by feature, the part after
    // it says what happened. Code that matches events by name has to change together with these
    // strings.
    return QStringLiteral("translation.shown");
}
inline QString eventProblem()
{
    return QStringLiteral("translation.problem");
}
inline QString eventInserted()
{
    return QStringLiteral("translation.inserted");
}
inline QString eventCopied()
{
    return QStringLiteral("translation.copied");
}
inline QString eventReplaced()
{
    return QStringLiteral("translation.replaced");
}
inline QString resultReplaced()
{
    return QStringLiteral("replaced");
}
// The counterpart of "replaced", for a text that went to the clipboard because it was not written
// over the original.
inline QString resultCopiedInstead()
{
    return QStringLiteral("copied instead");
}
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
    // Belongs to the selection group although the function's name does not say so.
    return QStringLiteral("selection.same_language");
}
inline QString eventNudgeShown()
{
    // Within a part, words are joined by an underscore; the dot only separates the group from what
    // happened.
    return QStringLiteral("sign_in.nudge_shown");
}
inline QString eventRewriteRequested()
{
    return QStringLiteral("rewrite.requested");
}
inline QString eventRewriteDone()
{
    return QStringLiteral("rewrite.done");
}
inline QString eventRewriteFailed()
{
    return QStringLiteral("rewrite.failed");
}
inline QString eventRewriteCopied()
{
    return QStringLiteral("rewrite.copied");
}
inline QString eventRewriteReplaced()
{
    return QStringLiteral("rewrite.replaced");
}
inline QString eventRewriteBack()
{
    return QStringLiteral("rewrite.back");
}
inline QString fromTyping()
{
    return QStringLiteral("typing");
}
inline QString fromSelection()
{
    return QStringLiteral("selection");
}
inline QString yesNo(bool value)
{
    // Not interchangeable with the wording in selectionLog, which writes a bool as true or false.
    return value ? QStringLiteral("yes") : QStringLiteral("no");
}

} // namespace brevanto::TypingTexts
