/*
 * Answers clients' request frames over TCP. request_connection collects bytes, cuts out frames
 * whose checksum holds and passes each to handle_request, which dispatches on the command and
 * builds the answer. Cached reads register an address the cache lacks; one-shot reads, writes and
 * read-modify-writes on PLC areas are queued, and a later command collects their outcome; the
 * panel's own areas are served at once. start_request_thread checks the peer, finds it a place
 * within the connection limits and starts a thread that runs serve until the connection ends or
 * falls idle. rwlock guards the cache, mutex the request queue and places_mutex the places.
 */
#include "plcgate/request_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "board/PanelClock.h"
#include "core/base/VBytes.h"
#include "core/base/VMutex.h"
#include "core/link/VLinkFrame.h"
#include "core/project/VGlobInfo.h"
#include "core/regs/VRegAddr.h"
#include "core/regs/VRwOperation.h"
#include "plcgate/address_cache.h"
#include "plcgate/console_limit.h"
#include "plcgate/local_access.h"
#include "plcgate/pg_rwlock.h"
#include "plcgate/plcgate_globals.h"

// ------------------------------------------------------------------ answers

#define CODE_ANSWER(name, cmd, ok, code) \
  const err_code_answer name = {{(cmd), (ok), (code), static_cast<uint8_t>((cmd) + (ok) + (code))}}
// Four bytes: command, 1 for done or 0, a code, and their sum, so com_read_err_04 is 3, 0, 4, 7.
// For command 3 the codes mean no value yet, driver error 2, failed, and too old.
CODE_ANSWER(com_read_err_01, 3, 0, 1);
CODE_ANSWER(com_read_err_02, 3, 0, 2);
CODE_ANSWER(com_read_err_03, 3, 0, 3);
CODE_ANSWER(com_read_err_04, 3, 0, 4);
CODE_ANSWER(realtime_read_err_01, 4, 0, 1);
CODE_ANSWER(realtime_read_err_02, 4, 0, 2);
CODE_ANSWER(realtime_read_err_03, 4, 0, 3);
CODE_ANSWER(com_realtime_read_err_01, 8, 0, 1);
// This is the normal answer to a write that has been queued, not a failure; command 7 asks for the
// outcome later.
CODE_ANSWER(write_err_01, 5, 0, 1);
CODE_ANSWER(write_err_02, 5, 0, 2);
CODE_ANSWER(write_success, 5, 1, 0);
CODE_ANSWER(realtime_readcheck_err_01, 6, 0, 1);
CODE_ANSWER(realtime_readcheck_err_02, 6, 0, 2);
CODE_ANSWER(realtime_readcheck_err_03, 6, 0, 3);
CODE_ANSWER(writecheck_err_01, 7, 0, 1);
CODE_ANSWER(writecheck_err_02, 7, 0, 2);
CODE_ANSWER(writecheck_err_03, 7, 0, 3);
CODE_ANSWER(writecheck_success, 7, 1, 0);
CODE_ANSWER(realtime_rw_err_01, 9, 0, 1);
CODE_ANSWER(realtime_rw_err_02, 9, 0, 2);
CODE_ANSWER(realtime_rw_err_03, 9, 0, 3);
CODE_ANSWER(realtime_rw_check_err_01, 10, 0, 1);
CODE_ANSWER(realtime_rw_check_err_02, 10, 0, 2);
CODE_ANSWER(realtime_rw_check_err_03, 10, 0, 3);
#undef CODE_ANSWER

// The short form has no code: command, ok and their sum.
const uint8_t register_ok[3] = {1, 1, 2};
const uint8_t unregister_ok[3] = {2, 1, 3};
const uint8_t register_refused[3] = {1, 0, 1};
const uint8_t unregister_refused[3] = {2, 0, 2};

// The sum wraps at 256: the bytes 200 and 100 give 44. An n of 0 or less gives 0.
uint8_t check_sum(const uint8_t* bytes, int n) {
  uint8_t s = 0;
  for (int i = 0; i < n; ++i) s = static_cast<uint8_t>(s + bytes[i]);
  return s;
}

// ------------------------------------------------------------------ scaling

namespace {

// Turns a start counted in steps of addr_unit bytes into an element index. With unit 1, type 4 and
// start 10, reserved keeps the byte offset 2 and the start becomes 10 * 1 / 4 = 2.
void scale(VRegAddr& r, bool grow, bool warn) {
  if (r.addr_unit == 1 && r.reg_type == 4) {
    const uint32_t off = r.reg_addr_start % 4;
    r.reserved = static_cast<uint16_t>(off);
    // A value that begins inside an element reaches into the next one, so a read needs one element
    // more. Writes pass grow as false and keep their width.
    if (off != 0 && grow) r.reg_data_width = static_cast<int16_t>(r.reg_data_width + 1);
  }
  if (r.addr_unit == 1 || r.addr_unit == 2 || r.addr_unit == 4) {
    if (r.reg_type == 0) {
      if (warn)
        console_line("plcgate: reg_addr_change", "plcgate: reg_addr_change org_reg_addr->reg_type should not be zero!");
      return;
    }
    // The product is formed in 64 bits, since a large start times the unit could overflow 32.
    r.reg_addr_start = static_cast<uint32_t>(uint64_t{r.reg_addr_start} * r.addr_unit / r.reg_type);
  }
}

}  // namespace

void reg_addr_change(VRegAddr& record) { scale(record, true, true); }
void write_reg_addr_change(VRegAddr& record) { scale(record, false, false); }

// On driver 50, bit areas 5 and 6 are served from word areas 3 and 4. The caller needs the
// received address to pick its bits out of the words again, so it keeps a copy.
bool change_REG_ADDR_temp_to_Modbus_Extend(VRegAddr& record) {
  if (com_info_driver(record.deviceport_id) != 50 || (record.reg_id != 5 && record.reg_id != 6)) return false;
  // Counts the words the bits touch, and so needs the start before it is divided. Start 30 with 4
  // bits gives (14 + 4 + 15) / 16 = 2 words from word 1.
  const int32_t words = static_cast<int32_t>(record.reg_addr_start % 16 + record.reg_data_width + 15) / 16;
  record.reg_id = static_cast<uint8_t>(record.reg_id - 2);
  record.reg_type = 2;
  record.reg_data_width = static_cast<int16_t>(words);
  record.reg_addr_start /= 16;
  return true;
}

