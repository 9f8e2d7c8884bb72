// Address records as peers send them to the communication server: a sequence
// of cache and local-area operations on fuzzed 16-byte records, over a
// segment in memory and a small SRAM file. Every buffer handed out is exactly
// as large as its owner says, so any access past it is reported, and the
// cache must hold together after every operation.
//
// Input: repeated {op byte, 16-byte record, then per op: a length byte and
// data, or a 20-byte operation}; the cache starts empty for each input.
#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "board/PanelPath.h"
#include "core/base/VBuildConst.h"
#include "core/regs/VShareMem.h"
#include "fuzz/PlcgateFuzzWorld.h"
#include "plcgate/address_cache.h"
#include "plcgate/cache_check.h"
#include "plcgate/local_access.h"

namespace {

constexpr int kMaxOps = 200;

bool setUp() {
  static bool done = false;
  static bool ok = false;
  if (done) return ok;
  done = true;
  if (!fuzzworld::make("plcgate_records")) return false;
  ok = links_init();
  return ok;
}

// Same segment, SRAM file and semaphore for every input.
bool resetState() { return fuzzworld::reset(); }

struct Input {
  const uint8_t* p;
  size_t n;
  bool take(void* out, size_t k) {
    if (k == 0) return true;
    if (n < k) return false;
    std::memcpy(out, p, k);
    p += k;
    n -= k;
    return true;
  }
  uint8_t byte() {
    uint8_t b = 0;
    take(&b, 1);
    return b;
  }
};

[[noreturn]] void broken(const char* what) {
  std::fprintf(stderr, "cache broken after %s\n", what);
  fuzzworld::cleanUp();
  std::abort();
}

// Touches every byte of a buffer, so that a size that lies shows up.
void touch(uint8_t* data, int len) {
  for (int i = 0; i < len; ++i) data[i] = static_cast<uint8_t>(data[i] + 1);
}

rw_operation takeOperation(Input& in) {
  uint8_t raw[rw_operation::kBytes] = {};
  in.take(raw, sizeof raw);
  return rw_operation::load(raw);
}

// The payload of a write: a length byte (scaled, to reach large blocks) and
// that many bytes, zero-padded where the input ends.
std::vector<uint8_t> takeData(Input& in) {
  const uint8_t b = in.byte();
  const size_t len = (b & 0x80) ? static_cast<size_t>(b & 0x7f) * 40 : b;
  std::vector<uint8_t> data(len, 0);
  in.take(data.data(), std::min(len, in.n));
  return data;
}

void doOperation(uint8_t op, const VRegAddr& rec, Input& in) {
  switch (op % 10) {
    case 0: {
      if (register_ORG(rec) == kRegRefused) break;
      ORG* r = find_ORG(rec);
      if (!r) broken("register: range not found");
      touch(r->data, r->data_size);
      break;
    }
    case 1: {
      const bool had = find_ORG(rec) != nullptr;
      if (unregister_ORG(rec) != had || find_ORG(rec)) broken("unregister");
      break;
    }
    case 2: {  // one-shot request
      const int type = in.byte() % 3;
      const rw_operation operation = type == kRealReadModifyWrite ? takeOperation(in) : rw_operation{};
      const int len = type == kRealWrite ? static_cast<int>(takeData(in).size()) : cal_commbuf_size(rec);
      realtime_req* q = new_realtime_req(len);
      if (!q) break;
      q->operation = operation;
      VMutexLock lock(mutex);
      insert_realtime_link(q, rec, type);
      break;
    }
    case 3:
    case 4: {  // find, then finish it or delete it
      const int type = in.byte() % 3;
      const rw_operation operation = takeOperation(in);
      if (realtime_req* first = check_realtime_link(rec.deviceport_id)) touch(first->data, first->data_len);
      VMutexLock lock(mutex);
      realtime_req* q = find_realtime_link(rec, &operation, type);
      if (!q) break;
      touch(q->data, q->data_len);
      if (op % 10 == 3)
        q->status = kOrgValid;
      else
        delete_realtime_link(q);
      break;
    }
    case 5: {  // the port thread's pass: build changed groups, drop empty ones
      for (FAT* g = find_FAT_new(FAT_link_head->next, rec.deviceport_id); g;) {
        FAT* next = find_FAT_new(g->next, rec.deviceport_id);
        if (g->state == kFatEmpty)
          delete_FAT(g);
        else
          g->state = kFatBuilt;
        g = next;
      }
      break;
    }
    case 6: {
      int cap = local_value_bytes(rec);
      if (cap < 1 || cap > kLocalMaxValueBytes) cap = 1 + in.byte() % 16;
      std::vector<uint8_t> buf(static_cast<size_t>(cap));
      const int got = local_read(rec, buf.data(), buf.size());
      if (got > cap) broken("local read: value larger than its buffer");
      break;
    }
    case 7: {
      std::vector<uint8_t> data = takeData(in);
      local_write(rec, data.data(), data.size());
      break;
    }
    case 8: {
      rw_operation operation = takeOperation(in);
      local_read_modify_write(rec, &operation);
      break;
    }
    default: {  // a service pass's deletion of one range, as the idle sweep does
      ORG* r = find_ORG(rec);
      if (r) {
        FAT* g = find_FAT(r);
        if (!g) broken("range without group");
        delete_ORT_FAT(g, r);
      }
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!setUp() || !resetState()) {
    std::fprintf(stderr, "plcgate_records: set-up failed\n");
    fuzzworld::cleanUp();
    std::abort();
  }
  Input in{data, size};
  for (int i = 0; i < kMaxOps && in.n > 0; ++i) {
    const uint8_t op = in.byte();
    uint8_t raw[16] = {};
    in.take(raw, std::min<size_t>(16, in.n));
    const VRegAddr rec = VRegAddr::load(raw);
    doOperation(op, rec, in);
    std::string why;
    if (!check_cache_invariants(&why)) {
      std::fprintf(stderr, "op %d (%u): %s\n", i, op % 10u, why.c_str());
      broken("an operation");
    }
  }
  links_init();
  return 0;
}
