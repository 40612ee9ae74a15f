/*
 * Draws the round initials badge and builds the profile page from the stored preferences, the
 * sign-in state and the local history. Changes in the history, the sign-in or the language list go
 * through scheduleRebuild, which folds a burst of them into one posted rebuild of the sections. A
 * change of either language is instead shown in the existing pickers and passed on to the
 * application state. A rebuild is skipped while the name field has the focus, and the field asks
 * for a new one when editing finishes.
 */
#include "dashboard/profilepage.h"

#include "account/signin.h"
#include "core/defaults.h"
#include "core/scheduler.h"
#include "dashboard/components.h"
#include "dashboard/texts.h"
#include "history/historystore.h"
#include "pipeline/translation/languages.h"
#include "settings/keys.h"
#include "settings/settings.h"
#include "signin/signinbuttons.h"
#include "state/appstate.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

namespace brevanto {

// ---- AvatarView

AvatarView::AvatarView(const QString& name, int size, QWidget* parent)
    : QWidget(parent), m_initials(initials(name)), m_size(size)
{
    setFixedSize(size, size);
}

// "ada king lovelace" gives "AK", and a name that is empty or only blanks gives "?".
QString AvatarView::initials(const QString& name)
{
    QString out;
    int words = 0;
    for (const QString& word : name.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // The count is compared before it grows, so the loop stops on meeting the third word.
        if (words++ == 2)
            break;
        // A whole user-perceived character: a letter with its combining marks, an emoji sequence.
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, word);
        const qsizetype end = finder.toNextBoundary();
        // If the finder reports no boundary, end is -1 and the whole word is taken.
        out += word.left(end > 0 ? end : word.size());
    }
    // Upper-casing the result can lengthen it: "ß" becomes "SS".
    out = out.toUpper();
    return out.isEmpty() ? QStringLiteral("?") : out;
}

void AvatarView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The outline is centred on the ellipse's edge, so half a pixel inwards keeps all of it inside
    // the widget. At size 64 the ellipse runs from 0.5 to 63.5 and its line covers 0 to 64.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setBrush(Theme::color(Theme::Role::Sunken));
    p.setPen(QPen(Theme::color(Theme::Role::Border), 1));
    p.drawEllipse(r);
    QFont f = font();
    // The letters scale with the badge: size 40 gives 16 pixels, and size 64 gives 25.6, rounded
    // to 26.
    f.setPixelSize(qRound(m_size * 0.4));
    f.setWeight(QFont::DemiBold);
    p.setFont(f);
    p.setPen(Theme::color(Theme::Role::Ink));
    p.drawText(rect(), Qt::AlignCenter, m_initials);
}

// ---- ProfilePage

namespace {

QComboBox* languagePicker(const QList<LanguageOption>& languages, const QString& current)
{
    auto* box = new QComboBox;
    box->setMinimumWidth(200);
    for (const LanguageOption& o : languages)
        box->addItem(o.name, o.id);
    // An unknown code gives -1 and leaves the picker with nothing selected.
    box->setCurrentIndex(box->findData(current));
    return box;
}

} // namespace

