# USB descriptor strings into the port list.
zvn_fuzz(fuzz_usb_strings SOURCES fuzz_usb_strings.cpp LIBS zvn_host_serial)
