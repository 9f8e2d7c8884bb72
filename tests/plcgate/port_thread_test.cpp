// Port threads driven pass by pass over the cache and the simulated plug-in.
#include "plcgate/port_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "board/PanelClock.h"
#include "core/base/VPanelSleep.h"
#include "core/link/VLinkFrame.h"
#include "plcgate/pg_rwlock.h"
#include "plcgate/plcgate_globals.h"
#include "plcgate/request_server.h"
#include "plcgate/rw_operation.h"
#include "testkit/RawFrameClient.h"
#include "tests/plcgate/PlcsimFixture.h"

namespace {

// Every record, address, memory and log lookup in these tests uses this port, so a test that mixed
// in another number would look at the wrong plug-in file or log.
constexpr int kPort = 2;

// type is the element width in bytes, with 0 for bits. The address unit follows the width, so
// start counts elements: addr(4, 1, 2, 1) begins at byte 8. Tests that need another unit overwrite
// addr_unit afterwards. reg_data_width takes the number of elements, not bytes.
VRegAddr addr(uint8_t type, uint8_t id, int32_t start, int16_t count, uint8_t plc = 1) {
  VRegAddr a{};
  a.deviceport_id = kPort;
  a.plc_id = plc;
  a.addr_unit = type == 0 ? 1 : type;
  a.reg_type = type;
  a.reg_id = id;
  a.reg_addr_start = static_cast<uint32_t>(start);
  a.reg_data_width = count;
  return a;
}

// Installed as the panel sleep hook so that waits which go through it cost no time in a pass.
void noSleep(uint32_t) {}

// The comparable part of an OPT: list links and range pointers are left out, so a whole area list
// can be checked against a literal table.
struct Area {
  int id;
  int start;
  int count;
  bool operator==(const Area&) const = default;
};
// Lets GoogleTest print an area as {id, start, count} in a failed comparison instead of as raw
// bytes.
std::ostream& operator<<(std::ostream& o, const Area& a) {
  return o << "{" << a.id << ", " << a.start << ", " << a.count << "}";
}

// A test calls start(), fills the simulated PLC through words(), registers ranges with reg() or
// requests with queue(), runs passes, and then compares the cache entries and the plug-in's call
// log. start() has to come before pass(), build() and areas(), which use t_ without a check. The
// cache and the area pool are globals shared by all tests, so SetUp and TearDown put them back.
class PortThreadTest : public PlcsimFixture {
 protected:
  void SetUp() override {
    PlcsimFixture::SetUp();
    // A fatal assertion in the base SetUp returns from that function only, so the failure has to
    // be looked up here before going on.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(links_init());
    // The area pool and the CAN slots outlive a test; slots left in use by an earlier one would
    // change how many this one can take.
    OPT_Source.reset();
    reset_can_slots();
    old_sleep_ = setPanelSleepHook(noSleep);
    // Read times come from the panel clock. Frozen, they can be compared exactly, and a test moves
    // the clock on by freezing it at another value.
    board::freezePanelTime(1000);
  }
  void TearDown() override {
    // t_ is null in tests that never call start() and in those that release their last port
    // themselves. The port is released before links_init() empties the cache its areas point into.
    if (t_) port_thread_release(*t_);
    t_.reset();
    links_init();
    setPanelSleepHook(old_sleep_);
    board::unfreezePanelTime();
    PlcsimFixture::TearDown();
  }

  // A port on the given plug-in (installed as drv_p2.so); null plug-in: no load.
  port_thread& start(VComInfo rec, const char* plugin, bool can = false) {
    // Overrides whatever link the caller's record names, so that the port matches addr() and the
    // log and memory helpers.
    rec.link_id = kPort;
    if (can) rec.work_mode = PLC_WORK_MODE_CAN;
    t_ = std::make_unique<port_thread>();
    // Keeps the messages of setup and loading out of the test output. The capture must end before
    // pass() begins its own, since GoogleTest allows one stdout capture at a time.
    testing::internal::CaptureStdout();
    EXPECT_TRUE(port_thread_setup(*t_, rec, can, 9, false));
    if (plugin) {
      install(plugin, portFile("drv_p%d.so", kPort));
      port_thread_load(*t_, 0, {});
    }
    testing::internal::GetCapturedStdout();
    memory(kPort);
    // Drops the calls logged while loading, so callsOf() and calls() count from the first pass or
    // request of the test.
    std::filesystem::remove(portFile(PLCSIM_LOG_NAME, kPort));
    return *t_;
  }

  // words and gap become the record's longest read and the largest hole a read may bridge, both in
  // words. Bit limits stay as serialRecord() gives them.
  static VComInfo record(uint16_t driver, uint16_t words, uint8_t gap = 0) {
    VComInfo r = serialRecord(kPort);
    r.driver_no = driver;
    r.max_words = words;
    r.word_gap = gap;
    return r;
  }

  // The first pass after registering builds the areas; reading starts with
  // the next one.
  void build() { pass(); }

  // Runs n passes in the calling thread and keeps their printed text in out_, replacing the text
  // of the call before. Because it captures stdout, a test that captures for itself, or runs
  // passes in a second thread, calls the port functions directly.
  void pass(int n = 1) {
    testing::internal::CaptureStdout();
    for (int i = 0; i < n; ++i) t_->can ? can_process_pass(*t_) : process_pass(*t_);
    out_ = testing::internal::GetCapturedStdout();
  }

  // A result other than kRegAdded is recorded as a failure but does not stop the test, so the
  // returned pointer can be null. The pointer is the live cache entry and is no longer usable once
  // the range is unregistered or links_init() runs.
  ORG* reg(const VRegAddr& a) {
    EXPECT_EQ(register_ORG(a), kRegAdded);
    return find_ORG(a);
  }

  // The buffer takes the larger of the data given and the size worked out for the address, so a
  // read without data still has room for its answer. Null means that no request was queued, either
  // for want of memory or because the insert was refused.
  realtime_req* queue(const VRegAddr& a, int type, const std::vector<uint8_t>& data = {}, rw_operation op = {}) {
    const int len = std::max<int>(static_cast<int>(data.size()), cal_commbuf_size(a));
    realtime_req* q = new_realtime_req(len);
    if (!q) return nullptr;
    if (!data.empty()) std::memcpy(q->data, data.data(), data.size());
    q->operation = op;
    // The lock lasts until the function has returned, so the request is linked in completely
    // before a port thread can see the list.
    VMutexLock lock(mutex);
    return insert_realtime_link(q, a, type) ? q : nullptr;
  }

