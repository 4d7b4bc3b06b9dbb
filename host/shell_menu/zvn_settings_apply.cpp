/*
 * Passes the request between threads in one atomic flag; requests not yet taken merge.
 */
#include "host/shell_menu/zvn_settings_apply.hpp"

#include <atomic>

namespace {
std::atomic<bool> s_pending{false};
}

namespace ZVN {

void request_update_settings() { s_pending.store(true); }
bool take_update_settings_request() { return s_pending.exchange(false); }

} // namespace ZVN
