#include "platform/linux/appearance_portal.h"

#include <QApplication>
#include <QTest>

using namespace brevanto;

class TestAppearancePortal final : public QObject {
    Q_OBJECT

private slots:
    // Light and dark are shown through the look it was given, each time one is chosen.
    void appearanceShowsTheChosenVariant()
    {
        QList<bool> shown;
        PortalAppearance appearance([&shown](bool dark) { shown << dark; });
        appearance.apply(AppearanceBackend::Scheme::Dark);
        QVERIFY(appearance.isEffectivelyDark());
        appearance.apply(AppearanceBackend::Scheme::Light);
        QVERIFY(!appearance.isEffectivelyDark());
        QCOMPARE(shown, (QList<bool> { true, false }));
    }
};

QTEST_MAIN(TestAppearancePortal)
#include "test_appearanceportal.moc"
