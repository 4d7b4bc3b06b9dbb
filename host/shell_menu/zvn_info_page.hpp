#pragma once
// Helpers of the Info page.
#include "core/utils/zvn_buffer.hpp"

// A folder as the Info page shows it: whole below 46 characters, else its
// first 14 characters, "..." and its last 28.
ZVNUTILS::SmplBuf_WChar info_page_shorten(const ZVNUTILS::SmplBuf_WChar& path);
