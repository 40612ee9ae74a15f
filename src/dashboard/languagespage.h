#pragma once

#include "dashboard/dashboardservices.h"
#include "pipeline/translation/pairreadiness.h"

#include <QHash>
#include <QWidget>

#include <optional>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace brevanto {

class FormSection;

// The languages typing translation uses, a download of any language pair, and for every language whether
// translating from the user's own language into it is ready, can be downloaded, or is not available.
class LanguagesPage final : public QWidget {
    Q_OBJECT
public:
    explicit LanguagesPage(DashboardServices& services, QWidget* parent = nullptr);

    [[nodiscard]] QString downloadFrom() const;
    [[nodiscard]] QString downloadTo() const;
    void setDownloadPair(const QString& from, const QString& to);
    [[nodiscard]] bool isDownloading() const { return m_downloading; }
    [[nodiscard]] QString downloadStatus() const;
    [[nodiscard]] QPushButton* downloadButton() const { return m_download; }
    // Installs the chosen pair: "Waiting for the system…", then "Ready ✓" or the reason it failed.
    void startDownload();
    // The status list: the codes it has a row for, and the last answer for each.
    [[nodiscard]] QStringList rowCodes() const;
    [[nodiscard]] std::optional<PairStatus> status(const QString& code) const;
    // The text a row shows at its trailing end, and its Download button (none unless downloadable).
    [[nodiscard]] QString rowText(const QString& code) const;
    [[nodiscard]] QPushButton* rowDownloadButton(const QString& code) const;
    [[nodiscard]] QString listHeader() const;

private:
    FormSection* buildTranslate();
    FormSection* buildDownload();
    void languagesChanged();
    void preferenceChanged(const QString& key);
    void loadStatuses();
    void rebuildList();
    void refreshRow(const QString& code);
    void refreshDownload();

    DashboardServices& m_services;
    PairReadiness m_readiness;
    QComboBox* m_target;
    QComboBox* m_source;
    QComboBox* m_from;
    QComboBox* m_to;
    QPushButton* m_download;
    QProgressBar* m_spinner;
    QLabel* m_status;
    FormSection* m_list = nullptr;
    QVBoxLayout* m_listHolder = nullptr;
    QHash<QString, QWidget*> m_rowTrailing;
    QHash<QString, PairStatus> m_statuses;
    QString m_statusKey;
    QString m_statusNative;
    bool m_downloading = false;
    QString m_lastSource;
    QString m_lastTarget;
};

} // namespace brevanto
