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
//
// With [0] at 0xF0 and above the input is a text entry ([0] even) or a
// notepad ([0] odd) instead:
//   [1]       textOpts (low byte: 0x1 byte swap, 0x2 UTF-16, 0x4 single
//             bytes, 0x8 word swap), [2] shown lines (the top byte)
//   [3]       font alignment, [4] font size % 33 (0 allowed)
//   [5..6]    register words (% 40 + 1 for a text entry: beyond its 32
//             bytes; % 2100 + 1 for a notepad: more or fewer than its text)
//   [7]       notepad lines % 64 + 1, [8] characters per line % 64 + 1
//   [9]       edit width - 1 (1..256 pixels), [10] edit height % 64 + 1
//   [11..27]  unused
//   [28..]    keys: 0x00..0x7F a character, 0x80 Enter, 0x81 Backspace,
//             0x82 Clear, 0x83 Esc, 0x84 a GB2312 pair and 0x85 a UTF-16
//             unit of the next two bytes, 0x86 press, 0x87 press at the
//             point of the next byte (x low nibble, y high nibble, x 8), 0x88
//             cursor move, 0x89 selection, 0x8A clipboard (keypad codes with
//             the next byte), 0x8B a scan, 0x8C LW9170 := the next byte, 0x8D
//             a pinyin letter, 0x8E LB9100 := next byte bit 0, others a
//             register write of the next two bytes
// After each key the cursor stays inside its grid, the grid inside the
// component's buffer, the selection inside the grid; the text entry's
// buffer lies between checked guard bytes.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "board/PanelPath.h"
#include "components/VCmpDigitSet.h"
#include "components/VCmpFunction.h"
#include "components/VCmpNotepad.h"
#include "components/VCmpTextSet.h"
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
#include "core/regs/VSysRegs.h"
#include "fuzz/FuzzTempDir.h"
#include "graphics/VDraw.h"
#include "screen/VCmptFactory.h"
#include "screen/VCursorInfo.h"
#include "screen/VFinishInput.h"
#include "screen/VManageWindow.h"
#include "screen/VMsg.h"
#include "screen/VSpellInfo.h"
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

// The text entry with guard bytes behind its buffer (its last member) and
// its font before it checked.
constexpr unsigned char kGuard = 0xA5;
class GuardedTextSet : public VCmpTextSet {
 public:
  explicit GuardedTextSet(int offset) : VCmpTextSet(offset) { std::memset(guard, kGuard, sizeof guard); }
  bool intact() const {
    for (unsigned char g : guard)
      if (g != kGuard) return false;
    return std::memcmp(&font, &fontAtStart, sizeof font) == 0;
  }
  void keepFont() { fontAtStart = font; }
  unsigned char guard[16];
  VFont fontAtStart{};
};

B::Bytes textProject(const uint8_t* d) {
  const bool pad = (d[0] & 1) != 0;
  const uint32_t opts = (d[1] & 0x0F) | uint32_t{d[2]} << 24;
  const B::TextFont font{1, static_cast<int16_t>(d[4] % 33), 0, d[3]};
  const int words = (d[5] | d[6] << 8) % (pad ? 2100 : 40) + 1;
  const int16_t w = static_cast<int16_t>(d[9] + 1);
  const int16_t h = static_cast<int16_t>(d[10] % 64 + 1);
  B::CmpRecord r(26);
  r.head(0, 0, static_cast<int16_t>(w - 1), static_cast<int16_t>(h - 1))
      .regAddr(B::regAddr(0, VRegAddr::kLW, 200, static_cast<int16_t>(words)))
      .twoState(B::CmpTwoState{});
  r.entryPart({{}, 0, 0, static_cast<int16_t>(w - 1), static_cast<int16_t>(h - 1)});
  if (pad) {
    B::CmpNotepad n;
    n.font = font;
    n.lines = static_cast<uint16_t>(d[7] % 64 + 1);
    n.perLine = static_cast<uint16_t>(d[8] % 64 + 1);
    n.opts = opts;
    r.notepad(n);
  } else {
    B::CmpTextSet t;
    t.font = font;
    t.opts = opts;
    r.textSet(t);
  }
  B b(26);
  b.settings().setStartWindow(0);
  B::Window win;
  win.right = static_cast<int16_t>(kDisplay.width - 1);
  win.bottom = static_cast<int16_t>(kDisplay.height - 1);
  win.entries.push_back(r.entry(pad ? VCmpNotepad::kType : VCmpTextSet::kType));
  b.addWindow(win);
  return b.build().bytes();
}

// The cursor inside its grid, the grid inside the component's buffer, the
// selection inside the grid.
void checkCursor(const VCmpInput* e, const unsigned char* buf, int bufBytes) {
  if (!cursor_info.isBound()) return;
  if (!cursor_info.isBoundTo(e) || cursor_info.text() != buf) __builtin_trap();
  const int grid = cursor_info.gridBytes();
  if (grid <= 0 || grid > bufBytes) __builtin_trap();
  const int at = cursor_info.cursorOffset();
  if (at < 0 || at >= grid) __builtin_trap();
  if (cursor_info.cursorColumn() >= cursor_info.perLine() || cursor_info.cursorLine() >= cursor_info.linesShown())
    __builtin_trap();
  if (cursor_info.firstShown() + cursor_info.linesShown() > cursor_info.lineCount()) __builtin_trap();
  for (int sel : {cursor_info.selStart(), cursor_info.selEnd()})
    if (sel < -1 || sel > grid) __builtin_trap();
  if (cursor_info.clipLength() < 0 || cursor_info.clipLength() > VCursorInfo::kClipBytes) __builtin_trap();
}

