/*
 * Checks the driver table, the limit on the record count, the refusal of a bad header and the
 * config parser. The driver table is global, so its test resets it before storing and again before
 * the last look. The segment tests need no real shared memory: they build a segment in a byte
 * vector with shm::layoutFor and shm::writeHeader, then alter one field.
 */
#include "plcgate/plcgate_globals.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/base/VBytes.h"

namespace {

TEST(PlcgateGlobals, ComInfoIsIndexedByPortIndex) {
  com_info_reset();
  VComInfo r{};
  r.link_id = 5;
  r.driver_no = 50;
  com_info_store(r);
  r.link_id = 0;
  r.driver_no = 1;
  com_info_store(r);
  EXPECT_EQ(com_info_driver(5), 50);  // stored at byte 0, not at its record position
  EXPECT_EQ(com_info_driver(0), 1);
  EXPECT_EQ(com_info_driver(1), VComInfo::kNoDriver);  // no record: no driver
  EXPECT_EQ(com_info_driver(255), VComInfo::kNoDriver);
  EXPECT_TRUE(com_info_present[5]);
  EXPECT_FALSE(com_info_present[1]);
  com_info_reset();
  EXPECT_EQ(com_info_driver(5), VComInfo::kNoDriver);
}

TEST(PlcgateGlobals, RecordCountIsBoundedByTheInfoArea) {
  struct Case {
    uint32_t info_size;
    uint16_t count;
    int want;
  };
  // Records start 12 bytes into the info area: 12 + 32 x count <= info size.
  const Case cases[] = {
      {4360, 5, 5}, {4360, 135, 135}, {4360, 136, 135}, {4360, 65535, 135}, {264, 7, 7},
      {264, 8, 7},  {76, 2, 2},       {76, 3, 2},       {44, 1, 1},         {44, 2, 1},
  };
  // An info area of 4360 bytes has room for (4360 - 12) / 32 = 135 whole records, so counts of 136
  // and 65535 both come back as 135.
  for (const Case& c : cases) {
    const shm::Layout l = shm::layoutFor(c.info_size);
    std::vector<uint8_t> seg(l.total, 0);
    shm::writeHeader(seg.data(), c.info_size);
    shm::View v;
    ASSERT_TRUE(v.open(seg.data(), l.total)) << c.info_size;
    vbytes::storeU16Le(v.info + shm::kInfoCount, c.count);
    EXPECT_EQ(plcgate_record_count(v), c.want) << c.info_size << " " << c.count;
  }
}

TEST(PlcgateGlobals, AttachRefusesADamagedHeader) {
  const shm::Layout l = shm::layoutFor(4360);
  std::vector<uint8_t> seg(l.total, 0);
  shm::writeHeader(seg.data(), 4360);
  // The factor 4 turns the field's index into a byte offset. The value l.total points just behind
  // the last byte of the segment.
  vbytes::storeU32Le(seg.data() + 4 * shm::kLwOffset, l.total);  // LW past the end
  EXPECT_FALSE(plcgate_attach_memory(seg.data(), l.total, -1));
}

TEST(PlcgateGlobals, ConfigFileShortensTheWaits) {
  plcgate_timing t;
  const char* text =
      "# process test timings\n"
      "port_stagger_ms = 0\n"
      "service_period_ms=50\r\n"
      "fresh_seconds = 2   # comment\n"
      "idle_seconds = 3\n"
      "\n"
      "idle_seconds = 0\n"        // would close every connection: skipped
      "fresh_seconds = -1\n"      // skipped
      "service_period_ms = 5x\n"  // skipped
      "unknown_key = 4\n"         // skipped
      "port_stagger_ms = 1 2\n";  // skipped
  // The result counts the lines taken. A skipped line leaves the earlier value in place:
  // idle_seconds is still 3 after the later 0.
  EXPECT_EQ(plcgate_parse_config(text, t), 4);
  EXPECT_EQ(t.port_stagger_ms, 0u);
  EXPECT_EQ(t.service_period_ms, 50u);
  EXPECT_EQ(t.fresh_seconds, 2);
  EXPECT_EQ(t.idle_seconds, 3);

  plcgate_timing d;
  // With no line taken, the defaults of plcgate_timing must remain.
  EXPECT_EQ(plcgate_parse_config("", d), 0);
  EXPECT_EQ(d.port_stagger_ms, 1000u);
  EXPECT_EQ(d.service_period_ms, 2000u);
  EXPECT_EQ(d.fresh_seconds, 15);
  EXPECT_EQ(d.idle_seconds, 600);
}

}  // namespace
