/*
 * Decodes channel records from the project file, finds one value in a raw sample, turns it into a
 * pixel offset and paints curve markers and segments. init sets the data type, pad and
 * multiplicity, which fix the entry size that sampValueOffset sums over the channels. CalCoordVal
 * takes that offset, loads the value by data type, scales it with a map helper and mirrors or
 * clamps the result. The drawing methods share drawObj: they switch its target memory for the call
 * and put the old one back, but leave its pen and brush changed.
 */
#include "history/VGraphChannel.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "core/base/VBytes.h"
#include "core/base/VSystemInfo.h"
#include "core/base/VUtils.h"
#include "core/project/VHmiFile.h"
#include "core/project/VHmiTables.h"
#include "graphics/VBitBlt.h"
#include "graphics/VDraw.h"
#include "graphics/VMemory.h"
#include "graphics/VPolygon.h"
#include "graphics/VText.h"

// Indexed by VSampDataType, so a changed enum order needs the same change here.
const uint32_t SampChDataBytes[kSampDataTypes] = {2, 2, 4, 4, 4, 8};

// --- VGraphChEx ----------------------------------------------------------------

VGraphChEx::~VGraphChEx() { deleteTitle(); }

VGraphChEx::VGraphChEx(VGraphChEx&& o) noexcept
    : nodeColor(o.nodeColor), title(std::exchange(o.title, nullptr)), digits(o.digits), decimals(o.decimals) {}

VGraphChEx& VGraphChEx::operator=(VGraphChEx&& o) noexcept {
  if (this != &o) {
    // The old title is freed before its pointer is overwritten; the self test keeps a self-move
    // from deleting the title it is about to take.
    deleteTitle();
    nodeColor = o.nodeColor;
    title = std::exchange(o.title, nullptr);
    digits = o.digits;
    decimals = o.decimals;
  }
  return *this;
}

void VGraphChEx::deleteTitle() {
  delete title;
  title = nullptr;
}

VSize VGraphChEx::dispSz() const {
  if (!title) return VSize();
  // With 5 digits, 2 decimals and a '0' of 8 x 16, nChs() is 5 + 3 = 8 and the result 64 x 16.
  const VSize zero = title->getTextFont()->charSize('0', kEncProject);
  // Digits and decimals are bytes: the width is held to 16 bits.
  const int w = nChs() * zero.width;
  return VSize(w > INT16_MAX ? INT16_MAX : w, zero.height);
}

// --- VGraphChannel: the record ----------------------------------------------------

bool VGraphChannel::init(int offset, int kind, const VRegAddr& block) {
  const bool pair = kind == 2;
  unsigned char r[kRecordSize2] = {};
  const size_t n = pair ? kRecordSize2 : kRecordSize1;
  *this = VGraphChannel();
  // The channel is already reset here, which also frees the title of an earlier init.
  if (!pfile || offset < 0 || !pfile->readAt(static_cast<uint64_t>(offset), r, n)) return false;
  // Kind 1 lacks the second limit pair: the fields behind it sit 8 bytes earlier.
  const int tail = pair ? 8 : 0;
  unused = r[0];
  dataType = r[1];
  multiple = pair ? 2 : 1;
  upper = vbytes::loadI32Le(r + 4);
  lower = vbytes::loadI32Le(r + 8);
  if (pair) {
    upper2 = vbytes::loadI32Le(r + 12);
    lower2 = vbytes::loadI32Le(r + 16);
  }
  const unsigned char* p = r + 12 + tail;
  pen.style = p[0];
  pen.style2 = p[1];
  pen.width = vbytes::loadU16Le(p + 2);
  pen.color = vbytes::loadU32Le(p + 4);
  style = vbytes::loadU32Le(r + 20 + tail);
  limitReg = VRegAddr::load(r + 24 + tail);
  ex.nodeColor = vbytes::loadU32Le(r + 40 + tail);

  const int32_t version = hmiVersion();
  const int width = block.reg_type;
  // Old formats named a 16-bit type for a 32-bit block; a raise past the
  // table keeps the type.
  if (version <= 23 && width > static_cast<int>(sampDataBytes(dataType)) && dataType + 2 < kSampDataTypes)
    dataType = static_cast<uint8_t>(dataType + 2);
  // Taken after the type raise above, so it measures the final type. A 4-byte element holding a
  // 2-byte type gives pad 2 and dimLen() 4; a narrower element gives 0.
  const int extra = width - static_cast<int>(sampDataBytes(dataType));
  pad = static_cast<uint8_t>(extra > 0 ? extra : 0);
  // Older records lose the whole style word, so they have no marker, limit register or title, and
  // link type 0.
  if (version < 25) style = 0;
  // A titled channel reads the pen's eight bytes again as title id and number format, so its pen
  // fields hold no real pen.
  if (isTitled()) {
    const int32_t id = vbytes::loadI32Le(p);
    if (id > 0) ex.title = new VLabeltext(id);
    ex.digits = p[4];
    ex.decimals = p[5];
  }
  return true;
}

// --- Value mapping ------------------------------------------------------------------

