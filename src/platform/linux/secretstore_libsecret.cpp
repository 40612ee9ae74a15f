#include "platform/linux/secretstore_libsecret.h"

#include "core/serialworker.h"
#include "core/text.h"

#include "platform/linux/glib.h"

#include <QDBusConnection>
#include <QObject>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace brevanto {

namespace {

const SecretSchema* schema()
{
    static const SecretSchema s = { "com.brevanto.app.Secret", SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            { "service", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { "account", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING },
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr };
    return &s;
}

void clearError(GError*& error)
{
    if (error)
        g_error_free(error);
    error = nullptr;
}

// One synchronous D-Bus call to the Secret Service; nothing on any error.
GVariant* callService(GDBusConnection* bus, const char* name, const char* path, const char* interface,
    const char* method, GVariant* parameters, const char* replyType, GCancellable* cancellable)
{
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, name, path, interface, method, parameters,
        G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE, -1, cancellable, &error);
    clearError(error);
    return reply;
}

// The collection new items go to, and whether it is locked, asked afresh (the library's cached properties
// are not updated on this thread). Nothing when the service does not say; "/" when there is none.
struct DefaultCollection {
    QByteArray path;
    bool locked = true;
};
std::optional<DefaultCollection> defaultCollection(SecretService* service, GCancellable* cancellable)
{
    GDBusProxy* proxy = G_DBUS_PROXY(service);
    GDBusConnection* bus = g_dbus_proxy_get_connection(proxy);
    const char* name = g_dbus_proxy_get_name(proxy);
    GVariant* alias = callService(bus, name, "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "ReadAlias",
        g_variant_new("(s)", "default"), "(o)", cancellable);
    if (!alias)
        return std::nullopt;
    const gchar* path = nullptr;
    g_variant_get(alias, "(&o)", &path);
    DefaultCollection collection { QByteArray(path), false };
    g_variant_unref(alias);
    if (collection.path == "/")
        return collection;
    GVariant* locked = callService(bus, name, collection.path.constData(), "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"), "(v)", cancellable);
    if (!locked)
        return std::nullopt;
    GVariant* value = nullptr;
    g_variant_get(locked, "(v)", &value);
    if (!g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) {
        g_variant_unref(value);
        g_variant_unref(locked);
        return std::nullopt;
    }
    collection.locked = g_variant_get_boolean(value);
    g_variant_unref(value);
    g_variant_unref(locked);
    return collection;
}

// Whether the default collection is unlocked, asking the service to unlock it when it is not (it may
// show a prompt; a plain keyring opens without one). False for a dismissed or failed unlock.
bool unlockDefaultCollection(SecretService* service, GCancellable* cancellable)
{
    const auto collection = defaultCollection(service, cancellable);
    if (!collection)
        return false;
    if (!collection->locked)
        return true;
    GError* error = nullptr;
    SecretCollection* object = secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, cancellable, &error);
    clearError(error);
    if (!object)
        return false;
    GList* objects = g_list_append(nullptr, object);
    secret_service_unlock_sync(service, objects, cancellable, nullptr, &error);
    clearError(error);
    g_list_free(objects);
    g_object_unref(object);
    const auto after = defaultCollection(service, cancellable);
    return after && !after->locked;
}

// The items with these attributes. Locked ones are asked to be unlocked (the service may show a
// prompt); a dismissed prompt leaves them locked, which is not the same as missing.
GList* search(SecretService* service, const QByteArray& s, const QByteArray& a, GCancellable* cancellable, bool* ok)
{
    GHashTable* attributes
        = secret_attributes_build(schema(), "service", s.constData(), "account", a.constData(), nullptr);
    GError* error = nullptr;
    GList* items = secret_service_search_sync(service, schema(), attributes,
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS),
        cancellable, &error);
    g_hash_table_unref(attributes);
    *ok = error == nullptr;
    clearError(error);
    return items;
}

SecretStore::ReadResult lookup(const QByteArray& s, const QByteArray& a, GCancellable* cancellable)
{
    using Status = SecretStore::Status;
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancellable, &error);
    if (!service) {
        clearError(error);
        return { Status::Unavailable, {} };
    }
    SecretStore::ReadResult result { Status::Unavailable, {} };
    bool ok = false;
    GList* items = search(service, s, a, cancellable, &ok);
    // Nothing found means "no such item" only once the collection it would be in is open: a locked one
    // may hide it.
    if (ok && !items && unlockDefaultCollection(service, cancellable)) {
        items = search(service, s, a, cancellable, &ok);
        if (ok && !items)
            result.status = Status::NotFound;
    }
    // Every item, not only the first: the same account may be kept in more than one collection (a login and a
    // session keyring), and which one holds the value the caller needs is for the caller to tell.
    for (GList* l = ok ? items : nullptr; l; l = l->next) {
        auto* item = static_cast<SecretItem*>(l->data);
        if (secret_item_get_locked(item))
            continue;
        SecretValue* value = secret_item_get_secret(item);
        if (!value)
            continue;
        gsize length = 0;
        const gchar* data = secret_value_get(value, &length);
        const QByteArray bytes(data, static_cast<qsizetype>(length));
        secret_value_unref(value);
        if (!Text::isValidUtf8(bytes))
            continue;
        const QString text = QString::fromUtf8(bytes);
        if (result.status != Status::Found)
            result = { Status::Found, text, {} };
        else if (text != result.value && !result.others.contains(text))
            result.others << text;
    }
    g_list_free_full(items, g_object_unref);
    g_object_unref(service);
    return result;
}

} // namespace

