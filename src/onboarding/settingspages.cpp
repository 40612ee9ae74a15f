// The privacy, permission, look and done pages. None of them moves the guide; the footer does.
#include "core/defaults.h"
#include "onboarding/pages.h"
#include "onboarding/texts.h"
#include "settings/keys.h"
#include "settings/settings.h"
#include "state/appstate.h"
#include "state/support.h"
#include "ui/focusring.h"
#include "ui/icons.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace brevanto::guide {

namespace {

// One point of the privacy grid: symbol, title and text on a paper card, content at the top left.
QWidget* privacyPoint(const QString& symbol, const QString& title, const QString& text, QWidget* parent)
{
    // The column starts without a parent and is handed to the card, whose padding insets it. The
    // children name the card as their parent from the start.
    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    QWidget* card = paperCard(parent, 14, column);
    // Left alignment keeps the symbol view from being stretched over the column, where its symbol
    // would be drawn in the middle.
    column->addWidget(new SymbolView(symbol, 17, role(Theme::Role::AccentText), card), 0, Qt::AlignLeft);
    column->addWidget(label(title, 14, QFont::DemiBold, role(Theme::Role::Ink), card));
    QLabel* words = label(text, 12.5, QFont::Normal, role(Theme::Role::Muted), card);
    words->setWordWrap(true);
    column->addWidget(words);
    // Grid cells in one row share a height. The stretch takes up what a shorter card has to spare,
    // so its text isn't spread out.
    column->addStretch(1);
    return card;
}

// A text button in the accent text colour with the link pointer. Flat, it draws no frame; its colour is the
// palette's (no style sheet, which would keep the colour of the look it was made in).
QPushButton* linkButton(const QString& text, const QString& symbol, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setFont(typeface(13, QFont::Medium));
    // An empty symbol gives a button with text alone.
    if (!symbol.isEmpty())
        button->setIcon(ui::Icons::icon(symbol));
    Theme::setForeground(button, Theme::Role::AccentText);
    Theme::pointingHandCursor(button);
    return button;
}

// A card holding bullets, at most maxWidth wide.
QWidget* bulletCard(QWidget* parent, int maxWidth, int spacing, QVBoxLayout* column)
{
    // The caller keeps the column and fills it after this returns, because each bullet needs the
    // finished card as its parent.
    column->setSpacing(spacing);
    QWidget* card = paperCard(parent, 18, column);
    card->setMaximumWidth(maxWidth);
    // The minimum may not exceed the maximum, hence the smaller of the two: a maxWidth of 460
    // gives a card between 420 and 460 wide, while one of 400 would fix it at 400.
    card->setMinimumWidth(std::min(maxWidth, 420));
    return card;
}

} // namespace

// Lays out the privacy points two by two under the title. hasServer changes only the wording of
// the last point. The link's handler keeps a reference to support, so support has to outlive the
// page.
PrivacyPage::PrivacyPage(Support& support, bool hasServer, QWidget* parent) : QWidget(parent)
{
    QBoxLayout* column = pageStack(this, 24);
    addCentred(column, new IconTile(QStringLiteral("lock.shield.fill"), role(Theme::Role::Accent), 64, this));
    addCentred(column, new PageTitle(OnboardingTexts::privacyTitle, OnboardingTexts::privacySubtitle, this));
    auto* gridHolder = new QWidget(this);
    // With a spacing of 12 the two columns get at most (560 - 12) / 2 = 274 each when they share
    // the width evenly.
    gridHolder->setMaximumWidth(560);
    auto* grid = new QGridLayout(gridHolder);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(12);
    // The points are created as children of the page; adding them to the grid makes them children
    // of gridHolder, which owns the layout.
    grid->addWidget(privacyPoint(QStringLiteral("lock.doc.fill"), OnboardingTexts::privacyHistoryTitle,
                        OnboardingTexts::privacyHistoryText, this),
        0, 0);
    grid->addWidget(privacyPoint(QStringLiteral("arrow.up.arrow.down.circle.fill"), OnboardingTexts::privacyWayTitle,
                        OnboardingTexts::privacyWayText, this),
        0, 1);
    grid->addWidget(privacyPoint(QStringLiteral("eye.slash.fill"), OnboardingTexts::privacyNeverTitle,
                        OnboardingTexts::privacyNeverText, this),
        1, 0);
    grid->addWidget(
        privacyPoint(QStringLiteral("hand.raised.fill"), OnboardingTexts::privacyControlTitle,
            hasServer ? OnboardingTexts::privacyControlText : OnboardingTexts::privacyControlTextWithoutServer, this),
        1, 1);
    column->addWidget(gridHolder);
    column->setAlignment(gridHolder, Qt::AlignHCenter);
    QPushButton* link = linkButton(OnboardingTexts::privacyLink, QStringLiteral("arrow.up.right.square"), this);
    connect(link, &QPushButton::clicked, this, [&support] { support.open(Support::securityPage()); });
    addCentred(column, link);
}

