// The event records' fuzz mode on its seed shapes: a wrapped ring, records
// of events the table does not have, active records of every event, no
// text, a short tail.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/base/VBytes.h"
#include "history/VEventObj.h"

// The test packs event records into byte inputs and hands each to the fuzz entry point, which is
// declared here by hand. seed lays out an 11-byte header followed by the stored records, and rec
// fills one record with deliberately awkward times. The inputs run one after another in the same
// process, and the event table and record count must be zero at the end.
int bkobjFuzzEvents(const uint8_t* data, size_t size);

namespace {

// Header bytes: 0 mode, 1 events, 2 to 5 start, 6 count, 7 to 10 format, with the wider numbers
// little-endian. A count of -3 is stored as 0xFD. The extra bytes, all 0xEE, follow the last
// record.
std::vector<uint8_t> seed(uint8_t mode, uint8_t events, int32_t start, int8_t count, uint32_t format,
                          const std::vector<VEventRecord>& recs, size_t extra = 0) {
  std::vector<uint8_t> d(11);
  d[0] = mode;
  d[1] = events;
  vbytes::storeI32Le(&d[2], start);
  d[6] = static_cast<uint8_t>(count);
  vbytes::storeU32Le(&d[7], format);
  for (const VEventRecord& r : recs) {
    unsigned char b[VEventRecord::kSize];
    r.store(b);
    d.insert(d.end(), b, b + sizeof b);
  }
  d.resize(d.size() + extra, 0xEE);
  return d;
}

VEventRecord rec(uint16_t idx, uint8_t flags, uint32_t seq, int32_t start) {
  VEventRecord r;
  r.eventIdx = idx;
  r.flags = flags;
  r.seqNum = seq;
  r.start = {start, 999999};
  // The end is five past the start, except near the top of int32, where adding would overflow;
  // there the end equals the start.
  r.end = {start < 2147483642 ? start + 5 : start, -1};
  return r;
}

TEST(EventFuzzSeeds, SeedShapesRunToTheEnd) {
  std::vector<VEventRecord> full;
  for (int i = 0; i < 8200; ++i) full.push_back(rec(static_cast<uint16_t>(i % 5), i % 3 == 0 ? 1 : 0, i, 1000 + i));
  std::vector<VEventRecord> odd = {rec(0xFFFF, 3, 1, -5), rec(40000, 1, 2, 0), rec(7, 0xFF, 65535, 2147483647),
                                   rec(1, 1, 3, 100)};
  const std::vector<std::vector<uint8_t>> seeds = {
      seed(0x32, 4, 5, 7, 0x401FF, full),
      seed(0x22, 7, -1, 1, 0xFFFFFFFF, odd, 17),
      seed(0x02, 0x0F, 9000, -3, 0x1F, odd),
      seed(0x12, 0, 0, 0, 0, {}),
      seed(0x32, 2, 2147483647, 127, 0x40141, odd, 31),
  };
  for (const auto& s : seeds) EXPECT_EQ(bkobjFuzzEvents(s.data(), s.size()), 0);
  EXPECT_EQ(VEventObj::event_list_amount, 0);
  EXPECT_EQ(VEventObj::curRecEvts, 0);
}

}  // namespace
