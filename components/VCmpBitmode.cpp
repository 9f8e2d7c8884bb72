/*
 * Loads two faces from a record of the project file and draws one of them into the component's
 * memory on request. init() discards the old faces, then follows the record's offsets to symbols,
 * picture ids and texts; a part that cannot be read is simply left empty. dispState() redraws the
 * layers, and TrueType text may go to txtAlpha, which paint() blends later. Derived classes use
 * readMajorValue() to decide which face to ask for.
 */
#include "components/VCmpBitmode.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "components/VRefValue.h"
#include "graphics/VDraw.h"
#include "graphics/VImage.h"
#include "graphics/VPictureCache.h"
#include "graphics/VText.h"

namespace {

// The first two entries of the id list at offset (0 for entries it does not
// supply); false when the list head is absent or not in the file.
bool readList(uint32_t offset, uint32_t out[2]) {
  out[0] = out[1] = 0;
  // The signed view rejects offsets from 0x80000000 up as well as 0.
  if (static_cast<int32_t>(offset) < 1 || !vcmp::blockFits(pfile, offset, VCmpIdList::kSize)) return false;
  VHmiFile::Cursor c = pfile->cursor(offset);
  VCmpIdList list;
  if (!list.read(c)) return false;
  list.readEntries(pfile, out, 2);
  return true;
}

// The buffered value of a register, big enough for all its items.
class ValueBuf : public vcmp::RefValue {
 public:
  explicit ValueBuf(const VCommParts& r) : RefValue(r.addr) {}
  // Item 0 as VRegBuf reads it (the low 4 bytes of a wider item) into the
  // 32-bit word.
  void item0(const VRegAddr& a, int32_t* value) {
    // Going through VRegBuf leaves the choice of bytes to the register's address.
    const int item = VRegBuf(&a, data())[0];
    std::memcpy(value, &item, std::min(sizeof item, sizeof *value));
  }
};

}  // namespace

VCmpBitmode::VCmpBitmode(int offset) : VCmpMessage(offset) {
  VHmiFile::Cursor& c = recCursor();
  // Keeps pos + kPartSize inside int.
  if (!c.ok() || c.pos() > INT32_MAX - kPartSize) return;
  const int next = init(static_cast<int>(c.pos()));
  // init() reads through a cursor of its own, so the record cursor is moved by hand to where the
  // derived constructor goes on reading.
  c.seek(static_cast<uint64_t>(next));
}

VCmpBitmode::~VCmpBitmode() { clearFaces(); }

void VCmpBitmode::clearFaces() {
  for (int s = 0; s < 2; ++s) {
    delete texts[s];
    texts[s] = nullptr;
    pictureIds[s] = 0;
    vects[s].freeGraphics();
  }
}

int VCmpBitmode::init(int pos) {
  clearFaces();
  textKind = 0;
  keyCode = 0;
  if (pos < 0 || pos > INT32_MAX - kPartSize) return pos < 0 ? pos + kPartSize : INT32_MAX;
  if (pfile == nullptr) return pos + kPartSize;
  VHmiFile::Cursor c = pfile->cursor(static_cast<uint64_t>(pos));
  unsigned char b[kPartSize];
  if (!c.read(b, sizeof b)) return pos + kPartSize;
  // Low byte first: bytes 02 00 give kind 2.
  textKind = static_cast<uint16_t>(b[0] | b[1] << 8);
  keyCode = b[3];
  uint32_t w[4];
  for (int i = 0; i < 4; ++i)
    w[i] = uint32_t{b[4 + 4 * i]} | uint32_t{b[5 + 4 * i]} << 8 | uint32_t{b[6 + 4 * i]} << 16 |
           uint32_t{b[7 + 4 * i]} << 24;
  if ((w[0] | w[1] | w[2] | w[3]) == 0) return pos + kPartSize;
  const VRect own(0, 0, frame.width(), frame.height());
  uint32_t ids[2];
  // An id of 0 leaves that state without a symbol while the other can still have one.
  if (w[0] != 0 && readList(w[0], ids))
    for (int s = 0; s < 2; ++s)
      if (ids[s] != 0) vects[s].init(ids[s], own);
  if (w[1] != 0 && readList(w[1], ids)) std::copy(ids, ids + 2, pictureIds);
  if (textKind >= vcmp::kTextLabel && textKind <= vcmp::kTextPicture)
    for (int s = 0; s < 2; ++s) texts[s] = vcmp::newFaceText(textKind, w[2 + s]);
  return pos + kPartSize;
}

VImage* VCmpBitmode::getImageBuf(int state) {
  if (state < 0 || state > 1 || pictureIds[state] == 0) return nullptr;
  return VPictureCache::lookupImgBufHashTab(pictureIds[state], frame, nullptr,
                                            static_cast<uint32_t>(recordOffset) | kImageKeyBit);
}

int VCmpBitmode::dispImage(int state) {
  // Only bit 0 counts, so state 2 shows face 0.
  const int b = state & 1;
  return doImgDisp(getImageBuf(b), VSize(frame.width(), frame.height()), b, 0);
}

int VCmpBitmode::dispState(int state) {
  const int b = state & 1;
  readyToRedraw();
  const int r = dispImage(b);
  vects[b].show();
  // Switches off the text of the previous face. Otherwise a face with no text, or one whose font
  // takes no alpha pass, would still be painted with the old text on top.
  txtAlpha.colour = 0;
  drawObj.alphaTarget = nullptr;
  if (const VText* t = texts[b]) {
    const VRect own(0, 0, frame.width(), frame.height());
    if (const VFont* f = t->getTextFont()) doTtfAlpha(*f, own);
    t->output(own, 0, 0, 1);
    // Later drawing through drawObj must not land in the text memory.
    drawObj.alphaTarget = nullptr;
  }
  return r;
}

bool VCmpBitmode::readMajorValue(int32_t* value) {
  VCommParts* r = slotReg(vcmp::kSlotMajor);
  if (r == nullptr || value == nullptr) return false;
  // The buffer is sized for all items of the register, since the read fills more than the one item
  // wanted.
  ValueBuf buf(*r);
  if (readMajorAddressData(buf.data()) == 0) return false;
  buf.item0(r->addr, value);
  return true;
}