// Builds both outcomes of the permission question once and lets refresh() switch between them. The
// tile and the title start empty, so refresh() has to run before the page is seen, and only after
// m_bottom holds both of its widgets.
PermissionPage::PermissionPage(AppState& state, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_tile(new IconTile({}, orange(), 76, this))
    , m_title(new PageTitle({}, OnboardingTexts::permissionSubtitle, this))
{
    QBoxLayout* column = pageStack(this, 22);
    addCentred(column, m_tile);
    addCentred(column, m_title);
    auto* bullets = new QVBoxLayout;
    QWidget* card = bulletCard(this, 460, 10, bullets);
    bullets->addWidget(new Bullet(QStringLiteral("lock.fill"), OnboardingTexts::permissionNeverStored, card));
    bullets->addWidget(new Bullet(QStringLiteral("key.fill"), OnboardingTexts::permissionPasswords, card));
    bullets->addWidget(new Bullet(QStringLiteral("switch.2"), OnboardingTexts::permissionPause, card));
    addCentred(column, card);

    auto* bottom = new QWidget(this);
    // A stacked layout asks for the room of its largest widget, so the page keeps its height when
    // the short granted row replaces the button and hint.
    m_bottom = new QStackedLayout(bottom);
    auto* granted = new QWidget(bottom);
    auto* grantedRow = new QHBoxLayout(granted);
    grantedRow->setContentsMargins(0, 0, 0, 0);
    grantedRow->setSpacing(6);
    // Equal stretches at both ends keep the symbol and its text together in the middle.
    grantedRow->addStretch(1);
    grantedRow->addWidget(new SymbolView(QStringLiteral("checkmark.circle.fill"), 16, green(), granted));
    grantedRow->addWidget(label(OnboardingTexts::permissionReady, 14, QFont::DemiBold, asText(green()), granted));
    grantedRow->addStretch(1);
    auto* ask = new QWidget(bottom);
    auto* askColumn = new QVBoxLayout(ask);
    askColumn->setContentsMargins(0, 0, 0, 0);
    askColumn->setSpacing(8);
    auto* open = new QPushButton(OnboardingTexts::permissionOpen, ask);
    Theme::primaryAction(open);
    // Neither default nor auto-default, so in a dialog the Return key isn't handed to this button.
    // Set after primaryAction, so these values are the ones that stand.
    open->setAutoDefault(false);
    open->setDefault(false);
    open->setMinimumHeight(32);
    // The click only asks for the permission. The page changes when isTrustedChanged arrives, not
    // when the request returns.
    connect(open, &QPushButton::clicked, this, [this] { m_state.requestAccessibility(); });
    askColumn->addWidget(open, 0, Qt::AlignHCenter);
    QLabel* hint = label(OnboardingTexts::permissionHint, 12.5, QFont::Normal, role(Theme::Role::Muted), ask);
    hint->setAlignment(Qt::AlignHCenter);
    // The same width as the bullet card's maximum above, so the hint doesn't run wider than the
    // card may.
    wrapAt(hint, 460);
    askColumn->addWidget(hint, 0, Qt::AlignHCenter);
    // The order gives the indexes refresh() uses: granted is 0, ask is 1.
    m_bottom->addWidget(granted);
    m_bottom->addWidget(ask);
    column->addWidget(bottom);

    // The signal tells of changes only, so the call after it sets the state the page opens with.
    connect(&m_state, &AppState::isTrustedChanged, this, [this] { refresh(); });
    refresh();
}

// Reads the state once and derives tile, title and bottom from that one value, so they can't
// disagree. It works both ways: a permission withdrawn while the page is open brings back the
// request.
void PermissionPage::refresh()
{
    const bool trusted = m_state.isTrusted();
    m_tile->setSymbol(
        trusted ? QStringLiteral("checkmark") : QStringLiteral("hand.raised.fill"), trusted ? green() : orange());
    m_title->setTitle(trusted ? OnboardingTexts::permissionGranted : OnboardingTexts::permissionAsk);
    m_bottom->setCurrentIndex(trusted ? 0 : 1);
}

LookCard::LookCard(bool darkLook, QWidget* parent) : QAbstractButton(parent), m_dark(darkLook)
{
    setCheckable(true);
    // The size is fixed before the focus ring is shaped: the ring's bottom margin is the card's
    // height less the miniature window's, which leaves out the strip with the title.
    setFixedSize(sizeHint());
    // The focus ring goes around the miniature window, apart from the selected look's outline inside it.
    FocusRing::setShape(this, 12, QMargins(0, 0, 0, int(height() - windowRect().height())));
    const AppearanceMode mode = darkLook ? AppearanceMode::Dark : AppearanceMode::Light;
    setText(mode.title());
    setAccessibleName(OnboardingTexts::themeAccessible(mode.title()));
    Theme::pointingHandCursor(this);
    // A click that also toggles the card can reach chosen through both handlers, so chosen must
    // bear being called twice with the same result. A click on the card already selected comes
    // through here alone.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (chosen)
            chosen();
    });
    // One of two looks: a radio button to assistive technology, which toggles it rather than clicking it. The
    // card goes back to what is chosen (so does the other card, which the toggle unchecked), and a toggle on
    // asks for its look.
    setAutoExclusive(true);
    // Say Light is stored and the dark card is toggled on: on is true and m_selected false, so the
    // card unchecks itself and calls chosen, and LookPage selects it once the setting has changed.
    // The light card gets off while m_selected is true, so it checks itself again and asks for
    // nothing.
    connect(this, &QAbstractButton::toggled, this, [this](bool on) {
        if (on == m_selected)
            return;
        setSelected(m_selected);
        if (on && chosen)
            chosen();
    });
}

