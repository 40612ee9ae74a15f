/*
 * Pins down the history file format from both sides: the cipher box, the JSON inside it and the
 * rules for accepting a record. One test reads a file built by hand, another takes apart what the
 * store writes, and a round trip joins encode() and decode(). The data-driven test feeds decode()
 * single deviations from one valid record and expects either a count or a refusal of the whole
 * list. Sealing goes through the fixture's direct OpenSSL helpers where the store is under test,
 * so an error shared by its reader and writer can't hide.
 */
#include "core/crypto.h"
#include "core/json.h"
#include "historyfixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

using namespace brevanto;
using namespace brevanto::test;

namespace {

// The places are filled in the order id, date, mode, action. The literal "x" occurs once, which
// lets the tests below swap it by a plain text replacement.
const char* const kRecord = R"({"id":"%1","date":"%2","source":"a","translation":"b","sourceLanguage":"en",)"
                            R"("targetLanguage":"fr","appBundleID":"x","mode":"%3","action":"%4"})";

const QString kId = QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");

// The defaults give a valid record, so a test row names only the value it wants to break, along
// with those before it.
QByteArray record(const QString& id = kId, const QString& date = QStringLiteral("2026-01-05T08:00:00Z"),
    const QString& mode = "typing", const QString& action = "copied")
{
    return QString::fromLatin1(kRecord).arg(id, date, mode, action).toUtf8();
}

} // namespace

