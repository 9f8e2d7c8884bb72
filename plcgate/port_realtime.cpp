// One-shot requests of a port thread: reads, writes and read-modify-writes,
// each taken and finished under `mutex` and performed without it.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "plcgate/plcgate_globals.h"
#include "plcgate/port_internal.h"
#include "plcgate/port_thread.h"
#include "plcgate/rw_operation.h"

using namespace port_detail;

namespace {

constexpr int kWriteTries = 3;
constexpr int32_t kRwFunctionMax = 255;
// Handled here as a write of 1 and then 0; codes 1 to 255 go through process_rw_operation instead.
constexpr int32_t kRwSetThenClear = 256;

// b0 b1 b2 b3 -> b2 b3 b0 b1 for each of n 4-byte items; its own inverse.
void swapWordPairs(uint8_t* p, int n) {
  for (int i = 0; i < n; ++i, p += 4) {
    uint8_t b0 = p[0], b1 = p[1];
    p[0] = p[2], p[1] = p[3], p[2] = b0, p[3] = b1;
  }
}

// The element count is not part of the request; callers pass reg_data_width in the PLC_IO. The
// address's reserved field carries the byte offset.
PLC_REQ requestOf(const VRegAddr& a) {
  PLC_REQ req{};
  req.plc_id = a.plc_id;
  req.reg_type = a.reg_type;
  req.reg_id = a.reg_id;
  req.start = static_cast<int32_t>(a.reg_addr_start);
  req.byte_offset = a.reserved;
  return req;
}

// A private copy of the request, taken under the mutex so that the slow driver calls can run
// without it. bytes is -1 when the block is empty or larger than the port buffer, and then nothing
// is sent.
struct job {
  VRegAddr addr{};
  int type = 0;
  rw_operation op{};
  int32_t bytes = 0;  // the block's data size
};

// Writes until the driver returns 0, up to tries times; the last result.
int writeTries(port_thread& t, PLC_REQ* req, PLC_IO* io, int tries) {
  int r = -1;
  for (int i = 0; i < tries; ++i)
    if ((r = port_write(t, req, io)) == PLC_RESULT_OK) break;
  return r;
}

int16_t doRead(port_thread& t, const job& j) {
  PLC_REQ req = requestOf(j.addr);
  PLC_IO io{static_cast<uint32_t>(j.addr.reg_data_width), t.io};
  // t.io still holds the request's own data here; clearing it keeps those bytes from passing as
  // values read.
  std::memset(t.io, 0, sizeof t.io);
  return driver_status(port_read(t, &req, &io));
}

int16_t doWrite(port_thread& t, const job& j) {
  PLC_REQ req = requestOf(j.addr);
  PLC_IO io{static_cast<uint32_t>(j.addr.reg_data_width), t.io};
  const int16_t status = driver_status(writeTries(t, &req, &io, t.can ? 1 : kWriteTries));
  // For example, driver 21 with unit 1 and type 4 is written but not patched into the cache. Type
  // 2 is exempt here too, unlike in the two functions below.
  const bool exempt = !t.can && driver_keeps_word_order_at_offset(t.rec.driver_no) && j.addr.addr_unit == 1 &&
                      (j.addr.reg_type == 2 || j.addr.reg_type == 4);
  if (status == kOrgValid && !exempt) refresh_writeOK_ORG(j.addr, t.io, j.bytes);
  return status;
}

int16_t doSetThenClear(port_thread& t, const job& j) {
  std::printf("1:rw function code 0x100\r\n");
  std::fflush(stdout);
  const bool patch = !t.can && !(driver_keeps_word_order_at_offset(t.rec.driver_no) && j.addr.addr_unit == 1 &&
                                 j.addr.reg_type == 4);
  std::memset(t.io, 0, sizeof t.io);
  t.io[0] = 1;
  if (patch) refresh_writeOK_ORG(j.addr, t.io, j.bytes);
  PLC_REQ req = requestOf(j.addr);
  PLC_IO io{static_cast<uint32_t>(j.addr.reg_data_width), t.io};
  int r = port_write(t, &req, &io);
  if (r == PLC_RESULT_OK) {
    std::memset(t.io, 0, sizeof t.io);
    // Only the clearing write is repeated, up to three times off the CAN port, so that one failed
    // call does not leave the 1 standing.
    r = writeTries(t, &req, &io, t.can ? 1 : kWriteTries);
  }
  const int16_t status = driver_status(r);
  // perform_realtime_req copies t.io back to the request on success, so the caller gets the final
  // zeros.
  std::memset(t.io, 0, sizeof t.io);
  if (status == kOrgValid && patch) refresh_writeOK_ORG(j.addr, t.io, j.bytes);
  return status;
}

int16_t doReadModifyWrite(port_thread& t, job& j) {
  PLC_REQ req = requestOf(j.addr);
  PLC_IO io{static_cast<uint32_t>(j.addr.reg_data_width), t.io};
  std::memset(t.io, 0, sizeof t.io);
  int r = port_read(t, &req, &io);
  // A failed read ends here, before anything is written from a buffer without valid data.
  if (r != PLC_RESULT_OK) return driver_status(r);

  const unsigned drv = t.rec.driver_no;
  const bool atOffset = !t.can && driver_keeps_word_order_at_offset(drv) && j.addr.addr_unit == 1 &&
                        j.addr.reg_type == 4;
  const bool swap = atOffset && driver_swaps_word_pairs(drv);
  uint32_t offset = atOffset ? j.addr.reserved : 0;
  // A double word that would run past the buffer is taken at its start instead, which also keeps
  // the remaining size passed below from going under zero.
  if (offset + 4 > kPortIoBytes) offset = 0;
  VRegAddr value = j.addr;
  // Starting inside the block costs one element: with width 2 and offset 2, 8 bytes are read and
  // the one double word at bytes 2 to 5 is worked on and written.
  if (offset != 0) value.reg_data_width = static_cast<int16_t>(value.reg_data_width - 1);
  if (swap) swapWordPairs(t.io + offset, 1);
  process_rw_operation(value, t.io + offset, kPortIoBytes - offset, &j.op);
  // Swapping again restores the driver's word order before the write. Only the first double word
  // at the offset is swapped.
  if (swap) swapWordPairs(t.io + offset, 1);

  // The write carries the elements the operation worked on.
  PLC_IO wio{static_cast<uint32_t>(value.reg_data_width), t.io + offset};
  r = port_write(t, &req, &wio);
  const int16_t status = driver_status(r);
  if (status == kOrgValid && !t.can && !atOffset) refresh_writeOK_ORG(j.addr, t.io, j.bytes);
  return status;
}

}  // namespace

