#pragma once
// The sketch: one-time setup() and the loop() of every application pass,
// app switching, and the host helpers the apps call.
#include <cstddef>
#include <string>

#include "core/appdefs/zvn_appdefs.hpp"

// Main thread, once, before the pump starts.
void setup();
// One sketch pass (timer thread, render mutex held).
void loop();

// Builds the app of an id, makes it current, destroys the previous one,
// runs the new one's setup(); returns the new current id.
int s_change_app(ZVN::APP_MGR& mgr, int id, int prev_id, int arg);
// Applies the program settings to the host (environment, window).
void update_settings();
// Console keystrokes to the module and received bytes to the_uart_queue;
// with poll set, first drains the port until it is quiet (bounded in time).
void update_serial_keyb_input(bool poll);
// Serves clipboard requests once per pass: pasted bytes go to the key queue
// as far as it has room, the rest in later passes.
void s_check_clipboard();
// Key-queue slots a paste leaves free for keys typed meanwhile.
constexpr int PASTE_KEY_RESERVE = 64;

// The copied text of a terminal dump cut to at most max bytes at a UTF-8
// character boundary.
std::string _clip_cut(const char* text, size_t length, size_t max);
constexpr size_t CLIP_COPY_MAX = 3072;
// The longest time the poll mode drains the port.
constexpr int POLL_DRAIN_MAX_MS = 100;
