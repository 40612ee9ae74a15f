#include "pipeline/translation/pairreadiness.h"
#include "translationdoubles.h"
#include "virtualscheduler.h"

#include <QtTest>

using namespace brevanto;

Q_DECLARE_METATYPE(brevanto::PairStatus)

class TestPairReadiness : public QObject {
    Q_OBJECT

    struct Fixture {
        test::VirtualScheduler scheduler;
        test::FakeEngine engine { scheduler };
        QString native = QStringLiteral("en");
        PairReadiness readiness { engine, scheduler, [this] { return native; } };

        Fixture()
        {
            engine.statuses.insert(QStringLiteral("en>es"), PairStatus::Installed);
            engine.statuses.insert(QStringLiteral("en>fr"), PairStatus::Supported);
            engine.statuses.insert(QStringLiteral("en>de"), PairStatus::Unsupported);
            engine.statuses.insert(QStringLiteral("es>en"), PairStatus::Installed);
        }
    };

private slots:
    void checkAnswersOnALaterTurn_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("native");
        QTest::addColumn<PairStatus>("status");
        QTest::addColumn<int>("engineCalls");
        QTest::newRow("installed") << "en"
                                   << "es"
                                   << "en" << PairStatus::Installed << 1;
        QTest::newRow("supported") << "en"
                                   << "fr"
                                   << "en" << PairStatus::Supported << 1;
        QTest::newRow("unsupported") << "en"
                                     << "de"
                                     << "en" << PairStatus::Unsupported << 1;
        QTest::newRow("equal languages need nothing") << "fr"
                                                      << "fr"
                                                      << "en" << PairStatus::Installed << 0;
        QTest::newRow("auto stands for the native language") << "auto"
                                                             << "en"
                                                             << "es" << PairStatus::Installed << 1;
        QTest::newRow("auto equal to the target") << "auto"
                                                  << "fr"
                                                  << "fr" << PairStatus::Installed << 0;
    }
    void checkAnswersOnALaterTurn()
    {
        QFETCH(QString, source);
        QFETCH(QString, target);
        QFETCH(QString, native);
        QFETCH(PairStatus, status);
        QFETCH(int, engineCalls);
        Fixture f;
        f.native = native;
        QList<PairStatus> answers;
        f.readiness.check(source, target, [&](PairStatus s) { answers.append(s); });
        QVERIFY(answers.isEmpty());
        f.scheduler.runPending();
        QCOMPARE(answers, QList<PairStatus> { status });
        QCOMPARE(f.engine.statusCalls, engineCalls);
    }

    void onlyTheLatestCheckIsAnswered()
    {
        Fixture f;
        QStringList answers;
        f.readiness.check(QStringLiteral("en"), QStringLiteral("de"), [&](PairStatus) { answers << "de"; });
        f.readiness.check(QStringLiteral("en"), QStringLiteral("es"), [&](PairStatus) { answers << "es"; });
        f.scheduler.runPending();
        QCOMPARE(answers, QStringList { "es" });

        f.readiness.check(QStringLiteral("en"), QStringLiteral("fr"), [&](PairStatus) { answers << "fr"; });
        f.readiness.cancel();
        f.scheduler.runPending();
        QCOMPARE(answers, QStringList { "es" });
    }

    void noAnswerAfterTheOwnerIsGone()
    {
        test::VirtualScheduler scheduler;
        test::FakeEngine engine { scheduler };
        int answers = 0;
        {
            PairReadiness readiness(engine, scheduler, [] { return QStringLiteral("en"); });
            readiness.check(QStringLiteral("en"), QStringLiteral("es"), [&](PairStatus) { ++answers; });
            readiness.statuses(QStringLiteral("en"), { QStringLiteral("es") }, [&](QString, PairStatus) { ++answers; });
        }
        scheduler.runPending();
        QCOMPARE(answers, 0);
        QCOMPARE(engine.statusCalls, 0);
    }

    void statusesArriveOneByOneWithoutTheSourceLanguage()
    {
        Fixture f;
        QStringList seen;
        bool finished = false;
        f.readiness.statuses(
            QStringLiteral("en"), { QStringLiteral("de"), QStringLiteral("en"), QStringLiteral("es") },
            [&](const QString& code, PairStatus s) { seen << code + (PairReadiness::isReady(s) ? "+" : "-"); },
            [&] { finished = true; });
        QVERIFY(seen.isEmpty());
        f.scheduler.runPending();
        QCOMPARE(seen, (QStringList { "de-", "es+" }));
        QVERIFY(finished);
    }

    void aSupersededListWritesNothingMore()
    {
        Fixture f;
        QStringList seen;
        bool oldFinished = false;
        f.readiness.statuses(
            QStringLiteral("en"), { QStringLiteral("es"), QStringLiteral("fr"), QStringLiteral("de") },
            [&](const QString& code, PairStatus) { seen << "en>" + code; }, [&] { oldFinished = true; });
        f.scheduler.post([&] {
            // After the first answer of the old list the native language changes.
            f.readiness.statuses(QStringLiteral("es"), { QStringLiteral("en"), QStringLiteral("fr") },
                [&](const QString& code, PairStatus) { seen << "es>" + code; });
        });
        f.scheduler.runPending();
        QCOMPARE(seen, (QStringList { "en>es", "es>en", "es>fr" }));
        QVERIFY(!oldFinished);

        seen.clear();
        f.readiness.statuses(QStringLiteral("en"), { QStringLiteral("es") }, [&](QString c, PairStatus) { seen << c; });
        f.readiness.cancelStatuses();
        f.scheduler.runPending();
        QVERIFY(seen.isEmpty());
    }

    void checksAndListsDoNotSupersedeEachOther()
    {
        Fixture f;
        int checks = 0;
        int rows = 0;
        f.readiness.check(QStringLiteral("en"), QStringLiteral("es"), [&](PairStatus) { ++checks; });
        f.readiness.statuses(QStringLiteral("en"), { QStringLiteral("es") }, [&](QString, PairStatus) { ++rows; });
        f.scheduler.runPending();
        QCOMPARE(checks, 1);
        QCOMPARE(rows, 1);
    }
};

QTEST_GUILESS_MAIN(TestPairReadiness)
#include "test_pairreadiness.moc"