// Exchanges the two 16-bit halves of each 4-byte item: 1 2 3 4 becomes 3 4 1 2.
void simens_change(uint8_t* items, int n) {
  for (int i = 0; i < n; ++i) {
    uint8_t* p = items + 4 * i;
    const uint8_t b0 = p[0], b1 = p[1];
    p[0] = p[2], p[1] = p[3], p[2] = b0, p[3] = b1;
  }
}

// ------------------------------------------------------------------ dispatch

namespace {

constexpr size_t kHead = VLinkFrame::kHeadBytes;
using request = VLinkFrame::Request;

// The operation of 9 and 10, after the target record.
rw_operation operation_of(const request& r) { return rw_operation::load(r.modeSet + VLinkFrame::kAddrBody); }

// Ids up to 240 belong to a PLC and go through the cache or the queue; 249 and above are the
// panel's own; 241 to 248 are neither.
enum area_class { kAreaPlc, kAreaNone, kAreaLocal };
area_class classify(uint8_t reg_id) {
  if (reg_id <= 240) return kAreaPlc;
  if (reg_id <= 248) return kAreaNone;
  return kAreaLocal;
}

struct cache_write_lock {
  cache_write_lock() { Pg_rwlock_wrlock(&rwlock); }
  ~cache_write_lock() { Pg_rwlock_unlock(&rwlock); }
  cache_write_lock(const cache_write_lock&) = delete;
  cache_write_lock& operator=(const cache_write_lock&) = delete;
};
// A cached read's lock: the read lock, traded for the write lock when the
// range is missing and the read registers it.
class cache_read_lock {
 public:
  cache_read_lock() { Pg_rwlock_rdlock(&rwlock); }
  ~cache_read_lock() { Pg_rwlock_unlock(&rwlock); }
  cache_read_lock(const cache_read_lock&) = delete;
  cache_read_lock& operator=(const cache_read_lock&) = delete;
  // The cache may change between the two: look again after it.
  void to_write() {
    Pg_rwlock_unlock(&rwlock);
    Pg_rwlock_wrlock(&rwlock);
  }
};
struct queue_lock {
  queue_lock() { mutex.lock(); }
  ~queue_lock() { mutex.unlock(); }
  queue_lock(const queue_lock&) = delete;
  queue_lock& operator=(const queue_lock&) = delete;
};

size_t code_answer(const err_code_answer& c, uint8_t* out, size_t cap) {
  // Only the ok and code bytes go along with the command; the stored sum is not passed on.
  return VLinkFrame::build(c.bytes[0], c.bytes + 1, 2, out, cap);
}
// Command 8 has no failure answer (null).
size_t code_answer(const err_code_answer* c, uint8_t* out, size_t cap) { return c ? code_answer(*c, out, cap) : 0; }

bool is_fresh(const ORG* range) {
  // An age equal to the limit still counts as fresh.
  return static_cast<int64_t>(board::panelTime()) - range->read_time <= plcgate_times.fresh_seconds;
}

// Data of an answer: len bytes from the stored value after the word-order
// rule of the port's driver; bytes past the stored value are 0.
void order_data(const VRegAddr& scaled, const uint8_t* stored, int32_t stored_len, uint8_t* out, int32_t len) {
  std::memset(out, 0, static_cast<size_t>(len));
  int32_t from = 0;
  bool swap = false;
  if (scaled.addr_unit == 1 && scaled.reg_type == 4) {
    const unsigned drv = com_info_driver(scaled.deviceport_id);
    // reserved is the byte offset that scale left. With offset 2 and 8 stored bytes, an 8-byte
    // answer gets stored bytes 2 to 7 and then two zeros. For other drivers the copy starts at
    // byte 0.
    if (driver_keeps_word_order_at_offset(drv)) from = scaled.reserved, swap = driver_swaps_word_pairs(drv);
  }
  if (from < stored_len) {
    const int32_t n = stored_len - from < len ? stored_len - from : len;
    std::memcpy(out, stored + from, static_cast<size_t>(n));
  }
  if (swap) simens_change(out, len / 4);
}

// A data answer of command cmd; the failure answer when it would not fit.
size_t data_answer(uint8_t cmd, const VRegAddr& scaled, const uint8_t* stored, int32_t stored_len,
                   const err_code_answer* failure, uint8_t* out, size_t cap) {
  const int32_t len = cal_commbuf_size(scaled);
  if (len <= 0 || static_cast<size_t>(len) + kHead + 5 > cap) return code_answer(failure, out, cap);
  std::vector<uint8_t> tmp(static_cast<size_t>(len));
  order_data(scaled, stored, stored_len, tmp.data(), len);
  const size_t n = VLinkFrame::buildDataAnswer(cmd, tmp.data(), tmp.size(), out, cap);
  // The builder's 0 also becomes the failure answer, so a client with one defined is not left
  // without a reply.
  return n ? n : code_answer(failure, out, cap);
}

// Local areas: the value as a data answer of command cmd.
size_t local_data_answer(uint8_t cmd, const VRegAddr& scaled, const err_code_answer* failure, uint8_t* out,
                         size_t cap) {
  uint8_t value[kLocalMaxValueBytes];
  const int r = local_read(scaled, value, sizeof value);
  if (r == kLocalSramError) return 0;  // "SRAM open error" printed, no answer
  if (r <= 0) return code_answer(failure, out, cap);
  const size_t n = VLinkFrame::buildDataAnswer(cmd, value, static_cast<size_t>(r), out, cap);
  return n ? n : code_answer(failure, out, cap);
}

// Queues a one-shot request; false only when no request could be made (a
// queue that refuses it still counts as queued for the client).
bool queue_request(const VRegAddr& scaled, int type, int data_len, const uint8_t* data, const rw_operation* op) {
  if (data_len <= 0) return false;
  // Made and filled before the queue is locked, so the lock covers only the insertion.
  realtime_req* req = new_realtime_req(data_len);
  if (!req) return false;
  if (data) std::memcpy(req->data, data, static_cast<size_t>(data_len));
  if (op) req->operation = *op;
  queue_lock lock;
  insert_realtime_link(req, scaled, type);
  return true;
}

// whole: the list fits the body (else refused).
size_t register_list(const request& r, bool whole, bool add, uint8_t* out, size_t cap) {
  // One answer covers the whole list. A single refusal turns it into the refused one, yet the loop
  // goes on and the other addresses stay registered.
  const uint8_t* good = add ? register_ok : unregister_ok;
  const uint8_t* bad = add ? register_refused : unregister_refused;
  if (!whole) return VLinkFrame::build(bad[0], bad + 1, 1, out, cap);
  bool ok = true;
  cache_write_lock lock;
  for (int i = 0; i < r.count; ++i) {
    VRegAddr a = r.listAddr(i);
    // The same conversions in the same order as cmd_block_read, so that a later block read looks
    // for the range registered here.
    change_REG_ADDR_temp_to_Modbus_Extend(a);
    reg_addr_change(a);
    // Only PLC areas are cached; the panel's own ones are read at once.
    if (classify(a.reg_id) != kAreaPlc) continue;
    if (add) {
      if (register_ORG(a) == kRegRefused) ok = false;
    } else {
      unregister_ORG(a);
    }
  }
  const uint8_t* ans = ok ? good : bad;
  return VLinkFrame::build(ans[0], ans + 1, 1, out, cap);
}

size_t cmd_read_cache(const VRegAddr& a, uint8_t* out, size_t cap) {
  cache_read_lock lock;
  ORG* range = find_ORG(a);
  if (!range) {
    lock.to_write();
    // Another thread may have registered the range while no lock was held, hence the second look
    // before registering.
    range = find_ORG(a);
    // A range registered just now has no value yet, so the client is told to ask again.
    if (!range) return code_answer(register_ORG(a) == kRegRefused ? com_read_err_03 : com_read_err_01, out, cap);
  }
  mark_read(range);
  switch (range->status) {
    case kOrgNoValue: return code_answer(com_read_err_01, out, cap);
    case kOrgDriver2: return code_answer(com_read_err_02, out, cap);
    case kOrgValid:
      // An old value is reported as too old instead of being sent.
      if (!is_fresh(range)) return code_answer(com_read_err_04, out, cap);
      return data_answer(3, a, range->data, range->data_size, &com_read_err_03, out, cap);
    default: return code_answer(com_read_err_03, out, cap);
  }
}

// Command 8 from the cache: false when an element is missing (then queued).
// Ranges of another byte offset hold other bytes, so the offset must match.
bool copy_from_cache(const VRegAddr& a, uint8_t* buf, int32_t len) {
  // Finds the range holding the first element, then walks on through its neighbours. With the
  // ranges [0,10) and [10,20), a read of 4 elements at 8 takes two from each.
  const ORG* cur = nullptr;
  for (ORG* r = ORT_link_head->next; r && r != ORT_link_tail; r = r->next) {
    const VRegAddr& k = r->reg_addr;
    if (k.deviceport_id == a.deviceport_id && k.plc_id == a.plc_id && k.reg_id == a.reg_id &&
        k.reserved == a.reserved && k.data_format == a.data_format && k.reg_addr_start <= a.reg_addr_start &&
        int64_t{a.reg_addr_start} < int64_t{k.reg_addr_start} + k.reg_data_width) {
      cur = r;
      break;
    }
  }
  if (!cur) return false;
  const int width = a.reg_type == 0 ? 0 : a.reg_type;
  for (int32_t j = 0; j < a.reg_data_width; ++j) {
    const int64_t e = static_cast<int16_t>(static_cast<uint16_t>(a.reg_addr_start + static_cast<uint32_t>(j)));
    if (cur != ORT_link_tail && e >= int64_t{cur->reg_addr.reg_addr_start} + cur->reg_addr.reg_data_width)
      cur = cur->next;
    // One element without a good value fails the whole read. Age is not looked at here, unlike for
    // command 3.
    if (!cur || cur == ORT_link_tail || cur->status != kOrgValid) return false;
    const VRegAddr& k = cur->reg_addr;
    // The neighbour in the list may belong to another group, and its elements must not be mixed
    // in.
    if (group_key(k) != group_key(a)) return false;
    const int64_t rel = e - int64_t{k.reg_addr_start};
    // A hole between two ranges shows up here as a negative rel.
    if (rel < 0 || rel >= k.reg_data_width) return false;
    if (width == 0) {
      if (rel / 8 >= cur->data_size || j / 8 >= len) return false;
      // Only set bits are written, so buf has to come in zeroed.
      if (cur->data[rel / 8] >> (rel % 8) & 1) buf[j / 8] = static_cast<uint8_t>(buf[j / 8] | 1u << (j % 8));
    } else {
      if ((rel + 1) * width > cur->data_size || (int64_t{j} + 1) * width > len) return false;
      std::memcpy(buf + j * width, cur->data + rel * width, static_cast<size_t>(width));
    }
  }
  return true;
}

size_t cmd_read_or_queue(const VRegAddr& a, uint8_t* out, size_t cap) {
  // Other widths get no answer at all, as command 8 has no failure answer.
  if (a.reg_type != 0 && a.reg_type != 2 && a.reg_type != 4) return 0;
  const int32_t len = cal_commbuf_size(a);
  if (len <= 0 || static_cast<size_t>(len) + kHead + 5 > cap) return 0;
  std::vector<uint8_t> buf(static_cast<size_t>(len), 0);
  Pg_rwlock_rdlock(&rwlock);
  // The values are copied out, so the lock can go before the answer is built.
  const bool whole = copy_from_cache(a, buf.data(), len);
  Pg_rwlock_unlock(&rwlock);
  if (whole) return data_answer(8, a, buf.data(), len, nullptr, out, cap);
  console_line("insert_realtime", "insert_realtime\r");
  // Queued as an ordinary one-shot read, so command 6 can collect the result.
  if (!queue_request(a, kRealRead, len, nullptr, nullptr)) return 0;
  return code_answer(com_realtime_read_err_01, out, cap);
}

size_t cmd_collect_read(const VRegAddr& a, uint8_t* out, size_t cap) {
  // Held to the end, because the request found is read, answered from and removed.
  queue_lock lock;
  realtime_req* req = find_realtime_link(a, nullptr, kRealRead);
  if (!req) {
    console_line("REAL_WRITE 0x6", "REAL_WRITE Don't find the realtime_req 0x6\r");
    return code_answer(realtime_readcheck_err_03, out, cap);
  }
  size_t n;
  switch (req->status) {
    // An unfinished request stays queued and the client may ask again. Every other status removes
    // it, so an outcome is handed out once.
    case kOrgNoValue: return code_answer(realtime_readcheck_err_01, out, cap);
    case kOrgValid:
      // Built before the removal below, since the data belongs to the request.
      n = data_answer(6, req->reg_addr, req->data, req->data_len, &realtime_readcheck_err_03, out, cap);
      break;
    case kOrgDriver2: n = code_answer(realtime_readcheck_err_02, out, cap); break;
    default: n = code_answer(realtime_readcheck_err_03, out, cap); break;
  }
  delete_realtime_link(req);
  return n;
}

size_t cmd_collect_write(const VRegAddr& a, uint8_t* out, size_t cap) {
  queue_lock lock;
  realtime_req* req = find_realtime_link(a, nullptr, kRealWrite);
  if (!req) {
    console_line("REAL_WRITE 0x7", "REAL_WRITE Don't find the realtime_req 0x7\r");
    return code_answer(writecheck_err_03, out, cap);
  }
  console_line("plcgate 0x7:status", "plcgate 0x7:status=%d\r\n", req->status);
  const err_code_answer* c;
  switch (req->status) {
    // The unfinished case returns past the removal, leaving the request to be collected later.
    case kOrgNoValue: return code_answer(writecheck_err_01, out, cap);
    case kOrgValid: c = &writecheck_success; break;
    case kOrgDriver2: c = &writecheck_err_02; break;
    default: c = &writecheck_err_03; break;
  }
  delete_realtime_link(req);
  return code_answer(*c, out, cap);
}

size_t cmd_collect_rmw(const VRegAddr& a, const rw_operation& op, uint8_t* out, size_t cap) {
  queue_lock lock;
  // The operation is part of the match, which keeps different operations on one address apart.
  realtime_req* req = find_realtime_link(a, &op, kRealReadModifyWrite);
  if (!req) {
    console_line("REAL_WRITE 0xa", "REAL_WRITE Don't find the realtime_req 0xa\r");
    return code_answer(realtime_rw_check_err_03, out, cap);
  }
  size_t n;
  switch (req->status) {
    case kOrgNoValue: return code_answer(realtime_rw_check_err_01, out, cap);
    // The answer carries the state from the request's own copy of the operation, not from the one
    // just received.
    case kOrgValid: n = VLinkFrame::buildDoneAnswer(10, static_cast<uint8_t>(req->operation.state), out, cap); break;
    case kOrgDriver2:
      console_line("Write timeout", "Write timeout\r");
      n = code_answer(realtime_rw_check_err_02, out, cap);
      break;
    default:
      console_line("Write Error", "Write Error\r");
      n = code_answer(realtime_rw_check_err_03, out, cap);
      break;
  }
  delete_realtime_link(req);
  return n;
}

size_t cmd_write(const request& req, bool whole, uint8_t* out, size_t cap) {
  if (!whole) return code_answer(write_err_02, out, cap);
  VRegAddr a = req.addr;
  // The start is scaled but the width is not grown, so need below covers exactly the elements the
  // client names.
  write_reg_addr_change(a);
  const area_class cls = classify(a.reg_id);
  if (cls == kAreaNone) return 0;
  const int32_t need = cal_commbuf_size(a);
  const int32_t have = static_cast<int32_t>(req.dataLen);
  // A body longer than needed is accepted and passed on whole; a shorter one is refused before
  // anything is queued.
  if (need <= 0 || have < need) return code_answer(write_err_02, out, cap);
  const uint8_t* data = req.data;
  if (cls == kAreaPlc) {
    if (!queue_request(a, kRealWrite, have, data, nullptr)) return code_answer(write_err_02, out, cap);
    return code_answer(write_err_01, out, cap);
  }
  if (!is_sram_area(a.reg_id)) {
    console_line("start", "start=%d\r\n", static_cast<int>(a.reg_addr_start));
    if (a.reg_id == VRegAddr::kLWB) console_line("length", "length=%d\r\n", a.reg_data_width);
  }
  const int r = local_write(a, data, static_cast<size_t>(have));
  if (r == kLocalSramError) return 0;
  return code_answer(r == kLocalOk ? write_success : write_err_02, out, cap);
}

size_t cmd_rmw(const request& req, bool whole, uint8_t* out, size_t cap) {
  if (!whole) return code_answer(realtime_rw_err_03, out, cap);
  VRegAddr a = req.addr;
  reg_addr_change(a);
  rw_operation op = operation_of(req);
  const area_class cls = classify(a.reg_id);
  if (cls == kAreaNone) return 0;
  if (cls == kAreaPlc) {
    // For a PLC target this only queues the operation; command 10 later brings its state.
    if (!queue_request(a, kRealReadModifyWrite, cal_commbuf_size(a), nullptr, &op))
      return code_answer(realtime_rw_err_03, out, cap);
    return code_answer(realtime_rw_err_01, out, cap);
  }
  const int bytes = local_value_bytes(a);
  if (bytes <= 0 || bytes > kLocalRmwBytes) return code_answer(realtime_rw_err_03, out, cap);
  // A local operation is finished at once, so op.state goes straight into this answer.
  const int r = local_read_modify_write(a, &op);
  if (r == kLocalSramError) return 0;
  if (r != kLocalOk) return code_answer(realtime_rw_err_03, out, cap);
  return VLinkFrame::buildDoneAnswer(9, static_cast<uint8_t>(op.state), out, cap);
}

// Command 19: offsets count from byte 10; a skipped record keeps offset 0.
// A data record is added only while every later record can still get a code
// record.
using block_answer = VLinkFrame::BlockAnswerWriter;

void block_plc_record(block_answer& b, const VRegAddr& a, bool modbus, const VRegAddr& received) {
  // Every path below adds exactly one record, which keeps the records in step with the request's
  // list. The lock is held throughout, since the data is copied from the range straight into the
  // answer.
  cache_read_lock lock;
  ORG* range = find_ORG(a);
  if (!range) {
    lock.to_write();
    range = find_ORG(a);
    if (!range) {
      b.addCode(register_ORG(a) == kRegRefused ? VLinkFrame::kCodeFailed : VLinkFrame::kCodePending);
      return;
    }
  }
  mark_read(range);
  switch (range->status) {
    case kOrgNoValue: b.addCode(VLinkFrame::kCodePending); return;
    case kOrgDriver2: b.addCode(VLinkFrame::kCodeError); return;
    case kOrgValid: break;
    default: b.addCode(VLinkFrame::kCodeFailed); return;
  }
  if (!is_fresh(range)) {
    b.addCode(VLinkFrame::kCodeStale);
    return;
  }
  const int32_t len = cal_commbuf_size(a);
  if (len <= 0 || !b.fitsData(static_cast<size_t>(len))) {
    b.addCode(VLinkFrame::kCodeFailed);
    return;
  }
  if (modbus) {
    // Requested bits from the cached words, packed from bit 0.
    const int32_t bits = received.reg_data_width;
    // Position of the first requested bit in its word. A request for 3 bits at 20 has first = 4
    // and moves bits 4 to 6 of the cached word to bits 0 to 2.
    const int32_t first = static_cast<int32_t>(received.reg_addr_start % 16);
    // The room is as large as the cached words, while the record's count is given in bits. The
    // loop only sets bits, so it depends on this room being zero.
    uint8_t* d = b.addDataRoom(static_cast<size_t>(len), static_cast<uint16_t>(bits));
    for (int32_t k = 0; k < bits; ++k) {
      const int32_t s = first + k;
      if (s / 8 < range->data_size && (range->data[s / 8] >> (s % 8) & 1))
        d[k / 8] = static_cast<uint8_t>(d[k / 8] | 1u << (k % 8));
    }
    return;
  }
  uint8_t* d = b.addDataRoom(static_cast<size_t>(len), static_cast<uint16_t>(len));
  order_data(a, range->data, range->data_size, d, len);
}

size_t cmd_block_read(const request& r, uint8_t* out, size_t cap) {
  block_answer b(out, cap, r.count, true);
  for (int i = 0; i < r.count; ++i) {
    const VRegAddr received = r.listAddr(i);
    // The received address is kept beside the converted one, because the bit position is lost when
    // the start is divided into words.
    VRegAddr a = received;
    const bool modbus = change_REG_ADDR_temp_to_Modbus_Extend(a);
    reg_addr_change(a);
    const area_class cls = classify(a.reg_id);
    if (cls == kAreaNone) {
      b.skip();
      continue;
    }
    if (cls == kAreaPlc) {
      // Bits are unpacked only for a positive width; any other width takes the plain path.
      block_plc_record(b, a, modbus && received.reg_data_width > 0, received);
      continue;
    }
    uint8_t value[kLocalMaxValueBytes];
    const int got = local_read(a, value, sizeof value);
    if (got == kLocalSramError) {
      b.skip();  // no record, as for 241..248
      continue;
    }
    if (got <= 0 || !b.fitsData(static_cast<size_t>(got))) {
      b.addCode(VLinkFrame::kCodeFailed);
      continue;
    }
    b.addData(value, static_cast<size_t>(got));
  }
  return b.finish();
}

}  // namespace