  // Follows the port's own list in the order the areas are read. isArea() ends the walk; the list
  // is not tested for a null end here.
  std::vector<Area> areas() const {
    std::vector<Area> v;
    for (const OPT* a = t_->head.next; t_->isArea(a); a = a->next) v.push_back({a->reg_id, a->start, a->count});
    return v;
  }

  // Points at bytes, not words: word n of area code id is at [2 * n] and [2 * n + 1], low byte
  // first.
  uint8_t* words(int id, int plc = 1) { return space(memory(kPort), plc, id); }

  // Keeps the order of the log, so index 0 is the earliest call of that entry since the log was
  // last removed.
  std::vector<SimCall> callsOf(const std::string& entry) const {
    std::vector<SimCall> v;
    for (const SimCall& c : calls(kPort))
      if (c.entry == entry) v.push_back(c);
    return v;
  }

  std::unique_ptr<port_thread> t_;
  std::string out_;
  PanelSleepFn old_sleep_ = nullptr;
};

// --- Area building ---

TEST_F(PortThreadTest, BuildAreasTable) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> ranges;  // word ranges [start, end)
    int longest, gap;
    std::vector<Area> want;
  };
  // A hole is measured from the end of one range to the start of the next: 10 to 12 is 2 words,
  // bridged at gap 2 but not at gap 1. In the case past the limit the hole of 1 word would be
  // bridged, but the area already has its 100 words, so the next begins at 101, where data is
  // wanted, and not at 100.
  const Case cases[] = {
      {"gap 2 bridges two", {{0, 10}, {12, 20}}, 120, 2, {{1, 0, 20}}},
      {"gap 1 does not", {{0, 10}, {12, 20}}, 120, 1, {{1, 0, 10}, {1, 12, 8}}},
      {"300 words at 120", {{0, 300}}, 120, 0, {{1, 0, 120}, {1, 120, 120}, {1, 240, 60}}},
      {"a range over the limit splits at it", {{0, 100}, {90, 200}}, 120, 0, {{1, 0, 120}, {1, 120, 80}}},
      {"a range past the limit starts anew", {{0, 100}, {101, 130}}, 100, 2, {{1, 0, 100}, {1, 101, 29}}},
      {"overlapping ranges", {{0, 50}, {10, 20}, {40, 60}}, 120, 0, {{1, 0, 60}}},
      {"a range inside a split one adds no area",
       {{0, 80}, {68, 72}},
       4,
       0,
       {{1, 0, 4},  {1, 4, 4},  {1, 8, 4},  {1, 12, 4}, {1, 16, 4}, {1, 20, 4}, {1, 24, 4},
        {1, 28, 4}, {1, 32, 4}, {1, 36, 4}, {1, 40, 4}, {1, 44, 4}, {1, 48, 4}, {1, 52, 4},
        {1, 56, 4}, {1, 60, 4}, {1, 64, 4}, {1, 68, 4}, {1, 72, 4}, {1, 76, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Empties the cache of the ranges of the case before, so the group behind FAT_link_head is the
    // one built from this case.
    links_init();
    start(record(7, 120), nullptr);
    for (auto [s, e] : c.ranges) reg(addr(2, 1, s, static_cast<int16_t>(e - s)));
    FAT* g = FAT_link_head->next;
    // Called directly with the limits of the case; the 120 words in the port's record play no part
    // here.
    ASSERT_TRUE(build_OPT_area(g, &t_->head, c.longest, c.gap));
    EXPECT_EQ(areas(), c.want);
    EXPECT_EQ(g->first_opt, t_->head.next);
    // Every area's first range holds its start.
    for (const OPT* a = t_->head.next; t_->isArea(a); a = a->next) {
      // Holds for later pieces of a split range too: the second area of the 300 words starts at
      // 120, and its first range is still the one from 0, with 0 <= 120 < 300.
      const auto rs = static_cast<int32_t>(a->first_org->reg_addr.reg_addr_start);
      EXPECT_LE(rs, a->start);
      EXPECT_GT(rs + a->first_org->reg_addr.reg_data_width, a->start);
    }
    // start() replaces t_ without releasing the old port, so a loop has to release it at the end
    // of each case.
    port_thread_release(*t_);
    t_.reset();
  }
}

TEST_F(PortThreadTest, ReadLimitsByWidth) {
  struct Case {
    const char* what;
    uint16_t driver, words, bits;
    uint8_t wgap, bgap, mode;
    // Rows follow the order of types[] below. With 120 words and gap 2, bytes get double (240 and
    // 4) and double words half (60 and 1).
    int want[4][2];  // bit, byte, word, double word: longest, gap
  };
  // A zero length is raised to 1 after halving as well: 1 word would give 0 double words, and the
  // result is 1. Lengths are clamped to 1024 bytes, which is 8192 bits, 512 words or 256 double
  // words. The byte gap of 144 is 2 x 200 = 400 less 256. Drivers 1001 to 1006 read one word at a
  // time whatever the record says, with 16 bits in it.
  const Case cases[] = {
      {"record limits", 7, 120, 64, 2, 16, 2, {{64, 16}, {240, 4}, {120, 2}, {60, 1}}},
      {"zeros raised to 1", 7, 0, 0, 0, 0, 2, {{1, 0}, {2, 0}, {1, 0}, {1, 0}}},
      {"clamped to the buffer", 7, 1000, 20000, 200, 0, 2, {{8192, 0}, {1024, 144}, {512, 200}, {256, 100}}},
      {"drivers 1001..1006", 1003, 120, 64, 2, 0, 2, {{16, 16}, {2, 0}, {1, 0}, {1, 0}}},
      {"CAN raises zeros, bits fit an item", 7, 0, 0, 0, 0, PLC_WORK_MODE_CAN, {{1, 0}, {2, 0}, {1, 0}, {1, 0}}},
      {"CAN bit areas at most 32", 7, 10, 64, 0, 0, PLC_WORK_MODE_CAN, {{32, 0}, {20, 0}, {10, 0}, {5, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VComInfo r = record(c.driver, c.words, c.wgap);
    r.max_bits = c.bits;
    r.bit_gap = c.bgap;
    r.work_mode = c.mode;
    const port_limits lim = port_read_limits(r);
    const uint8_t types[4] = {0, 1, 2, 4};
    for (int i = 0; i < 4; ++i) {
      int32_t longest = 0, gap = 0;
      OPT_limits(lim, types[i], longest, gap);
      // The cast makes the width print as a number; a uint8_t would be streamed as a character.
      EXPECT_EQ(longest, c.want[i][0]) << "width " << int{types[i]};
      EXPECT_EQ(gap, c.want[i][1]) << "width " << int{types[i]};
    }
  }
}

// With the swap, port 0 moves from ttyS1 to ttyS2, while port 3 still gets ttyS4. From port 4 the
// names change to ttyXR and count from 1 again, so port 6 is ttyXR3. Port 7 has no device and
// gives null, which a caller has to expect.
TEST_F(PortThreadTest, DeviceNamesWithSerialSwap) {
  EXPECT_STREQ(port_device_name(0, false), "/dev/ttyS1");
  EXPECT_STREQ(port_device_name(0, true), "/dev/ttyS2");
  EXPECT_STREQ(port_device_name(3, true), "/dev/ttyS4");
  EXPECT_STREQ(port_device_name(4, true), "/dev/ttyXR1");
  EXPECT_STREQ(port_device_name(6, true), "/dev/ttyXR3");
  EXPECT_EQ(port_device_name(7, false), nullptr);
}

// --- Reading and storing ---

TEST_F(PortThreadTest, RangeOverTwoAreasTakesTheWorsePart) {
  start(record(7, 120), PLCSIM_PLAIN_SO);
  ORG* r = reg(addr(2, 1, 0, 200));
  ASSERT_NE(r, nullptr);
  for (int i = 0; i < 400; ++i) words(1)[i] = static_cast<uint8_t>(i);
  // A marker that no read could set, as the clock stands at 1000: if it survives, the failed round
  // did not touch the read time.
  r->read_time = 7;
  build();

  // The control text names an operation, the result it shall return and for how many calls.
  // Without the count, as in later tests, the result stays in force.
  control(kPort, "result read 3 1\n");  // the first read fails
  pass(2);
  EXPECT_EQ(areas(), (std::vector<Area>{{1, 0, 120}, {1, 120, 80}}));
  // The second area is read without error after the first has failed, but a good part must not
  // lift the status of the whole range back to valid.
  EXPECT_EQ(r->part_status, kOrgFailed);
  EXPECT_EQ(r->status, kOrgFailed);
  EXPECT_EQ(r->read_time, 7);
  EXPECT_EQ(r->data[0], 0);             // first part not copied
  // Word 120 begins at byte 240, so this byte belongs to the second area.
  EXPECT_EQ(r->data[241], 241 & 0xFF);  // second part copied

  // A new time shows that the stamp is taken from the clock once both parts have been read
  // validly.
  board::freezePanelTime(2000);
  control(kPort, "");
  pass(2);
  EXPECT_EQ(r->status, kOrgValid);
  EXPECT_EQ(r->part_status, kOrgValid);
  EXPECT_EQ(r->read_time, 2000);
  EXPECT_EQ(std::memcmp(r->data, words(1), 400), 0);
}

// Byte-addressed double words at different byte offsets (MD4, MD5, MD6, MD8
// as a client registers them): each offset is read in areas of its own, so
// every one answers its own four bytes of the PLC memory.
TEST_F(PortThreadTest, ByteOffsetsAreReadInAreasOfTheirOwn) {
  start(record(7, 120), PLCSIM_PLAIN_SO);
  com_info_reset();
  com_info_store(t_->rec);
  uint8_t* m = words(1);
  // Each byte has its own value, so an answer taken from a neighbouring offset cannot pass by
  // chance.
  for (int k = 0; k < 32; ++k) m[k] = static_cast<uint8_t>(0xa0 + k);
  std::vector<VRegAddr> md;
  for (uint32_t byte : {4u, 5u, 6u, 8u}) {
    VRegAddr a = addr(4, 1, static_cast<int32_t>(byte), 1);
    // With unit 1 the start is a byte address: 5 means the four bytes 5 to 8, not the fifth double
    // word.
    a.addr_unit = 1;
    md.push_back(a);
  }
  uint8_t answer[kRequestBufBytes];
  auto ask = [&](const testkit::Bytes& req) {
    return testkit::Bytes(answer, answer + handle_request(req.data(), req.size(), answer, sizeof answer));
  };
  const testkit::Bytes registered = ask(testkit::RawFrameClient::addrList(1, md));
  // Behind the first ten bytes come the command 1, the ok flag 1 and their sum 2.
  ASSERT_EQ(testkit::Bytes(registered.begin() + 10, registered.end()), (testkit::Bytes{1, 1, 2}));
  build();
  pass(3);
  struct Offset {
    int start, count, offset;
    bool operator==(const Offset&) const = default;
  };
  std::vector<Offset> got;
  for (const OPT* a = t_->head.next; t_->isArea(a); a = a->next) got.push_back({a->start, a->count, a->byte_offset});
  // An area begins at byte start x 4 + offset: 1 x 4 + 0 = 4, 1 x 4 + 1 = 5 and 1 x 4 + 2 = 6. The
  // registered bytes 4 and 8 share offset 0 and so become the two elements of one area.
  EXPECT_EQ(got, (std::vector<Offset>{{1, 2, 0}, {1, 2, 1}, {1, 2, 2}}));
  std::vector<std::string> offsets;
  for (const SimCall& c : callsOf("tn_plc_read")) offsets.push_back(c.at("req.offset"));
  EXPECT_EQ(offsets, (std::vector<std::string>{"0", "1", "2"}));

  const testkit::Bytes ans = ask(testkit::RawFrameClient::addrList(19, md));
  VLinkFrame::BlockAnswer b(ans.data(), ans.size(), 4);
  ASSERT_TRUE(b.valid());
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(md[i].reg_addr_start);
    const uint8_t* data = nullptr;
    uint16_t len = 0;
    uint8_t c = 0;
    ASSERT_EQ(b.recordStatus(i, &data, &len, &c), 1) << int{c};
    ASSERT_GE(len, 4);
    EXPECT_EQ(testkit::Bytes(data, data + 4), testkit::Bytes(m + md[i].reg_addr_start, m + md[i].reg_addr_start + 4));
  }
}

TEST_F(PortThreadTest, DriverResultTwoGivesStatusTwo) {
  start(record(7, 120), PLCSIM_PLAIN_SO);
  ORG* r = reg(addr(2, 1, 0, 4));
  // No count is given, so the area read and the one-shot read both get result 2. It has to reach
  // both as its own status and not be folded into kOrgFailed.
  control(kPort, "result read 2\n");
  realtime_req* q = queue(addr(2, 1, 10, 2), kRealRead);
  pass(2);
  EXPECT_EQ(r->status, kOrgDriver2);
  // Requests are shared with the port's code and guarded by mutex, so their fields are read under
  // it, here and in the tests below.
  VMutexLock lock(mutex);
  EXPECT_EQ(q->status, kOrgDriver2);
}

// Ranges addressed in units other than their width: an area that begins at
// element i of the range stores its data at byte i x width.
TEST_F(PortThreadTest, OmronStorePutsAnElementAtItsWidthInTheRange) {
  struct Case {
    const char* what;
    uint8_t type, unit;
    int32_t range_start;
    int16_t range_count;
    int32_t area_start;
    int16_t area_count;
    // The distance in address units times the unit in bytes. Double words addressed in words: (104
    // - 100) x 2 = 8. Bytes addressed in words: (101 - 100) x 2 = 2. Words addressed in bytes:
    // (104 - 100) x 1 = 4.
    int want_byte;
  };
  const Case cases[] = {
      {"double words addressed in words", 4, 2, 100, 4, 104, 2, 8},  // element 2
      {"bytes addressed in words", 1, 2, 100, 8, 101, 3, 2},         // element 2
      {"words addressed in bytes", 2, 1, 100, 4, 104, 2, 4},         // element 2
  };
  start(record(1001, 120), nullptr);
  uint8_t data[kPortIoBytes];
  for (int i = 0; i < kPortIoBytes; ++i) data[i] = static_cast<uint8_t>(0xA0 + i);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    links_init();
    VRegAddr ra = addr(c.type, 1, c.range_start, c.range_count);
    ra.addr_unit = c.unit;
    ORG* r = reg(ra);
    ASSERT_NE(r, nullptr);
    // Filled by hand in place of a built area, so that it can begin in the middle of the range.
    OPT area{};
    area.deviceport_id = kPort;
    area.plc_id = 1;
    area.reg_type = c.type;
    area.reg_id = 1;
    area.start = c.area_start;
    area.count = c.area_count;
    area.first_org = r;
    refresh_ORG_buff_omron(&area, data, kOrgValid);
    EXPECT_EQ(r->status, kOrgValid);
    const int len = c.area_count * c.type;
    // The whole buffer is compared, zeros included, so a store that also wrote before or behind
    // its elements would fail.
    std::vector<uint8_t> want(static_cast<size_t>(r->data_size), 0);
    std::memcpy(want.data() + c.want_byte, data, static_cast<size_t>(len));
    EXPECT_EQ(std::vector<uint8_t>(r->data, r->data + r->data_size), want);
  }
}

// The walk of an area covers its own group only; bits land at their offsets.
TEST_F(PortThreadTest, StoresStayInTheirGroup) {
  start(record(7, 120), PLCSIM_PLAIN_SO);
  ORG* w1 = reg(addr(2, 1, 0, 4));
  ORG* w2 = reg(addr(2, 2, 0, 4));
  // Registered last but read first. The range starts at bit 5, so bits 5, 6 and 7 of the PLC byte
  // arrive as bits 0, 1 and 2: 0xE0 becomes 0x07.
  ORG* bits = reg(addr(0, 3, 5, 6));
  words(1)[0] = 0x11;
  words(2)[0] = 0x22;
  words(3)[0] = 0xE0;  // bits 5, 6, 7
  build();
  pass();  // the bit group sorts first
  EXPECT_EQ(bits->status, kOrgValid);
  EXPECT_EQ(bits->data[0], 0x07);
  EXPECT_EQ(w1->status, kOrgNoValue);
  pass();
  EXPECT_EQ(w1->data[0], 0x11);
  EXPECT_EQ(w2->status, kOrgNoValue);
  EXPECT_EQ(w2->data[0], 0);
  pass();
  EXPECT_EQ(w2->data[0], 0x22);
}

TEST_F(PortThreadTest, RoundRobinAfterRemovingTheLastRangeOfItsGroup) {
  start(record(7, 120), PLCSIM_PLAIN_SO);
  reg(addr(2, 1, 0, 2));
  reg(addr(2, 2, 0, 2));
  reg(addr(2, 3, 0, 2));
  build();
  pass(3);  // 1, 2, 3
  pass();   // 1 again: the position is on group 1
  EXPECT_EQ(t_->current->reg_id, 1);
  // The group taken away is the one whose turn comes next. The rebuild must carry the round on at
  // group 3; starting over at group 1 would keep later groups waiting whenever registrations
  // change.
  ASSERT_TRUE(unregister_ORG(addr(2, 2, 0, 2)));
  std::filesystem::remove(portFile(PLCSIM_LOG_NAME, kPort));
  pass();  // the position had moved onto group 2, which is gone
  auto reads = callsOf("tn_plc_read");
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].at("req.id"), "3");
  EXPECT_EQ(areas(), (std::vector<Area>{{1, 0, 2}, {3, 0, 2}}));
  pass();
  EXPECT_EQ(t_->current->reg_id, 1);
}

TEST_F(PortThreadTest, RefusedAreaKeepsTheGroupChanged) {
  // At most 10 words and gap 0 make two areas of the two ranges, one more than the pool will be
  // able to give.
  start(record(7, 10), PLCSIM_PLAIN_SO);
  ORG* r1 = reg(addr(2, 1, 0, 10));
  ORG* r2 = reg(addr(2, 1, 20, 10));
  // A marker for a range that has no area: the passes must leave it as it is.
  r2->status = kOrgFailed;
  std::vector<int> held;
  while (OPT_Source.available() > 1) held.push_back(OPT_Source.take());
  pass(2);  // built again in every pass while refused
  FAT* g = FAT_link_head->next;
  // The group must not count as built while a range lacks its area, or nothing would try again
  // once slots are free.
  EXPECT_EQ(g->state, kFatChanged);
  EXPECT_EQ(areas(), (std::vector<Area>{{1, 0, 10}}));
  EXPECT_EQ(r1->status, kOrgValid);
  EXPECT_EQ(r2->status, kOrgFailed);  // uncovered: untouched
  // With the slots back, the next pass completes the group without any new registration.
  for (int s : held) OPT_Source.release(s);
  pass();
  EXPECT_EQ(g->state, kFatBuilt);
  EXPECT_EQ(areas(), (std::vector<Area>{{1, 0, 10}, {1, 20, 10}}));
}

// Passes of a real port thread while clients read and another client
// registers and unregisters a second block: every answer is the PLC's whole
// value, and after the churn the block registered last has its area and its
// value. Under ThreadSanitizer this covers the passes' lock use.
TEST_F(PortThreadTest, PassesBesideClientReadsAndRegistrations) {
  start(record(7, 120), PLCSIM_PLAIN_SO);
  const VRegAddr a = addr(2, 1, 0, 4), b = addr(2, 9, 0, 2);
  uint8_t* plc = words(1);
  for (int i = 0; i < 8; ++i) plc[i] = static_cast<uint8_t>(0x40 + i);
  words(9)[0] = 0x99;
  reg(a);
  // The value has to be in the cache before the clients start, because every later answer is
  // compared with this first one.
  pass(2);
  auto ask = [](const testkit::Bytes& frame) {
    // Each call has its own answer buffer, as several threads use this lambda at once.
    testkit::Bytes answer(kRequestBufBytes);
    answer.resize(handle_request(frame.data(), frame.size(), answer.data(), answer.size()));
    return answer;
  };
  const testkit::Bytes readA = testkit::RawFrameClient::addrRequest(3, a);
  const testkit::Bytes value = ask(readA);
  // Command, ok, 16-bit length, the 8 bytes, sum.
  ASSERT_EQ(value.size(), VLinkFrame::kHeadBytes + 5 + 8);
  EXPECT_EQ(testkit::Bytes(value.begin() + VLinkFrame::kHeadBytes + 4, value.end() - 1), testkit::Bytes(plc, plc + 8));

  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  // Calls process_pass() itself: pass() would capture stdout over and over while other threads
  // run.
  std::thread port([&] {
    while (!stop) process_pass(*t_);
  });
  std::vector<std::thread> clients;
  for (int c = 0; c < 3; ++c)
    clients.emplace_back([&] {
      for (int i = 0; i < 400; ++i)
        if (ask(readA) != value) ++wrong;
    });
  std::thread registrar([&] {
    for (int i = 0; i < 100; ++i) {
      // Command 1 registers the block and command 2 takes it away, so the area list is rebuilt
      // again and again under the readers.
      ask(testkit::RawFrameClient::addrList(1, {b}));
      ask(testkit::RawFrameClient::addrList(2, {b}));
    }
    // Leaves the block registered, which the checks after the join rely on.
    ask(testkit::RawFrameClient::addrList(1, {b}));
  });
  for (std::thread& c : clients) c.join();
  registrar.join();
  // Set only after the clients and the registrar are done, so that passes run beside them to the
  // end. Once port is joined, the test thread may use t_ again.
  stop = true;
  port.join();

  EXPECT_EQ(wrong.load(), 0);
  // One pass to build the areas, if the last registration still waits for it, and one for each of
  // the two areas.
  pass(3);
  EXPECT_EQ(areas(), (std::vector<Area>{{1, 0, 4}, {9, 0, 2}}));
  const ORG* rb = find_ORG(b);
  ASSERT_NE(rb, nullptr);
  EXPECT_EQ(rb->status, kOrgValid);
  EXPECT_EQ(rb->data[0], 0x99);
}

// A store that finds a client inside the cache waits as a writer, so the
// readers after it wait and a stream of reads cannot hold it off.
TEST_F(PortThreadTest, StoreBehindAReaderWaitsAsAWriter) {
  start(record(7, 120), nullptr);
  ORG* r = reg(addr(2, 1, 0, 2));
  OPT area{};
  area.deviceport_id = kPort;
  area.plc_id = 1;
  area.reg_type = 2;
  area.reg_id = 1;
  area.start = 0;
  area.count = 2;
  area.first_org = r;
  uint8_t data[kPortIoBytes] = {7, 7, 7, 7};
  auto waitingWriters = [] {
    // The count belongs to the lock's own mutex; reading it without that would race with the store
    // thread.
    pthread_mutex_lock(&rwlock.rw_mutex);
    const int n = rwlock.rw_nwaitwriters;
    pthread_mutex_unlock(&rwlock.rw_mutex);
    return n;
  };
  // The test thread plays the client inside the cache, so the store cannot get the lock yet.
  Pg_rwlock_rdlock(&rwlock);
  std::thread store([&] { refresh_ORG_buff(&area, data, kOrgValid); });
  // The limit turns a store that never queues as a writer into a failed check instead of a test
  // that hangs.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (waitingWriters() == 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(waitingWriters(), 1);
  // The lock is held by a reader only, yet another reader is refused because a writer waits.
  EXPECT_EQ(Pg_rwlock_tryrdlock(&rwlock), kPgRwlockBusy);
  // Has to come before the join, as the store ends only when this reader has left.
  Pg_rwlock_unlock(&rwlock);
  store.join();
  EXPECT_EQ(r->status, kOrgValid);
  EXPECT_EQ(r->data[0], 7);
  EXPECT_EQ(r->data[3], 7);
}

TEST_F(PortThreadTest, PortThatCannotRunEndsWithStatusThree) {
  start(record(7, 120), PLCSIM_NOREAD_SO);
  // Guards the test itself: it is meaningful only if this plug-in leaves the port unable to run.
  ASSERT_FALSE(t_->drv.can_run);
  ORG* r = reg(addr(2, 1, 0, 2));
  // Both the range and the write must get a final status from the passes, or a client waiting for
  // either would never get an answer.
  realtime_req* q = queue(addr(2, 1, 0, 2), kRealWrite, {1, 0, 0, 0});
  pass(2);
  EXPECT_EQ(r->status, kOrgFailed);
  VMutexLock lock(mutex);
  EXPECT_EQ(q->status, kOrgFailed);
}

// --- One-shot requests ---

TEST_F(PortThreadTest, WriteFailingTwiceThenSucceeding) {
  start(record(7, 120), PLCSIM_PLAIN_SO);
  ORG* r = reg(addr(2, 1, 0, 4));
  ORG* bytes = reg(addr(1, 1, 0, 8));  // same area code, other width: untouched
  VRegAddr bcd_addr = addr(2, 1, 0, 4);
  bcd_addr.data_format = VRegAddr::kFmtBcd;
  ORG* bcd = reg(bcd_addr);  // same block, other format: untouched
  control(kPort, "result write 3 2\n");
  // Words 1 and 2 of the range, so the cache is patched at bytes 2 to 5 only and the words on both
  // sides keep their zeros.
  realtime_req* q = queue(addr(2, 1, 1, 2), kRealWrite, {0x34, 0x12, 0x78, 0x56});
  t_->current = &t_->head;
  perform_realtime_req(*t_);
  // Two failed calls and the good one, all made within the single perform_realtime_req() above.
  EXPECT_EQ(callsOf("tn_plc_write").size(), 3u);
  {
    VMutexLock lock(mutex);
    EXPECT_EQ(q->status, kOrgValid);
  }
  const uint8_t want[8] = {0, 0, 0x34, 0x12, 0x78, 0x56, 0, 0};
  EXPECT_EQ(std::memcmp(r->data, want, 8), 0);
  EXPECT_EQ(bytes->data[2], 0);
  EXPECT_EQ(bcd->data[2], 0);
  EXPECT_EQ(words(1)[2], 0x34);
}

TEST_F(PortThreadTest, ReadModifyWriteFunctions) {
  start(record(7, 120), PLCSIM_PLAIN_SO);
  for (int32_t f = 1; f <= 8; ++f) {
    SCOPED_TRACE(f);
    words(1)[0] = 40, words(1)[1] = 0;
    rw_operation op{f, 3, 42, 10, 1};
    uint8_t want[2] = {40, 0};
    // The expected word and operation come from process_rw_operation() itself, run on a copy. The
    // test thus checks the way from read to write and back into the request, not the arithmetic of
    // the functions.
    rw_operation want_op = op;
    process_rw_operation(addr(2, 1, 0, 1), want, 2, &want_op);
    realtime_req* q = queue(addr(2, 1, 0, 1), kRealReadModifyWrite, {}, op);
    ASSERT_NE(q, nullptr);
    perform_realtime_req(*t_);
    VMutexLock lock(mutex);
    EXPECT_EQ(q->status, kOrgValid);
    EXPECT_EQ(q->operation, want_op);
    EXPECT_EQ(words(1)[0], want[0]);
    EXPECT_EQ(words(1)[1], want[1]);
    EXPECT_EQ(q->data[0], want[0]);
    // Taken out under the lock, so the next round finds no request but its own.
    delete_realtime_link(q);
  }
}

// Byte-addressed double words (unit 1) at a byte offset: the operation works
// on the double word at the offset and only that one is written back; the
// cache is not patched.
TEST_F(PortThreadTest, ReadModifyWriteAtAByteOffsetWritesTheChangedDoubleWordOnly) {
  struct Case {
    uint16_t driver;
    uint8_t value[4];  // the double word at the offset
    const char* written;
  };
  // The operation adds 1 to the value 5. For driver 21 the bytes 0 0 5 0 become 5 0 0 0 with the
  // words swapped, then 6 0 0 0, and are swapped back to 0 0 6 0 for the write.
  const Case cases[] = {
      {38, {5, 0, 0, 0}, "06000000"},  // taken as it stands
      {21, {0, 0, 5, 0}, "00000600"},  // word pairs swapped around the operation
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.driver);
    links_init();
    start(record(c.driver, 120), PLCSIM_PLAIN_SO);
    VRegAddr a = addr(4, 1, 0, 2);
    a.addr_unit = 1;
    // Carries the byte offset of the block, while the start stays 0.
    a.reserved = 2;
    ORG* cached = reg(a);
    // The simulated PLC applies the offset itself: the read brings bytes
    // 2..9, so the operation's double word at offset 2 is memory bytes 4..7.
    uint8_t* m = words(1);
    for (int k = 0; k < 64; ++k) m[k] = static_cast<uint8_t>(0x40 + k);
    std::memcpy(m + 4, c.value, 4);
    const std::vector<uint8_t> before(m, m + 64);
    realtime_req* q = queue(a, kRealReadModifyWrite, {}, rw_operation{2, 1, 1000, 0, 0});
    ASSERT_NE(q, nullptr);
    perform_realtime_req(*t_);
    const auto writes = callsOf("tn_plc_write");
    ASSERT_EQ(writes.size(), 1u);
    // The request spans two double words, but the write back must carry just one.
    EXPECT_EQ(writes[0].at("io.count"), "1");
    EXPECT_EQ(writes[0].at("data"), c.written);
    EXPECT_EQ(std::memcmp(m + 6, before.data() + 6, 58), 0);  // nothing after it written
    for (int k = 0; k < 8; ++k) EXPECT_EQ(cached->data[k], 0) << k;
    VMutexLock lock(mutex);
    EXPECT_EQ(q->status, kOrgValid);
    port_thread_release(*t_);
    t_.reset();
  }
}

