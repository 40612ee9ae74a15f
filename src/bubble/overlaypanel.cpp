#include "bubble/overlaypanel.h"

#include "bubble/aicolors.h"
#include "bubble/aiglowborder.h"
#include "bubble/ailoadingview.h"
#include "bubble/crossfade.h"
#include "bubble/frameticker.h"
#include "bubble/frost.h"
#include "bubble/panelwindow.h"
#include "bubble/papersurface.h"
#include "bubble/pillbutton.h"
#include "bubble/shadowwindow.h"
#include "bubble/softshadow.h"
#include "bubble/staleeffect.h"
#include "bubble/texts.h"
#include "platform/motion.h"
#include "ui/icons.h"
#include "ui/plaintext.h"
#include "ui/theme.h"
#include "ui/tween.h"

#include <QAction>
#include <QBitmap>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QWindow>

// The icons are compiled into this static library; their registration must be asked for by name.
static void initBubbleResources()
{
    Q_INIT_RESOURCE(bubble);
}

namespace brevanto {

using namespace bubble;

struct OverlayPanel::State {
    // The waiting card's shimmer and glow step together; it outlives the widgets that use it.
    std::unique_ptr<FrameTicker> ticker;
    std::unique_ptr<PanelWindow> window;
    std::unique_ptr<ShadowWindow> shadow;
    QPointer<PaperSurface> surface;
    QPointer<QWidget> content;
    QPointer<QLabel> textLabel;
    QPointer<QLabel> captionLabel;
    QPointer<QWidget> tabRow;
    QPointer<QWidget> buttonRow;
    QPointer<AILoadingView> loadingView;
    QPointer<AIGlowBorder> glow;
    QPointer<StaleEffect> stale;
    QPointer<CrossFade> crossFade;
    QPointer<QMenu> menu;
    QPointer<PillButton> moreButton;
    QList<QPointer<PillButton>> buttons; // tabs and actions of the current card
    QList<OverlayMenuItem> moreItems;
    std::unique_ptr<ui::Tween> presentTween;
    std::unique_ptr<ui::Tween> fadeTween;
    std::unique_ptr<ui::Tween> staleTween;
    QRect frame;
    // Where the card's soft shadow goes, decided with each card: whether translucent windows show, and
    // whether the panel's own window draws the shadow around the card (else the shadow window does, where
    // translucent windows show).
    bool compositing = true;
    bool shadowInside = false;
    // The margin around the card in the panel's window as last placed (the shadow's, or none).
    QMargins windowMargins;
    QString look; // what the card on screen shows, as lookOf() writes it
    // The input region last set, and on which native window.
    std::optional<QRegion> inputRegion;
    WId inputWindow = 0;
    QSize maskSize;
    // While a card travels past the toolkit: the step function, and the card's rectangle after the last step.
    std::function<void(QPoint)> quietMove;
    QRect quietFrame;
};

namespace {

QFont textFont()
{
    QFont f = QGuiApplication::font();
    f.setPixelSize(16);
    f.setWeight(QFont::DemiBold);
    return f;
}

QFont captionFont()
{
    QFont f = QGuiApplication::font();
    f.setPixelSize(12);
    f.setWeight(QFont::DemiBold);
    return f;
}

QSizeF measure(const QFont& font, const QString& text, double width, bool wrap)
{
    const QFontMetricsF fm(font);
    if (!wrap) {
        return { std::min(fm.horizontalAdvance(text), width), fm.height() };
    }
    return fm.boundingRect(QRectF(0, 0, width, 10000), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text).size();
}

QMargins shadowMargins(bool shadowInside)
{
    const int m = shadowInside ? SoftShadow::margin : 0;
    return { m, m, m, m };
}

QRect withShadowMargin(const QRect& frame)
{
    return frame.marginsAdded(shadowMargins(true));
}

// Everything of a card that shows on screen, in one string: two cards that give the same string look the same.
QString lookOf(const OverlayPanel::Card& card)
{
    QStringList parts { card.text.value_or(QString()), card.caption.value_or(QString()),
        QString::number(int(card.tone)), QString::number(int(card.loading)),
        QString::number(int(card.more.isEmpty())) };
    for (const auto& tab : card.tabs)
        parts << tab.title << QString::number(int(tab.isSelected)) << tab.symbol.value_or(QString())
              << tab.toolTip.value_or(QString());
    for (const auto& action : card.actions)
        parts << action.title << action.symbol << QString::number(int(action.isPrimary))
              << QString::number(int(action.isAI));
    return parts.join(QChar(0));
}

// Hides a widget of the previous card and deletes it on a later turn: a button may be running its handler
// right now (which is what called show), so it is never deleted here.
void retire(QWidget* widget)
{
    if (!widget)
        return;
    widget->hide();
    widget->deleteLater();
}

} // namespace

OverlayPanel::OverlayPanel(Scheduler& scheduler, const MotionPreference* motion, Paper paper, WindowSystem windowSystem)
    : m_scheduler(scheduler)
    , m_motion(motion)
    , m_paper(paper)
    , m_isCompositing(std::move(windowSystem.isCompositing))
    , m_setInputRegion(std::move(windowSystem.setInputRegion))
    , m_startQuietMove(std::move(windowSystem.startQuietMove))
    , m_state(std::make_unique<State>())
{
    initBubbleResources();
    m_offscreen = QGuiApplication::platformName() == QLatin1String("offscreen");
    auto& s = *m_state;
    s.ticker = std::make_unique<FrameTicker>(m_scheduler, AIColors::animationFrame);
    s.window = std::make_unique<PanelWindow>();
    s.shadow = std::make_unique<ShadowWindow>();
    s.window->resize(200, 40);

    s.content = new QWidget();
    s.content->setAttribute(Qt::WA_TranslucentBackground);
    s.tabRow = new QWidget(s.content);
    s.captionLabel = new QLabel(s.content);
    s.captionLabel->setFont(captionFont());
    s.captionLabel->setTextFormat(Qt::PlainText);
    s.textLabel = new QLabel(s.content);
    s.textLabel->setFont(textFont());
    s.textLabel->setTextFormat(Qt::PlainText);
    s.textLabel->setWordWrap(true);
    s.textLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    s.textLabel->setTextInteractionFlags(Qt::NoTextInteraction);
    s.buttonRow = new QWidget(s.content);
    s.stale = new StaleEffect(s.content);
    s.stale->setEnabled(false);
    s.content->setGraphicsEffect(s.stale);

    // A card in view takes a new look of the application at once, unless the panel has a look of its own.
    s.window->onLookChanged([this] {
        if (!m_appearance && m_state->window->isVisible())
            restyle(isDark());
    });

    if (m_motion) {
        // The preference outlives the panel and keeps its listeners: the panel's window tells whether the
        // panel is still there.
        QPointer<QWidget> window = s.window.get();
        m_motion->onChanged([this, window] {
            if (window)
                relayoutAnimations();
        });
    }
}

OverlayPanel::~OverlayPanel()
{
    m_hideTask.cancel();
    if (m_state->menu)
        delete m_state->menu.data();
    // The content lives inside the surface, which the window owns; a content never installed is freed here.
    if (m_state->content && !m_state->content->parent())
        delete m_state->content.data();
}

QWidget* OverlayPanel::window() const
{
    return m_state->window.get();
}
QWindow* OverlayPanel::shadowWindow() const
{
    return m_state->shadow.get();
}
QWidget* OverlayPanel::content() const
{
    return m_state->content;
}
QMenu* OverlayPanel::menu() const
{
    return m_state->menu;
}
QWidget* OverlayPanel::buttonRow() const
{
    return m_state->buttonRow;
}
QRect OverlayPanel::frame() const
{
    if (m_state->quietMove)
        return m_state->quietFrame;
    return m_state->window->geometry().marginsRemoved(m_state->windowMargins);
}

bool OverlayPanel::isVisible() const
{
    return m_state->window->isVisible();
}

void OverlayPanel::show(const Card& card)
{
    auto& s = *m_state;
    // A newer card supersedes a pending auto-hide and any hide still fading out.
    m_hideTask.cancel();
    ++m_generation;
    rememberSettled(card);
    installSurface();

    // The appearance of the moment.
    s.window->setProperty("brevantoDark", isDark());
    arrangeShadow();

    // A card that appears (rather than replacing a visible one) fades in; one that replaces a card in view
    // cross-fades from a picture of that card, taken before its content goes.
    const bool wasHidden = !s.window->isVisible() || m_alpha <= 0.05;
    const bool reduceMotion = AIColors::reduceMotion(m_motion);
    // A card that looks like the one in view only moves: there is nothing to fade.
    const QString look = lookOf(card);
    QPixmap before;
    if (!wasHidden && !reduceMotion && look != s.look)
        before = s.content->grab();
    s.look = look;

    // A card with nothing to click lets clicks through to the application below.
    const bool clickThrough = card.actions.isEmpty() && card.tabs.isEmpty() && card.more.isEmpty();
    s.window->setClickThrough(clickThrough, !m_setInputRegion);
    s.surface->update();

    // Build the content, then place the card next to its anchor on the screen that holds it; content and
    // surface fill the window.
    buildContent(card);
    const QRect frame = place(card.anchor, m_geometry.size);
    const QMargins margins = shadowMargins(s.shadowInside);
    s.content->setGeometry(0, 0, frame.width(), frame.height());
    s.surface->setGeometry(margins.left(), margins.top(), frame.width(), frame.height());
    if (card.loading)
        addGlow(frame.size());

    // Move or fade the window in, cut its shape and input region, and clear the stale look.
    present(frame, wasHidden, reduceMotion, std::move(before));
    shape(frame.size(), clickThrough);
    setStale(false);

    if (card.autoHideAfter)
        m_hideTask = start(m_scheduler, hideAfter(*card.autoHideAfter));
}

Task OverlayPanel::hideAfter(Duration after)
{
    // Cancelled by the next card, by hide() and by the destructor, so the panel is there when it wakes.
    co_await sleepFor(after);
    hide();
}

// Remembers a settled card (not loading, not hiding itself) so that a rewrite card can offer a way back.
void OverlayPanel::rememberSettled(const Card& card)
{
    if (card.loading || card.autoHideAfter)
        return;
    // The function may outlive the panel; the panel's window tells whether it is still there.
    QPointer<QWidget> window = m_state->window.get();
    m_currentCard = [this, window, again = card] {
        if (window)
            show(again);
    };
}

// The surface is paper whatever the glass preference says: this desktop has no glass material. It is built
// with the first card and kept.
void OverlayPanel::installSurface()
{
    auto& s = *m_state;
    if (s.surface)
        return;
    s.surface = new PaperSurface(m_paper == Paper::SeeThroughPreview, s.window.get());
    s.content->setParent(s.surface);
    s.content->show();
    s.surface->show();
}

// The card's frame next to anchor, on the screen that holds it.
QRect OverlayPanel::place(const QRectF& anchor, const QSizeF& size) const
{
    QList<ScreenArea> screens;
    int mainIndex = 0;
    const auto all = QGuiApplication::screens();
    for (int i = 0; i < all.size(); ++i) {
        screens.append({ QRectF(all[i]->geometry()), QRectF(all[i]->availableGeometry()) });
        if (all[i] == QGuiApplication::primaryScreen())
            mainIndex = i;
    }
    const QRectF placed = CardLayout::place(anchor, size, screens, mainIndex);
    return { qRound(placed.x()), qRound(placed.y()), qCeil(size.width()), qCeil(size.height()) };
}

// Decides where the soft shadow goes for the card being shown. With a compositing manager the panel's own
// window draws it around the card, so that a move configures one window instead of two; the shadow's part
// of the window must let clicks through, which only the input region setter can say. Without a check the
// screen is taken to show translucent windows.
void OverlayPanel::arrangeShadow()
{
    auto& s = *m_state;
    s.compositing = !m_isCompositing || m_isCompositing();
    s.shadowInside = m_isCompositing && m_setInputRegion && s.compositing;
    setShadowLook(isDark());
}

// Both windows that can draw the shadow take the look; the panel's window shows it only while it carries it.
void OverlayPanel::setShadowLook(bool dark)
{
    auto& s = *m_state;
    s.window->setShadow(s.shadowInside, dark);
    s.shadow->dark = dark;
    s.shadow->update();
}

// Puts the panel's window around the card's rectangle, and the shadow window under it where it shows.
void OverlayPanel::placeWindow(const QRect& card)
{
    auto& s = *m_state;
    s.quietMove = {};
    s.windowMargins = shadowMargins(s.shadowInside);
    s.window->setGeometry(card.marginsAdded(s.windowMargins));
    if (s.shadow->isVisible())
        s.shadow->setGeometry(withShadowMargin(card));
}

// A loading card gets the moving glow along its edge.
void OverlayPanel::addGlow(const QSize& size)
{
    auto& s = *m_state;
    s.glow = new AIGlowBorder(m_scheduler, *s.ticker, m_motion, s.content);
    s.glow->layout(QRect(QPoint(0, 0), size), Frost::radius);
    s.glow->show();
}

bool OverlayPanel::isDark() const
{
    return m_appearance.value_or(Theme::isDark());
}

// The labels' colours and the window's look flag, which the surface and the buttons read when they paint.
void OverlayPanel::applyLook(bool dark)
{
    auto& s = *m_state;
    s.window->setProperty("brevantoDark", dark);
    QPalette tp = s.textLabel->palette();
    tp.setColor(QPalette::WindowText, Theme::ink(dark));
    s.textLabel->setPalette(tp);
    QPalette cp = s.captionLabel->palette();
    cp.setColor(QPalette::WindowText, Frost::caption(dark));
    s.captionLabel->setPalette(cp);
}

void OverlayPanel::setAppearance(std::optional<bool> dark)
{
    m_appearance = dark;
    if (dark)
        restyle(*dark);
}

void OverlayPanel::restyle(bool dark)
{
    auto& s = *m_state;
    applyLook(dark);
    setShadowLook(dark);
    s.window->update();
    for (QWidget* w : s.window->findChildren<QWidget*>())
        w->update();
}

void OverlayPanel::buildContent(const Card& card)
{
    auto& s = *m_state;
    const QString text = card.text ? CardLayout::cutText(*card.text) : QString();
    s.textLabel->setText(text);
    s.captionLabel->setText(card.caption.value_or(QString()));
    applyLook(isDark());
    s.textLabel->setVisible(card.text && !card.loading);
    retirePreviousCard();
    if (card.loading) {
        s.loadingView
            = new AILoadingView(card.text ? text : BubbleTexts::working, m_scheduler, *s.ticker, m_motion, s.content);
        s.loadingView->raise();
        s.loadingView->show();
    }
    s.captionLabel->setVisible(card.caption.has_value());

    CardMeasure m;
    m.hasText = card.text.has_value();
    m.hasCaption = card.caption.has_value();
    m.loading = card.loading;
    m.hasTabs = !card.tabs.isEmpty();
    m.tabRowWidth = buildTabs(card.tabs);
    m.rowSize = buildButtonRow(card.actions, card.more);
    m.hasRow = !m.rowSize.isEmpty();
    const QFont tf = textFont(), cf = captionFont();
    const QString captionText = card.caption.value_or(QString());
    m.textSize = [tf, text](double w) { return measure(tf, text, w, true); };
    m.captionSize = [cf, captionText](double w) { return measure(cf, captionText, w, false); };
    m_geometry = CardLayout::layout(m);
    placeContent(m, captionText);
}

// The previous card's loading view, glow and buttons go.
void OverlayPanel::retirePreviousCard()
{
    auto& s = *m_state;
    retire(s.loadingView);
    s.loadingView = nullptr;
    retire(s.glow);
    s.glow = nullptr;
    for (auto& b : s.buttons)
        retire(b);
    s.buttons.clear();
    s.moreButton = nullptr;
}

// Lays the tabs out side by side at explicit positions; returns the row's width (0 without tabs).
double OverlayPanel::buildTabs(const QList<OverlayTab>& tabs)
{
    auto& s = *m_state;
    double x = 0;
    for (const auto& tab : tabs) {
        PillButton::Style style;
        style.kind = tab.symbol ? PillButton::Kind::Icon : PillButton::Kind::Tab;
        style.selected = tab.isSelected;
        auto* b = new PillButton(tab.title, tab.symbol, style, tab.handler, s.tabRow);
        if (tab.toolTip) {
            b->setToolTip(*tab.toolTip);
            b->setAccessibleName(*tab.toolTip);
        }
        const QSize sz = b->sizeHint();
        b->setGeometry(int(x), (26 - sz.height()) / 2, sz.width(), sz.height());
        b->show();
        s.buttons.append(b);
        x += sz.width() + (tab.symbol ? 6 : 2);
    }
    s.tabRow->setVisible(!tabs.isEmpty());
    return tabs.isEmpty() ? 0 : x - 2;
}

// Lays the action buttons out side by side, 6 apart, the More button last; returns the row's fitting size
// (empty without buttons).
QSizeF OverlayPanel::buildButtonRow(const QList<OverlayAction>& actions, const QList<OverlayMenuItem>& more)
{
    auto& s = *m_state;
    QList<PillButton*> row;
    for (const auto& action : actions) {
        PillButton::Style style;
        style.kind = action.isPrimary ? PillButton::Kind::Primary
            : action.isAI             ? PillButton::Kind::AI
                                      : PillButton::Kind::Secondary;
        std::optional<QString> symbol;
        if (!action.symbol.isEmpty())
            symbol = action.symbol;
        row.append(new PillButton(action.title, symbol, style, action.handler, s.buttonRow));
    }
    s.moreItems = more;
    if (!more.isEmpty())
        row.append(addMoreButton());
    QSizeF rowSize(0, 0);
    for (auto* b : row) {
        const QSize sz = b->sizeHint();
        b->setGeometry(int(rowSize.width()) + (rowSize.width() > 0 ? 6 : 0), 0, sz.width(), sz.height());
        rowSize.setWidth(b->geometry().right() + 1);
        rowSize.setHeight(std::max(rowSize.height(), double(sz.height())));
        b->show();
        s.buttons.append(b);
    }
    for (auto* b : row) // centred in the row's height
        b->move(b->x(), int((rowSize.height() - b->height()) / 2));
    s.buttonRow->setVisible(!row.isEmpty());
    return rowSize;
}

// The ellipsis button that opens the More menu. The click reaches the panel only while the button lives,
// and the button lives inside the panel's window.
PillButton* OverlayPanel::addMoreButton()
{
    auto& s = *m_state;
    auto* more
        = new PillButton(QString(), QStringLiteral("ellipsis"), { PillButton::Kind::Secondary }, {}, s.buttonRow);
    QObject::connect(more, &QAbstractButton::clicked, more, [this, more] { popUp(m_state->moreItems, more); });
    more->setAccessibleName(BubbleTexts::more);
    more->setToolTip(BubbleTexts::more);
    s.moreButton = more;
    return more;
}

// Gives the labels and rows the frames the card layout chose.
void OverlayPanel::placeContent(const CardMeasure& m, const QString& captionText)
{
    auto& s = *m_state;
    auto toRect = [](const QRectF& r) { return r.toAlignedRect(); };
    if (m.hasRow)
        s.buttonRow->setGeometry(toRect(m_geometry.buttonRow));
    if (m.hasText || m.loading) {
        s.textLabel->setGeometry(toRect(m_geometry.text));
        if (s.loadingView)
            s.loadingView->setGeometry(toRect(m_geometry.text));
    }
    if (m.hasCaption) {
        s.captionLabel->setGeometry(toRect(m_geometry.caption));
        // A single line, cut at the tail.
        s.captionLabel->setText(
            QFontMetricsF(captionFont()).elidedText(captionText, Qt::ElideRight, m_geometry.caption.width()));
    }
    if (m.hasTabs)
        s.tabRow->setGeometry(toRect(m_geometry.tabRow));
}

void OverlayPanel::present(const QRect& frame, bool wasHidden, bool reduceMotion, QPixmap before)
{
    auto& s = *m_state;
    s.fadeTween.reset();
    s.presentTween.reset();
    endQuietMove();
    if (s.crossFade)
        delete s.crossFade.data();
    s.frame = frame;
    if (wasHidden || reduceMotion)
        appear(frame, reduceMotion);
    else
        travel(frame, std::move(before));
}

// Shows the windows in their order: the shadow window first, so that the panel lies directly above it. The
// shadow window shows only where the panel's window does not draw the shadow and translucent windows show.
void OverlayPanel::stackWindows()
{
    auto& s = *m_state;
    const bool shadowWindow = !s.shadowInside && (m_offscreen || s.compositing);
    if (shadowWindow && !s.shadow->isVisible()) {
        s.shadow->setGeometry(withShadowMargin(frame()));
        s.shadow->show();
    } else if (!shadowWindow && s.shadow->isVisible()) {
        s.shadow->hide();
    }
    if (!s.window->isVisible())
        s.window->show();
    if (m_offscreen)
        return;
    s.shadow->raise();
    s.window->raise();
}

// The card stands at its place at once and fades in (at once under Reduce Motion).
void OverlayPanel::appear(const QRect& frame, bool reduceMotion)
{
    placeWindow(frame);
    setAlpha(reduceMotion ? 1 : 0);
    stackWindows();
    if (reduceMotion)
        return;
    m_state->presentTween = std::make_unique<ui::Tween>(
        m_scheduler, Duration(160), QEasingCurve::Linear, [this](double t) { setAlpha(t); }, [this] { settled(); });
}

// Already showing: the old card's picture fades out over the new one, and the window moves.
void OverlayPanel::travel(const QRect& to, QPixmap before)
{
    auto& s = *m_state;
    if (!before.isNull())
        startCrossFade(std::move(before));
    const QRect from = frame();
    const double alphaFrom = m_alpha;
    // The shadow moved into the window or out of it: the window takes its new margin at once.
    if (s.windowMargins != shadowMargins(s.shadowInside))
        placeWindow(from);
    stackWindows();
    s.presentTween = std::make_unique<ui::Tween>(
        m_scheduler, Duration(220), QEasingCurve::OutCubic,
        [this, from, to, alphaFrom](double t) { travelStep(from, to, alphaFrom, t); },
        [this] {
            endCrossFade();
            settled();
        });
}

// Lays a picture of the new card, with the old one's over it, above the live widgets: each frame of the
// fade blends two finished pictures instead of painting the card again.
void OverlayPanel::startCrossFade(QPixmap before)
{
    auto& s = *m_state;
    // The new card is pictured fresh: the fade from the old picture is the change the eye follows.
    s.staleTween.reset();
    m_isStale = false;
    if (s.stale)
        s.stale->setValues(0, 1);
    auto* fade = new CrossFade(std::move(before), s.surface->grab(), s.surface);
    fade->setGeometry(0, 0, s.surface->width(), s.surface->height());
    fade->show();
    fade->raise();
    s.crossFade = fade;
}

void OverlayPanel::endCrossFade()
{
    auto& s = *m_state;
    if (!s.crossFade)
        return;
    retire(s.crossFade);
    s.crossFade = nullptr;
    // A loading card's shimmer and glow stood still in the picture: they go on from there.
    relayoutAnimations();
}

void OverlayPanel::travelStep(const QRect& from, const QRect& to, double alphaFrom, double t)
{
    auto& s = *m_state;
    // The window takes its new size at once (the content is already laid out for it) and only travels: a
    // resize on every frame would repaint the card and its shadow each time.
    const QRect r(
        QPoint(qRound(from.x() + (to.x() - from.x()) * t), qRound(from.y() + (to.y() - from.y()) * t)), to.size());
    // A card that replaces one standing where it goes has nowhere to travel: its steps send the window
    // system nothing until the last one.
    if (t >= 1 || (r != frame() && !moveQuietly(r)))
        placeWindow(r);
    setAlpha(alphaFrom + (1 - alphaFrom) * t);
    if (s.crossFade) // the old picture is gone after 0.2 s of the 0.22 s move
        s.crossFade->setOpacity(std::max(0.0, 1 - t * 220.0 / 200.0));
}

// One step of a move that the toolkit does not follow: a single request to the window system instead of the
// toolkit's configure round trips. Only the panel's own window moves this way, and only once it has the
// card's size; the last step places it through the toolkit, which then learns where it stands.
bool OverlayPanel::moveQuietly(const QRect& card)
{
    auto& s = *m_state;
    if (!s.quietMove) {
        QWindow* handle = s.window->windowHandle();
        if (!m_startQuietMove || s.shadow->isVisible() || !handle
            || s.window->size() != card.marginsAdded(s.windowMargins).size())
            return false;
        s.quietMove = m_startQuietMove(handle);
        if (!s.quietMove)
            return false;
    }
    s.quietFrame = card;
    s.quietMove(card.topLeft() - QPoint(s.windowMargins.left(), s.windowMargins.top()));
    return true;
}

// A move cut short: the toolkit hears the window again and places it where the last step left it.
void OverlayPanel::endQuietMove()
{
    if (m_state->quietMove)
        placeWindow(m_state->quietFrame);
}

std::optional<QRegion> OverlayPanel::inputRegion() const
{
    return m_state->inputRegion;
}

// The window takes the card's size at once (also when it travels), so its shapes follow the size here:
// the input region is the whole card (never the shadow around it), or nothing for a card that lets clicks
// through; without a compositing manager the window is cut to the card's rounded outline, since its
// transparent corners would show black.
void OverlayPanel::shape(const QSize& size, bool clickThrough)
{
    auto& s = *m_state;
    const bool cut = !s.compositing && !m_offscreen;
    if (cut && s.maskSize != size) {
        QBitmap outline(size);
        outline.fill(Qt::color0);
        QPainter p(&outline);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::color1);
        p.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), Frost::radius, Frost::radius);
        p.end();
        s.window->setMask(outline);
        s.maskSize = size;
    } else if (!cut && s.maskSize.isValid()) {
        s.window->clearMask();
        s.maskSize = QSize();
    }
    // The paper under a cut window is drawn to its edges (PaperSurface).
    if (s.window->property(shapedProperty).toBool() != cut) {
        s.window->setProperty(shapedProperty, cut);
        s.window->update();
    }

    QWindow* handle = s.window->windowHandle();
    if (!m_setInputRegion || !handle)
        return;
    const QMargins margins = shadowMargins(s.shadowInside);
    const QRegion region = clickThrough ? QRegion() : QRegion(QRect(QPoint(margins.left(), margins.top()), size));
    const WId id = handle->winId();
    if (s.inputRegion == region && s.inputWindow == id)
        return;
    m_setInputRegion(handle, region);
    s.inputRegion = region;
    s.inputWindow = id;
}