int sampValueOffset(const VGraphChannel* channels, const VSampParam& w) {
  if (!channels || w.chCount <= 0 || w.chIndex < 0 || w.chIndex >= w.chCount || w.recIndex < 0) return -1;
  // The entries before k = n * rec + ch: rec whole rounds of the n channels,
  // then the channels before ch.
  int64_t round = 0, before = 0;
  for (int i = 0; i < w.chCount; ++i) {
    round += channels[i].size();
    if (i < w.chIndex) before += channels[i].size();
  }
  const VGraphChannel& c = channels[w.chIndex];
  // Each step is checked: the factors are callers' ints and may be any.
  int64_t off = 0, t = 0, u = 0;
  // Channels of 2 and 4 bytes, 10 entries per block, record 1, channel 1, entry 3, value 0: round
  // is 6 and before 2, so the offset is 10 * (6 + 2) + 3 * 4 = 92.
  if (__builtin_mul_overflow(int64_t{w.recIndex}, round, &t) || __builtin_add_overflow(t, before, &t) ||
      __builtin_mul_overflow(int64_t{w.entriesPerBlock}, t, &off) ||
      __builtin_mul_overflow(int64_t{w.entryIndex}, int64_t{c.size()}, &u) || __builtin_add_overflow(off, u, &off) ||
      __builtin_mul_overflow(int64_t{w.valueIndex}, int64_t{c.dimLen()}, &u) || __builtin_add_overflow(off, u, &off))
    return -1;
  return off < 0 || off > std::numeric_limits<int>::max() ? -1 : static_cast<int>(off);
}

namespace {

constexpr int64_t kFloatScaleFrom = int64_t{1} << 20;

// A floating position: not a number counts as 0, the rest is held to the
// int range before it is converted.
int64_t clampPos(double pos) {
  // Comparisons with NaN are false, so it would slip past both limits below into an undefined
  // conversion.
  if (std::isnan(pos)) return 0;
  constexpr double lo = std::numeric_limits<int>::min(), hi = std::numeric_limits<int>::max();
  return static_cast<int64_t>(pos < lo ? lo : pos > hi ? hi : std::trunc(pos));
}

// 50 between 0 and 200 on a length of 400 gives 50 * 400 / 200 = 100. A result may fall outside
// 0..len; CalCoordVal holds it to the ends.
int64_t mapSigned(int64_t v, int64_t lower, int64_t upper, int64_t len, bool wide) {
  // Equal limits get a range of 1, which keeps the division defined.
  if (upper == lower) upper = lower + 1;
  const int64_t r = v - lower, range = upper - lower;
  if (wide) {
    if (r >= range) return len;
    if (r > kFloatScaleFrom)
      return clampPos(static_cast<double>(r) / static_cast<double>(range) * static_cast<double>(len));
  }
  return r * len / range;
}

int64_t mapUnsigned(uint32_t v, uint32_t lower, uint32_t upper, int64_t len, bool wide) {
  if (upper == lower) upper = lower + 1;
  // Below the lower limit the unsigned difference would wrap to a huge distance, so such values
  // sit at 0.
  if (v <= lower) return 0;
  const uint32_t r = v - lower, range = upper - lower;
  if (wide) {
    if (r >= range) return len;
    if (r > kFloatScaleFrom)
      return clampPos(static_cast<double>(r) / static_cast<double>(range) * static_cast<double>(len));
  }
  // Widths of a whole int16 screen times 2^20 pass 32 bits: 64-bit product.
  return static_cast<int64_t>(uint64_t{r} * static_cast<uint64_t>(len) / range);
}

int64_t mapFloat(double v, int32_t lowerBits, int32_t upperBits, int64_t len) {
  const double lower = std::bit_cast<float>(lowerBits);
  double upper = std::bit_cast<float>(upperBits);
  if (upperBits == lowerBits) upper = lower + 1;
  return clampPos((v - lower) * static_cast<double>(len) / (upper - lower));
}

}  // namespace

int CalCoordVal(const VGraphChannel* channels, const VRect& area, const unsigned char* sample, int axis,
                const VSampParam& where, int upper, int lower) {
  if (!sample) return 0;
  const int off = sampValueOffset(channels, where);
  if (off < 0) return 0;
  const VGraphChannel& ch = channels[where.chIndex];
  const unsigned char* p = sample + off;
  int64_t len = 0;
  if (axis == kAxisRight || axis == kAxisLeft) len = area.width();
  if (axis == kAxisDown || axis == kAxisUp) len = area.height();
  int64_t pos = 0;
  switch (ch.dataType) {
    case kSampS16: pos = mapSigned(vbytes::loadI16Le(p), lower, upper, len, false); break;
    case kSampU16:
      // The limits' bits are read as unsigned here, so -1 counts as 4294967295.
      pos = mapUnsigned(vbytes::loadU16Le(p), static_cast<uint32_t>(lower), static_cast<uint32_t>(upper), len, false);
      break;
    case kSampS32: pos = mapSigned(vbytes::loadI32Le(p), lower, upper, len, true); break;
    case kSampU32:
      pos = mapUnsigned(vbytes::loadU32Le(p), static_cast<uint32_t>(lower), static_cast<uint32_t>(upper), len, true);
      break;
    case kSampFloat: pos = mapFloat(std::bit_cast<float>(vbytes::loadU32Le(p)), lower, upper, len); break;
    case kSampDouble:
      pos = mapFloat(Swap2DWords(std::bit_cast<double>(vbytes::loadU64Le(p))), lower, upper, len);
      break;
    default: return 0;
  }
  // Mirroring keeps pixels 0..len - 1: on a length of 100, position 0 becomes 99 and 25 becomes
  // 74.
  if (axis == kAxisLeft || axis == kAxisUp) pos = len - pos - 1;
  // A pen of width 4 on a length of 100 keeps the result within 2..97, so the stroke is not cut at
  // the ends.
  const int64_t half = ch.pen.width / 2;
  if (pos < half) return static_cast<int>(half);
  return static_cast<int>(pos < len - half - 1 ? pos : len - half - 1);
}

