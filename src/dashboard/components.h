#pragma once

#include "core/languageoption.h"
#include "core/scheduler.h"
#include "history/historyentry.h"
#include "ui/theme.h"

#include <QAbstractButton>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QScrollArea;

namespace brevanto {

struct DashboardServices;

// The dashboard's house style: cards of rows with an icon tile, a title and a grey subtitle, dividers
// indented to where the rows' text starts, titles just above their card, and compact language menus.
namespace Dash {

// A label in the system font at `px` logical pixels, with a weight and one of the theme's colours.
QLabel* label(const QString& text, int px, QFont::Weight weight = QFont::Normal, Theme::Role role = Theme::Role::Ink,
    QWidget* parent = nullptr);
// Gives a label's text a status colour of its own: the colour's hue, made to read on the look's paper and
// cards (Theme::textColor), and following the look when it changes.
void setColor(QWidget* widget, const QColor& color);
// A vertical page: a scroll area on the paper colour whose content is at most 900 wide and centred, padded
// 28 left and right and 24 top and bottom, its parts 22 apart. Returns the content's layout.
QVBoxLayout* scrollingPage(QWidget* page, QScrollArea** area = nullptr);
// A link-style button with the pointing hand.
QPushButton* linkButton(const QString& text, QWidget* parent = nullptr);
// The icon tile: the symbol in white on a 34 x 34 rounded square of the tint's gradient, or the AI gradient.
void paintIconTile(QPainter& painter, const QRectF& rect, const QString& symbol, const QColor& tint, bool ai);
// Takes a widget out of its window at once and deletes it later (it may be in the middle of a signal).
void discard(QWidget* widget);
// Empties a layout, discarding its widgets.
void clearLayout(QLayout* layout);
// An application's icon at a size, the generic one when it has none.
QPixmap appIcon(const QString& iconName, int px);
// A record's text as a control names it: on one line, cut after 40 characters with an ellipsis.
QString recordName(const QString& text);
// A symbol of the icon table in a theme role's colour, resolved whenever it paints.
QWidget* symbol(const QString& symbol, int px, Theme::Role role, QWidget* parent = nullptr);

} // namespace Dash

// The top of a page: its title and subtitle, then its own controls and, when it has one, its search field.
class PageHeader final : public QWidget {
    Q_OBJECT
public:
    explicit PageHeader(const QString& title, QWidget* parent = nullptr);
    void setSubtitle(const QString& text);
    [[nodiscard]] QString title() const { return m_title->text(); }
    [[nodiscard]] QString subtitle() const { return m_subtitle->text(); }
    // Adds a control before the search field.
    void addControl(QWidget* control);
    // Adds the search field with a prompt; its text goes to searchChanged.
    QLineEdit* addSearch(const QString& prompt);
    // Changes the search field's prompt (shown while it is empty, and its accessible name).
    void setSearchPrompt(const QString& prompt);
    // A page's search: stores `text` in the page's `current` and shows it in the field when it came from
    // elsewhere. False when the text is the same, so that the page rebuilds only on a change.
    bool applySearch(QString& current, const QString& text);
    [[nodiscard]] QLineEdit* search() const { return m_search; }

signals:
    void searchChanged(const QString& text);

private:
    QLabel* m_title;
    QLabel* m_subtitle;
    QHBoxLayout* m_row;
    QLineEdit* m_search = nullptr;
};

// The thin line between two rows of a card, from where the rows' text starts to the trailing edge: past the
// icon tile in rows that have one, at the rows' padding in rows of text alone.
class RowDivider final : public QWidget {
    Q_OBJECT
public:
    static constexpr int pastTile = 16 + 34 + 14;
    static constexpr int textOnly = 16;
    explicit RowDivider(int inset = pastTile, QWidget* parent = nullptr);
    [[nodiscard]] int inset() const { return m_inset; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_inset;
};

// The card that holds rows; a RowDivider goes before every row but the first.
class GroupedList final : public QWidget {
    Q_OBJECT
public:
    explicit GroupedList(QWidget* parent = nullptr);
    // A row, and before it (unless it is the first) a divider that starts `dividerInset` from the edge.
    void addRow(QWidget* row, int dividerInset = RowDivider::pastTile);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* m_layout;
    int m_rows = 0;
};

// One section of a grouped form: an optional header, a card of rows (a label at the leading edge and a
// control or value at the trailing edge, or one whole-width widget) and an optional footer.
class FormSection final : public QWidget {
    Q_OBJECT
public:
    explicit FormSection(const QString& header = {}, QWidget* parent = nullptr);
    // A row "label ... control", the control named by the label unless it has a name; returns the label.
    QLabel* addRow(const QString& label, QWidget* control);
    // A read-only row "label ... value"; returns the value's label.
    QLabel* addValueRow(const QString& label, const QString& value);
    void addWidget(QWidget* widget);
    void setFooter(const QString& text);
    [[nodiscard]] QString header() const;
    [[nodiscard]] QString footer() const;

private:
    QLabel* m_header = nullptr;
    QLabel* m_footer = nullptr;
    GroupedList* m_card;
};

// The title line above a card with an optional trailing control.
class SectionHeader final : public QWidget {
    Q_OBJECT
public:
    explicit SectionHeader(const QString& title, QWidget* trailing = nullptr, QWidget* parent = nullptr);
    [[nodiscard]] QString title() const { return m_title->text(); }
    void setTitle(const QString& title) { m_title->setText(title); }

private:
    QLabel* m_title;
};

// One row: icon tile, title, subtitle (wrapping onto as many lines as it needs) and an optional trailing
// control. The AI variant ignores the tint and shows the AI gradient.
class ListRow final : public QWidget {
    Q_OBJECT
public:
    ListRow(const QString& symbol, const QColor& tint, bool isAI, const QString& title, const QString& subtitle,
        QWidget* trailing = nullptr, QWidget* parent = nullptr);
    [[nodiscard]] QString title() const { return m_title->text(); }
    [[nodiscard]] QString subtitle() const { return m_subtitle->text(); }
    void setSubtitle(const QString& text) { m_subtitle->setText(text); }
    [[nodiscard]] bool isAI() const { return m_ai; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    QColor m_tint;
    bool m_ai;
    QLabel* m_title;
    QLabel* m_subtitle;
};

// A titled language chooser: a caption ("From", "To"), the current choice and a chevron, on a rounded
// rectangle that turns sunken under the pointer. A click opens a menu of the languages, with "Detect
// automatically" and a separator first when offered. Choosing an entry emits chosen() with its code.
class LanguageMenu final : public QAbstractButton {
    Q_OBJECT
public:
    LanguageMenu(const QString& title, const QString& value, bool includeAuto, QList<LanguageOption> options,
        QWidget* parent = nullptr);
    [[nodiscard]] QString value() const { return m_value; }
    [[nodiscard]] bool isHovering() const { return m_hovering; }
    // The menu's entries as (title, code); a separator is ("-", "").
    [[nodiscard]] QList<std::pair<QString, QString>> entries() const;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void chosen(const QString& code);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void openMenu();
    QString m_title;
    QString m_value;
    bool m_includeAuto;
    QList<LanguageOption> m_options;
    bool m_hovering = false;
};

// Shows "Copied" on a button for a while after each click; every click starts its own timer and the first
// timer to end turns the label back.
class CopiedFlag final : public QObject {
    Q_OBJECT
public:
    CopiedFlag(Scheduler& scheduler, Duration hold, QObject* parent);
    ~CopiedFlag() override;
    // Sets the flag and starts a timer that clears it.
    void raise();
    // Sets the flag unless it is set already: a press while it shows does not extend the time.
    void raiseUnlessSet();
    [[nodiscard]] bool isSet() const { return m_set; }

signals:
    void changed(bool set);

private:
    void set(bool value);
    Scheduler& m_scheduler;
    Duration m_hold;
    bool m_set = false;
    QList<TimerId> m_timers;
};

// One history record on the Home page: the application's icon, the translation, a one-line meta line and
// Copy. Copy writes the translation to the clipboard, marks the record copied and shows "Copied" 1.2 s.
class RecentRow final : public QWidget {
    Q_OBJECT
public:
    // `copied` may be kept by the page so that the feedback outlives a rebuilt list; else the row has its own.
    RecentRow(DashboardServices& services, HistoryEntry entry, CopiedFlag* copied = nullptr, QWidget* parent = nullptr);
    [[nodiscard]] const HistoryEntry& entry() const { return m_entry; }
    [[nodiscard]] QPushButton* copyButton() const { return m_copy; }
    void copy();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refreshButton();
    DashboardServices& m_services;
    HistoryEntry m_entry;
    QLabel* m_meta;
    QString m_metaText;
    QPushButton* m_copy;
    CopiedFlag* m_copied;
};

} // namespace brevanto
