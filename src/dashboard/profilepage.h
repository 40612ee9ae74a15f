#pragma once

#include "dashboard/dashboardservices.h"

#include <QPointer>
#include <QWidget>

class QComboBox;
class QVBoxLayout;

namespace brevanto {

class FormSection;

// The round badge with a name's initials.
class AvatarView final : public QWidget {
    Q_OBJECT
public:
    explicit AvatarView(const QString& name, int size = 40, QWidget* parent = nullptr);
    // The first character of each of the first two blank-separated words, upper-cased; "?" when none.
    static QString initials(const QString& name);
    [[nodiscard]] QSize sizeHint() const override { return { m_size, m_size }; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_initials;
    int m_size;
};

// Who the user is, the account this computer is signed in with (or a way to sign in), the personal
// settings of the profile and a few statistics of the local history.
class ProfilePage final : public QWidget {
    Q_OBJECT
public:
    enum class AccountForm { None, SignedIn, SignIn };

    explicit ProfilePage(DashboardServices& services, QWidget* parent = nullptr);

    [[nodiscard]] AccountForm accountForm() const { return m_form; }
    [[nodiscard]] QString displayName() const;
    [[nodiscard]] QString sinceText() const;
    // The statistics as (label, value) rows.
    [[nodiscard]] QList<std::pair<QString, QString>> stats() const;
    // Asks, then signs out in work that does not depend on this page.
    void signOut();

private:
    void rebuild();
    QWidget* buildHeader();
    FormSection* buildAccount();
    void addSignedInRows(FormSection* account);
    QWidget* buildSignInOffer();
    FormSection* buildAboutYou();
    FormSection* buildStats();
    void scheduleRebuild();
    void preferenceChanged(const QString& key);

    DashboardServices& m_services;
    QVBoxLayout* m_content = nullptr;
    double m_createdAt;
    AccountForm m_form = AccountForm::None;
    bool m_rebuildPending = false;
    QString m_lastNative;
    QString m_lastTarget;
    QPointer<QComboBox> m_speak;
    QPointer<QComboBox> m_target;
};

} // namespace brevanto
