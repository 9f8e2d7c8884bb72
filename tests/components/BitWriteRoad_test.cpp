// The road of one write in-process: a bit switch and a bit lamp on LB0 in
// the render kit (press, release: LB0 = 1 and both show their ON face), and
// the toggle's write register on a station served by fakegate (read through
// the window's block read, then command 5 and the command-7 polls until
// done, on the write thread's own connection).
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "components/VCmpBitmodeDisp.h"
#include "components/VCmpBitmodeSwitch.h"
#include "components/VRegWrCtrl.h"
#include "core/base/VBytes.h"
#include "core/link/VComBase.h"
#include "core/link/VIpMapTable.h"
#include "core/project/VGlobInfo.h"
#include "core/project/VHmiTables.h"
#include "core/regs/VLwObj.h"
#include "testkit/FakeGate.h"
#include "testkit/ProjectBuilder.h"
#include "testkit/SceneCheck.h"
#include "testkit/SramFixture.h"
#include "testkit/render/Render.h"

namespace {

using B = testkit::ProjectBuilder;
using testkit::Render;

constexpr uint32_t kGrey = 0x8410, kOff = 0x001F, kOn = 0x07E0;
constexpr uint8_t kOwn = 1, kRemote = 2;
constexpr uint32_t kWriteReg = 100;  // the script's register answered pending twice

B::Picture solid(uint16_t colour) {
  B::Picture p;
  p.width = 60;
  p.height = 30;
  p.bpp = 16;
  for (int i = 0; i < 60 * 30; ++i) {
    p.pixels.push_back(static_cast<uint8_t>(colour));
    p.pixels.push_back(static_cast<uint8_t>(colour >> 8));
  }
  return p;
}

B::CmpTwoState faces() {
  B::CmpTwoState t;
  t.pictures = B::CmpFaceList{{B::pictureFace(solid(kOff), 16), B::pictureFace(solid(kOn), 16)}};
  return t;
}

// A lamp at (20, 20) on LB0 and a switch at (100, 20) watching LB0 and
// writing write in mode.
B::Bytes project(const B::RegAddrBytes& write, uint16_t mode) {
  B b(26);
  b.settings().setStartWindow(0);
  B::Window w;
  w.right = 179;
  w.bottom = 69;
  w.brushStyle = 1;
  w.brushColor1 = kGrey;
  const B::RegAddrBytes lb0 = B::regAddr(0, VRegAddr::kLB, 0, 1, 0);
  B::CmpRecord lamp(26);
  lamp.head(20, 20, 79, 49).regAddr(lb0).twoState(faces()).lamp({0, 1, {}});
  B::CmpRecord sw(26);
  sw.head(100, 20, 159, 49).regAddr(lb0).twoState(faces()).bitSwitch({write, mode, {}, {}});
  w.entries.push_back(lamp.entry(VCmpBitmodeDisp::kType));
  w.entries.push_back(sw.entry(VCmpBitmodeSwitch::kType));
  b.addWindow(w);
  return b.build().bytes();
}

class BitWriteRoad : public SramFixture {
 protected:
  void open(const B::Bytes& bytes) {
    bytes_ = bytes;
    std::string err;
    ASSERT_TRUE(r_->openImage(bytes_.data(), bytes_.size(), {}, &err)) << err;
  }
  int32_t reg(const char* name) const {
    int32_t v = -1;
    EXPECT_TRUE(r_->read(name, &v, nullptr)) << name;
    return v;
  }
  B::Bytes bytes_;
  std::unique_ptr<Render> r_ = std::make_unique<Render>();
};

TEST_F(BitWriteRoad, SwitchTogglesTheBitAndTheLampShowsIt) {
  open(project(B::regAddr(0, VRegAddr::kLB, 0, 1, 0), 2));
  r_->pass(2);
  EXPECT_EQ(r_->pixel(50, 35), kOff);
  EXPECT_EQ(r_->pixel(130, 35), kOff);
  r_->press(130, 35);
  r_->release();
  r_->pass(2);
  EXPECT_EQ(reg("LB0"), 1);
  EXPECT_EQ(r_->pixel(50, 35), kOn);   // the lamp
  EXPECT_EQ(r_->pixel(130, 35), kOn);  // the switch shows its monitor
  // Toggled back by the next press.
  r_->press(130, 35);
  r_->release();
  r_->pass(2);
  EXPECT_EQ(reg("LB0"), 0);
  EXPECT_EQ(r_->pixel(50, 35), kOff);
}

TEST_F(BitWriteRoad, RemoteWriteThreadPollsOnItsOwnConnection) {
  testkit::FakeGate gate;
  std::string err;
  ASSERT_TRUE(gate.loadScriptFile(testkit::sourcePath("tests/components/fixtures/writes.json"), &err)) << err;
  ASSERT_TRUE(gate.start(0, &err)) << err;
  // The toggle reads and writes word 100 of area 3 of the remote station.
  B::Bytes bytes = project(B::regAddr(kRemote, 3, kWriteReg, 1, 2, 0), 2);
  open(bytes);
  VLwObj::mode = 0;
  local_ip_info.station = kOwn;
  VIpMapRecord station{};
  station.raw[0] = kRemote;
  vbytes::storeU16Le(station.raw + 2, static_cast<uint16_t>(gate.port()));
  vbytes::storeU32Le(station.raw + 4, 0x7F000001);
  pIpMapRecords = &station;
  map_tab_len = 1;
  ASSERT_EQ(VIpMapTable::initIpMapTab(), 1);
  regwr_test::setManualPasses(true);

  // A read on the main thread's slot first, so that its connection exists.
  int16_t v = 0;
  const VRegAddr readAddr = VRegAddr::load(B::regAddr(kRemote, 3, 200, 1, 2, 0).data());
  VComObj::TheComObj(readAddr)->recvCommDat(readAddr, &v, vcmp::kCmdRead, vcmp::kSlotMain);
  ASSERT_TRUE(gate.waitFrames(1, 5000));

  // The window's block read of the write register, stepped by hand: the
  // pass adds it, the first block-read pass registers it (nothing sent to
  // another panel), the second polls it (19), the next pass takes the
  // answer (the register table's 0).
  r_->pass(1);
  VComBase::passOnce();
  VComBase::passOnce();
  ASSERT_EQ(gate.frames().size(), 2u);
  r_->pass(1);
  r_->press(130, 35);
  r_->release();
  // 0 toggled: 1 goes out.
  const std::vector<const VRegWrCtrl*> q = regwr_test::queued();
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0]->data()[0], 1);
  for (int i = 0; i < 10 && !regwr_test::queued().empty(); ++i) ASSERT_TRUE(regwr_test::runPasses(1, 5000));
  EXPECT_TRUE(regwr_test::queued().empty());

  std::vector<int> cmds;
  std::set<int> writeConns;
  int readConn = 0, blockConn = 0;
  for (const testkit::GateFrame& f : gate.frames()) {
    const int c = f.command();
    if (c == vcmp::kCmdRead) {
      readConn = f.connection;
    } else if (c == 19) {
      blockConn = f.connection;
    } else {
      cmds.push_back(c);
      writeConns.insert(f.connection);
      VRegAddr a{};
      ASSERT_TRUE(f.address(0, &a));
      EXPECT_EQ(a.reg_addr_start, kWriteReg);
    }
  }
  EXPECT_EQ(cmds, (std::vector<int>{5, 7, 7}));  // 3, 3, then 1
  ASSERT_EQ(writeConns.size(), 1u);
  EXPECT_NE(readConn, 0);
  EXPECT_NE(blockConn, 0);
  EXPECT_NE(*writeConns.begin(), readConn);
  EXPECT_NE(*writeConns.begin(), blockConn);

  // Park the write thread before the tables go.
  VComBase::releaseAllItems();
  VIpMapTable::releaseIpMapTab();
  pIpMapRecords = nullptr;
  map_tab_len = 0;
  local_ip_info = VLocalIPInfo{};
  r_.reset();
  gate.stop();
}

}  // namespace
