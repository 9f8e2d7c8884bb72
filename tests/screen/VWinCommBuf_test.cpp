// Communication groups built over a list of components: grouping by server,
// slot and offset layout, local reads, unbound references, address offsets,
// indirect PLC ids, statistics and block-read cancellation.
#include "screen/VWinCommBuf.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "core/VComBase.h"
#include "core/VExComObj.h"
#include "core/VHmiFile.h"
#include "core/VLinkFrame.h"
#include "core/VLwObj.h"
#include "core/VMemCtrl.h"
#include "core/VPLCErrInfo.h"
#include "tests/core/LinkTestWorld.h"
#include "tests/screen/WidgetDoubles.h"

namespace {

constexpr uint8_t kOwn = 3, kRemote = 2;
constexpr int kTag = 12;

VRegAddr reg(uint8_t station, uint8_t area, uint32_t start, int16_t count = 1, uint8_t width = 2) {
  VRegAddr a{};
  a.station = station;
  a.addr_unit = width;
  a.reg_type = width;
  a.reg_id = area;
  a.reg_addr_start = start;
  a.reg_data_width = count;
  return a;
}
VRegAddr lw(uint32_t n, int16_t count = 1) { return reg(kOwn, VRegAddr::kLW, n, count); }
VRegAddr lbRun(uint32_t n, int16_t bits) { return reg(kOwn, VRegAddr::kLB, n, bits, 0); }
VRegAddr plc(uint8_t station, uint32_t n, int16_t count = 1) { return reg(station, 3, n, count); }

// A component with register references, bound the way components bind them.
// shortCount makes it report fewer ids than it marks.
class RefCmpt : public TestWidget {
 public:
  RefCmpt(std::initializer_list<VCommParts> r) : refs(r) {}
  int getCommServerID(unsigned int* ids) override {
    int n = 0;
    for (VCommParts& p : refs) n += p.markForBinding(ids + n);
    return n > shortCount ? n - shortCount : 0;
  }
  void setWinComBufIndex(VWinCommBuf* groups, int n) override {
    for (VCommParts& p : refs) p.setWinComBufIndex(groups, n);
  }
  std::vector<VCommParts> refs;
  int shortCount = 0;
};

VCommParts buffered(const VRegAddr& a) { return VCommParts(a, 1); }

class CommBufTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(linktest::resetLinkWorld(seg_, kOwn, 0)); }
  void TearDown() override {
    VWinCommBuf::FreeComBuf(groups, count);
    cmps.clear();
    VComBase::releaseAllItems();
    VExComObj::PlcMask.clear();
    VPLCErrInfo::resetAll();
    local_ip_info = VLocalIPInfo{};
    timer_info.store(0);
    VLwObj::Instance()->unmapForTest();
  }
  RefCmpt& add(std::initializer_list<VCommParts> r) {
    cmps.push_back(std::make_unique<RefCmpt>(r));
    cmps.back()->insert(&list);
    return *cmps.back();
  }
  void build() { groups = VWinCommBuf::BuildComBufs(&list, &count); }

  std::vector<uint8_t> seg_;
  VListHead list;
  std::vector<std::unique_ptr<RefCmpt>> cmps;
  VWinCommBuf* groups = nullptr;
  unsigned int count = 0;
};

