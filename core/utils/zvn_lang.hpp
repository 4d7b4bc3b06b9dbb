#pragma once
// User-text language and Japanese/English text pairs.

namespace ZVN {

// 0 Japanese (default), 1 English.
extern int g_lang;

// A Japanese/English pair; converts to the text of the current language.
struct ML_STR_LITERAL {
    const wchar_t* str[2];
    const wchar_t* get() const { return str[g_lang == 1 ? 1 : 0]; }
    operator const wchar_t*() const { return get(); }
};

} // namespace ZVN
