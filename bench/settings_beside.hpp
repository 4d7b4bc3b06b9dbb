#pragma once
// The settings store's file beside the benchmark program, in the build
// tree: the store's default is the working folder, the source tree when a
// benchmark is run from there.
#include <filesystem>
#include <string>

#include "core/settings/zvn_nvm.hpp"

namespace zvnbench {

// PROGRAM.sav beside the program, for the rest of the process.
inline void keep_settings_beside_program() {
    static const std::string path = [] {
        std::error_code ec;
        const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        return ec ? (std::filesystem::temp_directory_path() / "zvn_bench.sav").string() : exe.string() + ".sav";
    }();
    zvnsettings_save_filepath = path.c_str();
}

} // namespace zvnbench
