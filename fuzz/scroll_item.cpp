// The scrolling text with fuzzed geometry: a scroll record, the owner's
// place and size, the text's rectangle, a step count and a clip through
// ready, scroll and scrollDisp into a small target memory that sits inside a
// guard band. Nothing may be written outside the target, the offset stays in
// 0..Tw - 1 (0..Th - 1) and the caller's drawing targets come back.
//
//   [0..3]    the scroll record: direction, step, u16 period
//   [4..7]    owner: i8 x, i8 y (target coordinates), u8 width, u8 height
//   [8..15]   text: i16 x, i16 y, u16 width, u16 height (own coordinates);
//             sides taken modulo 512 unless flag 0x2
//   [16]      scroll steps
//   [17..24]  clip corners, 4 x i16 (target coordinates)
//   [25]      flags: 0x1 an alpha reference memory, 0x2 the heap refuses
//             every bitmap (sides as given, up to 65535), 0x4 an 8-bit target,
//             0x8 the reference memory at 8 bits
//   [26..29]  u32 font colour
//   [30..]    text pixel values, repeated (1 byte each)
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "components/VCmpBase.h"
#include "components/VScrollItem.h"
#include "core/heap/VMemCtrl.h"
#include "core/project/VHmiFile.h"
#include "graphics/VDraw.h"
#include "graphics/VText.h"

namespace {

constexpr size_t kHeader = 30;
constexpr int kW = 64, kH = 48;
constexpr size_t kGuard = 256;
constexpr unsigned char kGuardByte = 0xA5;

uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
int16_t i16(const uint8_t* p) { return static_cast<int16_t>(u16(p)); }

// Paints the fuzzed bytes over its rectangle, into the alpha target when set.
class BytesText : public VText {
 public:
  BytesText(const uint8_t* px, size_t n) : px_(px), n_(n) {}
  int output(const VRect& r, int, int, int) const override {
    VMemory* m = drawObj.alphaTarget != nullptr ? drawObj.alphaTarget : drawObj.pMem;
    if (m == nullptr || r.isEmpty() || n_ == 0) return 0;
    size_t k = 0;
    for (int y = r.y1; y <= r.y2; ++y)
      for (int x = r.x1; x <= r.x2; ++x, ++k) m->setMemPixel(x, y, px_[k % n_] * 0x0101u);
    return r.height();
  }

 private:
  const uint8_t* px_;
  size_t n_;
};

bool refuseAll(size_t) { return true; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeader) return 0;
  const uint8_t flags = data[25];
  pfile = VHmiFile::fromMemory(data, 4);
  if (pfile == nullptr) return 0;

  VCmpBase owner{static_cast<VManageWindow*>(nullptr)};
  owner.frame = VRect(static_cast<int8_t>(data[4]), static_cast<int8_t>(data[5]), data[6], data[7]);
  VScrollItem item(0, &owner);
  delete pfile;
  pfile = nullptr;

  BytesText text(data + kHeader, size - kHeader);
  const bool raw = (flags & 0x2) != 0;
  const int tw = raw ? u16(data + 12) : u16(data + 12) % 512, th = raw ? u16(data + 14) : u16(data + 14) % 512;
  text.rect = VRect(i16(data + 8), i16(data + 10), tw, th);
  text.font.color = VColor(static_cast<uint32_t>(data[26] | data[27] << 8 | data[28] << 16 | data[29] << 24));

  VMemory ref(1, 1, (flags & 0x8) != 0 || (flags & 0x1) != 0 ? 8 : 16);
  if ((flags & 0x1) != 0) ref.setAalpha();
  VMemory sentinel(1, 1, 16), sentinelAlpha(1, 1, 8);
  drawObj.pMem = &sentinel;
  drawObj.alphaTarget = (flags & 0x1) != 0 ? &sentinelAlpha : nullptr;
  VMemory* const alphaBefore = drawObj.alphaTarget;
  if (raw) VHeapTest::setRefuseHook(refuseAll);
  item.ready(&text, ref);
  VHeapTest::setRefuseHook(nullptr);
  if (drawObj.pMem != &sentinel || drawObj.alphaTarget != alphaBefore) __builtin_trap();
  if (raw && !item.isEmpty()) __builtin_trap();

  const int depth = (flags & 0x4) != 0 ? 8 : 16;
  const size_t bytes = static_cast<size_t>(kW) * kH * (depth / 8);
  std::vector<unsigned char> buf(bytes + 2 * kGuard, kGuardByte);
  VMemory target(kW, kH, buf.data() + kGuard, depth);
  const VRect clip = VRect::corners(i16(data + 17), i16(data + 19), i16(data + 21), i16(data + 23));
  const bool horiz = item.record().horizontal();
  for (int i = 0; i <= data[16]; ++i) {
    if (i > 0) item.scroll(&text);
    if (!item.isEmpty()) {
      const int off = horiz ? item.offset().x : item.offset().y;
      const int n = horiz ? item.bitmap().width() : item.bitmap().height();
      if (off < 0 || off >= n) __builtin_trap();
    }
    item.scrollDisp(target, clip, &text);
  }
  for (size_t k = 0; k < kGuard; ++k)
    if (buf[k] != kGuardByte || buf[kGuard + bytes + k] != kGuardByte) __builtin_trap();
  drawObj.pMem = nullptr;
  drawObj.alphaTarget = nullptr;
  return 0;
}