// Sets what is painted and the checked state together. LookPage::refresh() calls it with the
// stored choice, the toggled handler with the old value to undo a toggle.
void LookCard::setSelected(bool selected)
{
    m_selected = selected;
    // The checked state carries "selected" to assistive technologies. An auto-exclusive button refuses to be
    // unchecked, and while the system's look is chosen neither card is: exclusive only between changes.
    const QSignalBlocker quiet(this);
    setAutoExclusive(false);
    setChecked(selected);
    setAutoExclusive(true);
    // Painting follows m_selected, and setChecked does nothing when the checked state already
    // matches, so the repaint is asked for here.
    update();
}

// Two looks meet here: the miniature's greys follow m_dark, the look the card stands for, while
// the outline, icon and title follow the theme the guide is shown in now.
void LookCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = Theme::isDark();
    const QRectF frame = windowRect();
    const auto gray = [](double white) { return QColor::fromRgbF(float(white), float(white), float(white)); };
    QPainterPath shape;
    shape.addRoundedRect(frame, 12, 12);
    p.fillPath(shape, gray(m_dark ? 0.11 : 0.97));
    // The mock sidebar and content.
    const QRectF inner = frame.adjusted(10, 10, -10, -10);
    QPainterPath side;
    side.addRoundedRect(QRectF(inner.left(), inner.top(), 52, inner.height()), 6, 6);
    p.fillPath(side, gray(m_dark ? 0.20 : 0.93));
    // The content starts after the sidebar's 52 and a gap of 10. With the frame's left edge at 0,
    // inner starts at 10 and cx is 72.
    const qreal cx = inner.left() + 52 + 10;
    QPainterPath header;
    header.addRoundedRect(QRectF(cx, inner.top() + 4, 70, 8), 3, 3);
    p.fillPath(header, gray(m_dark ? 0.35 : 0.82));
    const qreal blockW = inner.right() - cx;
    // The blocks start 20 and 56 below the top of inner. Each is 30 high, which leaves a gap of 6
    // between them.
    for (int i = 0; i < 2; ++i) {
        QPainterPath block;
        block.addRoundedRect(QRectF(cx, inner.top() + 20 + i * 36, blockW, 30), 6, 6);
        p.fillPath(block, gray(m_dark ? 0.16 : 1.0));
    }
    // The outline lies wholly inside the edge.
    const qreal line = m_selected ? 3 : 1;
    p.setPen(QPen(m_selected ? Theme::accent(dark) : Theme::border(dark), line));
    p.setBrush(Qt::NoBrush);
    // The pen is centred on its path, so the path moves in by half the line and the radius shrinks
    // as much. A line of 3 gives an inset of 1.5 and a radius of 10.5, and its outer edge falls on
    // the frame with its radius of 12.
    p.drawRoundedRect(frame.adjusted(line / 2, line / 2, -line / 2, -line / 2), 12 - line / 2, 12 - line / 2);

    const QColor tint = m_selected ? Theme::accentText(dark) : Theme::ink(dark);
    const QFont f = typeface(14, QFont::DemiBold);
    const QString title = text();
    const qreal textW = QFontMetricsF(f).horizontalAdvance(title);
    // Icon, gap and text are centred as one row. In a card 200 wide, a text of 40 makes a row of
    // 62 that starts at 69, with the text at 91.
    const qreal rowW = 16 + 6 + textW;
    const qreal x = (width() - rowW) / 2;
    const qreal y = frame.bottom() + 10;
    // The image is made for the screen's pixel ratio and drawn into 16 logical units, which keeps
    // it sharp on scaled screens. The check mark shows the choice without relying on colour.
    const QImage icon = ui::Icons::tinted(
        m_selected ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"), 16, tint, devicePixelRatioF());
    p.drawImage(QRectF(x, y + 2, 16, 16), icon);
    p.setFont(f);
    p.setPen(tint);
    p.drawText(QRectF(x + 22, y, textW + 2, 20), Qt::AlignLeft | Qt::AlignVCenter, title);
}

