/*
 * Signs the user in through the browser and out again, and keeps the signed-in identity in members
 * and preferences. A sign-in is one Flow passed along signIn(), begin(), the browser,
 * handleCallback(), finish(), bind() and succeed(); a step that goes wrong leaves through fail()
 * instead. Replies may arrive late, so the callbacks check that this object still exists and that
 * their flow is still the current one before they touch anything. Signing out clears the local
 * identity first, then reads the token, hands pending events over and notifies the server. The
 * services must be set before either can do its work.
 */
#include "account/signin.h"

#include "account/account.h"
#include "account/activity.h"
#include "account/texts.h"
#include "account/tokenkeyring.h"
#include "core/crypto.h"
#include "core/defaults.h"
#include "core/json.h"
#include "core/log.h"
#include "core/usageevents.h"
#include "platform/urlopener.h"
#include "settings/keys.h"

#include <QNetworkAccessManager>
#include <QPointer>
#include <QUrlQuery>

namespace brevanto {

namespace {

// The URL-safe alphabet without padding lets the text stand in a query unescaped. 32 bytes give 43
// characters.
QString base64Url(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// A value of another type counts as missing. find() on JSON that is not an object yields end(), so
// a reply that is a list or a number ends up here as nothing, too.
std::optional<std::string> stringField(const nlohmann::json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

// Only a JSON true counts: the text "true", the number 1 and a missing key all give false.
bool boolField(const nlohmann::json& object, const char* key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

} // namespace

// One sign-in from its start to its end.
struct SignIn::Flow {
    Provider provider = Provider::Apple;
    Mode mode = Mode::Signup;
    // Stays here until finish() sends it. begin() sends just its hash, so the server can check
    // that both requests come from the same sign-in.
    QString verifier;
    QString state; // what the callback must echo
    // Gets true from succeed() and false from fail(), and may be empty. Both reset m_flow before
    // they call it.
    std::function<void(bool)> done;
    // 0 while no timer runs. Whoever cancels the timer, or runs in it, sets this back to 0 so that
    // it isn't cancelled a second time.
    TimerId timeout = 0;
};

SignIn::SignIn(Server& server, QNetworkAccessManager* network, QObject* parent)
    : QObject(parent), m_server(server), m_network(network)
{ }

SignIn::~SignIn()
{
    // A flow still open at this point ends silently: its timer is stopped, but its done is not
    // called.
    if (m_flow && m_flow->timeout && m_services.scheduler)
        m_services.scheduler->cancel(m_flow->timeout);
}

void SignIn::setServices(Services services)
{
    m_services = std::move(services);
    // The stored identity can be read only now, since the preferences come with the services.
    loadIdentity();
}

void SignIn::loadIdentity()
{
    Defaults* d = m_services.defaults;
    if (!d)
        return;
    const QVariant provider = d->object(Keys::accountProvider);
    const QVariant email = d->object(Keys::accountEmail);
    // The type is checked because QVariant would convert: a number stored as the email would
    // otherwise turn into text. An unknown provider name gives no provider, while the email is
    // still taken.
    m_provider = provider.typeId() == QMetaType::QString ? providerFromRaw(provider.toString()) : std::nullopt;
    m_email = email.typeId() == QMetaType::QString ? std::optional<QString>(email.toString()) : std::nullopt;
    m_privateEmail = d->boolStrict(Keys::accountPrivateEmail, false);
    emit identityChanged();
}

// The same word goes into the request path, the preferences and the usage events.
// providerFromRaw() must accept whatever is returned here, or a stored sign-in would have no
// provider after the next start.
QString SignIn::rawValue(Provider provider)
{
    return provider == Provider::Apple ? QStringLiteral("apple") : QStringLiteral("google");
}

QString SignIn::title(Provider provider)
{
    return provider == Provider::Apple ? QStringLiteral("Apple") : QStringLiteral("Google");
}

std::optional<SignIn::Provider> SignIn::providerFromRaw(const QString& raw)
{
    if (raw == QLatin1String("apple"))
        return Provider::Apple;
    if (raw == QLatin1String("google"))
        return Provider::Google;
    return std::nullopt;
}

QString SignIn::rawValue(Mode mode)
{
    return mode == Mode::Signup ? QStringLiteral("signup") : QStringLiteral("login");
}

QString SignIn::codeVerifier(const QByteArray& randomBytes)
{
    return base64Url(randomBytes);
}

QString SignIn::codeChallenge(const QString& verifier)
{
    // The hash is taken over the verifier's text, not over the random bytes behind it, because the
    // text is what finish() sends and what the server can hash again.
    return base64Url(Crypto::sha256(verifier.toUtf8()));
}

void SignIn::setPhase(Phase phase)
{
    if (m_phase == phase)
        return;
    m_phase = std::move(phase);
    emit phaseChanged();
}

void SignIn::setWaiting(bool waiting)
{
    if (m_waitingForBrowser == waiting)
        return;
    m_waitingForBrowser = waiting;
    emit waitingForBrowserChanged();
}

// ---- Requests --------------------------------------------------------------------------------------------

std::optional<HttpClient> SignIn::http() const
{
    // Without a network or a scheduler there is no client, which callers treat just like a missing
    // server address.
    if (!m_network || !m_services.scheduler)
        return std::nullopt;
    return HttpClient(*m_network, *m_services.scheduler);
}

// One step of a sign-in: next runs with the JSON of a successful reply, and any error ends the
// flow through fail(). The steps therefore handle only replies that arrived and parsed.
void SignIn::post(std::shared_ptr<Flow> flow, const QString& path, const QString& token, const nlohmann::json& body,
    std::function<void(const nlohmann::json&)> next)
{
    const auto call = m_server.request(QStringLiteral("POST"), path, token, body);
    const auto client = http();
    if (!call || !client) {
        fail(flow, Failure::Server, QStringLiteral("notConfigured"));
        return;
    }
    QPointer<SignIn> self(this);
    client->send(*call, [self, flow, next = std::move(next)](const HttpResult& result) {
        // A reply for a flow that has ended in the meantime is dropped, so it can neither revive
        // that flow nor disturb a newer one.
        if (!self || !self->isCurrent(flow))
            return;
        const ServerReply reply = HttpClient::jsonReply(result);
        if (const auto* error = std::get_if<AccountError>(&reply)) {
            self->fail(flow, Failure::Server, error->description());
            return;
        }
        next(std::get<nlohmann::json>(reply));
    });
}

// ok separates a reply that can't be used (false) from one that offers nothing (true with an empty
// list). The caller keeps its old list in the first case and clears it in the second.
QList<SignIn::Provider> SignIn::parseProviders(const QByteArray& body, bool* ok)
{
    *ok = false;
    if (!Json::nestingWithin(body)) {
        // Left unread like a reply that isn't JSON, but said, as the network layer says it of every other reply.
        Log::info(QStringLiteral("sign in: the providers reply is nested deeper than %1 levels; the offered providers "
                                 "stay as they were")
                      .arg(Json::maxNesting));
        return {};
    }
    const auto json = Json::parse(body);
    if (!json || !json->is_object())
        return {};
    *ok = true;
    // Two flags instead of a growing list fix the order and swallow duplicates: "google", "apple",
    // "google" gives Apple, Google. A server that merely reorders its names thus causes no change
    // signal in refreshProviders().
    bool apple = false;
    bool google = false;
    if (auto it = json->find("providers"); it != json->end() && it->is_array()) {
        for (const auto& name : *it) {
            if (!name.is_string())
                continue;
            apple = apple || name.get<std::string>() == "apple";
            google = google || name.get<std::string>() == "google";
        }
    }
    QList<Provider> out;
    if (apple)
        out << Provider::Apple;
    if (google)
        out << Provider::Google;
    return out;
}

void SignIn::refreshProviders(std::function<void()> done)
{
    const auto call = m_server.request(QStringLiteral("GET"), QStringLiteral("v1/auth/providers"));
    const auto client = http();
    // A previewed list must not be replaced by the server's, so no request is made then; done
    // still runs, at once.
    if (m_preview || !call || !client) {
        if (done)
            done();
        return;
    }
    QPointer<SignIn> self(this);
    client->send(*call, [self, done = std::move(done)](const HttpResult& result) {
        // A failed request carries no body and leaves the offered providers as they were.
        if (const auto* body = std::get_if<QByteArray>(&result); self && body) {
            bool ok = false;
            const auto providers = parseProviders(*body, &ok);
            if (ok && providers != self->m_available) {
                self->m_available = providers;
                emit self->availableChanged();
            }
        }
        // Outside the check of self on purpose: the caller hears of the end even when this object
        // is gone by then.
        if (done)
            done();
    });
}

// ---- Signing in ------------------------------------------------------------------------------------------

void SignIn::signIn(Provider provider, Mode mode, std::function<void(bool)> done)
{
    // The running sign-in goes on untouched; only the new caller is told false.
    if (isBusy()) {
        if (done)
            done(false);
        return;
    }
    auto flow = std::make_shared<Flow>();
    flow->provider = provider;
    flow->mode = mode;
    flow->done = std::move(done);
    // Must come before the first possible fail(), which ignores a flow that isn't current: the
    // failure of the random bytes below would otherwise go unreported and done would not run.
    m_flow = flow;
    setPhase({ Phase::Signing, provider, {} });
    if (m_services.usage)
        m_services.usage->record({ .name = QStringLiteral("account.sign_in_started"),
            .detail = { { QStringLiteral("provider"), rawValue(provider) } } });

    const auto random = Crypto::randomBytes(32);
    if (!random) {
        fail(flow, Failure::Server, QStringLiteral("no random bytes"));
        return;
    }
    flow->verifier = codeVerifier(*random);
    // The stored user token ties the sign-in to this installation; without one the app token stands in.
    if (!m_services.keychain) {
        begin(flow, m_server.appToken());
        return;
    }
    QPointer<SignIn> self(this);
    m_services.keychain->userToken([self, flow](const SecretStore::ReadResult& r) {
        if (!self || !self->isCurrent(flow))
            return;
        // An entry that exists but is empty is treated like none at all, as is a keyring that
        // can't be read.
        const bool found = r.status == SecretStore::Status::Found && !r.value.isEmpty();
        self->begin(flow, found ? r.value : self->m_server.appToken());
    });
}

void SignIn::begin(std::shared_ptr<Flow> flow, const QString& bearer)
{
    const nlohmann::json body = { { "challenge", codeChallenge(flow->verifier).toStdString() },
        { "mode", rawValue(flow->mode).toStdString() } };
    QPointer<SignIn> self(this);
    post(flow, QStringLiteral("v1/auth/") + rawValue(flow->provider) + QStringLiteral("/begin"), bearer, body,
        [self, flow](const nlohmann::json& reply) {
            const auto url = stringField(reply, "url");
            const auto state = stringField(reply, "state");
            // An empty state would let any page or local program end the sign-in with a code of its choice.
            if (!url || !state || state->empty()) {
                self->fail(flow, Failure::Server, QStringLiteral("incomplete begin reply"));
                return;
            }
            const QUrl page(QString::fromStdString(*url), QUrl::StrictMode);
            // The page goes to the desktop's URL opener, which would run whatever its scheme names.
            if (!HttpClient::isSafeAddress(page)) {
                self->fail(flow, Failure::Server, QStringLiteral("the sign-in page is not an https address"));
                return;
            }
            // The state has to be in place before the browser opens, because handleCallback()
            // compares the callback with it.
            flow->state = QString::fromStdString(*state);
            if (!self->m_services.browser || !self->m_services.browser->openUrl(page)) {
                self->fail(flow, Failure::Server, QStringLiteral("the browser could not be opened"));
                return;
            }
            // Until here handleCallback() turns callbacks away and cancel() does nothing; both act
            // only while the browser is being waited for.
            self->setWaiting(true);
            if (self->m_services.scheduler) {
                flow->timeout = self->m_services.scheduler->after(browserTimeout, [self, flow] {
                    if (!self || !self->isCurrent(flow))
                        return;
                    // The timer has just fired, so its id is cleared before fail() would try to
                    // cancel it.
                    flow->timeout = 0;
                    self->fail(flow, Failure::Cancelled);
                });
            }
        });
}

// Accepts exactly one argument with the application's own scheme; any other command line gives
// nothing. QUrl lowercases the scheme, so its case in the argument doesn't matter. Whether the
// link belongs to a sign-in is left to handleCallback().
std::optional<QUrl> SignIn::callbackIn(const QStringList& arguments)
{
    if (arguments.size() != 1)
        return std::nullopt;
    const QUrl url(arguments.first(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("brevanto"))
        return std::nullopt;
    return url;
}

void SignIn::handleCallback(const QUrl& url)
{
    // A copy of the pointer, since fail() resets m_flow while this method still works with the
    // flow.
    const auto flow = m_flow;
    if (!flow || !m_waitingForBrowser) {
        Log::info(QStringLiteral("sign in: a browser callback came while no sign-in waits; ignored"));
        return;
    }
    const QUrlQuery query(url);
    // Tells a missing item (nothing) from an empty one (""). When a name occurs twice, the first
    // one counts.
    auto item = [&query](const QString& name) -> std::optional<QString> {
        for (const auto& pair : query.queryItems(QUrl::FullyDecoded))
            if (pair.first == name)
                return pair.second;
        return std::nullopt;
    };
    const auto state = item(QStringLiteral("state"));
    // A callback with the wrong state does not end the sign-in: it keeps waiting, so the right
    // callback can still come until the timeout.
    if (!state || state->isEmpty() || *state != flow->state) {
        Log::info(QStringLiteral("sign in: a browser callback for another sign-in was ignored"));
        return;
    }
    // From here a repeated callback is ignored, and with the timer stopped the timeout can't cut
    // off the exchange of the code.
    setWaiting(false);
    if (flow->timeout && m_services.scheduler)
        m_services.scheduler->cancel(std::exchange(flow->timeout, 0));
    // An error takes precedence over a code in the same callback. The provider's own text isn't
    // logged, just that there was an error.
    if (const auto error = item(QStringLiteral("error"))) {
        if (*error == QLatin1String("cancelled"))
            fail(flow, Failure::Cancelled);
        else if (*error == QLatin1String("no_account"))
            fail(flow, Failure::NoAccount);
        else
            fail(flow, Failure::Server, QStringLiteral("the provider reported an error"));
        return;
    }
    const auto code = item(QStringLiteral("code"));
    if (!code || code->isEmpty()) {
        fail(flow, Failure::Server, QStringLiteral("no code in the callback"));
        return;
    }
    finish(flow, *code);
}

void SignIn::cancel()
{
    // While a request runs instead of the browser, this does nothing and the sign-in continues.
    if (m_flow && m_waitingForBrowser)
        fail(m_flow, Failure::Cancelled);
}

void SignIn::finish(std::shared_ptr<Flow> flow, const QString& code)
{
    const nlohmann::json body = { { "code", code.toStdString() }, { "verifier", flow->verifier.toStdString() } };
    QPointer<SignIn> self(this);
    // The token is left empty, so the request carries no Authorization header; the code and the
    // verifier identify the sign-in.
    post(flow, QStringLiteral("v1/auth/finish"), {}, body, [self, flow](const nlohmann::json& reply) {
        // A missing token and one that isn't text both become "", which selects the first of the
        // two log reasons below.
        const QString token = QString::fromStdString(stringField(reply, "token").value_or(std::string()));
        if (!Account::isUsableToken(token)) {
            // A token that would not fit a header would break every later request: it is never stored.
            self->fail(flow, Failure::Server,
                token.isEmpty() ? QStringLiteral("no token in the finish reply")
                                : QStringLiteral("the finish reply's token is not usable"));
            return;
        }
        self->bind(flow, token, reply);
    });
}

void SignIn::bind(std::shared_ptr<Flow> flow, const QString& token, const nlohmann::json& reply)
{
    // With no account there is nowhere to keep the token, so this is reported like a keyring that
    // refused it.
    if (!m_services.account) {
        fail(flow, Failure::Keyring);
        return;
    }
    QPointer<SignIn> self(this);
    // The identity is written only once the keyring holds the token: a sign-in that can't keep its token
    // must not look signed in.
    m_services.account->adopt(token, [self, flow, reply](bool stored) {
        if (!self || !self->isCurrent(flow))
            return;
        if (!stored) {
            self->fail(flow, Failure::Keyring);
            return;
        }
        const QString raw = rawValue(flow->provider);
        // Stays an empty object when no identity matches the provider. The sign-in still succeeds
        // then, with no email and with privateEmail false.
        nlohmann::json identity = nlohmann::json::object();
        if (const auto it = reply.find("identities"); it != reply.end() && it->is_array()) {
            for (const auto& candidate : *it) {
                // The first match wins. A candidate without a provider compares unequal, because
                // an empty optional never equals a string.
                if (candidate.is_object() && stringField(candidate, "provider") == raw.toStdString()) {
                    identity = candidate;
                    break;
                }
            }
        }
        self->m_lastSignInWasNew = boolField(reply, "isNewUser");
        self->m_provider = flow->provider;
        const auto email = stringField(identity, "email");
        self->m_email = email ? std::optional<QString>(QString::fromStdString(*email)) : std::nullopt;
        self->m_privateEmail = boolField(identity, "privateEmail");
        if (Defaults* d = self->m_services.defaults) {
            d->set(Keys::accountProvider, raw);
            // Without the removal, an email left from an earlier sign-in would be loaded as this
            // account's at the next start.
            if (self->m_email)
                d->set(Keys::accountEmail, *self->m_email);
            else
                d->remove(Keys::accountEmail);
            d->set(Keys::accountPrivateEmail, self->m_privateEmail);
            const auto profile = reply.find("profile");
            if (profile != reply.end() && profile->is_object()) {
                const auto name = stringField(*profile, "name");
                const QString current = d->string(Keys::profileName).value_or(QString());
                // A returning user's own name stays; a new account takes the server's.
                if (name && !name->empty() && (self->m_lastSignInWasNew || current.isEmpty()))
                    d->set(Keys::profileName, QString::fromStdString(*name));
            }
        }
        // Sent after both the members and the preferences are written, so listeners find the same
        // identity in either place.
        emit self->identityChanged();
        if (const auto userId = stringField(reply, "userId"); userId && self->m_services.useAccount)
            self->m_services.useAccount(QString::fromStdString(*userId));
        // Lifts the pause that signOut() puts on the account, before succeed() tells the caller
        // that the sign-in is complete.
        if (self->m_services.account->isPaused())
            self->m_services.account->resumeAfterOnboarding();
        self->succeed(flow, self->m_lastSignInWasNew);
    });
}

void SignIn::succeed(std::shared_ptr<Flow> flow, bool isNew)
{
    // The flow is given up before any signal goes out, so listeners already see it ended. The
    // parameter keeps it alive for the rest of the method.
    m_flow.reset();
    setWaiting(false);
    setPhase({});
    if (m_services.usage)
        m_services.usage->record({ .name = QStringLiteral("account.signed_in"),
            .detail = { { QStringLiteral("provider"), rawValue(flow->provider) },
                { QStringLiteral("new"), isNew ? QStringLiteral("yes") : QStringLiteral("no") } } });
    // Comes last, when waiting, phase and m_flow are back at rest, so the callback may start
    // another sign-in.
    if (flow->done)
        flow->done(true);
}

void SignIn::fail(std::shared_ptr<Flow> flow, Failure failure, const QString& reason)
{
    // Makes a second failure of the same flow harmless: done is not called twice and a newer
    // sign-in keeps its phase.
    if (!isCurrent(flow))
        return;
    if (flow->timeout && m_services.scheduler)
        m_services.scheduler->cancel(std::exchange(flow->timeout, 0));
    m_flow.reset();
    setWaiting(false);
    const QString provider = rawValue(flow->provider);
    auto record = [this, &provider](const QString& name) {
        if (m_services.usage)
            m_services.usage->record({ .name = name, .detail = { { QStringLiteral("provider"), provider } } });
    };
    switch (failure) {
    // Giving up or letting the time run out is no error: the phase returns to rest without a
    // message, a log line or a usage event.
    case Failure::Cancelled:
        setPhase({});
        break;
    case Failure::NoAccount:
        setPhase({ Phase::NoAccount, flow->provider, {} });
        record(QStringLiteral("account.login_no_account"));
        break;
    case Failure::Server:
        // The reason goes into the log alone; the phase carries a fixed text from AccountTexts.
        Log::info(QStringLiteral("sign in didn't finish: ") + reason);
        setPhase({ Phase::Failed, flow->provider, AccountTexts::signInFailed });
        record(QStringLiteral("account.sign_in_failed"));
        break;
    case Failure::Keyring:
        Log::info(QStringLiteral("sign in didn't finish: couldn't store the token"));
        setPhase({ Phase::Failed, flow->provider, AccountTexts::noKeyring });
        record(QStringLiteral("account.sign_in_failed"));
        break;
    }
    if (flow->done)
        flow->done(false);
}

// ---- Signing out -----------------------------------------------------------------------------------------

void SignIn::signOut(std::function<void()> done)
{
    // One sign-out at a time: a second request joins the running one.
    const bool running = !m_signOutWaiters.empty();
    // Stored even when empty, because a non-empty list is what marks a sign-out as running. Empty
    // entries are skipped when the waiters are called.
    m_signOutWaiters.push_back(std::move(done));
    if (running)
        return;
    // Has to come before forget(), which clears the provider named here.
    if (m_services.usage)
        m_services.usage->record({ .name = QStringLiteral("account.signed_out"),
            .detail = { { QStringLiteral("provider"), m_provider ? rawValue(*m_provider) : QStringLiteral("?") } } });
    // Everything on this computer happens at once; the server only hears of it afterwards, in the background.
    if (m_services.account)
        m_services.account->setPaused(true);
    forget();
    QPointer<SignIn> self(this);
    auto local = [self](const QString& token) {
        if (!self)
            return;
        // Comes before adopt(std::nullopt): pending events are taken for the outgoing token while
        // the account still has it.
        self->tellServer(token);
        if (self->m_services.account)
            self->m_services.account->adopt(std::nullopt);
        emit self->signedOut();
        // The list is emptied before the waiters run, so one that calls signOut() begins a new
        // sign-out instead of changing the list under the loop.
        for (auto& waiter : std::exchange(self->m_signOutWaiters, {}))
            if (waiter)
                waiter();
    };
    if (!m_services.keychain) {
        local(QString());
        return;
    }
    m_services.keychain->userToken([local](const SecretStore::ReadResult& r) {
        // A token that can't be read becomes "". The server then gets no sign-out request, but the
        // local sign-out still completes.
        local(r.status == SecretStore::Status::Found ? r.value : QString());
    });
}

void SignIn::tellServer(const QString& token)
{
    // What was recorded under the outgoing account goes up with its own token, once (the queue is taken at
    // once, so nothing of the next account joins it); then the server hears of the sign-out. Its answer changes
    // nothing here, and each request ends by its deadline.
    const auto call = token.isEmpty()
        ? std::nullopt
        : m_server.request(QStringLiteral("POST"), QStringLiteral("v1/auth/signout"), token);
    QPointer<SignIn> self(this);
    auto notify = [self, call] {
        // The request was built above with the outgoing token, but the client is made only now:
        // handOver() may call this much later, when this object could be gone, and then nothing is
        // sent.
        const auto client = self ? self->http() : std::nullopt;
        if (call && client)
            client->send(*call, [](const HttpResult&) {});
    };
    if (m_services.activity)
        m_services.activity->handOver(token, notify);
    else
        notify();
}

void SignIn::clearMessage()
{
    // Clears the message of a failed attempt, but leaves the phase of a running sign-in alone.
    if (!isBusy())
        setPhase({});
}

void SignIn::forget()
{
    // Decides only about the signal. The stored keys are checked separately below, since they may
    // hold values that loadIdentity() rejected, such as an unknown provider.
    const bool had = m_provider || m_email || m_privateEmail;
    m_provider.reset();
    m_email.reset();
    m_privateEmail = false;
    if (Defaults* d = m_services.defaults) {
        for (const QString& key : { Keys::accountProvider, Keys::accountEmail, Keys::accountPrivateEmail })
            if (d->contains(key))
                d->remove(key);
    }
    if (had)
        emit identityChanged();
}

void SignIn::previewOffering(const QList<Provider>& providers)
{
    // Set even when the list is unchanged, and not reset in this class's code here:
    // refreshProviders() asks the server no more.
    m_preview = true;
    if (m_available != providers) {
        m_available = providers;
        emit availableChanged();
    }
}

} // namespace brevanto
