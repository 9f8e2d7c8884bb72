// The macro runtime with the test plug-ins (tests/screen/plugins) copied into
// the application directory: loading of the table, packing of the buffers,
// the queue, run states, failures, time-outs and cancellation.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/sem.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/base/VErrInfoTable.h"
#include "core/base/VPLCErrInfo.h"
#include "core/base/VPanelSleep.h"
#include "core/base/VSystemInfo.h"
#include "core/base/VThread.h"
#include "core/link/VExComObj.h"
#include "core/link/VIpMapTable.h"
#include "core/project/VGlobInfo.h"
#include "core/project/VHmiFile.h"
#include "core/regs/VComObj.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VSysRegs.h"
#include "graphics/VDraw.h"
#include "macro/macro_abi.h"
#include "screen/VMacroCodeNum.h"
#include "screen/VMacroCodeSeg.h"
#include "screen/VOperInf.h"
#include "screen/VUxHmiScr.h"
#include "testkit/AppDirFixture.h"
#include "testkit/SramFixture.h"
#include "tests/screen/ProjectImage.h"

namespace {

using Bytes = std::vector<unsigned char>;
constexpr int kWaitMs = 20000;

// ---- segment bytes --------------------------------------------------------------------------

VRegAddr reg(uint8_t area, uint32_t start, int16_t count, uint8_t width, uint8_t station) {
  VRegAddr a{};
  a.station = station;
  a.addr_unit = width;
  a.reg_type = width;
  a.reg_id = area;
  a.reg_addr_start = start;
  a.reg_data_width = count;
  return a;
}
VRegAddr lw(uint32_t n, int16_t count = 1) { return reg(VRegAddr::kLW, n, count, 2, ownStationByte()); }
VRegAddr lb(uint32_t n, int16_t bits = 1) { return reg(VRegAddr::kLB, n, bits, 0, ownStationByte()); }
// Words of PLC area 0 on link 2, served by the fake link.
VRegAddr plc(uint32_t n, int16_t count = 1) {
  VRegAddr a = reg(0, n, count, 2, 0x55);
  a.deviceport_id = 2;
  return a;
}
VRegAddr writeOnly(VRegAddr a) {
  a.data_format |= VRegAddr::kFmtMacroSkip;
  return a;
}

struct Block {
  uint16_t elems = 0;
  std::vector<VRegAddr> addrs;
};
// Blocks in file order: inputs bits, bytes, words, dwords, outputs likewise.
struct Entry {
  uint32_t file = 1;
  Block b[8];
};

void put16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<unsigned char>(v));
  b.push_back(static_cast<unsigned char>(v >> 8));
}
void put32(Bytes& b, uint32_t v) {
  put16(b, static_cast<uint16_t>(v));
  put16(b, static_cast<uint16_t>(v >> 16));
}
void putEntry(Bytes& b, const Entry& e) {
  put32(b, e.file);
  for (const Block& k : e.b) {
    put16(b, k.elems);
    put16(b, static_cast<uint16_t>(k.addrs.size()));
    for (const VRegAddr& a : k.addrs) {
      unsigned char raw[16];
      a.store(raw);
      b.insert(b.end(), raw, raw + 16);
    }
  }
}

// ---- the fake link ---------------------------------------------------------------------------

// PLC words in memory; reads of word 999 fail. Records the slots used and
// every write.
class FakeLink : public VComObj {
 public:
  std::mutex m;
  std::map<uint32_t, uint16_t> words;
  std::vector<uint32_t> writes;
  std::vector<int> slots;

