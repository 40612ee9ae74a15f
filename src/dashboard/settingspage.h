#pragma once

#include "dashboard/dashboardservices.h"

#include <QHash>
#include <QVariant>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace brevanto {

class FormSection;

// The settings form: translation switches, appearance, the default rewrite tone, the shortcuts, privacy
// (history, clearing it, deleting the account's data on the server), accessibility, login, the debug log,
// the version and the welcome guide.
class SettingsPage final : public QWidget {
    Q_OBJECT
public:
    explicit SettingsPage(DashboardServices& services, QWidget* parent = nullptr);

    [[nodiscard]] QStringList sectionTitles() const;
    [[nodiscard]] QPushButton* clearButton() const { return m_clear; }
    // Absent without a server.
    [[nodiscard]] QPushButton* deleteButton() const { return m_delete; }
    [[nodiscard]] QString accountMessage() const;
    // Asks, then deletes the account's data on the server; the button waits while a deletion runs.
    void deleteAccountData();

private:
    // The form, one section after the other.
    FormSection* addSection(QVBoxLayout* content, const QString& title);
    void buildTranslation(FormSection* section);
    void buildAppearance(FormSection* section);
    void buildRewrite(FormSection* section);
    void buildShortcuts(FormSection* section);
    void buildPrivacy(FormSection* section);
    QWidget* accountDataRow();
    void buildSystem(FormSection* section);
    QCheckBox* loginSwitch();
    void buildAbout(FormSection* section);

    void preferenceChanged(const QString& key);
    void refresh();

    DashboardServices& m_services;
    QList<FormSection*> m_sections;
    QPushButton* m_clear = nullptr;
    QPushButton* m_delete = nullptr;
    QLabel* m_accountMessage = nullptr;
    QWidget* m_accessRow = nullptr;
    QList<QPushButton*> m_modes;
    QComboBox* m_tone = nullptr;
    bool m_deleting = false;
    // The values last seen, so that only a real change reacts.
    QHash<QString, QVariant> m_last;
};

} // namespace brevanto
