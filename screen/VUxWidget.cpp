/*
 * Supplies the shared behaviour of drawable objects: default answers for input and scrolling, list
 * membership, refresh pacing, scroll-bar set-up and image export. Drawing goes through drawObj, so
 * readyToRedraw has to run after initObjMem and before anything is drawn, or the strokes land in
 * whatever memory was the target before. The exporters read the widget's own pixel memory but take
 * the image size from frame, so the two may differ and the uncovered part is filled. loadBmpInf
 * settles depth, row length and heads first, and save2Bmp builds on its results.
 */
#include "screen/VUxWidget.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/base/VSystemInfo.h"
#include "core/base/VTimer.h"
#include "graphics/VDraw.h"
#include "graphics/VImageWriters.h"

namespace {

// Held but not owned: nothing here deletes the kit, so it has to stay alive for as long as it is
// registered.
VBrowseBarKit* barKit = nullptr;

constexpr int kPaletteMax = 256;

// Full-length writes at an offset; false on an error or no progress.
bool writeAllAt(int fd, const unsigned char* p, size_t n, off_t at) {
  while (n > 0) {
    const ssize_t k = ::pwrite(fd, p, n, at);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= static_cast<size_t>(k);
    at += k;
  }
  return true;
}

bool readAllAt(int fd, unsigned char* p, size_t n, off_t at) {
  while (n > 0) {
    const ssize_t k = ::pread(fd, p, n, at);
    if (k < 0 && errno == EINTR) continue;
    // End of file before n bytes gives k == 0 and counts as a failure, so a short file does not
    // pass as a full read.
    if (k <= 0) return false;
    p += k;
    n -= static_cast<size_t>(k);
    at += k;
  }
  return true;
}

// The stored colour table: little-endian words.
void storePalette(unsigned char* out, const uint32_t* palette, int entries) {
  for (int i = 0; i < entries; ++i) vbytes::storeU32Le(out + 4 * i, palette[i]);
}

}  // namespace

void VUxWidget::setBrowseBarKit(VBrowseBarKit* kit) { barKit = kit; }
VBrowseBarKit* VUxWidget::browseBarKit() { return barKit; }

VUxWidget::VUxWidget(VManageWindow* parent) : parentWin(parent) {}

VUxWidget::~VUxWidget() {
  cmpNode.unlink();
  inputNode.unlink();
  parentWin = nullptr;
  flags = 0;
  memory.freeMem();
}

VPen VUxWidget::getFrame() const {
  VPen pen;
  pen.style = kPenSolid;
  pen.width = 0;
  pen.color = 0;
  return pen;
}

int VUxWidget::isLocking() const { return static_cast<int>(flags & kBusy); }
int VUxWidget::doUp() { return 0; }
int VUxWidget::doDown() { return 0; }
int VUxWidget::doNext() { return 0; }
int VUxWidget::doPrev() { return 0; }
int VUxWidget::doExe() { return 0; }
int VUxWidget::doEsc() { return 0; }
int VUxWidget::dealButtonDown() { return 0; }
int VUxWidget::dealButtonUp() { return 0; }
int VUxWidget::dealTouchMov() { return 0; }
int VUxWidget::dealDblClick() { return 0; }
int VUxWidget::browseTo(int, int) { return 0; }
int VUxWidget::browseBy(int, int) { return 0; }
VBrowseInfo VUxWidget::getBrowseInfo() const { return VBrowseInfo{}; }
int VUxWidget::stepBrowsH(int) const { return 0; }
int VUxWidget::stepBrowsV(int) const { return 0; }
int VUxWidget::wheel(int) { return 0; }
int VUxWidget::hotRects(VRect*) const { return 0; }
int VUxWidget::swLibText() { return 0; }
int VUxWidget::collectPrintData(VMemory&, int) { return 0; }
int VUxWidget::offsetPlcAddr(int) { return 0; }
int VUxWidget::canOffsetReg() const { return 1; }
int VUxWidget::doOffsetReg() { return 1; }

int VUxWidget::updateLocaltime(int n) {
  const uint32_t tick = timer_info.load(std::memory_order_relaxed);
  // Unsigned subtraction keeps the test right across the counter's wrap: with n = 10, a stamp of
  // 0xFFFFFFFB and a tick of 5 differ by 10, so the refresh goes through.
  if (n > 0 && tick - refreshStamp < static_cast<uint32_t>(n)) return 0;
  refreshStamp = tick;
  return 1;
}

