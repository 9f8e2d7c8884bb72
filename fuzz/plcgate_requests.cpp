// Request bytes of one connection to the communication server: the input is
// cut into pieces that go one by one into the connection's framing, as a
// peer's stream would arrive, over the process's address cache, a segment in
// memory and a small SRAM file. Between pieces the input may play the port
// thread (values and results filled in), so the answer paths of cached and
// finished requests are reached. Every answer must be one whole frame with a
// right check byte and at most 4096 bytes, and the cache must hold together.
//
// Input: repeated {control byte c, then the piece}: c & 0x3f bytes of stream
// (0: the rest), and c & 0x40 asks for a port-thread pass before the piece.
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

#include "board/PanelClock.h"
#include "board/PanelPath.h"
#include "core/base/VBuildConst.h"
#include "core/link/VLinkFrame.h"
#include "core/regs/VShareMem.h"
#include "fuzz/PlcgateFuzzWorld.h"
#include "plcgate/address_cache.h"
#include "plcgate/cache_check.h"
#include "plcgate/local_access.h"
#include "plcgate/plcgate_globals.h"
#include "plcgate/request_server.h"

namespace {

constexpr time_t kNow = 1700000000;

[[noreturn]] void broken(const char* what) {
  std::fprintf(stderr, "plcgate_requests: %s\n", what);
  fuzzworld::cleanUp();
  std::abort();
}

bool setUp() {
  static bool done = false;
  static bool ok = false;
  if (done) return ok;
  done = true;
  if (!fuzzworld::make("plcgate_requests")) return false;
  board::freezePanelTime(kNow);
  // Drivers with their own word orders and the bit-to-word form.
  com_info_reset();
  const uint16_t drivers[] = {0, 1, 38, 50};
  for (uint8_t port = 0; port < 4; ++port) {
    VComInfo c{};
    c.link_id = port;
    c.driver_no = drivers[port];
    com_info_store(c);
  }
  ok = true;
  return ok;
}

bool resetState() { return fuzzworld::reset(); }

bool checkAnswer(void*, const uint8_t* bytes, size_t n) {
  if (n > kRequestBufBytes) broken("answer longer than 4096 bytes");
  if (VLinkFrame::checkFrame(bytes, n) != 1) broken("answer is not one whole frame");
  return true;
}

// The port thread's part: every range gets a status (and, when good, a
// value and a time that may be stale); every pending request a result.
void portPass(uint8_t seed) {
  Pg_rwlock_wrlock(&rwlock);
  for (ORG* r = ORT_link_head->next; r && r != ORT_link_tail; r = r->next) {
    r->status = static_cast<int16_t>(seed % 4);
    r->read_time = kNow - (seed & 0x10 ? 20 : 0);
    for (int32_t i = 0; i < r->data_size; ++i) r->data[i] = static_cast<uint8_t>(seed + i);
  }
  Pg_rwlock_unlock(&rwlock);
  mutex.lock();
  for (realtime_req* q = RORT_link_head->next; q && q != RORT_link_tail; q = q->next) {
    q->status = static_cast<int16_t>(seed / 4 % 4);
    q->operation.state = seed;
    for (int i = 0; i < q->data_len; ++i) q->data[i] = static_cast<uint8_t>(seed ^ i);
  }
  mutex.unlock();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!setUp() || !resetState()) broken("set-up failed");
  auto* conn = new request_connection(checkAnswer, nullptr);
  size_t at = 0;
  uint8_t seed = 0;
  while (at < size) {
    const uint8_t c = data[at++];
    size_t piece = c & 0x3f;
    if (piece == 0 || piece > size - at) piece = size - at;
    if (c & 0x40) portPass(seed++);
    if (!conn->feed(data + at, piece)) break;  // the connection closed
    at += piece;
    std::string why;
    if (!check_cache_invariants(&why)) broken(why.c_str());
  }
  delete conn;
  links_init();
  return 0;
}
