// The shared buffer set of the background objects: groups by comm server
// over the four tables, slots and data sizes, unit 2 on the local word
// areas, status bytes of a block reader, bounded copies, the registration
// and the pass order, and a reader thread against passes.
#include "history/VBackCmpBase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/base/VThread.h"
#include "history/VBackCmpReg.h"
#include "history/VTmpString.h"
#include "screen/VServices.h"
#include "screen/VUxHmiScr.h"
#include "testkit/RecordingServices.h"
#include "tests/history/BkObjFixture.h"

namespace {

using bkobj::BkObjTest;
using testkit::ProjectBuilder;

// A background object with only the base's behaviour: its main register from
// an address record of the project file.
class Probe : public VBackCmpBase {};

class BufferSetTest : public BkObjTest {
 protected:
  // A project file that is the address records, 16 bytes each.
  void records(const std::vector<ProjectBuilder::RegAddrBytes>& addrs) {
    bytes.clear();
    for (const auto& a : addrs) bytes.insert(bytes.end(), a.begin(), a.end());
    delete pfile;
    pfile = VHmiFile::fromMemory(bytes.data(), bytes.size());
    ASSERT_NE(pfile, nullptr);
  }
  // n probes over records first.., announced as table kind.
  Probe* table(int kind, int first, int n) {
    probes[kind].reset(new Probe[static_cast<size_t>(n)]);
    for (int i = 0; i < n; ++i) probes[kind][i].initBackCmpBase(16 * (first + i));
    VBackCmpBase::setTable(kind, probes[kind].get(), n, sizeof(Probe));
    return probes[kind].get();
  }
  void TearDown() override {
    for (int k = 0; k < VBackCmpBase::kTables; ++k) VBackCmpBase::setTable(k, nullptr, 0, 0);
    VBackCmpBase::freeBkCmpComBuf();
    for (auto& p : probes) p.reset();
    BkObjTest::TearDown();
  }
  std::vector<unsigned char> bytes;
  std::unique_ptr<Probe[]> probes[VBackCmpBase::kTables];
};

TEST_F(BufferSetTest, NoTablesGiveNoGroupAndPassesDoNothing) {
  VBackCmpBase::initBkCmpComBuf();
  EXPECT_EQ(VBackCmpBase::bkCmpPlcgates, 0u);
  EXPECT_EQ(VBackCmpBase::pBkCmpComBuf, nullptr);
  VBackCmpBase::bkCmpBlockEnrol();
  VBackCmpBase::bkCmpBlockComm();
  VBackCmpBase::bkCmpBlockWithdraw();
  EXPECT_EQ(reader.reads.load(), 0);
  // An object whose record lies outside the file has no register and never
  // reads valid.
  records({});
  Probe p;
  EXPECT_EQ(p.initBackCmpBase(0), 0);
  EXPECT_EQ(p.theReg(), nullptr);
  unsigned char v = 0xAA;
  EXPECT_EQ(p.readAddressData(&v, 1), 0);
  EXPECT_EQ(v, 0xAA);
}

// Alarms on LB, an event on station 3 and an LW register named by two
// events: station 3's group first, then the panel's own (256); the repeat
// takes two slots; sizes are the sum of 1 + value bytes; LW gets unit 2
// before it is counted.
TEST_F(BufferSetTest, GroupsByServerWithSlotsInTableOrder) {
  records({bkobj::lb(10), bkobj::lb(11), bkobj::plcWord(100), bkobj::lw(20, 1), bkobj::lw(20, 1)});
  table(VBackCmpBase::kTableAlarms, 0, 2);
  Probe* events = table(VBackCmpBase::kTableEvents, 2, 3);
  EXPECT_EQ(events[1].theReg()->addr.addr_unit, 2);
  VBackCmpBase::initBkCmpComBuf();
  ASSERT_EQ(VBackCmpBase::bkCmpPlcgates, 2u);
  const VWinCommBuf* g = VBackCmpBase::pBkCmpComBuf;
  struct Want {
    int id;
    uint32_t items, size;
  };
  const Want want[] = {{bkobj::kPlcStation, 1, 3}, {VWinCommBuf::kLocalId, 4, 2 + 2 + 3 + 3}};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(g[i].commServerId, want[i].id);
    EXPECT_EQ(g[i].itemCount, want[i].items);
    EXPECT_EQ(g[i].nextItem, want[i].items);
    EXPECT_EQ(g[i].dataSize, want[i].size);
    EXPECT_NE(g[i].data, nullptr);
  }
  EXPECT_EQ(g[1].addrs[0].reg_addr_start, 10u);
  EXPECT_EQ(g[1].addrs[1].reg_addr_start, 11u);
  EXPECT_EQ(g[1].addrs[2].addr_unit, 2);
  EXPECT_EQ(g[1].addrs[3].addr_unit, 2);
  EXPECT_EQ(events[1].theReg()->dataOffset, 4);
  EXPECT_EQ(events[2].theReg()->dataOffset, 7);
  EXPECT_EQ(VBackCmpBase::groupIndexOf(events[0].theReg()), 0);
  EXPECT_EQ(VBackCmpBase::groupIndexOf(events[2].theReg()), 1);

