/*
 * Drives real bubble panels through a fixed series of states and saves a picture of each, as one
 * coroutine that sleeps between steps so that the event loop can animate and lay out. Card
 * builders supply the content, shoot draws and prints, and a ledger gathers failed pictures for
 * the exit status. Within a series the steps share one panel, so each picture depends on the steps
 * before it and their order matters.
 */
#include "devmodes/overlayselftest.h"

#include "bubble/overlaypanel.h"
#include "devmodes/pictures.h"
#include "devmodes/texts.h"
#include "ui/theme.h"

#include <QDir>

#include <memory>

namespace brevanto::OverlaySelfTest {

namespace {

constexpr Duration settle { 400 }; // the fade-in and layout finish before each picture
// Time the panel spends marked stale before the next text arrives.
constexpr Duration staleWait { 120 };
// Time for the panel to go away, so that the next show starts from a hidden panel.
constexpr Duration hiddenWait { 300 };
// Device pixels per point: a card 300 points wide gives a picture 600 pixels wide.
constexpr qreal scale = 2;

const QRectF anchor(400, 400, 200, 20);

QList<OverlayMenuItem> moreMenu()
{
    return { { .title = QStringLiteral("Turn Off in Slack"), .handler = [] {} } };
}

// The card with text, caption and three actions. The handlers are empty because the buttons are
// only drawn.
OverlayPanel::Card standardCard(const QString& text)
{
    OverlayPanel::Card card;
    card.text = text;
    card.caption = QStringLiteral("English → French");
    card.actions = {
        { .title = QStringLiteral("Insert  Ctrl+Alt+T"),
            .symbol = QStringLiteral("arrow.down.to.line"),
            .isPrimary = true,
            .handler = [] {} },
        { .title = QStringLiteral("Copy  Ctrl+Alt+C"), .symbol = QStringLiteral("doc.on.doc"), .handler = [] {} },
        { .title = QStringLiteral("Rewrite"),
            .symbol = QStringLiteral("wand.and.stars"),
            .isAI = true,
            .handler = [] {} },
    };
    card.more = moreMenu();
    card.anchor = anchor;
    return card;
}

// Text and caption stay unset, so this card consists of its actions and the More menu.
OverlayPanel::Card selectionBar()
{
    OverlayPanel::Card card;
    card.actions = {
        { .title = QStringLiteral("Translate"),
            .symbol = QStringLiteral("translate"),
            .isPrimary = true,
            .handler = [] {} },
        { .title = QStringLiteral("Rewrite"),
            .symbol = QStringLiteral("wand.and.stars"),
            .isAI = true,
            .handler = [] {} },
        { .title = QStringLiteral("Copy"), .symbol = QStringLiteral("doc.on.doc"), .handler = [] {} },
    };
    card.more = moreMenu();
    card.anchor = anchor;
    return card;
}

// Each text extends the one before it, so the successive pictures show the same card growing.
const QStringList updates {
    QStringLiteral("Salut comment"),
    QStringLiteral("Salut comment ça"),
    QStringLiteral("Salut comment ça va"),
};

// Draws the panel over the backdrop into the folder and prints its button row.
void shoot(const Environment& env, const OverlayPanel& panel, const QString& name, const QColor& backdrop,
    const QString& folder, Pictures::Ledger& ledger)
{
    // A panel without content still counts as a missing picture, so the sequence goes on but ends
    // with status 1.
    if (!panel.content()) {
        env.print(DevModeTexts::noLayer(name));
        ledger.note(QDir(folder).filePath(name + QStringLiteral(".png")), false);
        return;
    }
    const QImage image = Pictures::renderPanel(panel, scale, backdrop);
    // The noted path is built the same way as in Pictures::write; change both together, or the
    // error line names the wrong file.
    ledger.note(QDir(folder).filePath(name + QStringLiteral(".png")), Pictures::write(image, folder, name));
    if (const QString row = Pictures::describeButtonRow(panel); !row.isEmpty())
        env.print(name + QStringLiteral(": ") + row);
}

} // namespace

// The environment and folder are taken by value because the coroutine outlives the call that
// starts it. The scheduler and defaults inside are references and must live until finished is
// called, which happens once on either path.
Task run(Environment env, QString folder, std::function<void(int)> finished)
{
    if (const std::optional<QString> problem = Pictures::folderProblem(folder)) {
        env.printError(*problem);
        finished(1);
        co_return;
    }
    Pictures::Ledger ledger;
    const QColor white = Qt::white;

    // The translucent paper over two backdrops, in each application look.
    for (const bool dark : { false, true }) {
        // Must come before the name is built: Theme::isDark() supplies the "light" or "dark" part
        // of it.
        env.setAppearance(dark);
        // Grey levels of the backdrop: 0.12 is nearly black and named "dark", 1.0 is "white". With
        // two looks this gives four pictures, from frost-light-on-dark to frost-dark-on-white.
        for (const double level : { 0.12, 1.0 }) {
            // A new panel for each picture, so no state carries over from the previous backdrop.
            auto panel = std::make_unique<OverlayPanel>(env.scheduler, nullptr, OverlayPanel::Paper::SeeThroughPreview);
            panel->show(standardCard(QStringLiteral("Haina")));
            const QString name = QStringLiteral("frost-%1-on-%2")
                                     .arg(Theme::isDark() ? QStringLiteral("dark") : QStringLiteral("light"),
                                         level > 0.5 ? QStringLiteral("white") : QStringLiteral("dark"));
            co_await sleepFor(settle);
            shoot(env, *panel, name, QColor::fromRgbF(float(level), float(level), float(level)), folder, ledger);
            panel->hide();
        }
    }
    env.setAppearance(std::nullopt);

    // One series per surface name; this desktop has no glass material, so the glass series is drawn on paper too.
    for (const bool glass : { false, true }) {
        const QString prefix = glass ? QStringLiteral("glass") : QStringLiteral("paper");
        auto panel = std::make_unique<OverlayPanel>(env.scheduler);
        panel->show(standardCard(QStringLiteral("Salut")));
        co_await sleepFor(settle);
        shoot(env, *panel, prefix + QStringLiteral("-1-first"), white, folder, ledger);
        // k counts from 1 for the file names, hence k - 1 in the list: k = 2 shows "Salut comment
        // ça" and writes paper-2-update2.png.
        for (int k = 1; k <= updates.size(); ++k) {
            panel->markStale();
            co_await sleepFor(staleWait);
            panel->show(standardCard(updates.at(k - 1)));
            co_await sleepFor(settle);
            shoot(env, *panel, prefix + QStringLiteral("-2-update%1").arg(k), white, folder, ledger);
        }
        // The panel's own look flips; the card is not shown again.
        for (const int flip : { 1, 2 }) {
            // Flip 1 passes false and flip 2 passes true, so the pair ends on the opposite look
            // whatever the first one was.
            panel->setAppearance(flip == 2);
            co_await sleepFor(settle);
            shoot(env, *panel, prefix + QStringLiteral("-5-flip%1").arg(flip), white, folder, ledger);
        }
        // Gives up the panel's own look, which would otherwise carry over into the remaining
        // pictures of the series. The numbers in the names are not the drawing order: 5 comes
        // before 3 and 4.
        panel->setAppearance(std::nullopt);
        panel->show(selectionBar());
        co_await sleepFor(settle);
        shoot(env, *panel, prefix + QStringLiteral("-3-selectionbar"), white, folder, ledger);
        panel->hide();
        co_await sleepFor(hiddenWait);
        panel->show(standardCard(updates.last()));
        co_await sleepFor(settle);
        shoot(env, *panel, prefix + QStringLiteral("-4-after-hide"), white, folder, ledger);
        panel->hide();
    }

    // "wrote" only when every picture is in the folder.
    if (ledger.missing().isEmpty())
        env.print(DevModeTexts::wroteImages(folder));
    // The verdict prints the missing paths before finished gets the status. If no write succeeds,
    // that is 20 paths: 4 from the first part and 8 for each of the two series.
    finished(ledger.verdict(env.printError));
}

} // namespace brevanto::OverlaySelfTest
