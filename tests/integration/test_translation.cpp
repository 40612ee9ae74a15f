// The translator over real Apertium pipelines and CLD2.
#include "core/defaults.h"
#include "core/scheduler.h"
#include "pipeline/translation/translator.h"
#include "pipeline/translation/windowtranslator.h"
#include "platform/linux/apertium_engine.h"
#include "platform/linux/cld2_recognizer.h"
#include "settings/settings.h"
#include "virtualscheduler.h"

#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <csignal>

using namespace brevanto;

class TestTranslation : public QObject {
    Q_OBJECT

private:
    // Makes the asynchronous translate() look synchronous: it waits up to 30 s of real time for
    // the callback and turns silence into a failed result. It needs an engine on a real scheduler,
    // because nothing here pumps a virtual one.
    EngineResult run(ApertiumEngine& engine, const QString& text, const QString& from, const QString& to)
    {
        std::optional<EngineResult> result;
        engine.translate(text, from, to, [&](EngineResult r) { result = std::move(r); });
        // The QTRY macro leaves its function with a plain return when it fails, which would not
        // compile in a function that returns a result. The lambda gives it a void function to
        // leave; the value_or below then covers the missing answer.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 30000); }();
        return result.value_or(EngineResult::failed(QStringLiteral("no answer")));
    }

    // Declared before the engines that are built on it, so it is destroyed after them.
    QtScheduler m_scheduler;
    // Created by the first row of hostileLineEnds and kept for the later ones, with the default
    // options and thus the normal time-outs.
    std::unique_ptr<ApertiumEngine> m_engine;
    // For what is not about time: a busy machine may take longer than a user's would to load a pair.
    std::unique_ptr<ApertiumEngine> m_patientEngine;

private slots:
    void englishToSpanishAndFrenchThroughTheTranslator()
    {
        // The order of these locals matters: the window is built on the engine, and the translator
        // on nearly everything above it, so destruction in reverse order takes the users down
        // before what they use.
        QtScheduler scheduler;
        ApertiumEngine engine(scheduler);
        Cld2Recognizer recognizer;
        QTemporaryDir dir;
        Defaults defaults(dir.path(), QStringLiteral("test"));
        Settings settings(defaults);
        WindowTranslator window(engine, scheduler);
        Translator translator(engine, recognizer, settings, scheduler, &window);
        translator.loadSupportedLanguages();

        // The four answers differ in kind: Installed can run now, Supported is a known pair whose
        // files are absent (removing a mode file leads to the same answer in
        // hungAndMissingPipelines), Unsupported is no pair at all. A code shaped like a path must
        // end up in the last group.
        QCOMPARE(engine.status(QStringLiteral("en"), QStringLiteral("es")), PairStatus::Installed);
        QCOMPARE(engine.status(QStringLiteral("en"), QStringLiteral("fr")), PairStatus::Installed); // pivot
        QCOMPARE(engine.status(QStringLiteral("en"), QStringLiteral("pt")), PairStatus::Supported);
        QCOMPARE(engine.status(QStringLiteral("en"), QStringLiteral("ja")), PairStatus::Unsupported);
        QCOMPARE(engine.status(QStringLiteral("../../etc"), QStringLiteral("es")), PairStatus::Unsupported);

        const std::pair<QString, QString> cases[]
            = { { QStringLiteral("es"), QStringLiteral("casa") }, { QStringLiteral("fr"), QStringLiteral("maison") } };
        for (const auto& [target, word] : cases) {
            std::optional<TranslationOutcome> outcome;
            // The source is "auto", so the recogniser has to work out English first; the outcome's
            // source is compared with "en" below to show that it did. One expected word is enough,
            // as the rest of the sentence may vary with the language data.
            translator.translate(QStringLiteral("The house is big."), QStringLiteral("auto"), target,
                [&](TranslationOutcome o) { outcome = o; });
            QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 30000);
            QCOMPARE(outcome->kind, TranslationOutcome::Kind::Translated);
            QCOMPARE(outcome->source, QStringLiteral("en"));
            QVERIFY2(outcome->text.contains(word, Qt::CaseInsensitive), qPrintable(outcome->text));
        }

