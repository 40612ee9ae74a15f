/*
 * Fetches a signed feed, decides whether it announces a newer version and reports the outcome
 * through the notifier. AppUpdater::start() checks the configuration and creates the checker,
 * whose existence is what marks updates as on. Scheduled and requested checks share one network
 * call at a time, and its result goes through finish(), which verifies the feed, compares versions
 * and chooses whom to tell.
 */
#include "updater/appupdater.h"

#include "core/json.h"
#include "core/log.h"
#include "updater/texts.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QRegularExpression>

#include <openssl/evp.h>

namespace brevanto {

namespace {

// Stops at the first character that is not valid base64 instead of skipping it, so damaged text
// gives no value rather than different bytes.
std::optional<QByteArray> strictBase64(const QByteArray& text)
{
    auto result = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return *result;
}

// Ed25519 hashes internally, so no digest is named and the whole message goes in with one call. A
// key that OpenSSL refuses counts as a failed verification.
bool verifyEd25519(const QByteArray& publicKey, const QByteArray& message, const QByteArray& signature)
{
    EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
        reinterpret_cast<const unsigned char*>(publicKey.constData()), size_t(publicKey.size()));
    if (!key)
        return false;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool ok = false;
    if (ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key) == 1) {
        // OpenSSL can also return a negative value on an error, so only exactly 1 is a match.
        ok = EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature.constData()),
                 size_t(signature.size()), reinterpret_cast<const unsigned char*>(message.constData()),
                 size_t(message.size()))
            == 1;
    }
    // This accepts null, so a failed context allocation needs no branch of its own.
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    return ok;
}

// Takes one to four dot-separated groups of at most nine digits: "1.4.2" passes, "1.4-beta" and an
// empty text do not. The nine-digit limit keeps the conversions in compareVersions() from
// overflowing.
bool isVersionText(const QString& version)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9]{1,9}(\\.[0-9]{1,9}){0,3}$"));
    return pattern.match(version).hasMatch();
}

