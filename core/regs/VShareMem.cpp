/*
 * Reads and writes the shared register segment as little-endian bytes, through a View whose
 * pointers come from the segment's own header. On a new segment writeHeader goes first, then
 * View::open checks what the header says, and only then can writeDefaultInfo or the accessors find
 * their areas. The port, count and pid accessors use info without testing it, so they need an open
 * that returned true. The LW and LB accessors check the number they are given but rely on the same
 * open for their pointers.
 */
#include "core/regs/VShareMem.h"

#include <initializer_list>

#include "core/base/VBytes.h"
#include "core/project/VGlobInfo.h"

namespace shm {

namespace {
struct Span {
  uint32_t off, len;
};
// Spans that merely touch are disjoint: a header of 0..35 and an area starting at 36 pass. The
// sums are 64-bit because offset and length come from the segment and could wrap in 32 bits.
bool disjoint(Span a, Span b) { return uint64_t{a.off} + a.len <= b.off || uint64_t{b.off} + b.len <= a.off; }
}  // namespace

// The view is emptied before any test, so a refused header leaves null pointers and not those of
// an earlier segment.
bool View::open(void* segment, uint32_t segmentSize) {
  *this = View{};
  if (segment == nullptr || segmentSize < kHeaderBytes) return false;
  auto* b = static_cast<uint8_t*>(segment);
  auto word = [b](int i) { return vbytes::loadU32Le(b + 4 * i); };
  const Span header{0, kHeaderBytes};
  const Span inf{word(kInfoOffset), word(kInfoSize)};
  const Span lwA{word(kLwOffset), word(kLwSize)};
  const Span lbA{word(kLbOffset), word(kLbSize)};
  auto fits = [segmentSize](Span s) { return uint64_t{s.off} + s.len <= segmentSize; };
  // Larger areas are accepted. The information area needs just its 12 fixed bytes here, so a view
  // may have room for no link record at all.
  if (inf.len < kInfoRecords || lwA.len < kLwBytes || lbA.len < kLbBytes) return false;
  for (const Span& s : {inf, lwA, lbA}) {
    if (!fits(s) || s.off % 4 != 0 || !disjoint(s, header)) return false;
  }
  if (!disjoint(inf, lwA) || !disjoint(inf, lbA) || !disjoint(lwA, lbA)) return false;
  base = b;
  size = segmentSize;
  info = b + inf.off;
  infoSize = inf.len;
  lw = b + lwA.off;
  lb = b + lbA.off;
  return true;
}

uint32_t View::headerWord(int i) const { return (base && i >= 0 && i < 9) ? vbytes::loadU32Le(base + 4 * i) : 0; }
uint16_t View::port() const { return vbytes::loadU16Le(info + kInfoPort); }
uint16_t View::recordCount() const { return vbytes::loadU16Le(info + kInfoCount); }
int32_t View::guiPid() const { return vbytes::loadI32Le(info + kInfoGuiPid); }
int32_t View::plcgatePid() const { return vbytes::loadI32Le(info + kInfoPlcgatePid); }
void View::setGuiPid(int32_t pid) { vbytes::storeI32Le(info + kInfoGuiPid, pid); }
void View::setPlcgatePid(int32_t pid) { vbytes::storeI32Le(info + kInfoPlcgatePid, pid); }

uint8_t* View::record(uint32_t i) const {
  return i < recordCapacity() ? info + kInfoRecords + i * kRecordBytes : nullptr;
}

uint16_t View::lwWord(uint32_t n) const { return n < kLwWords ? vbytes::loadU16Le(lw + 2 * n) : 0; }
bool View::setLwWord(uint32_t n, uint16_t v) const {
  if (n >= kLwWords) return false;
  vbytes::storeU16Le(lw + 2 * n, v);
  return true;
}
bool View::lbBit(uint32_t n) const { return n < kLbBits && (lb[n / 8] >> (n % 8) & 1) != 0; }
bool View::setLbBit(uint32_t n, bool on) const {
  if (n >= kLbBits) return false;
  const auto mask = static_cast<uint8_t>(1u << (n % 8));
  // LB13 is bit 5 of byte 1. The whole byte is read and written back, so a simultaneous change to
  // one of its seven neighbours can be lost unless both writers hold the semaphore.
  lb[n / 8] = on ? static_cast<uint8_t>(lb[n / 8] | mask) : static_cast<uint8_t>(lb[n / 8] & ~mask);
  return true;
}

void writeHeader(void* segment, uint32_t infoSize) {
  const Layout l = layoutFor(infoSize);
  auto* b = static_cast<uint8_t*>(segment);
  const uint32_t words[9] = {l.total, l.infoOffset, l.infoSize, l.lwOffset, l.lwSize, l.lbOffset, l.lbSize, l.end, 0};
  for (int i = 0; i < 9; ++i) vbytes::storeU32Le(b + 4 * i, words[i]);
}

bool writeDefaultInfo(const View& v) {
  // Two records need 12 + 2 x 32 = 76 bytes; with this checked, record(port) below cannot return
  // null.
  if (v.info == nullptr || v.recordCapacity() < 2) return false;
  vbytes::storeU16Le(v.info + kInfoPort, kDefaultPort);
  vbytes::storeU16Le(v.info + kInfoCount, 2);
  for (uint8_t port = 0; port < 2; ++port) {
    VComInfo c{};
    c.link_id = port;
    c.work_mode = 0;  // RS232
    c.data_bits = 8;
    c.parity = 0;
    c.baud_or_ip = 9600;
    c.stop_bits = 1;
    c.slave = 0;
    c.driver_no = 1;
    c.drv_param[0] = 5;
    c.max_words = 120;
    c.max_bits = 1000;
    c.word_gap = 4;
    c.bit_gap = 32;
    c.store(v.record(port));
  }
  return true;
}

}  // namespace shm
