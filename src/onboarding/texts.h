/*
 * Holds the welcome guide's wording as constants, with small functions where a number, a name or a
 * reason has to be put in. The pages read the constants directly, and where the wording depends on
 * a server, a tray or a granted permission, the page picks between two of them. The constants are
 * inline, so every source file that includes them shares one object of each. Nothing here passes
 * through Qt's translation lookup: the text is shown as it is written.
 */
#pragma once

#include <QString>

// Every text of the welcome guide that the user reads.
namespace brevanto::OnboardingTexts {

inline const QString windowTitle = QStringLiteral("Welcome to Brevanto");

// Footer
inline const QString back = QStringLiteral("Back");
inline const QString getStarted = QStringLiteral("Get Started");
inline const QString continueTitle = QStringLiteral("Continue");
inline const QString skipForNow = QStringLiteral("Skip for Now");
inline const QString downloading = QStringLiteral("Downloading…");
inline const QString downloadAndContinue = QStringLiteral("Download & Continue");
inline const QString openBrevanto = QStringLiteral("Open Brevanto");
// position is printed as given, so callers count from 1: stepOf(2, 6) gives "Step 2 of 6". The
// first arg fills %1 and the second %2; a number can't bring in a new place marker, so chaining
// them is enough.
inline QString stepOf(int position, int count)
{
    return QStringLiteral("Step %1 of %2").arg(position).arg(count);
}

// Welcome
inline const QString welcomeTitle = QStringLiteral("Welcome to Brevanto");
inline const QString welcomeSubtitle
    = QStringLiteral("Translate and rewrite what you type, right above your text, in any app on your computer.");
inline const QString pillEveryApp = QStringLiteral("Works in every app");
inline const QString pillPrivate = QStringLiteral("Private by design");
inline const QString pillTone = QStringLiteral("Rewrite in any tone");

// How it works
inline const QString howTitle = QStringLiteral("How it works");
inline const QString howSubtitle = QStringLiteral("Three things to know. That's all there is.");
inline const QString howTypeTitle = QStringLiteral("Type, then pause");
inline const QString howTypeText = QStringLiteral("The translation appears just above your text.");
inline const QString howSelectTitle = QStringLiteral("Select any text");
inline const QString howSelectText = QStringLiteral("Choose Translate, Copy or Paste from the small bar.");
inline const QString howShortcutTitle = QStringLiteral("Use shortcuts");
inline const QString howShortcutText = QStringLiteral("Insert or copy the translation without the mouse.");
// Written out in the form pair() gives for English and French, arrow included.
inline const QString pictureCaption = QStringLiteral("English → French");
inline const QString pictureTranslation = QStringLiteral("Qu'est-ce qu'on mange ?");
// The bar at the end is an ordinary character of the text. The phrase before it is the one tryType
// asks the user to type, so change them together.
inline const QString pictureTyped = QStringLiteral("what's for dinner|");
// howSelectText names these three actions in its sentence, so a renamed action has to be changed
// there too.
inline const QString pictureTranslate = QStringLiteral("Translate");
inline const QString pictureCopy = QStringLiteral("Copy");
inline const QString picturePaste = QStringLiteral("Paste");
inline const QString pictureSelected = QStringLiteral("Tu veux un resto ?");
inline const QString keyCtrl = QStringLiteral("Ctrl");
inline const QString keyAlt = QStringLiteral("Alt");
inline const QString shortcutInsert = QStringLiteral("Insert");
inline const QString shortcutCopy = QStringLiteral("Copy");

// Privacy
inline const QString privacyTitle = QStringLiteral("Private by design");
inline const QString privacySubtitle = QStringLiteral("What you write is yours. Brevanto protects it at every step.");
inline const QString privacyHistoryTitle = QStringLiteral("Encrypted history");
// A promise to the user about how the history is kept: reword it whenever that changes.
inline const QString privacyHistoryText
    = QStringLiteral("Your history is stored only on this computer, encrypted with a key that never leaves it.");
inline const QString privacyWayTitle = QStringLiteral("Encrypted on the way");
inline const QString privacyWayText
    = QStringLiteral("Text you choose to rewrite travels over an encrypted connection.");
inline const QString privacyNeverTitle = QStringLiteral("Never stored, never trained on");
inline const QString privacyNeverText
    = QStringLiteral("We don't keep the text you rewrite, and it isn't used to train AI models.");
inline const QString privacyControlTitle = QStringLiteral("You're in control");
// PrivacyPage shows this when it is told there is a server, and the next text otherwise. Both open
// with the same sentence, so an edit to it belongs in both.
inline const QString privacyControlText
    = QStringLiteral("No ads, no trackers. Delete your account data any time in Settings.");
// Without the product's server there is no account, and no data of it to delete.
inline const QString privacyControlTextWithoutServer
    = QStringLiteral("No ads, no trackers. Clear your history any time in Settings.");
inline const QString privacyLink = QStringLiteral("How Brevanto protects your data");

// Permission
inline const QString permissionGranted = QStringLiteral("Permission granted");
inline const QString permissionAsk = QStringLiteral("Allow Brevanto to read what you type");
// The compiler joins the two pieces into one text; the space that ends the first keeps the words
// apart.
inline const QString permissionSubtitle
    = QStringLiteral("The system calls this accessibility support. It lets Brevanto see the text field you're "
                     "typing in and show the translation above it.");
inline const QString permissionNeverStored = QStringLiteral("What you type is never stored or used to train AI.");
inline const QString permissionPasswords = QStringLiteral("Password fields are always skipped.");
inline const QString permissionPause = QStringLiteral("You can pause Brevanto any time.");
// Takes the place of the button and its hint once the permission is there.
inline const QString permissionReady = QStringLiteral("Access granted — you're ready");
inline const QString permissionOpen = QStringLiteral("Open Accessibility Settings");
inline const QString permissionHint
    = QStringLiteral("Turn on accessibility support in the window that opens, then come back here.");

// Look
inline const QString lookTitle = QStringLiteral("Pick a look");
// The default named here has to agree with LookPage::refresh(), which takes Light when nothing is
// stored.
inline const QString lookSubtitle
    = QStringLiteral("Light is the default. You can switch any time with the button at the top of Brevanto's "
                     "window, or in Settings.");
// The two texts of one button: this one offers the system's look, the next says it is in use. The
// tick is part of the text, as the button gets no icon.
inline const QString matchSystem = QStringLiteral("Match the system instead");
inline const QString matchingSystem = QStringLiteral("✓ Matching the system");
inline const QString glassSwitch = QStringLiteral("Glass surfaces");
// Beside the switch, which cannot be changed: this desktop has no glass material.
inline const QString glassUnavailable = QStringLiteral("Not available on this desktop");
// The accessible name of a look card: a title of "Dark" gives "Dark theme".
inline QString themeAccessible(const QString& title)
{
    return title + QStringLiteral(" theme");
}

// Done
inline const QString doneTitle = QStringLiteral("You're all set");
// Used when DonePage is told that the tray is there.
inline const QString doneSubtitle
    = QStringLiteral("Brevanto lives in the system tray and works quietly in the background.");
// No tray host shows the icon: say how Brevanto's window is reached instead.
inline const QString doneSubtitleWithoutTray
    = QStringLiteral("Brevanto works quietly in the background. To open its window, start Brevanto again or "
                     "choose it in the applications menu.");
inline const QString tryItNow = QStringLiteral("Try it now");
// DonePage puts the numbers 1 to 3 beside these three texts, so their order matters.
inline const QString tryOpen = QStringLiteral("Open a text editor or a chat app.");
inline const QString tryType = QStringLiteral("Type “what's for dinner” and pause for a moment.");
// The shortcut is plain text here and doesn't follow a changed key.
inline const QString tryPress = QStringLiteral("Press Ctrl+Alt+T to swap in the translation.");
inline const QString openAtLogin = QStringLiteral("Open Brevanto when I log in");

// Choose and account
inline const QString chooseTitle = QStringLiteral("Let's get you started");
inline const QString chooseSubtitle
    = QStringLiteral("Create a Brevanto account, or sign in to the one you already have.");
inline const QString newTitle = QStringLiteral("New to Brevanto?");
inline const QString newDetail = QStringLiteral("Create your account and set up Brevanto in a few quick steps.");
inline const QString newAction = QStringLiteral("Get Started");
inline const QString existingTitle = QStringLiteral("Existing user?");
inline const QString existingDetail
    = QStringLiteral("Sign in and pick up right where you left off, with your settings.");
inline const QString existingAction = QStringLiteral("Sign In");
inline const QString signupTitle = QStringLiteral("Create your account");
inline const QString signupSubtitle
    = QStringLiteral("Use Brevanto on every computer with your settings. What you type is never stored.");
inline const QString welcomeBack = QStringLiteral("Welcome back");
inline const QString loginSubtitle = QStringLiteral("Sign in to your Brevanto account.");
inline const QString signedIn = QStringLiteral("Signed in");
// Ends in a space, ready for the name to be appended.
inline const QString signedInAs = QStringLiteral("Signed in as ");
// The provider's name goes in unchanged, so an empty one would leave two spaces in the sentence.
inline QString noAccount(const QString& provider)
{
    return QStringLiteral("There's no Brevanto account for this ") + provider
        + QStringLiteral(" account. Please sign up first.");
}
inline const QString signUp = QStringLiteral("Sign Up");
// Rich text whose link targets are bare words, not addresses. The widget showing it has to handle
// the activated link and map "terms" and "privacy" to their pages itself.
inline const QString termsLine = QStringLiteral(
    "By continuing you agree to the <a href=\"terms\">Terms</a> and <a href=\"privacy\">Privacy Policy</a>.");
inline const QString troubleSigningIn = QStringLiteral("Trouble signing in?");

// Languages
inline const QString languagesTitle = QStringLiteral("Tell us about you");
// This text and the next differ in where the name and languages are kept: in the account, or on
// this computer. Both promise that the download starts now.
inline const QString languagesSubtitle = QStringLiteral(
    "Your name and the languages you'll use. They're saved to your Brevanto account; what you type is not. The "
    "languages download now, so they're ready when you type.");
inline const QString languagesSubtitleWithoutServer = QStringLiteral(
    "Your name and the languages you'll use. They stay on this computer. The languages download now, so they're "
    "ready when you type.");
inline const QString yourName = QStringLiteral("Your name");
inline const QString from = QStringLiteral("From");
inline const QString to = QStringLiteral("To");
inline const QString swapLanguages = QStringLiteral("Swap languages");
inline const QString pickDifferent = QStringLiteral("Pick two different languages.");
// Makes the name that fits pairName in the functions below: "English" and "French" give "English →
// French".
inline QString pair(const QString& from, const QString& to)
{
    return from + QStringLiteral(" → ") + to;
}
inline QString downloadingPair(const QString& pairName)
{
    return QStringLiteral("Downloading ") + pairName + QStringLiteral("… confirm when the system asks.");
}
// The name opens the sentence here and in the two functions that follow, so it is passed without
// closing punctuation.
inline QString pairReady(const QString& pairName)
{
    return pairName + QStringLiteral(" is downloaded and ready");
}
inline QString pairWillDownload(const QString& pairName)
{
    return pairName + QStringLiteral(" will download when you continue");
}
inline QString pairUnavailable(const QString& pairName)
{
    return pairName + QStringLiteral(" isn't available on this computer. Pick another pair.");
}
// "It" needs a line before it that names the pair.
inline const QString downloadsOnce = QStringLiteral("It downloads once, then works without internet.");
// The reason is appended as it comes, with no full stop added: "timed out" gives "Download didn't
// finish: timed out". An empty one leaves the line ending after the colon.
inline QString downloadFailed(const QString& reason)
{
    return QStringLiteral("Download didn't finish: ") + reason;
}

} // namespace brevanto::OnboardingTexts
