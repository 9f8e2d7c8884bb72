/*
 * Loads text objects from the project file and draws them through drawObj. The constructors take
 * the common rectangle and font first, then what is their own: a label its string, a library text
 * a string and font per language, a picture text a finished bitmap. Both string kinds draw through
 * outputTextSpace, which clips, centres vertically and passes bitmap fonts line by line to
 * dispOneLine and TrueType fonts to dispTtfText. A string or bitmap that cannot be read stays
 * empty, and output then draws nothing.
 */
#include "graphics/VText.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/base/VBytes.h"
#include "core/heap/VMemCtrl.h"
#include "core/project/VGlobInfo.h"
#include "core/project/VHmiFile.h"
#include "core/project/VHmiTables.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VSysRegs.h"
#include "graphics/VBitBlt.h"
#include "graphics/VDraw.h"
#include "graphics/VTextDraw.h"
#include "graphics/VTtf.h"

namespace {

// Longest line the cut rule applies to.
constexpr int kCutMaxUnits = 256;

bool readU32(uint64_t at, uint32_t* v) { return pfile != nullptr && pfile->readU32At(at, v); }

bool readFont(uint64_t at, VFont* f) {
  unsigned char b[VFont::kSize];
  if (pfile == nullptr || !pfile->readAt(at, b, sizeof b)) return false;
  *f = VFont::load(b);
  return true;
}

}  // namespace

// --- VText ---------------------------------------------------------------------

VText::VText(int o) {
  unsigned char b[kFixedBytes];
  if (pfile == nullptr || o < 0 || !pfile->readAt(static_cast<uint64_t>(o), b, sizeof b)) return;
  rect = VRect::corners(vbytes::loadI16Le(b), vbytes::loadI16Le(b + 2), vbytes::loadI16Le(b + 4),
                        vbytes::loadI16Le(b + 6));
  font = VFont::load(b + 8);
}

// --- VNonPictext ---------------------------------------------------------------

int VNonPictext::alignment() const {
  const int a = layoutFont().align;
  // 1 puts lines at the right, 2 in the middle; other values count as left.
  return a == 1 || a == 2 ? a : 0;
}

int VNonPictext::stringHeight(const VString& s, int lineGap) const {
  return s.rows * (lineGap + s.charHeit(layoutFont()));
}

int VNonPictext::outputTextSpace(const VString& s, const VRect& r, int lineGap, int charGap, int fit) const {
  VRect area = r;
  int yOffset = 0;
  if (fit) {
    area &= rect;
    // Half the spare height goes above the text: 40 rows of text in an area of 100 start 30 down.
    // Text taller than the area starts at its top.
    yOffset = std::max(0, area.height() - dispHeight(lineGap)) / 2;
  }
  if (area.isEmpty() || s.length == 0 || s.text == nullptr) return 0;
  const VFont& f = layoutFont();
  if (f.isTtf()) return dispTtfText(s, area, lineGap, yOffset, charGap);

  // row[0] describes the units below 0x8000, row[1] those from there up.
  const FontInfo* row = VFont::fontRow(f.size);
  const int cut = VLwObj::Instance()->readLBDat(sysreg::kLbCutLines, 1) & 1;
  const int align = alignment();
  const int areaW = area.width();
  int y = area.y1 + yOffset;
  int remaining = area.height() - yOffset;
  int k = 0;
  while (k < s.length && remaining > 0) {
    int e = k;
    int w = 0;
    while (e < s.length && s.text[e] != VString::kCr) w += row[s.text[e] >= 0x8000 ? 1 : 0].width, ++e;
    int x = area.x1;
    const int slack = std::max(0, areaW - w);
    if (align == 1) x += slack;
    if (align == 2) x += slack / 2;
    if (e > k) dispOneLine(VRect(x, y, areaW, remaining), s.text + k, e - k, charGap, cut);
    y += f.size + lineGap;
    remaining -= f.size + lineGap;
    // Steps over the 13. An empty line draws nothing but has already used up its height.
    k = e + 1;
  }
  // The height used includes yOffset: an area of 100, an offset of 30 and two lines of 20 leave
  // 30, so the result is 70.
  return area.height() - std::max(remaining, 0);
}

