#include "platform/linux/apertium_engine.h"
#include "platform/linux/apertium_pipeline.h"
#include "virtualscheduler.h"

#include <QSignalSpy>
#include <QTest>

#include <sys/wait.h>

using namespace brevanto;

namespace {

// The stages as one readable line: the program, each argument in brackets, stages separated by " | ".
QString written(const QList<PipelineStage>& stages)
{
    QStringList parts;
    for (const PipelineStage& stage : stages) {
        QString part = stage.program;
        for (const QString& argument : stage.arguments)
            part += QStringLiteral(" [") + argument + u']';
        parts << part;
    }
    return parts.join(QStringLiteral(" | "));
}

// Whether this process still has a child, running or ended but not reaped.
bool hasChildren()
{
    siginfo_t info {};
    return ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

// What became of one request sent through a pipeline.
struct Outcome {
    std::optional<EngineResult> result;
    int answers = 0;
    int deaths = 0;
    bool childrenLeftAtDeath = false; // a process of the dead pipeline was not yet reaped
};

// Sends one text through a pipeline of the given stages and waits for its answer; no time passes on the
// pipeline's clock, so a failure is never a time-out. The pipeline is gone when this returns.
Outcome sendThrough(const QList<PipelineStage>& stages, const QString& text)
{
    test::VirtualScheduler clock;
    Outcome outcome;
    ApertiumPipeline pipeline(QStringLiteral("test"), stages, clock, std::chrono::seconds(5));
    QSignalSpy died(&pipeline, &ApertiumPipeline::died);
    pipeline.request(encodeStreamRequest(text), [&](EngineResult r) {
        ++outcome.answers;
        outcome.result = std::move(r);
    });
    if (!QTest::qWaitFor([&] { return clock.runPending(), outcome.result.has_value(); }, 20000))
        return outcome;
    // A little longer, for any second answer or death notice.
    QTest::qWait(100);
    clock.runPending();
    outcome.deaths = int(died.count());
    outcome.childrenLeftAtDeath = outcome.deaths > 0 && hasChildren();
    return outcome;
}

PipelineStage stage(const char* program, QStringList arguments = {})
{
    return { QString::fromLatin1(program), std::move(arguments) };
}

} // namespace

class TestApertiumPipeline final : public QObject {
    Q_OBJECT

private slots:
    // A mode file's line becomes the stages that are run: null-flush framing on Apertium's own tools (once),
    // generation without unknown-word marks, no tagger option; anything a shell would interpret is refused.
    void modeFileLines_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("stages"); // empty: not a plain pipeline

