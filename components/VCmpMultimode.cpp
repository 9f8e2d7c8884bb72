/*
 * Loads the pictures, symbols and texts of a component with several states and draws the chosen
 * state. The constructor reads the fixed bytes and text ids, then the optional lists through
 * cursors of their own, which leaves the record cursor where a derived class goes on reading.
 * getDispState turns the last major value into a state index, and dispState draws that state's
 * picture, symbol and text on top of one another.
 */
#include "components/VCmpMultimode.h"

#include <cinttypes>
#include <cstdio>

#include "graphics/VDraw.h"
#include "graphics/VImage.h"
#include "graphics/VPictureCache.h"
#include "graphics/VText.h"

namespace {

// The first n entries of the id list at offset; false without a list.
bool readList(uint32_t offset, std::vector<uint32_t>& out, int n) {
  out.assign(static_cast<size_t>(n), 0);
  // Read as signed, so offsets of 2^31 and above are refused like 0; out already holds n zeros by
  // then.
  if (static_cast<int32_t>(offset) < 1 || !vcmp::blockFits(pfile, offset, VCmpIdList::kSize)) return false;
  VHmiFile::Cursor c = pfile->cursor(offset);
  VCmpIdList list;
  if (!list.read(c)) return false;
  list.readEntries(pfile, out.data(), n);
  return true;
}

}  // namespace

VCmpMultimode::VCmpMultimode(int offset) : VCmpMessage(offset) {
  VHmiFile::Cursor& c = recCursor();
  if (!c.ok() || pfile == nullptr) return;
  const uint64_t at = c.pos();
  const int n = c.u16();
  textKind = c.u8();
  keyCode = c.u8();
  const uint32_t symbolList = c.u32();
  const uint32_t pictureList = c.u32();
  // The check covers the fixed bytes as well: 3 states need 12 + 4 * 3 = 24 bytes from at.
  if (!c.ok() || !vcmp::blockFits(pfile, static_cast<uint32_t>(at), kFixedBytes + 4ull * n)) {
    std::fprintf(stderr, "gui: component at 0x%x: %d state texts lie outside the project file; it is not shown\n",
                 offset, n);
    flags &= ~vcmp::kFlagShown;
    neverShown = true;
    // Moves to the end so that a derived constructor does not take the bytes here for its own
    // part; states is still 0.
    c.seek(pfile->size());
    return;
  }
  states = n;
  std::vector<uint32_t> ids(static_cast<size_t>(n));
  bool any = false;
  for (uint32_t& id : ids) {
    id = c.u32();
    any = any || id != 0;
  }
  texts.assign(static_cast<size_t>(n), nullptr);
  if (textKind >= vcmp::kTextLabel && textKind <= vcmp::kTextPicture)
    for (int s = 0; s < n; ++s)
      texts[static_cast<size_t>(s)] = vcmp::newFaceText(textKind, ids[static_cast<size_t>(s)]);
  std::vector<uint32_t> list;
  if (n > 0 && symbolList != 0 && readList(symbolList, list, n)) {
    vects.reset(new VVectmap[static_cast<size_t>(n)]);
    const VRect own(0, 0, frame.width(), frame.height());
    for (int s = 0; s < n; ++s)
      if (list[static_cast<size_t>(s)] != 0) vects[static_cast<size_t>(s)].init(list[static_cast<size_t>(s)], own);
  }
  if (n > 0 && pictureList != 0 && readList(pictureList, list, n)) pictureIds = list;
  // Lists count as faces by their offset alone, even if they turn out unreadable or hold only
  // zeros.
  if (!any && symbolList == 0 && pictureList == 0) {
    flags &= ~vcmp::kFlagShown;
    neverShown = true;
  }
}

VCmpMultimode::~VCmpMultimode() {
  // The component owns its texts; entries for missing ones are null, which delete accepts.
  for (VText* t : texts) delete t;
}

int VCmpMultimode::getDispState() {
  if (states <= 0) return -1;
  if (lastMajor < 0) return 0;
  return lastMajor >= states ? states - 1 : static_cast<int>(lastMajor);
}

VImage* VCmpMultimode::getImageBuf(int n) {
  const uint32_t id = pictureId(n);
  if (id == 0) return nullptr;
  return VPictureCache::lookupImgBufHashTab(id, frame, nullptr,
                                            static_cast<uint32_t>(recordOffset) | VPictureCache::kAnimKeyBit);
}

int VCmpMultimode::dispImage(int n) { return doImgDisp(getImageBuf(n), VSize(frame.width(), frame.height()), n, 0); }

int VCmpMultimode::dispState(int n) {
  readyToRedraw();
  if (n < 0) n = 0;
  txtAlpha.colour = 0;
  drawObj.alphaTarget = nullptr;
  if (!validState(n)) return 0;
  const int r = dispImage(n);
  if (VVectmap* v = vect(n)) v->show();
  if (const VText* t = text(n)) {
    const VRect own(0, 0, frame.width(), frame.height());
    if (const VFont* f = t->getTextFont()) doTtfAlpha(*f, own);
    t->output(own, 0, 0, 1);
    // The text's alpha setup must not carry over to what is drawn next.
    drawObj.alphaTarget = nullptr;
  }
  return r;
}

void VCmpMultimode::remodifyVects(const VRect& r) {
  if (!vects) return;
  for (int s = 0; s < states; ++s) vects[static_cast<size_t>(s)].modify(r);
}