QString trimmedSpacesAndTabs(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (begin < end && blank(text.at(begin)))
        ++begin;
    while (end > begin && blank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

// ---------------------------------------------------------------------------------------------------------

UpdateFeed::Result UpdateFeed::verify(const QByteArray& document, const QString& publicKey)
{
    // The key is checked before the document, so a bad key is reported as the build's fault
    // whatever the feed contains.
    const auto key = strictBase64(publicKey.trimmed().toLatin1());
    if (!key || key->size() != 32)
        return { std::nullopt, UpdaterTexts::feedBadKey };

    // Nothing deeper than any feed is handed to the parser, which descends recursively.
    if (!Json::nestingWithin(document))
        return { std::nullopt, UpdaterTexts::feedUnreadable };
    QJsonParseError parseError;
    const QJsonDocument outer = QJsonDocument::fromJson(document, &parseError);
    if (parseError.error != QJsonParseError::NoError || !outer.isObject())
        return { std::nullopt, UpdaterTexts::feedUnreadable };
    const QJsonValue payloadText = outer.object().value(QStringLiteral("payload"));
    const QJsonValue signatureText = outer.object().value(QStringLiteral("signature"));
    if (!payloadText.isString() || !signatureText.isString())
        return { std::nullopt, UpdaterTexts::feedUnreadable };
    const auto payload = strictBase64(payloadText.toString().toLatin1());
    const auto signature = strictBase64(signatureText.toString().toLatin1());
    if (!payload || !signature)
        return { std::nullopt, UpdaterTexts::feedUnreadable };
    // The signature covers the decoded payload bytes, and those same bytes are parsed below, so
    // nothing is serialized again in between.
    if (signature->size() != 64 || !verifyEd25519(*key, *payload, *signature))
        return { std::nullopt, UpdaterTexts::feedBadSignature };

    // To the outer document the payload is just a string, so the first nesting check could not see
    // the depth inside it.
    if (!Json::nestingWithin(*payload))
        return { std::nullopt, UpdaterTexts::feedUnreadable };
    const QJsonDocument inner = QJsonDocument::fromJson(*payload, &parseError);
    if (parseError.error != QJsonParseError::NoError || !inner.isObject())
        return { std::nullopt, UpdaterTexts::feedUnreadable };
    const QJsonObject object = inner.object();
    UpdateInfo info;
    // A missing or non-string version becomes an empty text, which the pattern rejects.
    info.version = object.value(QStringLiteral("version")).toString();
    if (!isVersionText(info.version))
        return { std::nullopt, UpdaterTexts::feedUnreadable };
    const QUrl page(object.value(QStringLiteral("page")).toString(), QUrl::StrictMode);
    // A page is only ever offered as a link to open in the browser, and only over https.
    if (page.isValid() && page.scheme() == QLatin1String("https") && !page.host().isEmpty())
        info.page = page;
    // Unlike the version, a missing page or missing notes do not reject the feed; they stay empty.
    info.notes = object.value(QStringLiteral("notes")).toString().left(2000);
    return { info, {} };
}

// Returns -1, 0 or 1 at the first differing part: for "1.4.2" against "1.4" the third parts are 2
// and 0, giving 1. A part that is not a number counts as 0, so an empty text compares like "0".
int UpdateFeed::compareVersions(const QString& a, const QString& b)
{
    const QStringList left = a.split(QLatin1Char('.'));
    const QStringList right = b.split(QLatin1Char('.'));
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        const qlonglong l = i < left.size() ? left.at(i).toLongLong() : 0;
        const qlonglong r = i < right.size() ? right.at(i).toLongLong() : 0;
        if (l != r)
            return l < r ? -1 : 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------------------

UpdateChecker::UpdateChecker(QUrl feed, QString publicKey, QString currentVersion, Scheduler& scheduler,
    UpdateNotifier& notifier, QNetworkAccessManager& network, QObject* parent)
    : QObject(parent)
    , m_feed(std::move(feed))
    , m_publicKey(std::move(publicKey))
    , m_currentVersion(std::move(currentVersion))
    , m_scheduler(scheduler)
    , m_notifier(notifier)
    , m_network(network)
{ }

// The timers and the call hold callbacks that capture this object, so they are ended before its
// members go away.
UpdateChecker::~UpdateChecker()
{
    if (m_firstTimer)
        m_scheduler.cancel(m_firstTimer);
    if (m_intervalTimer)
        m_scheduler.cancel(m_intervalTimer);
    m_call.abandon();
}

void UpdateChecker::startScheduled()
{
    if (m_firstTimer || m_intervalTimer)
        return;
    // The one-shot timer clears its id when it fires, then hands over to the repeating one: checks
    // come after 1 minute, then 24 hours later, and so on. A non-zero id in either field makes a
    // repeated start do nothing.
    m_firstTimer = m_scheduler.after(firstCheckDelay, [this] {
        m_firstTimer = 0;
        checkNow(false);
        m_intervalTimer = m_scheduler.every(checkInterval, [this] { checkNow(false); });
    });
}

void UpdateChecker::checkNow(bool userInitiated)
{
    if (m_call.isRunning()) {
        // A user's request turns a running scheduled check into one that reports everything; a
        // scheduled check joining a user's never silences it.
        m_userInitiated = m_userInitiated || userInitiated;
        return;
    }
    m_userInitiated = userInitiated;
    HttpRequest call { .request = QNetworkRequest(m_feed), .maxBytes = maxFeedBytes };
    // Bypasses the network cache, so a stored copy of the feed cannot hide a new version.
    call.request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    call.request.setHeader(QNetworkRequest::UserAgentHeader,
        QStringLiteral("Brevanto/%1").arg(m_currentVersion.isEmpty() ? QStringLiteral("?") : m_currentVersion));
    m_call = HttpClient(m_network, m_scheduler).send(call, [this](const HttpResult& result) { finish(result); });
}

void UpdateChecker::finish(const HttpResult& result)
{
    // The flag is cleared before any notifier or signal handler runs, so one user request does not
    // carry over to the next check.
    const bool userInitiated = std::exchange(m_userInitiated, false);
    auto fail = [&](const QString& reason) {
        Log::info(UpdaterTexts::updatesCheckFailed + reason, true);
        if (userInitiated)
            m_notifier.checkFailed(reason);
    };

    // Failures other than an oversized answer are all reported as an unreachable server.
    if (const auto* error = std::get_if<AccountError>(&result)) {
        fail(error->kind == AccountError::TooLarge ? UpdaterTexts::feedTooLarge : UpdaterTexts::feedNetwork);
    } else {
        const UpdateFeed::Result feed = UpdateFeed::verify(std::get<QByteArray>(result), m_publicKey);
        if (!feed.info) {
            fail(feed.error);
        } else if (UpdateFeed::compareVersions(feed.info->version, m_currentVersion) > 0) {
            // A scheduled check reminds once per version; the user's own check always answers.
            if (userInitiated || feed.info->version != m_lastGentleVersion) {
                // Only a scheduled reminder is remembered, and only in memory. If 1.5.0 is found
                // on two scheduled checks, the second is silent; 1.6.0 reminds again, and so does
                // a restart of the program.
                if (!userInitiated)
                    m_lastGentleVersion = feed.info->version;
                m_notifier.updateAvailable(*feed.info, m_currentVersion, !userInitiated);
            }
        } else if (userInitiated) {
            m_notifier.upToDate(m_currentVersion);
        }
    }
    // Reached on every path, including those where the user is told nothing.
    emit checkFinished();
}

// ---------------------------------------------------------------------------------------------------------

AppUpdater::AppUpdater(Configuration configuration, Scheduler& scheduler, UsageRecorder& usage,
    UpdateNotifier& notifier, QNetworkAccessManager& network, QObject* parent)
    : QObject(parent)
    , m_configuration(std::move(configuration))
    , m_scheduler(scheduler)
    , m_usage(usage)
    , m_notifier(notifier)
    , m_network(network)
{ }

AppUpdater::~AppUpdater() = default;

// A start that leaves updates off creates no checker. The key is only tested for being present
// here; a malformed one still turns updates on, and each answered check then fails in
// UpdateFeed::verify().
void AppUpdater::start()
{
    if (m_controller)
        return;
    const QString key = trimmedSpacesAndTabs(m_configuration.publicKey);
    if (key.isEmpty()) {
        Log::info(UpdaterTexts::updatesOffNoKey);
        return;
    }
    const QString feedText = m_configuration.feedUrl.trimmed();
    if (feedText.isEmpty()) {
        Log::info(UpdaterTexts::updatesOffNoFeed);
        return;
    }
    const QUrl feed(feedText, QUrl::StrictMode);
    // Only https, or plain http to this machine (for a local test server).
    if (!HttpClient::isSafeAddress(feed)) {
        Log::info(UpdaterTexts::updatesOffInsecureFeed);
        return;
    }
    // Owned by the unique_ptr alone, hence no QObject parent. The checker keeps references to the
    // scheduler, notifier and network manager, which must outlive it.
    m_controller = std::make_unique<UpdateChecker>(
        feed, key, m_configuration.currentVersion, m_scheduler, m_notifier, m_network);
    m_controller->startScheduled();
    Log::info(UpdaterTexts::updatesOn);
}

void AppUpdater::checkForUpdates()
{
    // The request is recorded even when updates are off and no check follows.
    m_usage.record(UsageEvent { .name = QStringLiteral("update.check_requested") });
    if (m_controller)
        m_controller->checkNow(true);
}

} // namespace brevanto