        QTest::newRow("mode file") << QByteArray("lt-proc '/d/en.automorf.bin' | apertium-tagger -g $2 '/d/en.prob' | "
                                                 "lt-proc $1 '/d/gen bin' | cat\n")
                                   << "lt-proc [-z] [/d/en.automorf.bin] | apertium-tagger [-z] [-g] [/d/en.prob] | "
                                      "lt-proc [-z] [-n] [/d/gen bin] | cat";
        QTest::newRow("framing given once") << QByteArray("lrx-proc -z -m x.bin") << "lrx-proc [-z] [-m] [x.bin]";
        QTest::newRow("other program keeps -z") << QByteArray("sort -z") << "sort [-z]";
        QTest::newRow("quoted word joins") << QByteArray("a 'b c'd") << "a [b cd]";
        QTest::newRow("blanks and tabs") << QByteArray("  a\t b |c  ") << "a [b] | c";
        for (const char* line : { "", "a\nb", "a > out", "a ; rm x", "a 'b", "a | | b", "a |", "$X b", "A=1 b",
                 "a $HOME", "a `b`", "a && b", "a $(b)" })
            QTest::addRow("refused: %s", line) << QByteArray(line) << QString();
    }
    void modeFileLines()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, stages);
        const auto parsed = parseModeFile(line);
        QCOMPARE(parsed.has_value(), !stages.isEmpty());
        if (parsed)
            QCOMPARE(written(*parsed), stages);
    }

    // A stage that ends, or that cannot be run at all, fails the request with Crashed once, without waiting
    // for the hang timer, and every process of the pipeline is ended and reaped.
    void aStageThatEndsOrCannotRunFailsThePipelineOnce_data()
    {
        QTest::addColumn<QList<PipelineStage>>("stages");
        QTest::newRow("last stage ends after one byte") << QList { stage("cat"), stage("head", { "-c", "1" }) };
        QTest::newRow("first stage ends") << QList { stage("head", { "-c", "1" }), stage("cat") };
        QTest::newRow("program missing") << QList { stage("cat"), stage("/nonexistent/stage") };
        QTest::newRow("program not on the path") << QList { stage("no-such-stage-program"), stage("cat") };
    }
    void aStageThatEndsOrCannotRunFailsThePipelineOnce()
    {
        QFETCH(QList<PipelineStage>, stages);
        const Outcome outcome = sendThrough(stages, QStringLiteral("xy"));
        QVERIFY(outcome.result.has_value());
        QCOMPARE(outcome.result->kind, EngineResult::Kind::Failed);
        QCOMPARE(outcome.result->failure, EngineResult::Failure::Crashed);
        QCOMPARE(outcome.answers, 1);
        QCOMPARE(outcome.deaths, 1);
        QVERIFY(!outcome.childrenLeftAtDeath);
        QVERIFY(!hasChildren());
    }

    // A frame far larger than a pipe holds goes through whole while the answer is read.
    void aFrameLargerThanThePipeIsAnsweredWhole()
    {
        QString text;
        while (text.size() < 1024 * 1024)
            text += QStringLiteral("The house is big. ");
        const Outcome outcome = sendThrough({ stage("cat"), stage("cat") }, text);
        QVERIFY(outcome.result.has_value());
        QCOMPARE(outcome.result->kind, EngineResult::Kind::Translated);
        QVERIFY(outcome.result->text == text);
        QCOMPARE(outcome.answers, 1);
        QVERIFY(!hasChildren());
    }

    // The engine's answers as Apertium gives them: a capital it invents on a text that starts lower-case is
    // taken back; a sentence's own capital, a name in the middle and an abbreviation stay.
    void theFirstLetterFollowsTheText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("shown");
        QTest::newRow("one word") << "house"
                                  << "Casa"
                                  << "casa";
        QTest::newRow("words") << "very big house"
                               << "Casa muy grande"
                               << "casa muy grande";
        QTest::newRow("after punctuation and blanks") << " (house)"
                                                      << " (Casa)"
                                                      << " (casa)";
        QTest::newRow("a letter alone") << "and then"
                                        << "Y entonces"
                                        << "y entonces";
        QTest::newRow("only the first") << "john is here"
                                        << "john Es aquí"
                                        << "john Es aquí";
        QTest::newRow("sentence") << "The house is very big."
                                  << "La casa es muy grande."
                                  << "La casa es muy grande.";
        QTest::newRow("a text that starts with a capital") << "House"
                                                           << "Casa"
                                                           << "Casa";
        QTest::newRow("digits first") << "3 houses"
                                      << "3 Casas"
                                      << "3 casas";
        QTest::newRow("abbreviation") << "us president"
                                      << "EE.UU. presidente"
                                      << "EE.UU. presidente";
        QTest::newRow("no case in the text") << "家"
                                             << "Casa"
                                             << "Casa";
        QTest::newRow("no letter in the answer") << "x"
                                                 << "42"
                                                 << "42";
        QTest::newRow("beyond the basic plane") << "house"
                                                << "\U00010400\U00010428"
                                                << "\U00010428\U00010428";
        QTest::newRow("empty") << ""
                               << ""
                               << "";
    }
    void theFirstLetterFollowsTheText()
    {
        QFETCH(QString, text);
        QFETCH(QString, answer);
        QFETCH(QString, shown);
        QCOMPARE(withLeadingCaseOf(text, answer), shown);
    }
};

QTEST_GUILESS_MAIN(TestApertiumPipeline)
#include "test_apertiumpipeline.moc"