size_t handle_request(const uint8_t* frame, size_t size, uint8_t* answer, size_t cap) {
  // The answer buffer must hold at least kRequestBufBytes, otherwise nothing is done and no answer
  // is made.
  if (!frame || !answer || cap < kRequestBufBytes) return 0;
  request r;
  const int parsed = VLinkFrame::viewRequest(frame, size, &r);
  if (parsed == 0) return 0;      // unknown commands get no answer
  const bool whole = parsed > 0;  // else the body is too short for the command
  const uint8_t cmd = r.cmd;
  // A larger buffer from the caller does not allow larger answers.
  cap = kRequestBufBytes;
  switch (cmd) {
    case 1:
    case 2: return register_list(r, whole, cmd == 1, answer, cap);
    case 19: return whole ? cmd_block_read(r, answer, cap) : 0;
    case 5: return cmd_write(r, whole, answer, cap);
    case 9: return cmd_rmw(r, whole, answer, cap);
    default: break;
  }
  // Indexed by command, for those the switch above lets through: 3, 4, 6, 7, 8 and 10. The null
  // entry of 8 becomes no answer in code_answer.
  const err_code_answer* failure[11] = {nullptr,
                                        nullptr,
                                        nullptr,
                                        &com_read_err_03,
                                        &realtime_read_err_03,
                                        nullptr,
                                        &realtime_readcheck_err_03,
                                        &writecheck_err_03,
                                        nullptr,
                                        nullptr,
                                        &realtime_rw_check_err_03};
  if (!whole) return code_answer(failure[cmd], answer, cap);
  VRegAddr a = r.addr;
  // Command 7 scales as cmd_write did, without growing the width, so that it searches for the
  // address that was queued.
  if (cmd == 7)
    write_reg_addr_change(a);
  else
    reg_addr_change(a);
  const area_class cls = classify(a.reg_id);
  switch (cmd) {
    case 3:
      if (cls == kAreaNone) return 0;
      return cls == kAreaPlc ? cmd_read_cache(a, answer, cap) : local_data_answer(3, a, &com_read_err_03, answer, cap);
    case 4:
      if (cls == kAreaNone) return 0;
      if (cls == kAreaLocal) return local_data_answer(4, a, &realtime_read_err_03, answer, cap);
      {
        const int32_t len = cal_commbuf_size(a);
        // Refused now if the data could never fit an answer, rather than when it is collected.
        if (len <= 0 || static_cast<size_t>(len) + kHead + 5 > cap ||
            !queue_request(a, kRealRead, len, nullptr, nullptr))
          return code_answer(realtime_read_err_03, answer, cap);
      }
      return code_answer(realtime_read_err_01, answer, cap);
    case 8:
      if (cls == kAreaNone) return 0;
      if (cls == kAreaLocal) return local_data_answer(8, a, nullptr, answer, cap);
      return cmd_read_or_queue(a, answer, cap);
    case 6: return cmd_collect_read(a, answer, cap);
    case 7: return cmd_collect_write(a, answer, cap);
    default: return cmd_collect_rmw(a, operation_of(r), answer, cap);
  }
}

