// Project-wide records read from the project file: the link table, the panel's
// own network record and the 524-byte project settings. Their memory layout is
// their file layout (little-endian, fixed-width members only); a reader copies
// the bytes in with load() and never overlays the struct on a buffer.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/VBytes.h"

// One communication link (also the record format of the shared segment).
struct VComInfo {
  static constexpr uint16_t kNoDriver = 0xFFFF;

  uint8_t link_id;        // the link byte of register addresses
  uint8_t work_mode;      // 0/1/2 serial, 16 CAN, 32 panel link, 85 Ethernet, 160 unused
  uint8_t data_bits;      // Ethernet: TCP port, low byte
  uint8_t parity;         // Ethernet: TCP port, high byte
  uint32_t baud_or_ip;    // serial baud rate, or the PLC's IP address
  uint8_t stop_bits;
  uint8_t slave;          // the panel is the slave on this link
  uint16_t driver_no;     // kNoDriver: link not configured
  int32_t drv_param[3];
  int16_t slave_station;
  uint16_t max_words;     // most words in one block read or write
  uint16_t max_bits;      // most bits in one block read or write
  uint8_t word_gap;
  uint8_t bit_gap;

  static VComInfo load(const void* bytes) {
    VComInfo c;
    std::memcpy(&c, bytes, sizeof c);
    return c;
  }
  void store(void* bytes) const { std::memcpy(bytes, this, sizeof *this); }

  uint16_t tcpPort() const { return static_cast<uint16_t>(data_bits | parity << 8); }

  // First of the PORT_MAX records of glob_com_info whose link id is id, or null.
  static VComInfo* FindItem(unsigned id);
  // Number of records with a driver.
  static int nComs();
};
static_assert(sizeof(VComInfo) == 32);
static_assert(offsetof(VComInfo, link_id) == 0 && offsetof(VComInfo, work_mode) == 1);
static_assert(offsetof(VComInfo, data_bits) == 2 && offsetof(VComInfo, parity) == 3);
static_assert(offsetof(VComInfo, baud_or_ip) == 4 && offsetof(VComInfo, stop_bits) == 8);
static_assert(offsetof(VComInfo, slave) == 9 && offsetof(VComInfo, driver_no) == 10);
static_assert(offsetof(VComInfo, drv_param) == 12 && offsetof(VComInfo, slave_station) == 24);
static_assert(offsetof(VComInfo, max_words) == 26 && offsetof(VComInfo, max_bits) == 28);
static_assert(offsetof(VComInfo, word_gap) == 30 && offsetof(VComInfo, bit_gap) == 31);

// The panel's own network record. Addresses are held with the first octet in
// the most significant byte.
struct VLocalIPInfo {
  uint32_t ip;
  uint32_t gateway;
  uint32_t netmask;
  uint8_t reserved[2];
  int16_t station;  // this panel's station number

  static VLocalIPInfo load(const void* bytes) {
    VLocalIPInfo r;
    std::memcpy(&r, bytes, sizeof r);
    return r;
  }
  void store(void* bytes) const { std::memcpy(bytes, this, sizeof *this); }
};
static_assert(sizeof(VLocalIPInfo) == 16);
static_assert(offsetof(VLocalIPInfo, ip) == 0 && offsetof(VLocalIPInfo, gateway) == 4);
static_assert(offsetof(VLocalIPInfo, netmask) == 8 && offsetof(VLocalIPInfo, reserved) == 12);
static_assert(offsetof(VLocalIPInfo, station) == 14);

// The project-wide settings, kept as their 524 file bytes; fields are read
// through fixed-width accessors at their file offsets.
struct AppendGlobInfo {
  static constexpr size_t kSize = 524;
  static constexpr size_t kUpLdPasWdOffset = 32;  // scrambled upload-password digest
  static constexpr size_t kUpLdPasWdSize = 64;

  unsigned char raw[kSize];

  // Field accessors; an offset whose field would end past the record reads 0
  // and writes nothing.
  uint8_t u8(size_t off) const { return fits(off, 1) ? raw[off] : 0; }
  uint16_t u16(size_t off) const { return fits(off, 2) ? vbytes::loadU16Le(raw + off) : 0; }
  uint32_t u32(size_t off) const { return fits(off, 4) ? vbytes::loadU32Le(raw + off) : 0; }
  int16_t i16(size_t off) const { return fits(off, 2) ? vbytes::loadI16Le(raw + off) : 0; }
  int32_t i32(size_t off) const { return fits(off, 4) ? vbytes::loadI32Le(raw + off) : 0; }
  void setU8(size_t off, uint8_t v) {
    if (fits(off, 1)) raw[off] = v;
  }
  void setU16(size_t off, uint16_t v) {
    if (fits(off, 2)) vbytes::storeU16Le(raw + off, v);
  }
  void setU32(size_t off, uint32_t v) {
    if (fits(off, 4)) vbytes::storeU32Le(raw + off, v);
  }

  const unsigned char* upLdPasWd() const { return raw + kUpLdPasWdOffset; }
  unsigned char* upLdPasWd() { return raw + kUpLdPasWdOffset; }

 private:
  static constexpr bool fits(size_t off, size_t n) { return off <= kSize && n <= kSize - off; }
};
static_assert(sizeof(AppendGlobInfo) == AppendGlobInfo::kSize);

// Empty (null, 0) until the project loader fills them.
extern VComInfo* glob_com_info;
extern int PORT_MAX;
extern VLocalIPInfo local_ip_info;
// The working settings, and their bytes as read from the project file before
// any battery-backed value was applied.
extern AppendGlobInfo glob_append_info;
extern AppendGlobInfo glob_append_info_init;
