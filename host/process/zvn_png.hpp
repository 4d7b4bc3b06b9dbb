#pragma once
// A small PNG writer and reader for 8-bit RGB pictures (uncompressed
// deflate blocks), used for screenshots.
#include <cstdint>
#include <string>
#include <vector>

namespace ZVNSDL {

bool write_png_rgb(const std::string& path, int width, int height, const uint8_t* rgb);
// Reads a file written by write_png_rgb; false for anything else.
bool read_png_rgb(const std::string& path, int& width, int& height, std::vector<uint8_t>& rgb);

} // namespace ZVNSDL
