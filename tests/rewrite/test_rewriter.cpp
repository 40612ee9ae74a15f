/*
 * Drives a Rewriter through RewriteFixture and checks the outcome the caller gets, the requests
 * that go out and the lines left in the log. A rewrite takes one of two paths, the server's
 * /v1/rewrite or the direct one with the test key, and both end at a local HTTP server with
 * scripted replies. Replies are queued before the runs that use them and in the same order; a run
 * answered from the cache uses none. Outcomes are compared as text through describe(), so a
 * mismatch prints readably.
 */
#include "core/task.h"
#include "rewrite/rewritetexts.h"
#include "rewritefixture.h"

#include <QTest>

using namespace brevanto;
using namespace brevanto::test;

namespace {

// dump() escapes quotes and line breaks, so a row can give such texts as plain strings. Malformed
// replies have to be written as raw bytes instead, since this can only produce valid JSON.
QByteArray serverReply(const nlohmann::json& reply)
{
    return QByteArray::fromStdString(reply.dump());
}

// Only trivially copyable captures: the text stays with the caller for the task's life.
Task rewriteInTask(Rewriter& rewriter, const QString* text, RewriteCall& call, std::optional<RewriteOutcome>& out)
{
    // The handle returned by rewrite() goes into the caller's variable, so the test can end the
    // transfer while the task is still waiting. Both call and rewriter are held by reference and
    // must outlive that wait.
    auto answer = awaitCallback<RewriteOutcome>([&rewriter, text, &call](std::function<void(RewriteOutcome)> done) {
        call = rewriter.rewrite(*text, RewriteTone::Warm, false, std::move(done));
    });
    // Reached only when the task is resumed with an answer; a task cancelled during the wait
    // leaves out as it was.
    out = co_await answer;
}

} // namespace

// Qt Test runs a slot that has a _data twin once for each row. Fixtures are built inside the
// slots, so cache, queued replies and log start afresh with each run.
class TestRewriter : public QObject {
    Q_OBJECT
private slots:
    // The sentences are spelled out here and not taken from RewriteTexts, so a change of wording
    // there has to be made knowingly. empty() brings its own sentence, while unavailable() and
    // failed() show the one they are given.
    void errorSentences()
    {
        QCOMPARE(RewriteError::empty().errorDescription(),
            QStringLiteral("Couldn't rewrite this text. Try another tone or try again."));
        QCOMPARE(RewriteError::unavailable(RewriteTexts::unavailable).errorDescription(),
            QStringLiteral("Rewrite isn't available right now. Try again later."));
        QCOMPARE(RewriteError::failed(RewriteTexts::busy).errorDescription(),
            QStringLiteral("Rewrite is busy right now. Try again in a moment."));
        QCOMPARE(RewriteError::failed(RewriteTexts::cannotConnect).errorDescription(),
            QStringLiteral("Rewrite couldn't connect. Check your internet connection and try again."));
    }

