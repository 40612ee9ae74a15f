#pragma once

#include "dashboard/dashboardservices.h"

#include <QStringList>
#include <QWidget>

class QScrollArea;
class QVBoxLayout;

namespace brevanto {

class PageHeader;

// Where typing is translated: one switch for every application without its own, all on or off at once,
// adding applications from their desktop entries, and the known applications with their switches.
class AppsPage final : public QWidget {
    Q_OBJECT
public:
    explicit AppsPage(DashboardServices& services, QWidget* parent = nullptr);

    void setSearch(const QString& text);
    // The applications listed now: the known ones, by display name, narrowed by the search.
    [[nodiscard]] QStringList apps() const;
    [[nodiscard]] QString countText() const;
    [[nodiscard]] QString othersSubtitle() const;
    [[nodiscard]] QString emptyText() const { return m_emptyText; }
    // Add App…: every chosen desktop entry gets its own switch, on.
    void addApps();
    // The desktop-file ID of an applications folder's entry; empty for anything that is not one.
    static QString desktopFileID(const QString& path);

private:
    void rebuild();
    QWidget* buildOthers();
    QWidget* buildButtons();
    QWidget* buildList();
    QWidget* buildFooter();

    DashboardServices& m_services;
    PageHeader* m_header;
    QScrollArea* m_area = nullptr;
    QVBoxLayout* m_content = nullptr;
    QString m_search;
    QString m_emptyText;
};

} // namespace brevanto
