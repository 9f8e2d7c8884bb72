// The 16-byte register address and a typed view of a register data buffer.
// The struct's memory layout is its file and wire layout (little-endian), so a
// reader copies the 16 bytes in with load(); addresses come from project files
// and network frames, so no operation here trusts a field to be sane.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "register addresses are little-endian");

struct VRegAddr {
  // Area codes of the panel's own areas; 0..231 belong to the link's PLC driver.
  static constexpr uint8_t kLastPlcArea = 231;
  static constexpr uint8_t kFRBI = 239, kFRWI = 240, kFRB = 241, kFRW = 242;
  static constexpr uint8_t kERWI2 = 243, kERWI1 = 244, kERWI0 = 245;
  static constexpr uint8_t kERW2 = 246, kERW1 = 247, kERW0 = 248;
  static constexpr uint8_t kLWB = 249, kRBI = 250, kRWI = 251, kRB = 252, kRW = 253;
  static constexpr uint8_t kLB = 254, kLW = 255;

  // Data format byte: low three bits the coding, high nibble the BCD bytes.
  static constexpr uint8_t kFmtBinary = 0, kFmtBcd = 1, kFmtOneHot = 2;
  static constexpr uint8_t kFmtMacroSkip = 0x08;
  // Flags byte.
  static constexpr uint8_t kFlagUnsigned16 = 0x80, kFlagIndirectPlc = 0x40;

  // First start address of codes 232..255 that is always this panel's own,
  // whatever the station byte says.
  static const uint32_t nativeSockAddrMax[24];

  uint8_t station;
  uint8_t deviceport_id;
  uint8_t plc_id;
  uint8_t addr_unit;        // data bytes per step of the start address
  uint8_t reg_type;         // element width in bytes; 0 = bit
  uint8_t reg_id;           // area code
  uint16_t reserved;        // carried unchanged
  uint32_t reg_addr_start;  // element number (bit number for bit areas)
  int16_t reg_data_width;   // element count (bits for bit areas)
  uint8_t data_format;
  uint8_t flags;

  static VRegAddr load(const void* bytes) {
    VRegAddr a;
    std::memcpy(&a, bytes, sizeof a);
    return a;
  }
  void store(void* bytes) const { std::memcpy(bytes, this, sizeof *this); }

  static const VRegAddr& NullObj();

  bool isBit() const { return reg_type == 0; }
  int fmtCode() const { return data_format & 0x07; }

  // Data bytes and bits; both are <= 0 when the count is <= 0.
  int getBytes() const;
  int getBits() const;
  uint32_t getPLCInfo() const;
  uint32_t getSimulatePLCInfo() const;
  bool isNativeCommserver() const;
  bool useSocked() const;
  int getCommServerIDTag() const;

  VRegAddr& operator++();
  VRegAddr& operator--();
  VRegAddr operator[](int i) const;
  bool isInclude(uint32_t n) const;
  void chgPlcAddr(int d);

  void setDataTypeBytes(int n);
  // Bytes per BCD element, never above 4.
  int getDataTypeBytes() const;
  int writePackMaxRegs(int direction) const;

  // In-place conversions of this address's data (getBytes() bytes at data).
  void cvtDataBcds2Bins(void* data) const;
  void cvtDataBins2Bcds(void* data) const;
  void cvtDataBins2Lsbs(void* data) const;
  void cvtDataLsbs2Bins(void* data) const;

  // Arrays live on the runtime heap; null when it is exhausted.
  static void* operator new[](size_t size) noexcept;
  static void operator delete[](void* block, size_t size) noexcept;

  bool operator==(const VRegAddr&) const = default;
};
static_assert(sizeof(VRegAddr) == 16);
static_assert(alignof(VRegAddr) <= 4);
static_assert(offsetof(VRegAddr, station) == 0);
static_assert(offsetof(VRegAddr, deviceport_id) == 1);
static_assert(offsetof(VRegAddr, plc_id) == 2);
static_assert(offsetof(VRegAddr, addr_unit) == 3);
static_assert(offsetof(VRegAddr, reg_type) == 4);
static_assert(offsetof(VRegAddr, reg_id) == 5);
static_assert(offsetof(VRegAddr, reserved) == 6);
static_assert(offsetof(VRegAddr, reg_addr_start) == 8);
static_assert(offsetof(VRegAddr, reg_data_width) == 12);
static_assert(offsetof(VRegAddr, data_format) == 14);
static_assert(offsetof(VRegAddr, flags) == 15);

// Elements of an address in a caller's buffer. The view touches at most the
// address's getBytes() bytes; the address and data must outlive it.
class VRegBuf {
 public:
  // size 0 (or negative): the address's width, 1 for bit addresses.
  VRegBuf(const VRegAddr* addr, void* data, int size = 0);

  int count() const { return count_; }
  int size() const { return size_; }
  // Element i; 0 outside 0..count()-1.
  int operator[](int i) const;
  // Stores the low bytes of value into element i and returns its previous
  // value; outside 0..count()-1 nothing is written and 0 is returned.
  int set(int value, int i);

 private:
  const VRegAddr* addr_;
  unsigned char* data_;
  int size_;
  int count_;
};
