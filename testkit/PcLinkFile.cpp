// pclink's file transfers: download (0x10..0x12 with the chunk answers) and
// upload (0x17, 0x13..0x15, the final 0x16, then 0x45).
#include <cstdio>
#include <fstream>
#include <iterator>

#include "core/base/VSettings.h"
#include "testkit/PcLink.h"

namespace testkit::pclink {

namespace {

// The command is byte [4] of a frame, in requests and answers alike. kUpEnd and kChunk are used
// here just to recognise answers; no request is made with them.
constexpr uint8_t kStart = 0x10, kData = 0x11, kEnd = 0x12, kPassword = 0x13, kSize = 0x14, kUpData = 0x15,
                  kUpEnd = 0x16, kSelect = 0x17, kChunk = 0x1F, kEndUpload = 0x45;
// Counts the sends in total, not the repeats after the first one.
constexpr int kTries = 3;
// Data bytes in one download packet; the two-byte packet number and the frame come on top.
constexpr size_t kUdpPacket = 4096;
constexpr size_t kOtherPacket = 1024;  // fits the serial, USB and FIFO receivers

// High byte first. Bits above the low 16 are dropped by the casts, so callers keep the value in
// range.
void be16(Bytes& b, unsigned v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
void be32(Bytes& b, uint32_t v) {
  be16(b, v >> 16);
  be16(b, v & 0xFFFF);
}
// The caller must have checked the frame's size, since nothing here tests at + 1.
unsigned get16(const Bytes& b, size_t at) { return b[at] << 8 | b[at + 1]; }
uint32_t get32(const Bytes& b, size_t at) { return uint32_t{get16(b, at)} << 16 | get16(b, at + 2); }

// A transfer answer (command, packet, status) or nothing.
bool transferAnswer(const Bytes& a, uint8_t command, unsigned* packet, int* status) {
  // The nine bytes hold the command at [4], the packet number at [5..6] and the status at [7]. The
  // outputs are written only when the answer fits, so a caller that sets status to -1 beforehand
  // can tell "no usable answer" from a refusal.
  if (a.size() != 9 || !frameWellFormed(a) || a[4] != command) return false;
  *packet = get16(a, 5);
  *status = a[7];
  return true;
}

// Every tenth of the way once: "download NAME: 12/40 packets (30%)".
struct Progress {
  const char* what;
  std::string name;
  unsigned total;
  // -1 equals no tenth from 0 to 10, so the first call prints a line.
  int shown = -1;
  void at(unsigned done, std::FILE* err) {
    // Computed in 64 bits so that 10 * done cannot overflow. With 12 packets, 1 done gives tenth 0
    // and 2 done give 20 / 12 = 1, a new line.
    const int tenth = total ? static_cast<int>(10ull * done / total) : 10;
    if (tenth == shown) return;
    shown = tenth;
    std::fprintf(err, "%s %s: %u/%u packets (%u%%)\n", what, name.c_str(), done, total,
                 total ? static_cast<unsigned>(100ull * done / total) : 100u);
  }
};

// The request sent until an answer comes (at most kTries times).
Bytes ask(Link& link, const Bytes& frame, int timeoutMs) {
  // Just an empty answer leads to a repeat. A malformed or refusing answer goes back at once and
  // the caller judges it.
  for (int i = 0; i < kTries; ++i) {
    Bytes a = link.request(frame, timeoutMs);
    if (!a.empty()) return a;
  }
  return {};
}

// A negative status stands for silence and also for an answer of the wrong form. The result 1 lets
// callers return this call directly as their own failure.
int fail(std::FILE* err, const char* what, const std::string& name, const char* step, int status) {
  if (status < 0)
    std::fprintf(err, "%s %s: no answer to %s\n", what, name.c_str(), step);
  else
    std::fprintf(err, "%s %s: %s refused, status %d\n", what, name.c_str(), step, status);
  return 1;
}

int download(const std::vector<std::string>& rest, const Options& options, std::FILE* out, std::FILE* err) {
  std::string file, name;
  for (size_t i = 0; i < rest.size(); ++i) {
    // An "--as" without a value fails this test and the next one, which takes no name beginning
    // with "--", so it ends in usage.
    if (rest[i] == "--as" && i + 1 < rest.size())
      name = rest[++i];
    else if (file.empty() && rest[i].rfind("--", 0) != 0)
      file = rest[i];
    else
      return usage(err);
  }
  if (file.empty()) return usage(err);
  // Keeps what follows the last slash. Without a slash rfind gives npos, npos + 1 wraps to 0 and
  // the whole string is the name.
  if (name.empty()) name = file.substr(file.rfind('/') + 1);
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::fprintf(err, "pclink: cannot read %s\n", file.c_str());
    return 1;
  }
  // The outer parentheses keep this from being parsed as a function declaration. The file is read
  // whole because the start request already carries its size.
  const Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t per = options.channel == Channel::Udp ? kUdpPacket : kOtherPacket;
  // Rounds up: 10000 bytes at 4096 per packet give 14095 / 4096 = 3. An empty file gives 0, so the
  // end follows the start directly.
  const size_t count = (data.size() + per - 1) / per;
  // The start and end requests count as packets too, and numbers and total travel in 16 bits,
  // which leaves room for 65533 data packets.
  if (count + 2 > 0xFFFF || data.size() > 0xFFFFFFFFu) {
    std::fprintf(err, "pclink: %s is too large\n", file.c_str());
    return 1;
  }
  const unsigned total = static_cast<unsigned>(count + 2);
  std::string why;
  const std::unique_ptr<Link> link = Link::open(options.channel, options.where, &why);
  if (!link) {
    std::fprintf(err, "pclink: %s\n", why.c_str());
    return 1;
  }
  const char* what = "download";
  unsigned packet = 0;
  int status = -1;

  // Packet number 0, the size in four bytes, the packet total in two, then the name without a
  // terminating zero.
  Bytes start;
  be16(start, 0);
  be32(start, static_cast<uint32_t>(data.size()));
  be16(start, total);
  start.insert(start.end(), name.begin(), name.end());
  if (!transferAnswer(ask(*link, makeFrame(kStart, start), options.timeoutMs), kStart, &packet, &status) || status != 1)
    return fail(err, what, name, "start", status);

  Progress progress{what, name, total};
  progress.at(1, err);
  uint32_t sum = 0;
  for (uint8_t b : data) sum += b;
  // Number 0 was the start, so data runs from 1 to count and the end takes count + 1. For 10000
  // bytes over UDP that is 0, 1 to 3, and 4, with total 5.
  for (unsigned p = 1; p <= count; ++p) {
    const size_t from = (p - 1) * per;
    Bytes d;
    be16(d, p);
    // The last packet is cut at the end of the data: 10000 bytes leave 1808 for the third one.
    d.insert(d.end(), data.begin() + static_cast<long>(from),
             data.begin() + static_cast<long>(std::min(data.size(), from + per)));
    // Without this reset the 1 of the previous packet would remain, and a silent panel would be
    // reported as a refusal with status 1.
    status = -1;
    if (!transferAnswer(ask(*link, makeFrame(kData, d), options.timeoutMs), kData, &packet, &status) || status != 1)
      return fail(err, what, name, "data", status);
    progress.at(p + 1, err);
  }

  // The end: one request (a second one is not answered), then the answers
  // of the write until the final one.
  Bytes e;
  be16(e, total - 1);
  be32(e, sum);
  Bytes a = link->request(makeFrame(kEnd, e), options.timeoutMs);
  // Chunk answers and status 2 keep the loop going, status 1 ends it, and anything else fails.
  // Each receive gets the full timeout again, so a long write may take more than timeoutMs
  // altogether.
  for (;;) {
    if (a.size() == 10 && frameWellFormed(a) && a[4] == kChunk) {
      std::fprintf(err, "%s %s: chunk %u of %u written\n", what, name.c_str(), get16(a, 7), get16(a, 5));
    } else {
      status = -1;
      if (!transferAnswer(a, kEnd, &packet, &status)) return fail(err, what, name, "end", -1);
      if (status == 1) break;
      if (status != 2) return fail(err, what, name, "end", status);
      std::fprintf(err, "%s %s: writing\n", what, name.c_str());
    }
    a = link->receive(options.timeoutMs);
  }
  progress.at(total, err);
  std::fprintf(out, "downloaded %s as %s: %zu bytes, sum %u\n", file.c_str(), name.c_str(), data.size(), sum);
  return 0;
}

int upload(const std::vector<std::string>& rest, const Options& options, std::FILE* out, std::FILE* err) {
  std::string name, digits, file;
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == "--password" && i + 1 < rest.size())
      digits = rest[++i];
    else if (rest[i] == "-o" && i + 1 < rest.size())
      file = rest[++i];
    else if (name.empty() && rest[i].rfind("-", 0) != 0)
      name = rest[i];
    else
      return usage(err);
  }
  // The length limit keeps the digits inside the default value they are copied over below. No
  // digits at all is allowed and sends the default unchanged.
  if (name.empty() || file.empty() || digits.size() > static_cast<size_t>(settings::kDefaultUpLdPasWdLen) ||
      digits.find_first_not_of("0123456789") != std::string::npos)
    return usage(err);
  std::string why;
  const std::unique_ptr<Link> link = Link::open(options.channel, options.where, &why);
  if (!link) {
    std::fprintf(err, "pclink: %s\n", why.c_str());
    return 1;
  }
  const char* what = "upload";
  const Bytes sel = ask(*link, makeFrame(kSelect, Bytes(name.begin(), name.end())), options.timeoutMs);
  // This answer has no packet number: it is seven bytes with the status at [5], so transferAnswer
  // would reject it.
  if (sel.size() != 7 || !frameWellFormed(sel) || sel[4] != kSelect) return fail(err, what, name, "select", -1);
  // Both 1 and 2 let the transfer go on. With 2 and no digits a notice is printed, and the default
  // value is still sent.
  if (sel[5] != 1 && sel[5] != 2) return fail(err, what, name, "select", sel[5]);
  if (sel[5] == 2 && digits.empty()) std::fprintf(err, "%s %s: the panel asks for a password\n", what, name.c_str());

