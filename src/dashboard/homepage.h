#pragma once

#include "dashboard/dashboardservices.h"
#include "history/historyentry.h"
#include "pipeline/translation/pairreadiness.h"

#include <QHash>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <optional>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace brevanto {

class CopiedFlag;
class PageHeader;

// The dashboard's first page: whether translation while typing is on, the language pair and whether it is
// ready on this computer, the switch, a short "How it works", the latest records with Copy, and a line of
// statistics. Its search field turns it into a search over the whole history.
class HomePage final : public QWidget {
    Q_OBJECT
public:
    enum class Banner { None, Permission, Download, Unavailable };

    explicit HomePage(DashboardServices& services, QWidget* parent = nullptr);

    void setSearch(const QString& text);
    [[nodiscard]] QString search() const { return m_search; }
    // "<from> → <to> — On|Paused".
    [[nodiscard]] QString subtitle() const;
    [[nodiscard]] Banner banner() const;
    [[nodiscard]] QString bannerTitle() const { return m_bannerTitle; }
    // The last answer of the pair check; nothing before the first.
    [[nodiscard]] std::optional<PairStatus> pairStatus() const { return m_pairStatus; }
    // The records the list shows now.
    [[nodiscard]] QList<HistoryEntry> shown() const;
    // The statistics line, empty when it is not shown.
    [[nodiscard]] QString statsLine() const;
    [[nodiscard]] QString emptyText() const { return m_emptyText; }
    // Target becomes the source actually used (the native language for "auto"); source the old target.
    void swapLanguages();

private:
    void rebuild();
    void scheduleRebuild();
    void checkPair();
    void preferenceChanged(const QString& key);
    QWidget* buildBanner();
    QWidget* buildHero();
    QWidget* buildLanguageBar(bool enabled);
    QWidget* buildEnabledSwitch(bool enabled, QWidget* hero);
    QWidget* buildTips();
    QWidget* buildRecentHeader();
    QWidget* buildRecentList();
    [[nodiscard]] QString effectiveSource() const;
    // The Copied feedback of a record, kept by the page across rebuilds of the list.
    CopiedFlag* copiedFlag(const QUuid& id);
    [[nodiscard]] HistoryKind recentKind() const;

    DashboardServices& m_services;
    PairReadiness m_readiness;
    PageHeader* m_header;
    QScrollArea* m_area = nullptr;
    QVBoxLayout* m_content = nullptr;
    QString m_search;
    QString m_checkKey;
    std::optional<PairStatus> m_pairStatus;
    QString m_bannerTitle;
    QString m_emptyText;
    bool m_rebuildPending = false;
    QHash<QUuid, CopiedFlag*> m_copied;
    // The values last seen, so that each real change tells the typing loop once.
    bool m_enabled;
    QString m_source;
    QString m_target;
};

} // namespace brevanto