void VUxWidget::setToCurMem() { drawObj.pMem = &memory; }

void VUxWidget::readyToRedraw() {
  memory.clrMemory();
  setToCurMem();
}

int VUxWidget::trigExe() { return trigTarget != nullptr ? trigTarget->dealButtonDown() : 0; }

void VUxWidget::insert(VListHead* list) {
  cmpNode.unlink();
  cmpNode.insertBefore(list);
}

void VUxWidget::adjustLocalRect() {
  // The order counts: frame takes the old rectangle before localRect is reset. A second call would
  // set frame to start at (0, 0) and lose the position in the parent.
  frame = localRect;
  localRect = VRect(0, 0, frame.width(), frame.height());
}

int VUxWidget::getCommServerID(unsigned int*) { return 0; }
void VUxWidget::setWinComBufIndex(VWinCommBuf*, int) {}
int VUxWidget::isEnable(int) const { return 1; }

bool VUxWidget::buttonDowningCmp(int& result) {
  int r = dealButtonDown();
  if (r == 0) return false;
  // The trigger target is pressed only after the widget took the press itself; a refusal has
  // returned above and left result untouched.
  r |= trigExe();
  result |= r;
  return true;
}

bool VUxWidget::dblClickingCmp(int& result) {
  const int r = dealDblClick();
  if (r == 0) return buttonDowningCmp(result);
  result |= r;
  return true;
}

void VUxWidget::insertSeqNd(VListHead*) {}

void VUxWidget::linkInputSorted(VListHead* list) {
  // Unlinking first keeps the node out of its own scan when it is already in this list. Entries
  // with an equal seqNo are passed over, so the newcomer goes last among equals: in 1, 2, 2, 3 a
  // new 2 lands just before the 3.
  inputNode.unlink();
  VListHead* pos = list->next;
  while (pos != list && ofInputNode(pos)->seqNo() <= seqNo()) pos = pos->next;
  inputNode.insertBefore(pos);
}

int VUxWidget::isInDirtyRts(const VRect& r) const {
  for (int i = 0;; ++i) {
    // The null after the last rectangle is what ends the loop, so each getDirtyRect override has
    // to return it.
    const VRect* d = getDirtyRect(i);
    if (d == nullptr) return 0;
    if (!(*d & r).isEmpty()) return 1;
  }
}

int VUxWidget::installHScrollBar(VListHead* list, unsigned opt) { return installBrowseBar(list, opt, false); }
int VUxWidget::installVScrollBar(VListHead* list, unsigned opt) { return installBrowseBar(list, opt, true); }

int VUxWidget::installBrowseBar(VListHead* list, unsigned opt, bool vertical) {
  if (barKit == nullptr) return 1;
  VUxWidget* parts[3] = {};
  parts[0] = barKit->createBar(this, opt, vertical);
  if (parts[0] == nullptr) return 1;
  // The arrows are made for the bar, not for this widget, so without a bar there are none. A
  // missing arrow is skipped below and the other parts are still installed.
  parts[1] = barKit->createArrow(parts[0], 0, vertical);
  parts[2] = barKit->createArrow(parts[0], 1, vertical);
  for (VUxWidget* part : parts) {
    if (part == nullptr) continue;
    // The order is fixed: initObjMem creates the pixels, readyToRedraw clears them and makes them
    // drawObj's target, and display then draws into that target.
    part->initObjMem();
    part->readyToRedraw();
    barKit->display(part);
    barKit->insert(list, part);
    part->flags &= ~kShown;  // the bar shows itself once the content needs scrolling
    if ((opt & kBarKeepPress) != 0) part->flags |= kKeepPress;
  }
  return 1;
}