TEST_F(PortThreadTest, FunctionSetThenClearWritesOneThenZero) {
  start(record(7, 120), PLCSIM_PLAIN_SO);
  ORG* r = reg(addr(2, 1, 0, 1));
  // A value other than 0, so the check at the end shows that the last write was patched into the
  // cache.
  r->data[0] = 9;
  realtime_req* q = queue(addr(2, 1, 0, 1), kRealReadModifyWrite, {}, rw_operation{256, 0, 0, 0, 0});
  testing::internal::CaptureStdout();
  perform_realtime_req(*t_);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("1:rw function code 0x100"), std::string::npos);
  std::vector<std::string> log;
  // Logs every call, not just the writes, so it also shows that this function reads nothing first.
  for (const SimCall& c : calls(kPort)) log.push_back(c.entry + " " + c.at("data"));
  EXPECT_EQ(log, (std::vector<std::string>{"tn_plc_write 0100", "tn_plc_write 0000"}));
  EXPECT_EQ(r->data[0], 0);
  VMutexLock lock(mutex);
  EXPECT_EQ(q->status, kOrgValid);
}

// Neither 300 nor 0 is a function code that is carried out. Both requests end as failed without a
// call to the plug-in and do not use up the pass, so the read behind them is answered in the same
// one.
TEST_F(PortThreadTest, OutOfRangeFunctionEndsAtOnceAndTheNextIsServed) {
  start(record(7, 120), PLCSIM_PLAIN_SO);
  realtime_req* bad = queue(addr(2, 1, 0, 1), kRealReadModifyWrite, {}, rw_operation{300, 1, 9, 0, 0});
  realtime_req* zero = queue(addr(2, 1, 4, 1), kRealReadModifyWrite, {}, rw_operation{0, 1, 9, 0, 0});
  // Word 10 begins at byte 20.
  words(1)[20] = 5;
  realtime_req* next = queue(addr(2, 1, 10, 1), kRealRead);
  pass();
  // No range is registered, so no area read can add to the log and the single call is the one-shot
  // read.
  EXPECT_TRUE(calls(kPort).size() == 1 && calls(kPort)[0].entry == "tn_plc_read");
  VMutexLock lock(mutex);
  EXPECT_EQ(bad->status, kOrgFailed);
  EXPECT_EQ(zero->status, kOrgFailed);
  EXPECT_EQ(next->status, kOrgValid);
  EXPECT_EQ(next->data[0], 5);
}