TEST_F(CommBufTest, GroupsPerServerInIdOrderWithSlotsInBindingOrder) {
  RefCmpt& a = add({buffered(lw(10)), buffered(plc(7, 100)), buffered(plc(kOwn, 100, 2))});
  RefCmpt& b = add({buffered(lbRun(5, 10)), VCommParts(plc(kOwn, 300), 0), buffered(lw(10))});
  RefCmpt& c = add({});
  build();
  ASSERT_EQ(count, 3u);
  struct Want {
    int id;
    uint32_t items, size;
    std::vector<VRegAddr> slots;
  };
  // LB run of 10 bits: 2 bytes; LW10 named twice takes two slots.
  const Want want[] = {
      {kOwn, 1, 5, {plc(kOwn, 100, 2)}},
      {7, 1, 3, {plc(7, 100)}},
      {VWinCommBuf::kLocalId, 3, 9, {lw(10), lbRun(5, 10), lw(10)}},
  };
  for (unsigned g = 0; g < count; ++g) {
    SCOPED_TRACE(g);
    EXPECT_EQ(groups[g].commServerId, want[g].id);
    EXPECT_EQ(groups[g].itemCount, want[g].items);
    EXPECT_EQ(groups[g].nextItem, want[g].items);
    EXPECT_EQ(groups[g].dataSize, want[g].size);
    ASSERT_NE(groups[g].data, nullptr);
    for (uint32_t i = 0; i < groups[g].nextItem; ++i) EXPECT_EQ(groups[g].addrs[i], want[g].slots[i]) << i;
  }
  struct Bound {
    const VCommParts* ref;
    const VWinCommBuf* group;
    int offset;
  };
  const Bound bound[] = {
      {&a.refs[0], &groups[2], 0}, {&a.refs[1], &groups[1], 0}, {&a.refs[2], &groups[0], 0},
      {&b.refs[0], &groups[2], 3}, {&b.refs[1], nullptr, -1},   {&b.refs[2], &groups[2], 6},
  };
  for (const Bound& w : bound) {
    EXPECT_EQ(w.ref->group, w.group) << w.ref - &a.refs[0];
    EXPECT_EQ(w.ref->dataOffset, w.offset) << w.ref - &a.refs[0];
  }
  EXPECT_TRUE(c.refs.empty());
}

TEST_F(CommBufTest, OwnerWithoutBufferedRegistersKeepsNoGroups) {
  add({VCommParts(lw(1), 0), VCommParts(plc(kOwn, 1), 2)});
  add({});
  build();
  EXPECT_EQ(groups, nullptr);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(cmps[0]->refs[0].dataOffset, VCommParts::kUnbound);
}

