#pragma once

#include "account/signin.h"
#include "onboarding/pieces.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPainter;
class QRectF;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;

namespace brevanto {

class AppState;
class Defaults;
class Scheduler;
class OnboardingModel;
class Settings;
class Support;
struct GuideServices;

namespace ui {
class Tween;
}

namespace guide {

// The application's icon, three pills and a greeting.
class WelcomePage final : public QWidget {
public:
    explicit WelcomePage(QWidget* parent = nullptr);
};

// Three cards with small still pictures of the product at work.
class HowItWorksPage final : public QWidget {
public:
    explicit HowItWorksPage(QWidget* parent = nullptr);
};

// Four points on how text is protected and a link to the security page.
class PrivacyPage final : public QWidget {
public:
    PrivacyPage(Support& support, bool hasServer, QWidget* parent = nullptr);
};

// Asks for accessibility access and turns into its granted form as soon as the app is trusted.
class PermissionPage final : public QWidget {
public:
    explicit PermissionPage(AppState& state, QWidget* parent = nullptr);
    [[nodiscard]] IconTile* tile() const { return m_tile; }

private:
    void refresh();
    AppState& m_state;
    IconTile* m_tile;
    PageTitle* m_title;
    QStackedLayout* m_bottom;
};

// One miniature window for the light or the dark look. Its checked state is whether its look is the chosen one:
// a click never toggles it, and a toggle from assistive technology asks for the look (chosen()) instead.
class LookCard final : public QAbstractButton {
public:
    LookCard(bool darkLook, QWidget* parent = nullptr);
    // Called when the user picks the card: a click, Space or Return, or assistive technology.
    std::function<void()> chosen;
    void setSelected(bool selected);
    [[nodiscard]] bool isSelected() const { return m_selected; }
    [[nodiscard]] QSize sizeHint() const override { return { 210, 150 }; }
    // Where the miniature window is drawn.
    [[nodiscard]] static QRectF windowRect() { return { 0, 0, 210, 120 }; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override { }

private:
    bool m_dark;
    bool m_selected = false;
};

// Light or dark (or the system's choice) and the glass switch.
class LookPage final : public QWidget {
public:
    LookPage(Defaults& defaults, Settings& settings, QWidget* parent = nullptr);
    [[nodiscard]] LookCard* card(bool dark) const { return dark ? m_dark : m_light; }
    [[nodiscard]] QPushButton* matchButton() const { return m_match; }
    [[nodiscard]] QCheckBox* glassSwitch() const { return m_glass; }
    [[nodiscard]] QLabel* glassNote() const { return m_glassNote; }

private:
    void refresh();
    Defaults& m_defaults;
    Settings& m_settings;
    LookCard* m_light;
    LookCard* m_dark;
    QPushButton* m_match;
    QCheckBox* m_glass;
    QLabel* m_glassNote = nullptr;
};

// How to try the product, how to reach it (the tray icon, or starting it again), and opening it at login.
class DonePage final : public QWidget {
public:
    DonePage(AppState& state, bool inTray, QWidget* parent = nullptr);
    [[nodiscard]] QCheckBox* loginSwitch() const { return m_login; }

private:
    QCheckBox* m_login;
};

// One of the two large cards of the choice page.
class ChoiceCard final : public QAbstractButton {
public:
    ChoiceCard(Scheduler& scheduler, QString symbol, QList<std::uint32_t> tint, QString title, QString detail,
        QString action, std::function<void()> onTap, QWidget* parent = nullptr);
    ~ChoiceCard() override;
    [[nodiscard]] bool isHovering() const { return m_hovering; }
    // How far the hover look has come, 0 to 1 (it follows the pointer in 0.2 seconds).
    [[nodiscard]] double hoverProgress() const { return m_progress; }
    [[nodiscard]] QSize sizeHint() const override { return { 290, 230 }; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString m_symbol;
    QList<std::uint32_t> m_tint;
    QString m_title;
    QString m_detail;
    QString m_action;
    bool m_hovering = false;
    double m_progress = 0;
    Scheduler& m_scheduler;
    std::unique_ptr<ui::Tween> m_tween;
    void animateHover(bool hovering);
    // A value between its resting and its hovering look, as far as the hover look has come.
    [[nodiscard]] double hoverMix(double rest, double hover) const;
    void paintFrame(QPainter& p, const QRectF& card, bool dark) const;
    void paintTile(QPainter& p, const QRectF& tile) const;
    void paintTexts(QPainter& p, const QRectF& content, qreal top, bool dark) const;
    void paintAction(QPainter& p, const QRectF& content, bool dark) const;
};

// New account or existing account.
class ChoosePage final : public QWidget {
public:
    ChoosePage(Scheduler& scheduler, std::function<void(SignIn::Mode)> onPick, QWidget* parent = nullptr);
};

// The sign-in itself: provider buttons or who is signed in, the last attempt's message, terms and support.
class AccountPage final : public QWidget {
public:
    AccountPage(SignIn::Mode mode, SignIn& signIn, Defaults& defaults, Support& support,
        std::function<void()> onSwitchToSignUp, std::function<void(bool createdAccount)> onDone,
        QWidget* parent = nullptr);

    // The title for a mode and a name: "Welcome back, <first word>" when logging in.
    static QString title(SignIn::Mode mode, const QString& name);
    // "Signed in as <name> (<e-mail>)", leaving out what is unknown.
    static QString signedInText(const QString& name, const std::optional<QString>& email);

    [[nodiscard]] PageTitle* pageTitle() const { return m_title; }
    [[nodiscard]] QLabel* signedInLabel() const { return m_signedIn; }
    [[nodiscard]] QPushButton* signUpButton() const { return m_signUp; }

private:
    QWidget* buildCard();
    QWidget* buildSignedInRow(QWidget* card);
    QWidget* buildNoAccount(QWidget* card);
    QVBoxLayout* buildFoot(Support& support);
    void refresh();
    SignIn::Mode m_mode;
    SignIn& m_signIn;
    Defaults& m_defaults;
    std::function<void()> m_onSwitchToSignUp;
    std::function<void(bool)> m_onDone;
    PageTitle* m_title = nullptr;
    QWidget* m_buttons = nullptr;
    QWidget* m_signedInRow = nullptr;
    QLabel* m_signedIn = nullptr;
    QLabel* m_message = nullptr;
    QWidget* m_noAccount = nullptr;
    QLabel* m_noAccountText = nullptr;
    QPushButton* m_signUp = nullptr;
};

// The user's name and the language pair, with the pair's readiness and its download.
class LanguagesPage final : public QWidget {
public:
    LanguagesPage(OnboardingModel& model, const GuideServices& services, std::function<void()> onReady,
        QWidget* parent = nullptr);
    ~LanguagesPage() override;

    [[nodiscard]] QLineEdit* nameField() const { return m_name; }
    [[nodiscard]] QComboBox* fromPicker() const { return m_from; }
    [[nodiscard]] QComboBox* toPicker() const { return m_to; }
    [[nodiscard]] QPushButton* swapButton() const { return m_swap; }
    // The status line's text as it reads now ("" while only the spinner shows).
    [[nodiscard]] QString statusText() const;
    [[nodiscard]] QString messageText() const;

private:
    QWidget* buildPairCard();
    void followChanges();

    struct Impl;
    std::unique_ptr<Impl> d;
    QLineEdit* m_name = nullptr;
    QComboBox* m_from = nullptr;
    QComboBox* m_to = nullptr;
    QPushButton* m_swap = nullptr;
};

} // namespace guide
} // namespace brevanto
