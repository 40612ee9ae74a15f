#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace brevanto {

// Generic-password items identified by a service and an account name. Every call answers later, on the
// main thread and never inline: a store may need a D-Bus round trip, a service activation or an unlock
// prompt, none of which may hold up the event loop.
class SecretStore {
public:
    enum class Status {
        Found,
        NotFound, // the store is unlocked and answered: there is no such item
        Unavailable, // no store, a locked store, a dismissed or failed unlock, an error, or data that is not text
    };
    struct ReadResult {
        Status status = Status::Unavailable;
        QString value;
        // For Found: the other values kept under the same service and account (in other collections of the
        // store), in the store's order, each once and none equal to `value`.
        QStringList others;
    };

    virtual ~SecretStore() = default;

    // Every item with this service and account: the first the store gives in `value`, any others in `others`.
    virtual void read(const QString& service, const QString& account, std::function<void(ReadResult)> done) = 0;
    // Stores the value, replacing an existing item only once the new one is stored; done(false) on failure.
    virtual void save(
        const QString& service, const QString& account, const QString& value, std::function<void(bool)> done)
        = 0;
    // Deletes the item; done(true) when none is left.
    virtual void remove(const QString& service, const QString& account, std::function<void(bool)> done) = 0;

    // Calls `removed` on the main loop each time the store reports that an item was deleted (by this program
    // or another; which one is not said), for as long as the returned handle is kept. A store that reports
    // nothing returns no handle and never calls.
    using Watch = std::shared_ptr<void>;
    [[nodiscard]] virtual Watch watchRemovals(std::function<void()> removed)
    {
        (void)removed;
        return {};
    }
};

} // namespace brevanto