void OverlayPanel::whenSettled(std::function<void()> fn)
{
    if (!m_state->presentTween || !m_state->presentTween->isRunning()) {
        fn();
        return;
    }
    m_whenSettled = std::move(fn);
    m_whenSettledGeneration = m_generation;
}

void OverlayPanel::settled()
{
    if (m_whenSettled && m_whenSettledGeneration == m_generation)
        std::exchange(m_whenSettled, {})();
}

void OverlayPanel::setAlpha(double value)
{
    m_alpha = value;
    if (m_offscreen) // no window opacity to set when nothing reaches a screen
        return;
    m_state->window->setWindowOpacity(value);
    m_state->shadow->setOpacity(value);
}

void OverlayPanel::hide()
{
    auto& s = *m_state;
    m_hideTask.cancel();
    if (!s.window->isVisible())
        return;
    s.presentTween.reset();
    endQuietMove();
    if (AIColors::reduceMotion(m_motion)) {
        s.window->hide();
        s.shadow->hide();
        return;
    }
    const long long generation = m_generation;
    const double from = m_alpha;
    s.fadeTween = std::make_unique<ui::Tween>(
        m_scheduler, Duration(140), QEasingCurve::Linear, [this, from](double t) { setAlpha(from * (1 - t)); },
        [this, generation] {
            if (m_generation != generation)
                return;
            m_state->window->hide();
            m_state->shadow->hide();
            // Nobody sees the way back from the stale look on a hidden card.
            setStale(false, false);
        });
}

