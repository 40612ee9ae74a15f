#pragma once

#include <QObject>

class QSocketNotifier;

namespace brevanto {

// Turns SIGTERM, SIGINT and SIGHUP into a normal quit of the event loop, so that the quit steps run.
class QuitSignals final : public QObject {
    Q_OBJECT
public:
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;

private:
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace brevanto