TEST_F(PortThreadTest, OneShotBlocksBeyondTheBufferEndUnsent) {
  start(record(7, 120), PLCSIM_PLAIN_SO);
  // 513 words are 1026 bytes, just over the 1024 that 512 words fill. The request must end as
  // failed and not be cut down to fit.
  realtime_req* big = queue(addr(2, 1, 0, 513), kRealRead);
  realtime_req* fits = queue(addr(2, 1, 0, 512), kRealRead);
  perform_realtime_req(*t_);
  perform_realtime_req(*t_);
  auto reads = callsOf("tn_plc_read");
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].at("io.count"), "512");
  VMutexLock lock(mutex);
  EXPECT_EQ(big->status, kOrgFailed);
  EXPECT_EQ(fits->status, kOrgValid);
}

// --- Batch drivers ---

TEST_F(PortThreadTest, Batch1001RegistersOnceAndReadsInOneCall) {
  start(record(1001, 120), PLCSIM_BATCH_SO);
  reg(addr(2, 1, 0, 130));  // 130 one-word areas
  for (int i = 0; i < 260; ++i) words(1)[i] = static_cast<uint8_t>(i + 1);
  pass();
  auto regs = callsOf("tn_OMRON_plc_register");
  ASSERT_EQ(regs.size(), 1u);
  // One registration takes 127 of the 130 areas; the other three are left for single reads.
  EXPECT_EQ(regs[0].at("items"), "127");
  ASSERT_EQ(callsOf("tn_OMRON_plc_read").size(), 1u);
  EXPECT_EQ(callsOf("tn_OMRON_plc_read")[0].at("result"), "0");
  ORG* r = find_ORG(addr(2, 1, 0, 130));
  // 127 words of two bytes. The status is not checked yet because the last three words have not
  // been read.
  EXPECT_EQ(std::memcmp(r->data, words(1), 254), 0);
  pass(3);  // the three areas after the batch, one by one
  EXPECT_EQ(callsOf("tn_plc_read").size(), 3u);
  EXPECT_EQ(r->status, kOrgValid);
  // The round is back at the batch: it is read a second time on the registration made before.
  pass();
  EXPECT_EQ(callsOf("tn_OMRON_plc_register").size(), 1u);
  EXPECT_EQ(callsOf("tn_OMRON_plc_read").size(), 2u);
  // A new range changes the areas, so the registered items no longer match and must be registered
  // anew.
  reg(addr(0, 2, 0, 8));
  pass();
  EXPECT_EQ(callsOf("tn_OMRON_plc_register").size(), 2u);
}

