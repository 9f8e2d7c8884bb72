// The battery-backed SRAM as gui finds it at start: the EEPROM mirror with
// the hardware record (board model), the start word, the project checksum,
// the check word and the 344-byte settings copy (start window, saver,
// language, orders, passwords, addresses, link slots), through the start's
// hardware record, the project's global data (which takes the copy when it
// belongs to the project), the system windows opened as start-up opens them
// and one pass of the copy's update. Each run loads one of a few whole
// projects (testkit/fuzzseeds) from memory, so that a read past the end of
// the file is reported; nothing here may read or write outside its buffers,
// whatever the copy holds.
//
// Input:
//   [0]      bits 0-1 the project, bit 2 start mode 1 (the set-up project)
//   [1]      bit 0 the copy's project checksum and check word made right
//            (so that the copy is taken), bit 1 the board model kept at 10
//   [2..]    the SRAM from byte 0 (at most 1024 bytes; the rest zero)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "board/PanelPath.h"
#include "core/base/VBytes.h"
#include "core/base/VSystemInfo.h"
#include "core/dev/VHwInfo.h"
#include "core/project/VGlobInfo.h"
#include "core/project/VHmiFile.h"
#include "core/regs/VComObj.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VSysRegs.h"
#include "fuzz/ProjectFuzzRoot.h"
#include "screen/VInfoMWin.h"
#include "screen/VManageWindow.h"
#include "screen/VMsg.h"
#include "screen/VUxHmiScr.h"
#include "testkit/fuzzseeds/FuzzProjects.h"

namespace {

namespace fp = testkit::fuzzprojects;

const VSystemInfo kDisplay{320, 240, 16, 320 * 240 * 2};
constexpr size_t kSramBytes = 1024;
constexpr int kPrjSum = sysreg::sramByteOf(sysreg::kLwPrjSum);
constexpr int64_t kMaxWindowPixels = int64_t{1} << 20;

std::vector<std::vector<unsigned char>> projects;

void setUp() {
  fuzzproject::setUpRoot("gui_sram_fuzz");
  for (fp::Named& n : fp::seedShapes()) {
    n.shape.width = 160;
    n.shape.height = 120;
    projects.push_back(fp::build(n.shape));
  }
}

void writeSram(const unsigned char* bytes, size_t n) {
  const int fd = open(board::sysPath("/dev/sram-mmap").c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) std::abort();
  std::vector<unsigned char> img(kSramBytes, 0);
  std::memcpy(img.data(), bytes, n);
  if (pwrite(fd, img.data(), img.size(), 0) != static_cast<ssize_t>(img.size())) std::abort();
  close(fd);
}

bool fits(int number) {
  VManageWindow probe;
  if (probe.readWinInfo(number) == 0) return true;
  const VRect& f = probe.frame;
  return f.isEmpty() || int64_t{f.width()} * f.height() <= kMaxWindowPixels;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (projects.empty()) setUp();
  if (size < 2) return 0;
  const std::vector<unsigned char>& file = projects[data[0] % projects.size()];
  const int mode = (data[0] & 4) != 0 ? 1 : 0;
  std::vector<unsigned char> sram(kSramBytes, 0);
  std::memcpy(sram.data(), data + 2, std::min(size - 2, kSramBytes));
  if ((data[1] & 2) != 0) sram[VHwInfo::kSramOffset + VHwInfo::kModelByte] = fuzzproject::kModel;
  if ((data[1] & 1) != 0) {
    std::memcpy(sram.data() + kPrjSum, file.data() + 16, 4);
    const uint16_t crc = VInComObj::sramCheckWord(sram.data() + VInComObj::kSramCheckedFrom);
    vbytes::storeU16Le(sram.data() + VInComObj::kSramCheckWord, crc);
  }
  writeSram(sram.data(), sram.size());

  const int savedMode = VLwObj::mode;
  VLwObj::mode = mode;
  loadHwInfo();
  system_info = kDisplay;
  pfile = VHmiFile::fromMemory(file.data(), file.size());
  if (pfile == nullptr) std::abort();
  VUxHmiScr::readGlobalData();
  fuzzproject::joinBackCmp();
  system_info = kDisplay;
  const AppendGlobInfo& g = glob_append_info;
  if (fits(g.startWin()) && fits(g.commonWin()) && fits(g.quickWin()))
    UxHmiObj.initMWin();
  else
    VInfoMWin::Instance()->open(-1);
  AppendGlobInfo::update();
  procMsgList.reset();
  lastMsgList.reset();
  UxHmiObj.releaseMWin();
  UxHmiObj.memory.freeMem();
  VUxHmiScr::releaseGlobalData();
  delete pfile;
  pfile = nullptr;
  VLwObj::mode = savedMode;
  return 0;
}
