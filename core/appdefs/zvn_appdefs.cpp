#include "core/appdefs/zvn_appdefs.hpp"

namespace ZVN {

APP_MGR the_app;

} // namespace ZVN
