// Module simulator scripts: any text is parsed; a script that parses is
// played by the simulated module, which sends every step in order once
// (as fast as its UART allows).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tools/modsim/zvn_modsim.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    ZVNMODSIM::Script script;
    std::string err;
    if (!ZVNMODSIM::parse_script(text, 100, script, &err)) {
        if (err.empty()) std::abort(); // a refused script says why
        return 0;
    }
    ZVNMODSIM::ModuleCore::Options o;
    o.script = script;
    ZVNMODSIM::ModuleCore m(o);
    m.power_on(0);
    uint64_t now = ZVNMODSIM::ModuleCore::BOOT_MS;
    m.tick(uint32_t(now));
    std::string sent = m.take_output(), expected;
    for (const auto& st : script.steps) {
        now += st.delay_ms;
        if (now > 0x7FFFFFFF) return 0; // beyond what the 32-bit clock compares
        m.tick(uint32_t(now));
        sent += m.take_output();
        expected += st.bytes;
    }
    // Its UART sends 10 bits a byte at 115200: let it finish.
    const uint64_t drain = now + uint64_t(expected.size()) * 10000 / 115200 + 200;
    if (drain > 0x7FFFFFFF) return 0;
    for (; now < drain; now += 100) {
        m.tick(uint32_t(now));
        sent += m.take_output();
    }
    // The banner line, then each step once, in order (with a loop, at least that).
    size_t end = sent.find("\r\n");
    if (sent.rfind("!INF ", 0) != 0 || end == std::string::npos) std::abort();
    sent.erase(0, end + 2);
    if (!script.loop && sent != expected) std::abort();
    if (script.loop && sent.compare(0, expected.size(), expected) != 0) std::abort();
    return 0;
}
