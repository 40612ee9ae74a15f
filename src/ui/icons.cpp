/*
 * Turns symbol names into images and icons. One table leads from a symbol either to an SVG drawing
 * compiled into the program or to an icon of the desktop's theme. renderIcon draws it,
 * Icons::image caches the drawing, and Icons::tinted recolours a copy and caches that too.
 * Icons::icon returns an icon whose engine asks for the tinted image when it is painted. The
 * caches are static hashes without a lock, so calls must stay on one thread.
 */
#include "ui/icons.h"

#include <QDir>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QStandardPaths>
#include <QSvgRenderer>

// The drawings are compiled into this static library; their registration must be asked for by name.
static void registerDrawings()
{
    // Q_INIT_RESOURCE can't be used inside a namespace, which is why this function stands outside
    // brevanto::ui. The static local makes the registration run once, however often it is asked
    // for.
    static const bool registered = [] {
        Q_INIT_RESOURCE(bubble);
        return true;
    }();
    (void)registered;
}

namespace brevanto::ui {

namespace {
// Each row sets exactly one of resource and themeName. renderIcon tests resource first and takes
// themeName as given when resource is null, so a new row must not leave both empty.
struct IconEntry {
    const char* symbol;
    const char* resource; // drawn for this project, or nullptr
    const char* themeName; // freedesktop icon-theme name, or nullptr
};

// Several symbols may share a drawing, as "wand.and.stars" and "sparkles" do. A symbol must be
// listed once: the search stops at the first match.
constexpr IconEntry kIcons[] = {
    { "ellipsis", ":/bubble/icons/ellipsis.svg", nullptr },
    { "wand.and.stars", ":/bubble/icons/wand.svg", nullptr },
    { "sparkles", ":/bubble/icons/wand.svg", nullptr },
    { "chevron.left", ":/bubble/icons/chevron-left.svg", nullptr },
    { "arrow.left.arrow.right", ":/bubble/icons/swap.svg", nullptr },
    { "doc.on.doc", ":/bubble/icons/copy.svg", nullptr },
    { "arrow.clockwise", ":/bubble/icons/refresh.svg", nullptr },
    { "checkmark.circle.fill", ":/bubble/icons/check-circle.svg", nullptr },
    { "checkmark.circle", ":/bubble/icons/check-circle.svg", nullptr },
    { "doc.on.clipboard", ":/bubble/icons/paste.svg", nullptr },
    { "text.insert", ":/bubble/icons/insert.svg", nullptr },
    { "arrow.down.to.line", ":/bubble/icons/insert.svg", nullptr },
    { "envelope", nullptr, "mail-unread" },
    { "lock", nullptr, "changes-prevent" },
    { "safari", nullptr, "web-browser" },
    { "exclamationmark.triangle", nullptr, "dialog-warning" },
    { "exclamationmark.triangle.fill", nullptr, "dialog-warning" },
    { "app.dashed", nullptr, "application-x-executable" },
    { "translate", nullptr, "preferences-desktop-locale" },
    { "arrow.down.circle", nullptr, "folder-download" },
    { "xmark", nullptr, "window-close" },
    { "gearshape", nullptr, "preferences-system" },
    { "trash", nullptr, "user-trash" },
    { "checkmark", ":/bubble/icons/checkmark.svg", nullptr },
    { "hand.raised.fill", ":/bubble/icons/hand.svg", nullptr },
    { "lock.shield.fill", ":/bubble/icons/shield-lock.svg", nullptr },
    { "lock.shield", ":/bubble/icons/shield-lock.svg", nullptr },
    { "person.crop.circle.fill.badge.checkmark", ":/bubble/icons/person-check.svg", nullptr },
    { "arrow.right", ":/bubble/icons/arrow-right.svg", nullptr },
    { "circle", ":/bubble/icons/circle.svg", nullptr },
    { "1.circle.fill", ":/bubble/icons/circle-1.svg", nullptr },
    { "2.circle.fill", ":/bubble/icons/circle-2.svg", nullptr },
    { "3.circle.fill", ":/bubble/icons/circle-3.svg", nullptr },
    { "square.grid.2x2", ":/bubble/icons/grid.svg", nullptr },
    { "lock.fill", ":/bubble/icons/lock.svg", nullptr },
    { "key.fill", ":/bubble/icons/key.svg", nullptr },
    { "switch.2", ":/bubble/icons/switch.svg", nullptr },
    { "lock.doc.fill", ":/bubble/icons/doc-lock.svg", nullptr },
    { "arrow.up.arrow.down.circle.fill", ":/bubble/icons/arrows-up-down.svg", nullptr },
    { "eye.slash.fill", ":/bubble/icons/eye-slash.svg", nullptr },
    { "arrow.up.right.square", ":/bubble/icons/external.svg", nullptr },
    // The dashboard's sidebar, toolbar and rows.
    { "house", nullptr, "go-home" },
    { "clock.arrow.circlepath", nullptr, "document-open-recent" },
    { "globe", nullptr, "preferences-desktop-locale" },
    { "square.grid.2x2.fill", ":/bubble/icons/grid.svg", nullptr },
    { "slider.horizontal.3", nullptr, "preferences-system" },
    { "person.crop.circle", nullptr, "system-users" },
    { "questionmark.circle", nullptr, "help-browser" },
    { "sun.max", nullptr, "weather-clear" },
    { "moon", nullptr, "weather-clear-night" },
    { "keyboard", nullptr, "input-keyboard" },
    { "text.cursor", nullptr, "edit-select-all" },
    { "command", nullptr, "input-keyboard" },
    { "arrow.down.circle.fill", nullptr, "folder-download" },
    { "plus", nullptr, "list-add" },
    { "xmark.circle", nullptr, "process-stop" },
    { "envelope.fill", nullptr, "mail-unread" },
    { "rectangle.portrait.and.arrow.right", nullptr, "system-log-out" },
};

// Exact, case-sensitive search from the top. The result points into the static table, so it never
// dangles; an unknown symbol gives nullptr.
const IconEntry* findIcon(const QString& symbol)
{
    for (const auto& e : kIcons)
        if (symbol == QLatin1String(e.symbol))
            return &e;
    return nullptr;
}

// Declared ahead for Icons::image; the definition follows themeIcon, which it needs.
QImage renderIcon(const QString& symbol, int px, qreal dpr);

// A symbol in one colour taken from the application's palette each time it is drawn (the text colour, the
// selected text colour or the disabled one), so that an icon set once follows every change of look, and
// every icon of a window has the same flat form.
class SymbolIconEngine final : public QIconEngine {
public:
    explicit SymbolIconEngine(QString symbol) : m_symbol(std::move(symbol)) { }
    QIconEngine* clone() const override { return new SymbolIconEngine(m_symbol); }
    QString key() const override { return QStringLiteral("brevanto.symbol"); }
    // Finding the symbol in the table is not enough: a theme icon may be missing on this desktop.
    // Drawing it at 16 pixels settles that, and the result stays in the cache.
    bool isNull() override { return Icons::image(m_symbol, 16).isNull(); }
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        // Symbols are drawn square, so the shorter side decides: a request for 24 by 16 gives 16
        // by 16.
        const int side = std::min(size.width(), size.height());
        return { side, side };
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        const int side = std::min(size.width(), size.height());
        // An empty or negative size ends here with a null pixmap, before an image of that size is
        // created and cached.
        if (side <= 0)
            return {};
        return QPixmap::fromImage(Icons::tinted(m_symbol, side, colour(mode), scale));
    }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        // The rectangle is in logical units and the device's ratio supplies the sharpness: 16 by
        // 16 at ratio 2 is drawn as 32 by 32 pixels. Dividing by the pixmap's ratio below gives 16
        // by 16 again for placing it.
        const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const QPixmap pm = scaledPixmap(rect.size(), mode, state, scale);
        const QSizeF s = QSizeF(pm.size()) / pm.devicePixelRatio();
        painter->drawPixmap(QRectF(QPointF(rect.center()) - QPointF(s.width() / 2, s.height() / 2), s), pm, pm.rect());
    }

private:
    static QColor colour(QIcon::Mode mode)
    {
        const QPalette pal = QGuiApplication::palette();
        switch (mode) {
        case QIcon::Disabled:
            return pal.color(QPalette::Disabled, QPalette::WindowText);
        case QIcon::Selected:
            return pal.color(QPalette::HighlightedText);
        default:
            return pal.color(QPalette::WindowText);
        }
    }
    QString m_symbol;
};
} // namespace

