/*
 * Draws one line of text, or one 1-bit glyph, into the memories of a drawing object. Byte and
 * UTF-16 lines branch first on the font: with a TrueType font they end in dispOneLineTtfStr, which
 * lays the line out, renders it into a scratch memory and copies the visible part to the target.
 * With a bitmap font a pen walks over the cells; for each character that is not blank a reader
 * fills d.glyphBuf, finishGlyph zooms it where needed, and drawBits sets the pixels. That buffer
 * is shared, so a glyph has to be drawn before the next one is read.
 */
#include "graphics/VTextDraw.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "graphics/VBitBlt.h"
#include "graphics/VEncoding.h"
#include "graphics/VHzk.h"
#include "graphics/VTtf.h"

namespace {

// A TrueType line needs a scratch memory of the rectangle's size; beyond this
// many pixels the line is not drawn.
constexpr int64_t kMaxTtfPixels = int64_t{1} << 24;

// Rows of r from glyph (rowBytes a row, at most glyphBytes bytes), bits from
// the least significant end; pixels left of 0 or beyond r.x2 are not drawn.
void drawBits(VMemory* m, const uint8_t* glyph, int64_t glyphBytes, uint32_t c, const VRect& r, int rowBytes) {
  if (m == nullptr || glyph == nullptr || rowBytes <= 0 || r.isEmpty()) return;
  // Only whole rows that the glyph holds are drawn, so a taller rectangle ends early: 32 bytes at
  // 2 a row give 16 rows at most.
  const int64_t rows = glyphBytes / rowBytes;
  for (int i = 0; i < r.height() && i < rows; ++i) {
    const uint8_t* row = glyph + static_cast<int64_t>(i) * rowBytes;
    const int y = r.y1 + i;
    for (int b = 0; b < rowBytes * 8; ++b) {
      const int x = r.x1 + b;
      if (x > r.x2) break;
      if (x >= 0 && ((row[b / 8] >> (b % 8)) & 1u) != 0) m->setMemPixel(x, y, c);
    }
  }
}

int textLength(const uint8_t* text) {
  return text == nullptr ? 0 : static_cast<int>(std::strlen(reinterpret_cast<const char*>(text)));
}

}  // namespace

const uint8_t* finishGlyph(const FontInfo& f, VGlyphBuf& buf, int64_t& bytes) {
  if (f.zoom >= 2) {
    zoomFont(f, buf);
    const int z = f.zoom;
    const int sr = (f.width / z + 7) / 8;
    // glyphBytes / sr is the stored row count, and zooming yields z times as many rows of rowBytes
    // each. With width 32, zoom 2, 32 stored bytes and rowBytes 4, sr is 2, so 16 rows become 32
    // rows or 128 bytes.
    int64_t n = sr == 0 ? 0 : static_cast<int64_t>(z) * (f.glyphBytes / sr) * f.rowBytes;
    bytes = n > VGlyphBuf::kDstBytes ? VGlyphBuf::kDstBytes : n;
    return buf.dst_text_arr;
  }
  bytes = f.glyphBytes > VGlyphBuf::kSrcBytes ? VGlyphBuf::kSrcBytes : f.glyphBytes;
  return buf.src_text_arr;
}

void dispChar(VDraw& d, const uint8_t* glyph, VColor c, const VRect& r, int rowBytes) {
  if (rowBytes <= 0) return;
  // The byte count is derived from r itself, so drawBits goes through the full height; the caller
  // must supply that many rows.
  drawBits(d.pMem, glyph, static_cast<int64_t>(r.height()) * rowBytes, c.value, r, rowBytes);
}

void dispChar(VDraw& d, const uint8_t* bits, VColor c, const VRect& r, int stride, VPoint origin, int bitsBytes) {
  VMemory* m = d.pMem;
  if (m == nullptr || bits == nullptr || stride <= 0 || r.isEmpty() || origin.x < 0 || origin.y < 0) return;
  const int64_t limit = bitsBytes > 0 ? bitsBytes : static_cast<int64_t>(stride) * (origin.y + r.height());
  for (int i = 0; i < r.height(); ++i) {
    const int64_t rowAt = static_cast<int64_t>(origin.y + i) * stride;
    for (int j = 0; j < r.width(); ++j) {
      const int64_t bit = origin.x + j;
      if (bit >= static_cast<int64_t>(stride) * 8) break;
      const int64_t at = rowAt + bit / 8;
      // Offsets only grow from here on, so the first one past the limit ends the whole drawing and
      // not just this row.
      if (at >= limit) return;
      const int x = r.x1 + j;
      if (x >= 0 && ((bits[at] >> (bit % 8)) & 1u) != 0) m->setMemPixel(x, r.y1 + i, c.value);
    }
  }
}