TEST_F(PortThreadTest, Batch404TakesAtMostOneHundredAreas) {
  // One word per read makes 150 areas of the range below, more than a batch takes.
  start(record(404, 1), PLCSIM_BATCH_SO);
  reg(addr(2, 1, 0, 150));
  // The first pass reads the batch and the second goes on with the area behind it.
  pass(2);
  auto regs = callsOf("tn_OMRON_plc_register");
  ASSERT_EQ(regs.size(), 1u);
  EXPECT_EQ(regs[0].at("items"), "100");
  EXPECT_EQ(callsOf("tn_OMRON_plc_read").size(), 1u);
  EXPECT_EQ(callsOf("tn_plc_read").size(), 1u);  // area 101 on its own
}

TEST_F(PortThreadTest, Batch422CallsOfAtMostSeventyItems) {
  start(record(422, 4), PLCSIM_BATCH_SO);
  ORG* r = reg(addr(2, 1, 0, 80));  // 20 areas of 4 items
  // Area codes 0x80 and 0x85 stay out of the batch and are read by tn_plc_read, logged as 128 and
  // 133.
  reg(addr(2, 0x80, 0, 2));
  reg(addr(2, 0x85, 0, 2));
  for (int i = 0; i < 160; ++i) words(1)[i] = static_cast<uint8_t>(i * 3);
  pass();
  std::vector<std::string> log;
  // Batch calls are labelled with their item count and single reads with the area code, so one
  // list shows order and split. The 80 items go out as 70 and 10, each registered right before it
  // is read.
  for (const SimCall& c : calls(kPort))
    log.push_back(c.entry + " " + (c.entry == "tn_plc_read" ? c.at("req.id") : c.at("items")));
  EXPECT_EQ(log,
            (std::vector<std::string>{"tn_OMRON_plc_register 70", "tn_OMRON_plc_read 70", "tn_OMRON_plc_register 10",
                                      "tn_OMRON_plc_read 10", "tn_plc_read 128", "tn_plc_read 133"}));
  EXPECT_EQ(r->status, kOrgValid);
  EXPECT_EQ(std::memcmp(r->data, words(1), 160), 0);
}