// m_createdAt holds the opening time of the page in seconds since the epoch, the same unit as the
// stored member-since value it stands in for. The last seen languages start at the stored ones, so
// only a later change is announced.
ProfilePage::ProfilePage(DashboardServices& services, QWidget* parent)
    : QWidget(parent)
    , m_services(services)
    , m_createdAt(double(services.scheduler.wallNow().toMSecsSinceEpoch()) / 1000.0)
    , m_lastNative(services.settings.nativeLanguage())
    , m_lastTarget(services.settings.target())
{
    setObjectName(QStringLiteral("profile"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(new PageHeader(DashboardTexts::profileTitle, this));
    auto* body = new QWidget(this);
    m_content = Dash::scrollingPage(body);
    outer->addWidget(body, 1);

    // The signals are connected before refreshProviders is called at the end, so a change in the
    // available providers leads to a rebuild.
    connect(&services.defaults, &Defaults::changed, this, &ProfilePage::preferenceChanged);
    connect(&services.history, &HistoryStore::entriesChanged, this, &ProfilePage::scheduleRebuild);
    connect(&services.signIn, &SignIn::identityChanged, this, &ProfilePage::scheduleRebuild);
    connect(&services.signIn, &SignIn::availableChanged, this, &ProfilePage::scheduleRebuild);
    connect(&services.signIn, &SignIn::phaseChanged, this, &ProfilePage::scheduleRebuild);
    connect(&services.state, &AppState::languagesChanged, this, &ProfilePage::scheduleRebuild);
    // Called directly and not scheduled, so the page has its sections as soon as it is
    // constructed.
    rebuild();
    // The account section shows the providers the server offers now.
    services.signIn.refreshProviders();
}

QString ProfilePage::displayName() const
{
    return Settings::displayName(m_services.defaults.string(Keys::profileName).value_or(QString()));
}

QString ProfilePage::sinceText() const
{
    const double seconds = m_services.defaults.number(Keys::memberSince).value_or(m_createdAt);
    // The conversion to local time decides the day: 86399.5 seconds become 86399500 ms, which is
    // late on 1 January 1970 in UTC but already 2 January at UTC+1.
    const QDate date = QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000.0)).toLocalTime().date();
    return DashboardTexts::usingSince(QLocale().toString(date, QLocale::LongFormat));
}

QList<std::pair<QString, QString>> ProfilePage::stats() const
{
    const HistoryStore& history = m_services.history;
    const QLocale locale;
    // The counts of translations and words follow the locale's digit grouping, such as 12,345 in
    // US English.
    QList<std::pair<QString, QString>> rows {
        { DashboardTexts::statTranslations, locale.toString(qlonglong(history.entries().size())) },
        { DashboardTexts::statWords, locale.toString(qlonglong(history.totalWords())) },
        { DashboardTexts::statLanguages, QString::number(history.languagesUsed()) },
        { DashboardTexts::statStreak, DashboardTexts::streakDays(history.streak()) },
    };
    // Without a top pair the row is left out, so callers get four rows or five.
    if (const auto pair = history.topPair())
        rows.append({ DashboardTexts::statPair,
            Languages::name(pair->source) + DashboardTexts::pairArrow + Languages::name(pair->target) });
    return rows;
}

void ProfilePage::signOut()
{
    // With no confirm function set, the question counts as refused and the user stays signed in.
    if (!m_services.confirm
        || !m_services.confirm(
            this, { DashboardTexts::signOutQuestion, DashboardTexts::signOutMessage, DashboardTexts::signOut }))
        return;
    // The sign-in object finishes it even when the dashboard closes meanwhile; the page follows its state.
    m_services.signIn.signOut();
}

void ProfilePage::preferenceChanged(const QString& key)
{
    // The pickers show what is stored, whoever stored it (the languages page, the tray's menu, the server).
    if (key == Keys::nativeLanguage && m_speak) {
        // Only the display is being brought up to date here, so the picker's own signals stay
        // quiet.
        const QSignalBlocker block(m_speak);
        m_speak->setCurrentIndex(m_speak->findData(m_services.settings.nativeLanguage()));
    } else if (key == Keys::target && m_target) {
        const QSignalBlocker block(m_target);
        m_target->setCurrentIndex(m_target->findData(m_services.settings.target()));
    }
    // This is separate from the picker update above, because the change must be announced even
    // when no picker exists. Comparing with the last value keeps a repeated notification from
    // being announced twice.
    if (key == Keys::nativeLanguage && m_services.settings.nativeLanguage() != m_lastNative) {
        m_lastNative = m_services.settings.nativeLanguage();
        m_services.state.settingsChanged();
    } else if (key == Keys::target && m_services.settings.target() != m_lastTarget) {
        m_lastTarget = m_services.settings.target();
        m_services.state.settingsChanged();
    } else if (key == Keys::profileName || key == Keys::memberSince) {
        // Each keystroke in the name field ends up here through the stored name. The rebuild it
        // asks for does nothing while the field has the focus, so the header shows the new name
        // after editing ends.
        scheduleRebuild();
    }
}