void dispOneLineTtfStr(VDraw& d, const uint16_t* units, const VFont& f, const VRect& r, int n) {
  VMemory* target = d.alphaTarget != nullptr ? d.alphaTarget : d.pMem;
  if (target == nullptr || units == nullptr || n <= 0 || r.isEmpty() || !f.isTtf()) return;
  if (r.area() > kMaxTtfPixels) return;
  const bool grey = d.alphaTarget != nullptr && d.alphaTarget->depth() == 8 && d.alphaTarget->isAlpha();
  // An alphaTarget that is not an 8-bit alpha memory gets nothing drawn; there is no fallback to
  // pMem.
  if (d.alphaTarget != nullptr && !grey) return;
  // One set of renderings lays the line out and draws it. The scratch line
  // is as wide as the whole line, so that an overwide line can show its right
  // end or middle.
  const std::vector<VGlyphPtr> glyphs = VTtfInfo::Instance()->lineGlyphs(f, units, n, grey);
  int lineW = 0;
  for (int i = 0, pen = 0; i < n; ++i) {
    const VGlyph* g = glyphs[i].get();
    if (g == nullptr) continue;
    // Advances are in 1/64 pixel. The line width is the furthest pen or ink end, since the ink of
    // a glyph can reach beyond its advance.
    const int end = pen + g->mt[kTmLeft] + g->mt[kTmWidth];
    pen += g->mt[kTmAdvanceX] / 64;
    lineW = std::max({lineW, pen, end});
    if (lineW > 32767) break;
  }
  const int tmpW = std::max(r.width(), std::min(lineW, 32767));
  if (static_cast<int64_t>(tmpW) * r.height() > kMaxTtfPixels) return;
  // Mono renders a 1/0 ink mask and paints the font colour itself, so that a
  // colour of value 0 (black on 16 bits) is not lost as the transparency key.
  VMemory tmp(tmpW, r.height(), 8);
  if (tmp.data() == nullptr) return;
  if (grey) tmp.setAalpha();
  tmp.clrMemory();
  VFont inkFont = f;
  // drawLine masks the colour to 24 bits, so in mono each ink byte of the scratch memory becomes
  // 1.
  inkFont.color.value = (f.color.value & 0xFF000000u) | 1u;
  const VSize s = VTtfInfo::drawLine(tmp, inkFont, glyphs.data(), n, 0, VPoint(0, 0));
  const int w = s.width < tmp.width() ? s.width : tmp.width();
  const int h = s.height < tmp.height() ? s.height : tmp.height();
  if (w <= 0 || h <= 0) return;
  // Slack is negative for a line wider than r and then turns into an offset into the scratch line.
  // With r 100 wide and a line of 140, alignment 1 or 2 gives shift -40 and copies columns 40 to
  // 139; alignment 3 gives -20 and copies 20 to 119.
  const int slack = r.width() - w;
  int shift = 0;
  if (f.align == 3)
    shift = slack / 2;
  else if (f.align == 1 || f.align == 2)
    shift = slack;
  const int srcX = shift < 0 ? -shift : 0;
  const int dstX = shift >= 0 ? r.x1 + shift : r.x1;
  // Never past r's right edge.
  const int cw = std::min(w - srcX, r.x2 - dstX + 1);
  if (cw <= 0) return;
  if (grey) {
    bitBlt(tmp, *target, VPoint(srcX, 0), VPoint(dstX, r.y1), cw, h, kRopTransparent);
    return;
  }
  const uint32_t colour = f.color.value & 0xFFFFFF;
  // srcX + cw <= w <= the scratch width: each row is cw bytes from srcX.
  for (int y = 0; y < h; ++y) {
    const unsigned char* ink = tmp.getCurBufPtr(srcX, y);
    if (ink == nullptr) continue;
    for (int x = 0; x < cw; ++x)
      if (ink[x] != 0) target->setMemPixel(dstX + x, r.y1 + y, colour);
  }
}

