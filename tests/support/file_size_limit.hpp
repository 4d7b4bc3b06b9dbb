#pragma once
// Makes this process's files "full" past a size (RLIMIT_FSIZE) for the
// lifetime of the object: a write that crosses it is cut short, the next
// one fails with EFBIG, as on a full disk. SIGXFSZ is ignored meanwhile.
#include <sys/resource.h>

#include <csignal>

namespace zvntest {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &_old);
        _old_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit r = _old;
        r.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &r);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &_old);
        std::signal(SIGXFSZ, _old_handler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit _old{};
    void (*_old_handler)(int) = SIG_DFL;
};

} // namespace zvntest