// ------------------------------------------------------------------ framing

namespace {

// The fixed lead of every frame, before its length.
constexpr uint8_t kLead[8] = {1, 0, 0, 0, 0, 0, 0, 0};
// One kind for every dropped frame: at most one line a second says so.
constexpr const char* kBadFrame = "plcgate: bad frame";

// Has to name the commands handle_request serves: a frame with any other command is skipped as
// noise.
bool known_command(uint8_t c) { return (c >= 1 && c <= 10) || c == 19; }

// Whether the n bytes at p may begin a frame, as far as they are there: the
// lead bytes, a length that fits the buffer, a command this server knows. The
// command keeps a frame cut inside its head from taking the next frame's lead
// as its length.
bool may_begin_frame(const uint8_t* p, size_t n) {
  // With fewer than 8 bytes only those present are compared, so a lead that is still arriving is
  // not thrown away.
  if (std::memcmp(p, kLead, n < sizeof kLead ? n : sizeof kLead) != 0) return false;
  // The length is not complete yet, so the bytes pass for now and are judged again when more
  // arrive.
  if (n < kHead) return true;
  const uint16_t L = vbytes::loadU16Le(p + 8);
  // Refusing a length beyond the buffer keeps received from waiting for a frame that could never
  // be held.
  if (L < VLinkFrame::kMinLen || kHead + L > kRequestBufBytes) return false;
  return n == kHead || known_command(p[kHead]);
}

void tell_bad_sum(uint16_t L, int result, int expected) {
  console_line(kBadFrame, "checksum error 1: package_len = %d, Result = %d, Expected = %d\r\n", L, result, expected);
}

}  // namespace