    // One matching pair of marks around the text is taken off and the inside is then trimmed.
    // Without such a pair the text comes back exactly as it was, outer spaces included.
    void stripQuotes_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("straight") << "\" Hi \""
                                  << "Hi";
        QTest::newRow("curly") << QString::fromUtf8("\u201CHi there\u201D") << "Hi there";
        // The marks must belong together: a curly opening with a straight close is no pair, so
        // both stay.
        QTest::newRow("curly open, straight close")
            << QString::fromUtf8("\u201CHi\"") << QString::fromUtf8("\u201CHi\"");
        QTest::newRow("apostrophes") << "'Hi'"
                                     << "Hi";
        // A single mark is first and last character at once; it must not be taken for a pair,
        // which needs at least two characters.
        QTest::newRow("one quotation mark") << "\""
                                            << "\"";
        QTest::newRow("two quotation marks") << "\"\""
                                             << "";
        // Only the outer pair goes: "'Hi'" becomes 'Hi' and not Hi, so a quotation inside the
        // quotes survives.
        QTest::newRow("two layers keep the inner") << "\"'Hi'\""
                                                   << "'Hi'";
        QTest::newRow("unwrapped is not trimmed") << " Hi "
                                                  << " Hi ";
        QTest::newRow("quote with a combining mark is another character")
            << QString::fromUtf8("\"Hi\"\u0301") << QString::fromUtf8("\"Hi\"\u0301");
        QTest::newRow("empty") << ""
                               << "";
    }
    void stripQuotes()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(Rewriter::stripQuotes(in), out);
    }

    void nothingConfiguredIsUnavailableWithOneLogLine()
    {
        RewriteFixture f(false);
        // Without a server the fixture puts a test key in the store; the empty key deletes it,
        // which leaves neither path open.
        f.setTestKey({});
        const auto line = QStringLiteral("rewrite: no server URL and no test key configured");
        // Asked twice because the two results differ in how they repeat: the error comes back each
        // time, the log line is written only once.
        for (int i = 0; i < 2; ++i) {
            const std::optional<RewriteOutcome> outcome = f.run("Hello", RewriteTone::Warm);
            QCOMPARE(describe(outcome), describe(err(RewriteError::notSetUp())));
            QVERIFY(!std::get<RewriteError>(*outcome).isWorthRetrying()); // asking again cannot succeed
        }
        QCOMPARE(f.logCount(line), 1);
        QVERIFY(f.http.requests.isEmpty());

        // A key of spaces counts as configured: the request goes out with it unchanged.
        f.setTestKey(QStringLiteral("   "));
        // The 400 shows that the request really went out, and that a refusal by the service gives
        // the general sentence and not the one for a missing setup.
        f.http.reply(400, R"({"error":{"code":400}})");
        QCOMPARE(describe(f.run("Hello", RewriteTone::Warm)),
            describe(err(RewriteError::failed(RewriteTexts::unavailable))));
        QCOMPARE(f.http.requests.size(), 1);
        QCOMPARE(f.http.requests[0].headers.value("x-goog-api-key"), QByteArray("   "));
        QCOMPARE(f.logCount(QStringLiteral("rewrite (test): HTTP 400")), 1);
    }

    void completionIsNeverInline()
    {
        RewriteFixture f(false);
        f.setTestKey({});
        bool called = false;
        // With nothing configured the answer is known at once, the case where a direct callback
        // would be easiest. It has to wait for the scheduler all the same, so that a caller has
        // the returned handle before its callback runs.
        f.rewriter->rewrite("Hi", RewriteTone::Warm, false, [&](RewriteOutcome) { called = true; });
        QVERIFY(!called);
        f.scheduler.runPending();
        QVERIFY(called);
    }

    void usableFromATask()
    {
        RewriteFixture f(false);
        f.http.reply(200, R"({"candidates":[{"content":{"parts":[{"text":"Hi"}]}}]})");
        RewriteCall call;
        std::optional<RewriteOutcome> out;
        // A named local, because the task keeps only its address and the string must live until
        // the task is done.
        const QString hello = QStringLiteral("Hello");
        start(f.scheduler, rewriteInTask(*f.rewriter, &hello, call, out));
        QVERIFY(f.pumpUntil([&] { return out.has_value(); }));
        QCOMPARE(describe(out), describe(ok("Hi", RewriteTone::Warm)));

        // A cancelled task never sees the result, and cancelling the call ends its transfer.
        f.http.hang();
        // Clears the first result, so that the check for an empty out below speaks of the second
        // run alone.
        out.reset();
        bool finished = false;
        const QString bye = QStringLiteral("Bye");
        TaskHandle handle = start(f.scheduler, rewriteInTask(*f.rewriter, &bye, call, out), [&] { finished = true; });
        // The request must have arrived before anything is cancelled; otherwise there might be no
        // transfer to end and no network error to log.
        QVERIFY(f.pumpUntil([&] { return f.http.requests.size() == 2; }));
        // The task is cancelled first, so whatever the ended transfer still brings finds nobody to
        // store it in out.
        handle.cancel();
        call.cancel();
        // The finish callback runs for a cancelled task too, which gives the test something to
        // wait for when no outcome will come.
        QVERIFY(f.pumpUntil([&] { return finished; }));
        QVERIFY(!out);
        QVERIFY(f.log().contains(QStringLiteral("rewrite (test): network error")));
    }

    void serverRequest()
    {
        RewriteFixture f(true);
        f.http.reply(200, serverReply({ { "text", "Hi" }, { "tone", "warm" } }));
        // The outer space and the line break are there to be kept: the body checked below must
        // carry the text untrimmed. The last argument asks for a fresh result and travels as
        // "variation".
        QCOMPARE(describe(f.run(" Hello there\n", RewriteTone::Auto, true)), describe(ok("Hi", RewriteTone::Warm)));
        QCOMPARE(f.http.requests.size(), 1);
        const auto& request = f.http.requests[0];
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, QByteArray("/v1/rewrite"));
        QCOMPARE(request.headers.value("authorization"), QByteArray("Bearer user-token-5ecret"));
        const auto body = nlohmann::json::parse(request.body.toStdString());
        QVERIFY(body == nlohmann::json({ { "text", " Hello there\n" }, { "tone", "auto" }, { "variation", true } }));
        // The log gives lengths, not words: " Hello there\n" is 1 + 5 + 1 + 5 + 1 = 13 characters
        // and "Hi" is 2. The second tone is the one the reply named.
        QVERIFY(f.log().contains(QString::fromUtf8("rewrite (server): 13 \u2192 2 chars, tone auto \u2192 warm\n")));
    }

    // The rows pin how the result's tone is chosen: a known name in the reply wins, otherwise the
    // requested tone stands, and a requested auto with no usable name becomes professional. A
    // reply without usable text is the empty error, whatever made it unusable.
    void serverReplies_data()
    {
        QTest::addColumn<int>("tone");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("logLine");
        // Results and errors are both turned into text here, so one QString column can hold either
        // kind of expectation.
        const auto result = [](const char* text, RewriteTone t) { return describe(ok(QString::fromUtf8(text), t)); };
        const auto error = [](const RewriteError& e) { return describe(err(e)); };
        const QString arrow = QString::fromUtf8("\u2192");

        // The order of cleaning matters: the outer spaces go first, then the quotes. Stripping
        // first would find a space at each end, see no pair and leave the quotes in the result.
        QTest::newRow("auto, quoted text, friendly named")
            << int(RewriteTone::Auto) << 200 << serverReply({ { "text", "  \"Hi there\"  " }, { "tone", "friendly" } })
            << result("Hi there", RewriteTone::Friendly) << "tone auto " + arrow + " friendly";
        QTest::newRow("auto, no tone") << int(RewriteTone::Auto) << 200 << QByteArray(R"({"text":"Hi"})")
                                       << result("Hi", RewriteTone::Professional)
                                       << "tone auto " + arrow + " professional";
        // Names are matched by case, so "Friendly" counts as no tone at all and auto falls back to
        // professional.
        QTest::newRow("auto, tone with a capital")
            << int(RewriteTone::Auto) << 200 << QByteArray(R"({"text":"Hi","tone":"Friendly"})")
            << result("Hi", RewriteTone::Professional) << QString();
        QTest::newRow("casual, no tone") << int(RewriteTone::Casual) << 200 << QByteArray(R"({"text":"Hi"})")
                                         << result("Hi", RewriteTone::Casual) << QString();
        QTest::newRow("casual, capital tone ignored")
            << int(RewriteTone::Casual) << 200 << QByteArray(R"({"text":"Hi","tone":"Friendly"})")
            << result("Hi", RewriteTone::Casual) << QString();
        // A valid name overrides even a tone the user picked: concise was asked for, and the
        // result says assertive.
        QTest::newRow("concise, server names another")
            << int(RewriteTone::Concise) << 200 << QByteArray(R"({"text":"Hi","tone":"assertive"})")
            << result("Hi", RewriteTone::Assertive) << QString();
        // "auto" is itself a valid name, so it is taken over as it stands and the result carries
        // Auto, though warm was requested.
        QTest::newRow("tone auto named") << int(RewriteTone::Warm) << 200
                                         << QByteArray(R"({"text":"Hi","tone":"auto"})")
                                         << result("Hi", RewriteTone::Auto) << "tone warm " + arrow + " auto";
        QTest::newRow("tone not a string") << int(RewriteTone::Warm) << 200 << QByteArray(R"({"text":"Hi","tone":3})")
                                           << result("Hi", RewriteTone::Warm) << QString();
        // Emptiness is judged after the quotes are off: the reply holds two characters, but
        // nothing is left to put in place of the user's text.
        QTest::newRow("only quotation marks") << int(RewriteTone::Warm) << 200 << serverReply({ { "text", "\"\"" } })
                                              << error(RewriteError::empty()) << QString();
        QTest::newRow("only spaces") << int(RewriteTone::Warm) << 200 << serverReply({ { "text", "   \n" } })
                                     << error(RewriteError::empty()) << QString();
        QTest::newRow("no text") << int(RewriteTone::Warm) << 200 << QByteArray(R"({"tone":"warm"})")
                                 << error(RewriteError::empty()) << QString();
        QTest::newRow("text not a string") << int(RewriteTone::Warm) << 200 << QByteArray(R"({"text":["Hi"]})")
                                           << error(RewriteError::empty()) << QString();
        // The closing brace is missing. A reply that cannot be parsed is treated like one without
        // text, not like a failed request.
        QTest::newRow("malformed JSON") << int(RewriteTone::Warm) << 200 << QByteArray(R"({"text":"Hi")")
                                        << error(RewriteError::empty()) << QString();
        // Among the statuses tried here only 429 gets the busy sentence; 500 and 401 share the
        // general one and differ in their log lines.
        QTest::newRow("429") << int(RewriteTone::Warm) << 429 << QByteArray("{}")
                             << error(RewriteError::failed(RewriteTexts::busy)) << "rewrite (server): HTTP 429";
        QTest::newRow("500") << int(RewriteTone::Warm) << 500 << QByteArray("{}")
                             << error(RewriteError::failed(RewriteTexts::unavailable)) << "rewrite (server): HTTP 500";
        QTest::newRow("401 after the account's retry")
            << int(RewriteTone::Warm) << 401 << QByteArray("{}")
            << error(RewriteError::failed(RewriteTexts::unavailable)) << "rewrite (server): unauthorized";
    }
    void serverReplies()
    {
        QFETCH(int, tone);
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(QString, expected);
        QFETCH(QString, logLine);
        RewriteFixture f(true);
        f.http.reply(status, reply);
        // The tone crossed the data table as an int and is turned back into the enum here.
        QCOMPARE(describe(f.run("Hello", RewriteTone::Value(tone))), expected);
        // Rows with an empty log line expect nothing particular of the log, so it is left
        // unchecked.
        if (!logLine.isEmpty())
            QVERIFY2(f.log().contains(logLine), qPrintable(f.log()));
    }

    // The account's errors reach the rewriter as they are: each has its sentence and its log line.
    void serverFailuresWithoutAReply_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("network") << int(AccountError::Network) << RewriteTexts::cannotConnect
                                 << "rewrite (server): network error 2";
        QTest::newRow("not configured") << int(AccountError::NotConfigured) << RewriteTexts::unavailable
                                        << "rewrite (server): notConfigured";
        QTest::newRow("keyring unavailable")
            << int(AccountError::TokenUnavailable) << RewriteTexts::unavailable << "rewrite (server): tokenUnavailable";
        QTest::newRow("reply too large") << int(AccountError::TooLarge) << RewriteTexts::unavailable
                                         << "rewrite (server): tooLarge";
    }
    void serverFailuresWithoutAReply()
    {
        QFETCH(int, kind);
        QFETCH(QString, sentence);
        QFETCH(QString, logLine);
        RewriteFixture f(true);
        // The last field is 2 for the network kind alone and returns in the log as "network error
        // 2"; the other kinds are logged by name without a number.
        f.server.failWith = AccountError { AccountError::Kind(kind), 0, kind == AccountError::Network ? 2 : 0 };
        QCOMPARE(describe(f.run("Hello", RewriteTone::Warm)), describe(err(RewriteError::failed(sentence))));
        // The added line break pins the end of the line, so a number or detail tacked on after the
        // name would fail.
        QVERIFY2(f.log().contains(logLine + '\n'), qPrintable(f.log()));
    }

    void serverDroppedConnectionCannotConnect()
    {
        RewriteFixture f(true);
        // Here the failure starts at a real connection dropped without a reply, not at a
        // ready-made account error, so the way from the socket to the sentence is covered as well.
        f.http.setFallback({ 0, {}, ScriptedHttpServer::Response::Drop });
        QCOMPARE(describe(f.run("Hello", RewriteTone::Warm)),
            describe(err(RewriteError::failed(RewriteTexts::cannotConnect))));
    }

    // Three replies serve five runs, since the second and fourth come from the cache. A fresh run
    // skips the stored result but stores its own, which is why the fourth run gives "Two" and not
    // "One".
    void cacheServesRepeatsAndFreshReplacesIt()
    {
        RewriteFixture f(true);
        f.http.reply(200, R"({"text":"One"})");
        f.http.reply(200, R"({"text":"Two"})");
        f.http.reply(200, R"({"text":"Three"})");
        QCOMPARE(describe(f.run("Hello", RewriteTone::Warm)), describe(ok("One", RewriteTone::Warm)));
        QCOMPARE(describe(f.run("Hello", RewriteTone::Warm)), describe(ok("One", RewriteTone::Warm)));
        QCOMPARE(f.http.requests.size(), 1);
        // A cached answer writes no line of its own: two runs, one request, one line.
        QCOMPARE(f.logCount(QStringLiteral("rewrite (server):")), 1);

        QCOMPARE(describe(f.run("Hello", RewriteTone::Warm, true)), describe(ok("Two", RewriteTone::Warm)));
        QCOMPARE(f.http.requests.size(), 2);
        QVERIFY(nlohmann::json::parse(f.http.requests[1].body.toStdString())["variation"] == true);
        QCOMPARE(describe(f.run("Hello", RewriteTone::Warm)), describe(ok("Two", RewriteTone::Warm)));

        // The text is never trimmed: a leading space is another request; so is another tone.
        QCOMPARE(describe(f.run(" Hello", RewriteTone::Warm)), describe(ok("Three", RewriteTone::Warm)));
        QCOMPARE(f.http.requests.size(), 3);
        QVERIFY(nlohmann::json::parse(f.http.requests[2].body.toStdString())["text"] == " Hello");
    }

    void failureLeavesTheCachedResult()
    {
        RewriteFixture f(true);
        f.http.reply(200, R"({"text":"One"})");
        f.http.reply(429, "{}");
        QCOMPARE(describe(f.run("Hello", RewriteTone::Warm)), describe(ok("One", RewriteTone::Warm)));
        QCOMPARE(
            describe(f.run("Hello", RewriteTone::Warm, true)), describe(err(RewriteError::failed(RewriteTexts::busy))));
        // The failed fresh run neither removed nor replaced the stored result. The request count
        // of 2 shows that this answer came from the cache.
        QCOMPARE(describe(f.run("Hello", RewriteTone::Warm)), describe(ok("One", RewriteTone::Warm)));
        QCOMPARE(f.http.requests.size(), 2);
    }

    void modeWordKeepsTheTwoPathsApart()
    {
        RewriteFixture f(false);
        f.http.reply(200, R"({"candidates":[{"content":{"parts":[{"text":"From the test path"}]}}]})");
        QCOMPARE(describe(f.run("Hello", RewriteTone::Warm)), describe(ok("From the test path", RewriteTone::Warm)));
        // Switched on for the same rewriter, so the choice of path must be made at each call and
        // not at construction. The test key is still stored, which also shows that the server goes
        // first when both are there.
        f.server.configured = true;
        f.http.reply(200, R"({"text":"From the server"})");
        QCOMPARE(describe(f.run("Hello", RewriteTone::Warm)), describe(ok("From the server", RewriteTone::Warm)));
        QCOMPARE(f.http.requests.size(), 2);
        QCOMPARE(f.http.requests[1].path, QByteArray("/v1/rewrite"));
        f.server.configured = false;
        // Text and tone are the same in all three runs, so the stored results must be told apart
        // by path as well. Back on the test path, the first result is found again without a third
        // request.
        QCOMPARE(describe(f.run("Hello", RewriteTone::Warm)), describe(ok("From the test path", RewriteTone::Warm)));
        QCOMPARE(f.http.requests.size(), 2);
    }

    void noSecretOrTextReachesTheLog()
    {
        const QString text = QStringLiteral("Private words of the user");
        RewriteFixture f(false);
        f.http.reply(200, R"({"candidates":[{"content":{"parts":[{"text":"Rewritten secretly"}]}}]})");
        // The error bodies repeat the key, and later the token, so that logging a failed reply's
        // body would be caught.
        f.http.reply(401, R"({"error":"bad key test-key-5ecret"})");
        QVERIFY(std::holds_alternative<RewriteResult>(*f.run(text, RewriteTone::Warm)));
        // Another tone is needed here: a second warm run would be answered from the cache and
        // leave the queued 401 unused.
        QVERIFY(std::holds_alternative<RewriteError>(*f.run(text, RewriteTone::Casual)));
        f.server.configured = true;
        f.http.reply(200, R"({"text":"Server rewrote secretly"})");
        f.http.reply(500, R"({"error":"user-token-5ecret"})");
        // Warm again, yet not cached: the earlier result belongs to the test path, so this one
        // goes out to the server.
        QVERIFY(std::holds_alternative<RewriteResult>(*f.run(text, RewriteTone::Warm)));
        QVERIFY(std::holds_alternative<RewriteError>(*f.run(text, RewriteTone::Casual)));

        const QString log = f.log();
        // Four runs must have left four lines; with an empty log the search below would prove
        // nothing.
        QCOMPARE(log.count(QStringLiteral("rewrite (")), 4);
        // The whole text alone would miss a shortened one, so its first word is searched for too.
        // "secretly" occurs in both rewritten texts and covers the results.
        for (const QString& secret :
            { RewriteFixture::testKey, f.server.token, text, QStringLiteral("secretly"), QStringLiteral("Private") })
            QVERIFY2(!log.contains(secret), qPrintable(secret));
    }

    void resultsForAGoneRewriterAreDropped_data()
    {
        QTest::addColumn<bool>("viaServer");
        QTest::newRow("server path") << true;
        QTest::newRow("test path") << false;
    }
    void resultsForAGoneRewriterAreDropped()
    {
        QFETCH(bool, viaServer);
        RewriteFixture f(viaServer);
        f.http.hang();
        bool called = false;
        f.rewriter->rewrite("Hello", RewriteTone::Warm, false, [&](RewriteOutcome) { called = true; });
        // The rewriter may go only once its request has arrived; otherwise there would be no reply
        // on its way to a missing owner.
        QVERIFY(f.pumpUntil([&] { return f.http.requests.size() == 1; }));
        f.rewriter.reset();
        // One body fits both paths: the server's reply is read from "text", the direct one from
        // "candidates". Either way it is a good result, so only the rewriter's absence can keep
        // the callback from running.
        f.http.answerWaiting(200, R"({"text":"Hi","candidates":[{"content":{"parts":[{"text":"Hi"}]}}]})");
        if (viaServer) // the server's reply still arrives, for a rewriter that is gone
            QVERIFY(f.pumpUntil([&] { return f.server.answered == 1; }));
        // A minute of virtual time gives posted work and waiting timers their chance to run, so a
        // late callback would show before the check.
        f.scheduler.advance(std::chrono::seconds(60));
        QVERIFY(!called);
    }
};

QTEST_GUILESS_MAIN(TestRewriter)
#include "test_rewriter.moc"