TEST_F(CommBufTest, LocalSyncReadsTheSegment) {
  VLwObj& lwo = *VLwObj::Instance();
  lwo.writeLwDat(10, 0x1234);
  lwo.writeLwDat(11, 0x5678);
  lwo.writeLBDat(5, 0x205, 10);  // LB5, LB7 and LB14
  RefCmpt& a = add({buffered(lw(10, 2)), buffered(lbRun(5, 10))});
  build();
  ASSERT_EQ(count, 1u);
  unsigned char v[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(a.refs[0].readFromComBuf(v), 0);  // zero-filled until the first sync
  EXPECT_EQ(groups[0].syncComBuf(kTag), 1);
  ASSERT_EQ(a.refs[0].readFromComBuf(v), 1);
  EXPECT_EQ(vbytes::loadU16Le(v), 0x1234);
  EXPECT_EQ(vbytes::loadU16Le(v + 2), 0x5678);
  unsigned char bits[3] = {0xEE, 0xEE, 0xEE};
  ASSERT_EQ(a.refs[1].readFromComBuf(bits), 1);
  EXPECT_EQ(bits[0], 0x05);
  EXPECT_EQ(bits[1] & 0x03, 0x02);
  EXPECT_EQ(bits[2], 0xEE);  // two bytes for ten bits, no more
  // A fresh value at the moment of a touch.
  lwo.writeLwDat(10, 0x4321);
  ASSERT_EQ(a.refs[0].syncReadComBuf(v, kTag), 1);
  EXPECT_EQ(vbytes::loadU16Le(v), 0x4321);
}

TEST_F(CommBufTest, UnboundReferencesReadNothing) {
  RefCmpt& a = add({VCommParts(lw(1), 0), buffered(lw(2)), buffered(plc(kOwn, 5))});
  build();
  ASSERT_EQ(count, 2u);
  // Block refused by the heap: the group keeps no data block.
  VWinCommBuf& local = groups[1];
  VFreeSysHeap(local.data, local.dataSize);
  local.data = nullptr;
  VCommParts marked(lw(3), 1);
  unsigned int id = 0;
  ASSERT_EQ(marked.markForBinding(&id), 1);
  EXPECT_EQ(id, 256u);
  struct Case {
    const char* what;
    const VCommParts* ref;
  };
  const Case cases[] = {
      {"not buffered", &a.refs[0]},
      {"group without block", &a.refs[1]},
      {"marked, never bound", &marked},
  };
  for (const Case& c : cases) {
    unsigned char v[2] = {0xEE, 0xEE};
    EXPECT_EQ(c.ref->readFromComBuf(v), 0) << c.what;
    EXPECT_EQ(c.ref->syncReadComBuf(v, kTag), 0) << c.what;
    EXPECT_EQ(v[0], 0xEE) << c.what;
    EXPECT_EQ(v[1], 0xEE) << c.what;
  }
  EXPECT_EQ(local.syncComBuf(kTag), 0);
  EXPECT_EQ(local.getObjBuf(0), nullptr);
  const VWinCommBuf& station = groups[0];
  EXPECT_EQ(station.getObjBuf(-1), nullptr);
  EXPECT_EQ(station.getObjBuf(static_cast<int>(station.dataSize)), nullptr);
  EXPECT_EQ(station.getObjBuf(static_cast<int>(station.dataSize) - 1), station.data + station.dataSize - 1);
}

TEST_F(CommBufTest, ReferenceWithoutRoomStaysUnbound) {
  // A block that would outgrow a signed offset takes no more references.
  unsigned int counters[VWinCommBuf::kCounters] = {};
  counters[VWinCommBuf::kLocalId] = 2;
  VWinCommBuf* g = VWinCommBuf::CreatComBuf(counters, 1);
  ASSERT_NE(g, nullptr);
  g->dataSize = INT32_MAX - 2;
  VCommParts big(lw(1, 2), 1);
  unsigned int id;
  big.markForBinding(&id);
  big.setWinComBufIndex(g, 1);
  EXPECT_EQ(big.group, nullptr);
  EXPECT_EQ(g->nextItem, 0u);
  EXPECT_EQ(g->dataSize, static_cast<uint32_t>(INT32_MAX - 2));
  g->dataSize = 0;
  VWinCommBuf::FreeComBuf(g, 1);

  // More marked references than counted ones: the extra one gets no slot
  // and no offset, and a debug build stops on it.
  RefCmpt& a = add({buffered(lw(1)), buffered(lw(2))});
  a.shortCount = 1;
  EXPECT_DEBUG_DEATH(build(), "beyond its group");
#ifdef NDEBUG
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(groups[0].dataSize, 3u);
  EXPECT_EQ(a.refs[1].group, nullptr);
#endif
}

TEST_F(CommBufTest, AddressOffsetStartsFromTheLoadedAddress) {
  VCommParts p(lw(100), 1);
  struct Step {
    int offset;
    uint32_t start;
  };
  const Step steps[] = {{5, 105}, {2, 102}, {0, 100}, {-100, 0}};
  for (const Step& s : steps) {
    EXPECT_EQ(p.offsetPlcAddr(s.offset), 1);
    EXPECT_EQ(p.addr.reg_addr_start, s.start) << s.offset;
    EXPECT_EQ(p.loadedStart, 100u);
  }
}

TEST_F(CommBufTest, IndirectPlcIdFollowsTheMap) {
  auto setIds = [](uint8_t id2) {
    unsigned char m[VPlcMask::kBytes] = {};
    m[VPlcMask::kPlcIds + 2 * 2] = id2;
    VExComObj::PlcMask.setBytes(m);
  };
  setIds(9);
  VRegAddr indirect = plc(kOwn, 1);
  indirect.plc_id = 2;
  indirect.flags = VRegAddr::kFlagIndirectPlc;
  VRegAddr direct = indirect;
  direct.flags = 0;
  VCommParts in(indirect, 1), di(direct, 1);
  EXPECT_EQ(in.addr.plc_id, 9);  // resolved at construction
  EXPECT_EQ(in.loadedPlcStation, 2);
  EXPECT_EQ(di.addr.plc_id, 2);
  struct Step {
    uint8_t mapped;
    int rebind;
    uint8_t id;
  };
  const Step steps[] = {{9, 0, 9}, {4, 1, 4}, {4, 0, 4}, {0, 1, 0}};
  for (const Step& s : steps) {
    setIds(s.mapped);
    EXPECT_EQ(in.checkPlcId(), s.rebind) << int{s.mapped};
    EXPECT_EQ(in.addr.plc_id, s.id);
    EXPECT_EQ(di.checkPlcId(), 0);
    EXPECT_EQ(di.addr.plc_id, 2);
  }
}

TEST_F(CommBufTest, ReferenceFromTheProjectFile) {
  std::vector<unsigned char> file(64, 0);
  const VRegAddr want = plc(kOwn, 77, 3);
  want.store(file.data() + 40);
  VHmiFile* saved = pfile;
  std::unique_ptr<VHmiFile> img(VHmiFile::fromMemory(file.data(), file.size()));
  pfile = img.get();
  struct Case {
    int offset;
    bool read;
  };
  const Case cases[] = {{40, true}, {48, true}, {49, false}, {64, false}, {-16, false}, {INT_MAX, false}};
  for (const Case& c : cases) {
    VCommParts p(c.offset, 1);
    EXPECT_EQ(p.dataOffset, VCommParts::kUnbound);
    if (c.read) {
      EXPECT_EQ(p.comBufFlag, 1u) << c.offset;
      if (c.offset == 40) {
        EXPECT_EQ(p.addr, want);
      }
      EXPECT_EQ(p.loadedStart, p.addr.reg_addr_start);
    } else {
      EXPECT_EQ(p.addr, VRegAddr{}) << c.offset;
      EXPECT_EQ(p.comBufFlag, 0u) << c.offset;  // never marked
    }
  }
  pfile = nullptr;
  VCommParts none(40, 1);
  EXPECT_EQ(none.addr, VRegAddr{});
  pfile = saved;
}

TEST_F(CommBufTest, StatisticsCountPlcAreasOfStationGroupsOnly) {
  // The local group's LW and the station group's PLC word share a record key.
  const VRegAddr ownPlc = plc(kOwn, 1);
  const VRegAddr remoteLw = reg(kRemote, VRegAddr::kLW, 5);  // another station's LW: a station group
  add({buffered(lw(1)), buffered(lw(2)), buffered(ownPlc), buffered(plc(kOwn, 2)), buffered(remoteLw)});
  build();
  ASSERT_EQ(count, 3u);
  const VWinCommBuf& remote = groups[0];
  const VWinCommBuf& station = groups[1];
  const VWinCommBuf& local = groups[2];
  ASSERT_EQ(remote.commServerId, kRemote);
  ASSERT_EQ(local.commServerId, VWinCommBuf::kLocalId);
  auto own = [&] { return VPLCErrInfo::seekPlcInfo(&ownPlc)->addrNum(); };
  auto other = [&] { return VPLCErrInfo::seekPlcInfo(&remoteLw)->addrNum(); };
  const int base = own(), otherBase = other();
  local.login();
  EXPECT_EQ(own(), base);
  station.login();
  remote.login();
  EXPECT_EQ(own(), base + 2);
  EXPECT_EQ(other(), otherBase);
  local.logout(kTag);
  EXPECT_EQ(own(), base + 2);
  station.logout(kTag);
  EXPECT_EQ(own(), base);
  station.addOnPlcRegItems();
  EXPECT_EQ(own(), base + 2);
  station.wipeOffPlcRegItems();
  EXPECT_EQ(own(), base);
}

TEST_F(CommBufTest, LogoutCancelsOwnStationItemsOfTheOwnerOnly) {
  add({buffered(plc(kOwn, 1)), buffered(plc(kRemote, 1)), buffered(lw(1))});
  build();
  ASSERT_EQ(count, 3u);
  struct Item {
    int owner, station;
    bool liveAfter;
  };
  const Item items[] = {{kTag, kOwn, false}, {kTag, kRemote, true}, {kTag + 1, kOwn, true}};
  for (const Item& it : items) {
    const VRegAddr a = plc(static_cast<uint8_t>(it.station), 1);
    unsigned char req[VLinkFrame::kBufBytes];
    const size_t len = VLinkFrame::buildAddrList(VLinkFrame::kBlockRead, &a, 1, req, sizeof req);
    ASSERT_NE(VComBase::AddItem(req, static_cast<int>(len), it.owner, 0, it.station, 0), nullptr);
  }
  for (unsigned g = 0; g < count; ++g) groups[g].logout(kTag);
  for (const Item& it : items)
    EXPECT_EQ(VComBase::FindItem(it.owner, 0, it.station) != nullptr, it.liveAfter) << it.owner << " " << it.station;
}

}  // namespace