request_connection::~request_connection() {
  console_scope scope(&console_);
  console_.flush();
}

size_t request_connection::resync(size_t from) {
  // Called with 1, it always drops the byte at the rejected start, so the same position is not
  // tried twice and the loop in received makes progress. Returns how many bytes went.
  size_t p = from < held_ ? from : held_;
  while (p < held_ && !may_begin_frame(rx_ + p, held_ - p)) ++p;
  std::memmove(rx_, rx_ + p, held_ - p);
  held_ -= p;
  return p;
}

bool request_connection::received(size_t n) {
  console_scope scope(&console_);
  // The bytes are already in place at space(); this only counts them, at most as many as there was
  // room for.
  held_ += n < room() ? n : room();
  while (held_ > 0) {
    if (!may_begin_frame(rx_, held_)) {
      const uint16_t L = held_ >= kHead ? vbytes::loadU16Le(rx_ + 8) : 0;
      // The lead is right but the length is impossible, which is reported as a checksum error.
      // Everything else is reported as skipped bytes.
      if (held_ >= kHead && std::memcmp(rx_, kLead, sizeof kLead) == 0 &&
          (L < VLinkFrame::kMinLen || kHead + L > kRequestBufBytes)) {
        // A length that cannot be: the bytes after it are not taken as its body.
        const int have = static_cast<int>(held_ - kHead);
        // The last byte held stands in as the expected sum, and the bytes between the head and it
        // are summed for the line.
        tell_bad_sum(L, check_sum(rx_ + kHead, have > 1 ? have - 1 : 0), have > 0 ? rx_[held_ - 1] : 0);
        resync(1);
      } else {
        const size_t skipped = resync(1);
        console_line(kBadFrame, "plcgate: no frame head, %zu bytes skipped\r\n", skipped);
      }
      continue;
    }
    if (held_ < kHead) break;
    const uint16_t L = vbytes::loadU16Le(rx_ + 8);
    const size_t size = kHead + L;
    // A good start that is not complete: the bytes stay in the buffer until the next call.
    if (held_ < size) break;
    // The last of the L bytes after the head is the sum of the others. With L = 5, four bytes are
    // added up and compared with the fifth.
    const uint8_t sum = check_sum(rx_ + kHead, L - 1);
    if (sum != rx_[size - 1]) {
      // Cut short or damaged: the next frame may begin inside it.
      tell_bad_sum(L, sum, rx_[size - 1]);
      resync(1);
      continue;
    }
    ++frames_;
    if (stamp_ != nullptr) {
      // Stored once a second at most: the places share cache lines.
      const auto now = static_cast<int64_t>(board::panelTime());
      if (stamp_->load(std::memory_order_relaxed) != now) stamp_->store(now);
    }
    std::memset(tx_, 0, sizeof tx_);
    const size_t out = handle_request(rx_, size, tx_, sizeof tx_);
    // A failed send ends the connection: the held bytes are dropped and the caller is told to
    // stop.
    if (out > 0 && !send_(ctx_, tx_, out)) {
      held_ = 0;
      return false;
    }
    // Bytes behind this frame move to the front, so several frames from one receive are answered
    // in order.
    std::memmove(rx_, rx_ + size, held_ - size);
    held_ -= size;
  }
  return true;
}

