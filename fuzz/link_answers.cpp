// Answers of a communication server as the panel's link reads them. Byte 0
// picks the request kind (and for reads the data length the request asked
// for, for command 19 the address count); the rest is the answer, handed to
// the parser exactly as received, so any read past it is reported.
//   0: commands 1/2  1: 4/6  2: 5/7  3: 9/10  4: command 19
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/VLinkFrame.h"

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
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t sel = data[0];
  // The answer in a block of its own size, so reads past it are findings.
  const std::vector<unsigned char> answer(data + 1, data + size);
  const unsigned char* a = answer.data();
  const size_t n = answer.size();
  const bool second = (sel >> 3) & 1;
  VLinkFrame::frameSize(a, n);
  switch (sel % 5) {
    case 0:
      reply(second ? VLinkFrame::kUnregister : VLinkFrame::kRegister, a, n, -1);
      break;
    case 1:
      reply(second ? VLinkFrame::kPollRead : VLinkFrame::kRead, a, n, (sel >> 4) * 2);
      break;
    case 2:
      reply(second ? VLinkFrame::kPollWrite : VLinkFrame::kWrite, a, n, -1);
      break;
    case 3:
      reply(second ? VLinkFrame::kPollRmw : VLinkFrame::kRmw, a, n, -1);
      break;
    default:
      block(second ? -1 : (sel >> 4), a, n);
      break;
  }
  VLinkFrame::Request rq;
  if (VLinkFrame::parseRequest(a, n, &rq) && rq.list) touch(rq.list, 16 * static_cast<size_t>(rq.count));
  return 0;
}
