# USB descriptor strings into the port list.
zvn_fuzz(fuzz_usb_strings SOURCES fuzz_usb_strings.cpp LIBS zvn_host_serial)
# What the program reads from the module simulator's socket, as its adapter.
zvn_fuzz(fuzz_ftdi_simclient SOURCES fuzz_ftdi_simclient.cpp LIBS zvn_host_ftdi RUNS 2000)