bool request_connection::feed(const uint8_t* bytes, size_t n) {
  while (n > 0) {
    // Input larger than the free room goes in by pieces, with the whole frames consumed in
    // between.
    const size_t k = n < room() ? n : room();
    std::memcpy(space(), bytes, k);
    if (!received(k)) return false;
    bytes += k, n -= k;
  }
  return true;
}

// ------------------------------------------------------------------ places

namespace {

// One connection's place. A place is released before its socket is closed,
// so a socket named here is open.
struct place {
  bool used = false;
  bool reclaimed = false;  // shut down for a newcomer; its thread is ending
  bool local = false;
  // IPv4 address in host byte order; take_over turns it back for printing.
  uint32_t peer = 0;
  int fd = -1;
  time_t since = 0;
  // Panel time of its last whole request; 0 before the first.
  std::atomic<int64_t> last_frame{0};
};

// Places taken over stay used until their threads end, so there is room for
// as many again.
constexpr int kPlaceSlots = 2 * kMaxConnections;
place places[kPlaceSlots];
VMutex places_mutex;

// The caller holds places_mutex.
int place_of(int fd) {
  for (int i = 0; i < kPlaceSlots; ++i)
    if (places[i].used && places[i].fd == fd) return i;
  return -1;
}

void release_place(int slot) {
  // A connection served without a place has slot -1 and nothing to give back.
  if (slot < 0) return;
  VMutexLock lock(places_mutex);
  places[slot].used = false;
  places[slot].reclaimed = false;
  places[slot].fd = -1;
}

}  // namespace

