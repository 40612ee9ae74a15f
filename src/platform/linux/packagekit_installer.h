#pragma once

#include "platform/translation.h"

#include <QObject>
#include <QStringList>

namespace brevanto {

// Installs catalogue packages through PackageKit on the system bus; PackageKit's authentication prompt is
// the system's confirmation. Names outside the catalogue are refused before anything is asked.
class PackageKitInstaller final : public QObject, public PackageInstaller {
    Q_OBJECT
public:
    explicit PackageKitInstaller(QObject* parent = nullptr);

    void install(const QStringList& packages, std::function<void(std::optional<QString> error)> done) override;
    [[nodiscard]] bool isInstalling() const override { return static_cast<bool>(m_done); }

private Q_SLOTS:
    void onPackage(uint info, const QString& packageID, const QString& summary);
    void onErrorCode(uint code, const QString& details);
    void onFinished(uint exit, uint runtime);

private:
    enum class Step { Resolve, Install };
    void begin(Step step);
    void finish(std::optional<QString> error);
    void disconnectTransaction();

    QStringList m_names;
    QStringList m_packageIDs;
    QString m_transaction;
    QString m_error;
    Step m_step = Step::Resolve;
    std::function<void(std::optional<QString>)> m_done;
};

} // namespace brevanto