void VNonPictext::dispOneLine(const VRect& r, const uint16_t* units, int n, int charGap, int cut) const {
  const VFont& f = layoutFont();
  const FontInfo* row = VFont::fontRow(f.size);
  const int glyphH = std::min(r.height(), static_cast<int>(f.size));
  if (glyphH <= 0 || n <= 0 || units == nullptr) return;
  int budget = r.width();

  // Declared outside the block because units may point into it until the method ends.
  uint16_t cutLine[kCutMaxUnits];
  if (cut && n < kCutMaxUnits) {
    // Leaves room for two dots. With cells of 8 and a budget of 80 the limit is 64: 12 units are
    // cut to 8 and two dots, while 10 units fill the 80 exactly and stay whole.
    const int limit = budget - 2 * (row[0].width + charGap);
    int sum = 0;
    for (int i = 0; i < n; ++i) {
      sum += row[units[i] >= 0x8000 ? 1 : 0].width + charGap;
      if (sum > limit && i < n - 2) {
        std::memcpy(cutLine, units, static_cast<size_t>(i) * 2);
        cutLine[i] = '.';
        cutLine[i + 1] = '.';
        units = cutLine;
        n = i + 2;
        break;
      }
    }
  }

  VGlyphBuf& gb = drawObj.glyphBuf;
  int x = r.x1;
  // No 16-bit unit equals -1, so the first glyph is read; after that a repeated unit reuses the
  // glyph already prepared.
  int prev = -1;
  const uint8_t* glyph = nullptr;
  int64_t held = 0;
  for (int k = 0; k < n && budget > 0; ++k) {
    const uint16_t u = units[k];
    const FontInfo& fam = row[u >= 0x8000 ? 1 : 0];
    if (u != prev) {
      readLibGlyph(fam, u >= 0x8000 ? u & 0x7FFFu : u, gb.src_text_arr);
      glyph = finishGlyph(fam, gb, held);
      prev = u;
    }
    // A size between table rows asks for more rows than the glyph has: only
    // the rows just read are drawn.
    int h = glyphH;
    if (fam.rowBytes > 0 && h > held / fam.rowBytes) h = static_cast<int>(held / fam.rowBytes);
    // A glyph wider than the budget left is cut at the right edge.
    if (fam.width > 0 && fam.rowBytes > 0 && h > 0)
      dispChar(drawObj, glyph, f.color, VRect(x, r.y1, std::min(budget, static_cast<int>(fam.width)), h), fam.rowBytes);
    x += fam.width + charGap;
    budget -= fam.width + charGap;
  }
}

int VNonPictext::dispTtfText(const VString& s, const VRect& r, int lineGap, int yOffset, int charGap) const {
  VMemory* target = drawObj.alphaTarget != nullptr ? drawObj.alphaTarget : drawObj.pMem;
  if (target == nullptr || r.isEmpty()) return 0;
  const bool grey = (drawObj.alphaTarget != nullptr || target->isAlpha()) && target->depth() == 8;
  // Grey coverage goes through the scratch line as it is. Mono renders a 1/0
  // ink mask and paints the font colour itself, so that a colour of value 0
  // (black on 16 bits) is not lost as the transparency key.
  VMemory tmp(r.width(), r.height(), 8);
  if (tmp.data() == nullptr) return 0;
  if (grey) tmp.setAalpha();

  const VFont& f = layoutFont();
  VFont inkFont = f;
  // Keeps the top byte of the colour and makes the ink value 1, which the pixel loop below tells
  // from the cleared background.
  if (!grey) inkFont.color.value = (f.color.value & 0xFF000000u) | 1u;
  const uint32_t colour = f.color.value & 0xFFFFFFu;
  const int lineH = s.charHeit(f);
  const int align = alignment();
  int y = r.y1 + yOffset;
  int k = 0;
  while (k < s.length && y <= r.y2) {
    int e = k;
    while (e < s.length && s.text[e] != VString::kCr) ++e;
    if (e == k) {
      y += lineH + lineGap;
    } else {
      // The scratch memory serves one line after another, so the previous line's ink has to go
      // first.
      tmp.clrMemory();
      const VSize sz = VTtfInfo::Instance()->loadOneLine(tmp, inkFont, s.text + k, e - k, charGap, VPoint(0, 0));
      int x = r.x1;
      // slack is negative for a line wider than r, which then starts at the left edge whatever the
      // alignment.
      const int slack = r.width() - sz.width;
      if (slack > 0 && align == 2) x += slack / 2;
      if (slack > 0 && align == 1) x += slack;
      // Keeps the copy inside the scratch memory when the measured line is larger.
      const int w = std::min<int>(sz.width, tmp.width()), h = std::min<int>(sz.height, tmp.height());
      if (grey && w > 0 && h > 0) bitBlt(tmp, *target, VPoint(0, 0), VPoint(x, y), w, h, kRopTransparent);
      if (!grey)
        for (int py = 0; py < h; ++py)
          for (int px = 0; px < w; ++px)
            if (tmp.getMemPixel(px, py) != 0) target->setMemPixel(x + px, y + py, colour);
      y += sz.height + lineGap;
    }
    k = e + 1;
  }
  return y - r.y1;
}

// --- VLabeltext ----------------------------------------------------------------

VLabeltext::VLabeltext(int o) : VNonPictext(o) {
  // The upper bound keeps the sum from overflowing int; beyond it str stays empty.
  if (o >= 0 && o <= std::numeric_limits<int>::max() - kFixedBytes) str.initLabelString(o + kFixedBytes);
}

int VLabeltext::output(const VRect& r, int lineGap, int charGap, int fit) const {
  return outputTextSpace(str, r, lineGap, charGap, fit);
}

int VLabeltext::loadText(uint16_t* dst) const {
  // With dst null only the count comes back, which lets a caller size the buffer; dst must have
  // room for that many units.
  if (dst != nullptr && str.length > 0) std::memcpy(dst, str.text, size_t{str.length} * 2);
  return str.length;
}