// Cards and button only store the appearance. Applying it and updating the page hang on
// Defaults::changed, so a change of the setting made elsewhere is shown here too.
LookPage::LookPage(Defaults& defaults, Settings& settings, QWidget* parent)
    : QWidget(parent)
    , m_defaults(defaults)
    , m_settings(settings)
    , m_light(new LookCard(false, this))
    , m_dark(new LookCard(true, this))
    , m_match(new QPushButton(this))
    , m_glass(new QCheckBox(OnboardingTexts::glassSwitch, this))
{
    QBoxLayout* column = pageStack(this, 26);
    addCentred(column, new PageTitle(OnboardingTexts::lookTitle, OnboardingTexts::lookSubtitle, this));
    auto* cards = new QHBoxLayout;
    cards->setSpacing(18);
    cards->addStretch(1);
    cards->addWidget(m_light);
    cards->addWidget(m_dark);
    cards->addStretch(1);
    column->addLayout(cards);
    auto* options = new QHBoxLayout;
    options->setSpacing(20);
    options->addStretch(1);
    m_match->setFlat(true);
    m_match->setFont(typeface(13.5));
    Theme::setForeground(m_match, Theme::Role::AccentText);
    Theme::pointingHandCursor(m_match);
    options->addWidget(m_match);
    m_glass->setFont(typeface(13.5));
    // No glass material on this desktop: the switch shows off and can't be changed, whatever is stored (the
    // stored consent stays as it was).
    m_glass->setChecked(false);
    m_glass->setEnabled(false);
    m_glass->setAccessibleDescription(OnboardingTexts::glassUnavailable);
    // The switch with the reason it cannot be changed beside it.
    auto* glass = new QHBoxLayout;
    glass->setSpacing(6);
    glass->addWidget(m_glass);
    m_glassNote = label(OnboardingTexts::glassUnavailable, 12.5, QFont::Normal, role(Theme::Role::Muted), this);
    glass->addWidget(m_glassNote);
    options->addLayout(glass);
    options->addStretch(1);
    column->addLayout(options);

    // The callbacks below take a copy of choose, since the local is gone once the constructor
    // returns.
    const auto choose = [this](AppearanceMode mode) { m_defaults.set(Keys::appearance, mode.rawValue()); };
    m_light->chosen = [choose] { choose(AppearanceMode::Light); };
    m_dark->chosen = [choose] { choose(AppearanceMode::Dark); };
    connect(m_match, &QPushButton::clicked, this, [choose] { choose(AppearanceMode::System); });
    // The signal names the key that changed; other settings are ignored. The appearance is applied
    // before the page is brought up to date.
    connect(&defaults, &Defaults::changed, this, [this](const QString& key) {
        if (key == Keys::appearance) {
            m_settings.applyAppearance();
            refresh();
        }
    });
    refresh();
}