int VUxWidget::loadBmpInf(VBmpFileHead& fh, VBmpInfoHead& ih, uint32_t* palette, int bpp) const {
  const int screenDepth = system_info.bitsPerPixel > 0 ? system_info.bitsPerPixel : memory.depth();
  // On a 16-bit screen a request for 24 bits yields 16, one for 8 yields 8, and 0 yields 16.
  const int depth = (bpp <= 0 || bpp > screenDepth) ? screenDepth : bpp;
  // At least one pixel each way: save2Bmp divides by the height and counts on a whole image not
  // being empty.
  const int width = std::max(frame.width(), 1);
  const int height = std::max(frame.height(), 1);
  // Rows are padded to 4 bytes as BMP readers expect; for 16-bit rows of
  // even width that is their natural length.
  const uint32_t rowLen = ((static_cast<uint32_t>(width) * static_cast<uint32_t>(depth) + 31) >> 5) << 2;
  // Example: 5 pixels at 16 bits are 80 bits, (80 + 31) >> 5 = 3 words, so a row takes 12 bytes,
  // two of them padding.
  const uint32_t imageSize = rowLen * static_cast<uint32_t>(height);
  ih.setImageSize(imageSize);
  ih.setWidth(width);
  ih.setHeight(height);
  ih.setBitCount(static_cast<uint16_t>(depth));

  int entries = 0;
  if (depth < 16) {
    entries = kPaletteMax;
    for (int i = 0; i < entries; ++i) {
      const uint32_t g = static_cast<uint32_t>(i);
      // A grey ramp with the same level in the three low bytes: entry 128 is 0x00808080. A null
      // palette skips the filling but not the count.
      if (palette != nullptr) palette[i] = g | g << 8 | g << 16;
    }
  } else if (depth == 16) {
    entries = 3;
    if (palette != nullptr) {
      // With bit fields the table holds the masks of red, green and blue (5, 6 and 5 bits) instead
      // of colours.
      palette[0] = 0xF800;
      palette[1] = 0x07E0;
      palette[2] = 0x001F;
    }
    ih.setCompression(VBmpInfoHead::kBitFields);
  }
  // The table lies between heads and pixels, so the offset grows by 1024 bytes for 256 entries or
  // 12 for the masks. The file size uses the new offset and must come second; passing the same fh
  // again would add the table twice.
  fh.setPixelOffset(fh.pixelOffset() + 4u * static_cast<uint32_t>(entries));
  fh.setFileSize(imageSize + fh.pixelOffset());
  return entries;
}

int VUxWidget::save2Bmp(const char* path, const VRect& r, int bpp) const {
  if (path == nullptr) return 0;
  VBmpFileHead fh;
  VBmpInfoHead ih;
  uint32_t palette[kPaletteMax];
  const int entries = loadBmpInf(fh, ih, palette, bpp);
  const int depth = ih.bitCount();
  const int memDepth = memory.depth();
  // Pixels go out as they are, or 16-bit colour as 8-bit grey.
  const bool grey = depth == 8 && memDepth == 16;
  if (depth != memDepth && !grey) return 0;

  const int width = ih.width();
  const int height = ih.height();
  const uint32_t rowLen = ih.imageSize() / static_cast<uint32_t>(height);
  const int pixelBytes = (depth + 7) / 8;
  const size_t headBytes = VBmpFileHead::kSize + VBmpInfoHead::kSize + 4u * static_cast<size_t>(entries);
  unsigned char heads[VBmpFileHead::kSize + VBmpInfoHead::kSize + 4 * kPaletteMax];
  std::memcpy(heads, fh.raw, VBmpFileHead::kSize);
  std::memcpy(heads + VBmpFileHead::kSize, ih.raw, VBmpInfoHead::kSize);
  storePalette(heads + VBmpFileHead::kSize + VBmpInfoHead::kSize, palette, entries);

  // Patch in place only a file that already is this image at this depth;
  // anything else at the path is replaced whole.
  VRect area = r & VRect(0, 0, width, height);
  bool whole = true;
  int fd = ::open(path, O_RDWR | O_CLOEXEC);
  if (fd >= 0) {
    unsigned char found[sizeof heads];
    struct stat st {};
    // The file must be regular, long enough for all the pixels and carry byte-identical heads, so
    // another width, height, depth or palette leads to a full rewrite.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= static_cast<off_t>(fh.fileSize()) &&
        readAllAt(fd, found, headBytes, 0) && std::memcmp(found, heads, headBytes) == 0) {
      whole = false;
    } else {
      ::close(fd);
      fd = -1;
    }
  }
  if (whole) {
    fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return 0;
    area = VRect(0, 0, width, height);
  }
  // Only a patch can be empty here, when r lies outside the image; the file is then already right.
  if (area.isEmpty()) {
    ::close(fd);
    return 1;
  }

  unsigned char* row = static_cast<unsigned char*>(std::calloc(rowLen, 1));
  if (row == nullptr) {
    ::close(fd);
    return 0;
  }
  // A patched file keeps its heads, which have just been found equal.
  bool ok = !whole || writeAllAt(fd, heads, headBytes, 0);
  const int n = area.width();
  // Pixels the memory does not cover are written as 0.
  const int memN = std::clamp(memory.width() - area.x1, 0, n);
  // A whole image is written with its row padding; a patch writes just the n pixels, leaving the
  // columns on either side as they are in the file.
  const size_t bytes = whole ? rowLen : static_cast<size_t>(n) * static_cast<size_t>(pixelBytes);
  // BMP rows run from the bottom up: with height 100, image row 10 is file row 89. Going down one
  // image row therefore moves pos back by rowLen.
  off_t pos = static_cast<off_t>(fh.pixelOffset()) + static_cast<off_t>(height - area.y1 - 1) * rowLen +
              static_cast<off_t>(area.x1) * pixelBytes;
  for (int y = area.y1; ok && y <= area.y2; ++y, pos -= rowLen) {
    std::memset(row, 0, bytes);
    const unsigned char* src = y < memory.height() ? memory.getCurBufPtr(area.x1, y) : nullptr;
    if (src != nullptr && grey) {
      for (int x = 0; x < memN; ++x) row[x] = rgb565ToGrey(vbytes::loadU16Le(src + 2 * x));
    } else if (src != nullptr) {
      std::memcpy(row, src, static_cast<size_t>(memN) * static_cast<size_t>(pixelBytes));
    }
    ok = writeAllAt(fd, row, bytes, pos);
  }
  std::free(row);
  // close can report a delayed write error, so its result counts as well.
  if (::close(fd) != 0) ok = false;
  return ok ? 1 : 0;
}