// The project as the panel's file, the screen set up; false when it does
// not load.
bool load(const B::Bytes& file) {
  system_info = kDisplay;
  pfile = VHmiFile::fromMemory(file.data(), file.size());
  if (pfile == nullptr) return false;
  VUxHmiScr::readGlobalData();
  system_info = kDisplay;
  UxHmiObj.initObjMem();
  return true;
}

// What a run leaves behind: messages, the cursor, the entry, the screen and
// the file.
void unload() {
  lastMsgList.reset();
  procMsgList.reset();
  cursor_info.resetCursorInfo();
  oldInputMsg = VInputMsg{};
  UxHmiObj.memory.freeMem();
  drawObj.pMem = nullptr;
  VUxHmiScr::releaseGlobalData();
  delete pfile;
  pfile = nullptr;
}

// The keys 0x80..0x83: Enter (its result), BackSpace, Clear, Esc (1).
int editKey(VCmpInput* e, uint8_t k) {
  switch (k) {
    case 0x80: return e->dealEnter();
    case 0x81: e->dealBackSpace(); break;
    case 0x82: e->dealClear(); break;
    default: e->dealEsc(); break;
  }
  return 1;
}

void runText(const uint8_t* data, size_t size) {
  const bool pad = (data[0] & 1) != 0;
  VCmptFactory::Row row;
  row.type = VCmpTextSet::kType;
  row.make = [](const VCmptArgs& a) -> VUxWidget* { return new GuardedTextSet(a.offset); };
  row.install = VCmptFactory::tableInstall(VCmpTextSet::kType);
  VCmptFactory::registerRow(row);
  const B::Bytes file = textProject(data);
  if (!load(file)) return;
  VManageWindow w;
  if (w.open(0) != 1) return;
  auto* e = dynamic_cast<VCmpInput*>(VUxWidget::ofCmpNode(w.cmpList.next));
  auto* t = dynamic_cast<GuardedTextSet*>(e);
  auto* n = dynamic_cast<VCmpNotepad*>(e);
  if (e == nullptr || (pad ? n == nullptr : t == nullptr)) __builtin_trap();
  if (t != nullptr) t->keepFont();
  auto check = [&] {
    if (t != nullptr) {
      if (!t->intact() || t->textLen() < 0 || t->textLen() > VCmpTextSet::kTextBytes) __builtin_trap();
      checkCursor(e, t->text(), VCmpTextSet::kTextBytes);
    } else {
      checkCursor(e, n->text(), n->textSize());
    }
  };
  timerTickOnce();
  w.scaning();
  if (!known(e->dealButtonDown(), {1, 2})) __builtin_trap();
  check();
  VLwObj* lw = VLwObj::Instance();
  for (size_t i = kHeader; i < size; ++i) {
    const uint8_t k = data[i];
    const uint8_t a = i + 1 < size ? data[i + 1] : 0;
    const uint8_t b = i + 2 < size ? data[i + 2] : 0;
    int r = 1;
    if (k < 0x80) {
      r = e->inputASC(k);
    } else if (k <= 0x83) {
      r = editKey(e, k);
    } else if (k == 0x84) {
      e->inputOrientChar(static_cast<unsigned>((a | 0xA0) | (b | 0xA0) << 8));
      i += 2;
    } else if (k == 0x85) {
      r = e->inputUnicode(a | b << 8);
      i += 2;
    } else if (k == 0x86) {
      r = e->dealButtonDown();
    } else if (k == 0x87) {
      curMsg.pos = VMsg::pack((a & 0x0F) * 8, (a >> 4) * 8);
      r = e->dealButtonDown();
      curMsg = VMsg{};
      ++i;
    } else if (k <= 0x8A) {
      const int code = k == 0x88   ? VCmpFunction::kCursorMove
                       : k == 0x89 ? VCmpFunction::kSelection
                                   : VCmpFunction::kClipboard;
      r = VCmpFunction::keyboardInput(code, k == 0x8A ? a % 3 : a & 7);
      if (!known(r, {0, 1, 2})) __builtin_trap();
      r = 1;
      ++i;
    } else if (k == 0x8B) {
      timerTickOnce();
      w.scaning();
      w.update();
    } else if (k == 0x8C) {
      lw->writeLwDat(sysreg::kLwCursorPage, a);
      lw->disposeLocalData();
      ++i;
    } else if (k == 0x8D) {
      e->inputHzk('a' + a % 26);
      ++i;
    } else if (k == 0x8E) {
      lw->writeLBDat(sysreg::kLbPinyin, a & 1, 1);
      lw->disposeLocalData();
      ++i;
    } else {
      lw->writeLwDat(200 + (k & 7), static_cast<int16_t>(a | data[i - 1] << 8));
      ++i;
    }
    if (!known(r, {1, 2})) __builtin_trap();
    check();
    e->outPutEditor();
  }
  w.update();
  UxHmiObj.invalidateAll();
  w.paint(&UxHmiObj);
  if (oldInputMsg.code != 0) finishInput();
  w.close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (setUp(), true);
  (void)ready;
  if (size < kHeader) return 0;
  if (data[0] >= 0xF0) {
    runText(data, size);
    hzkSpellInfo.flags = 0;
    VLwObj::Instance()->writeLBDat(sysreg::kLbPinyin, 0, 1);
    unload();
    return 0;
  }
  const B::Bytes file = project(data);
  if (!load(file)) return 0;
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
          } else if (k <= 0x83) {
            r = editKey(e, k);
            if (!known(r, {1, 2})) __builtin_trap();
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
  unload();
  return 0;
}
