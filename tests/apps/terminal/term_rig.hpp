#pragma once
// The terminal apps' rig is the shared simulated-module rig; a board UART
// (a pseudo-terminal) can stand in for its adapter.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "tests/support/shell/module_rig.hpp"

namespace termtest {

// serial0 in the rig's "/dev/" as a link to the pseudo-terminal, opened as
// the module's port.
inline void open_tty(const std::filesystem::path& dev, const zvntest::Pty& pty) {
    ASSERT_FALSE(pty.slave.empty());
    std::filesystem::remove(dev / "serial0");
    std::filesystem::create_symlink(pty.slave, dev / "serial0");
    ZVN::SerialPortEntries::rescan();
    ASSERT_TRUE(Serial2.open_by_name("serial0"));
}

// The tty's speed now.
inline speed_t tty_speed(const zvntest::Pty& pty) {
    struct termios t{};
    const int fd = ::open(pty.slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ::tcgetattr(fd, &t);
    ::close(fd);
    return cfgetospeed(&t);
}

// A text without its blanks: rows broken at a blank lose it.
inline std::string unspaced(std::string s) {
    s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
    return s;
}

// How often text occurs in s.
inline int occurrences(const std::string& s, const std::string& text) {
    int n = 0;
    for (size_t at = s.find(text); at != std::string::npos; at = s.find(text, at + text.size())) n++;
    return n;
}

} // namespace termtest