  // Ten bytes: the default value overwritten from its start by the digits.
  Bytes pw;
  be16(pw, 1);
  pw.insert(pw.end(), settings::kDefaultUpLdPasWd, settings::kDefaultUpLdPasWd + settings::kDefaultUpLdPasWdLen);
  // The offset 2 skips the packet number. Digits "12" replace the first two characters and leave
  // the rest of the default.
  std::copy(digits.begin(), digits.end(), pw.begin() + 2);
  unsigned packet = 0;
  int status = -1;
  if (!transferAnswer(ask(*link, makeFrame(kPassword, pw), options.timeoutMs), kPassword, &packet, &status) ||
      status != 1)
    return fail(err, what, name, "password", status);

  Bytes req;
  be16(req, 0);
  const Bytes sz = ask(*link, makeFrame(kSize, req), options.timeoutMs);
  // Fourteen bytes: the packet number at [5..6], the file size at [7..10] and the packet total at
  // [11..12].
  if (sz.size() != 14 || !frameWellFormed(sz) || sz[4] != kSize) return fail(err, what, name, "size", -1);
  const uint32_t size = get32(sz, 7);
  const unsigned total = get16(sz, 11);
  // Packet numbers 0 and 1 went to the size and password requests, so the final packet, total - 1,
  // must be at least 2.
  if (total < 3) return fail(err, what, name, "size", -1);
  Progress progress{what, name, total};
  progress.at(2, err);
  Bytes data;
  // Data packets are 2 to total - 2. A total of 6 asks for 2, 3 and 4 and leaves 5 for the final
  // one; a total of 3 has no data packets.
  for (unsigned n = 2; n + 2 <= total; ++n) {
    Bytes r;
    be16(r, n);
    const Bytes a = ask(*link, makeFrame(kUpData, r), options.timeoutMs);
    // Eight bytes is a frame with no data. The number must match so that a late answer to a
    // repeated request is not appended as the next piece.
    if (a.size() < 8 || !frameWellFormed(a) || a[4] != kUpData || get16(a, 5) != n)
      return fail(err, what, name, "data", -1);
    data.insert(data.end(), a.begin() + 7, a.end() - 1);
    progress.at(n + 1, err);
  }
  Bytes r;
  be16(r, total - 1);
  // The last packet is requested as data but answered with kUpEnd, carrying the byte sum at
  // [7..10].
  const Bytes fin = ask(*link, makeFrame(kUpData, r), options.timeoutMs);
  if (fin.size() != 12 || !frameWellFormed(fin) || fin[4] != kUpEnd) return fail(err, what, name, "end", -1);
  uint32_t sum = 0;
  for (uint8_t b : data) sum += b;
  if (data.size() != size || sum != get32(fin, 7)) {
    std::fprintf(err, "%s %s: %zu bytes with sum %u, the panel announced %u bytes with sum %u\n", what, name.c_str(),
                 data.size(), sum, size, get32(fin, 7));
    return 1;
  }
  progress.at(total, err);
  // The answer is ignored, since the data is already complete and checked. A size or sum mismatch
  // returns before this request and before the output file is touched.
  link->request(makeFrame(kEndUpload), options.timeoutMs);
  std::ofstream o(file, std::ios::binary | std::ios::trunc);
  o.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  // Flushing here brings buffered write errors to light. A file that could not be opened also ends
  // up here, as its stream is already in a failed state.
  if (!o.flush()) {
    std::fprintf(err, "pclink: cannot write %s\n", file.c_str());
    return 1;
  }
  std::fprintf(out, "uploaded %s to %s: %u bytes, sum %u\n", name.c_str(), file.c_str(), size, sum);
  return 0;
}

}  // namespace

// -1 tells the caller that the command belongs elsewhere; nothing has been opened or sent then.
int runFileCommand(const std::string& command, const std::vector<std::string>& rest, const Options& options,
                   std::FILE* out, std::FILE* err) {
  if (command == "download") return download(rest, options, out, err);
  if (command == "upload") return upload(rest, options, out, err);
  return -1;
}

}  // namespace testkit::pclink
