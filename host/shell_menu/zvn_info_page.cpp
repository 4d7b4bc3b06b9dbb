// The Info page of the settings app: folders and processor count.
#include <cstdint>

#include "core/utils/zvn_lang.hpp"
#include "core/utils/zvn_stream.hpp"
#include "host/process/zvn_cpu_count.hpp"
#include "host/shell_menu/zvn_info_page.hpp"
#include "host/shell_menu/zvn_stgtables.hpp"
#include "host/zvn_file/zvn_cwd.hpp"

namespace {

void s_line(ZVN::IStreamOut& out, const char* text) { out << text << ZVN::crlf; }

void s_folder(ZVN::IStreamOut& out, const char* label, const ZVNUTILS::SmplBuf_WChar& dir) {
    out << label;
    // The path is shortened before shown_text() converts it, so the 45-character limit applies to
    // the raw path.
    for (wchar_t c : ZVN::shown_text(info_page_shorten(dir))) out.write_w(c);
    out << ZVN::crlf;
}

} // namespace

ZVNUTILS::SmplBuf_WChar info_page_shorten(const ZVNUTILS::SmplBuf_WChar& path) {
    // A shortened path takes 14 + 3 + 28 = 45 characters, so cutting starts at 46 and no result is
    // longer than 45. A path of 60 characters keeps indexes 0 to 13 and 32 to 59.
    constexpr uint32_t WHOLE_BELOW = 46, HEAD = 14, TAIL = 28;
    ZVNUTILS::SmplBuf_WChar r;
    const uint32_t n = path.length();
    if (n < WHOLE_BELOW) {
        for (wchar_t c : path) r.push_back(c);
        return r;
    }
    for (uint32_t i = 0; i < HEAD; i++) r.push_back(path[int(i)]);
    r << L"...";
    for (uint32_t i = n - TAIL; i < n; i++) r.push_back(path[int(i)]);
    return r;
}

void ZVNINTCT_vSerUpdateScreen_kestra_info(_ZVNINTRCT_sContext* pContext) {
    _ZVNINTRCT_sContext* c = pContext;
    if (!c || !c->fp) return;
    ZVNINTRCT_vSerHeadLine(c, 0);
    ZVN_fprintf(c->fp, "\r\n");
    // Without an output stream the greeting and folders are skipped; the ZVN_fprintf() lines still
    // go through fp.
    if (ZVN::IStreamOut* out = c->fp->pOut) {
        const bool en = ZVN::g_lang == 1;
        s_line(*out, en ? "Enjoy ZORVANE wireless module!" : "ZORVANE 無線モジュールをお楽しみください！");
        s_line(*out, "");
        s_line(*out, en ? "[Folders]" : "[フォルダ]");
        const ZVN::ZvnCwd& cwd = ZVN::the_cwd;
        s_folder(*out, "BIN   =", cwd._dir_zvnapps);
        s_folder(*out, "WksPlyx=", cwd._dir_wks_plyxs);
        s_folder(*out, "WksApp=", cwd._dir_wks_zvnapps);
        s_folder(*out, "SDK   =", cwd._dir_sdk);
        s_line(*out, en ? "[Misc]" : "[その他]");
    }
    ZVN_fprintf(c->fp, "PHYS_CPU_COUNT=%d", ZVNSYS::Get_Physical_CPU_COUNT());
    ZVN_fprintf(c->fp, "\r\n");
    ZVNINTRCT_vSerFootLine(c);
    if (c->fp->flush) c->fp->flush(c->fp);
}

void ZVNINTCT_vProcessInputByte_kestra_info(_ZVNINTRCT_sContext* pContext, int16_t i16Byte) {
    // The page has no keys of its own: each byte sets the refresh count and goes on to the general
    // menu keys.
    pContext->u16RefreshCount = 1;
    ZVNINTRCT_u32MenuOpKey(pContext, i16Byte);
}

// Empty, but ZVN_MENU_ROW() names a string handler for every screen, so this one has to exist.
void ZVNINTCT_vProcessInputString_kestra_info(_ZVNINTRCT_sContext* pContext, ZVNINPSTR_tsLine* pLine) {
    (void)pContext;
    (void)pLine;
}

uint32_t ZVNINTCT_u32ProcessMenuEvent_kestra_info(_ZVNINTRCT_sContext* pContext, uint32_t u32Event) {
    if (u32Event != ZVNINTRCT_EVENT_ENTER) return 0;
    ZVNINTRCT_cbu32GenericHandler(pContext, ZVNINTRCT_REQ_CUR_SETTING, pContext->u8MenuIdx, 0, nullptr);
    // Set after the generic handler, so the page starts with no row selected whatever that call
    // left here.
    pContext->i16SelectedRow = -1;
    return ZVNSTG_OK;
}