        // The hidden-window path over the same engine.
        Translator windowed(engine, recognizer, settings, scheduler, &window, Translator::Path::ForceWindow);
        windowed.loadSupportedLanguages();
        std::optional<TranslationOutcome> outcome;
        windowed.translate(QStringLiteral("The house"), QStringLiteral("en"), QStringLiteral("es"),
            [&](TranslationOutcome o) { outcome = o; });
        QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 30000);
        QCOMPARE(outcome->kind, TranslationOutcome::Kind::Translated);
        // The outcome alone would look the same on the direct path; that the window was started
        // shows which way the request went.
        QVERIFY(window.started());
    }

    // The engine drops a pronoun it doesn't need and leaves its blank ("I will…" → " Enviaré…"): the
    // translation starts and ends with blanks only where the text does, directly and through the pivot.
    void blanksAtTheEdgesFollowTheText_data()
    {
        // Qt Test calls the _data function first and then runs the test of the same name once per
        // row; QFETCH reads the columns by these names, so both must agree.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("target");
        QTest::newRow("direct") << QStringLiteral("I will send the report tomorrow morning.") << "es";
        QTest::newRow("pivot") << QStringLiteral("I will send the report tomorrow morning.") << "fr";
        QTest::newRow("the text's own blanks") << QStringLiteral("  I will send it. ") << "es";
    }
    void blanksAtTheEdgesFollowTheText()
    {
        QFETCH(QString, text);
        QFETCH(QString, target);
        QtScheduler scheduler;
        ApertiumEngine engine(scheduler);
        std::optional<EngineResult> result;
        engine.translate(text, QStringLiteral("en"), target, [&](EngineResult r) { result = r; });
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 30000);
        QCOMPARE(result->kind, EngineResult::Kind::Translated);
        const auto edges = [](const QString& s) {
            qsizetype start = 0, end = s.size();
            while (start < end && s.at(start).isSpace())
                ++start;
            while (end > start && s.at(end - 1).isSpace())
                --end;
            return std::pair { s.left(start), s.mid(end) };
        };
        QVERIFY2(edges(result->text) == edges(text), qPrintable(u'"' + result->text + u'"'));
        // An empty translation has no blanks at its edges and would pass the comparison above for
        // the rows without blanks of their own.
        QVERIFY(!result->text.trimmed().isEmpty());
    }

    // The engine capitalises the first word of a line that starts lower-case: the capital goes where the
    // target language writes the word lower-case ("house" → "casa"), and stays where the word keeps it
    // ("yo" → "I", days and languages in English, names), directly and through the pivot; a sentence
    // keeps its capital.
    void aLowerCaseTextStaysLowerCase_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // Builds the row's name from the languages and the text, so a failure names its sentence.
        // The texts are read as UTF-8 because several hold accented letters, as in "mi día".
        const auto row = [](const char* from, const char* to, const char* text, const char* expected) {
            QTest::addRow("%s-%s: %s", from, to, text) << QString::fromLatin1(from) << QString::fromLatin1(to)
                                                       << QString::fromUtf8(text) << QString::fromUtf8(expected);
        };
        row("en", "es", "house", "casa");
        row("en", "es", "very big house", "casa muy grande");
        row("en", "es", "the house is big", "la casa es grande");
        row("en", "es", "The house is very big.", "La casa es muy grande.");
        row("en", "es", "dear John", "John querido");
        // English writes neither "monday" nor "i" lower-case: the engine leaves the words as they are.
        row("en", "es", "monday is my day", "monday Es mi día");
        row("en", "es", "i think so", "i Cree que sí");
        row("es", "en", "la casa es grande", "the house is big");
        row("es", "en", "yo creo que sí", "I think so");
        row("es", "en", "lunes es mi día", "Monday is my day");
        row("es", "en", "inglés es difícil", "English is difficult");
        row("fr", "en", "lundi est mon jour", "Monday is my day");
        row("fr", "en", "la maison est grande", "the house is big");
        row("en", "fr", "the house is big", "la maison est grande");
        row("en", "fr", "dear John", "John voulu");
    }
    void aLowerCaseTextStaysLowerCase()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        // Built on the first row and reused by the others, so a pair that is already loaded need
        // not be loaded again for each sentence.
        if (!m_patientEngine) {
            m_patientEngine = std::make_unique<ApertiumEngine>(
                m_scheduler, ApertiumEngine::Options { QString(), 3, std::chrono::seconds(30) });
        }
        const EngineResult r = run(*m_patientEngine, text, from, to);
        QCOMPARE(r.kind, EngineResult::Kind::Translated);
        // The whole string is compared, not just the first letter, so a change in word choice or
        // order in the installed language data fails the row too.
        QCOMPARE(r.text, expected);
    }

    void specialTextComesBackWhole()
    {
        QtScheduler scheduler;
        ApertiumEngine engine(scheduler);
        // These include the characters that Apertium's stream format reserves for its own markup.
        // They must return as one unbroken run, blanks between them included, which means that
        // escaping and unescaping have to cancel out exactly.
        const QString specials = QStringLiteral("[ ] \\ ^ $ @ * # < > { } / + ~");
        const EngineResult r = run(engine, QStringLiteral("The cat ") + specials + QStringLiteral(" the dog"),
            QStringLiteral("en"), QStringLiteral("es"));
        QCOMPARE(r.kind, EngineResult::Kind::Translated);
        QVERIFY2(r.text.contains(specials), qPrintable(r.text));
        // Shows that the words around the symbols were still translated; a text handed back
        // untouched would pass the check before this one.
        QVERIFY(r.text.contains(QStringLiteral("gato")));

        // NUL bytes and line feeds do not break the framing; the pipeline serves the next request.
        const EngineResult nul = run(engine, QStringLiteral("the cat\0 is\nhere\n\nagain").replace(u'\0', QChar(0)),
            QStringLiteral("en"), QStringLiteral("es"));
        QCOMPARE(nul.kind, EngineResult::Kind::Translated);
        // One line feed follows "is" and two follow "here", so the empty line between them has to
        // survive as well.
        QCOMPARE(nul.text.count(u'\n'), 3);
        // Appended as a QChar so that the NUL becomes part of the string instead of ending a
        // literal. The word before it must still be translated.
        QString withNul = QStringLiteral("the cat");
        withNul += QChar(0);
        withNul += QStringLiteral(" sleeps");
        const EngineResult nul2 = run(engine, withNul, QStringLiteral("en"), QStringLiteral("es"));
        QCOMPARE(nul2.kind, EngineResult::Kind::Translated);
        QVERIFY2(nul2.text.contains(QStringLiteral("gato")), qPrintable(nul2.text));

        // Empty text gives empty text. The comparison leaves out the result's kind.
        QCOMPARE(run(engine, QString(), QStringLiteral("en"), QStringLiteral("es")).text, QString());

        // The sentence has 18 characters, so the loop stops after 556 rounds at 10,008 and
        // truncate() cuts that to 10,000: 555 full sentences and a last "The house ". Asking for
        // more than 400 "casa" leaves room for variation but catches an answer that was cut short.
        QString longText;
        while (longText.size() < 10000)
            longText += QStringLiteral("The house is big. ");
        longText.truncate(10000);
        const EngineResult big = run(engine, longText, QStringLiteral("en"), QStringLiteral("es"));
        QCOMPARE(big.kind, EngineResult::Kind::Translated);
        QVERIFY(big.text.count(QStringLiteral("casa")) > 400);

        // The same engine must still be in step after the long text, with no remainder of that
        // answer taken for this one.
        const EngineResult after
            = run(engine, QStringLiteral("Good morning"), QStringLiteral("en"), QStringLiteral("es"));
        QCOMPARE(after.kind, EngineResult::Kind::Translated);
        QVERIFY(!after.text.isEmpty());
    }

    void killedPipelineRecovers()
    {
        QtScheduler scheduler;
        ApertiumEngine engine(scheduler);
        // The first request brings the pipeline up; without it there would be no processes to list
        // and kill.
        QCOMPARE(run(engine, QStringLiteral("the house"), QStringLiteral("en"), QStringLiteral("es")).kind,
            EngineResult::Kind::Translated);
        const auto pids = engine.pipelineProcessIds();
        // Makes sure that the pipeline is a real chain of stages, so the index at half the size
        // picks one in the middle, with neighbours on both sides that have to go as well.
        QVERIFY(pids.size() > 5);
        ::kill(pid_t(pids.at(pids.size() / 2)), SIGKILL);
        // Whether the death is seen before or during the next request, a fresh pipeline serves the one after.
        run(engine, QStringLiteral("the dog"), QStringLiteral("en"), QStringLiteral("es"));
        const EngineResult r = run(engine, QStringLiteral("the dog"), QStringLiteral("en"), QStringLiteral("es"));
        QCOMPARE(r.kind, EngineResult::Kind::Translated);
        QVERIFY2(r.text.contains(QStringLiteral("perro")), qPrintable(r.text));
        // Signal 0 delivers nothing and just asks whether the process exists. A process that has
        // ended but was not yet reaped still counts as existing, so this also requires the old
        // stages to have been collected.
        for (qint64 pid : pids)
            QVERIFY(::kill(pid_t(pid), 0) != 0); // the old group is gone
    }

    // Reserved characters of the stream format at either end of a line come back whole, within the time a
    // short line gets (an escaped "^" as the last thing before the line end used to stall a stage).
    void hostileLineEnds_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("kept");
        // Three rows for each character: last, first and alone. The last of these gives the engine
        // no word to translate, yet it must still answer.
        for (const QString& c :
            { QStringLiteral("^"), QStringLiteral("\\"), QStringLiteral("$"), QStringLiteral("@") }) {
            QTest::addRow("%s at the end", qPrintable(c)) << QStringLiteral("The cat ") + c << "es" << c;
            QTest::addRow("%s at the start", qPrintable(c)) << c + QStringLiteral(" the cat") << "es" << c;
            QTest::addRow("%s alone", qPrintable(c)) << c << "es" << c;
        }
        QTest::newRow("Hi ^^") << "Hi ^^"
                               << "es"
                               << "^^";
        QTest::newRow("^_^") << "^_^"
                             << "es"
                             << "^_^";
        // Here the reserved character stands before an inner line feed as well as at the end of
        // the text.
        QTest::newRow("two lines ending in ^") << "the cat ^\nthe dog ^"
                                               << "es"
                                               << "^";
        QTest::newRow("through the pivot") << "The cat ^"
                                           << "fr"
                                           << "^";
    }
    void hostileLineEnds()
    {
        QFETCH(QString, text);
        QFETCH(QString, to);
        QFETCH(QString, kept);
        // One engine for all rows: if a row left its pipeline stalled or out of step, the requests
        // after it would show it.
        if (!m_engine)
            m_engine = std::make_unique<ApertiumEngine>(m_scheduler);
        const EngineResult r = run(*m_engine, text, QStringLiteral("en"), to);
        QCOMPARE(r.kind, EngineResult::Kind::Translated);
        QVERIFY2(r.text.contains(kept), qPrintable(r.text));
        // Square brackets enclose blanks and formatting in the stream format; an empty pair in the
        // answer would be markup that leaked into the text.
        QVERIFY2(!r.text.contains(QStringLiteral("[]")), qPrintable(r.text));
        // A second request on the same engine shows that the answers still match their questions.
        // "perro" can't come from the rows that mention just the cat.
        const EngineResult next = run(*m_engine, QStringLiteral("the dog"), QStringLiteral("en"), QStringLiteral("es"));
        QVERIFY2(next.text.contains(QStringLiteral("perro")), qPrintable(next.text));
    }

    // A request that hangs is given up after a time that fits its length, and the request behind it goes
    // to a fresh pipeline at once. The stand-in stage answers every frame with itself, except those
    // holding "hang".
    void aHangIsGivenUpAfterATimeThatFitsTheLine()
    {
        QTemporaryDir modes;
        QFile script(modes.filePath(QStringLiteral("stage.py")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        // Requests and answers are framed by NUL bytes. One read may bring part of a frame or
        // several frames, so the script collects bytes and cuts at each NUL: "hello\0ne" gives the
        // frame "hello" and keeps "ne" for later. It flushes after each answer, since output to a
        // pipe would otherwise wait in a buffer.
        script.write("import sys\n"
                     "buf = b''\n"
                     "while True:\n"
                     "    chunk = sys.stdin.buffer.read1(65536)\n"
                     "    if not chunk: break\n"
                     "    buf += chunk\n"
                     "    while b'\\0' in buf:\n"
                     "        frame, buf = buf.split(b'\\0', 1)\n"
                     "        if b'hang' not in frame:\n"
                     "            sys.stdout.buffer.write(frame + b'\\0'); sys.stdout.flush()\n");
        // Closed before the engine starts the script, so that Python reads the complete file and
        // not what had been written out so far.
        script.close();
        // The file name carries three-letter codes: the requests below ask for en to es, and
        // eng-spa is the mode that serves them.
        QFile mode(modes.filePath(QStringLiteral("eng-spa.mode")));
        QVERIFY(mode.open(QIODevice::WriteOnly));
        mode.write("/usr/bin/python3 '" + script.fileName().toUtf8() + "'\n");
        mode.close();

        // Time-outs fire when this clock is moved, not when the machine is slow, which lets the
        // test stop just before and just after a limit.
        test::VirtualScheduler clock;
        ApertiumEngine engine(clock, { modes.path(), 3, std::chrono::seconds(2) });
        // The optional lives in a shared pointer that the callback holds too, so it stays valid
        // after send() has returned and however late the answer comes. Until then it is empty,
        // which is how the tests tell a pending request from a finished one.
        const auto send = [&](const QString& text) {
            auto result = std::make_shared<std::optional<EngineResult>>();
            engine.translate(
                text, QStringLiteral("en"), QStringLiteral("es"), [result](EngineResult r) { *result = r; });
            return result;
        };
        const auto settle = [&](Duration d) {
            // Let the stage answer what it will (real time), then move the virtual clock.
            QTest::qWait(300);
            clock.advance(d);
        };
        // Gets the pipeline running before anything is timed. The comma expression runs the
        // scheduler's pending work on each poll and then looks at the result; the clock itself
        // stands still, so this wait uses up none of the two seconds.
        auto warm = send(QStringLiteral("hello"));
        QTRY_VERIFY_WITH_TIMEOUT((clock.runPending(), warm->has_value()), 10000);
        QCOMPARE((*warm)->text, QStringLiteral("hello"));

        // Both requests are sent before the clock moves, so the second one is already waiting when
        // the first is given up.
        const auto hung = send(QStringLiteral("hang"));
        const auto behind = send(QStringLiteral("next line"));
        // The limit for a short line is 2 s: at 1.9 s the request must still be open, and 0.2 s
        // later, at 2.1 s, it must have failed as timed out.
        settle(std::chrono::milliseconds(1900));
        QVERIFY(!hung->has_value());
        settle(std::chrono::milliseconds(200));
        QVERIFY(hung->has_value());
        QCOMPARE((*hung)->failure, EngineResult::Failure::TimedOut);
        QTRY_VERIFY_WITH_TIMEOUT((clock.runPending(), behind->has_value()), 10000);
        QCOMPARE((*behind)->text, QStringLiteral("next line"));

        // 20,000 characters get two seconds more than a short line.
        const auto longHang = send(QStringLiteral("hang ") + QString(20000, u'x'));
        // The same check around the longer limit: 2 s plus 2 s for the length makes 4 s, tested at
        // 3.9 s and at 4.1 s.
        settle(std::chrono::milliseconds(3900));
        QVERIFY(!longHang->has_value());
        settle(std::chrono::milliseconds(200));
        QVERIFY(longHang->has_value());
        QCOMPARE((*longHang)->failure, EngineResult::Failure::TimedOut);
    }

    // An analyser that never answers, or that ends at once, keeps the engine's capitals: the first once the
    // time for a short line is up, the next at once. The stand-in translation capitalises what it is given;
    // the stand-in analyser, found on the path as lt-proc, notes the first question and answers none, and
    // started again ends.
    void aFailingAnalyserKeepsTheEngineCapitals()
    {
        QTemporaryDir modes;
        // Every file gets the execute bit, which matters for lt-proc: it is looked up on the path
        // and started by its own first line, whereas stage.py is passed to python3.
        const auto write = [&](const QString& name, const QByteArray& contents) {
            QFile f(modes.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(contents);
            f.close();
            f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
        };
        // Echoes each frame with its first byte in upper case, so "hello" comes back as "Hello",
        // the capital that the analyser would be asked about.
        write(QStringLiteral("stage.py"),
            "import sys\n"
            "buf = b''\n"
            "while True:\n"
            "    chunk = sys.stdin.buffer.read1(65536)\n"
            "    if not chunk: break\n"
            "    buf += chunk\n"
            "    while b'\\0' in buf:\n"
            "        frame, buf = buf.split(b'\\0', 1)\n"
            "        sys.stdout.buffer.write(frame[:1].upper() + frame[1:] + b'\\0'); sys.stdout.flush()\n");
        // The marker file is named after the last argument, the path of the analyser's data, and
        // is created when a NUL shows that a full question has arrived. It outlives the process,
        // so a later start finds it and exits at once with status 1.
        write(QStringLiteral("lt-proc"),
            "#!/usr/bin/python3\n"
            "import os, sys\n"
            "asked = sys.argv[-1] + '.asked'\n"
            "if os.path.exists(asked): sys.exit(1)\n"
            "while True:\n"
            "    chunk = sys.stdin.buffer.read1(65536)\n"
            "    if not chunk: break\n"
            "    if b'\\0' in chunk: open(asked, 'w').close()\n");
        write(QStringLiteral("spa.automorf.bin"), QByteArray());
        write(QStringLiteral("eng-spa.mode"), "/usr/bin/python3 '" + modes.filePath("stage.py").toUtf8() + "'\n");
        // The mode of the opposite direction names lt-proc together with the Spanish data. No
        // request here asks for es to en.
        write(QStringLiteral("spa-eng.mode"), "lt-proc '" + modes.filePath("spa.automorf.bin").toUtf8() + "'\n");
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(modes.path()) + ':' + path);
        const auto restorePath = qScopeGuard([&] { qputenv("PATH", path); });

        test::VirtualScheduler clock;
        ApertiumEngine engine(clock, { modes.path(), 3, std::chrono::seconds(2) });
        const auto send = [&](const QString& text) {
            auto result = std::make_shared<std::optional<EngineResult>>();
            engine.translate(
                text, QStringLiteral("en"), QStringLiteral("es"), [result](EngineResult r) { *result = r; });
            return result;
        };
        const auto hung = send(QStringLiteral("hello"));
        // Waits until the analyser has been asked before the clock moves. Moved earlier, it could
        // time out the translation itself, and the test would no longer be about the analyser.
        QTRY_VERIFY_WITH_TIMEOUT((clock.runPending(), QFile::exists(modes.filePath("spa.automorf.bin.asked"))), 20000);
        QVERIFY(!hung->has_value());
        // Five seconds are well past the two that a short line gets. The answer must then arrive
        // as a translation with the engine's capital, not as a failure.
        clock.advance(std::chrono::seconds(5));
        QTRY_VERIFY_WITH_TIMEOUT((clock.runPending(), hung->has_value()), 10000);
        QCOMPARE((*hung)->text, QStringLiteral("Hello"));

        // This time the clock is not advanced, so an answer can't be owed to a time-out: it has to
        // come from noticing that the analyser ended.
        const auto ended = send(QStringLiteral("house"));
        QTRY_VERIFY_WITH_TIMEOUT((clock.runPending(), ended->has_value()), 20000);
        QCOMPARE((*ended)->text, QStringLiteral("House"));
    }

    void hungAndMissingPipelines()
    {
        QTemporaryDir modes;
        auto write = [&](const QString& name, const QByteArray& line) {
            QFile f(modes.path() + u'/' + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(line);
        };
        // sleep reads no input and writes no output, so the request can end in nothing but its
        // time-out, here 800 ms on the real scheduler. The second mode holds a ";", which makes it
        // more than a chain of pipes.
        write(QStringLiteral("eng-spa.mode"), "sleep 1000\n");
        write(QStringLiteral("spa-eng.mode"), QByteArray("lt-proc 'x' ; rm -rf /tmp/nothing\n"));
        QtScheduler scheduler;
        ApertiumEngine engine(scheduler, { modes.path(), 3, std::chrono::milliseconds(800), std::chrono::minutes(1) });

        const EngineResult hung = run(engine, QStringLiteral("hello"), QStringLiteral("en"), QStringLiteral("es"));
        QCOMPARE(hung.kind, EngineResult::Kind::Failed);
        QCOMPARE(hung.failure, EngineResult::Failure::TimedOut);
        // Polled, because the pipeline may disappear a little after its failure has been reported.
        QTRY_COMPARE(engine.pipelineCount(), 0);

        // A mode line that is not a plain pipeline is never run.
        QCOMPARE(run(engine, QStringLiteral("hola"), QStringLiteral("es"), QStringLiteral("en")).kind,
            EngineResult::Kind::NotInstalled);

        // The engine has already used this mode, yet it must notice that the file is gone: the
        // pair drops from Installed to Supported, a request reports NotInstalled, and
        // packagesFor() names what to install.
        QFile::remove(modes.path() + QStringLiteral("/eng-spa.mode"));
        QCOMPARE(engine.status(QStringLiteral("en"), QStringLiteral("es")), PairStatus::Supported);
        QCOMPARE(run(engine, QStringLiteral("hello"), QStringLiteral("en"), QStringLiteral("es")).kind,
            EngineResult::Kind::NotInstalled);
        QCOMPARE(engine.packagesFor(QStringLiteral("en"), QStringLiteral("es")),
            QStringList { QStringLiteral("apertium-eng-spa") });
    }

    // An unused pipeline ends a minute after its last use, the warm pair's two minutes after, and each starts
    // again when it is asked for; warming up a pair that runs leaves it as it is. The analyser of a pipeline's
    // target language ends with it. Timers run on the virtual clock, the processes for real.
    void unusedPipelineClosesAfterAMinute()
    {
        using namespace std::chrono_literals;
        test::VirtualScheduler scheduler;
        ApertiumEngine engine(scheduler);
        // Does the work of run() for a virtual scheduler: it lets real time pass in steps of 5 ms
        // for the processes and runs the pending work after each. The 30 s limit is real time; the
        // virtual clock stays where it is, so waiting here does not age a pipeline.
        const auto translate = [&](const QString& text, const QString& from, const QString& to) {
            std::optional<EngineResult> result;
            engine.translate(text, from, to, [&](EngineResult r) { result = std::move(r); });
            QElapsedTimer clock;
            clock.start();
            while (!result && clock.elapsed() < 30000) {
                QTest::qWait(5);
                scheduler.runPending();
            }
            return result.value_or(EngineResult::failed(QStringLiteral("no answer")));
        };
        engine.warmUp(QStringLiteral("en"), QStringLiteral("es"));
        QCOMPARE(engine.pipelineCount(), 1);
        // Answered in order: once this is back, so is the warm-up, whose time-out the virtual clock below
        // would otherwise fire on a slow machine.
        QCOMPARE(translate(QStringLiteral("the house"), QStringLiteral("en"), QStringLiteral("es")).kind,
            EngineResult::Kind::Translated);
        QCOMPARE(translate(QStringLiteral("la casa"), QStringLiteral("es"), QStringLiteral("en")).kind,
            EngineResult::Kind::Translated);
        QCOMPARE(engine.pipelineCount(), 2);
        const auto pids = engine.pipelineProcessIds();
        const auto analysers = engine.analyserProcessIds();
        // One analyser for each target language in use, Spanish and English.
        QCOMPARE(analysers.size(), 2);

        // At 59 s both pipelines are within their minute; at 61 s es to en has passed it, while
        // the warm pair has until 120 s.
        scheduler.advance(59s);
        QCOMPARE(engine.pipelineCount(), 2);
        scheduler.advance(2s);
        QCOMPARE(engine.pipelineCount(), 1);
        QCOMPARE(engine.analyserProcessIds().size(), 1);
        // The processes that remain must be among the old ones, which shows that the warm pipeline
        // was kept and not replaced by a new one.
        const auto warm = engine.pipelineProcessIds();
        for (qint64 pid : warm)
            QVERIFY(pids.contains(pid));
        // The engine's count drops at once, but processes end in real time, so their disappearance
        // is polled. Those of the warm pair are exempt.
        QTRY_VERIFY(
            std::ranges::all_of(pids, [&](qint64 pid) { return warm.contains(pid) || ::kill(pid_t(pid), 0) != 0; }));

        const EngineResult again = translate(QStringLiteral("el perro"), QStringLiteral("es"), QStringLiteral("en"));
        QCOMPARE(again.kind, EngineResult::Kind::Translated);
        QVERIFY2(again.text.contains(QStringLiteral("dog")), qPrintable(again.text));
        QCOMPARE(engine.pipelineCount(), 2);
        // Renews the warm pair's last use. Without it the next 61 s would add up to 122 s since
        // its first translation, past its two minutes, and both pipelines would close.
        QCOMPARE(translate(QStringLiteral("the cat"), QStringLiteral("en"), QStringLiteral("es")).kind,
            EngineResult::Kind::Translated);
        scheduler.advance(61s);
        QCOMPARE(engine.pipelineCount(), 1);
        engine.warmUp(QStringLiteral("en"), QStringLiteral("es"));
        // Equal process ids mean that the warm-up started nothing new.
        QCOMPARE(engine.pipelineProcessIds(), warm);

        scheduler.advance(2min);
        QCOMPARE(engine.pipelineCount(), 0);
        QVERIFY(engine.analyserProcessIds().isEmpty());
        // The analysers from the start of the test are checked along with the warm pipeline, since
        // they are separate processes that could outlive it. A return of 0 from kill would mean
        // that one still exists.
        QTRY_VERIFY(std::ranges::none_of(warm + analysers, [](qint64 pid) { return ::kill(pid_t(pid), 0) == 0; }));
        engine.warmUp(QStringLiteral("en"), QStringLiteral("es"));
        QCOMPARE(engine.pipelineCount(), 1);
        const EngineResult warmAgain = translate(QStringLiteral("the dog"), QStringLiteral("en"), QStringLiteral("es"));
        QVERIFY2(warmAgain.text.contains(QStringLiteral("perro")), qPrintable(warmAgain.text));
    }

    void recognisesSentences_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("code");
        QTest::newRow("en") << QStringLiteral("The weather is lovely today and we are going to the beach.") << "en";
        QTest::newRow("es") << QStringLiteral("El tiempo es precioso hoy y vamos a ir a la playa con mis amigos.")
                            << "es";
        QTest::newRow("fr") << QStringLiteral("Le temps est magnifique aujourd'hui et nous allons à la plage.") << "fr";
        QTest::newRow("de") << QStringLiteral("Das Wetter ist heute wunderschön und wir gehen an den Strand.") << "de";
    }
    void recognisesSentences()
    {
        QFETCH(QString, text);
        QFETCH(QString, code);
        const auto guesses = Cld2Recognizer().guesses(text);
        // Has to come before first(), which requires a list that isn't empty; a failed QVERIFY
        // leaves the test here.
        QVERIFY(!guesses.isEmpty());
        QCOMPARE(guesses.first().code, code);
        QVERIFY(guesses.first().confidence >= 0.3);
        // Empty text gives an empty list, not a guess with low confidence.
        QVERIFY(Cld2Recognizer().guesses(QString()).isEmpty());
    }
};

// Provides a main() with a core application and no GUI, so the tests have an event loop for timers
// and process output but need no display.
QTEST_GUILESS_MAIN(TestTranslation)
#include "test_translation.moc"
