#include "core/lifetimeguard.h"

#include <QTest>

#include <functional>
#include <memory>

using namespace brevanto;

class TestLifetimeGuard : public QObject {
    Q_OBJECT
private slots:
    // A callback made while its owner lived runs only while the owner still lives, with its arguments.
    void callbacksRunOnlyWhileTheOwnerLives()
    {
        auto owner = std::make_unique<LifetimeGuard>();
        const LifetimeGuard::Watch watch = owner->watch();
        int sum = 0;
        std::function<void(int, int)> add = owner->guarded([&sum](int a, int b) { sum += a + b; });
        add(2, 3);
        QVERIFY(watch.alive());
        QCOMPARE(sum, 5);

        owner.reset();
        add(4, 5);
        QVERIFY(!watch);
        QCOMPARE(sum, 5);
        QVERIFY(!LifetimeGuard::Watch());
    }
};

QTEST_GUILESS_MAIN(TestLifetimeGuard)
#include "test_lifetimeguard.moc"