void OverlayPanel::markStale()
{
    // A card on its way out keeps its look: dimming it would only repaint what is fading.
    const auto& s = *m_state;
    if (s.window->isVisible() && !(s.fadeTween && s.fadeTween->isRunning()))
        setStale(true);
}

void OverlayPanel::setStale(bool stale, bool animated)
{
    auto& s = *m_state;
    if (stale == m_isStale)
        return;
    if (!s.stale)
        return;
    m_isStale = stale;
    const double radius = stale ? 3.5 : 0;
    const double opacity = stale ? 0.55 : 1.0;
    s.staleTween.reset();
    if (!animated || AIColors::reduceMotion(m_motion)) {
        s.stale->setValues(radius, opacity);
        return;
    }
    // From whatever the look shows at this moment, so that a reversal mid-way does not jump.
    const double r0 = s.stale->radius(), o0 = s.stale->opacity();
    s.staleTween = std::make_unique<ui::Tween>(
        m_scheduler, Duration(stale ? 250 : 200), QEasingCurve::OutCubic, [this, r0, o0, radius, opacity](double t) {
            m_state->stale->setValues(r0 + (radius - r0) * t, o0 + (opacity - o0) * t);
        });
}

bool OverlayPanel::isMenuBusy() const
{
    if (m_menuOpen)
        return true;
    return m_menuClosedAt && (m_scheduler.now() - *m_menuClosedAt) < Duration(800);
}

