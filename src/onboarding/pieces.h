#pragma once

#include "ui/theme.h"

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <functional>

class QBoxLayout;

namespace brevanto::guide {

// A colour that follows the light and dark variants; resolved whenever a widget paints or the application's
// palette changes.
using Tint = std::function<QColor(bool dark)>;
Tint role(Theme::Role role);
Tint green();
Tint orange();
Tint red();
// The tint as text: the same hue, made to read on the guide's paper and cards (Theme::textColor). The status
// tints themselves are for tiles and symbols.
Tint asText(Tint tint);

// A font of the given pixel size and weight.
QFont typeface(qreal px, QFont::Weight weight = QFont::Normal);

// A label in the given size, weight and colour; wrapping and centring are the caller's.
QLabel* label(const QString& text, qreal px, QFont::Weight weight, Tint tint, QWidget* parent = nullptr);
// Wraps a label's text at a fixed width and gives it the height its lines need (a wrapped label in a
// centring layout otherwise gets the height of one line).
void wrapAt(QLabel* label, int width);
// Gives a label's text (or any widget's foreground) the tint, now and after every palette change.
void setForeground(QWidget* widget, Tint tint);

// One symbol of the icon table, drawn in a tint and centred in the widget.
class SymbolView final : public QWidget {
public:
    SymbolView(QString symbol, int px, Tint tint, QWidget* parent = nullptr);
    void setSymbol(const QString& symbol, Tint tint);
    [[nodiscard]] QString symbol() const { return m_symbol; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    int m_px;
    Tint m_tint;
};

// A title over a subtitle, both centred: the head of every guide page.
class PageTitle final : public QWidget {
public:
    PageTitle(const QString& title, const QString& subtitle, QWidget* parent = nullptr);
    void setTitle(const QString& title);
    [[nodiscard]] QLabel* titleLabel() const { return m_title; }
    [[nodiscard]] QLabel* subtitleLabel() const { return m_subtitle; }

private:
    QLabel* m_title;
    QLabel* m_subtitle;
};

// A white symbol on a rounded square filled with the tint's gradient.
class IconTile final : public QWidget {
public:
    IconTile(QString symbol, Tint tint, int size, QWidget* parent = nullptr);
    void setSymbol(const QString& symbol, Tint tint);
    [[nodiscard]] QString symbol() const { return m_symbol; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    Tint m_tint;
    int m_size;
};

// A symbol in the accent colour beside one line of text, filling the width.
class Bullet final : public QWidget {
public:
    Bullet(const QString& symbol, const QString& text, QWidget* parent = nullptr);
};

// Fills a rounded rectangle.
void roundedFill(QPainter& p, const QRectF& rect, qreal radius, const QColor& color);
// A soft black shadow under a rounded shape: the given opacity spread over blur points, moved dy down.
void softShadow(QPainter& p, const QRectF& rect, qreal radius, qreal opacity, qreal blur, qreal dy);

// A widget painted as a paper card whose layout is inset by padding on every side.
QWidget* paperCard(QWidget* parent, int padding, QBoxLayout* layout);
// A vertical page stack: items centred, with the given spacing.
QBoxLayout* pageStack(QWidget* page, int spacing);
// Adds a widget centred horizontally.
void addCentred(QBoxLayout* layout, QWidget* widget);

} // namespace brevanto::guide
