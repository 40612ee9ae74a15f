#pragma once

#include "account/signin.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace brevanto {

// One provider's button: 280 by 44, rounded, in the provider's colours for the current appearance, the
// title alone (no artwork), a spinner in place of the title's lead while its sign-in runs.
class ProviderButton final : public QAbstractButton {
    Q_OBJECT
public:
    ProviderButton(SignIn::Provider provider, const QString& title, QWidget* parent = nullptr);

    [[nodiscard]] SignIn::Provider provider() const { return m_provider; }
    void setBusy(bool busy);
    [[nodiscard]] bool isBusy() const { return m_busy; }
    [[nodiscard]] QSize sizeHint() const override { return { 280, 44 }; }

    struct Colours {
        QColor fill;
        QColor border; // invalid: no border
        QColor text;
    };
    static Colours colours(SignIn::Provider provider, bool dark);

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    SignIn::Provider m_provider;
    bool m_busy = false;
    int m_spinTimer = 0;
    int m_angle = 0;
};

// The column of provider buttons through which the user starts a sign-in: one button per offered
// provider, all disabled while any sign-in runs. While a sign-in waits for the browser, the column says so
// and offers Cancel. Placed by the sign-in-required window, the guide's account page and the profile page.
class SignInButtons final : public QWidget {
    Q_OBJECT
public:
    // verb: the words before the provider's name; empty means "Sign in with" (login) or "Sign up with".
    SignInButtons(SignIn& signIn, SignIn::Mode mode, QString verb = {}, std::function<void()> onSignedIn = {},
        QWidget* parent = nullptr);

    [[nodiscard]] static QString label(SignIn::Mode mode, const QString& verb);
    [[nodiscard]] QString buttonTitle(SignIn::Provider provider) const;
    [[nodiscard]] QList<ProviderButton*> buttons() const;

private:
    void rebuild();
    void refresh();
    void run(SignIn::Provider provider);

    SignIn& m_signIn;
    SignIn::Mode m_mode;
    QString m_verb;
    std::function<void()> m_onSignedIn;
    QVBoxLayout* m_column = nullptr;
    QWidget* m_waiting = nullptr;
};

} // namespace brevanto
