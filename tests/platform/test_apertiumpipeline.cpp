#include "platform/linux/apertium_pipeline.h"

#include <QTest>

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
};

QTEST_GUILESS_MAIN(TestApertiumPipeline)
#include "test_apertiumpipeline.moc"
