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
        QTest::addColumn<QString>("analyser"); // the first stage as an analyser of its own; empty: none

        QTest::newRow("mode file") << QByteArray("lt-proc '/d/en.automorf.bin' | apertium-tagger -g $2 '/d/en.prob' | "
                                                 "lt-proc $1 '/d/gen bin' | cat\n")
                                   << "lt-proc [-z] [/d/en.automorf.bin] | apertium-tagger [-z] [-g] [/d/en.prob] | "
                                      "lt-proc [-z] [-n] [/d/gen bin] | cat"
                                   << "lt-proc [-z] [-w] [/d/en.automorf.bin]";
        QTest::newRow("analyser with options") << QByteArray("lt-proc -w -e '/d/x.automorf.bin' | cat")
                                               << "lt-proc [-z] [-w] [-e] [/d/x.automorf.bin] | cat"
                                               << "lt-proc [-z] [-w] [/d/x.automorf.bin]";
        QTest::newRow("another first stage") << QByteArray("hfst-proc '/d/x.automorf.hfst' | cat")
                                             << "hfst-proc [-z] [/d/x.automorf.hfst] | cat" << QString();
        QTest::newRow("framing given once")
            << QByteArray("lrx-proc -z -m x.bin") << "lrx-proc [-z] [-m] [x.bin]" << QString();
        QTest::newRow("other program keeps -z") << QByteArray("sort -z") << "sort [-z]" << QString();
        QTest::newRow("quoted word joins") << QByteArray("a 'b c'd") << "a [b cd]" << QString();
        QTest::newRow("blanks and tabs") << QByteArray("  a\t b |c  ") << "a [b] | c" << QString();
        for (const char* line : { "", "a\nb", "a > out", "a ; rm x", "a 'b", "a | | b", "a |", "$X b", "A=1 b",
                 "a $HOME", "a `b`", "a && b", "a $(b)" })
            QTest::addRow("refused: %s", line) << QByteArray(line) << QString() << QString();
    }
    void modeFileLines()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, stages);
        QFETCH(QString, analyser);
        const auto parsed = parseModeFile(line);
        QCOMPARE(parsed.has_value(), !stages.isEmpty());
        if (parsed)
            QCOMPARE(written(*parsed), stages);
        const auto analysing = parsed ? analyserStage(*parsed) : std::nullopt;
        QCOMPARE(analysing ? written({ *analysing }) : QString(), analyser);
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

    // The engine's answers as Apertium gives them: on a text that starts lower-case, the capitalised first
    // word is the one the analyser is asked about (up to the next blank), and its first letter is what goes
    // when the analyser says so; a sentence's own capital, a name in the middle and an abbreviation are
    // never asked about.
    void theFirstLetterFollowsTheText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("asked"); // empty: nothing to ask, the answer stays
        QTest::addColumn<QString>("lowered");
        const auto row = [](const char* name, const QString& text, const QString& answer, const QString& asked,
                             const QString& lowered) { QTest::newRow(name) << text << answer << asked << lowered; };
        row("one word", "house", "Casa", "Casa", "casa");
        row("words", "very big house", "Casa muy grande", "Casa", "casa muy grande");
        row("after punctuation and blanks", " (house)", " (Casa)", "Casa)", " (casa)");
        row("a letter alone", "and then", "Y entonces", "Y", "y entonces");
        row("with an apostrophe", "it is", "It's so", "It's", "it's so");
        row("only the first", "john is here", "john Es aquí", "", "john Es aquí");
        row("sentence", "The house is very big.", "La casa es muy grande.", "", "La casa es muy grande.");
        row("a text that starts with a capital", "House", "Casa", "", "Casa");
        row("digits first", "3 houses", "3 Casas", "Casas", "3 casas");
        row("abbreviation", "us president", "EE.UU. presidente", "", "EE.UU. presidente");
        row("no case in the text", "家", "Casa", "", "Casa");
        row("no letter in the answer", "x", "42", "", "42");
        row("beyond the basic plane", "house", "\U00010400\U00010428", "\U00010400\U00010428", "\U00010428\U00010428");
        row("empty", "", "", "", "");
    }
    void theFirstLetterFollowsTheText()
    {
        QFETCH(QString, text);
        QFETCH(QString, answer);
        QFETCH(QString, asked);
        QFETCH(QString, lowered);
        QCOMPARE(leadingCapitalWord(text, answer), asked);
        QCOMPARE(withLeadingCaseOf(text, answer), lowered);
    }

    // What the target language's analyser answers about the capitalised word and its lower-case form (as
    // lt-proc -w gives it, blanks and escapes included) decides whether the capital goes: only where every
    // reading of the capitalised word is one of a lower-case word that is not only a name.
    void theAnalyserSaysWhetherTheCapitalMayGo_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("analyses");
        QTest::addColumn<bool>("goes");
        const auto row = [](const char* name, const char* word, const char* analyses, bool goes) {
            QTest::newRow(name) << QString::fromUtf8(word) << QString::fromUtf8(analyses) << goes;
        };
        row("a word at the start", "House",
            "^House/house<n><sg>/house<vblex><inf>$\n^house/house<n><sg>/house<vblex><inf>$\n", true);
        row("a word of another language", "Casa",
            "^Casa/casa<n><f><sg>/casar<vblex><pri><p3><sg>$\n^casa/casa<n><f><sg>/casar<vblex><pri><p3><sg>$\n", true);
        row("its first part", "It's",
            "^It/prpers<prn><subj><p3><nt><sg>$ ^'s/be<vbser><pri><p3><sg>$\n"
            "^it/prpers<prn><subj><p3><nt><sg>$ ^'s/be<vbser><pri><p3><sg>$\n",
            true);
        row("punctuation after it", "Sol,", "^Sol/sol<n><m><sg>$^,/,<cm>$\n^sol/sol<n><m><sg>$^,/,<cm>$\n", true);
        row("unknown lower-case", "Monday", "^Monday/Monday<n><sg>$\n^monday/*monday$\n", false);
        row("a pronoun written with its capital", "I", "^I/I<num><mf><sg>/prpers<prn><subj><p1><mf><sg>$\n^i/*i$\n",
            false);
        row("a reading only the capital has", "May", "^May/May<n><sg>/may<vaux><inf>$\n^may/may<vaux><inf>$\n", false);
        row("also a name", "Rose",
            "^Rose/rose<n><sg>/rise<vblex><past>/Rose<np><ant><f><sg>$\n^rose/rose<n><sg>/rise<vblex><past>$\n", false);
        row("lower-case only as a name", "Sol", "^Sol/Sol<np><ant><f><sg>$\n^sol/Sol<np><ant><f><sg>$\n", false);
        row("unknown either way", "Madrid", "^Madrid/*Madrid$\n^madrid/*madrid$\n", false);
        row("split otherwise in lower case", "Abc", "^Abc/abc<n>$\n^ab/ab<n>$^c/c<n>$\n", false);
        row("not the word asked about", "Ωcasa", "Ω^casa/casa<n>$\nω^casa/casa<n>$\n", false);
        row("escapes and blanks", "A/b", "^A/a<n>$[\\/]^b/b<n>$\n^a/a<n>$[\\/]^b/b<n>$\n", true);
        row("one line", "House", "^House/house<n><sg>$\n", false);
        row("no answer", "House", "", false);
    }
    void theAnalyserSaysWhetherTheCapitalMayGo()
    {
        QFETCH(QString, word);
        QFETCH(QString, analyses);
        QFETCH(bool, goes);
        QCOMPARE(capitalOnlyMarksTheStart(word, analyses), goes);
    }
};

QTEST_GUILESS_MAIN(TestApertiumPipeline)
#include "test_apertiumpipeline.moc"
