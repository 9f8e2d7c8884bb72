/*
 * Scrolls, selects and draws a tree of text rows, and renders the same rows for printing. browseTo
 * clamps a requested pixel position and keeps it as a whole top row plus a horizontal pixel
 * offset, which redraw reads later. Scrolling or selecting requests an update when something
 * changed; dispState then walks the tree depth first and numbers the rows as it goes. rowCount and
 * contentWidth are read here but not computed, so the code that fills the list must set them.
 */
#include "components/VCmpListBox.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "core/base/VSystemInfo.h"
#include "graphics/VBitBlt.h"
#include "graphics/VDraw.h"
#include "graphics/VStrList.h"

namespace {

int32_t saturate(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// drawObj's target, pen and brush, put back at the end of the scope.
class DrawTarget {
 public:
  // Pen and brush are saved although only the target changes here, because redraw sets the brush
  // for the selection bar.
  explicit DrawTarget(VMemory* target) : mem_(drawObj.pMem), pen_(drawObj.pen), brush_(drawObj.brush) {
    drawObj.pMem = target;
  }
  ~DrawTarget() {
    drawObj.pMem = mem_;
    drawObj.pen = pen_;
    drawObj.brush = brush_;
  }
  DrawTarget(const DrawTarget&) = delete;
  DrawTarget& operator=(const DrawTarget&) = delete;

 private:
  VMemory* mem_;
  VPen pen_;
  VBrush brush_;
};

int screenDepth(const VMemory& m) {
  if (m.depth() > 0) return m.depth();
  return system_info.bitsPerPixel > 0 ? system_info.bitsPerPixel : 16;
}

}  // namespace

VCmpListBox::VCmpListBox(int offset) : VCmpMultimode(offset) {
  VHmiFile::Cursor& c = recCursor();
  unsigned char b[VFont::kSize] = {};
  if (c.ok() && c.read(b, sizeof b)) font = VFont::load(b);
  rowHeight = font.size;
  flags |= vcmp::kFlagShown;
  setDrawState(vcmp::kDrawInitial);
}

VCmpListBox::~VCmpListBox() { delStrList(); }

// The minimum of 1 matters because browseTo and chgSelNo divide by this value.
int VCmpListBox::pitch() const { return std::max(1, saturate(int64_t{rowHeight} + rowSpacing)); }

int VCmpListBox::charWidth() const { return VFont::fontRow(font.size)[0].width; }

int VCmpListBox::browseTo(int x, int y) {
  const int64_t p = pitch();
  int64_t yy = y;
  // The upper limit is applied before zero, so content shorter than the view ends at 0 and not at
  // a negative position. With pitch 20, 9 rows and height 100 the limit is 200 - 100 = 100.
  const int64_t maxY = p * (int64_t{rowCount} + 1) - frame.height();
  if (yy > maxY) yy = maxY;
  if (yy < 0) yy = 0;
  // Half a pitch is added to round to the nearest row: with pitch 20, y 49 gives 59 / 20 = 2 and y
  // 50 gives 3.
  const int32_t top = saturate((p / 2 + yy) / p);
  int64_t xx = x;
  const int64_t maxX = int64_t{contentWidth} - frame.width();
  if (xx > maxX) xx = maxX;
  if (xx < 0) xx = 0;
  if (xx == hOffset && top == topRow) return 0;
  hOffset = static_cast<int32_t>(xx);
  topRow = top;
  requestUpdate();
  return 1;
}

int VCmpListBox::browseBy(int dx, int dy) {
  return browseTo(saturate(int64_t{hOffset} + dx), saturate(int64_t{pitch()} * topRow + dy));
}

VBrowseInfo VCmpListBox::getBrowseInfo() const {
  VBrowseInfo b;
  b.x = hOffset;
  b.y = saturate(int64_t{pitch()} * topRow);
  b.width = std::max(1, contentWidth);
  b.height = std::max(1, saturate(int64_t{pitch()} * (int64_t{rowCount} + 1)));
  return b;
}

int VCmpListBox::wheel(int n) { return browseBy(0, saturate(int64_t{n} * stepBrowsV(n))); }

void VCmpListBox::init() { delStrList(); }

int VCmpListBox::chgSelNo(const VPoint& pt) {
  const int64_t row = pt.y / pitch() + int64_t{topRow};
  if (row < 0 || row >= rowCount) return -1;
  if (row == selRow) return 0;
  selRow = static_cast<int32_t>(row);
  requestUpdate();
  return 1;
}

// Frees the nodes but leaves rowCount, selRow and topRow as they are; code that refills the list
// has to set them.
void VCmpListBox::delStrList() { VStrList::Free(&rows); }

int VCmpListBox::strLenMax() const { return VStrList::MaxStrLen(&rows, 0); }

VStrList* VCmpListBox::getSelStr() const { return selRow < 0 ? nullptr : VStrList::GetStrObj(&rows, selRow); }

int VCmpListBox::dispState(int state) {
  const int r = VCmpMultimode::dispState(state);
  // redraw increments before use, so -1 makes the first node row 0.
  int index = -1;
  visited = 0;
  redraw(memory, &rows, index, 0);
  return r;
}

int VCmpListBox::redraw(VMemory& dst, VListHead* list, int& index, int depth) {
  const int W = frame.width();
  const int H = frame.height();
  if (dst.data() == nullptr || W <= 0 || H <= 0) return 1;
  const int64_t p = pitch();
  // Rows are cut at the view's bottom anyway: no row image taller than it.
  const int rowH = static_cast<int>(std::min<int64_t>(p, H));
  const int c = charWidth();
  const int bpp = screenDepth(dst);
  for (VListHead* l = list->next; l != list; l = l->next) {
    ++index;
    ++visited;
    VStrList* s = VStrList::ofLink(l);
    // Rows above topRow are still walked, because the numbering counts them.
    if (index >= topRow) {
      const int64_t rowY = p * (int64_t{index} - topRow);
      const int64_t indent = p * depth;
      const int64_t t = std::max<int64_t>(0, p * (int64_t{s->iconCount()} + depth) - hOffset);
      const bool selected = index == selRow;
      VMemory rowImg(W, rowH, bpp);
      if (rowImg.data() != nullptr) {
        rowImg.clrMemory();
        // Declared after rowImg, so drawObj gets its old target back before rowImg is destroyed.
        DrawTarget scope(&rowImg);
        const VRect mark = VRect::corners(static_cast<int>(std::min<int64_t>(t, W)), 0, W - 1, rowH - 1);
        bool opened = false;
        if (selected) {
          const uint32_t inv = ~font.color.value & 0x00FFFFFFu;
          drawObj.brush = VBrush(kBrushSolid, inv, inv);
          if (!mark.isEmpty()) drawObj.fillRect(mark.x1, 0, mark.width(), rowH);
          opened = s->openfolder() != 0;
        }
        // At most one of the two is non-zero. With indent 40, offset 15 gives srcX 0 and dstX 25,
        // while offset 60 gives srcX 20 and dstX 0.
        const int64_t srcX = std::max<int64_t>(0, int64_t{hOffset} - indent);
        const int64_t dstX = std::max<int64_t>(0, indent - hOffset);
        const int64_t full = p * s->iconCount() + int64_t{c} * static_cast<int64_t>(std::strlen(s->text()));
        // The scratch image ends at the last column that can be seen, however long the text is.
        const int64_t need = std::min(full, srcX + W);
        if (srcX < need && dstX < W) {
          VMemory scratch(static_cast<int>(need), rowH, bpp);
          if (scratch.data() != nullptr) {
            scratch.clrMemory();
            drawObj.pMem = &scratch;
            s->display(font);
            drawObj.pMem = &rowImg;
            bitBlt(scratch, rowImg, VPoint(static_cast<int>(srcX), 0), VPoint(static_cast<int>(dstX), 0), W, rowH,
                   kRopTransparent);
          }
        }
        if (selected) {
          rowImg.inverseRect(mark);
          if (opened) s->closefolder();
        }
        bitBlt(rowImg, dst, VPoint(0, 0), VPoint(0, static_cast<int>(rowY)), W, rowH, kRopTransparent);
      }
      // The row that reaches the bottom is the last one; the 1 ends every level of the recursion.
      if (rowY + p >= H) return 1;
    }
    if (redraw(dst, &s->children, index, depth + 1) != 0) return 1;
  }
  return 0;
}

int VCmpListBox::collectPrintData(VMemory& page, int mode) {
  // The text bit is withheld from the base call because the rows drawn below take the place of its
  // text.
  int r = outputBmpVectTextPrintData(page, mode & ~static_cast<int>(kPrintText), getImageBuf(0), vect(0), text(0));
  if ((mode & static_cast<int>(kPrintText)) == 0) return r;
  const int W = frame.width(), H = frame.height();
  if (W <= 0 || H <= 0) return r;
  VMemory img(W, H, screenDepth(memory));
  if (img.data() == nullptr) return r;
  img.clrMemory();
  int index = -1;
  redraw(img, &rows, index, 0);
  if ((mode & 0x10000) != 0) img.threshold();
  const VPoint o = printOrigin();
  bitBlt(img, page, VPoint(0, 0), VPoint(frame.x1 + o.x, frame.y1 + o.y), W, H, kRopTransparent);
  return 1;
}
