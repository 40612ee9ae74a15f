#include "core/json.h"

#include <QTest>

#include <nlohmann/json.hpp>

using namespace brevanto;

namespace {

// `depth` arrays one inside the other around `inner`.
QByteArray nested(int depth, const QByteArray& inner = {})
{
    return QByteArray(depth, '[') + inner + QByteArray(depth, ']');
}

} // namespace

class TestJson final : public QObject {
    Q_OBJECT
private slots:
    // Every reader of outside JSON goes through this bound: only arrays and objects count, wherever they are
    // and however the text is otherwise broken, and the count is made before anything is parsed.
    void nestingIsBoundedBeforeParsing_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("within");
        QTest::addColumn<bool>("parsed");
        const int limit = Json::maxNesting;
        QTest::newRow("flat object") << QByteArray(R"({"a":1,"b":[1,2],"c":{}})") << true << true;
        QTest::newRow("arrays at the limit") << nested(limit) << true << true;
        QTest::newRow("arrays one beyond") << nested(limit + 1) << false << false;
        QTest::newRow("objects one beyond")
            << QByteArray(R"({"a":)").repeated(limit + 1) + "1" + QByteArray(limit + 1, '}') << false << false;
        QTest::newRow("mixed, one beyond, inside an object") << R"({"x":)" + QByteArray(R"([{"a":)").repeated(limit / 2)
                + "1" + QByteArray("}]").repeated(limit / 2)
                + "}" << false << false;
        QTest::newRow("many siblings at the limit add nothing")
            << "[" + nested(limit - 1).repeated(1000).replace("][", "],[") + "]" << true << true;
        QTest::newRow("brackets in strings do not count")
            << "{\"s\":\"" + QByteArray(1000, '[') + QByteArray(1000, '{') + "\"}" << true << true;
        QTest::newRow("an escaped quote keeps the string open")
            << R"(["\")" + QByteArray(1000, '[') + "\"]" << true << true;
        QTest::newRow("an escaped backslash closes it") << R"(["\\",)" + nested(limit) + "]" << false << false;
        QTest::newRow("deep and unfinished, 200,000 levels") << QByteArray(200000, '[') << false << false;
        QTest::newRow("deep and whole, 200,000 levels, 400 KB") << nested(200000) << false << false;
        QTest::newRow("stray closers do not make room") << QByteArray(100, ']') + nested(limit + 1) << false << false;
        QTest::newRow("not JSON") << QByteArray("<html>") << true << false;
        QTest::newRow("empty") << QByteArray() << true << false;
    }
    void nestingIsBoundedBeforeParsing()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, within);
        QFETCH(bool, parsed);
        QCOMPARE(Json::nestingWithin(text), within);
        QCOMPARE(Json::parse(text).has_value(), parsed);
    }
};

QTEST_GUILESS_MAIN(TestJson)
#include "test_json.moc"
