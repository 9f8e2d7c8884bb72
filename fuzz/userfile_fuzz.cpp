// Any bytes as the user file's head and items in "frw0.frp": loadInf reads at
// most 32 items, counts exactly those in use, never reads or writes past the
// 32 slots it is given, and a rewritten head is {n <= 32, 48}.
//
// Input: [0] bit 0: the rest is the file's sparse part as raw bytes (behind a
// zeroed direct area), so directory and table entries are arbitrary; else
// [1..32] the head, then item bytes written from the items' first word on.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/base/VBytes.h"
#include "core/regs/VErwObj.h"
#include "core/regs/VRegAddr.h"
#include "core/services/VUserFile.h"
#include "fuzz/FuzzTempDir.h"

namespace {

std::string workDir;
constexpr size_t kMaxItemBytes = 8192;

void setUp() {
  std::string dir = fuzztmp::makeDir("userfile_fuzz");
  workDir = dir;
  if (chdir(workDir.c_str()) != 0) std::abort();
  std::atexit([] {
    if (chdir("/") != 0) return;
    std::error_code ec;
    std::filesystem::remove_all(workDir, ec);
  });
}

void putWords(uint32_t word, const uint8_t* data, size_t n) {
  if (n == 0) return;
  std::vector<unsigned char> b(n + (n & 1), 0);
  std::memcpy(b.data(), data, n);
  VRegAddr a{};
  a.addr_unit = 2;
  a.reg_type = 2;
  a.reg_id = VRegAddr::kFRW;
  a.reg_addr_start = word;
  a.reg_data_width = static_cast<int16_t>(b.size() / 2);
  a.data_format = VRegAddr::kFmtBinary;
  VFrwObj::Instance()->sendCommDat(a, b.data(), 0, 0);
}

void writeRaw(const uint8_t* data, size_t n) {
  const int fd = open(VFrwObj::kFileName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  if (ftruncate(fd, VErwObj::kFrwDirect) != 0) std::abort();
  if (n != 0 && pwrite(fd, data, n, VErwObj::kFrwDirect) != static_cast<ssize_t>(n)) std::abort();
  close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (workDir.empty()) setUp();
  unlink(VFrwObj::kFileName);
  if (size < 1) return 0;
  if ((data[0] & 1) != 0) {
    writeRaw(data + 1, size - 1);
  } else {
    const size_t headBytes = std::min<size_t>(size - 1, 32);
    putWords(VUserFile::kHeadWord, data + 1, headBytes);
    const size_t rest = std::min(size - 1 - headBytes, kMaxItemBytes);
    putWords(VUserFile::kItemsWord, data + 1 + headBytes, rest);
  }
  // Exactly 32 slots on the heap: ASan sees any overrun.
  std::unique_ptr<VUserItem[]> items(new VUserItem[VUserFile::kMaxItems]);
  const int used = VUserFile::Instance()->loadInf(items.get());
  int counted = 0;
  for (int i = 0; i < VUserFile::kMaxItems; ++i) counted += items[i].inUse() ? 1 : 0;
  if (used < 0 || used > VUserFile::kMaxItems || used != counted) std::abort();
  if ((data[0] & 1) == 0 && size >= 9) {
    // A head with items in another size is rewritten as {min(n, 32), 48};
    // any other head stays as it was.
    const int32_t n = static_cast<int32_t>(vbytes::loadU32Le(data + 1));
    const uint32_t itemSize = vbytes::loadU32Le(data + 5);
    const VUserHead h = VUserFile::Instance()->getHead();
    const bool rewrite = n > 0 && itemSize != static_cast<uint32_t>(VUserItem::kSize);
    const int32_t wantN = rewrite ? std::min(n, VUserFile::kMaxItems) : n;
    const uint32_t wantSize = rewrite ? static_cast<uint32_t>(VUserItem::kSize) : itemSize;
    if (h.number != wantN || h.itemSize != wantSize) std::abort();
  }
  VUserFile::Instance()->clearInf();
  return 0;
}
