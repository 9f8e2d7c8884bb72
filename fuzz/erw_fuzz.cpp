// A recipe map file as it is found on a medium, through the map file's read
// and write (VErwObj::readMapFile, writeMapFile): the file is either made
// from the input's pieces (any directory, table and page entries) or
// absent, then a list of word and bit reads and writes runs on it.
//
// Every call ends (ASan: nothing read or written outside its buffers);
// a read never changes the file (size and modification time); a file that
// holds its directory grows by whole blocks; and on a file that
// only these writes made, every read gives back what the writes put there
// (bytes never written read as 0), words and bits alike, across page,
// table and directory boundaries up to the last byte below 4 GiB.
//
// Input:
//   [0]      bit 0 the file from the pieces below (else no file), bit 1 the
//            direct area of ERW files (1 MiB) instead of FRW's (64 KiB)
//   [1]      operation count n (at most 16)
//   n x 8    [0] bit 0 write, bit 1 bit area, bits 2-3 element width
//            1, 2, 4, 4; bits 4-5 data format (0 binary, 1 BCD, 2 one-hot);
//            [1..4] u32 start; [5..6] u16 count (elements or bits, at most
//            4096); [7] the written data's pattern
//   pieces   { u32 file offset (below 64 MiB), u16 length, bytes } to the end
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/base/VBytes.h"
#include "core/base/VPanelSleep.h"
#include "core/regs/VErwObj.h"
#include "core/regs/VRegAddr.h"
#include "fuzz/FuzzTempDir.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

std::string topDir, mapFile;

void setUp() {
  std::string dir = fuzztmp::makeDir("erw_fuzz");
  topDir = dir;
  mapFile = dir + "/ERW0.erp";
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(topDir, ec);
  });
  setPanelSleepHook([](uint32_t) {});
}

struct Op {
  bool write;
  VRegAddr addr;
  uint8_t pattern;
};

struct FileState {
  off_t size = -1;
  timespec mtime{};
};

FileState stateOf() {
  struct stat st {};
  FileState s;
  if (stat(mapFile.c_str(), &st) == 0) {
    s.size = st.st_size;
    s.mtime = st.st_mtim;
  }
  return s;
}

bool same(const FileState& a, const FileState& b) {
  return a.size == b.size && a.mtime.tv_sec == b.mtime.tv_sec && a.mtime.tv_nsec == b.mtime.tv_nsec;
}

constexpr uint8_t kWidths[4] = {1, 2, 4, 4};

// The bytes a write stores: a pattern that differs from element to element.
std::vector<unsigned char> dataFor(const Op& op) {
  std::vector<unsigned char> d(static_cast<size_t>(op.addr.getBytes()));
  for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<unsigned char>(op.pattern * 7 + i * 13 + (i >> 8));
  return d;
}

// What the file's bytes hold by the writes so far (absent: 0), per byte
// position for words and per bit position for bits.
struct Model {
  std::map<uint64_t, unsigned char> bytes;

  void write(const VRegAddr& a, const std::vector<unsigned char>& d) {
    if (a.isBit()) {
      for (int i = 0; i < a.reg_data_width; ++i) {
        const uint64_t bit = uint64_t{a.reg_addr_start} + static_cast<uint64_t>(i);
        unsigned char& b = bytes[bit / 8];
        const auto m = static_cast<unsigned char>(1u << (bit % 8));
        b = (d[static_cast<size_t>(i) / 8] >> (i % 8) & 1) ? (b | m) : (b & ~m);
      }
    } else {
      for (size_t i = 0; i < d.size(); ++i) bytes[2 * uint64_t{a.reg_addr_start} + i] = d[i];
    }
  }
  std::vector<unsigned char> read(const VRegAddr& a) const {
    std::vector<unsigned char> out(static_cast<size_t>(a.getBytes()), 0);
    auto at = [&](uint64_t p) {
      const auto it = bytes.find(p);
      return it == bytes.end() ? 0 : it->second;
    };
    if (a.isBit()) {
      for (int i = 0; i < a.reg_data_width; ++i) {
        const uint64_t bit = uint64_t{a.reg_addr_start} + static_cast<uint64_t>(i);
        if (at(bit / 8) >> (bit % 8) & 1) out[static_cast<size_t>(i) / 8] |= static_cast<unsigned char>(1u << (i % 8));
      }
    } else {
      for (size_t i = 0; i < out.size(); ++i) out[i] = at(2 * uint64_t{a.reg_addr_start} + i);
    }
    return out;
  }
};