// ------------------------------------------------------------------ sockets

namespace {

bool send_all(void* ctx, const uint8_t* bytes, size_t n) {
  const int fd = *static_cast<int*>(ctx);
  while (n > 0) {
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer into
    // an error return instead of a SIGPIPE that would end the process.
    const ssize_t k = send(fd, bytes, n, MSG_NOSIGNAL);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    bytes += k, n -= static_cast<size_t>(k);
  }
  return true;
}

// How often a silent connection looks at the panel clock.
constexpr int kIdleSliceMs = 200;

void serve(int fd, int slot) {
  // send_all gets the address of this variable, which outlives conn.
  int sock = fd;
  auto* conn = new (std::nothrow) request_connection(send_all, &sock);
  if (conn) {
    if (slot >= 0) conn->set_frame_stamp(&places[slot].last_frame);
    time_t last = board::panelTime();
    uint64_t frames = 0;
    // A blocking socket waits in recv itself, at most a slice, saving a poll
    // per request; any other one polls first.
    const timeval slice{0, kIdleSliceMs * 1000};
    // The receive timeout only bounds a socket in blocking mode. A non-blocking one would return
    // at once and make the loop spin, so it takes the poll path.
    const int flags = fcntl(fd, F_GETFL);
    const bool timed = flags >= 0 && (flags & O_NONBLOCK) == 0 &&
                       setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &slice, sizeof slice) == 0;
    for (;;) {
      ssize_t k = -1;
      bool ready;
      if (timed) {
        k = recv(fd, conn->space(), conn->room(), 0);
        if (k < 0 && errno == EINTR) continue;
        // An expired receive timeout arrives as EAGAIN or EWOULDBLOCK and means silence, not an
        // error.
        ready = !(k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
      } else {
        pollfd p{fd, POLLIN, 0};
        const int r = poll(&p, 1, kIdleSliceMs);
        if (r < 0) {
          if (errno == EINTR) continue;
          std::printf("Plcgate: Select error\r");
          break;
        }
        ready = r > 0;
      }
      const time_t now = board::panelTime();
      // Without this a clock set back from 1000 to 400 would keep a silent connection for 600
      // seconds beyond the idle limit.
      if (now < last) last = now;  // the panel clock was set back
      if (!ready) {
        if (now - last >= plcgate_times.idle_seconds) break;
        continue;
      }
      if (!timed) {
        k = recv(fd, conn->space(), conn->room(), 0);
        if (k < 0 && errno == EINTR) continue;
      }
      // 0 is the end of the stream, which is also what take_over's shutdown leads to; a negative
      // value is an error.
      if (k <= 0) break;
      const bool go_on = conn->received(static_cast<size_t>(k));
      // The idle time restarts only when a whole frame with a good sum has been counted.
      if (conn->whole_frames() != frames) {
        frames = conn->whole_frames();
        last = now;
      }
      if (!go_on) break;
      // Bytes alone keep no connection open.
      if (now - last >= plcgate_times.idle_seconds) break;
    }
    delete conn;
  }
  // The place goes first: once closed, the descriptor number can be given to a new connection, and
  // place_of or take_over would then act on the wrong socket.
  release_place(slot);
  close(fd);
}

}  // namespace

// Runs in the caller's thread and without a place, so this connection is neither counted nor open
// to being taken over.
void serve_connection(int fd) { serve(fd, -1); }

void* request_thread(void* arg) {
  // Detached, so the thread's resources are freed when it ends without anyone joining it.
  pthread_detach(pthread_self());
  auto* rec = static_cast<request_thread_arg*>(arg);
  const int fd = rec ? rec->socket : -1;
  delete rec;
  if (fd < 0) return nullptr;
  int slot;
  {
    VMutexLock lock(places_mutex);
    // admit has stored the descriptor in its place before the thread was created, so the search
    // finds it.
    slot = place_of(fd);
  }
  serve(fd, slot);
  return nullptr;
}

// ------------------------------------------------------------------ peers

namespace {

struct peer_seen {
  // Refusal is the default: a null, short or non-IPv4 address leaves this false.
  bool allowed = false;
  bool local = false;
  uint32_t addr = 0;
  char dotted[INET_ADDRSTRLEN] = "?";
};

// The peer check; closes a refused socket with its line.
peer_seen check_peer(int fd, const sockaddr* peer, socklen_t len) {
  peer_seen s;
  if (peer && len >= static_cast<socklen_t>(sizeof(sockaddr_in)) && peer->sa_family == AF_INET) {
    sockaddr_in in;
    // Copied into a sockaddr_in instead of read through a cast pointer, which avoids alignment and
    // aliasing trouble.
    std::memcpy(&in, peer, sizeof in);
    inet_ntop(AF_INET, &in.sin_addr, s.dotted, sizeof s.dotted);
    s.addr = ntohl(in.sin_addr.s_addr);
    const std::vector<peer_net> ifs = interface_nets();
    s.allowed = peer_allowed(s.addr, ifs, configured_peers());
    s.local = peer_is_local(s.addr, ifs);
  }
  if (!s.allowed) {
    console_line("plcgate: refused peer", "plcgate: refused peer %s\r\n", s.dotted);
    close(fd);
  }
  return s;
}

}  // namespace

bool accept_peer(int fd, const sockaddr* peer, socklen_t len) { return check_peer(fd, peer, len).allowed; }

// ------------------------------------------------------------------ accept path

