#pragma once
// App names by id and language, as the root menu and the slot names show them.

// Row id * 2 + language (0 Japanese, 1 English), ids 0 to 12.
constexpr int APPNAMES_IDS = 13;
extern const char str_appnames[APPNAMES_IDS * 2][64];

// The name of an app id in a language; "" outside the table.
const char* app_name(int id, int lang);
