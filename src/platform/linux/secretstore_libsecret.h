#pragma once

#include "platform/secretstore.h"

#include <chrono>
#include <memory>

namespace brevanto {

// Secrets on the desktop's Secret Service (gnome-keyring, KWallet's bridge...) through libsecret. Each item
// carries the attributes "service" and "account". libsecret's calls run one after the other on a worker
// thread of this object (they may wait for a service activation or an unlock prompt); answers come back
// on the thread that made the object, through its event loop. A lookup searches every collection and gives
// every item it finds; it tells "no such item" only when the default collection is unlocked: a locked
// collection or a dismissed unlock reads as unavailable. Removals
// are reported from the service's ItemDeleted signal of any collection, on the session bus.
class LibsecretStore final : public SecretStore {
public:
    LibsecretStore();
    // Cancels the call in progress (an unlock prompt is dismissed) and drops calls not yet started.
    ~LibsecretStore() override;

    void read(const QString& service, const QString& account, std::function<void(ReadResult)> done) override;
    void save(
        const QString& service, const QString& account, const QString& value, std::function<void(bool)> done) override;
    void remove(const QString& service, const QString& account, std::function<void(bool)> done) override;
    [[nodiscard]] Watch watchRemovals(std::function<void()> removed) override;

    // For the quit: runs the calls in hand, and those their answers make, to their end and delivers the
    // answers on this thread before returning. Past `bound` the call under way is cancelled (an unlock
    // prompt is dismissed) and so are those still in hand, which then fail at once; calls made after the
    // return run as usual.
    void finish(std::chrono::milliseconds bound);

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

} // namespace brevanto
