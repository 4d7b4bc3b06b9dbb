# Serial framing and packet decoding: received bytes are outside input.
zvn_fuzz(fuzz_sercmd_ascii SOURCES fuzz_sercmd_ascii.cpp LIBS zvn_core_sercmd zvn_core_fmt)
zvn_fuzz(fuzz_fmt_packet SOURCES fuzz_fmt_packet.cpp LIBS zvn_core_fmt)
zvn_fuzz(fuzz_sercmd_binary SOURCES fuzz_sercmd_binary.cpp LIBS zvn_core_sercmd)
