#pragma once

#include "bubble/cardlayout.h"
#include "bubble/overlaytypes.h"
#include "core/scheduler.h"
#include "core/task.h"

#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QRectF>
#include <QRegion>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QMenu;
class QWidget;
class QWindow;

namespace brevanto {

class MotionPreference;

namespace bubble {
class PillButton;
} // namespace bubble

// The one floating bubble: a frameless window that never takes the keyboard from the application the
// user types in, showing a card next to a rectangle on screen. Owned by the typing controller for the
// life of the process. Coordinates are global logical pixels with y growing downward.
class OverlayPanel final {
public:
    enum class Tone { Normal, Warning };

    // Everything one card shows. `anchor` is the rectangle to stand next to (the line being typed).
    struct Card {
        std::optional<QString> text;
        std::optional<QString> caption;
        Tone tone = Tone::Normal;
        QList<OverlayTab> tabs;
        QList<OverlayAction> actions;
        QList<OverlayMenuItem> more;
        bool loading = false;
        QRectF anchor;
        std::optional<Duration> autoHideAfter;
    };

    // The paper's fill: the standard one, or translucent even off glass (only the developer test modes
    // draw it).
    enum class Paper { Standard, SeeThroughPreview };

    // What the panel asks of the window system; each may be absent.
    struct WindowSystem {
        // Tells whether translucent windows can be shown (a compositing manager runs); asked once per card.
        // With one, and with an input region setter, the panel's own window draws the card's shadow around
        // the card; with one but no setter a separate shadow window does. Without one (or when absent) a
        // translucent shadow would paint an opaque black band over the text beneath, so none shows.
        std::function<bool()> isCompositing;
        // Sets the part of the panel's window that takes clicks on the window system (window coordinates; an
        // empty region lets every click through). Called after every change of the card's size and of its
        // click-through state, so the region always equals the card, never the shadow around it. Without
        // one, Qt's click-through flag stands in.
        std::function<void(QWindow*, const QRegion&)> setInputRegion;
        // Starts a move of the panel's window that the toolkit does not follow step by step: the returned
        // function moves the window's top-left corner, and once its last copy is gone the panel places the
        // window through the toolkit again. Without one (or when it returns nothing), and while the separate
        // shadow window shows, every step of a move goes through the toolkit.
        std::function<std::function<void(QPoint)>(QWindow*)> startQuietMove;
    };

    // The panel waits and animates on the scheduler and reads Reduce Motion from the motion preference (none:
    // motion allowed).
    explicit OverlayPanel(Scheduler& scheduler, const MotionPreference* motion = nullptr, Paper paper = Paper::Standard,
        WindowSystem windowSystem = {});
    ~OverlayPanel();
    OverlayPanel(const OverlayPanel&) = delete;
    OverlayPanel& operator=(const OverlayPanel&) = delete;

    // Shows a card, replacing whatever was shown.
    void show(const Card& card);
    // Hides the bubble (faded unless Reduce Motion) and cancels a pending auto-hide.
    void hide();
    // Dims and blurs the visible card because the text under it changed; the next show clears it.
    void markStale();

    // True while the More menu is open and until 0.8 s after it closed.
    [[nodiscard]] bool isMenuBusy() const;
    // Re-shows the last settled card (not loading, not auto-hiding); empty before the first one.
    [[nodiscard]] std::function<void()> currentCard() const { return m_currentCard; }

    [[nodiscard]] bool isVisible() const;
    [[nodiscard]] bool isStale() const { return m_isStale; }
    // The window's alpha as the panel drives it (0 to 1).
    [[nodiscard]] double alpha() const { return m_alpha; }
    // The card's rectangle on screen (the panel's window may be larger by the shadow's margin).
    [[nodiscard]] QRect frame() const;
    [[nodiscard]] const CardGeometry& geometry() const { return m_geometry; }
    // The window's input region as last set through the setter (absent before the first).
    [[nodiscard]] std::optional<QRegion> inputRegion() const;
    // The panel's window: the card, and around it the shadow's margin while the window draws the shadow.
    [[nodiscard]] QWidget* window() const;
    [[nodiscard]] QWindow* shadowWindow() const;
    [[nodiscard]] QWidget* content() const;
    // The More menu while it is open.
    [[nodiscard]] QMenu* menu() const;

    // The window's property that is true while it is cut to the card's outline (no compositing manager).
    static constexpr const char* shapedProperty = "brevantoShaped";
    // The panel's own light (false) or dark (true) look, over the application's; nothing follows the
    // application again. The card on screen takes it at once. Set only by the developer test modes.
    void setAppearance(std::optional<bool> dark);
    // The row of action buttons (the More button last), hidden while the card has none.
    [[nodiscard]] QWidget* buttonRow() const;

    // Runs fn once the card just shown stands still at its place (at once when it already does); dropped
    // when another card comes first.
    void whenSettled(std::function<void()> fn);

    // Opens the More menu under the ellipsis button (what a click on it does).
    void openMoreMenu();

private:
    struct State;
    void setAlpha(double value);
    void setStale(bool stale, bool animated = true);
    Task hideAfter(Duration after);
    void rememberSettled(const Card& card);
    void installSurface();
    [[nodiscard]] QRect place(const QRectF& anchor, const QSizeF& size) const;
    void addGlow(const QSize& size);
    void buildContent(const Card& card);
    void retirePreviousCard();
    double buildTabs(const QList<OverlayTab>& tabs);
    QSizeF buildButtonRow(const QList<OverlayAction>& actions, const QList<OverlayMenuItem>& more);
    bubble::PillButton* addMoreButton();
    void placeContent(const CardMeasure& m, const QString& captionText);
    void present(const QRect& frame, bool wasHidden, bool reduceMotion, QPixmap before);
    void arrangeShadow();
    void setShadowLook(bool dark);
    void placeWindow(const QRect& card);
    void stackWindows();
    void appear(const QRect& frame, bool reduceMotion);
    void travel(const QRect& to, QPixmap before);
    void startCrossFade(QPixmap before);
    void endCrossFade();
    void travelStep(const QRect& from, const QRect& to, double alphaFrom, double t);
    bool moveQuietly(const QRect& card);
    void endQuietMove();
    void shape(const QSize& size, bool clickThrough);
    void settled();
    [[nodiscard]] bool isDark() const;
    void applyLook(bool dark);
    // The look everywhere on the card at once: labels, shadow, surface and buttons.
    void restyle(bool dark);
    void relayoutAnimations();
    void popUp(const QList<OverlayMenuItem>& items, QWidget* button);

    Scheduler& m_scheduler;
    const MotionPreference* m_motion;
    const Paper m_paper;
    std::function<bool()> m_isCompositing;
    std::function<void(QWindow*, const QRegion&)> m_setInputRegion;
    std::function<std::function<void(QPoint)>(QWindow*)> m_startQuietMove;
    std::unique_ptr<State> m_state;

    std::optional<bool> m_appearance;
    TaskHandle m_hideTask;
    bool m_menuOpen = false;
    std::optional<Duration> m_menuClosedAt;
    bool m_isStale = false;
    double m_staleRadius = 0;
    double m_staleOpacity = 1;
    double m_alpha = 0;
    bool m_offscreen = false;
    long long m_generation = 0;
    std::function<void()> m_currentCard;
    std::function<void()> m_whenSettled;
    long long m_whenSettledGeneration = 0;
    CardGeometry m_geometry;
};

} // namespace brevanto
