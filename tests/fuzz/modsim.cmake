# The module simulator's scripts and its FTDI simulator socket.
zvn_fuzz(fuzz_modsim_script SOURCES fuzz_modsim_script.cpp LIBS zvn_tool_modsim)
zvn_fuzz(fuzz_ftdi_simsock SOURCES fuzz_ftdi_simsock.cpp LIBS zvn_tool_modsim RUNS 2000)