// --- Drawing --------------------------------------------------------------------------

namespace {

void fillPoints(const VPoint* pts, int n) {
  VPolygon polygon;
  if (polygon.setPointArr(pts, n)) drawObj.fillPolygon(polygon, CheckPolyPts(pts, n), 0);
}

}  // namespace

void VGraphChannel::drawNode(VMemory& mem, int x, int y) const {
  const int s = nodeSize(), type = nodeType();
  if (s == 0 || type == 0 || type > 7) return;
  const int depth = system_info.bitsPerPixel;
  // A deeper pixel would not fit the four bytes per pixel that cellBytes reserves.
  if (depth < 1 || depth > 32) return;
  // The largest cell (15 x 15) at 32 bits fits here.
  alignas(8) unsigned char cellBytes[15 * 15 * 4];
  VMemory cell(s, s, cellBytes, depth);
  cell.clrMemory();
  VMemory* const target = drawObj.pMem;
  drawObj.pMem = &cell;
  const VColor c = ex.nodeColor;
  // Types 4 to 6 are the hollow forms of circle, triangle and square, 1 to 3 the filled ones; type
  // 7 is a cross of two diagonals.
  drawObj.brush = VBrush(type >= 4 && type <= 6 ? kBrushHollow : kBrushSolid, c, c);
  drawObj.pen.style = kPenSolid;
  drawObj.pen.style2 = 0;
  drawObj.pen.width = 2;
  drawObj.pen.color = c;
  switch (type) {
    case 1:
    case 4: drawObj.drawCircle(0, 0, s, VRect(), 0); break;
    case 2:
    case 5: {
      const VPoint tri[3] = {VPoint(s / 2, 0), VPoint(s - 1, s - 1), VPoint(0, s - 1)};
      fillPoints(tri, 3);
      drawObj.drawPolyline(tri, 3, true);
      break;
    }
    case 3:
    case 6: drawObj.drawRect(0, 0, s, s); break;
    default:
      drawObj.drawLine(0, 0, s - 1, s - 1);
      drawObj.drawLine(s - 1, 0, 0, s - 1);
      break;
  }
  // drawObj outlives this call, so it must not keep pointing at the local cell.
  drawObj.pMem = target;
  // With s 7 and x 100 the cell covers columns 97 to 103; an even size reaches one pixel further
  // left than right.
  bitBlt(cell, mem, VPoint(0, 0), VPoint(x - s / 2, y - s / 2), s, s, kRopTransparent);
}

void VGraphChannel::drawLink(VMemory& mem, const VPoint& p1, const VPoint& p2) const {
  VMemory* const target = drawObj.pMem;
  drawObj.pMem = &mem;
  switch (linkType()) {
    case 0:
      drawObj.pen = pen;
      drawObj.drawLine(p2.x, p2.y, p1.x, p1.y);
      break;
    case 1: {
      drawObj.brush = VBrush(kBrushSolid, pen.color, pen.color);
      const int bottom = mem.height() - 1;
      // The corners run around the area under the segment, down to the last row, so the outline
      // does not cross itself.
      const VPoint area[4] = {p2, p1, VPoint(p1.x, bottom), VPoint(p2.x, bottom)};
      fillPoints(area, 4);
      break;
    }
    case 2:
      drawObj.brush = VBrush(kBrushSolid, pen.color, pen.color);
      // Equal heights would give a polygon without area, so a one-pixel line is drawn instead.
      if (p1.y == p2.y) {
        drawObj.pen.style = kPenSolid;
        drawObj.pen.style2 = 0;
        drawObj.pen.width = 1;
        drawObj.pen.color = pen.color;
        drawObj.drawLine(p1.x, p1.y, p2.x, p2.y);
      } else {
        // Sorted by height, the points (40, 10) and (60, 30) fill the area from the segment to the
        // left edge between rows 10 and 30.
        const VPoint& up = p1.y < p2.y ? p1 : p2;
        const VPoint& low = p1.y < p2.y ? p2 : p1;
        const VPoint area[4] = {up, low, VPoint(0, low.y), VPoint(0, up.y)};
        fillPoints(area, 4);
      }
      break;
    default: break;
  }
  drawObj.pMem = target;
}