// --- VLibtext ------------------------------------------------------------------

int VLibtext::curLanguage() {
  const int lang = glob_append_info.curLanguage();
  const int count = glob_append_info.languageCount();
  // The result is below languageCount(), the number of languages the constructor loads.
  return lang >= 0 && lang < kMaxLanguages && lang < count ? lang : 0;
}

int VLibtext::languageCount() {
  return std::clamp(static_cast<int>(glob_append_info.languageCount()), 1, kMaxLanguages);
}

VLibtext::VLibtext(int o) : VNonPictext(o) {
  // Languages without a readable font record of their own keep the common font.
  for (VFont& f : fonts) f = font;
  if (o < 0) return;
  const uint64_t at = static_cast<uint64_t>(o);
  uint32_t bitmapTab = 0, ttfTab = 0, fontTab = 0;
  if (!readU32(at + 16, &bitmapTab)) bitmapTab = 0;
  if (hmiVersion() > 24) {
    if (!readU32(at + 20, &ttfTab)) ttfTab = 0;
    if (!readU32(at + 24, &fontTab)) fontTab = 0;
  }
  const int n = languageCount();
  for (int i = 0; i < n; ++i) {
    // The font has to be settled first, because its type decides which table the string comes
    // from.
    if (fontTab != 0 && !readFont(uint64_t{fontTab} + 8 * static_cast<uint64_t>(i), &fonts[i])) fonts[i] = font;
    const uint32_t tab = fonts[i].isTtf() ? ttfTab : bitmapTab;
    // Entries are 8 bytes long: language 2 with tab 1000 has its count at 1016 and the offset of
    // its units at 1020.
    const uint64_t entry = uint64_t{tab} + 8 * static_cast<uint64_t>(i);
    if (tab != 0 && entry <= 0x7FFFFFFFu) strs[i].initLibString(static_cast<int>(entry));
  }
}

int VLibtext::output(const VRect& r, int lineGap, int charGap, int fit) const {
  return outputTextSpace(cur(), r, lineGap, charGap, fit);
}

int VLibtext::loadText(uint16_t* dst) const {
  const VString& s = cur();
  if (dst != nullptr && s.length > 0) std::memcpy(dst, s.text, size_t{s.length} * 2);
  return s.length;
}

// --- VPictext ------------------------------------------------------------------

int VPictext::rowBytes() const {
  const int w = rect.width();
  // One bit per pixel, padded to 32 bits: width 33 takes (33 + 31) / 32 * 4 = 8 bytes.
  return w > 0 ? (w + 31) / 32 * 4 : 0;
}

VPictext::VPictext(int o) : VText(o) {
  uint32_t ptr = 0, len = 0;
  if (o < 0 || !readU32(static_cast<uint64_t>(o) + 16, &ptr)) return;
  // ptr leads to a 4-byte length with the rows right behind it; 0 and offsets from 2^31 up count
  // as no picture.
  if (ptr == 0 || static_cast<int32_t>(ptr) < 0 || !readU32(ptr, &len)) return;
  const int h = rect.height();
  // An empty rectangle leaves bitmap null, so output returns before it divides by the row size.
  if (rowBytes() == 0 || h <= 0) return;
  // The whole block must lie in the file. One longer than the rectangle
  // needs is read only as far as it is needed; a shorter one draws the rows
  // it holds.
  const uint64_t need = static_cast<uint64_t>(rowBytes()) * static_cast<uint64_t>(h);
  const uint64_t keep = std::min<uint64_t>(len, need);
  if (keep == 0 || !pfile->fits(uint64_t{ptr} + 4, len)) return;
  auto* b = static_cast<uint8_t*>(VMallocSysHeap2(static_cast<size_t>(keep)));
  if (b == nullptr) return;
  if (!pfile->readAt(uint64_t{ptr} + 4, b, static_cast<size_t>(keep))) {
    VFreeSysHeap2(b);
    return;
  }
  bitmap = b;
  bitmapLen = static_cast<uint32_t>(keep);
}

VPictext::~VPictext() {
  if (bitmap != nullptr) VFreeSysHeap2(bitmap);
}

int VPictext::output(const VRect& r, int /*lineGap*/, int /*charGap*/, int fit) const {
  if (bitmap == nullptr || drawObj.pMem == nullptr) return rect.height();
  VRect area = r;
  if (fit) area &= rect;
  const int rb = rowBytes();
  // Counts whole rows only: 84 bytes at 8 per row are 10 rows.
  const int rowsHeld = static_cast<int>(bitmapLen / static_cast<uint32_t>(rb));
  // The picture begins at the top left corner of area, even where fit has moved that corner, and
  // is limited to its own width and the rows held.
  area.x2 = static_cast<int16_t>(std::min<int>(area.x2, area.x1 + rect.width() - 1));
  area.y2 = static_cast<int16_t>(std::min<int>(area.y2, area.y1 + std::min(rect.height(), rowsHeld) - 1));
  if (!area.isEmpty()) dispChar(drawObj, bitmap, font.color.value & 0xFFFFFFu, area, rb);
  return rect.height();
}