void LookPage::refresh()
{
    // Nothing stored counts as Light. With System stored neither card is selected, and the
    // button's text says that the system is being matched.
    const QString stored
        = m_defaults.string(Keys::appearance).value_or(AppearanceMode(AppearanceMode::Light).rawValue());
    m_light->setSelected(stored == AppearanceMode(AppearanceMode::Light).rawValue());
    m_dark->setSelected(stored == AppearanceMode(AppearanceMode::Dark).rawValue());
    m_match->setText(stored == AppearanceMode(AppearanceMode::System).rawValue() ? OnboardingTexts::matchingSystem
                                                                                 : OnboardingTexts::matchSystem);
}

// Binds the login check box to the state in both directions. The handlers keep a reference to
// state, so it has to outlive the page; inTray only picks the subtitle.
DonePage::DonePage(AppState& state, bool inTray, QWidget* parent)
    : QWidget(parent), m_login(new QCheckBox(OnboardingTexts::openAtLogin, this))
{
    QBoxLayout* column = pageStack(this, 22);
    addCentred(column, new IconTile(QStringLiteral("checkmark"), green(), 76, this));
    addCentred(column,
        new PageTitle(OnboardingTexts::doneTitle,
            inTray ? OnboardingTexts::doneSubtitle : OnboardingTexts::doneSubtitleWithoutTray, this));
    auto* bullets = new QVBoxLayout;
    QWidget* card = bulletCard(this, 440, 12, bullets);
    bullets->addWidget(label(OnboardingTexts::tryItNow, 13, QFont::DemiBold, role(Theme::Role::Muted), card));
    bullets->addWidget(new Bullet(QStringLiteral("1.circle.fill"), OnboardingTexts::tryOpen, card));
    bullets->addWidget(new Bullet(QStringLiteral("2.circle.fill"), OnboardingTexts::tryType, card));
    bullets->addWidget(new Bullet(QStringLiteral("3.circle.fill"), OnboardingTexts::tryPress, card));
    addCentred(column, card);
    m_login->setFont(typeface(13.5));
    // Set before the handlers are connected, so showing the current state doesn't write it back.
    m_login->setChecked(state.loginItemEnabled());
    addCentred(column, m_login);
    connect(m_login, &QCheckBox::toggled, this, [this, &state](bool on) {
        state.setLoginItem(on);
        // A refused change leaves the real state unchanged and so emits nothing: show it again here.
        const QSignalBlocker block(m_login);
        m_login->setChecked(state.loginItemEnabled());
    });
    // Follows changes made elsewhere as well. Without the blocker, setChecked would emit toggled
    // and send the value back to setLoginItem.
    connect(&state, &AppState::loginItemEnabledChanged, m_login, [this](bool on) {
        const QSignalBlocker block(m_login);
        m_login->setChecked(on);
    });
}

} // namespace brevanto::guide
