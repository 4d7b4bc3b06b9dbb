/*
 * Keeps one process-wide copy of the app table and answers lookups by id from it. Until
 * set_app_table() runs, count is 0 and every id misses.
 */
#include "core/appdefs/zvn_app_table.hpp"

#include "core/utils/zvn_lang.hpp"

namespace ZVN {

namespace {
AppTable s_table;
} // namespace

void set_app_table(const AppTable& table) { s_table = table; }

const AppEntry* find_app_entry(int id) {
    for (size_t i = 0; i < s_table.count; i++) {
        const AppEntry& e = s_table.rows[i];
        // A row with a null make is skipped, so an entry found here can be built.
        if (e.make && e.id == id) return &e;
    }
    return nullptr;
}

const AppEntry& fallback_app_entry() { return s_table.fallback; }

const wchar_t* query_app_launch_message(int id, bool title) {
    const int lang = g_lang;
    if (lang != 0 && lang != 1) return L"";
    const AppEntry* e = find_app_entry(id);
    if (!e) return L"";
    const wchar_t* const* t = title ? e->title_long : e->launch_msg;
    return t && t[lang] ? t[lang] : L"";
}

} // namespace ZVN
