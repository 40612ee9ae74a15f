#include "core/defaults.h"
#include "core/log.h"
#include "pipeline/translation/languages.h"
#include "pipeline/translation/translationtexts.h"
#include "pipeline/translation/translator.h"
#include "pipeline/translation/windowtranslator.h"
#include "settings/keys.h"
#include "settings/settings.h"
#include "translationdoubles.h"
#include "virtualscheduler.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace brevanto;
using Kind = TranslationOutcome::Kind;

class TestTranslator : public QObject {
    Q_OBJECT

    struct Fixture {
        QTemporaryDir dir;
        test::VirtualScheduler scheduler;
        test::FakeEngine engine { scheduler };
        test::FakeRecognizer recognizer;
        Defaults defaults { dir.path(), QStringLiteral("test") };
        Settings settings { defaults };
        WindowTranslator window { engine, scheduler };
        Translator translator;

        explicit Fixture(Translator::Path path = Translator::Path::AsConfigured)
            : translator(engine, recognizer, settings, scheduler, &window, path)
        {
            Log::setPathForTesting(dir.filePath(QStringLiteral("debug.log")));
            settings.setNativeLanguage(QStringLiteral("de"));
            engine.statuses.insert(QStringLiteral("en>es"), PairStatus::Installed);
            engine.statuses.insert(QStringLiteral("en>fr"), PairStatus::Installed);
            engine.statuses.insert(QStringLiteral("en>pt"), PairStatus::Supported);
            engine.statuses.insert(QStringLiteral("de>es"), PairStatus::Installed);
        }
        std::optional<TranslationOutcome> run(const QString& text, const QString& from, const QString& to)
        {
            std::optional<TranslationOutcome> out;
            translator.translate(text, from, to, [&](TranslationOutcome o) { out = o; });
            scheduler.runPending();
            return out;
        }
        QString log() const
        {
            QFile f(dir.filePath(QStringLiteral("debug.log")));
            return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
        }
    };

private slots:
    // A decomposed accent reaches the engine composed on its letter, on both paths.
    void textReachesTheEngineComposed()
    {
        for (const bool window : { false, true }) {
            Fixture f(window ? Translator::Path::ForceWindow : Translator::Path::AsConfigured);
            const QString decomposed = QStringLiteral("cafe\u0301 friend");
            f.run(decomposed, QStringLiteral("en"), QStringLiteral("es"));
            f.scheduler.advance(std::chrono::seconds(1));
            QCOMPARE(f.engine.answered, QStringList { QStringLiteral("caf\u00e9 friend") });
        }
    }

