/*
 * Draws widgets off screen in a chosen look and saves each as a PNG in one folder. run() drives
 * this: it checks the folder, renders the bubble cards without waiting, then suspends after
 * showing each guide and dashboard page so that the page can settle before it is drawn. One ledger
 * hears about each picture, also when its page could not be built, and its verdict is the number
 * given to finished. The application's look is shared state, set before a page is built and handed
 * back to the system at the end. The sample tables feed the history records, the drawn icons and
 * the desktop entries.
 */
#include "devmodes/snapshot.h"

#include "bubble/overlaypanel.h"
#include "core/rewritetone.h"
#include "devmodes/pictures.h"
#include "ui/theme.h"

#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

namespace brevanto::Snapshot {

namespace {

constexpr Duration guideSettle { 500 };
constexpr Duration dashboardSettle { 600 };
constexpr qreal guideScale = 1.5;
constexpr qreal dashboardScale = 2;
const QSize dashboardSize(760, 900);

// One id serves three purposes: the application id in the history records, the lookup key of the
// drawn icon and the base name of the files written for the entry.
struct SampleApp {
    const char* id;
    const char* name;
    // Written as 0xRRGGBB without alpha. QColor ignores the alpha of a QRgb, so the tile still
    // comes out opaque.
    QRgb colour;
};
const SampleApp sampleApps[] = {
    { "com.github.eneshecan.WhatsAppForLinux", "WhatsApp", 0x25D366 },
    { "com.slack.Slack", "Slack", 0x4A154B },
    { "org.mozilla.Thunderbird", "Thunderbird", 0x0A84FF },
    { "org.signal.Signal", "Signal", 0x3A76F0 },
    { "google-chrome", "Google Chrome", 0xEA4335 },
};

struct SampleRow {
    const char* source;
    const char* translation;
    const char* to;
    int app; // into sampleApps
};
// sampleHistory() walks these rows modulo 10, so a row added or removed means changing that number
// too. Each app value must stay below 5, the length of sampleApps.
const SampleRow sampleRows[] = {
    { "what's for dinner", "Qu'est-ce qu'on mange ce soir ?", "fr", 0 },
    { "Can we move the meeting to Friday?", "Pouvons-nous déplacer la réunion à vendredi ?", "fr", 1 },
    { "Thanks for the quick reply", "Merci pour la réponse rapide", "fr", 2 },
    { "I'll send the invoice tomorrow", "J'enverrai la facture demain", "fr", 2 },
    { "See you at the station", "On se voit à la gare", "fr", 3 },
    { "How are you doing today?", "आज आप कैसे हैं?", "hi", 0 },
    { "Happy birthday! Have a great day", "जन्मदिन मुबारक हो! आपका दिन शुभ हो", "hi", 0 },
    { "The design looks great", "Le design est superbe", "fr", 4 },
    { "Let me check and get back to you", "Laisse-moi vérifier et je reviens vers toi", "fr", 1 },
    { "Where is the nearest pharmacy?", "Où est la pharmacie la plus proche ?", "fr", 4 },
};

// The comparison is exact and case-sensitive. The pointer leads into a static array, so callers
// may keep it and must not delete it.
const SampleApp* findApp(const QString& id)
{
    for (const SampleApp& app : sampleApps)
        if (id == QLatin1String(app.id))
            return &app;
    return nullptr;
}

// The bubble's five states for the pictures; every handler does nothing.
struct BubbleState {
    // First part of the picture's file name. Two states with the same name would write to the same
    // file.
    QString name;
    OverlayPanel::Card card;
};

QList<BubbleState> bubbleStates()
{
    const QRectF anchor(200, 200, 300, 20);
    const QList<OverlayMenuItem> more { { .title = QStringLiteral("Turn Off in Slack"), .handler = [] {} } };
    enum class Look { Plain, Primary, AI };
    // One Look sets both flags, so an action built here can be primary or AI but not both.
    const auto action = [](const char* title, const char* symbol, Look look = Look::Plain) {
        return OverlayAction { .title = QString::fromUtf8(title),
            .symbol = QString::fromLatin1(symbol),
            .isPrimary = look == Look::Primary,
            .isAI = look == Look::AI,
            .handler = [] {} };
    };
    QList<OverlayTab> tones;
    for (const RewriteTone tone : RewriteTone::allCases())
        tones << OverlayTab { .title = tone.title(), .isSelected = tone == RewriteTone::Warm, .handler = [] {} };
    // A copy, so that the card still loading shows the tones alone while the finished rewrite has
    // the back tab in front of them.
    QList<OverlayTab> withBack = tones;
    withBack.prepend({ .symbol = QStringLiteral("chevron.left"),
        .toolTip = QStringLiteral("Back to translation"),
        .handler = [] {} });

    QList<BubbleState> states;
    OverlayPanel::Card bubble;
    bubble.text = QStringLiteral("Qu'est-ce qu'on mange ce soir ?");
    bubble.caption = QStringLiteral("English → French");
    bubble.actions = { action("Insert  Ctrl+Alt+T", "arrow.down.to.line", Look::Primary),
        action("Copy  Ctrl+Alt+C", "doc.on.doc"), action("Rewrite", "wand.and.stars", Look::AI) };
    bubble.more = more;
    states << BubbleState { QStringLiteral("bubble"), bubble };

    OverlayPanel::Card rewrite;
    rewrite.text = QStringLiteral("Thank you so much for getting back to me so quickly — I really appreciate it!");
    rewrite.caption = QStringLiteral("Warm");
    rewrite.tabs = withBack;
    rewrite.actions = { action("Replace", "arrow.left.arrow.right", Look::Primary), action("Copy", "doc.on.doc"),
        action("Again", "arrow.clockwise") };
    states << BubbleState { QStringLiteral("rewrite"), rewrite };

    OverlayPanel::Card rewriting;
    rewriting.text = QStringLiteral("Rewriting…");
    rewriting.caption = QStringLiteral("Warm");
    rewriting.tabs = tones;
    rewriting.loading = true;
    states << BubbleState { QStringLiteral("rewriting"), rewriting };

    OverlayPanel::Card download;
    download.text = QStringLiteral("Needs a one-time download first");
    download.caption = QStringLiteral("English → German");
    download.tone = OverlayPanel::Tone::Warning;
    download.actions = { action("Download", "arrow.down.circle", Look::Primary) };
    states << BubbleState { QStringLiteral("needsdownload"), download };

    // Text and caption stay unset: this card consists of its actions and the menu.
    OverlayPanel::Card bar;
    bar.actions = { action("Translate", "translate", Look::Primary), action("Rewrite", "wand.and.stars", Look::AI),
        action("Copy", "doc.on.doc"), action("Paste", "doc.on.clipboard") };
    bar.more = more;
    states << BubbleState { QStringLiteral("selectionbar"), bar };

    // Set in one place at the end, so that a state added above gets the anchor too.
    for (BubbleState& state : states)
        state.card.anchor = anchor;
    return states;
}

QString look(bool dark)
{
    return dark ? QStringLiteral("dark") : QStringLiteral("light");
}

// The bubble pictures, one after another without waits: each on a fresh panel, drawn right after it was
// shown and before the event loop could put it on a screen.
void renderBubbles(const Environment& env, const QString& folder, Pictures::Ledger& ledger)
{
    // Without a screen the scale falls back to 1; on a screen with a ratio of 2 the panels are
    // rendered at 2.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const qreal scale = screen ? screen->devicePixelRatio() : 1.0;
    // Two by two by five passes give 20 file names, from bubble-glass-dark to
    // selectionbar-paper-light.
    for (const bool glass : { true, false }) {
        for (const bool dark : { true, false }) {
            for (const BubbleState& state : bubbleStates()) {
                OverlayPanel panel(env.scheduler);
                // The look has to be in place before show(), because the panel is drawn right
                // after it, with no turn of the event loop in which it could repaint.
                env.setAppearance(dark);
                panel.show(state.card);
                const QString name
                    = QStringLiteral("%1-%2-%3")
                          .arg(state.name, glass ? QStringLiteral("glass") : QStringLiteral("paper"), look(dark));
                ledger.note(QDir(folder).filePath(name + QStringLiteral(".png")),
                    Pictures::write(Pictures::renderPanel(panel, scale), folder, name));
                panel.hide();
            }
        }
    }
    // The last pass leaves the light look set, so the choice goes back to the system here.
    env.setAppearance(std::nullopt);
}

// A page laid out as on screen without reaching a screen.
void prepare(QWidget& page)
{
    // Must come before show(). The widget then counts as visible to Qt and gets its layout, but no
    // window appears.
    page.setAttribute(Qt::WA_DontShowOnScreen);
    page.show();
}

// A dashboard page framed to the dashboard's content size on the paper colour. The page takes the whole
// frame, as in the window: its scrolling list fills the height and its content starts at the top.
std::unique_ptr<QWidget> framed(std::unique_ptr<QWidget> page, bool dark)
{
    auto frame = std::make_unique<QWidget>();
    frame->setFixedSize(dashboardSize);
    QPalette palette = frame->palette();
    palette.setColor(QPalette::Window, Theme::paper(dark));
    frame->setPalette(palette);
    // Fills the frame with the palette's Window colour, so that whatever the page leaves bare
    // shows the paper colour.
    frame->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(frame.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The layout belongs to the frame, so addWidget() makes the frame the page's parent. release()
    // hands the ownership over, and deleting the frame deletes the page.
    layout->addWidget(page.release());
    return frame;
}

} // namespace

QList<HistoryEntry> sampleHistory(const QDateTime& now)
{
    QList<HistoryEntry> entries;
    // The age grows with each step: 4.6 hours are added while c % 3 changes by +1 or -2, so the
    // gaps are 5.6, 5.6 and 2.6 hours in turn. Record 0 is dated now and record 33 lies 151.8
    // hours back, which keeps the list newest first without sorting.
    for (int c = 0; c < 34; ++c) {
        const SampleRow& row = sampleRows[c % 10];
        const double hours = 4.6 * c + c % 3;
        HistoryEntry entry;
        entry.date = now.addMSecs(-qRound64(hours * 3600 * 1000));
        // The texts hold characters outside Latin-1 and must be read as UTF-8; the language codes
        // and ids are plain ASCII.
        entry.source = QString::fromUtf8(row.source);
        entry.translation = QString::fromUtf8(row.translation);
        entry.sourceLanguage = QStringLiteral("en");
        entry.targetLanguage = QString::fromLatin1(row.to);
        entry.appBundleID = QString::fromLatin1(sampleApps[row.app].id);
        entry.mode = c % 4 == 0 ? HistoryEntry::Mode::Selection : HistoryEntry::Mode::Typing;
        // Divisibility by 5 is tested first, so record 0, which 7 divides as well, is Replaced.
        // Records 7, 14, 21 and 28 are Copied, and record 1 is Shown.
        entry.action = c % 5 == 0 ? HistoryEntry::Action::Replaced
            : c % 7 == 0          ? HistoryEntry::Action::Copied
                                  : HistoryEntry::Action::Shown;
        entries << entry;
    }
    return entries;
}

QIcon sampleAppIcon(const QString& desktopID)
{
    // An id outside the sample table yields a null icon, not a blank tile.
    const SampleApp* app = findApp(desktopID);
    if (!app)
        return {};
    // A rounded tile in the application's colour with its initial.
    QIcon icon;
    // Each size is drawn on its own, so nothing is scaled: at 64 pixels the corner radius is 14.08
    // and the letter 32 pixels high.
    for (const int size : { 32, 64, 128 }) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath tile;
        tile.addRoundedRect(QRectF(0, 0, size, size), size * 0.22, size * 0.22);
        p.fillPath(tile, QColor(app->colour));
        QFont font = QGuiApplication::font();
        font.setPixelSize(size / 2);
        font.setBold(true);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, QString(QChar(QLatin1Char(app->name[0]))));
        // The painter has to let go of the pixmap before the icon takes a copy.
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

void writeSampleDesktopEntries(const QString& folder)
{
    QDir().mkpath(folder);
    for (const SampleApp& app : sampleApps) {
        const QString id = QString::fromLatin1(app.id);
        const QString iconPath = QDir(folder).filePath(id + QStringLiteral(".png"));
        sampleAppIcon(id).pixmap(128).save(iconPath);
        QFile entry(QDir(folder).filePath(id + QStringLiteral(".desktop")));
        // An entry that cannot be opened is skipped and the remaining ones are still written. One
        // that exists is replaced.
        if (!entry.open(QIODevice::WriteOnly | QIODevice::Truncate))
            continue;
        entry.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nIcon=%2\nExec=true\n")
                        .arg(QString::fromUtf8(app.name), iconPath)
                        .toUtf8());
    }
}

// The environment, folder and callback are taken by value, so they live in the coroutine's frame
// across the waits. The scheduler and defaults inside the environment are references and must
// outlive the run. setAppearance, printError and finished are called without a check and must be
// set.
Task run(Environment env, QString folder, std::function<void(int)> finished)
{
    if (const std::optional<QString> problem = Pictures::folderProblem(folder)) {
        env.printError(*problem);
        finished(1);
        co_return;
    }
    Pictures::Ledger ledger;
    if (env.loadLanguages)
        env.loadLanguages();
    renderBubbles(env, folder, ledger);

    if (env.guidePage) {
        env.setAppearance(false);
        for (int step = 0; step < 9; ++step) {
            const QString name = QStringLiteral("onboarding-%1").arg(step + 1);
            std::unique_ptr<QWidget> page = env.guidePage(step);
            // Stays false when no page was built, so that the picture is noted as missing and the
            // run moves on without a wait.
            bool written = false;
            if (page) {
                prepare(*page);
                // Control goes back to the event loop here, so posted layout work and timers can
                // run before the page is drawn.
                co_await sleepFor(guideSettle);
                written = Pictures::write(Pictures::render(page.get(), guideScale), folder, name);
            }
            ledger.note(QDir(folder).filePath(name + QStringLiteral(".png")), written);
        }
    }

    if (env.dashboardPage) {
        for (const QString& section : env.dashboardSections) {
            for (const bool dark : { true, false }) {
                // Comes before the page is built, because dashboardPage builds in the current
                // look. The frame's paper colour follows the same flag.
                env.setAppearance(dark);
                const QString name = section + u'-' + look(dark);
                std::unique_ptr<QWidget> page = env.dashboardPage(section);
                bool written = false;
                if (page) {
                    std::unique_ptr<QWidget> frame = framed(std::move(page), dark);
                    prepare(*frame);
                    co_await sleepFor(dashboardSettle);
                    written = Pictures::write(Pictures::render(frame.get(), dashboardScale), folder, name);
                }
                ledger.note(QDir(folder).filePath(name + QStringLiteral(".png")), written);
            }
        }
    }
    // The loops above can leave a look set, so it is cleared before finished hands control to the
    // caller.
    env.setAppearance(std::nullopt);
    finished(ledger.verdict(env.printError));
}

} // namespace brevanto::Snapshot
