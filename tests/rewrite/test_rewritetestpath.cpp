/*
 * Checks one rewriting path end to end: the exact text and address it builds, the request it
 * sends, and how each reply, time-out, redirect or cancelled transfer becomes an outcome and a log
 * line. The builders are called directly as static functions; everything else goes through a
 * RewriteFixture made afresh inside the test, so no reply, setting or log line carries over. A
 * test scripts the server first, then starts the rewrite, then compares the outcome, the recorded
 * requests and the log. Tests that start the rewrite themselves wait until the request has reached
 * the server before they advance the virtual clock or cancel, because the outcome comes through a
 * callback.
 */
#include "rewrite/rewritetexts.h"
#include "rewrite/testprovider.h"
#include "rewritefixture.h"

#include <QTest>

using namespace brevanto;
using namespace brevanto::test;

namespace {

// A generateContent reply whose first candidate holds these parts.
QByteArray candidate(const nlohmann::json& parts, const char* finishReason = "STOP")
{
    // The brace depth decides the JSON type here: nlohmann turns a list into an object when each
    // element is a pair starting with a string, and into an array otherwise. The extra level after
    // "candidates" therefore gives an array holding one object; with one level less, "candidates"
    // would be an object and no longer have the shape of a reply.
    return QByteArray::fromStdString(nlohmann::json(
        { { "candidates",
            { { { "content", { { "parts", parts }, { "role", "model" } } }, { "finishReason", finishReason } } } } })
                                         .dump());
}

QByteArray answer(const char* text)
{
    // The explicit array() keeps "parts" an array whatever its elements look like. The text is
    // taken as a C string, so it ends at the first zero byte.
    return candidate(nlohmann::json::array({ { { "text", text } } }));
}

} // namespace

// Qt Test pairs each slot with the one of the same name ending in _data: that one fills a table,
// and the test slot runs once per row, reading the columns by name with QFETCH.
class TestRewriteTestPath : public QObject {
    Q_OBJECT
private slots:
    void systemInstructionIsFixed()
    {
        // Length, line count and both ends pin the wording without a second copy of it here. A
        // deliberate edit of the instruction has to update these numbers too.
        const QString s = TestProvider::systemInstruction();
        QCOMPARE(s.size(), 405);
        QCOMPARE(s.count('\n'), 4);
        QVERIFY(s.startsWith("You rewrite short pieces of text"));
        QVERIFY(s.endsWith("no quotes, no labels, no explanations."));
    }

    void prompt_data()
    {
        // Tones travel through the table as int and are cast back to RewriteTone::Value in the
        // test. Each expected text ends in " hi\n", blank and newline included: the user's text
        // goes into the prompt untrimmed.
        QTest::addColumn<int>("tone");
        QTest::addColumn<bool>("variation");
        QTest::addColumn<QString>("expected");
        QTest::newRow("warm")
            << int(RewriteTone::Warm) << false
            << "Rewrite this text so it sounds warm and kind: caring, appreciative, gentle.\n\nText:\n hi\n";
        // The variation sentence sits on its own line after the tone instruction and before the
        // blank line, so the "Text:" section is the same with and without it.
        QTest::newRow("concise, variation")
            << int(RewriteTone::Concise) << true
            << "Rewrite this text so it sounds concise: as short as possible while keeping every important point.\n"
               "Write a noticeably different version from any earlier one.\n\nText:\n hi\n";
        // The "Tone: " line asked for here is what the "auto" rows of replies_data() expect to be
        // read and cut off again, so the two have to change together.
        QTest::newRow("auto")
            << int(RewriteTone::Auto) << false
            << "Pick the one tone from this list that best suits the text: Warm, Professional, Friendly, "
               "Concise, Assertive, Casual.\nOn the first line write \"Tone: \" followed by the tone you "
               "picked.\nThen, on the next lines, write the text rewritten in that tone.\n\nText:\n hi\n";
    }
    void prompt()
    {
        QFETCH(int, tone);
        QFETCH(bool, variation);
        QFETCH(QString, expected);
        QCOMPARE(TestProvider::prompt(" hi\n", RewriteTone::Value(tone), variation), expected);
    }