void OverlayPanel::openMoreMenu()
{
    if (m_state->moreButton)
        popUp(m_state->moreItems, m_state->moreButton);
}

void OverlayPanel::popUp(const QList<OverlayMenuItem>& items, QWidget* button)
{
    auto& s = *m_state;
    if (s.menu)
        s.menu->close();
    endQuietMove(); // the menu opens under the button where the toolkit knows it to be
    // The menu belongs to no button: a new card may retire the button while the menu is open.
    auto* menu = new QMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const auto& item : items) {
        if (item.separatorBefore)
            menu->addSeparator();
        QAction* action = menu->addAction(ui::escapeAmpersands(item.title));
        if (item.symbol)
            action->setIcon(ui::Icons::icon(*item.symbol));
        auto handler = item.handler;
        QObject::connect(action, &QAction::triggered, action, [handler] {
            if (auto h = handler)
                h();
        });
    }
    // The window's life bounds the connection: the menu is not owned by the panel's widgets.
    QObject::connect(menu, &QMenu::aboutToHide, m_state->window.get(), [this] {
        m_menuOpen = false;
        m_menuClosedAt = m_scheduler.now();
    });
    s.menu = menu;
    m_menuOpen = true;
    menu->popup(button->mapToGlobal(QPoint(0, button->height() + 4)));
}

void OverlayPanel::relayoutAnimations()
{
    auto& s = *m_state;
    if (s.loadingView)
        s.loadingView->relayout();
    if (s.glow && s.content)
        s.glow->layout(QRect(0, 0, s.content->width(), s.content->height()), Frost::radius);
}

} // namespace brevanto
