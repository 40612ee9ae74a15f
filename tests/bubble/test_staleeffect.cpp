#include "bubble/staleeffect.h"

#include <QLabel>
#include <QTest>

using namespace brevanto;

class TestStaleEffect final : public QObject {
    Q_OBJECT

    // A dimmed label, drawn through the effect as the card is.
    static QImage dimmed(QLabel& label) { return label.grab().toImage(); }

    static void dim(QLabel& label)
    {
        auto* effect = new bubble::StaleEffect(&label);
        label.setGraphicsEffect(effect);
        effect->setValues(3.5, 0.55);
    }

private slots:
    // The blur of an unchanged card is drawn again as it was; a card whose content or radius changed is
    // blurred anew, never shown with the blur of what it was before.
    void aChangedCardIsBlurredAnew()
    {
        QLabel label(QStringLiteral("Good morning"));
        label.resize(240, 40);
        dim(label);
        const QImage first = dimmed(label);
        QCOMPARE(dimmed(label), first);

        label.setText(QStringLiteral("Buenos días"));
        const QImage changed = dimmed(label);
        QVERIFY(changed != first);
        QLabel fresh(QStringLiteral("Buenos días"));
        fresh.resize(240, 40);
        dim(fresh);
        QCOMPARE(changed, dimmed(fresh));

        qobject_cast<bubble::StaleEffect*>(label.graphicsEffect())->setValues(1.0, 0.55);
        QVERIFY(dimmed(label) != changed);
    }
};

QTEST_MAIN(TestStaleEffect)
#include "test_staleeffect.moc"