// The file bytes an address covers lie below 4 GiB.
bool inRange(const VRegAddr& a) {
  const uint64_t first = a.isBit() ? a.reg_addr_start / 8 : 2 * uint64_t{a.reg_addr_start};
  const uint64_t len = a.isBit() ? (a.reg_addr_start % 8 + static_cast<uint64_t>(a.reg_data_width) + 7) / 8
                                 : static_cast<uint64_t>(a.getBytes());
  return first + len - 1 <= 0xFFFFFFFFull;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (topDir.empty()) setUp();
  if (size < 2 || size > 65536) return 0;
  const bool fromPieces = (data[0] & 1) != 0;
  const VErwObj obj((data[0] & 2) != 0 ? VErwObj::kErwDirect : VErwObj::kFrwDirect);
  const size_t nOps = data[1] % 17;
  if (size < 2 + 8 * nOps) return 0;
  std::vector<Op> ops;
  bool binary = true;
  for (size_t i = 0; i < nOps; ++i) {
    const uint8_t* o = data + 2 + 8 * i;
    Op op{};
    op.write = (o[0] & 1) != 0;
    op.addr.reg_id = VRegAddr::kERW0;
    op.addr.reg_type = (o[0] & 2) != 0 ? 0 : kWidths[(o[0] >> 2) & 3];
    op.addr.data_format = static_cast<uint8_t>((o[0] >> 4) & 3);
    op.addr.reg_addr_start = vbytes::loadU32Le(o + 1);
    op.addr.reg_data_width = static_cast<int16_t>(1 + vbytes::loadU16Le(o + 5) % 4096);
    op.pattern = o[7];
    binary = binary && op.addr.data_format == VRegAddr::kFmtBinary;
    ops.push_back(op);
  }

  unlink(mapFile.c_str());
  if (fromPieces) {
    const int fd = open(mapFile.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    check(fd >= 0);
    for (size_t at = 2 + 8 * nOps; at + 6 <= size;) {
      const uint32_t off = vbytes::loadU32Le(data + at) % (64u << 20);
      const size_t len = std::min<size_t>(vbytes::loadU16Le(data + at + 4), size - at - 6);
      check(len == 0 || pwrite(fd, data + at + 6, len, off) == static_cast<ssize_t>(len));
      at += 6 + len;
    }
    close(fd);
  }

  // The model only holds for a file that the writes made, in binary format.
  const bool modelled = !fromPieces && binary;
  Model model;
  for (const Op& op : ops) {
    const FileState before = stateOf();
    if (op.write) {
      const std::vector<unsigned char> d = dataFor(op);
      const int r = obj.writeMapFile(mapFile.c_str(), op.addr, d.data(), false);
      check(r == 0 || r == 1);
      if (!inRange(op.addr)) check(r == 0);
      const FileState after = stateOf();
      // Growth past the direct area and the directory comes in whole blocks.
      if (before.size >= static_cast<off_t>(obj.mapOffset()) + VErwObj::kBlock && after.size > before.size)
        check((after.size - before.size) % VErwObj::kBlock == 0);
      check(after.size <= (off_t{1} << 32) + (64 << 20));
      if (modelled) {
        check(r == (inRange(op.addr) ? 1 : 0));
        if (r == 1) model.write(op.addr, d);
      }
    } else {
      std::vector<unsigned char> buf(static_cast<size_t>(op.addr.getBytes()) + 1, 0xA5);
      const int r = obj.readMapFile(mapFile.c_str(), op.addr, buf.data());
      check(r >= -1 && r <= 1 && same(before, stateOf()) && buf.back() == 0xA5);
      if (before.size < 0) check(r == (inRange(op.addr) ? 0 : -1));
      if (modelled && before.size >= 0 && inRange(op.addr)) {
        buf.pop_back();
        check(r == 1 && buf == model.read(op.addr));
      }
    }
  }
  if (modelled) {
    // Every write, read back at the end.
    for (const Op& op : ops) {
      if (!op.write || !inRange(op.addr)) continue;
      std::vector<unsigned char> buf(static_cast<size_t>(op.addr.getBytes()), 0xA5);
      check(obj.readMapFile(mapFile.c_str(), op.addr, buf.data()) == 1 && buf == model.read(op.addr));
    }
  }
  return 0;
}
