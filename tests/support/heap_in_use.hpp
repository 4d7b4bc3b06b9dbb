#pragma once
// The bytes the test program's heap holds now (allocated and not freed),
// from whichever allocator it runs on: the address sanitizer's (whose
// quarantine of freed blocks is not counted) or the C library's.
#include <cstddef>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZVN_TEST_ASAN_HEAP 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ZVN_TEST_ASAN_HEAP 1
#endif

#ifdef ZVN_TEST_ASAN_HEAP
// The sanitizer runtime's own count (its header is not always installed).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace zvntest {

inline long long heap_in_use() {
#ifdef ZVN_TEST_ASAN_HEAP
    return static_cast<long long>(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 m = ::mallinfo2();
    return static_cast<long long>(m.uordblks + m.hblkhd);
#endif
}

} // namespace zvntest
