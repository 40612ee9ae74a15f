#pragma once

#include "dashboard/dashboardservices.h"

#include <QLabel>
#include <QWidget>

class QHBoxLayout;
class QPushButton;

namespace brevanto {

class CopiedFlag;
class FormSection;

// The Help page: write to support (a prefilled mail, or copy the address), the web pages, the debug log and
// the versions.
class HelpPage final : public QWidget {
    Q_OBJECT
public:
    explicit HelpPage(DashboardServices& services, QWidget* parent = nullptr);
    [[nodiscard]] QPushButton* copyButton() const { return m_copy; }
    [[nodiscard]] QPushButton* mailButton() const { return m_mail; }
    [[nodiscard]] QString footer() const;

private:
    FormSection* buildContact();
    QHBoxLayout* buildAddress();
    void refreshCopyButton();
    FormSection* buildMoreHelp();
    FormSection* buildAbout();

    DashboardServices& m_services;
    QPushButton* m_mail;
    QPushButton* m_copy;
    CopiedFlag* m_copied;
    QString m_footer;
};

// A one-line prompt with the support address as a link: a click opens one prefilled mail, its context menu
// copies the address.
class SupportEmailLine final : public QLabel {
    Q_OBJECT
public:
    explicit SupportEmailLine(Support& support, const QString& prompt = {}, QWidget* parent = nullptr);
    // What the context menu's "Copy Email" does.
    void copyEmail();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The line's text, coloured from the palette of the moment.
    void compose();
    Support& m_support;
    QString m_prompt;
};

} // namespace brevanto
