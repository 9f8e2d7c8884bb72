// Data entry under a fuzzed format and key sequence. The input is
//
//   [0]       numeric format type (any byte; 7 and above take no key)
//   [1]       scaling, [2] integer digits, [3] fraction digits
//   [4..19]   P1..P4 as stored (little-endian words)
//   [20..23]  digitOpts
//   [24]      major register: % 6 -> bit, 1, 2, 4, 8 bytes or 3 words
//   [25]      font alignment byte, [26] edit width in '0' cells (% 48, so
//             that the field can ask for more than the 32-character buffer),
//             [27] bit 0 TrueType font (I + F + 1 cells)
//   [28..]    keys: 0x00..0x7F a character, 0x80 Enter, 0x81 Backspace,
//             0x82 Clear, 0x83 Esc, 0x84 Prev, 0x85 Next, 0x86 Up, 0x87 Down,
//             0x88 press, 0x89 a scan, 0x8A..0x8F a keypad code 0x101 + (n & 7)
//             with parameter n >> 3 of the next byte n, others a register
//             write of the next two bytes
//
// A numeric entry of that record (format 26) in a window, pressed, then the
// keys. The edit buffer lies between guard bytes of the component object,
// so a write past it is an ASan or check finding; every result must be one
// the interface names.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <filesystem>
#include <string>
#include <vector>

#include "board/PanelPath.h"
#include "components/VCmpDigitSet.h"
#include "components/VCmpFunction.h"
#include "components/VCmptInstall.h"
#include "core/base/VBuildConst.h"
#include "core/base/VPanelSleep.h"
#include "core/base/VSystemInfo.h"
#include "core/base/VTimer.h"
#include "core/dev/VHwInfo.h"
#include "core/heap/VTempHeap.h"
#include "core/project/VHmiFile.h"
#include "core/regs/VComObj.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VShareMem.h"
#include "fuzz/FuzzTempDir.h"
#include "graphics/VDraw.h"
#include "screen/VCmptFactory.h"
#include "screen/VCursorInfo.h"
#include "screen/VFinishInput.h"
#include "screen/VManageWindow.h"
#include "screen/VMsg.h"
#include "screen/VUxHmiScr.h"
#include "testkit/ProjectBuilder.h"

namespace {

using B = testkit::ProjectBuilder;

constexpr uint32_t kSramSize = 524288;
constexpr uint8_t kModel = 150;
const VSystemInfo kDisplay{320, 64, 16, 320 * 64 * 2};
constexpr uint32_t kInfo = build_const::kShmInfoSize;
constexpr shm::Layout kLayout = shm::layoutFor(kInfo);
constexpr size_t kHeader = 28;

std::string rootDir;

void setUp() {
  rootDir = fuzztmp::makeDir("entry_input");
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(rootDir, ec);
  });
  const std::string dev = rootDir + "/dev";
  std::FILE* f = mkdir(dev.c_str(), 0755) == 0 ? std::fopen((dev + "/sram-mmap").c_str(), "wb") : nullptr;
  if (f == nullptr) std::abort();
  bool ok = std::fseek(f, kSramSize - 1, SEEK_SET) == 0 && std::fputc(0, f) == 0;
  ok = ok && std::fseek(f, 32 + 6, SEEK_SET) == 0 && std::fputc(kModel, f) == kModel;
  if (std::fclose(f) != 0 || !ok) std::abort();
  board::setPanelRoot(rootDir);
  loadHwInfo();
  setPanelSleepHook([](uint32_t) {});
  tempHeapObj.create(131072);
  static uint8_t* const seg = new uint8_t[kLayout.total]();
  shm::writeHeader(seg, kInfo);
  VLwObj::Instance()->mapShareMem(seg, static_cast<uint32_t>(kLayout.total));
  VLwObj::mode = 16;
  initComObjs();
  timerSetManual(true);
  VDraw::initPenTemplate();
  VCmptFactory::clearRows();
  registerComponentRows();
}

