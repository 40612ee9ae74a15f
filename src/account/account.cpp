/*
 * Obtains a user token for this installation and uses it to keep a copy of the profile and
 * settings on the server. A request runs from authorized through attempt to token, which reads the
 * keyring or registers the installation, and then to send. A preference change starts a delayed
 * sync that compares the current values with the last accepted ones and uploads what differs.
 * Replies arrive later, so the callbacks that touch the account hold a QPointer and do nothing
 * once it is gone. The sign-in state, the pause and m_hasToken together decide whether a refusal
 * leads to a new registration or ends the sign-in.
 */
#include "account/account.h"

#include "account/activity.h"
#include "core/bundleinfo.h"
#include "core/json.h"
#include "core/log.h"
#include "settings/apprules.h"
#include "settings/keys.h"

#include <QFile>
#include <QMetaMethod>
#include <QPointer>
#include <QTextBoundaryFinder>

#include <cmath>
#include <set>

namespace brevanto {

namespace {

// Counted from the latest change: scheduleSync restarts the wait each time, so a burst of edits
// ends in one sync 1.5 seconds after the last of them.
constexpr Duration syncDelay { 1500 };
constexpr Duration registrationRetry { 30000 };

// The first n user-perceived characters of a text.
QString prefixCharacters(const QString& text, int n)
{
    // Boundaries are positions in UTF-16 units while count is in graphemes. For "e" plus a
    // combining accent followed by "ab" and n = 2, the boundaries are 2 and 3, so the result is
    // left(3) and the accent stays with its letter. A text that ends before n boundaries is
    // returned whole.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (count < n && finder.toNextBoundary() >= 0)
        ++count;
    return count < n ? text : text.left(finder.position());
}

// A raw preference as the settings upload sends it; nothing for a value it leaves out.
std::optional<nlohmann::json> convertRaw(const QVariant& value)
{
    // The switch goes by the stored type, so an invalid variant, a list or another unlisted type
    // falls to the default and is left out.
    switch (value.typeId()) {
    case QMetaType::Bool:
        return nlohmann::json(value.toBool());
    case QMetaType::LongLong:
    case QMetaType::Int:
        return nlohmann::json(value.toLongLong());
    case QMetaType::Double: {
        // The 9.0e18 bound keeps the cast inside the range of long long, which ends near 9.22e18.
        // So 3.0 goes up as 3, while 0.5 stays a floating-point number.
        const double d = value.toDouble();
        // std::round rounds halves away from zero; a whole number goes up as an integer.
        if (std::isfinite(d) && std::round(d) == d && std::abs(d) < 9.0e18)
            return nlohmann::json(static_cast<long long>(d));
        return nlohmann::json(d);
    }
    case QMetaType::QString:
        return nlohmann::json(prefixCharacters(value.toString(), 200).toStdString());
    case QMetaType::QVariantMap: {
        nlohmann::json object = nlohmann::json::object();
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            // One value that is not a boolean rejects the whole map: {a: true, b: 1} gives nothing
            // rather than {a: true}, so a partial map is not sent as if it were complete.
            if (it.value().typeId() != QMetaType::Bool)
                return std::nullopt;
            object[it.key().toStdString()] = it.value().toBool();
        }
        return object;
    }
    default:
        return std::nullopt;
    }
}

bool isBooleanMap(const nlohmann::json& value)
{
    // An empty object passes too, because all_of holds for an empty range.
    if (!value.is_object())
        return false;
    return std::all_of(value.begin(), value.end(), [](const nlohmann::json& v) { return v.is_boolean(); });
}

// The plain text of a setting's new value for its "setting.changed" event.
QString describe(const nlohmann::json& value)
{
    // dump() would put a string in JSON quotes, so strings are taken out directly: dark stays
    // dark, while true and 12 come from dump() unchanged.
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

} // namespace

const QStringList Account::settingKeys = { Keys::enabled, Keys::selectionActions, Keys::saveHistory, Keys::useGlass,
    Keys::appearance, Keys::defaultTone, Keys::source, Keys::target, Keys::nativeLanguage, Keys::showTips,
    Keys::onboardingDone, Keys::memberSince, Keys::appsOthersEnabled, Keys::appsOverrides };

// The keyring and the network may be null, and the methods that use them check for that. The
// referenced objects are not owned and must outlive the account, whose destructor still uses the
// scheduler.
Account::Account(Server& server, Defaults& defaults, Settings& settings, TokenKeyring* keychain, SignIn& signIn,
    QNetworkAccessManager* network, Scheduler& scheduler, QObject* parent)
    : QObject(parent)
    , m_server(server)
    , m_defaults(defaults)
    , m_settings(settings)
    , m_keychain(keychain)
    , m_signIn(signIn)
    , m_scheduler(scheduler)
{
    if (network)
        m_http.emplace(*network, scheduler);
}

Account::~Account()
{
    // The two timers capture a plain this instead of a QPointer, so they have to be cancelled
    // before the object goes away.
    m_scheduler.cancel(m_syncTimer);
    m_scheduler.cancel(m_retryTimer);
}

// ---- State -----------------------------------------------------------------------------------------------

bool Account::isPaused() const
{
    return m_defaults.boolLenient(Keys::accountPaused);
}

void Account::setPaused(bool paused)
{
    m_defaults.set(Keys::accountPaused, paused);
}

bool Account::isActive() const
{
    if (!isConfigured())
        return true;
    // Until the keyring has answered, a recorded sign-in is taken to have its token: a locked keyring must
    // not make a signed-in user look signed out.
    if (isPaused() || !m_hasToken.value_or(true) || !m_signIn.isSignedIn())
        return false;
    return m_defaults.boolLenient(Keys::onboardingDone);
}

bool Account::needsSignIn() const
{
    // With a server, this is true for each reason that makes isActive false: a pause, a token
    // known to be missing, nobody signed in, or onboarding not done.
    return isConfigured() && !isActive();
}

void Account::setTokenKnown(bool stored)
{
    // Unknown counts as stored here, as it does in isActive. A first answer of true therefore
    // emits nothing, while a first answer of false does, because it changes what isActive can
    // return.
    const bool before = m_hasToken.value_or(true);
    m_hasToken = stored;
    // The typing loop and the status icon re-read the account state when it changed.
    if (before != stored)
        emit settingsChanged();
}

void Account::readTokenState(std::function<void()> done)
{
    // Without a keyring m_hasToken stays unknown. The callback is posted rather than called, so it
    // runs after this method has returned.
    if (!m_keychain) {
        if (done)
            m_scheduler.post(std::move(done));
        return;
    }
    QPointer<Account> self(this);
    m_keychain->userToken([self, done = std::move(done)](const SecretStore::ReadResult& r) {
        if (!self)
            return;
        // An unavailable keyring leaves the earlier knowledge as it was. An entry that is found
        // but empty counts as no token.
        if (r.status != SecretStore::Status::Unavailable)
            self->setTokenKnown(r.status == SecretStore::Status::Found && !r.value.isEmpty());
        if (done)
            done();
    });
}

// ---- Requests --------------------------------------------------------------------------------------------

bool Account::isUsableToken(const QString& token)
{
    if (token.isEmpty() || token.size() > maxTokenLength)
        return false;
    // Both bounds are exclusive, so 0x21 to 0x7E pass, and spaces, line breaks and non-ASCII
    // characters fail. One refused character refuses the whole token.
    return std::all_of(token.cbegin(), token.cend(), [](QChar c) { return c.unicode() > 0x20 && c.unicode() < 0x7F; });
}

void Account::send(const QString& method, const QString& path, const QString& token,
    const std::optional<nlohmann::json>& body, int expect, std::function<void(Reply)> done)
{
    // A request that can't be built and a missing network give the same NotConfigured answer. It
    // is posted, so done does not run inside the caller's own call to send.
    const auto call = m_server.request(method, path, token, body, expect);
    if (!call || !m_http) {
        m_scheduler.post([done = std::move(done)] { done(AccountError { AccountError::NotConfigured }); });
        return;
    }
    m_http->send(*call, [done = std::move(done)](const HttpResult& result) { done(HttpClient::jsonReply(result)); });
}

void Account::token(std::function<void(TokenReply)> done)
{
    // The pause is tested before the keyring is read, so a paused account neither reads its token
    // nor registers.
    if (isPaused() || !isConfigured()) {
        m_scheduler.post([done = std::move(done)] { done(AccountError { AccountError::NotConfigured }); });
        return;
    }
    if (!m_keychain) {
        m_scheduler.post([done = std::move(done)] { done(AccountError { AccountError::TokenUnavailable }); });
        return;
    }
    QPointer<Account> self(this);
    m_keychain->userToken([self, done = std::move(done)](const SecretStore::ReadResult& r) {
        if (!self)
            return;
        if (r.status == SecretStore::Status::Unavailable) {
            // A locked or absent keyring says nothing about the token: never register over it.
            done(AccountError { AccountError::TokenUnavailable });
            return;
        }
        // An entry that is found but empty goes on below as if there were none, and can lead to a
        // registration.
        if (r.status == SecretStore::Status::Found && !r.value.isEmpty()) {
            self->setTokenKnown(true);
            done(r.value);
            return;
        }
        self->setTokenKnown(false);
        if (self->m_signIn.isSignedIn()) {
            // A signed-in user's token is gone: a new anonymous installation would carry their data elsewhere.
            self->endSignIn();
            done(AccountError { AccountError::Unauthorized });
            return;
        }
        // The pause may have begun while the keyring was being read, so it is tested again before
        // anything is registered.
        if (self->isPaused()) {
            done(AccountError { AccountError::NotConfigured });
            return;
        }
        // The waiter joins the list before a registration starts, so it gets that registration's
        // result. Callers arriving while m_registering is set only join the list: three calls
        // during one registration lead to one request and three answers.
        self->m_registrationWaiters.push_back(done);
        if (!self->m_registering)
            self->registerInstallation();
    });
}

// `problem` must not be null, since each failure writes to it. An empty return value is a clear
// sign of failure because isUsableToken refuses an empty token.
QString Account::registeredToken(const QByteArray& reply, QString* problem)
{
    const auto fail = [problem](const QString& why) {
        *problem = QStringLiteral("the registration's ") + why;
        return QString();
    };
    if (!Json::nestingWithin(reply))
        return fail(QStringLiteral("reply is nested deeper than %1 levels").arg(Json::maxNesting));
    // A blank reply is read as an empty object, so it is reported as holding no token rather than
    // as not being JSON.
    const auto json = reply.trimmed().isEmpty() ? std::optional(nlohmann::json::object()) : Json::parse(reply);
    if (!json)
        return fail(QStringLiteral("reply is not JSON"));
    // An array or a bare number has no members to search. It goes straight to end() and is
    // reported as holding no token.
    const auto it = json->is_object() ? json->find("token") : json->end();
    if (it == json->end() || !it->is_string() || it->get<std::string>().empty())
        return fail(QStringLiteral("reply holds no token"));
    const QString token = QString::fromStdString(it->get<std::string>());
    // A token that would not fit a header breaks every later request: it is never stored.
    if (!isUsableToken(token))
        return fail(QStringLiteral("token is not usable (%1 characters)").arg(token.size()));
    return token;
}

void Account::registerInstallation()
{
    // This flag makes later callers of token wait, and finishRegistration is what clears it. Each
    // outcome below has to end there, or the waiters would get no answer and no further
    // registration could start.
    m_registering = true;
    const auto call
        = m_server.request(QStringLiteral("POST"), QStringLiteral("v1/register"), m_server.appToken(), {}, 201);
    if (!call || !m_http) {
        // Posting lets the token call that started the registration return before its waiter is
        // answered.
        m_scheduler.post([self = QPointer<Account>(this)] {
            if (self)
                self->finishRegistration(AccountError { AccountError::NotConfigured });
        });
        return;
    }
    QPointer<Account> self(this);
    m_http->send(*call, [self](const HttpResult& result) {
        if (!self)
            return;
        if (const auto* error = std::get_if<AccountError>(&result)) {
            self->finishRegistration(*error);
            return;
        }
        QString problem;
        const QString token = registeredToken(std::get<QByteArray>(result), &problem);
        if (token.isEmpty()) {
            // The status was the expected one, so the lines that report the failure say what was wrong instead.
            const AccountError unusable { .kind = AccountError::Http, .status = 201, .problem = problem };
            Log::info(QStringLiteral("account: registration not used (") + problem + QLatin1Char(')'));
            self->finishRegistration(unusable);
            return;
        }
        // The keyring is used without a null check because token, the one caller of
        // registerInstallation, has already returned when there is none.
        self->m_keychain->setUserToken(token, [self, token](bool ok) {
            if (!self)
                return;
            // Whether the keyring kept the token decides what is recorded in m_hasToken. The
            // waiting requests receive the token either way.
            self->setTokenKnown(ok);
            Log::info(QStringLiteral("account: registered this install"));
            self->finishRegistration(token);
        });
    });
}

void Account::finishRegistration(const TokenReply& reply)
{
    // The flag is cleared and the list emptied before a waiter runs, because a waiter may call
    // token again. Such a call then starts a fresh registration with its own list instead of
    // changing the vector being walked here.
    m_registering = false;
    for (auto& waiter : std::exchange(m_registrationWaiters, {}))
        waiter(reply);
}

void Account::endSignIn()
{
    // Several requests can be refused at about the same time. The first one ends the sign-in, and
    // the others return here without logging or signalling again.
    if (!m_signIn.isSignedIn())
        return;
    Log::info(QStringLiteral("account: the server no longer accepts this sign-in; signing in again is needed"));
    if (m_keychain)
        m_keychain->setUserToken(QString());
    setTokenKnown(false);
    // The sign-in is forgotten before the signal goes out, so a receiver that asks for the state
    // already sees a signed-out account.
    m_signIn.forget();
    // The events were recorded for the account that is gone; they must not travel under another one.
    if (m_readers.activity)
        m_readers.activity->discardPending();
    // With a receiver connected, the pause is left to that receiver. With none, the account pauses
    // itself so that it does not go on to register as a new installation.
    if (isSignalConnected(QMetaMethod::fromSignal(&Account::signInLost)))
        emit signInLost();
    else
        setPaused(true);
}

void Account::authorized(const QString& method, const QString& path, const std::optional<nlohmann::json>& body,
    int expect, std::function<void(Reply)> done)
{
    // The deletion of the account's data is never repeated under a new registration: it would delete an
    // empty installation and report success.
    attempt(method, path, body, expect, method != QLatin1String("DELETE"), std::move(done));
}

void Account::attempt(const QString& method, const QString& path, const std::optional<nlohmann::json>& body, int expect,
    bool mayRetry, std::function<void(Reply)> done)
{
    QPointer<Account> self(this);
    // Taken before the token is asked for, because token may end the sign-in itself before it
    // answers Unauthorized. Looking only afterwards would make a signed-in user's request seem
    // anonymous and repeat it under a new registration.
    const bool signedIn = m_signIn.isSignedIn();
    // After a refused token of an installation nobody signed in to: drop it and try once more.
    auto retry = [self, method, path, body, expect, done](const AccountError& error) {
        if (!self)
            return;
        if (!self->m_keychain) {
            done(error);
            return;
        }
        // The result of the removal is not looked at. The second attempt runs with mayRetry false,
        // so even if the old token is still there, another refusal goes to the caller and not into
        // a loop.
        self->m_keychain->setUserToken(QString(), [self, method, path, body, expect, done](bool) {
            if (!self)
                return;
            self->setTokenKnown(false);
            self->attempt(method, path, body, expect, false, done);
        });
    };
    token([self, method, path, body, expect, mayRetry, signedIn, done, retry](const TokenReply& t) {
        if (!self)
            return;
        if (const auto* error = std::get_if<AccountError>(&t)) {
            // Unauthorized here comes from token, before the request itself was sent. If nobody
            // was signed in, it can be the registration's own refusal passed on by
            // finishRegistration, and that is tried once more.
            if (error->kind == AccountError::Unauthorized && mayRetry && !signedIn && !self->m_signIn.isSignedIn())
                retry(*error);
            else
                done(*error);
            return;
        }
        self->send(method, path, std::get<QString>(t), body, expect,
            [self, mayRetry, signedIn, done, retry](const Reply& reply) {
                if (!self)
                    return;
                const auto* error = std::get_if<AccountError>(&reply);
                // Success and failures other than a refused token go straight to the caller, and
                // the stored token is kept.
                if (!error || error->kind != AccountError::Unauthorized) {
                    done(reply);
                    return;
                }
                if (signedIn || self->m_signIn.isSignedIn()) {
                    self->endSignIn();
                    done(*error);
                } else if (mayRetry) {
                    retry(*error);
                } else {
                    done(*error);
                }
            });
    });
}

// ---- Lifecycle -------------------------------------------------------------------------------------------

void Account::start()
{
    // m_started makes a second call harmless: it would otherwise connect to the preferences twice
    // and replace the id of a running retry timer, which could then no longer be cancelled.
    if (!isConfigured() || m_started)
        return;
    m_started = true;
    connect(&m_defaults, &Defaults::changed, this, [this] { scheduleSync(); });
    QPointer<Account> self(this);
    // The first sync runs even when the keyring is unavailable. Its uploads then fail with
    // TokenUnavailable and the baselines stay empty, so a later sync still has everything to send.
    readTokenState([self] {
        if (self)
            self->syncAll(true);
    });
    // `!= true` holds both for a known missing token and for an unknown one, so a keyring that was
    // locked at launch is asked again. The empty callback is enough because token records its
    // finding in m_hasToken.
    m_retryTimer = m_scheduler.every(registrationRetry, [this] {
        if (!isPaused() && !m_registering && m_hasToken != true)
            token([](const TokenReply&) {});
    });
}

void Account::syncAll(bool flush)
{
    // The steps run one after another: profile, settings, then the waiting events if asked for. A
    // failed upload still calls its done, so the later steps get their turn.
    QPointer<Account> self(this);
    syncProfile([self, flush] {
        if (!self)
            return;
        self->syncSettings([self, flush] {
            if (self && flush && self->m_readers.activity)
                self->m_readers.activity->flush();
        });
    });
}

void Account::resumeAfterOnboarding()
{
    if (!isPaused())
        return;
    // The pause has to end before the sync below, because token refuses to work while it lasts.
    setPaused(false);
    // Written just once, as seconds since the epoch with a fraction, so ending a later pause keeps
    // the first date.
    if (!m_defaults.contains(Keys::memberSince))
        m_defaults.set(Keys::memberSince, double(m_scheduler.wallNow().toMSecsSinceEpoch()) / 1000.0);
    m_settings.setEnabled(true);
    emit settingsChanged();
    Log::info(QStringLiteral("account: starting a new account after the welcome guide"));
    QPointer<Account> self(this);
    m_scheduler.post([self] {
        if (self)
            self->syncAll(true);
    });
}

void Account::forgetBaselines()
{
    // Empty baselines make the next sync upload everything. The raised generation covers uploads
    // still under way: one sent at generation 3 finds 4 when its reply comes and can't bring the
    // former account's baseline back.
    m_lastProfile.reset();
    m_lastSettings.reset();
    ++m_generation;
}

void Account::adopt(const std::optional<QString>& token)
{
    adopt(token, {});
}

void Account::adopt(const std::optional<QString>& token, std::function<void(bool)> stored)
{
    const QString value = token.value_or(QString());
    QPointer<Account> self(this);
    auto finish = [self, value, stored](bool ok) {
        if (!self)
            return;
        if (!ok) {
            if (stored)
                stored(false);
            return;
        }
        // The order matters: the baselines are dropped before the sync, or values equal to the
        // former account's would not be sent. stored(true) does not wait for these uploads.
        self->setTokenKnown(!value.isEmpty());
        self->forgetBaselines();
        self->syncAll(false);
        if (stored)
            stored(true);
    };
    if (!m_keychain) {
        // With no keyring, signing out succeeds because there is nothing to remove, and taking a
        // token fails because it can't be kept.
        m_scheduler.post([finish, value] { finish(value.isEmpty()); });
        return;
    }
    m_keychain->setUserToken(value, [self, value, finish](bool ok) {
        if (!self)
            return;
        if (value.isEmpty()) {
            // Signing out goes on whatever the keyring says; the next read tells the truth.
            finish(true);
            return;
        }
        if (!ok) {
            finish(false);
            return;
        }
        // Only a token that reads back counts as kept.
        self->m_keychain->userToken([finish, value](const SecretStore::ReadResult& r) {
            finish(r.status == SecretStore::Status::Found && r.value == value);
        });
    });
}

void Account::deleteServerData(std::function<void(bool)> done)
{
    if (!isConfigured()) {
        m_scheduler.post([done = std::move(done)] { done(true); });
        return;
    }
    auto fail = [done](const QString& reason) {
        Log::info(QStringLiteral("account: delete failed (") + reason + QLatin1Char(')'));
        done(false);
    };
    if (!m_keychain) {
        m_scheduler.post([fail] { fail(AccountError { AccountError::TokenUnavailable }.description()); });
        return;
    }
    QPointer<Account> self(this);
    // The keyring is read directly and not through token, which would register an installation
    // without a token just to delete it again.
    m_keychain->userToken([self, done, fail](const SecretStore::ReadResult& r) {
        if (!self)
            return;
        if (r.status == SecretStore::Status::Unavailable) {
            fail(AccountError { AccountError::TokenUnavailable }.description());
            return;
        }
        if (r.status == SecretStore::Status::NotFound || r.value.isEmpty()) {
            // Nothing to delete only for an installation nobody signed in to.
            if (self->m_signIn.isSignedIn())
                fail(AccountError { AccountError::Unauthorized }.description());
            else
                done(true);
            return;
        }
        self->authorized(QStringLiteral("DELETE"), QStringLiteral("v1/me"), std::nullopt, 204,
            [self, done, fail](const Reply& reply) {
                if (!self)
                    return;
                if (const auto* error = std::get_if<AccountError>(&reply)) {
                    fail(error->description());
                    return;
                }
                // The server has already confirmed the deletion, so the local steps go on whether
                // or not the keyring removed the token.
                self->m_keychain->setUserToken(QString(), [self, done](bool) {
                    if (!self)
                        return;
                    self->m_signIn.forget();
                    emit self->serverDataDeleted();
                    self->setTokenKnown(false);
                    self->forgetBaselines();
                    Log::info(QStringLiteral("account: server data deleted"));
                    done(true);
                });
            });
    });
}

// ---- Profile and settings --------------------------------------------------------------------------------

QString Account::osVersion()
{
    // A function-local static, so the files are read on the first call and the result, even an
    // empty one, is kept for the life of the process.
    static const QString version = [] {
        // The second file is tried when the first can't be opened, and also when it has no
        // VERSION_ID line.
        for (const char* path : { "/etc/os-release", "/usr/lib/os-release" }) {
            QFile file(QString::fromLatin1(path));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            while (!file.atEnd()) {
                const QString line = QString::fromUtf8(file.readLine()).trimmed();
                if (!line.startsWith(QLatin1String("VERSION_ID=")))
                    continue;
                // 11 is the length of "VERSION_ID=". The line VERSION_ID="24.04" leaves "24.04" in
                // quotes, which are then cut off, while an unquoted 24.04 stays as it is. The size
                // test keeps a lone quote from being cut to a negative length.
                QString value = line.mid(11);
                if (value.size() >= 2 && (value.startsWith(QLatin1Char('"')) || value.startsWith(QLatin1Char('\''))))
                    value = value.mid(1, value.size() - 2);
                return value;
            }
        }
        return QString();
    }();
    return version;
}

nlohmann::json Account::currentProfile() const
{
    return {
        { "name", m_defaults.string(Keys::profileName).value_or(QString()).toStdString() },
        { "nativeLanguage", m_settings.nativeLanguage().toStdString() },
        { "targetLanguage", m_settings.target().toStdString() },
        { "appearance", m_settings.appearance().rawValue().toStdString() },
        { "appVersion", BundleInfo::version.toStdString() },
        { "osVersion", osVersion().toStdString() },
    };
}

nlohmann::json Account::currentSettings() const
{
    nlohmann::json s = nlohmann::json::object();
    s["enabled"] = m_settings.enabled();
    s["selectionActions"] = m_settings.selectionActions();
    s["saveHistory"] = m_settings.saveHistory();
    s["source"] = m_settings.source().toStdString();
    s["target"] = m_settings.target().toStdString();
    s["nativeLanguage"] = m_settings.nativeLanguage().toStdString();
    s["appearance"] = m_settings.appearance().rawValue().toStdString();
    s["defaultTone"] = m_settings.defaultTone().rawValue().toStdString();
    s["useGlass"] = m_defaults.boolStrict(Keys::useGlass, true);
    s["showTips"] = m_defaults.boolStrict(Keys::showTips, true);
    nlohmann::json overrides = nlohmann::json::object();
    // The live rules win over the stored preferences. Without them, anything stored that is not a
    // map of booleans leaves the overrides as an empty object, so the key is sent in either case.
    if (m_readers.rules) {
        s["apps.othersEnabled"] = m_readers.rules->othersEnabled();
        const auto& table = m_readers.rules->overrides();
        for (auto it = table.cbegin(); it != table.cend(); ++it)
            overrides[it.key().toStdString()] = it.value();
    } else {
        s["apps.othersEnabled"] = m_defaults.boolStrict(Keys::appsOthersEnabled, true);
        if (const auto raw = convertRaw(m_defaults.object(Keys::appsOverrides)); raw && raw->is_object())
            overrides = *raw;
    }
    s["apps.overrides"] = overrides;
    // Values set above are kept, and this loop adds just the listed preferences that are stored
    // and still missing. A value convertRaw can't convert is left out rather than sent as null.
    for (const QString& key : settingKeys) {
        const std::string name = key.toStdString();
        if (s.contains(name) || !m_defaults.contains(key))
            continue;
        if (auto value = convertRaw(m_defaults.object(key)))
            s[name] = std::move(*value);
    }
    s["openAtLogin"] = m_readers.loginItemEnabled ? m_readers.loginItemEnabled() : false;
    return s;
}

void Account::scheduleSync()
{
    if (isPaused())
        return;
    // Settings are compared as text because the JSON library's == treats 1 and 1.0 as equal, while
    // their dumps differ. Object keys are kept sorted, so the order of insertion does not affect
    // the text. A missing baseline counts as a difference.
    if (m_lastProfile && *m_lastProfile == currentProfile() && m_lastSettings
        && m_lastSettings->dump() == currentSettings().dump())
        return;
    // A change that is undone within the delay returns above and leaves the timer running. That
    // costs no request, since both sync methods compare again before they upload.
    m_scheduler.cancel(m_syncTimer);
    m_syncTimer = m_scheduler.after(syncDelay, [this] {
        m_syncTimer = 0;
        syncAll(false);
    });
}

void Account::syncProfile(std::function<void()> done)
{
    if (!isConfigured()) {
        if (done)
            m_scheduler.post(std::move(done));
        return;
    }
    // This snapshot is both what is sent and what becomes the baseline. Reading the profile again
    // when the reply comes could record an edit made meanwhile as already uploaded.
    const nlohmann::json profile = currentProfile();
    if (m_lastProfile && *m_lastProfile == profile) {
        if (done)
            m_scheduler.post(std::move(done));
        return;
    }
    nlohmann::json body = profile;
    // Added to the body but not to the compared profile, so a change of this flag alone does not
    // cause an upload.
    body["onboardingCompleted"] = m_readers.onboardingCompleted ? m_readers.onboardingCompleted() : false;
    QPointer<Account> self(this);
    const int generation = m_generation;
    // With uploads 4 and 5 under way, a reply to 4 finds 5 here and leaves the baseline alone,
    // even if 5 itself fails.
    const int upload = ++m_profileUpload;
    authorized(QStringLiteral("PUT"), QStringLiteral("v1/me/profile"), body, 200,
        [self, profile, generation, upload, done](const Reply& reply) {
            if (!self)
                return;
            if (const auto* error = std::get_if<AccountError>(&reply)) {
                Log::info(QStringLiteral("account: profile not saved (") + error->description() + QLatin1Char(')'));
            } else {
                // A reply that overtook a later upload's says nothing about what the server now holds.
                if (generation == self->m_generation && upload == self->m_profileUpload)
                    self->m_lastProfile = profile;
                Log::info(QStringLiteral("account: profile saved"));
            }
            if (done)
                done();
        });
}

void Account::syncSettings(std::function<void()> done)
{
    if (!isConfigured()) {
        if (done)
            m_scheduler.post(std::move(done));
        return;
    }
    const nlohmann::json settings = currentSettings();
    if (m_lastSettings && m_lastSettings->dump() == settings.dump()) {
        if (done)
            m_scheduler.post(std::move(done));
        return;
    }
    QPointer<Account> self(this);
    const int generation = m_generation;
    const int upload = ++m_settingsUpload;
    authorized(QStringLiteral("PUT"), QStringLiteral("v1/me/settings"), settings, 200,
        [self, settings, generation, upload, done](const Reply& reply) {
            if (!self)
                return;
            if (const auto* error = std::get_if<AccountError>(&reply)) {
                // The baseline stays, so the same changes are reported once the server takes them.
                Log::info(QStringLiteral("account: settings not saved (") + error->description() + QLatin1Char(')'));
            } else {
                // Only the latest upload's reply counts: an earlier one, however late it comes, would record
                // settings the user has since changed as the server's.
                if (generation == self->m_generation && upload == self->m_settingsUpload) {
                    // The first accepted upload after a launch or a change of account has no
                    // baseline to compare with, so it records no events. The comparison must come
                    // before the baseline is replaced.
                    if (self->m_lastSettings)
                        self->recordChangedSettings(*self->m_lastSettings, settings);
                    self->m_lastSettings = settings;
                }
                Log::info(QStringLiteral("account: settings saved"));
            }
            if (done)
                done();
        });
}

void Account::recordChangedSettings(const nlohmann::json& before, const nlohmann::json& after)
{
    if (!m_readers.activity)
        return;
    // The union of both key sets also finds keys that were added or removed. From {a: 1, b: 2} to
    // {b: 2, c: 3}, b is skipped, a is recorded without a value and c with the value "3".
    std::set<std::string> keys;
    for (auto it = before.begin(); it != before.end(); ++it)
        keys.insert(it.key());
    for (auto it = after.begin(); it != after.end(); ++it)
        keys.insert(it.key());
    for (const std::string& key : keys) {
        const auto old = before.find(key);
        const auto now = after.find(key);
        const bool hadOld = old != before.end();
        const bool hasNew = now != after.end();
        if (hadOld && hasNew && old->dump() == now->dump())
            continue;
        UsageEvent event { .name = QStringLiteral("setting.changed") };
        event.detail.insert(QStringLiteral("key"), QString::fromStdString(key));
        // A map of booleans is recorded by its key alone, so the event for the per-app overrides
        // does not list the apps.
        if (hasNew && !isBooleanMap(*now))
            event.detail.insert(QStringLiteral("value"), describe(*now));
        m_readers.activity->record(event);
    }
}

} // namespace brevanto
