#include "bubble/staleeffect.h"

#include <QLabel>
#include <QTest>

using namespace brevanto;

// A label that counts how often it is painted.
class CountingLabel final : public QLabel {
public:
    using QLabel::QLabel;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        ++paints;
        QLabel::paintEvent(event);
    }
};

class TestStaleEffect final : public QObject {
    Q_OBJECT

    // A dimmed label, drawn through the effect as the card is.
    static QImage dimmed(QLabel& label) { return label.grab().toImage(); }

    // Shown, as the card is: a change of its content then reaches the effect.
    static void dim(QLabel& label)
    {
        label.show();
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

    // A frame of the dimming draws the card it has already rendered; a card that repaints itself is rendered
    // again.
    void theDimmingRendersTheCardOnlyWhenItChanged()
    {
        CountingLabel label(QStringLiteral("Good morning"));
        label.resize(240, 40);
        dim(label);
        const QImage first = dimmed(label);
        const int paints = label.paints;
        QVERIFY(paints > 0);

        auto* effect = qobject_cast<bubble::StaleEffect*>(label.graphicsEffect());
        effect->setValues(2.0, 0.7);
        (void)dimmed(label);
        effect->setValues(3.5, 0.55);
        QCOMPARE(dimmed(label), first);
        QCOMPARE(label.paints, paints);

        label.update();
        QCOMPARE(dimmed(label), first);
        QCOMPARE(label.paints, paints + 1);
    }

    // While the dimming moves its radius, every frame looks as a card dimmed at that radius from the start,
    // also where the blur of the frame before is drawn again.
    void everyFrameOfTheDimmingLooksAsItsRadiusSays()
    {
        QLabel label(QStringLiteral("Good morning"));
        label.resize(240, 40);
        dim(label);
        auto* effect = qobject_cast<bubble::StaleEffect*>(label.graphicsEffect());
        for (const double radius : { 0.6, 1.2, 2.9, 3.1, 3.5, 2.0 }) {
            effect->setValues(radius, 0.7);
            QLabel fresh(QStringLiteral("Good morning"));
            fresh.resize(240, 40);
            dim(fresh);
            qobject_cast<bubble::StaleEffect*>(fresh.graphicsEffect())->setValues(radius, 0.7);
            QCOMPARE(dimmed(label), dimmed(fresh));
        }
    }
};

QTEST_MAIN(TestStaleEffect)
#include "test_staleeffect.moc"