void ProfilePage::scheduleRebuild()
{
    if (m_rebuildPending)
        return;
    // Until the posted work runs, further requests return above. A sign-in that changes both
    // identity and phase thus costs one rebuild. Posting also lets a widget finish its own signal
    // before the rebuild removes it, as with the name field's editingFinished.
    m_rebuildPending = true;
    QPointer<ProfilePage> self(this);
    m_services.scheduler.post([self] {
        if (self && self->m_rebuildPending)
            self->rebuild();
    });
}

void ProfilePage::rebuild()
{
    // Cleared before the early return below. If it stayed set after a skipped rebuild,
    // scheduleRebuild would ignore all later requests.
    m_rebuildPending = false;
    // The name field keeps its focus and cursor: it is not rebuilt while the user types in it.
    QLineEdit* typing = nullptr;
    for (auto* edit : findChildren<QLineEdit*>(QStringLiteral("profileName")))
        if (edit->hasFocus())
            typing = edit;
    if (typing)
        return;
    Dash::clearLayout(m_content);
    m_content->addWidget(buildHeader());
    const SignIn& signIn = m_services.signIn;
    // Being signed in comes before the offer, whether or not a provider is available now. The
    // result is stored first because buildAccount reads m_form to choose its content.
    m_form = signIn.isSignedIn() ? AccountForm::SignedIn
        : signIn.anyAvailable()  ? AccountForm::SignIn
                                 : AccountForm::None;
    if (m_form != AccountForm::None)
        m_content->addWidget(buildAccount());
    m_content->addWidget(buildAboutYou());
    m_content->addWidget(buildStats());
    m_content->addStretch(1);
}

// The avatar, the name, since when the user translates, and a way to sign out.
QWidget* ProfilePage::buildHeader()
{
    auto* header = new QWidget;
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 6, 0, 6);
    headerRow->setSpacing(16);
    headerRow->addWidget(new AvatarView(displayName(), 64));
    auto* names = new QVBoxLayout;
    names->setSpacing(4);
    names->addWidget(Dash::label(displayName(), 22, QFont::Bold));
    auto* since = Dash::label(sinceText(), 13, QFont::Normal, Theme::Role::Muted);
    since->setObjectName(QStringLiteral("since"));
    names->addWidget(since);
    headerRow->addLayout(names, 1);
    if (m_services.signIn.isSignedIn()) {
        auto* out = new QPushButton(DashboardTexts::signOut);
        out->setToolTip(DashboardTexts::signOutTip);
        connect(out, &QPushButton::clicked, this, &ProfilePage::signOut);
        headerRow->addWidget(out);
    }
    return header;
}

// The account signed in with, or the sign-in buttons.
FormSection* ProfilePage::buildAccount()
{
    auto* account = new FormSection(DashboardTexts::account);
    account->setObjectName(QStringLiteral("account"));
    // rebuild does not call this for AccountForm::None, so the other case here is the sign-in
    // offer.
    if (m_form == AccountForm::SignedIn)
        addSignedInRows(account);
    else
        account->addWidget(buildSignInOffer());
    return account;
}

void ProfilePage::addSignedInRows(FormSection* account)
{
    SignIn& signIn = m_services.signIn;
    // Every provider other than Google is shown as Apple, so a third one would need its own case
    // here.
    const bool google = signIn.provider() == SignIn::Provider::Google;
    account->addValueRow(
        DashboardTexts::signedInWith, SignIn::title(google ? SignIn::Provider::Google : SignIn::Provider::Apple));
    // The row is left out both when there is no address and when it is empty.
    if (const auto email = signIn.email(); email && !email->isEmpty())
        account->addValueRow(DashboardTexts::email, *email);
    auto* out = new QPushButton(DashboardTexts::signOutEllipsis);
    connect(out, &QPushButton::clicked, this, &ProfilePage::signOut);
    account->addRow(QString(), out);
    if (signIn.privateEmail())
        account->setFooter(DashboardTexts::privateRelay);
}

