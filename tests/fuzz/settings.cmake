# The settings file and serialized settings payloads.
zvn_fuzz(fuzz_settings SOURCES fuzz_settings.cpp LIBS zvn_core_settings)
