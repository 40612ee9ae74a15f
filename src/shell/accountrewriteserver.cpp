#include "shell/accountrewriteserver.h"

#include "account/account.h"
#include "core/scheduler.h"

namespace brevanto {

RewriteServerFunctions accountRewriteServer(Account& account, Scheduler& scheduler)
{
    return RewriteServerFunctions([&account] { return account.isConfigured(); },
        [&account, &scheduler](
            const QString& path, const nlohmann::json& body, int expected, std::function<void(ServerReply)> done) {
            account.authorized(QStringLiteral("POST"), path, body, expected,
                [&scheduler, done = std::move(done)](
                    Account::Reply reply) { scheduler.post([done, reply = std::move(reply)] { done(reply); }); });
        });
}

} // namespace brevanto