uint32_t word(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

B::Bytes project(const uint8_t* d) {
  B::CmpDigitSet s;
  s.digit.type = d[0];
  s.digit.scaling = d[1];
  s.digit.intDigits = d[2];
  s.digit.fracDigits = d[3];
  // The builder stores integers: P1..P4 go in as their signed words (floats
  // for types 5 and 6 are their bit patterns read back as floats).
  for (int i = 0; i < 4; ++i) {
    const uint32_t w = word(d + 4 + 4 * i);
    if (d[0] == 5 || d[0] == 6) {
      float f;
      std::memcpy(&f, &w, sizeof f);
      s.digit.p[i] = f == f ? static_cast<double>(f) : 0.0;
    } else {
      s.digit.p[i] = static_cast<int32_t>(w);
    }
  }
  s.opts = word(d + 20) & ~VCmpInput::kOptWriteReg;
  s.digit.font = {(d[27] & 1) != 0 ? 0x01000000u | 0xFFFF : 0xFFFFu, 16, 0, d[25]};
  static const int16_t kCounts[6] = {1, 1, 1, 2, 4, 3};
  const int sel = d[24] % 6;
  const B::RegAddrBytes reg = sel == 0   ? B::regAddr(0, VRegAddr::kLB, 10, 1, 0)
                              : sel == 1 ? B::regAddr(0, 0, 10, 1, 1)
                                         : B::regAddr(0, VRegAddr::kLW, 100, kCounts[sel]);
  const int16_t w = static_cast<int16_t>(8 * (d[26] % 48) + 7);
  B::CmpRecord r(26);
  r.head(0, 0, w, 23).regAddr(reg).twoState(B::CmpTwoState{});
  r.entryPart({{}, 0, 0, static_cast<int16_t>(w), 23}).digitSet(s);
  B b(26);
  b.settings().setStartWindow(0);
  B::Window win;
  win.right = static_cast<int16_t>(kDisplay.width - 1);
  win.bottom = static_cast<int16_t>(kDisplay.height - 1);
  win.entries.push_back(r.entry(VCmpDigitSet::kType));
  b.addWindow(win);
  return b.build().bytes();
}

bool known(int r, std::initializer_list<int> ok) {
  for (int v : ok)
    if (r == v) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (setUp(), true);
  (void)ready;
  if (size < kHeader) return 0;
  const B::Bytes file = project(data);
  system_info = kDisplay;
  pfile = VHmiFile::fromMemory(file.data(), file.size());
  if (pfile == nullptr) return 0;
  VUxHmiScr::readGlobalData();
  system_info = kDisplay;
  UxHmiObj.initObjMem();
  {
    VManageWindow w;
    if (w.open(0) == 1) {
      auto* e = dynamic_cast<VCmpDigitSet*>(VUxWidget::ofCmpNode(w.cmpList.next));
      if (e != nullptr) {
        if (e->fieldLen() < 0 || e->fieldLen() > VCmpInput::kEditChars) __builtin_trap();
        timerTickOnce();
        w.scaning();
        if (!known(e->dealButtonDown(), {1, 2})) __builtin_trap();
        for (size_t i = kHeader; i < size; ++i) {
          const uint8_t k = data[i];
          const uint8_t arg = i + 1 < size ? data[i + 1] : 0;
          int r = 1;
          if (k < 0x80) {
            r = e->inputASC(k);
            if (!known(r, {1, 2})) __builtin_trap();
          } else if (k == 0x80) {
            r = e->dealEnter();
            if (!known(r, {1, 2})) __builtin_trap();
          } else if (k == 0x81) {
            e->dealBackSpace();
          } else if (k == 0x82) {
            e->dealClear();
          } else if (k == 0x83) {
            e->dealEsc();
          } else if (k <= 0x87) {
            const int c = k == 0x84 ? e->doPrev() : k == 0x85 ? e->doNext() : k == 0x86 ? e->doUp() : e->doDown();
            if (!known(c, {0, 1})) __builtin_trap();
          } else if (k == 0x88) {
            e->dealButtonDown();
          } else if (k == 0x89) {
            timerTickOnce();
            w.scaning();
            w.update();
          } else if (k <= 0x8F) {
            VCmpFunction::keyboardInput(0x101 + (arg & 7), arg >> 3);
            ++i;
          } else {
            VLwObj::Instance()->writeLwDat(100 + (k & 3), static_cast<int16_t>(arg | data[i - 1] << 8));
            ++i;
          }
          if (e->cursorPos() < 0 || (e->fieldLen() > 0 && e->cursorPos() >= e->fieldLen())) __builtin_trap();
          e->isDataLegal(nullptr);
          e->outPutEditor();
        }
        char hi[32], lo[32];
        e->limitTexts(hi, lo);
        e->storeLimits();
        if (oldInputMsg.code != 0) finishInput();
      }
      w.update();
      w.close();
    }
  }
  cursor_info.resetCursorInfo();
  oldInputMsg = VInputMsg{};
  procMsgList.reset();
  lastMsgList.reset();
  UxHmiObj.memory.freeMem();
  drawObj.pMem = nullptr;
  VUxHmiScr::releaseGlobalData();
  delete pfile;
  pfile = nullptr;
  return 0;
}
