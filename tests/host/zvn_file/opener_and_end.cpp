// Starts the desktop opener on its one argument and ends at once, as the
// program does when it quits while an opener runs. Status 0 once the
// opener started.
#include "host/zvn_file/zvn_opener.hpp"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    return ZVN::shell_open_default(argv[1], nullptr).failed() ? 1 : 0;
}
