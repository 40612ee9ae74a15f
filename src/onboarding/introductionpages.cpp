// The welcome and how-it-works pages: they only present the product; the footer moves on.
#include "bubble/pillbutton.h"
#include "onboarding/pages.h"
#include "onboarding/texts.h"
#include "ui/icons.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace brevanto::guide {

namespace {

// The application's own icon, drawn from its scalable artwork.
class AppIcon final : public QWidget {
public:
    // The fixed size decides how large the icon appears, because the icon is painted into the
    // widget's whole rectangle.
    explicit AppIcon(QWidget* parent) : QWidget(parent) { setFixedSize(136, 136); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        ui::Icons::appIcon().paint(&p, rect());
    }
};

// A capsule with a symbol and a short text; the AI pill draws its symbol and outline with the AI gradient.
class Pill final : public QWidget {
public:
    Pill(QString symbol, QString text, bool isAI, QWidget* parent)
        : QWidget(parent), m_symbol(std::move(symbol)), m_text(std::move(text)), m_ai(isAI)
    {
        // Set before measuring: fontMetrics() follows the widget's font, and the painter starts
        // with that same font, so the measured width fits the drawn text.
        setFont(typeface(13, QFont::Medium));
        const int textW = fontMetrics().horizontalAdvance(m_text);
        // Across: edge 12, symbol 14, gap 6, the text, edge 12. A text 80 wide gives 124. The
        // height is 7 + 16 + 7 = 30. paintEvent() places the symbol and the text by the same
        // numbers, so both places change together.
        setFixedSize(12 + 14 + 6 + textW + 12, 7 + 16 + 7);
        setAccessibleName(m_text);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = Theme::isDark();
        const QRectF r = QRectF(rect());
        // Half the height makes the ends full semicircles.
        const qreal radius = r.height() / 2;
        QPainterPath capsule;
        capsule.addRoundedRect(r, radius, radius);
        p.fillPath(capsule, Theme::card(dark));
        const qreal line = m_ai ? 1.5 : 1.0;
        // The outline is drawn half its width further in, so that the widget's edge doesn't cut
        // it. For the AI pill this is 0.75, which leaves an inner height of 28.5 and a radius of
        // 14.25.
        const QRectF inner = r.adjusted(line / 2, line / 2, -line / 2, -line / 2);
        // The gradient is built for the pill's own rectangle, so its colours run once across the
        // outline whatever the text's length.
        if (m_ai)
            p.setPen(QPen(QBrush(Theme::ai(r)), line));
        else
            p.setPen(QPen(Theme::border(dark), line));
        p.drawRoundedRect(inner, inner.height() / 2, inner.height() / 2);
        const QImage icon = m_ai
            ? bubble::PillButton::gradientImage(ui::Icons::image(m_symbol, 14, devicePixelRatioF()))
            : ui::Icons::tinted(m_symbol, 14, Theme::accentText(dark), devicePixelRatioF());
        p.drawImage(QRectF(12, (r.height() - 14) / 2, 14, 14), icon);
        p.setPen(Theme::ink(dark));
        // The 32 is what lies before the text, 12 + 14 + 6. The box runs on to the right edge, 12
        // points more than the text needs.
        p.drawText(QRectF(12 + 14 + 6, 0, r.width() - 32, r.height()), Qt::AlignVCenter | Qt::AlignLeft, m_text);
    }

private:
    QString m_symbol;
    QString m_text;
    bool m_ai;
};

// Pictures are drawn at their natural size and scaled down to the width they are given.
void fitWidth(QPainter& p, qreal natural, qreal available)
{
    // Only shrinks: a picture 200 wide in 150 is scaled by 0.75, while a narrower one keeps its
    // size. Callers go on drawing in natural coordinates, so this has to come before the first
    // shape. Height shrinks by the same factor, which keeps the proportions.
    if (natural > available && natural > 0) {
        const qreal k = available / natural;
        p.scale(k, k);
    }
}

// The picture of typing: a small translation bubble above a text field with the caret.
class TypingPicture final : public QWidget {
public:
    // The picture needs 43 for the bubble, 6 for the gap and 26 for the field, 75 in all, so at
    // this height 2.5 points remain above and below.
    explicit TypingPicture(QWidget* parent) : QWidget(parent) { setMinimumHeight(80); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = Theme::isDark();
        const QFont caption = typeface(9, QFont::DemiBold);
        const QFont body = typeface(11, QFont::Medium);
        const qreal bubbleW = QFontMetricsF(body).horizontalAdvance(OnboardingTexts::pictureTranslation) + 16;
        // The wider of the two parts counts, each with its side padding: 8 on either side in the
        // bubble, 10 in the field plus a little slack.
        const qreal natural = std::max<qreal>(
            bubbleW, QFontMetricsF(typeface(11)).horizontalAdvance(OnboardingTexts::pictureTyped) + 24);
        fitWidth(p, natural, width());
        // The field spans the picture: its own width, or the natural width once scaled down to it.
        const qreal fieldW = std::max<qreal>(natural, width());
        // From the top: padding 8, caption 11, gap 2, translation 14, padding 8, which makes 43.
        // The text rectangles below step through the same numbers.
        const qreal bubbleH = 8 + 11 + 2 + 14 + 8;
        const qreal top = (height() - (bubbleH + 6 + 26)) / 2;
        const QRectF bubble(0, top, bubbleW, bubbleH);
        softShadow(p, bubble, 8, 0.12, 6, 3);
        roundedFill(p, bubble, 8, Theme::card(dark));
        p.setFont(caption);
        p.setPen(Theme::muted(dark));
        p.drawText(
            QRectF(8, top + 8, bubbleW - 16, 11), Qt::AlignLeft | Qt::AlignVCenter, OnboardingTexts::pictureCaption);
        p.setFont(body);
        p.setPen(Theme::ink(dark));
        p.drawText(QRectF(8, top + 8 + 11 + 2, bubbleW - 16, 14), Qt::AlignLeft | Qt::AlignVCenter,
            OnboardingTexts::pictureTranslation);
        // The half-point offset puts the middle of the 1-point outline between whole coordinates,
        // so it covers one full point instead of straddling two. With the outline the field is 26
        // high, as counted in top.
        const QRectF field(0.5, top + bubbleH + 6 + 0.5, fieldW - 1, 25);
        p.setPen(QPen(Theme::border(dark), 1));
        p.setBrush(Theme::card(dark));
        p.drawRoundedRect(field, 12.5, 12.5);
        p.setFont(typeface(11));
        p.setPen(Theme::ink(dark));
        p.drawText(field.adjusted(10, 0, -10, 0), Qt::AlignLeft | Qt::AlignVCenter, OnboardingTexts::pictureTyped);
    }
};

// The picture of a selection: the small bar above a highlighted sentence.
class SelectionPicture final : public QWidget {
public:
    // The bar takes 28, the gap 8 and the sentence 16, so 52 of these 70 points are used and 9
    // remain above and below.
    explicit SelectionPicture(QWidget* parent) : QWidget(parent) { setMinimumHeight(70); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = Theme::isDark();
        const QFont chip = typeface(10, QFont::DemiBold);
        const QFontMetricsF fm(chip);
        const QStringList titles { OnboardingTexts::pictureTranslate, OnboardingTexts::pictureCopy,
            OnboardingTexts::picturePaste };
        // Starts with the left edge of 4, then adds for each chip its text, 14 of padding and a
        // gap of 3. Texts 40, 30 and 30 wide give 155 after the loop.
        qreal barW = 4;
        for (const QString& t : titles)
            barW += fm.horizontalAdvance(t) + 14 + 3;
        // Adds the right edge and takes back the gap after the last chip, which has no neighbour:
        // 155 becomes 156.
        barW += 4 - 3;
        const qreal chipH = 4 + 12 + 4;
        const qreal barH = chipH + 8;
        // Only the size counts at this point; the rectangle is moved under the bar once top is
        // known. The 4 extra points are the 2 on each side that the text is inset by.
        const QRectF sentence(
            0, 0, QFontMetricsF(typeface(11)).horizontalAdvance(OnboardingTexts::pictureSelected) + 4, 16);
        const qreal top = (height() - (barH + 8 + sentence.height())) / 2;
        // One scale for the wider of the bar and the sentence, so the two keep their relative
        // size.
        fitWidth(p, std::max(barW, sentence.width()), width());
        const QRectF bar(0, top, barW, barH);
        softShadow(p, bar, 8, 0.12, 6, 3);
        roundedFill(p, bar, 8, Theme::card(dark));
        p.setFont(chip);
        qreal x = 4;
        // Repeats the padding of 14 and the gap of 3 from the measuring loop; if only one of them
        // changes, the chips no longer fill the bar. The first chip is shown as the chosen one, in
        // the accent colour with white text.
        for (int i = 0; i < titles.size(); ++i) {
            const qreal w = fm.horizontalAdvance(titles[i]) + 14;
            const QRectF r(x, top + 4, w, chipH);
            roundedFill(p, r, 6, i == 0 ? Theme::accent(dark) : Theme::sunken(dark));
            p.setPen(i == 0 ? QColor(Qt::white) : Theme::ink(dark));
            p.drawText(r, Qt::AlignCenter, titles[i]);
            x += w + 3;
        }
        // Partly transparent, so the panel's colour shows through, and filled before the text so
        // as not to tint the letters.
        QColor yellow(0xFF, 0xD6, 0x0A);
        yellow.setAlphaF(0.45f);
        const QRectF text = sentence.translated(0, top + barH + 8);
        p.fillRect(text, yellow);
        p.setFont(typeface(11));
        p.setPen(Theme::ink(dark));
        p.drawText(text.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter, OnboardingTexts::pictureSelected);
    }
};

// Two rows of key caps: the insert and the copy shortcut.
class ShortcutPicture final : public QWidget {
public:
    // Exactly two rows of 24 and the gap of 10, so at this height the first row starts at 0.
    explicit ShortcutPicture(QWidget* parent) : QWidget(parent) { setMinimumHeight(58); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = Theme::isDark();
        const QFont capFont = typeface(12, QFont::DemiBold);
        const QFontMetricsF fm(capFont);
        const struct {
            QStringList keys;
            QString label;
        } rows[] = { { { OnboardingTexts::keyCtrl, OnboardingTexts::keyAlt, QStringLiteral("T") },
                         OnboardingTexts::shortcutInsert },
            { { OnboardingTexts::keyCtrl, OnboardingTexts::keyAlt, QStringLiteral("C") },
                OnboardingTexts::shortcutCopy } };
        qreal y = (height() - (24 * 2 + 10)) / 2;
        for (const auto& row : rows) {
            qreal x = 0;
            for (const QString& key : row.keys) {
                // A single letter gets a square cap of at least 24; a longer name widens it, so a
                // text 30 wide gives 40.
                const QRectF cap(x, y, std::max<qreal>(24, fm.horizontalAdvance(key) + 10), 24);
                QColor edge(0, 0, 0);
                edge.setAlphaF(0.15f);
                // A faint dark copy one point lower. The cap then covers all but a thin strip at
                // the bottom, which looks like the key's edge.
                roundedFill(p, cap.translated(0, 1), 6, edge);
                roundedFill(p, cap, 6, Theme::card(dark));
                // Set for each cap, because the row's label switches the painter to another font
                // and the next row would inherit it.
                p.setFont(capFont);
                p.setPen(Theme::ink(dark));
                p.drawText(cap, Qt::AlignCenter, key);
                x += cap.width() + 4;
            }
            p.setFont(typeface(12, QFont::Medium));
            // Uses the ink pen left by the last cap. x already includes the gap of 4 after that
            // cap, so the label stands 6 points from it.
            p.drawText(QRectF(x + 2, y, width() - x - 2, 24), Qt::AlignLeft | Qt::AlignVCenter, row.label);
            y += 24 + 10;
        }
    }
};

// The picture on a sunken rounded panel, then the title and the text, in a paper card.
class HowStep final : public QWidget {
public:
    // Takes over the picture: it arrives without a parent and is given to the panel, which then
    // deletes it along with its other children.
    HowStep(QWidget* picture, const QString& title, const QString& text, QWidget* parent) : QWidget(parent)
    {
        Theme::paperCard(this);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(14, 14, 14, 14);
        column->setSpacing(12);
        auto* panel = new SunkenPanel(this);
        auto* inset = new QVBoxLayout(panel);
        inset->setContentsMargins(14, 14, 14, 14);
        picture->setParent(panel);
        // Aligned only vertically, so the picture gets the panel's full inner width but stays at
        // its minimum height, in the middle. The pictures therefore set a minimum height and adapt
        // to the width.
        inset->addWidget(picture, 0, Qt::AlignVCenter);
        // Less the margins of 14 above and below, 102 points remain, more than the tallest
        // picture's 80. The panels thus share one minimum height, and the titles under them line
        // up across the row.
        panel->setMinimumHeight(130);
        column->addWidget(panel);
        column->addWidget(label(title, 15, QFont::DemiBold, role(Theme::Role::Ink), this));
        QLabel* words = label(text, 13, QFont::Normal, role(Theme::Role::Muted), this);
        words->setWordWrap(true);
        column->addWidget(words);
        // Takes up the spare height, so a card with a shorter text keeps its title and words at
        // the top.
        column->addStretch(1);
    }

private:
    // Reads the theme at each paint, so its colour is right after a change between light and dark
    // once it is repainted.
    class SunkenPanel final : public QWidget {
    public:
        using QWidget::QWidget;