  int recvCommDat(const VRegAddr& a, void* buf, int, int slot) override {
    std::lock_guard<std::mutex> lk(m);
    slots.push_back(slot);
    auto* p = static_cast<unsigned char*>(buf);
    for (int i = 0; i < a.reg_data_width; ++i) {
      const uint32_t n = a.reg_addr_start + static_cast<uint32_t>(i);
      if (n == 999) return kError;
      const uint16_t v = words[n];
      p[2 * i] = static_cast<unsigned char>(v);
      p[2 * i + 1] = static_cast<unsigned char>(v >> 8);
    }
    return kDone;
  }
  int recvBlockCommDat(const VRegAddr*, int, void*, int) override { return kError; }
  int sendCommDat(const VRegAddr& a, const void* data, int, int slot) override {
    std::lock_guard<std::mutex> lk(m);
    slots.push_back(slot);
    const auto* p = static_cast<const unsigned char*>(data);
    for (int i = 0; i < a.reg_data_width; ++i) {
      const uint32_t n = a.reg_addr_start + static_cast<uint32_t>(i);
      words[n] = static_cast<uint16_t>(p[2 * i] | p[2 * i + 1] << 8);
      writes.push_back(n);
    }
    return kDone;
  }
  int readChangeWriteCommDat(const VModeSetReg&, int, int) override { return kError; }
  size_t writeCount() {
    std::lock_guard<std::mutex> lk(m);
    return writes.size();
  }
};

// ---- sleeps ------------------------------------------------------------------------------------

