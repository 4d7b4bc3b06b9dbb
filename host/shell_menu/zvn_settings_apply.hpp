#pragma once
// Hand-over of "apply the settings" from the application thread to the main
// thread, which alone may change the process environment and the window.

namespace ZVN {

// Asks for update_settings() (any thread).
void request_update_settings();
// True once per request; the main thread then runs update_settings() while
// it holds the render mutex (no application pass runs meanwhile).
bool take_update_settings_request();

} // namespace ZVN
