// The event records' mode of bkobj_fuzz (mode 2): a few events of fuzzed
// groups and texts, then fuzzed 32-byte records through a store into
// readEventLogInfo, the ring searches from fuzzed starts, the ends of every
// event and the line prefix of each record with a fuzzed format. Every call
// ends (ASan), every search answers -1 or a valid ring index.
//
// Input:
//   [0]      bits 0..3 the mode (2), bits 4..5 the format version, 23 + that
//   [1]      bits 0..2: events - 1; bit 3: the events have no text
//   [2..5]   s32 search start
//   [6]      s8 search count
//   [7..10]  u32 display format
//   [11..]   the records, 32 bytes each (at most the ring's capacity)
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/base/VBytes.h"
#include "core/project/VHmiFile.h"
#include "core/project/VHmiTables.h"
#include "graphics/VDraw.h"
#include "graphics/VMemory.h"
#include "history/VEventObj.h"

int bkobjFuzzEvents(const uint8_t* data, size_t size);

namespace {

constexpr size_t kHead = 11;

class BytesStore : public VEvtStore {
 public:
  BytesStore(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  int load(VEventRecord* ring, int capacity) override {
    int k = 0;
    for (size_t off = 0; off + VEventRecord::kSize <= n_ && k < capacity; off += VEventRecord::kSize)
      ring[k++] = VEventRecord::load(p_ + off);
    return k;
  }
  int store(const VEventRecord*, int, int, int) override { return 1; }
  bool isValid() const override { return true; }
  int clear() override { return 1; }
  VCsvFile* csv() const override { return nullptr; }

 private:
  const uint8_t* p_;
  size_t n_;
};

// An event list at 4 (0 means none) of n label-text items on LB i, group i.
std::vector<unsigned char> eventProject(int n, bool noText, int32_t version) {
  std::vector<unsigned char> f(4 + 4 + 4 * size_t(n) + 4, 0);
  vbytes::storeU32Le(&f[4], static_cast<uint32_t>(n));
  for (int i = 0; i < n; ++i) {
    vbytes::storeU32Le(&f[8 + 4 * size_t(i)], static_cast<uint32_t>(f.size()));
    unsigned char item[44] = {};
    item[4] = 0;
    item[5] = 254;  // LB i
    vbytes::storeU32Le(item + 8, static_cast<uint32_t>(i));
    vbytes::storeU16Le(item + 12, 1);
    item[17] = 1;
    item[20] = noText ? 0 : 1;
    f.insert(f.end(), item, item + sizeof item);
    if (!noText) {
      unsigned char text[20] = {};
      vbytes::storeI16Le(text + 4, 99);
      vbytes::storeI16Le(text + 6, 15);
      vbytes::storeI16Le(text + 10, 16);  // font size
      f.insert(f.end(), text, text + sizeof text);
    }
    if (version >= 24) {
      unsigned char tail[24] = {0xFF, 0xFF, 0xFF, 0xFF};
      f.insert(f.end(), tail, tail + sizeof tail);
    }
    if (version >= 25) {
      unsigned char block[32] = {};
      vbytes::storeI32Le(block, i);
      f.insert(f.end(), block, block + sizeof block);
    }
  }
  return f;
}

}  // namespace

int bkobjFuzzEvents(const uint8_t* data, size_t size) {
  if (size < kHead) return 0;
  const int32_t version = 23 + (data[0] >> 4 & 3);
  const int n = (data[1] & 7) + 1;
  const bool noText = (data[1] & 8) != 0;
  const int32_t start = vbytes::loadI32Le(data + 2);
  const int count = data[6] < 128 ? data[6] : data[6] - 256;  // s8
  const VEvtDispFormat format = vbytes::loadU32Le(data + 7);

  glob_start_area.version_code = version;
  const std::vector<unsigned char> proj = eventProject(n, noText, version);
  VHmiFile* file = VHmiFile::fromMemory(proj.data(), proj.size());
  if (file == nullptr) return 0;
  pfile = file;
  VEventObj::initEventList(4);
  VEventObj::EvtStore[0] = new BytesStore(data + kHead, size - kHead);
  VEventObj::readEventLogInfo();

  const int cap = VEventObj::EvtRecItms();
  const int starts[] = {start, 0, VEventObj::next_evt_idx, -1, cap - 1, cap};
  for (int s : starts)
    for (int g = -1; g <= n; ++g) {
      const int up = VEventObj::FindUp(s, count, g, g + 1);
      const int down = VEventObj::FindDown(s, count, g, g + 1);
      if (up < -1 || up >= cap || down < -1 || down >= cap) std::abort();
    }

  VMemory mem(64, 16, 16);
  VMemory* saved = drawObj.pMem;
  drawObj.pMem = &mem;
  for (int k = 0; k < VEventObj::curRecEvts; ++k) {
    const int i = ((VEventObj::next_evt_idx - k) % cap + cap) % cap;
    VRect rect(0, 0, 64, 16);
    VEventObj::EvtRecInf()[i].dispFormatInfo(rect, format);
  }
  drawObj.pMem = saved;

  // Every event ends: each walks the fuzzed records for its newest active one.
  for (int j = 0; j < VEventObj::event_list_amount; ++j) {
    VEventObj::eventAt(j)->active = 0;
    VEventObj::recordEvtIdx(j);
  }
  VEventObj::resetForTest();
  pfile = nullptr;
  delete file;
  return 0;
}