  // A second build starts over.
  VBackCmpBase::initBkCmpComBuf();
  EXPECT_EQ(VBackCmpBase::bkCmpPlcgates, 2u);
  EXPECT_EQ(VBackCmpBase::pBkCmpComBuf[1].nextItem, 4u);
}

// The block reader's status per address decides validity; copies never go
// beyond the caller's buffer nor the value.
TEST_F(BufferSetTest, StatusBytesOfTheBlockReaderAndBoundedCopies) {
  auto wide = bkobj::plcWord(200);
  wide[12] = 2;  // two words: 4 value bytes
  records({bkobj::plcWord(100), bkobj::plcWord(101), bkobj::plcWord(102), wide});
  Probe* p = table(VBackCmpBase::kTableEvents, 0, 4);
  VBackCmpBase::initBkCmpComBuf();
  reader.status = {1, 2, 0, 1};
  reader.value = 0x44332211;
  // Before the first pass every status is 0.
  unsigned char b[8];
  EXPECT_EQ(p[0].readAddressData(b, 2), 0);
  VBackCmpBase::bkCmpBlockComm();
  const int wantValid[] = {1, 0, 0, 1};
  for (int i = 0; i < 4; ++i) {
    std::memset(b, 0xEE, sizeof b);
    EXPECT_EQ(p[i].readAddressData(b, 2), wantValid[i]) << i;
    EXPECT_EQ(b[2], 0xEE) << i;
  }
  EXPECT_EQ(VBackCmpBase::regStatus(p[1].theReg()), 2);
  // One byte asked of a word; eight asked of a word: two copied, the next
  // slot's status byte untouched.
  std::memset(b, 0xEE, sizeof b);
  EXPECT_EQ(p[0].readAddressData(b, 1), 1);
  EXPECT_EQ(b[0], 0x11);
  EXPECT_EQ(b[1], 0xEE);
  std::memset(b, 0xEE, sizeof b);
  EXPECT_EQ(p[0].readAddressData(b, sizeof b), 1);
  EXPECT_EQ(b[1], 0x22);
  EXPECT_EQ(b[2], 0xEE);
  std::memset(b, 0xEE, sizeof b);
  EXPECT_EQ(p[3].readAddressData(b, sizeof b), 1);
  EXPECT_EQ(vbytes::loadU32Le(b), 0x44332211u);
  EXPECT_EQ(b[4], 0xEE);
}

// The main loop refreshes the groups while a sampling-style thread reads
// them: value and status always come as one.
TEST_F(BufferSetTest, ReaderThreadAgainstPasses) {
  auto wide = bkobj::plcWord(200);
  wide[12] = 2;
  records({wide, bkobj::lb(5)});
  Probe* p = table(VBackCmpBase::kTableDiagrams, 0, 2);
  VBackCmpBase::initBkCmpComBuf();
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0}, valid{0};
  std::thread sampler([&] {
    while (!stop.load()) {
      unsigned char b[4] = {};
      if (VBackCmpBase::readRegData(p[0].theReg(), b, sizeof b) == 1) {
        ++valid;
        // Every pass writes one value whose four bytes are equal.
        if (b[0] != b[1] || b[0] != b[2] || b[0] != b[3]) ++torn;
      }
      VBackCmpBase::readRegData(p[1].theReg(), b, 1);
    }
  });
  for (uint32_t i = 0; i < 2000; ++i) {
    const uint32_t x = i & 0xFF;
    reader.value = x | x << 8 | x << 16 | x << 24;
    VBackCmpBase::bkCmpBlockComm();
  }
  stop = true;
  sampler.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(reader.reads.load(), 2000);
}

