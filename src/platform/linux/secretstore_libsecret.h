#pragma once

#include "platform/secretstore.h"

namespace brevanto {

// Secrets on the desktop's Secret Service (gnome-keyring, KWallet's bridge...) through libsecret's
// synchronous calls. Each item carries the attributes "service" and "account".
class LibsecretStore final : public SecretStore {
public:
    ReadResult read(const QString& service, const QString& account) override;
    bool save(const QString& service, const QString& account, const QString& value) override;
    bool remove(const QString& service, const QString& account) override;
};

} // namespace brevanto
