/*
 * Stores and loads the user accounts as little-endian bytes, moved in 16-bit words through the FRW
 * object. Both directions go through two range-checked helpers, and the head is the only record of
 * how many items follow and how far apart they lie. Loading therefore starts from the head, and it
 * calls the store itself when the item size differs from the current one.
 */
#include "core/services/VUserFile.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/base/VBytes.h"
#include "core/regs/VErwObj.h"
#include "core/regs/VRegAddr.h"

namespace {

// Words wholly below byte position 2^32 (the end of the map).
constexpr uint64_t kWordLimit = uint64_t{1} << 31;

VRegAddr frwWords(uint32_t first, int words) {
  VRegAddr a{};
  a.addr_unit = 2;
  a.reg_type = 2;
  a.reg_id = VRegAddr::kFRW;
  a.reg_addr_start = first;
  // The width field is 16-bit signed, so callers keep words at or below 0x7FFF.
  a.reg_data_width = static_cast<int16_t>(words);
  a.data_format = VRegAddr::kFmtBinary;
  return a;
}

bool readWords(uint64_t first, int words, void* buf) {
  // The sum is checked in 64 bits before the address is narrowed: a huge stored item size would
  // otherwise wrap to a low word.
  if (words < 1 || first + static_cast<uint64_t>(words) > kWordLimit) return false;
  return VFrwObj::Instance()->recvCommDat(frwWords(static_cast<uint32_t>(first), words), buf, 0, 0) == 1;
}

bool writeWords(uint64_t first, int words, const void* data) {
  if (words < 1 || first + static_cast<uint64_t>(words) > kWordLimit) return false;
  return VFrwObj::Instance()->sendCommDat(frwWords(static_cast<uint32_t>(first), words), data, 0, 0) == 1;
}

void storeItem(const VUserItem& u, unsigned char* b) {
  vbytes::storeU32Le(b, u.flags);
  std::memcpy(b + 4, u.name, VUserItem::kNameSize);
  vbytes::storeU32Le(b + 36, u.password);
  vbytes::storeU32Le(b + 40, u.rights);
  vbytes::storeU32Le(b + 44, u.logoutMin);
}

}  // namespace

void VUserHead::store(unsigned char* bytes) const {
  // Callers pass an uninitialised buffer, so the bytes after the two fields must be cleared here.
  std::memset(bytes, 0, 2 * kWords);
  vbytes::storeI32Le(bytes, number);
  vbytes::storeU32Le(bytes + 4, itemSize);
}

VUserHead VUserHead::load(const unsigned char* bytes) {
  VUserHead h;
  h.number = vbytes::loadI32Le(bytes);
  h.itemSize = vbytes::loadU32Le(bytes + 4);
  return h;
}

VUserFile* VUserFile::Instance() {
  static VUserFile* f = new VUserFile;  // never freed
  return f;
}

VUserHead VUserFile::getHead() const {
  unsigned char b[2 * VUserHead::kWords] = {};
  if (!readWords(kHeadWord, VUserHead::kWords, b)) return VUserHead{};
  return VUserHead::load(b);
}

int VUserFile::storeInf(const VUserHead& head, const VUserItem* items) const {
  unsigned char hb[2 * VUserHead::kWords];
  head.store(hb);
  if (!writeWords(kHeadWord, VUserHead::kWords, hb)) return 0;
  const int n = std::clamp(head.number, 0, kMaxItems);
  // A count of zero or below, or null items, stores the head alone and counts as done.
  if (n == 0 || items == nullptr) return 1;
  // One write of the items in the stored size (bytes past 48 are 0).
  const uint32_t wordsPer = head.itemSize / 2;
  const uint64_t words = uint64_t{wordsPer} * static_cast<uint64_t>(n);
  if (words == 0) return 1;
  if (words > 0x7FFF) return 0;
  std::vector<unsigned char> buf(2 * words, 0);
  for (int i = 0; i < n; ++i) {
    unsigned char item[VUserItem::kSize];
    storeItem(items[i], item);
    // Size 64 leaves 16 zero bytes after each item; size 40 drops the item's last 8 bytes.
    std::memcpy(buf.data() + 2 * size_t{wordsPer} * static_cast<size_t>(i), item,
                std::min<size_t>(VUserItem::kSize, 2 * size_t{wordsPer}));
  }
  return writeWords(kItemsWord, static_cast<int>(words), buf.data()) ? 1 : 0;
}

int VUserFile::loadInf(VUserItem* items) const {
  for (int i = 0; i < kMaxItems; ++i) items[i] = VUserItem{};
  const VUserHead head = getHead();
  if (head.number <= 0) return 0;
  const int n = std::min(head.number, kMaxItems);
  // Items shorter than 48 bytes load with their missing tail as 0: at size 40, bytes 40..47 stay
  // 0.
  const uint32_t take = std::min<uint32_t>(VUserItem::kSize, head.itemSize);
  const uint64_t advance = head.itemSize / 2;
  int used = 0;
  for (int i = 0; i < n && take > 0; ++i) {
    unsigned char b[VUserItem::kSize + 1] = {};
    // An item past the end of the map is not there.
    if (!readWords(kItemsWord + advance * static_cast<uint64_t>(i), static_cast<int>((take + 1) / 2), b)) break;
    std::memset(b + take, 0, sizeof b - take);  // an odd size's last byte is not the item's
    items[i] = VUserItem::load(b);
    if (items[i].inUse()) ++used;
  }
  // Runs after the loop because the rewrite covers the same words the old items were read from.
  if (head.itemSize != static_cast<uint32_t>(VUserItem::kSize)) {
    // Only the items read are kept: a larger count would make the next
    // store read past them.
    VUserHead h;
    h.number = n;
    h.itemSize = VUserItem::kSize;
    storeInf(h, items);
  }
  return used;
}

int VUserFile::clearInf() const {
  if (getHead().number < 1) return 0;
  // Only the head is zeroed; the item words stay, but a count of 0 makes loadInf return before
  // reading them.
  const VUserHead zero;
  unsigned char hb[2 * VUserHead::kWords];
  zero.store(hb);
  writeWords(kHeadWord, VUserHead::kWords, hb);
  return 1;
}