class TestHistoryFormat : public QObject {
    Q_OBJECT
private slots:
    void cipherRoundTripAndTamperChecks()
    {
        const QByteArray key(32, 'k');
        const auto box = Crypto::sealAesGcm(key, "hello");
        QVERIFY(box);
        // Nonce, ciphertext and tag; the ciphertext is as long as "hello".
        QCOMPARE(box->size(), 12 + 5 + 16);
        QCOMPARE(Crypto::openAesGcm(key, *box), std::optional<QByteArray>("hello"));
        QVERIFY(Crypto::sealAesGcm(key, "hello") != box); // a fresh nonce every time
        QByteArray altered = *box;
        // Flips one bit in the last byte, which belongs to the tag, so the ciphertext is intact
        // and only authentication can fail.
        altered[altered.size() - 1] = static_cast<char>(altered.back() ^ 1);
        QVERIFY(!Crypto::openAesGcm(key, altered));
        QVERIFY(!Crypto::openAesGcm(QByteArray(32, 'x'), *box));
        // 27 bytes is one short of the 28 that nonce and tag need.
        QVERIFY(!Crypto::openAesGcm(key, box->left(27)));
        QVERIFY(!Crypto::sealAesGcm(QByteArray(16, 'k'), "hello")); // only 256-bit keys
        // An empty plaintext is valid: it opens to an empty array, which must stay distinct from
        // nullopt for a failure.
        QCOMPARE(Crypto::openAesGcm(key, *Crypto::sealAesGcm(key, {})), std::optional<QByteArray>(QByteArray()));
        QCOMPARE(Crypto::sha256("abc").toHex(),
            QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
        QCOMPARE(Crypto::randomBytes(32)->size(), 32);
    }

    // A file built by hand from the format's description (OpenSSL directly, JSON written here) reads back.
    void readsAFileBuiltByHand()
    {
        HistoryFixture f;
        const QByteArray json = QStringLiteral(
            R"([ {"action":"replaced","mode":"selection","appBundleID":"org.example.App","targetLanguage":"de",)"
            R"("sourceLanguage":"en","translation":"Gr\u00fc\u00dfe \/ Stra\u00dfe","source":"Greetings / street",)"
            R"("date":"2026-01-04T22:30:05Z","id":"0f8fad5b-d9cb-469f-a165-70867728950e","extra":{"x":[1,2]}},)"
            R"({"id":"7C9E6679-7425-40DE-944B-E07FC1F90AE7","date":"2026-01-03T10:00:00+01:00","source":"",)"
            R"("translation":"Besser so.","sourceLanguage":"","targetLanguage":"Friendly","appBundleID":"",)"
            R"("mode":"rewrite","action":"shown"}])")
                                    .toUtf8();
        f.writeSealed("history.enc", json);
        auto& store = f.store();
        QCOMPARE(store.entries().size(), 2);
        const auto& a = store.entries().at(0);
        // Case is no part of a UUID's value, so the lower-case id in the file equals this one.
        QCOMPARE(a.id, QUuid::fromString(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E")));
        QCOMPARE(a.date, QDateTime(QDate(2026, 1, 4), QTime(22, 30, 5), Qt::UTC));
        QCOMPARE(a.translation, QStringLiteral("Grüße / Straße"));
        QCOMPARE(a.source, QStringLiteral("Greetings / street"));
        QCOMPARE(a.mode, HistoryEntry::Mode::Selection);
        QCOMPARE(a.action, HistoryEntry::Action::Replaced);
        QCOMPARE(a.appBundleID, QStringLiteral("org.example.App"));
        const auto& b = store.entries().at(1);
        // 10:00 at +01:00 is 09:00 UTC.
        QCOMPARE(b.date, QDateTime(QDate(2026, 1, 3), QTime(9, 0), Qt::UTC));
        QCOMPARE(b.mode, HistoryEntry::Mode::Rewrite);
        QCOMPARE(b.targetLanguage, QStringLiteral("Friendly"));
    }

    // And the other way round: what the store writes is exactly the described layout and JSON.
    void writesTheDescribedFormat()
    {
        HistoryFixture f;
        auto& store = f.store();
        // The entry has no date of its own; saving it stamps it with the scheduler's wall time.
        HistoryEntry e = makeEntry(QStringLiteral("Grüße / \"zitiert\"\n"), {});
        e.id = QUuid::fromString(QStringLiteral("{e621e1f8-c36c-495a-93fc-0c247a3e6e5f}"));
        // Must come before the save. The 678 ms are there to be dropped: the file has to say
        // 09:15:30Z.
        f.scheduler.setWallOrigin(QDateTime(QDate(2026, 1, 5), QTime(9, 15, 30, 678), Qt::UTC));
        store.save(e, HistoryEntry::Action::Copied);
        // Writes now instead of waiting for the delayed save, and reports whether that worked, so
        // the file can be read at once.
        QVERIFY(store.save());

        const QByteArray file = HistoryFixture::read(f.path("history.enc"));
        QVERIFY(file.size() > 28);
        const auto plain = HistoryFixture::openDirect(f.key, file);
        QVERIFY(plain);
        QCOMPARE(file.size(), plain->size() + 28);
        QVERIFY(!plain->contains(' ') || plain->contains("src Gr")); // no whitespace of the writer's own
        // Neither separator occurs in the entry's own texts, and its newline is written as a
        // backslash and an n, so a match could only come from formatting.
        QVERIFY(!plain->contains(": ") && !plain->contains(", ") && !plain->contains('\n'));
        // In this raw string the backslashes are literal, so they are looked for as bytes in the
        // file.
        QVERIFY(plain->contains(R"(Grüße \/ \"zitiert\"\n)")); // slash escaped, non-ASCII raw UTF-8
        QVERIFY(plain->contains(R"("id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F")"));
        QVERIFY(plain->contains(R"("date":"2026-01-05T09:15:30Z")"));

        const auto doc = QJsonDocument::fromJson(*plain);
        QVERIFY(doc.isArray());
        const QJsonObject o = doc.array().at(0).toObject();
        // The count together with the loop below proves that the nine keys are there and no
        // others.
        QCOMPARE(o.keys().size(), 9);
        for (const char* key : { "id", "date", "source", "translation", "sourceLanguage", "targetLanguage",
                 "appBundleID", "mode", "action" })
            QVERIFY2(o.value(QLatin1String(key)).isString(), key);
        QCOMPARE(o.value("mode").toString(), QStringLiteral("typing"));
        QCOMPARE(o.value("action").toString(), QStringLiteral("copied"));
        QCOMPARE(o.value("translation").toString(), e.translation);
        // For a file owned by the current user, Qt reports the owner's rights under both the Owner
        // and the User flags. Exact equality therefore means mode 0600, with nothing for group or
        // others.
        QVERIFY(QFileInfo(f.path("history.enc")).permissions()
            == (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser));
    }

    void roundTripKeepsOrderAndDropsFractions()
    {
        HistoryFixture f;
        QList<HistoryEntry> list;
        // Starts at 999 ms, so rounding up instead of cutting off would give the next second and
        // fail.
        const QDateTime base(QDate(2026, 1, 5), QTime(9, 0, 0, 999), Qt::UTC);
        for (int i = 0; i < 3; ++i)
            list << makeEntry(QString::number(i), base.addSecs(-i * 60));
        list << makeEntry(
            QStringLiteral("rewrite"), base.addDays(-1), HistoryEntry::Action::Shown, HistoryEntry::Mode::Rewrite);
        const auto decoded = HistoryStore::decode(HistoryStore::encode(list));
        QVERIFY(decoded);
        QCOMPARE(decoded->size(), list.size());
        for (int i = 0; i < list.size(); ++i) {
            HistoryEntry expected = list.at(i);
            // The fraction of a second is the only thing a round trip may lose; the comparison
            // below covers the other fields as they were.
            expected.date = wholeSeconds(expected.date);
            QCOMPARE(decoded->at(i), expected);
        }
        // Two saves of one list differ on disk but hold the same JSON.
        auto& store = f.store();
        store.replaceAllForPreview(list);
        QVERIFY(store.save());
        const QByteArray first = HistoryFixture::read(f.path("history.enc"));
        QVERIFY(store.save());
        const QByteArray second = HistoryFixture::read(f.path("history.enc"));
        // A new nonce per save changes the ciphertext and tag as well, even for the same list.
        QVERIFY(first != second);
        QCOMPARE(HistoryFixture::openDirect(f.key, first), HistoryFixture::openDirect(f.key, second));
    }

    void decodeRejectsOrFilters_data()
    {
        QTest::addColumn<QByteArray>("json");
        // 0 is not a refusal: the list is valid, but it was empty or its records were filtered
        // out.
        QTest::addColumn<int>("count"); // -1: not a history at all
        const QByteArray ok = record();
        QTest::newRow("valid") << "[" + ok + "]" << 1;
        QTest::newRow("empty array") << QByteArray("[]") << 0;
        // The record has a single opening brace, so the replacement adds the unknown keys exactly
        // once, at the front.
        QTest::newRow("extra keys ignored")
            << "[" + QByteArray(ok).replace("{", R"({"future":true,"n":[1],)") + "]" << 1;
        // The record is well formed, but "shown" is kept only for rewrites. It is left out without
        // making the list invalid.
        QTest::newRow("typing shown dropped")
            << "[" + record(kId, "2026-01-05T08:00:00Z", "typing", "shown") + "]" << 0;
        QTest::newRow("selection shown dropped")
            << "[" + record(kId, "2026-01-05T08:00:00Z", "selection", "shown") + "]" << 0;
        QTest::newRow("rewrite shown kept") << "[" + record(kId, "2026-01-05T08:00:00Z", "rewrite", "shown") + "]" << 1;
        // From here on one bad record spoils the whole list; it isn't skipped as the filtered ones
        // are.
        QTest::newRow("missing key") << "[" + QByteArray(ok).replace(R"("appBundleID":"x",)", "") + "]" << -1;
        QTest::newRow("null value") << "[" + QByteArray(ok).replace(R"("x")", "null") + "]" << -1;
        QTest::newRow("number for string") << "[" + QByteArray(ok).replace(R"("x")", "5") + "]" << -1;
        // Raw values are case-sensitive, so "Copied" is unknown. The valid record beside it
        // doesn't save the list: the result is a refusal, not a count of 1.
        QTest::newRow("unknown action one of two") << "[" + ok + ","
                + record("7C9E6679-7425-40DE-944B-E07FC1F90AE7", "2026-01-05T08:00:00Z", "typing", "Copied")
                + "]" << -1;
        QTest::newRow("unknown mode") << "[" + record(kId, "2026-01-05T08:00:00Z", "voice") + "]" << -1;
        QTest::newRow("fractional seconds") << "[" + record(kId, "2026-01-05T08:00:00.5Z") + "]" << -1;
        QTest::newRow("no zone") << "[" + record(kId, "2026-01-05T08:00:00") + "]" << -1;
        QTest::newRow("date as number") << "[" + QByteArray(ok).replace(R"("2026-01-05T08:00:00Z")", "0") + "]" << -1;
        // Has the right shape, but February has no 30th, so checking the pattern alone would let
        // it through.
        QTest::newRow("impossible date") << "[" + record(kId, "2026-02-30T08:00:00Z") + "]" << -1;
        // These are the right 32 digits without hyphens. Only the plain hyphenated form counts,
        // although QUuid itself also reads the one in braces.
        QTest::newRow("id not a uuid") << "[" + record("E621E1F8C36C495A93FC0C247A3E6E5F") + "]" << -1;
        QTest::newRow("id in braces") << "[" + record("{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}") + "]" << -1;
        QTest::newRow("object, not array") << ok << -1;
        QTest::newRow("array of strings") << QByteArray(R"(["a"])") << -1;
        // Cuts off the last three characters and adds no closing bracket, so a string, the object
        // and the array are all left open.
        QTest::newRow("truncated json") << "[" + ok.left(ok.size() - 3) << -1;
        QTest::newRow("empty bytes") << QByteArray() << -1;
        QTest::newRow("random bytes") << *Crypto::randomBytes(200) << -1;
        // The record's array and object are two levels already, so depth + 2 is the total:
        // maxNesting - 2 just fits, and maxNesting - 1 is one too many.
        const auto extra = [&ok](int depth) {
            return "[" + QByteArray(ok).replace("{", R"({"n":)" + QByteArray(depth, '[') + QByteArray(depth, ']') + ",")
                + "]";
        };
        QTest::newRow("extra key nested as deep as allowed") << extra(Json::maxNesting - 2) << 1;
        QTest::newRow("extra key nested one level deeper") << extra(Json::maxNesting - 1) << -1;
        // A parser that recursed once per bracket could run out of stack here, so the input has to
        // be refused by its depth.
        QTest::newRow("nested 200,000 deep") << QByteArray(200000, '[') + QByteArray(200000, ']') << -1;
    }
    void decodeRejectsOrFilters()
    {
        QFETCH(QByteArray, json);
        QFETCH(int, count);
        const auto result = HistoryStore::decode(json);
        if (count < 0) {
            QVERIFY(!result);
        } else {
            // This returns on failure, so the empty optional is never dereferenced below.
            QVERIFY(result);
            QCOMPARE(result->size(), count);
        }
    }

    void kindsAndRawValues()
    {
        // The order is part of what is checked: translations first, rewrites second.
        QCOMPARE(HistoryKind::allCases().size(), size_t(2));
        QCOMPARE(HistoryKind::allCases()[0].rawValue(), QStringLiteral("translations"));
        QCOMPARE(HistoryKind::allCases()[1].title(), QStringLiteral("Rewrites"));
        // "Rewrites" is the title; the raw value is in lower case, and the two must not be
        // interchangeable.
        QVERIFY(!HistoryKind::fromRawValue(QStringLiteral("Rewrites")));
        QCOMPARE(
            HistoryKind::fromRawValue(QStringLiteral("rewrites")), std::optional<HistoryKind>(HistoryKind::Rewrites));
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const HistoryKind translations = HistoryKind::Translations;
        // Mode decides the kind: typing and selection both count as translations, and rewrite
        // doesn't.
        QVERIFY(translations.includes(makeEntry("a", now, HistoryEntry::Action::Copied, HistoryEntry::Mode::Typing)));
        QVERIFY(
            translations.includes(makeEntry("a", now, HistoryEntry::Action::Copied, HistoryEntry::Mode::Selection)));
        QVERIFY(!translations.includes(makeEntry("a", now, HistoryEntry::Action::Copied, HistoryEntry::Mode::Rewrite)));
        QVERIFY(HistoryKind(HistoryKind::Rewrites)
                    .includes(makeEntry("a", now, HistoryEntry::Action::Shown, HistoryEntry::Mode::Rewrite)));
        QVERIFY(!HistoryEntry::actionFromRawValue(QStringLiteral("Shown")));
        QCOMPARE(HistoryEntry::modeFromRawValue(QStringLiteral("selection")), HistoryEntry::Mode::Selection);
        // Equality and hashing cover every field.
        HistoryEntry e = makeEntry("a", now);
        HistoryEntry g = e;
        // Equal entries must hash alike, or sets and hashes would treat a copy as a different
        // record.
        QCOMPARE(qHash(e), qHash(g));
        // One changed field, with the id still the same, has to make the entries unequal.
        g.appBundleID = QStringLiteral("other");
        QVERIFY(e != g);
    }
};

QTEST_GUILESS_MAIN(TestHistoryFormat)
#include "test_historyformat.moc"