    void endpoint_data()
    {
        // A null expected string means that the base address is refused and no URL comes back.
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("expected");
        const QString path = "/v1beta/models/gemini-3.5-flash-lite:generateContent";
        QTest::newRow("default") << Rewriter::defaultTestBaseURL << Rewriter::defaultTestBaseURL + path;
        // The slash at the end of the base must not double up with the one that starts the path.
        QTest::newRow("trailing slash") << "https://example.test/"
                                        << "https://example.test" + path;
        // Plain http is accepted for the machine itself, by number or by name, and refused for the
        // remote host three rows down.
        QTest::newRow("loopback over http") << "http://127.0.0.1:8080"
                                            << "http://127.0.0.1:8080" + path;
        QTest::newRow("localhost over http") << "http://localhost:8080"
                                             << "http://localhost:8080" + path;
        QTest::newRow("remote over http: the key would travel in the clear") << "http://example.test" << QString();
        QTest::newRow("another scheme") << "file:///tmp" << QString();
        QTest::newRow("not a URL") << "::" << QString();
    }
    void endpoint()
    {
        QFETCH(QString, base);
        QFETCH(QString, expected);
        const auto url = TestProvider::endpoint(base, Rewriter::testModel);
        // A missing URL is turned into a null string, so accepted and refused addresses share one
        // comparison.
        QCOMPARE(url ? url->toString() : QString(), expected);
    }

    void refusedBaseAddressIsUnavailableWithoutARequest()
    {
        RewriteFixture f(false);
        // The address is set after the fixture has been built, so the refusal depends on the value
        // in force when the rewrite is called, not on the one at construction.
        f.defaults->set(Rewriter::testBaseURLKey, QStringLiteral("http://example.test"));
        QCOMPARE(describe(f.run("Hello", RewriteTone::Warm)),
            describe(err(RewriteError::unavailable(RewriteTexts::unavailable))));
        QVERIFY(f.http.requests.isEmpty());
    }

