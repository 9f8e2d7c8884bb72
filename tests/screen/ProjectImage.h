// Small project-file images for the loader tests: every global table in file
// order, with the offset where each part starts, so that a test can cut or
// patch the image at a part's boundary.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/base/VBytes.h"

namespace projimg {

using Bytes = std::vector<unsigned char>;

// A part of the built image; it ends where the next region starts, the last one at the end of the
// image.
struct Region {
  std::string name;
  uint32_t start;
};

// Set the fields first, then call build(), which also fills regions for offsetOf. An untouched
// Image builds too, with empty tables.
struct Image {
  int32_t version = 26;
  // Stored as given and not computed from the bytes, so patching the image leaves it unchanged.
  uint32_t checksum = 0x1234ABCD;
  uint32_t ip = 0x7F000005, gateway = 0x7F000001, netmask = 0xFF000000;
  int16_t station = 3;
  std::vector<std::array<unsigned char, 32>> links;
  uint32_t skipped = 0xDEAD;
  uint32_t counts[6] = {};
  std::array<unsigned char, 44> taskbar{};
  std::array<unsigned char, 524> settings{};
  std::vector<uint32_t> strLib;
  std::vector<uint32_t> macros;
  std::vector<std::array<unsigned char, 8>> stations;
  std::vector<std::pair<uint16_t, uint16_t>> codes, codes2;
  std::vector<uint32_t> emiDevices;  // first word of each 20-byte record
  std::vector<std::array<unsigned char, 16>> sounds;

  // Filled by build().
  std::vector<Region> regions;
  // Returns 0 for an unknown name or before build(); no part starts there, since the first one
  // follows the 24-byte header.
  uint32_t offsetOf(const std::string& name) const {
    for (const Region& r : regions)
      if (r.name == name) return r.start;
    return 0;
  }

  // off is a byte offset into the 524-byte record, at most 520 here and 522 for the 16-bit form.
  void setSetting32(size_t off, uint32_t v) { vbytes::storeU32Le(settings.data() + off, v); }
  void setSetting16(size_t off, uint16_t v) { vbytes::storeU16Le(settings.data() + off, v); }

  // A link record with a driver (configured) or without.
  static std::array<unsigned char, 32> link(uint8_t id, uint8_t mode, bool configured) {
    // Bytes not set here stay zero; 0xFFFF at byte 10 marks a record without a driver.
    std::array<unsigned char, 32> r{};
    r[0] = id;
    r[1] = mode;
    vbytes::storeU16Le(r.data() + 10, configured ? 7 : 0xFFFF);
    vbytes::storeU16Le(r.data() + 26, 64);
    return r;
  }