void dispOneLineUnicodeStr(VDraw& d, const uint16_t* units, const VFont& f, const VRect& r, int n, int grid) {
  if (f.isTtf()) {
    dispOneLineTtfStr(d, units, f, r, n);
    return;
  }
  if (units == nullptr || n <= 0 || r.isEmpty()) return;
  const FontInfo* row = VFont::fontRow(f.size);
  const FontInfo& cjk = row[1];
  if (cjk.width == 0) return;
  const int gh = r.height() < f.size ? r.height() : f.size;
  int pen = r.x1;
  for (int i = 0; i < n && pen <= r.x2; ++i) {
    const uint16_t u = units[i];
    if (u != 0 && u != 32) {
      LoadUnicodeMatrix(u, row, d.glyphBuf.src_text_arr);
      int64_t bytes = 0;
      const uint8_t* g = finishGlyph(cjk, d.glyphBuf, bytes);
      // The rectangle runs from the pen to r's right edge, so the last character may be cut but
      // does not spill over.
      drawBits(d.pMem, g, bytes, f.color.value, VRect::corners(pen, r.y1, r.x2, r.y1 + gh - 1), cjk.rowBytes);
    }
    pen += cjk.width + (grid != 0 ? static_cast<int>(cjk.extra) : 0);
  }
}

void dispOneLineString(VDraw& d, const uint8_t* text, const VFont& f, const VRect& r, int n, int flags) {
  if (text == nullptr) return;
  // An explicit n may reach past a terminating 0; in the bitmap branch such bytes still advance
  // the pen as blanks.
  if (n < 0) n = textLength(text);
  if (n == 0 || r.isEmpty()) return;
  if (f.isTtf()) {
    uint16_t buf[kTtfLineUnits];
    // Units never outnumber bytes: cutting the bytes cuts the units.
    const int m = CvtAscs2Unicodes(text, buf, n < kTtfLineUnits ? n : kTtfLineUnits);
    int draw = m;
    if (f.align == 3) {
      const int len = static_cast<int>(strnlen(reinterpret_cast<const char*>(text), n));
      if (len < draw) draw = len;
    }
    dispOneLineTtfStr(d, buf, f, r, draw);
    return;
  }
  const FontInfo* row = VFont::fontRow(f.size);
  const FontInfo& west = row[0];
  const FontInfo& cjk = row[1];
  VRect area = r;
  if (area.height() > f.size) area.y2 = static_cast<int16_t>(area.y1 + f.size - 1);
  if (area.isEmpty()) return;
  if (f.align == 3) {
    // The unused cells are split evenly: n 10, 4 bytes of text and a cell width of 8 move the
    // field by 8 x 6 / 2 = 24 pixels. Both edges move, so the field keeps its width up to the
    // 16-bit limit.
    const int64_t move = static_cast<int64_t>(west.width) *
                         (n - static_cast<int>(strnlen(reinterpret_cast<const char*>(text), n))) / 2;
    if (move > 0) {
      if (area.x1 + move > 32767) return;
      area.x1 = static_cast<int16_t>(area.x1 + move);
      area.x2 = static_cast<int16_t>(area.x2 + move > 32767 ? 32767 : area.x2 + move);
    }
  }
  int pen = area.x1;
  for (int i = 0; i < n && pen <= area.x2;) {
    const uint8_t b = text[i];
    if (b == 0 || b == 32) {
      pen += west.width;
      ++i;
      continue;
    }
    // Both bytes must be 160 or more and lie within n; a high byte left alone at the end is drawn
    // as a Western character. The lead byte goes into the low half of gb: B0 A1 becomes 0xA1B0.
    if (b >= 160 && (flags & kTextSingleByte) == 0 && i + 1 < n && text[i + 1] >= 160) {
      const uint16_t gb = static_cast<uint16_t>(b | (text[i + 1] << 8));
      if (cjk.glyphBytes == VHzk::kBytes16)
        VHzk::readHzk16(gb, d.glyphBuf.src_text_arr);
      else
        VHzk::readHzk24(gb, d.glyphBuf.src_text_arr);
      i += 2;
      int64_t bytes = 0;
      const uint8_t* g = finishGlyph(cjk, d.glyphBuf, bytes);
      drawBits(d.pMem, g, bytes, f.color.value, VRect::corners(pen, area.y1, area.x2, area.y2), cjk.rowBytes);
      pen += cjk.width + ((flags & kTextGrid) != 0 ? static_cast<int>(cjk.extra) : 0);
      continue;
    }
    readLibGlyph(west, b, d.glyphBuf.src_text_arr);
    ++i;
    int64_t bytes = 0;
    const uint8_t* g = finishGlyph(west, d.glyphBuf, bytes);
    drawBits(d.pMem, g, bytes, f.color.value, VRect::corners(pen, area.y1, area.x2, area.y2), west.rowBytes);
    pen += west.width;
  }
}
