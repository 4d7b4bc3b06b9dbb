#pragma once
// The registry of apps: which id builds which app, with its texts.
//
// Nothing below the program names an app: the program fills the table at
// start (see program/zvn_app_table.cpp) and the shell, the root menu and
// the apps look rows up here.
#include <cstddef>
#include <memory>

#include "core/appdefs/zvn_appdefs.hpp"

namespace ZVN {

struct AppEntry {
    int id;          // the id asked for
    int returned_id; // the current id once it is built
    // Builds the app from the switch argument and the id being left.
    std::unique_ptr<APP_DEF> (*make)(int arg, int prev_id);
    const wchar_t* const* title_long; // [2], null when the app has none
    const wchar_t* const* launch_msg; // [2]
};

struct AppTable {
    const AppEntry* rows = nullptr;
    size_t count = 0;
    AppEntry fallback{}; // what any other id builds (the root menu)
};

// Installs the table (before the pump starts); the rows are not copied.
void set_app_table(const AppTable& table);

// The entry of an id, or null when no app has it.
const AppEntry* find_app_entry(int id);
// What any other id builds.
const AppEntry& fallback_app_entry();
// The long title (title) or launch message of an app in the current
// language; "" when there is none.
const wchar_t* query_app_launch_message(int id, bool title);

// Constructors for the table.
template <class T>
std::unique_ptr<APP_DEF> make_app(int, int) { return std::make_unique<T>(); }
template <class T>
std::unique_ptr<APP_DEF> make_app_arg(int arg, int) { return std::make_unique<T>(arg); }
template <class T, int A>
std::unique_ptr<APP_DEF> make_app_fixed(int, int) { return std::make_unique<T>(A); }
template <class T>
std::unique_ptr<APP_DEF> make_app_prev(int, int prev) { return std::make_unique<T>(prev); }

} // namespace ZVN

// One table row: id, app class, constructor form.
#define ZVN_APP_ENTRY(id, T, make) \
    { id, id, &make<T>, ZVN::APP_DESC<T>::TITLE_LONG, ZVN::APP_DESC<T>::LAUNCH_MSG }