// Takes one request in three steps: copy it under the mutex, perform it unlocked, store the
// outcome under the mutex. q is used again in the last step, so the request must stay in place
// until its status is set. True means a request was handled, even if it failed.
bool perform_realtime_req(port_thread& t) {
  realtime_req* q = check_realtime_link(t.rec.link_id);
  if (!q) return false;
  job j;
  {
    VMutexLock lock(mutex);
    j.addr = q->reg_addr;
    j.type = q->type;
    j.op = q->operation;
    const int64_t bytes = block_bytes(j.addr.reg_type, j.addr.reg_data_width);
    // Type 0 with width 12 gives 2 bytes, type 4 with width 3 gives 12. A zero or negative width
    // gives -1.
    j.bytes = bytes > 0 && bytes <= kPortIoBytes ? static_cast<int32_t>(bytes) : -1;
    std::memset(t.io, 0, sizeof t.io);
    if (j.bytes > 0) std::memcpy(t.io, q->data, static_cast<size_t>(std::min<int32_t>(q->data_len, j.bytes)));
  }

  // This status stands when the port cannot run, the size is bad, or the type or function code is
  // not handled below, such as function 0.
  int16_t status = kOrgFailed;
  const bool sendable = t.drv.can_run && j.bytes > 0;
  if (sendable) {
    switch (j.type) {
      case kRealRead: status = doRead(t, j); break;
      case kRealWrite: status = doWrite(t, j); break;
      case kRealReadModifyWrite:
        if (t.can) {
          std::printf("function code =%x\n", static_cast<unsigned>(j.op.function));
          std::fflush(stdout);
        }
        if (j.op.function == kRwSetThenClear)
          status = doSetThenClear(t, j);
        else if (j.op.function >= 1 && j.op.function <= kRwFunctionMax)
          status = doReadModifyWrite(t, j);
        break;
      default: break;
    }
  }

  VMutexLock lock(mutex);
  // Only successful reads and read-modify-writes return data, cut to the shorter of the request's
  // length and the block.
  if (status == kOrgValid && j.type != kRealWrite && j.bytes > 0)
    std::memcpy(q->data, t.io, static_cast<size_t>(std::min<int32_t>(q->data_len, j.bytes)));
  if (j.type == kRealReadModifyWrite) q->operation = j.op;
  // Set in the same locked section as the data and operation, so whoever sees the new status under
  // the mutex also sees the results.
  q->status = status;
  return true;
}