  // Appends the parts in file order and fills pointers afterwards: a table's slots are written as
  // 0, and a slot is patched with the image size at the moment its target begins. The header takes
  // 24 bytes and the segment table 20, so the system segment starts at 44 and the network record
  // at 64.
  Bytes build() {
    Bytes b(24, 0);
    regions.clear();
    auto mark = [&](const char* name) { regions.push_back({name, static_cast<uint32_t>(b.size())}); };
    // Returns the offset of the word, not a pointer, because later growth of b may move its bytes.
    auto u32 = [&](uint32_t v) {
      const size_t at = b.size();
      b.resize(at + 4);
      vbytes::storeU32Le(b.data() + at, v);
      return at;
    };
    auto raw = [&](const unsigned char* p, size_t n) { b.insert(b.end(), p, p + n); };
    auto patch = [&](size_t at, uint32_t v) { vbytes::storeU32Le(b.data() + at, v); };
    const char code[8] = {'P', 'R', 'J', 'T', 'E', 'S', 'T', '1'};
    std::copy(code, code + 8, b.begin());
    vbytes::storeI32Le(b.data() + 8, version);
    vbytes::storeU32Le(b.data() + 16, checksum);

    mark("segment table");
    vbytes::storeU32Le(b.data() + 20, static_cast<uint32_t>(b.size()));
    size_t seg[5];
    for (size_t& s : seg) s = u32(0);
    mark("system segment");
    patch(seg[0], static_cast<uint32_t>(b.size()));
    size_t sys[5];
    for (size_t& s : sys) s = u32(0);

    mark("network record");
    patch(sys[0], static_cast<uint32_t>(b.size()));
    u32(ip);
    u32(gateway);
    u32(netmask);
    // The station fills the upper half of the word: 3 becomes 0x00030000.
    u32(static_cast<uint32_t>(static_cast<uint16_t>(station)) << 16);

    mark("link table");
    patch(sys[1], static_cast<uint32_t>(b.size()));
    u32(static_cast<uint32_t>(links.size()));
    // All slots come before the first record; with three links the table starts at 80 and the
    // records at 96.
    std::vector<size_t> linkOff;
    for (size_t i = 0; i < links.size(); ++i) linkOff.push_back(u32(0));
    mark("link records");
    for (size_t i = 0; i < links.size(); ++i) {
      patch(linkOff[i], static_cast<uint32_t>(b.size()));
      raw(links[i].data(), 32);
    }

    mark("count block");
    patch(sys[2], static_cast<uint32_t>(b.size()));
    u32(skipped);
    for (uint32_t c : counts) u32(c);
    mark("task-bar record");
    patch(sys[3], static_cast<uint32_t>(b.size()));
    raw(taskbar.data(), taskbar.size());
    mark("settings record");
    patch(sys[4], static_cast<uint32_t>(b.size()));
    raw(settings.data(), settings.size());

    mark("string-library table");
    patch(seg[1], static_cast<uint32_t>(b.size()));
    // These words go out as given; unlike the table slots, they are not patched to point into the
    // image.
    u32(static_cast<uint32_t>(strLib.size()));
    for (uint32_t v : strLib) u32(v);
    // No window records: the window table belongs to the window code.
    patch(seg[2], 0);
    mark("macro table");
    patch(seg[3], static_cast<uint32_t>(b.size()));
    u32(static_cast<uint32_t>(macros.size()));
    for (uint32_t v : macros) u32(v);

    mark("map table");
    patch(seg[4], static_cast<uint32_t>(b.size()));
    // Five of the six slots are patched below; slot 1 stays 0.
    size_t map[6];
    for (size_t& m : map) m = u32(0);
    mark("station map");
    patch(map[0], static_cast<uint32_t>(b.size()));
    u32(static_cast<uint32_t>(stations.size()));
    for (const auto& s : stations) raw(s.data(), s.size());
    auto codeMap = [&](const char* name, size_t slot, const std::vector<std::pair<uint16_t, uint16_t>>& m) {
      mark(name);
      patch(slot, static_cast<uint32_t>(b.size()));
      u32(static_cast<uint32_t>(m.size()));
      // The first code takes the low half, the second the high half: {0x41, 0x61} becomes
      // 0x00610041. r is widened first, since a shift in int could overflow from 0x8000 up.
      for (const auto& [c, r] : m) u32(c | uint32_t{r} << 16);
    };
    codeMap("character-code map", map[2], codes);
    mark("extended-memory map");
    patch(map[3], static_cast<uint32_t>(b.size()));
    u32(static_cast<uint32_t>(emiDevices.size()));
    for (uint32_t d : emiDevices) {
      u32(d);
      for (int i = 0; i < 4; ++i) u32(0x11111111u * static_cast<uint32_t>(i + 1));
    }
    mark("sound map");
    patch(map[4], static_cast<uint32_t>(b.size()));
    u32(static_cast<uint32_t>(sounds.size()));
    for (const auto& s : sounds) raw(s.data(), s.size());
    codeMap("second character-code map", map[5], codes2);
    return b;
  }
};

// A project that uses every table.
inline Image full(int32_t version = 26) {
  Image im;
  im.version = version;
  im.links = {Image::link(0, 0, true), Image::link(1, 85, true), Image::link(2, 160, false)};
  for (int i = 0; i < 6; ++i) im.counts[i] = 0;
  // The first and last of the 44 bytes are set, so a copy that stops short or is shifted shows.
  im.taskbar[0] = 0x11;
  im.taskbar[43] = 0x2B;
  im.setSetting32(0, 16);
  im.setSetting32(8, 12);  // window count
  im.setSetting16(26, 7);  // start-up macro
  im.setSetting16(30, 2);  // languages
  for (int i = 0; i < 8; ++i) im.settings[204 + i] = static_cast<unsigned char>(0xA0 + i);
  im.setSetting32(312, 1000);
  im.setSetting32(316, 2000);
  im.setSetting32(520, 0x5A5A);
  im.strLib = {0x100, 0x200, 0x300};
  im.macros = {0, 0x400, 0x500, 0};
  im.stations = {{1, 2, 3, 4, 5, 6, 7, 8}, {9, 10, 11, 12, 13, 14, 15, 16}};
  im.codes = {{0x41, 0x61}, {0x42, 0x62}};
  im.codes2 = {{0xA1A1, 0x3000}};
  im.emiDevices = {1, 3};
  std::array<unsigned char, 16> clip{};
  for (int i = 0; i < 16; ++i) clip[static_cast<size_t>(i)] = static_cast<unsigned char>(0x30 + i);
  im.sounds = {clip};
  return im;
}

// Overwrites in place, so sizes and regions still hold. Take the offset from the Image that built
// b; the four bytes must lie inside b. At "link table", for example, this changes the link count.
inline void patchU32(Bytes& b, uint32_t at, uint32_t v) { vbytes::storeU32Le(b.data() + at, v); }

}  // namespace projimg