namespace {

// Null stands for pthread_create; set_request_thread_create puts another function here.
std::atomic<thread_create_fn> thread_create{nullptr};
// The accept path's lines; start_request_thread holds accept_mutex.
VMutex accept_mutex;
console_limiter accept_console;

// A place that was taken over stays used until its thread ends, but no longer weighs on the
// limits.
bool counts(const place& p) { return p.used && !p.reclaimed; }

// When a place was last in use: its last whole request, else its start.
int64_t last_use(const place& p) {
  const int64_t f = p.last_frame.load();
  return f != 0 ? f : static_cast<int64_t>(p.since);
}

// The counted place (of peer, or of any local peer when peer is 0) that has
// carried no whole request for longest, at least kReclaimSilentSeconds; one
// that never carried a request goes first. -1 when none.
int silent_place(uint32_t peer, bool any_local, time_t now) {
  // The caller holds places_mutex, so the places cannot be handed out or released during the
  // search.
  int best = -1;
  for (int i = 0; i < kPlaceSlots; ++i) {
    const place& p = places[i];
    if (!counts(p) || (any_local ? !p.local : p.peer != peer)) continue;
    if (now - last_use(p) < kReclaimSilentSeconds) continue;
    if (best < 0) {
      best = i;
      continue;
    }
    const place& b = places[best];
    const bool pNever = p.last_frame.load() == 0, bNever = b.last_frame.load() == 0;
    if (pNever != bNever ? pNever : last_use(p) < last_use(b)) best = i;
  }
  return best;
}

void take_over(int slot, const peer_seen& newcomer, time_t now) {
  place& p = places[slot];
  // Set at once, so the place leaves the counts and cannot be picked a second time. The descriptor
  // is shut down but not closed, because its own thread still uses it and closes it.
  p.reclaimed = true;
  shutdown(p.fd, SHUT_RDWR);  // its thread sees the end and gives the place back
  char was[INET_ADDRSTRLEN] = "?";
  in_addr a{htonl(p.peer)};
  inet_ntop(AF_INET, &a, was, sizeof was);
  console_line("plcgate: silent connection closed",
               "plcgate: connection of %s silent for %lld s closed for a new one of %s\r\n", was,
               static_cast<long long>(now - last_use(p)), newcomer.dotted);
}

// A place for the newcomer under the limits (places_mutex held); -1, with
// its line, when it gets none.
int admit(const peer_seen& s, int fd, time_t now) {
  int total = 0, others = 0, same = 0;
  for (const place& p : places) {
    if (!counts(p)) continue;
    ++total;
    if (!p.local) ++others;
    if (p.peer == s.addr) ++same;
  }
  int reclaim = -1;
  // A peer at its limit can only replace a silent connection of its own, which leaves all the
  // totals as they were.
  if (same >= kPeerPlaces) {
    reclaim = silent_place(s.addr, false, now);
    if (reclaim < 0) {
      console_line("plcgate: peer at its limit", "plcgate: peer %s holds %d connections, new one closed\r\n", s.dotted,
                   same);
      return -1;
    }
  } else if (!s.local && others >= kMaxConnections - kLocalPlaces) {
    console_line("plcgate: other hosts at their limit",
                 "plcgate: %d connections of other hosts, new one of %s closed\r\n", others, s.dotted);
    return -1;
  } else if (total >= kMaxConnections) {
    // With every connection taken, only a local newcomer may replace one, and only a silent local
    // one. Any other is turned away.
    if (s.local) reclaim = silent_place(0, true, now);
    if (reclaim < 0) {
      console_line("plcgate: connections full", "plcgate: %d connections, new one closed\r\n", kMaxConnections);
      return -1;
    }
  }
  // The newcomer gets an unused entry, not the one being reclaimed, since the old thread still
  // works with that.
  int slot = -1;
  for (int i = 0; i < kPlaceSlots && slot < 0; ++i)
    if (!places[i].used) slot = i;
  if (slot < 0) {
    console_line("plcgate: connections full", "plcgate: %d connections, new one closed\r\n", kMaxConnections);
    return -1;
  }
  // Done only after a free entry was found, so no connection is closed for a newcomer that is then
  // refused.
  if (reclaim >= 0) take_over(reclaim, s, now);
  place& p = places[slot];
  p.used = true;
  p.reclaimed = false;
  p.local = s.local;
  p.peer = s.addr;
  p.fd = fd;
  p.since = now;
  // The stamp of an earlier user would otherwise pass as a request of this connection.
  p.last_frame.store(0);
  return slot;
}

}  // namespace

int request_connections() {
  VMutexLock lock(places_mutex);
  int n = 0;
  // Counts the places taken over too, as long as their threads have not ended.
  for (const place& p : places) n += p.used ? 1 : 0;
  return n;
}

void set_request_thread_create(thread_create_fn fn) { thread_create.store(fn); }

void reset_accept_console() {
  VMutexLock lock(accept_mutex);
  accept_console = console_limiter{};
}

// Takes over fd: on every false return it has been closed, here or in check_peer, and on success
// the new thread closes it.
bool start_request_thread(int fd, const sockaddr* peer, socklen_t len, int semid) {
  // Accepts run one at a time, which also guards accept_console.
  VMutexLock accepting(accept_mutex);
  console_scope scope(&accept_console);
  const peer_seen s = check_peer(fd, peer, len);
  if (!s.allowed) {
    std::fflush(stdout);
    return false;
  }
  int slot;
  {
    // Released before the thread is created, as request_thread takes the same lock to find its
    // place.
    VMutexLock lock(places_mutex);
    slot = admit(s, fd, board::panelTime());
  }
  if (slot < 0) {
    std::fflush(stdout);
    close(fd);
    return false;
  }
  auto* rec = new (std::nothrow) request_thread_arg{};
  if (!rec) {
    console_line("Malloc failed", "Malloc failed\r");
    std::fflush(stdout);
    release_place(slot);
    close(fd);
    return false;
  }
  rec->socket = fd;
  rec->semid = semid;
  std::memcpy(&rec->peer, peer, sizeof rec->peer);  // check_peer took it as IPv4
  const thread_create_fn create = thread_create.load();
  pthread_attr_t attr;
  bool started = false;
  if (pthread_attr_init(&attr) == 0) {
    pthread_attr_setstacksize(&attr, kRequestStackBytes);
    pthread_t tid;
    // Once started, the thread owns rec and deletes it, so rec must not be touched here any more;
    // only a failed start frees it below.
    started = (create ? create : pthread_create)(&tid, &attr, request_thread, rec) == 0;
    pthread_attr_destroy(&attr);
  }
  if (!started) {
    console_line("Create thread error", "Create thread error\r");
    std::fflush(stdout);
    delete rec;
    // Given back before the close, in the same order as at the end of serve.
    release_place(slot);
    close(fd);
  }
  return started;
}
