#pragma once

#include "account/account.h"
#include "account/signin.h"
#include "core/defaults.h"
#include "core/usageevents.h"
#include "settings/settings.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace brevanto {

// The controller of the window that asks the user to sign in; no window exists until it is shown.
class SignInRequiredWindow final : public QObject {
    Q_OBJECT
public:
    SignInRequiredWindow(Defaults& defaults, Settings& settings, Account& account, SignIn& signIn, UsageRecorder& usage,
        QObject* parent = nullptr);
    ~SignInRequiredWindow() override;

    // The application waits in the sign-in-required state ("pausedForSignIn").
    [[nodiscard]] bool isWaiting() const;
    // Providers are offered, nobody is signed in, the guide was finished once and a server is configured.
    [[nodiscard]] bool isNeeded() const;

    void pauseAndShow();
    void show();
    [[nodiscard]] QWidget* window() const { return m_window; }

signals:
    // Pausing for the sign-in switched the typing off.
    void settingsChanged();

private:
    QWidget* build();
    QVBoxLayout* buildHeading(QWidget* w);
    QWidget* buildButtons(QWidget* w);
    QWidget* buildFailure(QWidget* w);
    QVBoxLayout* buildFooter(QWidget* w);

    Defaults& m_defaults;
    Settings& m_settings;
    Account& m_account;
    SignIn& m_signIn;
    UsageRecorder& m_usage;
    QPointer<QWidget> m_window;
};

} // namespace brevanto