TEST_F(PortThreadTest, Batch422AreaSplitOverTwoCallsTakesTheWorseStatus) {
  start(record(422, 4), PLCSIM_BATCH_SO);
  ORG* r = reg(addr(2, 1, 0, 80));
  // The first call ends with item 69, so items 68 and 69 come from it and 70 and 71 from the
  // second.
  ORG* split = reg(addr(2, 1, 68, 4));  // items 68..71
  pass();
  ASSERT_EQ(split->status, kOrgValid);
  // Fail the second read call of the next pass only.
  control(kPort, "");
  std::filesystem::remove(portFile(PLCSIM_LOG_NAME, kPort));
  words(1)[0] = 0x77;
  // Stands in for the plug-in's function and tells the two calls apart by size: 70 items succeed
  // and the remaining 10 fail.
  t_->drv.entry.omron_plc_read = [](PLC_BATCH_ITEM* items, int count, PLC_PARAM*) {
    for (int i = 0; i < count; ++i) std::memset(items[i].value, 0, 4);
    return count == 10 ? 3 : 0;
  };
  pass();
  // The good first call must not hide the failure of the second, although half of this range was
  // read.
  EXPECT_EQ(split->status, kOrgFailed);
  EXPECT_EQ(r->status, kOrgFailed);
  // The failed batch leaves the areas marked as changed.
  EXPECT_TRUE(t_->areas_changed);
}