bool Icons::known(const QString& symbol)
{
    return findIcon(symbol) != nullptr;
}

QImage Icons::image(const QString& symbol, int px, qreal dpr)
{
    // Buttons are rebuilt for every card and repainted often: draw each icon size once.
    static QHash<QString, QImage> cache;
    // The pixel ratio belongs to the key because it changes the number of pixels: "lock" at 16 and
    // ratio 2 is kept as "lock/16@2", apart from "lock/16@1".
    const QString key = symbol + QLatin1Char('/') + QString::number(px) + QLatin1Char('@') + QString::number(dpr);
    if (const auto it = cache.constFind(key); it != cache.constEnd())
        return *it;
    QImage drawn = renderIcon(symbol, px, dpr);
    // A null image is stored too, so a symbol that can't be drawn costs one attempt per size and
    // ratio.
    cache.insert(key, drawn);
    return drawn;
}

QImage Icons::tinted(const QString& symbol, int px, const QColor& color, qreal dpr)
{
    static QHash<QString, QImage> cache;
    // The colour, alpha included, is part of the key: after a palette change a new image is made
    // instead of the old tint being reused. Entries are not removed, so each new combination adds
    // one image for the rest of the run.
    const QString key = symbol + QLatin1Char('/') + QString::number(px) + QLatin1Char('@') + QString::number(dpr)
        + QLatin1Char('#') + color.name(QColor::HexArgb);
    if (const auto it = cache.constFind(key); it != cache.constEnd())
        return *it;
    // This copy shares its pixels with the cached drawing until the painter writes to it; QImage
    // then detaches, and the cached original keeps its own colours.
    QImage img = image(symbol, px, dpr);
    if (!img.isNull()) {
        QPainter p(&img);
        // SourceIn replaces the drawing's colours but multiplies the fill by its alpha:
        // transparent areas stay transparent, and a half-covered edge pixel gets the colour at
        // half strength.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        // The width and height count device pixels while the painter works in logical ones. At
        // ratio 2 the rectangle is thus twice as large as needed, and the surplus is clipped at
        // the image's edge.
        p.fillRect(QRectF(0, 0, img.width(), img.height()), color);
    }
    cache.insert(key, img);
    return img;
}