int VUxWidget::save2Gif(const char* path) const {
  const int width = frame.width();
  const int height = frame.height();
  const int memDepth = memory.depth();
  if (width < 1 || height < 1 || (memDepth != 8 && memDepth != 16)) return 0;
  unsigned char colours[4 * kPaletteMax];
  for (int i = 0; i < kPaletteMax; ++i) {
    const unsigned char v = static_cast<unsigned char>(i);
    // Table entry i is grey level i, so the bytes from rgb565ToGrey serve directly as colour
    // indexes.
    colours[4 * i] = colours[4 * i + 1] = colours[4 * i + 2] = v;
    colours[4 * i + 3] = 0;
  }
  VMemory grey(width, height, 8);
  if (grey.data() == nullptr) return 0;
  grey.clrMemory();
  // Columns and rows beyond the pixel memory are not copied and keep what clrMemory put there.
  const int n = std::min(width, memory.width());
  for (int y = 0; y < height && y < memory.height(); ++y) {
    const unsigned char* src = memory.getCurBufPtr(0, y);
    unsigned char* dst = grey.getCurBufPtr(0, y);
    if (src == nullptr || dst == nullptr) continue;
    if (memDepth == 16) {
      for (int x = 0; x < n; ++x) dst[x] = rgb565ToGrey(vbytes::loadU16Le(src + 2 * x));
    } else {
      std::memcpy(dst, src, static_cast<size_t>(n));
    }
  }
  return Bmp2Gif(path, grey.data(), colours, kPaletteMax, kPaletteMax, width, height);
}

int VUxWidget::save2Jpg(const char* path) const {
  const int width = frame.width();
  const int height = frame.height();
  // 16-bit screens only: the web mirror writes GIF on the others.
  if (width < 1 || height < 1 || memory.depth() != 16) return 0;
  VMemory rgb(width, height, 24);
  if (rgb.data() == nullptr) return 0;
  rgb.clrMemory();
  const int n = std::min(width, memory.width());
  for (int y = 0; y < height && y < memory.height(); ++y) {
    const unsigned char* src = memory.getCurBufPtr(0, y);
    unsigned char* dst = rgb.data() + static_cast<size_t>(y) * static_cast<size_t>(rgb.rowBytes());
    if (src == nullptr) continue;
    for (int x = 0; x < n; ++x) {
      const uint32_t c = vbytes::loadU16Le(src + 2 * x);
      // Red, green and blue in that order, each moved to the top of its byte with the low bits 0:
      // white, 0xFFFF, becomes 248, 252, 248.
      dst[3 * x] = static_cast<unsigned char>((c >> 8) & 0xF8);
      dst[3 * x + 1] = static_cast<unsigned char>((c >> 3) & 0xFC);
      dst[3 * x + 2] = static_cast<unsigned char>((c << 3) & 0xFF);
    }
  }
  return write_JPEG_file(path, 50, rgb.data(), width, static_cast<unsigned int>(height));
}