std::vector<std::string> traced;

TEST(TmpString, PrintsNothingAndAHookSeesTheLine) {
  OutputTmpString("items:%d", 3);
  setTmpStringHook([](const char* line) { traced.emplace_back(line); });
  OutputTmpString("items:%d", 4);
  OutputTmpString("readLogs:%d, %d", 1, 2);
  setTmpStringHook(nullptr);
  OutputTmpString("items:%d", 5);
  EXPECT_EQ(traced, (std::vector<std::string>{"items:4", "readLogs:1, 2"}));
}

// The registration fills the built entries and leaves the others null; the
// main loop's steps 3 and 4 reach them through the table, in the order of
// the pass.
TEST(BackgroundRegistration, EntriesAndPassOrder) {
  resetServices();
  VUxHmiScr::hooks() = VHmiScrHooks{};
  registerBackgroundObjects();
  const VServices& s = services();
  EXPECT_EQ(s.initAlarmList, &VAlarmObj::initAlarmList);
  EXPECT_EQ(s.initBkCmpComBuf, &VBackCmpBase::initBkCmpComBuf);
  EXPECT_EQ(s.bkCmpBlockEnrol, &VBackCmpBase::bkCmpBlockEnrol);
  EXPECT_EQ(s.bkCmpBlockComm, &VBackCmpBase::bkCmpBlockComm);
  EXPECT_EQ(s.refreshAlarmList, &VAlarmObj::refreshAlarmList);
  EXPECT_EQ(s.initPlcCtrlList, nullptr);
  EXPECT_EQ(s.initBkGraphList, nullptr);
  EXPECT_EQ(s.backcmpThreadFunc, nullptr);
  EXPECT_EQ(s.refreshHolder, nullptr);
  EXPECT_EQ(s.refreshPlcCtrl, nullptr);
  ASSERT_NE(s.curAlarmItems, nullptr);
  ASSERT_NE(s.alarmAmount, nullptr);
  VAlarmObj::curAlarmItems = 7;
  EXPECT_EQ(s.curAlarmItems(), 7);
  VAlarmObj::curAlarmItems = 0;
  EXPECT_EQ(s.alarmAmount(), 0);

  const VHmiScrHooks h = VUxHmiScr::hooks();
  ASSERT_NE(h.bkCmpBlockComm, nullptr);
  ASSERT_NE(h.refreshHistory, nullptr);
  {
    testkit::RecordingServices rec;
    h.bkCmpBlockComm();
    h.refreshHistory();
    EXPECT_EQ(rec.calls(), (std::vector<std::string>{"bkCmpBlockComm", "refreshAlarmList", "refreshEventRecord",
                                                     "refreshHolder", "refreshPlcCtrl"}));
  }
  VUxHmiScr::hooks() = VHmiScrHooks{};
  resetServices();
}

// Through the loader: a project without background lists builds no group and
// starts no sampling thread; one with alarms builds their table and group.
TEST_F(BufferSetTest, LoaderBuildsTheTablesOnlyForNonZeroWords) {
  resetServices();
  registerBackgroundObjects();
  VLwObj::mode = 16;
  for (bool withAlarms : {false, true}) {
    SCOPED_TRACE(withAlarms);
    ProjectBuilder pb(26);
    if (withAlarms) {
      ProjectBuilder::AlarmItem a;
      a.addr = bkobj::lb(30);
      a.label.assign(1, u'A');
      pb.addAlarm(a);
      pb.addAlarm(a);
    }
    image = pb.build();
    delete pfile;
    pfile = VHmiFile::fromMemory(image.bytes().data(), image.bytes().size());
    testing::internal::CaptureStderr();
    VUxHmiScr::readGlobalData();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(VAlarmObj::alarm_amount, withAlarms ? 2 : 0);
    EXPECT_EQ(VBackCmpBase::bkCmpPlcgates, withAlarms ? 1u : 0u);
    EXPECT_EQ(threadGroup[kThreadBackCmp], 0u);
    VAlarmObj::freeAlarmList();
    VUxHmiScr::releaseGlobalData();
  }
  VLwObj::mode = 0;
  VUxHmiScr::hooks() = VHmiScrHooks{};
  resetServices();
}

}  // namespace