// The prompt and the sign-in buttons, with the last sign-in's failure under them.
QWidget* ProfilePage::buildSignInOffer()
{
    SignIn& signIn = m_services.signIn;
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout;
    auto* prompt = Dash::label(DashboardTexts::signInPrompt, 13);
    prompt->setWordWrap(true);
    row->addWidget(prompt, 1, Qt::AlignTop);
    row->addWidget(new SignInButtons(signIn, SignIn::Mode::Signup));
    column->addLayout(row);
    // Each phase change schedules a rebuild, so this line appears with a failure and goes when the
    // phase moves on.
    if (signIn.phase().kind == SignIn::Phase::Failed) {
        auto* failure = Dash::label(signIn.phase().message, 12);
        failure->setObjectName(QStringLiteral("signInFailure"));
        Dash::setColor(failure, QColor(0xFF, 0x3B, 0x30));
        column->addWidget(failure);
    }
    return box;
}

// The name and the two languages of the profile.
FormSection* ProfilePage::buildAboutYou()
{
    auto* about = new FormSection(DashboardTexts::aboutYou);
    // The text is set before textChanged is connected, so building the field does not store
    // anything.
    auto* name = new QLineEdit(m_services.defaults.string(Keys::profileName).value_or(QString()));
    name->setObjectName(QStringLiteral("profileName"));
    // The placeholder is the name displayName() gives when none is stored, so the empty field and
    // the header agree.
    name->setPlaceholderText(Settings::displayName(QString()));
    name->setMinimumWidth(220);
    // Every change of the text counts: typed, pasted, dictated or set through assistive technology.
    connect(name, &QLineEdit::textChanged, this, [this](const QString& text) {
        // A name never stored differs from any text, even an empty one. Text equal to the stored
        // name is not written again, which spares a needless change signal.
        if (m_services.defaults.string(Keys::profileName) != text)
            m_services.defaults.set(Keys::profileName, text);
    });
    // Makes up for the rebuilds skipped while the field had the focus. If Return ends the editing
    // and the focus stays, the rebuild is skipped again until the field is left.
    connect(name, &QLineEdit::editingFinished, this, &ProfilePage::scheduleRebuild);
    about->addRow(DashboardTexts::name, name);
    auto* speak = languagePicker(m_services.state.languages(), m_services.settings.nativeLanguage());
    // activated reports only the user's choices. The stored value then comes back through
    // preferenceChanged, which announces it.
    connect(speak, &QComboBox::activated, this,
        [this, speak] { m_services.settings.setNativeLanguage(speak->currentData().toString()); });
    about->addRow(DashboardTexts::iSpeak, speak);
    auto* target = languagePicker(m_services.state.languages(), m_services.settings.target());
    connect(target, &QComboBox::activated, this,
        [this, target] { m_services.settings.setTarget(target->currentData().toString()); });
    about->addRow(DashboardTexts::iTranslateTo, target);
    // preferenceChanged works on these pointers, so each rebuild has to point them at the new
    // pickers. As QPointers they turn null once a picker is deleted.
    m_speak = speak;
    m_target = target;
    // An unset function counts as having no server.
    const bool server = m_services.accountConfigured && m_services.accountConfigured();
    about->setFooter(server ? DashboardTexts::aboutYouFooter : DashboardTexts::aboutYouFooterWithoutServer);
    return about;
}

FormSection* ProfilePage::buildStats()
{
    auto* stats = new FormSection(DashboardTexts::yourStats);
    // The local variable hides the method of the same name, hence the explicit this.
    for (const auto& [label, value] : this->stats())
        stats->addValueRow(label, value);
    return stats;
}

} // namespace brevanto