    protected:
        void paintEvent(QPaintEvent*) override
        {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            roundedFill(p, QRectF(rect()), 14, Theme::sunken(Theme::isDark()));
        }
    };
};

} // namespace

WelcomePage::WelcomePage(QWidget* parent) : QWidget(parent)
{
    QBoxLayout* column = pageStack(this, 22);
    addCentred(column, new AppIcon(this));
    addCentred(column, new PageTitle(OnboardingTexts::welcomeTitle, OnboardingTexts::welcomeSubtitle, this));
    auto* pills = new QHBoxLayout;
    pills->setSpacing(10);
    pills->setContentsMargins(0, 6, 0, 0);
    // With an equal stretch at either end the pills keep their fixed sizes and sit in the middle
    // of the row.
    pills->addStretch(1);
    pills->addWidget(new Pill(QStringLiteral("square.grid.2x2"), OnboardingTexts::pillEveryApp, false, this));
    pills->addWidget(new Pill(QStringLiteral("lock.shield"), OnboardingTexts::pillPrivate, false, this));
    pills->addWidget(new Pill(QStringLiteral("wand.and.stars"), OnboardingTexts::pillTone, true, this));
    pills->addStretch(1);
    column->addLayout(pills);
}

HowItWorksPage::HowItWorksPage(QWidget* parent) : QWidget(parent)
{
    QBoxLayout* column = pageStack(this, 28);
    addCentred(column, new PageTitle(OnboardingTexts::howTitle, OnboardingTexts::howSubtitle, this));
    auto* row = new QHBoxLayout;
    row->setSpacing(14);
    // The picture is created without a parent because HowStep gives it one. The stretch of 1 on
    // each of the three steps shares the row's width among them.
    row->addWidget(
        new HowStep(new TypingPicture(nullptr), OnboardingTexts::howTypeTitle, OnboardingTexts::howTypeText, this), 1);
    row->addWidget(new HowStep(new SelectionPicture(nullptr), OnboardingTexts::howSelectTitle,
                       OnboardingTexts::howSelectText, this),
        1);
    row->addWidget(new HowStep(new ShortcutPicture(nullptr), OnboardingTexts::howShortcutTitle,
                       OnboardingTexts::howShortcutText, this),
        1);
    column->addLayout(row);
}

} // namespace brevanto::guide
