#pragma once
// Helpers of the Info page.
#include "core/utils/zvn_buffer.hpp"

using ZVNUTILS::SmplBuf_WChar;

// A folder as the Info page shows it: whole below 46 characters, else its
// first 14 characters, "..." and its last 28.
SmplBuf_WChar info_page_shorten(const SmplBuf_WChar& path);
