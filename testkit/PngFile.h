// PNG files of pixel memories for tools and picture checks: 16-bit RGB565
// memories become 8-bit RGB (each channel widened by bit replication, so
// 0xFFFF is white), 8-bit memories 8-bit grey.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class VMemory;

namespace testkit {

// Decoded picture: channels 1 (grey) or 3 (RGB), 8 bits per sample, rows
// without gaps.
struct PngImage {
  int width = 0;
  int height = 0;
  int channels = 0;
  std::vector<uint8_t> samples;

  const uint8_t* pixel(int x, int y) const {
    return samples.data() + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) *
                                static_cast<size_t>(channels);
  }
};

// The pixels of a memory of depth 8 or 16; false (err set) for other depths
// or a memory without pixels.
bool pngFromMemory(const VMemory& mem, PngImage& out, std::string* err = nullptr);
// An RGB565 sample as the three 8-bit channels pngFromMemory writes.
void rgb565ToRgb8(uint16_t v, uint8_t rgb[3]);

// True when written; err names the failure otherwise.
bool writePng(const std::string& path, const PngImage& img, std::string* err = nullptr);
bool writePng(const std::string& path, const VMemory& mem, std::string* err = nullptr);
// Any PNG libpng reads, turned into 8-bit grey or RGB (alpha is dropped,
// palettes expanded, 16-bit samples cut to 8). False with err on a missing
// or damaged file.
bool readPng(const std::string& path, PngImage& out, std::string* err = nullptr);

// Pixels that differ between two pictures; -1 when their sizes or channel
// counts differ.
long comparePng(const PngImage& a, const PngImage& b);

}  // namespace testkit