    void request()
    {
        RewriteFixture f(false);
        // The reply is scripted before run(), which hands back the finished outcome and leaves no
        // later moment to supply one.
        f.http.reply(200, answer("Hi"));
        QCOMPARE(describe(f.run(" Hello\n", RewriteTone::Friendly, true)), describe(ok("Hi", RewriteTone::Friendly)));
        QCOMPARE(f.http.requests.size(), 1);
        const auto& r = f.http.requests[0];
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.path, QByteArray("/v1beta/models/gemini-3.5-flash-lite:generateContent"));
        // The key travels in this header, and the absence of "authorization" below shows that no
        // other credential is sent along with it.
        QCOMPARE(r.headers.value("x-goog-api-key"), RewriteFixture::testKey.toUtf8());
        QCOMPARE(r.headers.value("content-type"), QByteArray("application/json"));
        QVERIFY(!r.headers.contains("authorization"));
        // Being const, the parsed body cannot gain a null member when operator[] is used on it, so
        // looking members up does not disturb the size checks.
        const auto body = nlohmann::json::parse(r.body.toStdString());
        // Checked member by member, so that a wrong nesting cannot hide in an equally wrong expectation.
        QCOMPARE(body.size(), std::size_t(3));
        // A size of 1 means that the system instruction has "parts" and nothing else, in
        // particular no "role", which the entry in "contents" does have.
        QVERIFY(body["systemInstruction"].size() == 1 && body["systemInstruction"]["parts"].size() == 1);
        QVERIFY(body["systemInstruction"]["parts"][0]
            == nlohmann::json::object({ { "text", TestProvider::systemInstruction().toStdString() } }));
        QVERIFY(body["contents"].is_array() && body["contents"].size() == 1);
        QVERIFY(body["contents"][0].size() == 2 && body["contents"][0]["role"] == "user");
        QVERIFY(body["contents"][0]["parts"].is_array() && body["contents"][0]["parts"].size() == 1);
        // The expected prompt is built from the untrimmed text with variation on, so this also
        // shows that both arguments of the call reach the request.
        QVERIFY(body["contents"][0]["parts"][0]
            == nlohmann::json::object(
                { { "text", TestProvider::prompt(" Hello\n", RewriteTone::Friendly, true).toStdString() } }));
        QVERIFY(body["generationConfig"] == nlohmann::json::object({ { "maxOutputTokens", 2048 } }));
        // nlohmann compares numbers across types, so 2048.0 would pass the line above; this one
        // makes sure an integer is sent.
        QVERIFY(body["generationConfig"]["maxOutputTokens"].is_number_integer());
        // The log gives lengths, not texts: " Hello\n" has 7 characters with its blank and
        // newline, "Hi" has 2.
        QVERIFY(
            f.log().contains(QString::fromUtf8("rewrite (test): 7 \u2192 2 chars, tone friendly \u2192 friendly\n")));
    }

    void replies_data()
    {
        QTest::addColumn<int>("tone");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("logLine"); // a line that must be in the log; "-" : no "empty" line
        // Expected outcomes are stored as the text describe() makes of them, so successes and
        // errors fit in one string column and the test compares text with text.
        const auto result = [](const char* text, RewriteTone t) { return describe(ok(QString::fromUtf8(text), t)); };
        const auto error = [](const RewriteError& e) { return describe(err(e)); };
        const int autoTone = RewriteTone::Auto;
        const int warm = RewriteTone::Warm;
        const QString arrow = QString::fromUtf8("\u2192");

        QTest::newRow("each concrete tone is kept") << int(RewriteTone::Assertive) << 200 << answer("Do it.")
                                                    << result("Do it.", RewriteTone::Assertive) << QString();
        // A part with "thought" set to true is left out of the result even though it has text and
        // comes first.
        QTest::newRow("thought part skipped")
            << warm << 200
            << candidate(nlohmann::json::array(
                   { { { "text", "Thinking..." }, { "thought", true } }, { { "text", "Hi there" } } }))
            << result("Hi there", RewriteTone::Warm) << QString();
        QTest::newRow("parts joined") << warm << 200
                                      << candidate(
                                             nlohmann::json::array({ { { "text", "Hel" } }, { { "text", "lo" } } }))
                                      << result("Hello", RewriteTone::Warm) << QString();
        // A number under "text" is passed over without spoiling the reply, and "thought": false
        // counts as an ordinary part, so "Hi" and "!" give "Hi!".
        QTest::newRow("non-text part contributes nothing")
            << warm << 200
            << candidate(nlohmann::json::array(
                   { { { "text", 5 } }, { { "text", "Hi" } }, { { "thought", false }, { "text", "!" } } }))
            << result("Hi!", RewriteTone::Warm) << QString();
        // In auto mode the first line names the tone and is removed from the text. The expected
        // log piece starts in mid-line, but must reach the line's end, because the test appends a
        // newline before searching.
        QTest::newRow("auto, tone line") << autoTone << 200 << answer("Tone: Friendly\nHi there!")
                                         << result("Hi there!", RewriteTone::Friendly)
                                         << "tone auto " + arrow + " friendly";
        // Case, extra blanks, a closing full stop and the carriage return before the newline must
        // not get in the way of recognising the tone.
        QTest::newRow("auto, capitals and a full stop")
            << autoTone << 200 << answer("TONE:   casual.\r\nHey") << result("Hey", RewriteTone::Casual) << QString();
        QTest::newRow("auto, no blank after the colon")
            << autoTone << 200 << answer("Tone:Casual\nHey") << result("Hey", RewriteTone::Casual) << QString();
        QTest::newRow("auto, warmly") << autoTone << 200 << answer("Tone: warmly\nThanks so much")
                                      << result("Thanks so much", RewriteTone::Warm) << QString();
        // An unknown tone name still counts as a tone line: "Tone: Neutral" is cut off and the
        // tone falls back to Professional. In the next row the first line has no "Tone:", so it
        // stays in the text, with the same fallback.
        QTest::newRow("auto, not a tone") << autoTone << 200 << answer("Tone: Neutral\nThanks")
                                          << result("Thanks", RewriteTone::Professional) << QString();
        QTest::newRow("auto, no tone line")
            << autoTone << 200 << answer("Sure, here it is\nThanks")
            << result("Sure, here it is\nThanks", RewriteTone::Professional) << QString();
        // The reply has text, but none is left once the tone line is gone. The outcome is empty,
        // and "-" demands that the log has no finishReason entry, unlike the rows where the reply
        // brought no usable text at all.
        QTest::newRow("auto, only a tone line")
            << autoTone << 200 << answer("Tone: Warm") << error(RewriteError::empty()) << "-";
        // With a concrete tone requested, a first line that looks like a tone line is the user's
        // content and must survive.
        QTest::newRow("warm keeps a tone line") << warm << 200 << answer("Tone: Casual\nHey")
                                                << result("Tone: Casual\nHey", RewriteTone::Warm) << QString();
        QTest::newRow("curly quotes") << warm << 200 << answer("\u201CHi there\u201D")
                                      << result("Hi there", RewriteTone::Warm) << QString();
        // The quotation marks surround what follows the tone line, not the whole answer, so they
        // can be recognised only after that line has been removed.
        QTest::newRow("auto, quoted text under the tone line") << autoTone << 200 << answer("Tone: Concise\n\"Done.\"")
                                                               << result("Done.", RewriteTone::Concise) << QString();
        // Trimming leaves two quotation marks and removing those leaves nothing: empty again, and
        // again without a finishReason entry.
        QTest::newRow("only quotation marks") << warm << 200 << answer(" \"\" ") << error(RewriteError::empty()) << "-";
        QTest::newRow("no candidates") << warm << 200 << QByteArray(R"({"promptFeedback":{}})")
                                       << error(RewriteError::empty()) << "rewrite (test): empty, finishReason ?";
        QTest::newRow("empty candidates") << warm << 200 << QByteArray(R"({"candidates":[]})")
                                          << error(RewriteError::empty()) << "rewrite (test): empty, finishReason ?";
        // The finish reason is logged as the reply gave it; the question mark in the rows above
        // stands for a reply that has none.
        QTest::newRow("only thoughts") << warm << 200
                                       << candidate(
                                              nlohmann::json::array({ { { "text", "hmm" }, { "thought", true } } }),
                                              "MAX_TOKENS")
                                       << error(RewriteError::empty())
                                       << "rewrite (test): empty, finishReason MAX_TOKENS";
        QTest::newRow("blank text") << warm << 200 << answer(" \n ") << error(RewriteError::empty())
                                    << "rewrite (test): empty, finishReason STOP";
        // A cut-off body under status 200 counts as an empty answer, not as a failed transfer.
        QTest::newRow("malformed JSON") << warm << 200 << QByteArray("{\"candidates\": [")
                                        << error(RewriteError::empty()) << "rewrite (test): empty, finishReason ?";
        QTest::newRow("401") << warm << 401 << QByteArray(R"({"error":{}})")
                             << error(RewriteError::failed(RewriteTexts::unavailable)) << "rewrite (test): HTTP 401";
        // Status 429 has its own message, and it is chosen from the status alone: the body here is
        // not even JSON.
        QTest::newRow("429") << warm << 429 << QByteArray("not json") << error(RewriteError::failed(RewriteTexts::busy))
                             << "rewrite (test): HTTP 429";
        QTest::newRow("500") << warm << 500 << QByteArray() << error(RewriteError::failed(RewriteTexts::unavailable))
                             << "rewrite (test): HTTP 500";
        // The text by itself is as long as the bound, so the JSON around it pushes the body over.
        // The temporary byte array lives until the end of this statement, and answer() has copied
        // the characters by then.
        QTest::newRow("a reply over the size bound")
            << warm << 200 << answer(QByteArray(HttpRequest::defaultMaxBytes, 'x').constData())
            << error(RewriteError::failed(RewriteTexts::unavailable)) << "rewrite (test): tooLarge";
    }
    void replies()
    {
        QFETCH(int, tone);
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(QString, expected);
        QFETCH(QString, logLine);
        RewriteFixture f(false);
        f.http.reply(status, reply);
        QCOMPARE(describe(f.run("Hello", RewriteTone::Value(tone))), expected);
        // An empty logLine asks for no log check at all; "-" asks for the absence of any
        // finishReason entry.
        if (logLine == QLatin1String("-"))
            QVERIFY2(!f.log().contains("finishReason"), qPrintable(f.log()));
        else if (!logLine.isEmpty())
            QVERIFY2(f.log().contains(logLine + '\n'), qPrintable(f.log()));
        // One request for each row, the 429 and 500 rows included: a failed call is not repeated
        // behind the caller's back.
        QCOMPARE(f.http.requests.size(), 1);
    }

    // The time-out counts the whole transfer: a reply trickled a byte at a time ends when a silent one does.
    void aReplyThatNeverComesTimesOut_data()
    {
        QTest::addColumn<bool>("trickle");
        QTest::newRow("silent") << false;
        QTest::newRow("a byte every 20 ms") << true;
    }
    void aReplyThatNeverComesTimesOut()
    {
        QFETCH(bool, trickle);
        RewriteFixture f(false);
        // The trickled body would be a valid reply, since blanks may follow the JSON, but 5000 of
        // them at 20 ms each take over 100 s, far beyond the 30 s limit. A time-out that started
        // again with each byte would not end this transfer.
        if (trickle)
            f.http.replyTo("POST", "/v1beta/models/gemini-3.5-flash-lite:generateContent",
                { .body = answer("Hi") + QByteArray(5000, ' '), .trickleMs = 20 });
        else
            f.http.hang();
        std::optional<RewriteOutcome> outcome;
        f.rewriter->rewrite("Hello", RewriteTone::Warm, false, [&](RewriteOutcome o) { outcome = std::move(o); });
        // Time is moved only after the request has arrived, so the time-out hits a transfer that
        // is under way.
        QVERIFY(f.pumpUntil([&] { return f.http.requests.size() == 1; }));
        // 29999 ms must leave the call open and one more millisecond must end it, which pins the
        // limit at exactly 30 s.
        f.scheduler.advance(std::chrono::milliseconds(29999));
        // Both the Qt events and the scheduler's due tasks get a turn here; otherwise an outcome
        // that came too early could still be waiting unseen in a queue.
        QCoreApplication::processEvents();
        f.scheduler.runPending();
        QVERIFY(!outcome);
        f.scheduler.advance(std::chrono::milliseconds(1));
        QVERIFY(f.pumpUntil([&] { return outcome.has_value(); }));
        QCOMPARE(describe(outcome), describe(err(RewriteError::failed(RewriteTexts::cannotConnect))));
        // The user sees the same message as for any lost connection; the error number in the log
        // is what tells a time-out apart.
        QVERIFY2(f.log().contains(
                     QStringLiteral("rewrite (test): network error %1\n").arg(int(QNetworkReply::TimeoutError))),
            qPrintable(f.log()));
    }

    // A redirect would take the key and the user's text wherever the address points: it is not followed.
    void aRedirectCarriesNeitherKeyNorText()
    {
        RewriteFixture f(false);
        ScriptedHttpServer elsewhere;
        // Status 307 asks a client to repeat the same method and body at the new address, so
        // following it would deliver the whole POST to the second server.
        f.http.setFallback(
            { 307, "{}", ScriptedHttpServer::Response::Reply, elsewhere.baseAddress().toUtf8() + "/take" });
        QCOMPARE(describe(f.run("Private words", RewriteTone::Warm)),
            describe(err(RewriteError::failed(RewriteTexts::unavailable))));
        // A follow-up request, if there were one, gets a chance to go out before the two servers'
        // records are checked.
        QCoreApplication::processEvents();
        QCOMPARE(f.http.requests.size(), 1);
        QVERIFY(elsewhere.requests.isEmpty());
        QVERIFY2(f.log().contains(QStringLiteral("rewrite (test): HTTP 307\n")), qPrintable(f.log()));
        QVERIFY(!f.log().contains(RewriteFixture::testKey) && !f.log().contains(QStringLiteral("Private")));
    }

    void shorterTimeout()
    {
        RewriteFixture f(false);
        // Set before rewrite(), the limit applies to that call: 2 s of virtual time end it instead
        // of 30.
        f.rewriter->setTimeout(std::chrono::seconds(2));
        f.http.hang();
        std::optional<RewriteOutcome> outcome;
        f.rewriter->rewrite("Hello", RewriteTone::Warm, false, [&](RewriteOutcome o) { outcome = std::move(o); });
        QVERIFY(f.pumpUntil([&] { return f.http.requests.size() == 1; }));
        f.scheduler.advance(std::chrono::seconds(2));
        QVERIFY(f.pumpUntil([&] { return outcome.has_value(); }));
        QCOMPARE(describe(outcome), describe(err(RewriteError::failed(RewriteTexts::cannotConnect))));
    }

    void droppedConnectionCannotConnect()
    {
        RewriteFixture f(false);
        // The connection closes without a status line, so the failure has to be logged as a
        // network error and not as an HTTP one. The error number is left open here.
        f.http.setFallback({ 0, {}, ScriptedHttpServer::Response::Drop });
        QCOMPARE(describe(f.run("Hello", RewriteTone::Warm)),
            describe(err(RewriteError::failed(RewriteTexts::cannotConnect))));
        QVERIFY2(f.log().contains(QStringLiteral("rewrite (test): network error ")), qPrintable(f.log()));
        QVERIFY(!f.log().contains(QStringLiteral("HTTP")));
    }

    void cancelEndsTheTransferAsAFailedOne()
    {
        RewriteFixture f(false);
        f.http.hang();
        std::optional<RewriteOutcome> outcome;
        const RewriteCall call
            = f.rewriter->rewrite("Hello", RewriteTone::Warm, false, [&](RewriteOutcome o) { outcome = std::move(o); });
        QVERIFY(f.pumpUntil([&] { return f.http.requests.size() == 1; }));
        // Cancelling does not silence the callback: the outcome still arrives, once the event loop
        // has run, so a caller waiting for it is released.
        call.cancel();
        QVERIFY(f.pumpUntil([&] { return outcome.has_value(); }));
        QCOMPARE(describe(outcome), describe(err(RewriteError::failed(RewriteTexts::cannotConnect))));
        // The outcome equals that of a time-out; the log keeps the two apart by the error number.
        QVERIFY2(
            f.log().contains(
                QStringLiteral("rewrite (test): network error %1\n").arg(int(QNetworkReply::OperationCanceledError))),
            qPrintable(f.log()));

        // Nothing of it was cached: the next call goes out again.
        f.http.reply(200, answer("Hi"));
        // Text and tone are the same as in the cancelled call, so a remembered result would leave
        // the request count at 1.
        QCOMPARE(describe(f.run("Hello", RewriteTone::Warm)), describe(ok("Hi", RewriteTone::Warm)));
        QCOMPARE(f.http.requests.size(), 2);
    }
};

// Runs on a QCoreApplication: the network code needs an event loop, but no display. The moc file
// follows because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestRewriteTestPath)
#include "test_rewritetestpath.moc"