namespace {
// An icon of the desktop's icon theme. Desktops without a theme of their own (a bare window manager, the
// offscreen platform) fall back to Adwaita, which the package list installs; many of its icons exist only
// in their one-colour (symbolic) form.
QIcon themeIcon(const char* name)
{
    // Search paths and theme names are settings of the whole process, made once before the first
    // lookup below.
    static const bool themeChosen = [] {
        // The offscreen platform looks for themes in the application's resources only.
        QStringList paths = QIcon::themeSearchPaths();
        const QStringList shared = QStandardPaths::locateAll(
            QStandardPaths::GenericDataLocation, QStringLiteral("icons"), QStandardPaths::LocateDirectory);
        for (const QString& dir : shared)
            if (!paths.contains(dir) && !paths.contains(QDir::cleanPath(dir)))
                paths << dir;
        QIcon::setThemeSearchPaths(paths);
        // The hicolor theme is the common base that other icon themes fall back on, so it counts
        // here as no theme chosen.
        if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor"))
            QIcon::setThemeName(QStringLiteral("Adwaita"));
        // Also set when the desktop has its own theme, so that an icon missing there can still
        // come from Adwaita.
        QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
        return true;
    }();
    (void)themeChosen;
    const QString plain = QString::fromLatin1(name);
    const QString symbolic = plain + QStringLiteral("-symbolic");
    // For "user-trash" this asks for "user-trash-symbolic" first and the plain name second. If
    // neither exists the icon stays null, and renderIcon returns a null image.
    QIcon icon = QIcon::fromTheme(symbolic);
    if (icon.isNull())
        icon = QIcon::fromTheme(plain);
    return icon;
}

QImage renderIcon(const QString& symbol, int px, qreal dpr)
{
    const IconEntry* e = findIcon(symbol);
    if (!e)
        return {};
    // Rounded up so that a fractional ratio doesn't cut the drawing: 15 at ratio 1.25 is 18.75,
    // which gives 19 pixels.
    const QSize device(qCeil(px * dpr), qCeil(px * dpr));
    QImage img(device, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, and the drawing covers only part of them.
    img.fill(Qt::transparent);
    if (e->resource) {
        registerDrawings();
        QSvgRenderer svg(QString::fromLatin1(e->resource));
        QPainter p(&img);
        svg.render(&p, QRectF(QPointF(0, 0), QSizeF(device)));
    } else {
        // Drawn images are mostly tinted: the one-colour form keeps its shape under a tint.
        const QIcon themed = themeIcon(e->themeName);
        if (themed.isNull())
            return {};
        QPainter p(&img);
        themed.paint(&p, QRect(QPoint(0, 0), device));
    }
    // Set only after drawing. A painter opened on an image of ratio 2 would scale by 2, and the
    // rectangles above, already in device pixels, would run past the edge. Both painters have
    // ended with their blocks by now.
    img.setDevicePixelRatio(dpr);
    return img;
}
} // namespace

QIcon Icons::appIcon()
{
    // Images, not pixmaps, are kept: they may outlive the application object.
    static const QList<QImage> sizes = [] {
        registerDrawings();
        QList<QImage> drawn;
        QSvgRenderer svg(QStringLiteral(":/bubble/com.brevanto.app.svg"));
        // Each size is drawn from the SVG itself, so small icons are not shrunk from a large
        // bitmap.
        for (const int px : { 16, 22, 24, 32, 48, 64, 128, 256 }) {
            QImage img(px, px, QImage::Format_ARGB32_Premultiplied);
            img.fill(Qt::transparent);
            QPainter p(&img);
            svg.render(&p, QRectF(0, 0, px, px));
            // Ends the painter before the image is copied into the list, so the copy shares
            // finished pixels.
            p.end();
            drawn << img;
        }
        return drawn;
    }();
    QIcon icon;
    for (const QImage& img : sizes)
        icon.addPixmap(QPixmap::fromImage(img));
    return icon;
}

QIcon Icons::icon(const QString& symbol)
{
    if (!findIcon(symbol))
        return {};
    // QIcon takes ownership of the engine. Nothing is drawn yet: size, mode and colour are known
    // only when the icon is used.
    return QIcon(new SymbolIconEngine(symbol));
}

} // namespace brevanto::ui
