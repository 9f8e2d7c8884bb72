// Answers of a communication server as the panel's link reads them. Byte 0
// picks the request kind (and for reads the data length the request asked
// for, for command 19 the address count); the rest is the answer, handed to
// the parser exactly as received, so any read past it is reported.
//   0: commands 1/2  1: 4/6  2: 5/7  3: 9/10  4: command 19
// Command-19 answers are also rebuilt as the answer to a full request of
// which (sel >> 4) masked addresses were left out (in front, or every other
// one when bit 3 is set).
// A selector whose low three bits are 5 feeds the serial receive instead:
// the rest is a series of reads, each a length byte and that many bytes (a
// length of 0 is a read that brought nothing).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "core/base/VPanelSleep.h"
#include "core/link/VComBase.h"
#include "core/link/VExComObj.h"
#include "core/link/VLinkFrame.h"
#include "core/link/VSerialObj.h"

namespace {
volatile unsigned sink;

void touch(const unsigned char* p, size_t n) {
  unsigned s = 0;
  for (size_t i = 0; i < n; ++i) s += p[i];
  sink = s;
}

void reply(uint8_t cmd, const unsigned char* a, size_t n, int expect) {
  const VLinkFrame::Reply r = VLinkFrame::parseReply(cmd, a, n, expect);
  if (r.outcome != VLinkFrame::Reply::kBad) sink = static_cast<unsigned>(VLinkFrame::statusKind(cmd, r));
  if (r.data) touch(r.data, r.dataLen);
}

void block(int count, const unsigned char* a, size_t n) {
  const VLinkFrame::BlockAnswer ans(a, n, count);
  if (!ans.valid()) return;
  for (int i = 0; i < ans.count(); ++i) {
    const unsigned char* data = nullptr;
    uint16_t len = 0;
    uint8_t code = 0;
    const int st = ans.recordStatus(i, &data, &len, &code);
    if (st == 1) touch(data, len);
    if (st == 0) sink = VLinkFrame::blockCodeKind(code);
    size_t pos, rlen;
    if (ans.record(i, &pos, &rlen)) touch(a + pos, rlen);
  }
}
// The answer's own count of kept addresses plus `removed` masked ones (link 1,
// whose panel-mask bit is set) make the full request.
void rebuild(int removed, bool interleave, const unsigned char* a, size_t n) {
  const int kept = n > 11 ? a[11] : 0;
  const int full = kept + removed;
  if (full < 1 || full > VLinkFrame::kMaxListAddrs) return;
  VExComObj::PlcMask.setBit(VPlcMask::kHmi, 1, true);
  std::vector<VRegAddr> addrs(static_cast<size_t>(full));
  int left = removed;
  for (int i = 0; i < full; ++i) {
    VRegAddr& x = addrs[static_cast<size_t>(i)];
    x = VRegAddr{};
    x.station = 2;
    x.addr_unit = 2;
    x.reg_type = 2;
    x.reg_id = 3;
    x.reg_addr_start = static_cast<uint32_t>(i);
    x.reg_data_width = 1;
    const bool out = left > 0 && (!interleave || i % 2 == 0 || full - i <= left);
    if (out) {
      x.deviceport_id = 1;
      --left;
    }
  }
  std::vector<unsigned char> req(VLinkFrame::kBufBytes);
  const size_t len = VLinkFrame::buildAddrList(VLinkFrame::kBlockRead, addrs.data(), full, req.data(), req.size());
  VComBase* item = len ? VComBase::AddItem(req.data(), static_cast<int>(len), 1, 0, 2, 0) : nullptr;
  if (item) {
    item->calSelBuf();
    std::vector<unsigned char> out(VComBase::kAnswerBytes);
    const int m = item->rebuildRecvBuf(a, static_cast<int>(n), out.data());
    if (m > 0) block(full, out.data(), static_cast<size_t>(m));
  }
  VComBase::releaseAllItems();
}
// A serial line whose reads hand out the pieces of the input.
class PieceLine : public VSerialObj {
 public:
  std::deque<std::vector<unsigned char>> pieces;
  ssize_t recving(int, void* buf, size_t n) override {
    if (pieces.empty()) return 0;
    std::vector<unsigned char>& p = pieces.front();
    const size_t k = n < p.size() ? n : p.size();
    if (k) std::memcpy(buf, p.data(), k);
    p.erase(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(k));
    if (p.empty()) pieces.pop_front();
    return static_cast<ssize_t>(k);
  }
};

void noSleep(uint32_t) {}

void serialPieces(const unsigned char* a, size_t n) {
  setPanelSleepHook(noSleep);
  PieceLine line;
  for (size_t i = 0; i < n;) {
    const size_t len = a[i++];
    const size_t k = len < n - i ? len : n - i;
    line.pieces.emplace_back(a + i, a + i + k);
    i += k;
  }
  std::vector<unsigned char> ans(VLinkFrame::kBufBytes);
  const int t = line.recvPack(ans.data());
  if (t > 0) {
    if (static_cast<size_t>(t) > VSerialObj::kEnvelopeBytes) __builtin_trap();
    touch(ans.data(), static_cast<size_t>(t) - VSerialObj::kEnvelopeOverhead);
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t sel = data[0];
  if ((sel & 0x07) == 5) {
    serialPieces(data + 1, size - 1);
    return 0;
  }
  // The answer in a block of its own size, so reads past it are findings.
  const std::vector<unsigned char> answer(data + 1, data + size);
  const unsigned char* a = answer.data();
  const size_t n = answer.size();
  const bool second = (sel >> 3) & 1;
  VLinkFrame::frameSize(a, n);
  switch (sel % 5) {
    case 0: reply(second ? VLinkFrame::kUnregister : VLinkFrame::kRegister, a, n, -1); break;
    case 1: reply(second ? VLinkFrame::kPollRead : VLinkFrame::kRead, a, n, (sel >> 4) * 2); break;
    case 2: reply(second ? VLinkFrame::kPollWrite : VLinkFrame::kWrite, a, n, -1); break;
    case 3: reply(second ? VLinkFrame::kPollRmw : VLinkFrame::kRmw, a, n, -1); break;
    default:
      block(second ? -1 : (sel >> 4), a, n);
      rebuild(sel >> 4, second, a, n);
      break;
  }
  VLinkFrame::Request rq;
  if (VLinkFrame::parseRequest(a, n, &rq) && rq.list) touch(rq.list, 16 * static_cast<size_t>(rq.count));
  return 0;
}
