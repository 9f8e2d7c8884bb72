// Register addresses as they arrive in project files and frames: every
// operation on arbitrary 16-byte addresses, with data buffers of exactly
// getBytes() bytes so that any access past them is reported.
//
// Input: byte 0 picks the number of addresses (1..8), then 16 bytes per
// address, then a data tail that fills the buffers and picks indexes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/project/VGlobInfo.h"
#include "core/regs/VRegAddr.h"

namespace {
constexpr int kMaxBytes = 4096;

VComInfo links[3];

void setUpLinks() {
  static bool done = false;
  if (done) return;
  done = true;
  std::memset(links, 0, sizeof links);
  links[0].link_id = 0;
  links[0].driver_no = 7;
  links[0].max_words = 64;
  links[0].max_bits = 1001;
  links[1].link_id = 1;
  links[1].driver_no = 1001;
  links[1].max_words = 0;
  links[1].max_bits = 0;
  links[2].link_id = 5;
  links[2].driver_no = VComInfo::kNoDriver;
  links[2].max_words = 0xFFFF;
  links[2].max_bits = 0xFFFF;
  glob_com_info = links;
  PORT_MAX = 3;
  local_ip_info.station = 3;
}

void check(bool ok) {
  if (!ok) std::abort();
}

struct Tail {
  const uint8_t* p;
  size_t n;
  size_t at = 0;
  uint8_t next() { return n ? p[at++ % n] : 0; }
  int nextInt() { return static_cast<int8_t>(next()) * 37 + next(); }
};

void exercise(VRegAddr a, Tail& tail) {
  const int bytes = a.getBytes();
  const int bits = a.getBits();
  check(a.reg_data_width > 0 || bytes <= 0);
  (void)bits;
  (void)a.getPLCInfo();
  (void)a.getSimulatePLCInfo();
  (void)a.isNativeCommserver();
  const int tag = a.getCommServerIDTag();
  check(tag >= 0 && tag <= 256);
  check(a.writePackMaxRegs(tail.next() & 1) >= 1);
  check(a.getDataTypeBytes() <= 4);

  VRegAddr b = a;
  ++b;
  --b;
  (void)a[tail.nextInt()];
  (void)a.isInclude(a.reg_addr_start + static_cast<uint32_t>(tail.nextInt()));
  b.chgPlcAddr(tail.nextInt());
  b.setDataTypeBytes(tail.nextInt());
  check(b.getDataTypeBytes() <= 4);

  // Data of exactly the address's size; an address that sizes no buffer gets
  // an empty allocation, which every conversion must leave alone.
  const int size = bytes > 0 && bytes <= kMaxBytes ? bytes : 0;
  if (bytes > kMaxBytes) return;
  std::unique_ptr<unsigned char[]> data(new unsigned char[static_cast<size_t>(size)]);
  for (int i = 0; i < size; ++i) data[i] = tail.next();

  a.cvtDataLsbs2Bins(data.get());
  a.cvtDataBins2Bcds(data.get());
  a.cvtDataBcds2Bins(data.get());
  a.cvtDataBins2Lsbs(data.get());
  b.cvtDataBins2Bcds(data.get());
  b.cvtDataBcds2Bins(data.get());

  const int sizes[] = {0, 1, 2, 3, 4, static_cast<int8_t>(tail.next())};
  for (int unit : sizes) {
    VRegBuf view(&a, data.get(), unit);
    check(view.count() >= 0);
    check(static_cast<long long>(view.count()) * view.size() <= (size > 0 ? size : 0));
    // The edges of the view and one index from the input.
    const int n = view.count();
    const int at[] = {-2, -1, 0, 1, n - 2, n - 1, n, n + 1, tail.nextInt(), INT32_MIN, INT32_MAX};
    for (int i : at) {
      const int old = view[i];
      const int prev = view.set(tail.nextInt(), i);
      check(prev == old);
      if (i < 0 || i >= view.count()) check(old == 0);
    }
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setUpLinks();
  if (size < 1) return 0;
  const size_t want = data[0] % 8 + 1;
  const size_t have = (size - 1) / 16;
  const size_t n = want < have ? want : have;
  if (n == 0) return 0;
  Tail tail{data + 1 + 16 * n, size - 1 - 16 * n};

  VRegAddr* arr = new VRegAddr[n];
  check(arr != nullptr);
  for (size_t i = 0; i < n; ++i) arr[i] = VRegAddr::load(data + 1 + 16 * i);
  for (size_t i = 0; i < n; ++i) exercise(arr[i], tail);
  delete[] arr;
  return 0;
}
