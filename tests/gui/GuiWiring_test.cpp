// The runtime's wiring: after the install every slot of every hook table is
// filled except the named ones below, each table's slot list names each of
// its members once, and the render harness differs from gui only where it
// says so and gives the tables back when it goes.
#include "gui/GuiWiring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "board/PanelSound.h"
#include "core/base/VPLCErrInfo.h"
#include "core/dev/VBeeper.h"
#include "core/project/VGlobInfo.h"
#include "core/regs/VSysRegHooks.h"
#include "screen/VPopUpMWin.h"
#include "screen/VServices.h"
#include "screen/VUxHmiScr.h"
#include "testkit/ProjectBuilder.h"
#include "testkit/SramFixture.h"
#include "testkit/render/Render.h"

namespace {

struct EmptySlot {
  const char* table;
  const char* slot;
  const char* why;
};

// The slots the install leaves null: the feature is absent and its step
// does nothing, or the owner binds the slot itself when it is built.
constexpr EmptySlot kEmpty[] = {
    {"VHmiScrHooks", "sendPrintRequest", "no print queue"},
    {"VHmiScrHooks", "printInPrintWin", "no print window"},
    {"VHmiScrHooks", "closePrintWin", "no print window"},
    {"VHmiScrHooks", "traceStep", "tests only"},
    {"VSysRegHooks", "takeRecipeSign", "no recipe component"},
    {"VSysRegHooks", "fileBrowserOpen", "no file browser"},
    {"VSysRegHooks", "closeFileBrowser", "no file browser"},
    {"VSysRegHooks", "reopenFileBrowser", "no file browser"},
    {"VSysRegHooks", "startProjectCopy", "no project copy"},
    {"VSysRegHooks", "projectCopyState", "no project copy"},
    {"VSysRegHooks", "forgetProjectCopy", "no project copy"},
    {"VServices", "initPlcCtrlList", "no PLC control objects"},
    {"VServices", "initBkGraphList", "no diagrams"},
    {"VServices", "backcmpThreadFunc", "no diagrams"},
    {"VServices", "netPrtInit", "no network printer"},
    {"VServices", "refreshHolder", "no diagrams"},
    {"VServices", "refreshPlcCtrl", "no PLC control objects"},
    {"AppendGlobHooks", "curBaseWin", "no base-window switch of the window saver"},
    {"AppendGlobHooks", "switchBaseWin", "no base-window switch of the window saver"},
    {"VErrInfoHooks", "stationConnectFailed", "bound by VIpMapTable::initIpMapTab as the station map loads"},
    {"VErrInfoHooks", "stationCommErrOverflow", "bound by VIpMapTable::initIpMapTab as the station map loads"},
    {"VErrInfoHooks", "getInfTxt", "bound by the status window as it opens"},
    {"VVideoMWin::Hooks", "updateVideoCmp", "no video components"},
    {"VVideoMWin::Hooks", "zoomCmpRect", "no video components"},
};

bool same(const WiringSlot& s, const char* table, const char* slot) {
  return std::strcmp(s.table, table) == 0 && std::strcmp(s.name, slot) == 0;
}

const EmptySlot* listed(const WiringSlot& s) {
  for (const EmptySlot& e : kEmpty)
    if (same(s, e.table, e.slot)) return &e;
  return nullptr;
}

// Every table empty, as in a fresh process.
void emptyTables() { clearRuntimeWiring(); }

std::vector<std::string> filledSlots() {
  std::vector<std::string> out;
  for (const WiringSlot& s : wiringSlots())
    if (s.filled) out.push_back(std::string(s.table) + "::" + s.name);
  return out;
}

TEST(GuiWiring, FillsEverySlotButTheNamedOnes) {
  emptyTables();
  installRuntimeWiring();
  const std::vector<WiringSlot> slots = wiringSlots();
  std::string report;
  for (const WiringSlot& s : slots) {
    const EmptySlot* e = listed(s);
    const std::string name = std::string(s.table) + "::" + s.name;
    if (e == nullptr) {
      EXPECT_TRUE(s.filled) << name << " is left empty: wire it or name it in kEmpty";
    } else {
      EXPECT_FALSE(s.filled) << name << " is wired now: take it off kEmpty";
      if (!s.filled) report += "  " + name + ": " + e->why + "\n";
    }
  }
  for (const EmptySlot& e : kEmpty)
    EXPECT_TRUE(std::any_of(slots.begin(), slots.end(), [&](const WiringSlot& s) { return same(s, e.table, e.slot); }))
        << "kEmpty names no slot " << e.table << "::" << e.slot;
  std::cout << "Empty slots after the install:\n" << report;
}

// The slot lists beside the install cover each member of a table exactly
// once (the table's size fixes how many there are).
TEST(GuiWiring, SlotListsNameEachMemberOnce) {
  const std::vector<WiringSlot> slots = wiringSlots();
  const std::vector<WiringTable> tables = wiringTables();
  size_t listed = 0;
  for (const WiringTable& t : tables) {
    std::vector<size_t> offsets, expected;
    for (const WiringSlot& s : slots)
      if (std::strcmp(s.table, t.name) == 0) offsets.push_back(s.offset);
    for (size_t i = 0; i < t.slots; ++i) expected.push_back(i * sizeof(void (*)()));
    std::sort(offsets.begin(), offsets.end());
    EXPECT_EQ(offsets, expected) << t.name;
    listed += offsets.size();
  }
  EXPECT_EQ(listed, slots.size()) << "a slot names a table that wiringTables() lacks";
}

// Render installs gui's wiring, leaves out the serial panel line and the
// project's station table, and gives every table back when it goes.
class RenderWiring : public SramFixture {};

TEST_F(RenderWiring, DiffersFromGuiOnlyInTheNamedSlots) {
  emptyTables();
  VUxHmiScr::hooks().traceStep = [](int) {};  // a test's own hook stays
  const std::vector<std::string> before = filledSlots();
  testkit::ProjectBuilder b;
  b.settings().setStartWindow(0);
  testkit::ProjectBuilder::Window w;
  w.right = 79;
  w.bottom = 39;
  b.addWindow(w);
  const std::vector<unsigned char> image = b.build().bytes();
  std::vector<std::string> inRender;
  {
    testkit::Render r;
    testkit::RenderOptions o;
    o.width = 80;
    o.height = 40;
    std::string err;
    ASSERT_TRUE(r.openImage(image.data(), image.size(), o, &err)) << err;
    inRender = filledSlots();
  }
  EXPECT_EQ(filledSlots(), before) << "the run gives the tables back";

  emptyTables();
  VUxHmiScr::hooks().traceStep = [](int) {};
  installRuntimeWiring();
  std::vector<std::string> gui = filledSlots();
  const std::vector<std::string> leftOut = {"VHmiScrHooks::initIpMapTab", "AppendGlobHooks::serialLinkHmis"};
  for (const std::string& s : leftOut) {
    EXPECT_NE(std::find(gui.begin(), gui.end(), s), gui.end()) << s;
    gui.erase(std::remove(gui.begin(), gui.end(), s), gui.end());
  }
  EXPECT_EQ(inRender, gui);
}

}  // namespace

namespace {

// LW9464's hook is the mixer: a refusal answers false, so the pass keeps the
// stored volume (SRAM byte 72, tests/core/regs/VLwObjPassLate_test.cpp).
class MixerWiring : public PanelRootFixture {};

TEST_F(MixerWiring, SetMixerVolumeTurnsTheMixer) {
  emptyTables();
  installRuntimeWiring();
  ASSERT_NE(sysRegHooks().setMixerVolume, nullptr);
  ASSERT_EQ(board::createMixerStandIn(0, false), 0);
  EXPECT_TRUE(sysRegHooks().setMixerVolume(50));
  EXPECT_EQ(board::mixerWord(), 75 * 257);
  ASSERT_EQ(board::createMixerStandIn(0x1111, true), 0);
  EXPECT_FALSE(sysRegHooks().setMixerVolume(30));
  EXPECT_EQ(board::mixerWord(), 0x1111);
}

}  // namespace
