// Settings commands carried in serial payloads. Nothing received by this
// system is routed here.
#include <initializer_list>

#include "core/settings/zvn_intrct_internal.hpp"

namespace {

// Drops the byte once the buffer is full, so an overlong answer is cut at u8bufflen_max and the
// bytes already written stay intact.
void s_put(ZVN_tsBuffer* o, uint8_t b) {
    if (o->u8bufflen < o->u8bufflen_max) o->pu8buff[o->u8bufflen++] = b;
}

uint32_t s_req(uint32_t op, uint32_t a = 0, uint32_t b = 0) {
    return ZVNINTRCT_cbu32GenericHandler(&sIntrct_Context, op, a, b, nullptr);
}

} // namespace

// For 0xF2, 0xF8 and 0xFE a failure shows up as an 0xFF byte in the answer while the result still
// has bit 31 set; 0 is returned only when the output or pFinal is missing. The output length is
// cleared before the input length is read, so the two must be separate ZVN_tsBuffer objects.
uint32_t ZVNSTG_CMD_u32CmdOp(uint8_t u8cmd, ZVN_tsBuffer* pInput, ZVN_tsBuffer* pOutput, ZVNSTG_tsFinal* pFinal) {
    if (!pOutput || !pOutput->pu8buff || !pFinal) return 0;
    pOutput->u8bufflen = 0;
    uint8_t inlen = (pInput && pInput->pu8buff) ? pInput->u8bufflen : 0;
    switch (u8cmd) {
    case 0xF0:
        if (!inlen) s_put(pOutput, 0x01);
        for (uint8_t i = 0; i < inlen; i++) s_put(pOutput, pInput->pu8buff[i]);
        break;
    case 0xF1: {
        uint32_t v = s_req(ZVNINTRCT_REQ_VALUE);
        s_put(pOutput, ZVNSTG_PAYLOAD_FORMAT);
        // High byte first: 0x12345678 is appended as 12 34 56 78 behind the format byte.
        for (int k = 3; k >= 0; k--) s_put(pOutput, uint8_t(v >> (8 * k)));
        break;
    }
    case 0xF2:
        // On success the answer is serialized afresh from pFinal, so it reflects the record after
        // the update and is not an echo of the input.
        if (inlen && (ZVNSTG_CMD_u32SerializedBuffToFinal(pFinal, pInput) & ZVNSTG_OK)) {
            ZVNSTG_STD_u32FinalToSerializedBuff(pFinal, pOutput, 0);
        } else {
            if (inlen) s_put(pOutput, pInput->pu8buff[0]);
            s_put(pOutput, 0xFF);
        }
        break;
    case 0xF3: ZVNSTG_STD_u32FinalToSerializedBuff(pFinal, pOutput, ZVNSTG_SAVE_WITH_EARLIER); break;
    case 0xF8: {
        uint32_t r = 0;
        if (inlen >= 3 && pInput->pu8buff[0] == 0x20)
            r = s_req(ZVNINTRCT_REQ_CHANGE_SLOT, pInput->pu8buff[1], pInput->pu8buff[2]);
        if (r & ZVNSTG_OK) {
            s_put(pOutput, uint8_t(r >> 8));
            s_put(pOutput, uint8_t(r));
        } else {
            s_put(pOutput, 0xFF);
        }
        break;
    }
    case 0xFE: {
        uint32_t r = ZVNSTG_u32SaveDataToAppStrg(pFinal, pFinal->u8Kind, pFinal->u8Slot, pFinal->u32AppId,
                                                 pFinal->u8VerData, 0);
        // The reload is requested even when saving failed, so r has to hold the save result until
        // the answer is written.
        s_req(ZVNINTRCT_REQ_RELOAD);
        s_put(pOutput, (r & ZVNSTG_OK) ? 0x01 : 0xFF);
        break;
    }
    case 0xFF:
        s_req(ZVNINTRCT_REQ_RELOAD);
        s_put(pOutput, 0x01);
        break;
    default:
        for (uint8_t b : {0xDE, 0xAD, 0xBE, 0xEF}) s_put(pOutput, b);
        break;
    }
    return ZVNSTG_OK | pOutput->u8bufflen;
}
