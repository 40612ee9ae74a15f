#pragma once

#include "rewrite/rewriteserver.h"

namespace brevanto {

class Account;
class Scheduler;

// The rewriter's way to the product's server: through the account, which owns the token and the address. The
// account's answers, errors included as they are, reach the rewriter on a later turn of the loop.
RewriteServerFunctions accountRewriteServer(Account& account, Scheduler& scheduler);

} // namespace brevanto