// Counts the control thread's 10 ms steps. A step before the plug-in has
// started waits (bounded) for the start, so a slow load under a sanitizer or
// an emulator never reaches the start limit.
std::atomic<int> g_tenMsSteps{0};
void countingSleep(uint32_t ms) {
  if (ms == 10) {
    g_tenMsSteps.fetch_add(1);
    for (int i = 0; i < 5000 && VMacroCodeNum::exeMacroThreadSign.load() == VMacroCodeNum::kNotStarted; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The loader's long waits are not waited for.
  if (ms <= 10) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

class RecordingSink : public VErrInfoSink {
 public:
  std::u16string text;
  void setInfoText(const char16_t* t, int len, uint16_t, const VBrushVal&) override { text.assign(t, len); }
  void minimize() override {}
  void maximize() override {}
};

std::string ascii(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += static_cast<char>(c & 0x7F);
  return out;
}

// The dump of macro_1: "argN hex" lines and named hex byte lines.
struct Dump {
  uintptr_t args[MACRO_ABI_ARGS] = {};
  std::map<std::string, Bytes> areas;
  int sysResult = 0, sysDepth = 0;
  bool ok = false;
};
Dump readDump(const std::string& path) {
  Dump d;
  std::ifstream in(path);
  std::string line;
  int args = 0;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string name;
    ls >> name;
    if (name.rfind("arg", 0) == 0) {
      unsigned long long v = 0;
      ls >> std::hex >> v;
      d.args[std::stoi(name.substr(3))] = static_cast<uintptr_t>(v);
      ++args;
    } else if (name == "sys") {
      ls >> d.sysResult >> d.sysDepth;
      d.ok = args == MACRO_ABI_ARGS;
    } else {
      unsigned v;
      while (ls >> std::hex >> v) d.areas[name].push_back(static_cast<unsigned char>(v));
    }
  }
  return d;
}

class MacroRuntime : public LocalRegsFixture {
 protected:
  void SetUp() override {
    LocalRegsFixture::SetUp();
    mapSegment(false);
    // 8 s for a run: a loaded machine does not time out a macro that ends;
    // the time-out tests set their own limits.
    lwo().writeLwDat(sysreg::kLwMacroTimeLimit, 100);
    ASSERT_TRUE(app_.ok());
    for (int n = 1; n <= 7; ++n) {
      const std::string name = "macro_" + std::to_string(n) + ".so";
      std::filesystem::copy_file(std::string(PANEL_MACRO_PLUGIN_DIR) + "/" + name, app_.path(name));
      ASSERT_EQ(chmod(app_.path(name).c_str(), 0755), 0);
    }
    oldLink_ = VComObj::setTestLinkObj(&link_);
    VUxHmiScr::hooks().sendMacroRequest = queueMacroRequest;
    VErrInfoHooks h;
    h.macroCodeNum = [] { return static_cast<int>(VMacroCodeNum::execptMacroCode.load()); };
    VPLCErrInfo::setHooks(h);
    setPanelSleepHook(countingSleep);
    // A run installs the runtime's crash handlers; the sanitizer's come back
    // after the test, so a real fault later is not taken for a crash screen.
    for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], nullptr, &saved_[i]);
  }
  void TearDown() override {
    EXPECT_TRUE(macro_test::waitIdle(kWaitMs));
    VUxHmiScr::hooks() = VHmiScrHooks{};
    VPLCErrInfo::setHooks(VErrInfoHooks{});
    VPLCErrInfo::setInfoSink(nullptr);
    VExComObj::PlcMask.clear();
    releaseMacroCode();
    macro_tab_len = 0;
    macro_tab_offset = nullptr;
    delete pfile;
    pfile = nullptr;
    VComObj::setTestLinkObj(oldLink_);
    if (HasFailure()) app_.keep();
    for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &saved_[i], nullptr);
    LocalRegsFixture::TearDown();
  }

  // Loads the entries (nullptr: an empty entry) as the project loader does.
  void load(const std::vector<const Entry*>& entries) {
    Bytes file(16, 0);
    offsets_.clear();
    for (const Entry* e : entries) {
      offsets_.push_back(e ? static_cast<uint32_t>(file.size()) : 0);
      if (e) putEntry(file, *e);
    }
    delete pfile;
    pfile = VHmiFile::fromMemory(file.data(), file.size());
    macro_tab_offset = offsets_.data();
    macro_tab_len = static_cast<int>(offsets_.size());
    initMacroCode();
  }

  // Queues index (with tag) and waits until the control thread is done with it.
  void run(uint16_t index, uint16_t tag = 0) {
    const int done = macro_test::requestsDone();
    ASSERT_EQ(VMacroCodeNum::sendMacroRequest(VMacroCodeNum::request(index) | tag), 1);
    ASSERT_TRUE(macro_test::waitRequestsDone(done + 1, kWaitMs));
  }

  static bool waitRunning(uint32_t request) {
    for (int i = 0; i < kWaitMs; ++i) {
      if (VMacroCodeNum::currMacroTimer.load() == VMacroCodeNum::exchanged(request) &&
          VMacroCodeNum::exeMacroThreadSign.load() == VMacroCodeNum::kRunning)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  VLwObj& lwo() { return *VLwObj::Instance(); }
  Dump dump() const { return readDump(app_.path("macro_1.dump")); }

  static constexpr int kSignals[] = {SIGABRT, SIGBUS, SIGFPE, SIGSEGV};
  struct sigaction saved_[std::size(kSignals)] = {};
  testkit::AppDir app_;
  FakeLink link_;
  VComObj* oldLink_ = nullptr;
  std::vector<uint32_t> offsets_;
};

// ---- loading ----------------------------------------------------------------------------------

TEST_F(MacroRuntime, LoadKeepsEntriesAndRefusesOverrunsAndDamage) {
  Entry good;
  good.file = 12;
  good.b[2] = {4, {lw(10, 2), lw(20, 2)}};  // exactly the four words
  good.b[6] = {3, {lw(30, 1)}};
  Entry overrun;
  overrun.file = 13;
  overrun.b[0] = {9, {lb(100, 10)}};  // ten bits in nine bytes
  Entry overrunDwords;
  overrunDwords.file = 14;
  overrunDwords.b[7] = {1, {lw(40, 3)}};  // six bytes in one double word
  testing::internal::CaptureStderr();
  load({&good, nullptr, &overrun, &overrunDwords});
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_NE(pMacroCode, nullptr);
  EXPECT_EQ(pMacroCode[0].fileNo, 12);
  EXPECT_EQ(pMacroCode[0].entry[0][2].addrCount, 2);
  EXPECT_EQ(pMacroCode[0].entry[0][2].addrs[1], lw(20, 2));
  EXPECT_EQ(pMacroCode[0].entry[1][2].elemCount, 3);
  EXPECT_EQ(pMacroCode[1].fileNo, -1);
  EXPECT_EQ(pMacroCode[2].fileNo, -1);
  EXPECT_EQ(pMacroCode[2].entry[0][0].addrs, nullptr);
  EXPECT_EQ(pMacroCode[3].fileNo, -1);
  EXPECT_NE(err.find("macro_13.so"), std::string::npos) << err;
  EXPECT_NE(err.find("macro_14.so"), std::string::npos) << err;
  EXPECT_EQ(err.find("macro_12.so"), std::string::npos) << err;

  // A table whose address count runs past the end of the file: refused
  // before any allocation, one line.
  Bytes cut(16, 0);
  const uint32_t at = static_cast<uint32_t>(cut.size());
  putEntry(cut, good);
  cut[at + 4 + 8 + 2] = 0xFF;  // inputs words: 0x??FF addresses
  cut[at + 4 + 8 + 3] = 0x7F;
  delete pfile;
  pfile = VHmiFile::fromMemory(cut.data(), cut.size());
  testing::internal::CaptureStderr();
  EXPECT_EQ(pMacroCode[0].initMacroCodeSeg(static_cast<int>(at)), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("does not fit"), std::string::npos);
  EXPECT_EQ(pMacroCode[0].fileNo, -1);
  EXPECT_EQ(pMacroCode[0].initMacroCodeSeg(static_cast<int>(cut.size()) - 2), 0);
}

TEST(MacroBuffers, AreaSizesRoundAsTheBuffersDo) {
  struct Case {
    int kind, count;
    size_t bytes;
  } cases[] = {{0, 0, 0}, {0, 1, 4},  {0, 10, 12}, {1, 5, 8},       {2, 1, 4},
               {2, 4, 8}, {2, 5, 12}, {3, 3, 12},  {2, 1025, 2052}, {3, 1025, 4100}};
  for (const Case& c : cases) EXPECT_EQ(VMacroCodeSeg::areaBytes(c.kind, c.count), c.bytes) << c.kind << "/" << c.count;
}

// ---- a run through macro_1 ------------------------------------------------------------------

TEST_F(MacroRuntime, BitsWordsHalvesAndOutputsReachTheMacroAndComeBack) {
  Entry e;
  e.b[0] = {16, {lb(100, 10), lb(200, 3), lb(sysreg::kLbMacroRun, 1)}};
  e.b[2] = {16, {lw(10, 4), lw(20, 1)}};
  e.b[4] = {16, {lb(300, 10)}};
  e.b[6] = {16, {lw(30, 4), lw(40, 1), writeOnly(lw(50, 1)), plc(7, 1)}};
  load({&e});
  const int bits100 = 0b1011001110;  // LB100 first
  lwo().writeLBDat(100, bits100, 10);
  lwo().writeLBDat(200, 0b011, 3);
  const uint16_t in[5] = {0x1111, 0x2222, 0x3333, 0x4444, 0x0500};
  for (int i = 0; i < 5; ++i) lwo().writeLwDat(i < 4 ? 10 + i : 20, in[i]);
  for (int i = 0; i < 4; ++i) lwo().writeLwDat(30 + i, 0xA0 + i);
  lwo().writeLwDat(40, 0xB0);
  lwo().writeLwDat(50, 0x7777);
  link_.words[7] = 0xC0;

  run(0);
  const Dump d = dump();
  ASSERT_TRUE(d.ok);
  // Ten bytes of 0/1, the next address ten bytes later, LB9118 set.
  const Bytes bits = {0, 1, 1, 1, 0, 0, 1, 1, 0, 1, 1, 1, 0, 1};
  EXPECT_EQ(Bytes(d.areas.at("in0").begin(), d.areas.at("in0").begin() + 14), bits);
  // The 8-byte run with its halves exchanged.
  const Bytes words = {0x33, 0x33, 0x44, 0x44, 0x11, 0x11, 0x22, 0x22, 0x00, 0x05, 0, 0};
  EXPECT_EQ(Bytes(d.areas.at("in2").begin(), d.areas.at("in2").begin() + 12), words);
  // Outputs start with the registers (halves exchanged too); the write-only
  // word is not read.
  const Bytes outs = {0xA2, 0, 0xA3, 0, 0xA0, 0, 0xA1, 0, 0xB0, 0, 0, 0, 0xC0, 0};
  EXPECT_EQ(Bytes(d.areas.at("out2").begin(), d.areas.at("out2").begin() + 14), outs);

  // Written back exchanged: the words plus one in register order.
  EXPECT_EQ(lwo().readLwDat(30), 0x1112);
  EXPECT_EQ(lwo().readLwDat(31), 0x2223);
  EXPECT_EQ(lwo().readLwDat(32), 0x3334);
  EXPECT_EQ(lwo().readLwDat(33), 0x4445);
  EXPECT_EQ(lwo().readLwDat(40), 0x0501);
  EXPECT_EQ(lwo().readLwDat(50), 1);  // written although not read
  EXPECT_EQ(link_.words[7], 1);
  EXPECT_EQ(lwo().readLBDat(300, 10), ~bits100 & 0x3FF);
  EXPECT_EQ(lwo().readLBDat(sysreg::kLbMacroRun, 1), 0);
  for (int s : link_.slots) EXPECT_EQ(s, VIpMapTable::kSlotMacro);

  // The 20 arguments: the static blocks, then the service table.
  const macro_oper_inf& o = VOperInf::Instance();
  const auto* words12 = reinterpret_cast<const uintptr_t*>(&o);
  for (int i = 0; i < MACRO_ABI_SERVICE_WORDS; ++i) EXPECT_EQ(d.args[8 + i], words12[i]) << i;
  EXPECT_EQ(d.args[8], MACRO_ABI_TAG);
  EXPECT_EQ(d.args[9], MACRO_ABI_VERSION);
  EXPECT_EQ(d.args[0], reinterpret_cast<uintptr_t>(VMacroCodeSeg::macro_buf[0]));
  EXPECT_EQ(d.args[2], reinterpret_cast<uintptr_t>(VMacroCodeSeg::macro_buf[0] + 2048));
  EXPECT_EQ(d.args[7], reinterpret_cast<uintptr_t>(VMacroCodeSeg::macro_buf[1] + 4096));
  int32_t depth = -1;
  const int32_t r = VDraw::LoadSysParam(&depth);
  EXPECT_EQ(d.sysResult, r);
  if (r == 1) {
    EXPECT_EQ(d.sysDepth, depth);
  }
  for (unsigned char* p : VMacroCodeSeg::macro_interface) EXPECT_EQ(p, nullptr);
}

TEST_F(MacroRuntime, LargeInputGroupUsesTheHeapAndTheOutputsTheStaticBlock) {
  Entry e;
  e.b[2] = {1025, {lw(1000, 1025)}};
  e.b[6] = {16, {lw(40, 1)}};
  load({&e});
  lwo().writeLwDat(1000, 41);
  lwo().writeLwDat(2024, 0x5A5A);
  run(0);
  const Dump d = dump();
  ASSERT_TRUE(d.ok);
  const auto inStatic = [](uintptr_t p) {
    const auto b = reinterpret_cast<uintptr_t>(VMacroCodeSeg::macro_buf[0]);
    return p >= b && p < b + VMacroCodeSeg::kStaticBlockBytes;
  };
  EXPECT_FALSE(inStatic(d.args[2]));
  EXPECT_EQ(d.args[6], reinterpret_cast<uintptr_t>(VMacroCodeSeg::macro_buf[1] + 2048));
  EXPECT_EQ(d.areas.at("in2")[0], 41);
  EXPECT_EQ(lwo().readLwDat(40), 42);
}

TEST_F(MacroRuntime, FailedInputReadSkipsTheRunUnlessThePlcIsMasked) {
  Entry e;
  e.b[2] = {16, {plc(999, 1)}};
  e.b[6] = {16, {lw(40, 1)}};
  load({&e});
  lwo().writeLwDat(40, 5);
  run(0);
  EXPECT_FALSE(std::filesystem::exists(app_.path("macro_1.dump")));
  EXPECT_EQ(lwo().readLwDat(40), 5);
  EXPECT_EQ(lwo().readLBDat(sysreg::kLbMacroRun, 1), 0);
  EXPECT_FALSE(VPLCErrInfo::isErrorSet(errinfo::kMacroCodeError));
  EXPECT_FALSE(VPLCErrInfo::isErrorSet(errinfo::kMacroCodeTimeout));

  VExComObj::PlcMask.setBit(VPlcMask::kHmi, 2, true);
  run(0);
  EXPECT_TRUE(std::filesystem::exists(app_.path("macro_1.dump")));
  EXPECT_EQ(lwo().readLwDat(40), 1);  // zeros read, plus one
}

// ---- the queue -----------------------------------------------------------------------------

TEST_F(MacroRuntime, IndexPastTheTableAndEmptyEntryRunNothing) {
  Entry e;
  load({nullptr, &e});
  const int done = macro_test::requestsDone();
  EXPECT_EQ(VMacroCodeNum::sendMacroRequest(VMacroCodeNum::request(2)), 1);
  EXPECT_EQ(macroList.size(), 0);
  run(0);
  EXPECT_EQ(macro_test::requestsDone(), done + 1);
  EXPECT_FALSE(std::filesystem::exists(app_.path("macro_1.dump")));
  EXPECT_FALSE(VPLCErrInfo::isErrorSet(errinfo::kMacroCodeError));
  EXPECT_FALSE(VPLCErrInfo::isErrorSet(errinfo::kMacroCodeTimeout));
}

// The main loop queues while the control thread takes: a request equal to
// the running one or a waiting one is dropped, 63 wait, the 64th is refused.
TEST_F(MacroRuntime, MacroQueueThreadRunsEachRequestOnceAndHolds63) {
  Entry sleeper;
  sleeper.file = 3;
  Entry counter;
  counter.b[2] = {16, {lw(60, 1)}};
  counter.b[6] = {16, {lw(60, 1)}};
  load({&sleeper, &counter});
  lwo().writeLwDat(sysreg::kLwMacroTimeLimit, 10);
  lwo().writeLwDat(60, 0);
  const int done = macro_test::requestsDone();
  const uint32_t blocker = VMacroCodeNum::request(0);
  ASSERT_EQ(VMacroCodeNum::sendMacroRequest(blocker), 1);
  ASSERT_TRUE(waitRunning(blocker));
  // The blocker's limit was read as its run began; the counters get 8 s each,
  // so that a loaded machine cannot time one out.
  lwo().writeLwDat(sysreg::kLwMacroTimeLimit, 100);
  EXPECT_EQ(VMacroCodeNum::sendMacroRequest(blocker), 1);  // running: dropped
  EXPECT_EQ(macroList.size(), 0);
  EXPECT_EQ(VMacroCodeNum::sendMacroRequest(VMacroCodeNum::request(1)), 1);
  EXPECT_EQ(VMacroCodeNum::sendMacroRequest(VMacroCodeNum::request(1)), 1);  // waiting: dropped
  EXPECT_EQ(macroList.size(), 1);
  for (uint32_t tag = 1; tag < 63; ++tag)
    EXPECT_EQ(VMacroCodeNum::sendMacroRequest(VMacroCodeNum::request(1) | tag), 1);
  EXPECT_EQ(macroList.size(), 63);
  EXPECT_EQ(VMacroCodeNum::sendMacroRequest(VMacroCodeNum::request(1) | 63), 0);
  EXPECT_EQ(macroList.size(), 63);
  ASSERT_TRUE(macro_test::waitRequestsDone(done + 64, kWaitMs));
  EXPECT_EQ(lwo().readLwDat(60), 63);
  EXPECT_TRUE(VPLCErrInfo::isErrorSet(errinfo::kMacroCodeTimeout));
}

// The project loader builds the table through the hook and queues the
// settings' start-up macro once; an index past the table runs nothing.
TEST_F(MacroRuntime, ProjectStartQueuesTheStartUpMacro) {
  ASSERT_TRUE(testkit::createSram(524288, 150));
  VLwObj::mode = 16;
  system_info = VSystemInfo{800, 480, 16, 768000};
  VUxHmiScr::hooks().initMacroCode = initMacroCode;
  Entry e;
  e.b[2] = {16, {lw(40, 1)}};
  e.b[6] = {16, {lw(40, 1)}};
  struct Case {
    uint16_t startMacro;
    int lw40;
  } cases[] = {{1, 1}, {2, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.startMacro);
    projimg::Image im = projimg::full();
    im.station = ownStationByte();  // the entry's LW addresses stay this panel's
    im.setSetting16(AppendGlobInfo::kStartMacro, c.startMacro);
    im.macros = {0, 0};
    const size_t at = im.build().size();
    im.macros = {0, static_cast<uint32_t>(at)};
    projimg::Bytes bytes = im.build();
    putEntry(bytes, e);
    lwo().writeLwDat(40, 0);
    const int done = macro_test::requestsDone();
    delete pfile;
    pfile = VHmiFile::fromMemory(bytes.data(), bytes.size());
    testing::internal::CaptureStderr();
    VUxHmiScr::readGlobalData();
    testing::internal::GetCapturedStderr();
    ASSERT_NE(pMacroCode, nullptr);
    EXPECT_EQ(pMacroCode[1].fileNo, 1);
    if (c.lw40 != 0) {
      ASSERT_TRUE(macro_test::waitRequestsDone(done + 1, kWaitMs));
    }
    EXPECT_TRUE(macro_test::waitIdle(kWaitMs));
    EXPECT_EQ(macro_test::requestsDone(), done + c.lw40);
    EXPECT_EQ(lwo().readLwDat(40), c.lw40);
    VUxHmiScr::releaseGlobalData();
    EXPECT_EQ(pMacroCode, nullptr);
  }
  system_info = VSystemInfo{};
  VLwObj::mode = 0;
}

// ---- failures ------------------------------------------------------------------------------

TEST_F(MacroRuntime, MissingFileMissingSymbolAndCrashRaiseStatus6) {
  RecordingSink sink;
  VPLCErrInfo::setInfoSink(&sink);
  struct Case {
    uint32_t file;
    const char* shown;
  } cases[] = {{8, "0008"}, {7, "0007"}, {2, "0002"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Entry e;
    e.file = c.file;
    e.b[2] = {16, {lw(70, 1)}};
    e.b[6] = {16, {lw(70, 1), plc(8, 1)}};
    load({&e});
    VPLCErrInfo::resetAll();
    const size_t writes = link_.writeCount();
    run(0);
    EXPECT_TRUE(VPLCErrInfo::isErrorSet(errinfo::kMacroCodeError));
    EXPECT_EQ(VMacroCodeNum::execptMacroCode.load(), static_cast<int32_t>(c.file));
    EXPECT_EQ(link_.writeCount(), writes);  // outputs not written
    VPLCErrInfo::setErrorInfoText(errinfo::kMacroCodeError);
    EXPECT_NE(ascii(sink.text).find(c.shown), std::string::npos) << ascii(sink.text);
  }
  // A plug-in that group or others may write is refused like a missing one.
  ASSERT_EQ(chmod(app_.path("macro_1.so").c_str(), 0775), 0);
  Entry e;
  e.b[6] = {16, {plc(8, 1)}};
  load({&e});
  VPLCErrInfo::resetAll();
  run(0);
  EXPECT_TRUE(VPLCErrInfo::isErrorSet(errinfo::kMacroCodeError));
  EXPECT_FALSE(std::filesystem::exists(app_.path("macro_1.dump")));
}

// A macro that never returns is cancelled after max(1, LW9465) * 8 steps
// of running; nothing is written, the semaphore is free, and the next
// request runs.
TEST_F(MacroRuntime, MacroRunHandOverThreadCancelsAfterTheLimit) {
  struct Case {
    uint32_t file;
    int lw9465, steps;
  } cases[] = {{3, 0, 8}, {4, 0, 8}, {6, 0, 8}, {3, 10, 80}, {4, 10, 80}, {6, 10, 80}};
  for (const Case& c : cases) {
    SCOPED_TRACE("macro_" + std::to_string(c.file) + " LW9465=" + std::to_string(c.lw9465));
#if defined(__arm__)
    // Under qemu-arm on a loaded machine the asynchronous cancel of a run
    // that sits in a service call is at times never acted on, and the run
    // thread never ends; the host runs this case.
    if (c.file == 6) continue;
#endif
    Entry e;
    e.file = c.file;
    e.b[6] = {16, {plc(8, 1)}};
    Entry counter;
    counter.b[2] = {16, {lw(60, 1)}};
    counter.b[6] = {16, {lw(60, 1)}};
    load({&e, &counter});
    VPLCErrInfo::resetAll();
    lwo().writeLwDat(sysreg::kLwMacroTimeLimit, c.lw9465);
    lwo().writeLwDat(60, 0);
    const size_t writes = link_.writeCount();
    const int before = g_tenMsSteps.load();
    run(0);
    const macro_test::RunSteps s = macro_test::lastRunSteps();
    EXPECT_EQ(s.run, c.steps);
    EXPECT_EQ(g_tenMsSteps.load() - before, s.run + s.start);
    EXPECT_TRUE(VPLCErrInfo::isErrorSet(errinfo::kMacroCodeTimeout));
    EXPECT_FALSE(VPLCErrInfo::isErrorSet(errinfo::kMacroCodeError));
    EXPECT_EQ(VMacroCodeNum::execptMacroCode.load(), static_cast<int32_t>(c.file));
    EXPECT_EQ(link_.writeCount(), writes);
    EXPECT_EQ(semctl(segment().semid(), 0, GETVAL), 1);
    EXPECT_EQ(lwo().readLBDat(sysreg::kLbMacroRun, 1), 0);
    lwo().writeLwDat(sysreg::kLwMacroTimeLimit, 100);  // the next run has time to finish
    run(1);
    EXPECT_EQ(lwo().readLwDat(60), 1);
  }
}

// A project released while a macro runs (a new load, the program's end):
// the table is freed only once the run is over, never under it.
TEST_F(MacroRuntime, MacroRunReleasedWhileRunningWaitsForTheRunThread) {
  Entry e;
  e.file = 3;  // sleeps until it is cancelled
  e.b[6] = {16, {lw(60, 1)}};
  load({&e});
  lwo().writeLwDat(sysreg::kLwMacroTimeLimit, 0);
  const uint32_t request = VMacroCodeNum::request(0);
  ASSERT_EQ(VMacroCodeNum::sendMacroRequest(request), 1);
  ASSERT_TRUE(waitRunning(request));
  releaseMacroCode();
  EXPECT_TRUE(macroRuntimeIdle());
  EXPECT_EQ(pMacroCode, nullptr);
  EXPECT_TRUE(VPLCErrInfo::isErrorSet(errinfo::kMacroCodeTimeout));
}

// macro_5 calls each drawing service and LoadSysParam through the table and
// stores their answers in its output words: each one arrived and answered
// (queued or dropped), and LoadSysParam answers as when called directly.
TEST_F(MacroRuntime, Macro5CallsEveryServiceThroughTheTable) {
  Entry e;
  e.file = 5;
  e.b[6] = {16, {lw(80, 9)}};
  load({&e});
  for (int i = 0; i < 9; ++i) lwo().writeLwDat(80 + i, 0xEEEE);
  run(0);
  EXPECT_FALSE(VPLCErrInfo::isErrorSet(errinfo::kMacroCodeError));
  EXPECT_FALSE(VPLCErrInfo::isErrorSet(errinfo::kMacroCodeTimeout));
  for (int i = 0; i < 7; ++i) {
    const int v = lwo().readLwDat(80 + i);
    EXPECT_TRUE(v == 0 || v == 1) << "service " << i << " answered " << v;
  }
  int32_t depth = -1;
  const int32_t r = VDraw::LoadSysParam(&depth);
  EXPECT_EQ(lwo().readLwDat(87), r & 0xFFFF);
  if (r == 1) {
    EXPECT_EQ(lwo().readLwDat(88), depth & 0xFFFF);
  }
}

// ---- the service table -----------------------------------------------------------------------

TEST_F(MacroRuntime, ServicesReachLocalRegistersAndGiveTheCancelStateBack) {
  const macro_oper_inf& o = VOperInf::Instance();
  EXPECT_EQ(o.tag, 0x00434F4Cu);
  EXPECT_EQ(o.version, 3u);
  auto write = reinterpret_cast<macro_local_write_fn>(o.local_write);
  auto read = reinterpret_cast<macro_local_read_fn>(o.local_read);
  for (int state : {PTHREAD_CANCEL_ENABLE, PTHREAD_CANCEL_DISABLE}) {
    int old;
    pthread_setcancelstate(state, &old);
    const uint16_t v = 0x1234;
    EXPECT_EQ(write(VRegAddr::kLW, 2, 120, 1, &v, 0), 1);
    uint16_t back = 0;
    EXPECT_EQ(read(VRegAddr::kLW, 2, 120, 1, &back, 0), 1);
    EXPECT_EQ(back, 0x1234);
    int now;
    pthread_setcancelstate(old, &now);
    EXPECT_EQ(now, state);
  }
  EXPECT_EQ(lwo().readLwDat(120), 0x1234);
  // A PLC address is refused: the macro reaches the panel's own areas only.
  uint16_t v = 0;
  EXPECT_EQ(read(0, 2, 5, 1, &v, 0), 0);
}

}  // namespace
