#include "account/activity.h"

#include "account/account.h"
#include "core/bundleinfo.h"
#include "core/files.h"
#include "core/json.h"
#include "core/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>

namespace brevanto {

namespace {

constexpr Duration quietDelay { 15000 };
constexpr Duration busyDelay { 1000 };
constexpr Duration retryDelay { 60000 };
constexpr std::size_t busyCount = 20;

bool optionalString(const nlohmann::json& object, const char* key)
{
    const auto it = object.find(key);
    return it == object.end() || it->is_string();
}

// One event of the file in today's form, or nothing when it is not a valid event. The queue file of
// earlier versions named the fields "event", "from" and "to" and wrote dates with milliseconds.
std::optional<nlohmann::json> decodeEvent(nlohmann::json e)
{
    if (!e.is_object())
        return std::nullopt;
    for (const auto& [old, now] : { std::pair { "event", "type" }, std::pair { "from", "sourceLanguage" },
             std::pair { "to", "targetLanguage" } }) {
        if (e.contains(old) && !e.contains(now)) {
            e[now] = e[old];
            e.erase(old);
        }
    }
    const auto type = e.find("type");
    const auto at = e.find("at");
    if (type == e.end() || !type->is_string() || at == e.end() || !at->is_string())
        return std::nullopt;
    const QDateTime date = QDateTime::fromString(QString::fromStdString(at->get<std::string>()), Qt::ISODateWithMs);
    if (!date.isValid())
        return std::nullopt;
    *at = date.toUTC().toString(Qt::ISODate).toStdString();
    if (!optionalString(e, "app") || !optionalString(e, "sourceLanguage") || !optionalString(e, "targetLanguage")
        || !optionalString(e, "tone"))
        return std::nullopt;
    if (const auto chars = e.find("chars"); chars != e.end() && !chars->is_number_integer())
        return std::nullopt;
    if (const auto detail = e.find("detail"); detail != e.end()) {
        if (!detail->is_object())
            return std::nullopt;
        for (const auto& value : *detail)
            if (!value.is_string())
                return std::nullopt;
    }
    return e;
}

} // namespace

Activity::Activity(const Server& server, Scheduler& scheduler, QString dataFolder)
    : m_server(server), m_scheduler(scheduler), m_file(QDir(dataFolder).filePath(QStringLiteral("pending-events.json")))
{ }

Activity::~Activity()
{
    m_scheduler.cancel(m_flushTimer);
}

nlohmann::json Activity::encode(const UsageEvent& event, const QDateTime& at)
{
    nlohmann::json e
        = { { "type", event.name.toStdString() }, { "at", at.toUTC().toString(Qt::ISODate).toStdString() } };
    auto optionalText = [&e](const char* name, const QString& value) {
        if (!value.isEmpty())
            e[name] = value.toStdString();
    };
    optionalText("app", event.app);
    optionalText("sourceLanguage", event.from);
    optionalText("targetLanguage", event.to);
    optionalText("tone", event.tone);
    if (event.chars)
        e["chars"] = *event.chars;
    if (!event.detail.isEmpty()) {
        nlohmann::json detail = nlohmann::json::object();
        for (auto it = event.detail.cbegin(); it != event.detail.cend(); ++it)
            detail[it.key().toStdString()] = it.value().toStdString();
        e["detail"] = std::move(detail);
    }
    return e;
}

void Activity::load()
{
    if (m_loaded)
        return;
    m_loaded = true;
    // What a write cut short by a crash left beside the file.
    Files::removeStaleTemporaries(
        QFileInfo(m_file).absolutePath(), QRegularExpression(QRegularExpression::escape(QFileInfo(m_file).fileName())));
    QFile file(m_file);
    if (!file.exists())
        return;
    if (file.size() > maxFileBytes) {
        // Never written by this application: not read at all, so that it costs neither the time nor the memory.
        setAside(QStringLiteral("is larger than any queue (%1 bytes)").arg(file.size()), {});
        return;
    }
    const Files::Contents read = Files::read(m_file);
    if (read.status == Files::Contents::Status::Missing)
        return;
    if (read.status == Files::Contents::Status::NotRegular) {
        // A FIFO or the like holds no queue: out of the way, like a damaged file.
        setAside(QStringLiteral("is not a regular file"), {});
        return;
    }
    if (read.status != Files::Contents::Status::Read) {
        // Its events are unknown, so nothing is written over it; this session's events stay in memory.
        m_fileLeftAlone = true;
        Log::info(QStringLiteral("activity: couldn't read %1; leaving it alone and keeping events in memory")
                      .arg(QFileInfo(m_file).fileName()));
        return;
    }
    const QByteArray& data = read.bytes;
    // Text that is not JSON, or nested deeper than any queue, counts as damaged as a whole.
    const auto json = Json::parse(data);
    const bool isList = json && json->is_array();
    std::deque<Entry> queue;
    std::size_t damaged = isList ? 0 : 1;
    if (isList) {
        for (const auto& e : *json) {
            auto decoded = decodeEvent(e);
            if (!decoded) {
                ++damaged;
                continue;
            }
            std::string text = decoded->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            queue.push_back({ std::move(*decoded), std::move(text) });
        }
    }
    if (damaged == 0) {
        m_queue = std::move(queue);
        return;
    }
    setAside(QStringLiteral("was damaged"), std::move(queue));
}

void Activity::setAside(const QString& what, std::deque<Entry> good)
{
    // The next write replaces the file: what could not be read is kept in a copy first.
    const QString name = QFileInfo(m_file).fileName();
    const auto aside = Files::setAside(m_file, m_file + QStringLiteral(".damaged"));
    if (!aside) {
        // Its good events are not taken either: they would be sent again from the file at the next start.
        m_fileLeftAlone = true;
        Log::info(QStringLiteral("activity: %1 %2 and couldn't be set aside; leaving it alone and keeping events in "
                                 "memory")
                      .arg(name, what));
        return;
    }
    Log::info(QStringLiteral("activity: %1 %2; set aside as %3, %4 events kept")
                  .arg(name, what, QFileInfo(*aside).fileName())
                  .arg(good.size()));
    m_queue = std::move(good);
}

void Activity::write()
{
    if (m_fileLeftAlone)
        return;
    QByteArray out;
    qsizetype length = 2;
    for (const Entry& e : m_queue)
        length += qsizetype(e.text.size()) + 1;
    out.reserve(length);
    out += '[';
    for (std::size_t i = 0; i < m_queue.size(); ++i) {
        if (i)
            out += ',';
        out.append(m_queue[i].text.data(), qsizetype(m_queue[i].text.size()));
    }
    out += ']';
    // The file is always either the old queue or the new one, whole.
    errno = 0;
    const bool written = Files::writeAtomically(m_file, out);
    const int error = written ? 0 : (errno != 0 ? errno : EIO);
    if (error == 0) {
        m_writeFailing = false;
        return;
    }
    // Once per run of failures (a read-only folder, a full disk): the events stay queued in memory.
    if (!std::exchange(m_writeFailing, true))
        Log::info(QStringLiteral("activity: couldn't write %1 (%2); keeping events in memory")
                      .arg(QFileInfo(m_file).fileName(), QString::fromLocal8Bit(std::strerror(error))));
}

void Activity::record(const UsageEvent& event)
{
    if (!m_server.isConfigured())
        return;
    load();
    nlohmann::json e = encode(event, m_scheduler.wallNow());
    std::string text = e.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    m_queue.push_back({ std::move(e), std::move(text) });
    if (m_queue.size() > capacity) {
        const std::size_t extra = m_queue.size() - capacity;
        m_queue.erase(m_queue.begin(), m_queue.begin() + std::ptrdiff_t(extra));
        m_inFlight = m_inFlight > extra ? m_inFlight - extra : 0;
    }
    write();
    scheduleFlush(m_queue.size() < busyCount ? quietDelay : busyDelay);
}

void Activity::scheduleFlush(Duration delay)
{
    m_scheduler.cancel(m_flushTimer);
    m_flushTimer = m_scheduler.after(delay, [this] {
        m_flushTimer = 0;
        flush();
    });
}

nlohmann::json Activity::body(std::size_t from, std::size_t count) const
{
    nlohmann::json events = nlohmann::json::array();
    for (std::size_t i = from; i < from + count && i < m_queue.size(); ++i)
        events.push_back(m_queue[i].object);
    return { { "appVersion", BundleInfo::version.toStdString() }, { "events", std::move(events) } };
}

void Activity::removeFront(std::size_t count)
{
    count = std::min(count, m_queue.size());
    m_queue.erase(m_queue.begin(), m_queue.begin() + std::ptrdiff_t(count));
    write();
}

void Activity::flush()
{
    load();
    if (m_sending || m_queue.empty() || !m_server.isConfigured() || !m_account)
        return;
    m_sending = true;
    sendNext();
}

void Activity::sendNext()
{
    m_inFlight = std::min(batchSize, m_queue.size());
    const LifetimeGuard::Watch alive = m_lifetime.watch();
    m_account->authorized(QStringLiteral("POST"), QStringLiteral("v1/events"), body(0, m_inFlight), 202,
        [this, alive](const Account::Reply& reply) {
            if (!alive)
                return;
            const std::size_t sent = std::exchange(m_inFlight, 0);
            const auto* error = std::get_if<AccountError>(&reply);
            if (error && *error == AccountError { AccountError::Http, 400 }) {
                Log::info(QStringLiteral("activity: dropped %1 events the server refused").arg(sent));
            } else if (error) {
                Log::info(
                    QStringLiteral("activity: %1 events waiting (%2)").arg(m_queue.size()).arg(error->description()));
                scheduleFlush(retryDelay);
                m_sending = false;
                return;
            }
            // Events recorded meanwhile stand behind the batch and stay.
            removeFront(sent);
            if (m_queue.empty()) {
                m_sending = false;
                return;
            }
            sendNext();
        });
}

void Activity::discardPending()
{
    load(); // a file that can't be read is never written over, not even with an empty queue
    m_queue.clear();
    m_inFlight = 0;
    write();
}

void Activity::handOver(const QString& token, std::function<void()> done)
{
    load();
    // The batch that a running upload carries goes with that upload (under the same token).
    auto rest = std::make_shared<std::deque<Entry>>(m_queue.begin() + std::ptrdiff_t(m_inFlight), m_queue.end());
    discardPending();
    if (rest->empty() || token.isEmpty() || !m_account) {
        m_scheduler.post(std::move(done));
        return;
    }
    sendHandOver(std::move(rest), token, std::move(done));
}

void Activity::sendHandOver(std::shared_ptr<std::deque<Entry>> rest, QString token, std::function<void()> done)
{
    const std::size_t count = std::min(batchSize, rest->size());
    nlohmann::json events = nlohmann::json::array();
    for (std::size_t i = 0; i < count; ++i)
        events.push_back((*rest)[i].object);
    nlohmann::json payload = { { "appVersion", BundleInfo::version.toStdString() }, { "events", std::move(events) } };
    const LifetimeGuard::Watch alive = m_lifetime.watch();
    m_account->send(QStringLiteral("POST"), QStringLiteral("v1/events"), token, payload, 202,
        [this, alive, rest, token, count, done](const Account::Reply& reply) {
            if (!alive)
                return;
            const auto* error = std::get_if<AccountError>(&reply);
            if (error && *error != AccountError { AccountError::Http, 400 }) {
                Log::info(QStringLiteral("activity: %1 events of the signed-out account dropped (%2)")
                              .arg(rest->size())
                              .arg(error->description()));
                done();
                return;
            }
            rest->erase(rest->begin(), rest->begin() + std::ptrdiff_t(count));
            if (rest->empty()) {
                done();
                return;
            }
            sendHandOver(rest, token, done);
        });
}

std::size_t Activity::pendingCount()
{
    load();
    return m_queue.size();
}

} // namespace brevanto