    // The warm-up starts the session of the pair the user most likely types in, and nothing else.
    void warmUpStartsTheLikelyPair_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("forced");
        QTest::addColumn<QString>("pair");
        QTest::newRow("detected source: native language") << "auto"
                                                          << "es" << false << "de>es";
        QTest::newRow("chosen source") << "en"
                                       << "fr" << false << "en>fr";
        QTest::newRow("same language") << "auto"
                                       << "de" << false << "";
        QTest::newRow("not installed") << "en"
                                       << "pt" << false << "";
        QTest::newRow("window path") << "en"
                                     << "es" << true << "";
    }
    void warmUpStartsTheLikelyPair()
    {
        QFETCH(QString, source);
        QFETCH(QString, target);
        QFETCH(bool, forced);
        QFETCH(QString, pair);
        Fixture f(forced ? Translator::Path::ForceWindow : Translator::Path::AsConfigured);
        f.settings.setSource(source);
        f.settings.setTarget(target);
        f.engine.autoAnswer = false;
        f.translator.warmUp();
        QCOMPARE(f.engine.warmed, pair.isEmpty() ? QStringList() : QStringList { pair });
        QVERIFY(f.engine.requests.empty());
    }

    void outcomes_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<int>("kind");
        QTest::newRow("installed") << "en"
                                   << "es" << int(Kind::Translated);
        QTest::newRow("region variant of the source") << "en-US"
                                                      << "es" << int(Kind::Translated);
        QTest::newRow("supported only") << "en"
                                        << "pt" << int(Kind::NeedsDownload);
        QTest::newRow("unsupported") << "en"
                                     << "ja" << int(Kind::Unsupported);
        QTest::newRow("same language") << "en"
                                       << "en-GB" << int(Kind::SameLanguage);
        QTest::newRow("script variants of one language") << "zh"
                                                         << "zh-TW" << int(Kind::SameLanguage);
        QTest::newRow("code that is not a language") << "../../bin/sh"
                                                     << "es" << int(Kind::Unsupported);
    }
    void outcomes()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(int, kind);
        Fixture f;
        const auto out = f.run(QStringLiteral("hello"), from, to);
        QVERIFY(out);
        QCOMPARE(int(out->kind), kind);
        if (out->kind == Kind::Translated) {
            QCOMPARE(out->text, QStringLiteral("HELLO"));
            QCOMPARE(out->source, QStringLiteral("en"));
        }
        if (out->kind == Kind::NeedsDownload)
            QVERIFY(f.translator.sessions().isEmpty());
    }

    void failedSessionIsDroppedAndCheckedAgain()
    {
        Fixture f;
        QVERIFY(f.run(QStringLiteral("a"), QStringLiteral("en"), QStringLiteral("es"))->isTranslated());
        QVERIFY(f.translator.sessions().contains(QStringLiteral("en>es")));
        const int checks = f.engine.statusCalls;
        QVERIFY(f.run(QStringLiteral("b"), QStringLiteral("en"), QStringLiteral("es"))->isTranslated());
        QCOMPARE(f.engine.statusCalls, checks); // the cached session is used

        f.engine.next = EngineResult::failed(QString(), EngineResult::Failure::Crashed);
        auto out = f.run(QStringLiteral("c"), QStringLiteral("en"), QStringLiteral("es"));
        QCOMPARE(out->kind, Kind::Failed);
        QCOMPARE(out->message, TranslationTexts::engineStopped());
        QVERIFY(f.translator.sessions().isEmpty());

        f.engine.next = EngineResult::notInstalled();
        QCOMPARE(f.run(QStringLiteral("d"), QStringLiteral("en"), QStringLiteral("es"))->kind, Kind::NeedsDownload);
        QCOMPARE(f.engine.statusCalls, checks + 1);
        f.engine.next.reset();
        QVERIFY(f.run(QStringLiteral("e"), QStringLiteral("en"), QStringLiteral("es"))->isTranslated());
        f.translator.forgetSessions();
        QVERIFY(f.translator.sessions().isEmpty());
    }

    // The engine is asked before translate() returns; a request still waiting when the translator ends is
    // dropped, whatever the engine answers later.
    void requestIsAskedAtOnceAndEndsWithTheTranslator()
    {
        Fixture f;
        f.engine.autoAnswer = false;
        auto translator = std::make_unique<Translator>(f.engine, f.recognizer, f.settings, f.scheduler, &f.window);
        std::optional<TranslationOutcome> out;
        translator->translate(
            QStringLiteral("hi"), QStringLiteral("en"), QStringLiteral("es"), [&](TranslationOutcome o) { out = o; });
        QCOMPARE(f.engine.asked, QStringList { QStringLiteral("hi") });
        translator.reset();
        f.engine.answer(EngineResult::failed(QString(), EngineResult::Failure::Crashed));
        f.scheduler.runPending();
        QVERIFY(!out);
    }

    void detection_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("guesses"); // code:confidence
        QTest::addColumn<bool>("loadSupported");
        QTest::addColumn<QString>("source");
        QTest::newRow("11 characters at 0.85: native") << "hello there" << QStringList { "en:0.85" } << false << "de";
        QTest::newRow("12 characters at 0.85: accepted")
            << "hello there!" << QStringList { "en:0.85" } << false << "en";
        QTest::newRow("long text needs 0.3") << "a longer sentence here" << QStringList { "en:0.29" } << false << "de";
        QTest::newRow("empty: native") << "" << QStringList {} << false << "de";
        QTest::newRow("unconstrained before loading")
            << "ciao a tutti voi" << QStringList { "it:0.9" } << false << "it";
        QTest::newRow("constraints skip unsupported guesses")
            << "ciao a tutti voi" << QStringList { "it:0.9", "es:0.5" } << true << "es";
        QTest::newRow("traditional Chinese keeps its region")
            << "這是一個很長的中文句子對吧" << QStringList { "zh-TW:0.95" } << false << "zh-TW";
        QTest::newRow("graphemes, not UTF-16 units")
            << QString::fromUtf8("👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽") << QStringList { "en:0.5" }
            << false << "de";
    }
    void detection()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, guesses);
        QFETCH(bool, loadSupported);
        QFETCH(QString, source);
        Fixture f;
        f.engine.languages = { QStringLiteral("en"), QStringLiteral("es"), QStringLiteral("fr") };
        if (loadSupported)
            f.translator.loadSupportedLanguages();
        for (const QString& g : guesses)
            f.recognizer.result.append({ g.section(u':', 0, 0), g.section(u':', 1).toDouble() });
        QCOMPARE(f.translator.detectLanguage(text), source);
    }

    void autoSourceOfTheTargetLanguageIsSameLanguage()
    {
        Fixture f;
        f.recognizer.result = { { QStringLiteral("zh"), 0.99 } };
        QCOMPARE(
            f.run(QStringLiteral("这是一个很长的中文句子对吧"), QStringLiteral("auto"), QStringLiteral("zh-TW"))->kind,
            Kind::SameLanguage);
        QCOMPARE(f.engine.statusCalls, 0);
        QVERIFY(!f.window.started());
    }

    void windowPathIsTakenWhenForced()
    {
        Fixture f;
        f.defaults.set(Keys::debugWindowTranslation, QStringLiteral("YES")); // lenient Boolean
        auto out = f.run(QStringLiteral("hi"), QStringLiteral("en"), QStringLiteral("es"));
        QVERIFY(out && out->isTranslated());
        QVERIFY(f.window.started());
        QVERIFY(f.log().contains(TranslationTexts::windowPathLog()));
        QVERIFY(f.translator.sessions().isEmpty());

        // Not installed: the window is not touched.
        QCOMPARE(f.run(QStringLiteral("x"), QStringLiteral("en"), QStringLiteral("pt"))->kind, Kind::NeedsDownload);
        QCOMPARE(f.window.queued(), 0u);
    }

    void windowTimeoutFailsWithItsText()
    {
        Fixture f(Translator::Path::ForceWindow);
        f.engine.autoAnswer = false;
        std::vector<TranslationOutcome> outs;
        auto collect = [&](TranslationOutcome o) { outs.push_back(o); };
        f.translator.translate(QStringLiteral("one"), QStringLiteral("en"), QStringLiteral("es"), collect);
        f.translator.translate(QStringLiteral("two"), QStringLiteral("en"), QStringLiteral("es"), collect);
        f.scheduler.advance(std::chrono::seconds(9));
        QCOMPARE(f.engine.requests.size(), 1u); // one job at a time
        f.scheduler.advance(std::chrono::seconds(2));
        // The waiting job timed out; the one being translated did not.
        QCOMPARE(outs.size(), 1u);
        QCOMPARE(outs[0].kind, Kind::Failed);
        QCOMPARE(outs[0].message, QStringLiteral("Translation didn't respond. Try again."));
        QVERIFY(f.log().contains(TranslationTexts::windowTimeoutLog()));
        f.engine.answer(EngineResult::translated(QStringLiteral("UNO")));
        f.scheduler.runPending();
        QCOMPARE(outs.size(), 2u);
        QCOMPARE(outs[1].text, QStringLiteral("UNO"));
    }

    void languages()
    {
        QCOMPARE(Languages::name(QStringLiteral("de"), QStringLiteral("en")), QStringLiteral("German"));
        QCOMPARE(Languages::name(QStringLiteral("zh-TW"), QStringLiteral("en")), QStringLiteral("Chinese (Taiwan)"));
        QCOMPARE(Languages::name(QStringLiteral("qqx"), QStringLiteral("en")), QStringLiteral("qqx"));
        QCOMPARE(Languages::minimalIdentifier(QStringLiteral("en-US")), QStringLiteral("en"));
        QCOMPARE(Languages::minimalIdentifier(QStringLiteral("zh-Hant-TW")), QStringLiteral("zh-TW"));
        QCOMPARE(Languages::pairKey(QStringLiteral("zh-TW"), QStringLiteral("en")), QStringLiteral("zh-TW>en"));

        const auto rows = Languages::options(
            { QStringLiteral("en"), QStringLiteral("fr"), QStringLiteral("en") }, QStringLiteral("de"));
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0], (LanguageOption { QStringLiteral("en"), QStringLiteral("Englisch") }));
        QCOMPARE(rows[1].name, QStringLiteral("Französisch"));

        const auto& fallback = Languages::fallback();
        QCOMPARE(fallback.size(), 19);
        for (int i = 1; i < fallback.size(); ++i)
            QVERIFY(QString::localeAwareCompare(fallback[i - 1].name.toLower(), fallback[i].name.toLower()) <= 0);
    }
};

QTEST_GUILESS_MAIN(TestTranslator)
#include "test_translator.moc"