// More items than one pass builds: the areas beyond them are read in the
// next pass, and the round then starts over.
TEST_F(PortThreadTest, BatchBeyondTheItemBufferGoesOnInTheNextPass) {
  struct Case {
    const char* what;
    uint16_t driver;
    const char* plugin;
    bool can;
  };
  const Case cases[] = {
      {"driver 422", 422, PLCSIM_BATCH_SO, false},
      {"CAN port", 7, PLCSIM_CAN_SO, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    links_init();
    start(record(c.driver, 512), c.plugin, c.can);
    // Three groups of 2040 words in areas of at most 512: 6120 items; the
    // first pass holds the first eight areas (4080 items).
    ORG* r[3];
    for (int g = 0; g < 3; ++g) {
      r[g] = reg(addr(2, static_cast<uint8_t>(g + 1), 0, 2040));
      ASSERT_NE(r[g], nullptr);
      uint8_t* w = words(g + 1);  // each call maps the memory anew
      // Adding g gives each group its own pattern, so data stored in the wrong group would show.
      for (int i = 0; i < 4080; ++i) w[i] = static_cast<uint8_t>(i * 7 + g);
    }
    // Keeps the test honest if the buffer grows: with room for all items, one pass would read
    // everything.
    static_assert(3 * 2040 > kPortBatchItems);
    pass();
    EXPECT_EQ(r[0]->status, kOrgValid);
    EXPECT_EQ(r[1]->status, kOrgValid);
    // 2040 words make areas of 512, 512, 512 and 504, so eight areas are exactly the first two
    // groups and the third waits for its turn.
    EXPECT_EQ(r[2]->status, kOrgNoValue);
    pass();
    EXPECT_EQ(r[2]->status, kOrgValid);
    for (int g = 0; g < 3; ++g) EXPECT_EQ(std::memcmp(r[g]->data, words(g + 1), 4080), 0) << g;
    words(1)[0] = 0x55;
    words(3)[0] = 0x66;
    pass();  // the first areas again
    EXPECT_EQ(r[0]->data[0], 0x55);
    // This pass covers groups 1 and 2 again, so the change in group 3 is seen only one pass later.
    EXPECT_NE(r[2]->data[0], 0x66);
    pass();
    EXPECT_EQ(r[2]->data[0], 0x66);
    port_thread_release(*t_);
    t_.reset();
  }
}

// --- CAN ---

TEST_F(PortThreadTest, CanReadsInCallsOfThirtySixAndReinitialisesAfterNineFailures) {
  // One word per area makes 40 items of the range, sent as 36 and 4 within one pass.
  start(record(7, 1), PLCSIM_CAN_SO, true);
  ORG* r = reg(addr(2, 1, 0, 40));
  for (int i = 0; i < 80; ++i) words(1)[i] = static_cast<uint8_t>(i + 7);
  pass();
  auto reads = callsOf("tn_CANOPEN_plc_read");
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(reads[0].at("items"), "36");
  EXPECT_EQ(reads[1].at("items"), "4");
  EXPECT_EQ(r->status, kOrgValid);
  EXPECT_EQ(std::memcmp(r->data, words(1), 80), 0);

  ASSERT_TRUE(unregister_ORG(addr(2, 1, 0, 40)));
  // A single word means one read call per pass, so each pass adds one failure.
  reg(addr(2, 1, 0, 1));
  control(kPort, "result can_read 3\n");
  pass();  // the rebuild drops the old areas
  std::filesystem::remove(portFile(PLCSIM_LOG_NAME, kPort));
  // Sets a known start, whatever the rebuilding pass has counted. Seven passes bring it to 8
  // without a new init; the eighth makes it 9, which starts the init and sets the count back to 0.
  t_->can_failures = 1;
  pass(7);
  EXPECT_TRUE(callsOf("tn_plc_init").empty());
  pass();
  EXPECT_EQ(callsOf("tn_plc_init").size(), 1u);
  // out_ holds the text of the last pass alone, so the message belongs to the ninth failure.
  EXPECT_NE(out_.find("reinit LPC2119"), std::string::npos);
  EXPECT_EQ(t_->can_failures, 0);
}

// Fills every slot, which SetUp has emptied, then asks for one more. That must give null and a
// message and not take over a slot in use.
TEST_F(PortThreadTest, CanSlotsAreFive) {
  VComInfo rec = serialRecord(0);
  rec.work_mode = PLC_WORK_MODE_CAN;
  for (int i = 0; i < kCanSlotMax; ++i) EXPECT_NE(fill_can_slot(rec, 5), nullptr);
  testing::internal::CaptureStdout();
  EXPECT_EQ(fill_can_slot(rec, 5), nullptr);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("not served"), std::string::npos);
}

}  // namespace