// Hands the Secret Service's ItemDeleted signals, of any collection, to the watchers still kept (QtDBus
// delivers signals only to slots; the slot leaves out the item's path, which it has no use for).
class SecretRemovals final : public QObject {
    Q_OBJECT
public:
    SecretRemovals()
    {
        QDBusConnection::sessionBus().connect(QStringLiteral("org.freedesktop.secrets"), QString(),
            QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("ItemDeleted"), this,
            SLOT(itemDeleted()));
    }

    SecretStore::Watch add(std::function<void()> removed)
    {
        auto watch = std::make_shared<std::function<void()>>(std::move(removed));
        std::erase_if(m_watchers, [](const auto& w) { return w.expired(); });
        m_watchers.push_back(watch);
        return watch;
    }

public slots:
    void itemDeleted()
    {
        // A watcher may let its own handle or another's go meanwhile: each is taken while it runs.
        const auto watchers = m_watchers;
        for (const auto& weak : watchers) {
            if (const auto removed = weak.lock())
                (*removed)();
        }
    }

private:
    std::vector<std::weak_ptr<std::function<void()>>> m_watchers;
};

struct LibsecretStore::Impl {
    struct Unref {
        void operator()(GCancellable* c) const { g_object_unref(c); }
    };
    std::unique_ptr<GCancellable, Unref> cancellable { g_cancellable_new() };
    SerialWorker worker; // joined before the cancellable goes
    std::unique_ptr<SecretRemovals> removals; // made on the first watch

    ~Impl()
    {
        worker.dropPending();
        g_cancellable_cancel(cancellable.get());
    }

    // Runs work on the worker thread and hands its result to done on this object's thread.
    template<typename Result> void enqueue(std::function<Result(GCancellable*)> work, std::function<void(Result)> done)
    {
        auto result = std::make_shared<Result>();
        worker.run([result, work = std::move(work), c = cancellable.get()] { *result = work(c); },
            [result, done = std::move(done)] {
                if (done)
                    done(std::move(*result));
            });
    }
};

LibsecretStore::LibsecretStore() : m(std::make_unique<Impl>())
{ }

LibsecretStore::~LibsecretStore() = default;

void LibsecretStore::read(const QString& service, const QString& account, std::function<void(ReadResult)> done)
{
    m->enqueue<ReadResult>(
        [s = service.toUtf8(), a = account.toUtf8()](GCancellable* cancellable) { return lookup(s, a, cancellable); },
        std::move(done));
}

void LibsecretStore::save(
    const QString& service, const QString& account, const QString& value, std::function<void(bool)> done)
{
    m->enqueue<bool>(
        [s = service.toUtf8(), a = account.toUtf8(), v = value.toUtf8()](GCancellable* cancellable) {
            const QByteArray label = "Brevanto: " + a;
            GError* error = nullptr;
            // Storing an item with the same attributes replaces the old one in one step. A locked collection
            // is asked to be unlocked first; a dismissed prompt fails the call.
            const gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.constData(),
                v.constData(), cancellable, &error, "service", s.constData(), "account", a.constData(), nullptr);
            clearError(error);
            return ok != FALSE;
        },
        std::move(done));
}

void LibsecretStore::remove(const QString& service, const QString& account, std::function<void(bool)> done)
{
    m->enqueue<bool>(
        [s = service.toUtf8(), a = account.toUtf8()](GCancellable* cancellable) {
            GError* error = nullptr;
            secret_password_clear_sync(
                schema(), cancellable, &error, "service", s.constData(), "account", a.constData(), nullptr);
            if (error) {
                g_error_free(error);
                return false;
            }
            return true;
        },
        std::move(done));
}

SecretStore::Watch LibsecretStore::watchRemovals(std::function<void()> removed)
{
    if (!m->removals)
        m->removals = std::make_unique<SecretRemovals>();
    return m->removals->add(std::move(removed));
}

void LibsecretStore::finish(std::chrono::milliseconds bound)
{
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::thread deadline([&] {
        std::unique_lock lock(mutex);
        if (!finished.wait_for(lock, bound, [&] { return done; }))
            g_cancellable_cancel(m->cancellable.get());
    });
    m->worker.finish();
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    finished.notify_all();
    deadline.join();
    // Nothing runs now: calls made from here on are not cancelled.
    g_cancellable_reset(m->cancellable.get());
}

} // namespace brevanto

#include "secretstore_libsecret.moc"
