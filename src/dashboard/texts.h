/*
 * Holds the dashboard's wording in one place: constants for fixed texts and small functions where
 * a number, a name or a state decides the sentence. The functions keep no state and put their
 * arguments in unchanged, so shortening, formatting and the decision whether to show a text are
 * left to the caller. Where a noun is inflected, 1 is the only singular. As inline variables, the
 * constants are one object each for the whole program, however many sources include them.
 */
#pragma once

#include "state/dashboardsection.h"

#include <QString>

// Every text of the dashboard and the support operations that the user reads.
namespace brevanto::DashboardTexts {

// ---- Window and sidebar
inline const QString windowTitle = QStringLiteral("Brevanto");
inline const QString sidebarName = QStringLiteral("Pages");

// The switch has no default, so a compiler that warns about unhandled enumerators points at this
// place when a section is added. sectionSymbol is built the same way and needs the new case too.
inline QString sectionTitle(DashboardSection section)
{
    switch (section) {
    case DashboardSection::Overview:
        return QStringLiteral("Home");
    case DashboardSection::History:
        return QStringLiteral("History");
    case DashboardSection::Languages:
        return QStringLiteral("Languages");
    case DashboardSection::Apps:
        return QStringLiteral("Apps");
    case DashboardSection::Settings:
        return QStringLiteral("Settings");
    case DashboardSection::Profile:
        return QStringLiteral("Profile");
    case DashboardSection::Help:
        return QStringLiteral("Help");
    }
    // Reached only by a value outside the cases above, for instance one cast from an integer; the
    // caller gets a null string.
    return {};
}
// These names are identifiers rather than wording: changing one asks for another symbol, so they
// stay as they are when texts are reworded.
inline QString sectionSymbol(DashboardSection section)
{
    switch (section) {
    case DashboardSection::Overview:
        return QStringLiteral("house");
    case DashboardSection::History:
        return QStringLiteral("clock.arrow.circlepath");
    case DashboardSection::Languages:
        return QStringLiteral("globe");
    case DashboardSection::Apps:
        return QStringLiteral("square.grid.2x2");
    case DashboardSection::Settings:
        return QStringLiteral("slider.horizontal.3");
    case DashboardSection::Profile:
        return QStringLiteral("person.crop.circle");
    case DashboardSection::Help:
        return QStringLiteral("questionmark.circle");
    }
    return {};
}
// 3 gives “3 off” and 0 gives “0 off”: leaving the badge out at zero is up to the caller.
inline QString appsOffBadge(int n)
{
    return QString::number(n) + QStringLiteral(" off");
}
inline QString helpTooltip(const QString& email)
{
    return QStringLiteral("Help: email ") + email;
}
inline const QString help = QStringLiteral("Help");
inline const QString helpDescription = QStringLiteral("Opens the Help page");
inline const QString toLight = QStringLiteral("Switch to light theme");
inline const QString toDark = QStringLiteral("Switch to dark theme");

// ---- Shared
inline const QString copy = QStringLiteral("Copy");
inline const QString copied = QStringLiteral("Copied");
inline const QString copyTranslationTip = QStringLiteral("Copy translation");
// A record's Copy button as assistive technology names it, by the record (its text cut short).
inline QString copyRecord(const QString& record)
{
    return QStringLiteral("Copy: ") + record;
}
inline QString copiedRecord(const QString& record)
{
    return QStringLiteral("Copied: ") + record;
}
inline const QString detectAutomatically = QStringLiteral("Detect automatically");
// Carries its own spaces: two names joined as from + pairArrow + to need no others.
inline const QString pairArrow = QStringLiteral(" → ");
inline const QString cancel = QStringLiteral("Cancel");
// The settings page hands this question, clearMessage and clearHistory to its confirm callback in
// that order, so the three have to make sense together.
inline const QString clearQuestion = QStringLiteral("Clear all translation history?");
inline const QString clearMessage
    = QStringLiteral("This deletes every saved translation from this computer. It can't be undone.");
// No ellipsis, because this one confirms the step; clearHistoryEllipsis labels the button that
// asks first.
inline const QString clearHistory = QStringLiteral("Clear History");

// ---- Home
inline const QString anyLanguage = QStringLiteral("Any language");
inline const QString on = QStringLiteral("On");
inline const QString paused = QStringLiteral("Paused");
inline const QString search = QStringLiteral("Search");
// The query is joined in and not passed through arg, so a search for “%1” comes out as typed.
inline QString resultsFor(const QString& text)
{
    return QStringLiteral("Results for “") + text + QStringLiteral("”");
}
inline const QString permissionTitle = QStringLiteral("Brevanto needs permission to read what you type");
// Quotes the label of openSettings twice, so renaming that button means changing this sentence as
// well.
inline const QString permissionSubtitle
    = QStringLiteral("Turn it on once in the dialog that Open Settings shows: choose Turn On to switch on the "
                     "desktop's accessibility support. Already on? Open Settings checks it again.");
inline const QString openSettings = QStringLiteral("Open Settings");
inline QString notDownloaded(const QString& pair)
{
    return pair + QStringLiteral(" isn't downloaded yet");
}
inline const QString downloadsOnce = QStringLiteral("It downloads once, the first time you use it.");
inline const QString download = QStringLiteral("Download");
inline QString notAvailable(const QString& pair)
{
    return pair + QStringLiteral(" isn't available on this computer");
}
inline const QString notAvailableSubtitle
    = QStringLiteral("No language package on this system translates this pair. Choose another pair on the Languages "
                     "page.");
inline const QString chooseLanguages = QStringLiteral("Languages");
inline const QString isOn = QStringLiteral("Brevanto is on");
inline const QString isPaused = QStringLiteral("Brevanto is paused");
inline const QString onSubtitle = QStringLiteral("Translations appear above what you type, in any app.");
inline const QString pausedSubtitle = QStringLiteral("Turn it on to see translations while you type.");
inline const QString from = QStringLiteral("From");
inline const QString to = QStringLiteral("To");
inline const QString swapLanguages = QStringLiteral("Swap languages");
// The settings page uses this text as well, both as the row's label and as the switch's accessible
// name.
inline const QString translateWhileTyping = QStringLiteral("Translate while typing");
inline const QString howItWorks = QStringLiteral("How it works");
inline const QString hide = QStringLiteral("Hide");
// A plain aggregate: the entries of tips fill it by position, so the order of the fields can't
// change without changing each entry.
struct Tip {
    // Points to a string literal, which lives as long as the program, so nobody frees it.
    const char* symbol;
    bool ai;
    QString title;
    QString subtitle;
};
// The array takes its size from the list, so an entry can be added or removed without a count to
// adjust. The shortcuts are written out in the sentences and have to match the key caps on the
// settings page, for example Ctrl+Alt+T for replacing a line.
inline const Tip tips[] = {
    { "keyboard", false, QStringLiteral("Type, then pause"),
        QStringLiteral("The translation appears just above your text, in any app.") },
    { "text.cursor", false, QStringLiteral("Select any text"),
        QStringLiteral("Choose Translate, Copy or Paste from the small bar.") },
    { "command", false, QStringLiteral("Press Ctrl+Alt+T"),
        QStringLiteral("Swaps your sentence for the translation. Ctrl+Alt+C copies it.") },
    { "wand.and.stars", true, QStringLiteral("Rewrite with AI"),
        QStringLiteral(
            "Choose Rewrite (or press Ctrl+Alt+R) and pick a tone: Warm, Professional, Assertive and more.") },
};
inline const QString recentTranslations = QStringLiteral("Recent translations");
inline const QString recentRewrites = QStringLiteral("Recent rewrites");
inline const QString seeAll = QStringLiteral("See all");
inline QString noMatch(const QString& text)
{
    return QStringLiteral("No translations match “") + text + QStringLiteral("”.");
}
// The rewrite shortcut is spelled out here, in noRewritesText and in the last tip; a new
// combination has to reach all three.
inline const QString noRecentRewrites
    = QStringLiteral("No rewrites yet. Choose Rewrite on the bubble (or press Ctrl+Alt+R) and they'll show up here.");
inline const QString noRecentTranslations
    = QStringLiteral("Nothing yet. Translations you insert, copy or rewrite show up here.");
// With week 12 and streak 3 the line reads “12 translations this week · 3 days in a row”; a streak
// of 1 gives “1 day”, and 0 takes the plural.
inline QString statsLine(int week, int streak)
{
    return QString::number(week) + QStringLiteral(" translations this week · ") + QString::number(streak)
        + (streak == 1 ? QStringLiteral(" day") : QStringLiteral(" days")) + QStringLiteral(" in a row");
}

// ---- History
inline const QString historyTitle = QStringLiteral("History");
// The flag picks the list being searched: true for rewrites, false for translations. countSubtitle
// reads it the same way.
inline QString searchPrompt(bool rewrites)
{
    return rewrites ? QStringLiteral("Search rewrites") : QStringLiteral("Search translations");
}
inline QString countSubtitle(int count, bool rewrites)
{
    // The outer choice is the kind, the inner one the number: 1 and true give “1 rewrite”, 0 and
    // false give “0 translations”.
    const QString noun = rewrites ? (count == 1 ? QStringLiteral("rewrite") : QStringLiteral("rewrites"))
                                  : (count == 1 ? QStringLiteral("translation") : QStringLiteral("translations"));
    return QString::number(count) + QLatin1Char(' ') + noun;
}
inline const QString today = QStringLiteral("Today");
inline const QString yesterday = QStringLiteral("Yesterday");
inline const QString copyTranslation = QStringLiteral("Copy Translation");
inline const QString copyOriginal = QStringLiteral("Copy Original");
inline const QString deleteItem = QStringLiteral("Delete");
inline const QString noRewritesYet = QStringLiteral("No rewrites yet");
inline const QString noRewritesText
    = QStringLiteral("Choose Rewrite on the bubble (or press Ctrl+Alt+R) and your rewrites show up here.");
inline const QString noTranslationsYet = QStringLiteral("No translations yet");
inline const QString noTranslationsText = QStringLiteral("Translations you insert, copy or rewrite show up here.");
inline QString noResults(const QString& text)
{
    return QStringLiteral("No Results for “") + text + QStringLiteral("”");
}
inline const QString rewritten = QStringLiteral("Rewritten");
inline const QString tagSelected = QStringLiteral("Selected");
inline const QString tagInserted = QStringLiteral("Inserted");
inline const QString tagCopied = QStringLiteral("Copied");

// ---- Languages
inline const QString languagesTitle = QStringLiteral("Languages");
inline const QString translate = QStringLiteral("Translate");
inline const QString translateTo = QStringLiteral("Translate to");
inline const QString translateFrom = QStringLiteral("Translate from");
inline const QString downloadPair = QStringLiteral("Download a language pair");
inline const QString downloadPairFooter
    = QStringLiteral("Each language pair downloads once, the first time you use it.");
inline const QString waiting = QStringLiteral("Waiting for the system…");
// The tick is part of this text, whereas the settings page puts its own in front of granted.
inline const QString ready = QStringLiteral("Ready ✓");
inline QString readyFrom(const QString& language)
{
    return QStringLiteral("Ready to translate from ") + language;
}
// A Download button's name for assistive technology: the pair it downloads.
inline QString downloadPairNamed(const QString& from, const QString& to)
{
    // The form of arg with two arguments fills both markers in one pass, so a language name
    // containing “%2” would stay as it is; two chained calls would replace it. English and French
    // give “Download English to French”. The parameters hide the constants from and to.
    return QStringLiteral("Download %1 to %2").arg(from, to);
}
inline const QString downloaded = QStringLiteral("Downloaded");
inline const QString notDownloadedShort = QStringLiteral("Not downloaded");
inline const QString unavailable = QStringLiteral("Unavailable");

// ---- Apps
inline const QString appsTitle = QStringLiteral("Apps");
inline const QString appsSubtitle = QStringLiteral("Choose where Brevanto works");
inline const QString searchApps = QStringLiteral("Search apps");
inline const QString allOtherApps = QStringLiteral("All other apps");
// This and othersOff describe the two states of one default: the apps listed below are the
// exceptions, off in the first case and on in the second.
inline const QString othersOn = QStringLiteral("Brevanto works in every app that isn't switched off below.");
inline const QString othersOff = QStringLiteral("Brevanto stays off in apps that aren't switched on below.");
inline const QString turnOnEverywhere = QStringLiteral("Turn On Everywhere");
inline const QString turnOffEverywhere = QStringLiteral("Turn Off Everywhere");
inline const QString addApp = QStringLiteral("Add App…");
inline const QString addAnApp = QStringLiteral("Add an App");
inline const QString add = QStringLiteral("Add");
// A file dialog filter in Qt's form: the part in brackets is the pattern that selects the files,
// so only the word before it may be reworded.
inline const QString desktopFilter = QStringLiteral("Applications (*.desktop)");
inline const QString yourApps = QStringLiteral("Your apps");
// The parameter on hides the constant of that name, so the number is printed. 3 and 8 give “3 of 8
// on”.
inline QString appsOnCount(int on, int total)
{
    return QString::number(on) + QStringLiteral(" of ") + QString::number(total) + QStringLiteral(" on");
}
inline QString noAppsMatch(const QString& text)
{
    return QStringLiteral("No apps match “") + text + QStringLiteral("”.");
}
// Quotes addApp with its ellipsis, so both have to be renamed together.
inline const QString noAppsYet = QStringLiteral("Open an app or choose Add App… to list it here.");
// Describes the same exclusions as neverWatchedValue on the settings page; a new one belongs in
// both texts.
inline const QString appsFooter = QStringLiteral("Terminals, password managers and password fields are always off.");
inline const QString appOn = QStringLiteral("On");
inline const QString appOff = QStringLiteral("Off");

// ---- Profile
inline const QString profileTitle = QStringLiteral("Profile");
inline QString usingSince(const QString& date)
{
    return QStringLiteral("Using Brevanto since ") + date;
}
inline const QString signOut = QStringLiteral("Sign Out");
inline const QString signOutEllipsis = QStringLiteral("Sign Out…");
inline const QString signOutTip = QStringLiteral("Sign this computer out of Brevanto");
inline const QString account = QStringLiteral("Account");
inline const QString signedInWith = QStringLiteral("Signed in with");
inline const QString email = QStringLiteral("Email");
inline const QString privateRelay = QStringLiteral(
    "This is Apple's private relay address: it forwards to your real email, which Brevanto never sees.");
inline const QString signInPrompt = QStringLiteral("Sign in to use the same account on every computer.");
inline const QString aboutYou = QStringLiteral("About you");
inline const QString name = QStringLiteral("Name");
inline const QString iSpeak = QStringLiteral("I speak");
inline const QString iTranslateTo = QStringLiteral("I usually translate to");
// Differs from aboutYouFooterWithoutServer only in the last sentence, which says where the profile
// is kept; an edit to the first sentence has to go into both.
inline const QString aboutYouFooter = QStringLiteral("“I speak” is used when a short phrase is too ambiguous to "
                                                     "detect. Your profile is saved to your Brevanto account.");
inline const QString aboutYouFooterWithoutServer = QStringLiteral(
    "“I speak” is used when a short phrase is too ambiguous to detect. Your profile stays on this computer.");
inline const QString yourStats = QStringLiteral("Your stats");
inline const QString statTranslations = QStringLiteral("Translations");
inline const QString statWords = QStringLiteral("Words translated");
inline const QString statLanguages = QStringLiteral("Languages translated into");
inline const QString statStreak = QStringLiteral("Current streak");
inline const QString statPair = QStringLiteral("Favourite pair");
// 1 gives “1 day”; other numbers, 0 included, take “days”. statsLine forms its own plural by the
// same rule.
inline QString streakDays(int n)
{
    return n == 1 ? QStringLiteral("1 day") : QString::number(n) + QStringLiteral(" days");
}
inline const QString signOutQuestion = QStringLiteral("Sign out of Brevanto?");
inline const QString signOutMessage
    = QStringLiteral("This computer signs out. Your account and settings stay, and you can sign in again any time.");

// ---- Settings
inline const QString settingsTitle = QStringLiteral("Settings");
inline const QString translationSection = QStringLiteral("Translation");
inline const QString selectionBar = QStringLiteral("Show Translate · Copy · Paste when selecting text");
inline const QString appearance = QStringLiteral("Appearance");
inline const QString theme = QStringLiteral("Theme");
inline const QString useGlass = QStringLiteral("Use glass surfaces");
// Set as the accessible description of the disabled glass switch, so that the reason can be spoken
// too; appearanceFooter gives it in print.
inline const QString glassUnavailable = QStringLiteral("Not available on this desktop");
inline const QString appearanceFooter
    = QStringLiteral("The theme applies to this window and the translation bubble. Glass surfaces aren't available "
                     "on this system, so Brevanto uses its plain look on this computer.");
inline const QString rewrite = QStringLiteral("Rewrite");
inline const QString defaultTone = QStringLiteral("Default tone");
// Tells the user what happens to the text, so a change to how rewrites are handled has to be
// reflected here and in both privacy footers.
inline const QString rewriteFooter = QStringLiteral(
    "Rewrite sends the text you choose over a secure connection to create the new version. It isn't stored or used "
    "to train AI.");
inline const QString shortcuts = QStringLiteral("Keyboard shortcuts");
inline const QString shortcutReplace = QStringLiteral("Replace line with translation");
inline const QString shortcutCopy = QStringLiteral("Copy last translation");
inline const QString shortcutRewrite = QStringLiteral("Rewrite selection or line");
inline const QString privacy = QStringLiteral("Privacy");
inline const QString saveHistory = QStringLiteral("Save translation history");
inline const QString neverWatched = QStringLiteral("Never watched");
inline const QString neverWatchedValue = QStringLiteral("Terminals, password managers, password fields");
inline const QString clearHistoryEllipsis = QStringLiteral("Clear History…");
inline const QString accountData = QStringLiteral("Account data");
inline const QString deleteAccountData = QStringLiteral("Delete My Account Data…");
// Shown beside the disabled delete button until the answer comes; a failure replaces it with
// deleteFailed, a success clears and hides the label.
inline const QString deleting = QStringLiteral("Deleting…");
inline const QString deleteFailed = QStringLiteral("Couldn't delete. Try again.");
inline const QString deleteQuestion = QStringLiteral("Delete your account data?");
inline const QString deleteMessage
    = QStringLiteral("This removes your name, languages and usage from Brevanto's servers, and Brevanto starts over "
                     "from the welcome guide. History on this computer stays. It can't be undone.");
inline const QString deleteButton = QStringLiteral("Delete Account Data");
// Used when an account server is configured; privacyFooterWithoutServer takes its place otherwise
// and leaves out what an account keeps. The opening on encrypted history and the closing on
// rewrites are in both, so edit them as a pair.
inline const QString privacyFooter = QStringLiteral(
    "Your history is encrypted and stays on this computer. Your Brevanto account keeps your name, your settings and "
    "what you use Brevanto for (which actions, in which apps, and how long the text was), never what you type. Text "
    "you choose to rewrite is sent over a secure connection only to create the new version.");
inline const QString privacyFooterWithoutServer = QStringLiteral(
    "Your history is encrypted and stays on this computer, and so do your name and your settings. Text you choose "
    "to rewrite is sent over a secure connection only to create the new version.");
// Inside this namespace the name hides the C library's function system, and a using-directive
// elsewhere can make the bare name ambiguous, so it is best written as DashboardTexts::system.
inline const QString system = QStringLiteral("System");
inline const QString accessibilityAccess = QStringLiteral("Accessibility access");
inline const QString granted = QStringLiteral("Granted");
// Appears only while access is missing; refresh swaps it for granted when the trust changes.
inline const QString grantAccess = QStringLiteral("Grant Access…");
inline const QString openAtLogin = QStringLiteral("Open at login");
inline const QString troubleshooting = QStringLiteral("Troubleshooting");
inline const QString openDebugLog = QStringLiteral("Open Debug Log");
inline const QString about = QStringLiteral("About");
inline const QString version = QStringLiteral("Version");
inline const QString welcomeGuide = QStringLiteral("Welcome guide");
inline const QString showAgain = QStringLiteral("Show Again");

// ---- Help
inline const QString helpTitle = QStringLiteral("Help");
inline const QString contactSupport = QStringLiteral("Contact support");
inline const QString emailUs = QStringLiteral("Email us for help");
inline const QString helpBlurb
    = QStringLiteral("Questions, problems or ideas: write to us and a person reads every message.");
inline const QString emailSupport = QStringLiteral("Email Support");
inline const QString copyEmail = QStringLiteral("Copy Email");
// The parameter system hides the constant of that name. A and B give “version (A) and system
// version (B)” inside the sentence. It tells the user all that the email includes, so a further
// item in the email has to be named here.
inline QString helpFooter(const QString& appVersion, const QString& system)
{
    return QStringLiteral("The new email includes your Brevanto version (") + appVersion
        + QStringLiteral(") and system version (") + system
        + QStringLiteral("), nothing else. No mail app? Copy the address into any email app.");
}
inline const QString moreHelp = QStringLiteral("More help");
inline const QString contactForm = QStringLiteral("Contact form");
inline const QString privacySecurity = QStringLiteral("Privacy & security");
// Shows the address as it is given, without checking or shortening it.
inline QString openPage(const QString& hostAndPath)
{
    return QStringLiteral("Open ") + hostAndPath;
}
inline const QString appVersionRow = QStringLiteral("Brevanto version");
inline const QString systemVersionRow = QStringLiteral("System version");
inline const QString needHelp = QStringLiteral("Need help?");

} // namespace brevanto::DashboardTexts
