/*
 * Speaks a framed request and answer protocol over UDP, a serial or USB line, or a pair of FIFOs,
 * and wraps it in a command line tool. Arguments become options and a command; the command becomes
 * a frame, which goes out over a freshly opened link, and the answer is cut out of the incoming
 * bytes and printed. All channels use non-blocking descriptors, so waiting is done with poll
 * against a deadline. A link keeps unread bytes between calls, and a new request throws them away
 * first.
 */
#include "testkit/PcLink.h"

#include "core/base/VSettings.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace testkit::pclink {

namespace {

constexpr int kMaxFrame = 0xFFFF;
constexpr int kUsbPadWaitMs = 50;

// Uses the steady clock, so setting the system time does not shift a deadline.
int nowMs() {
  using namespace std::chrono;
  return static_cast<int>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int openUdp(const std::string& where, std::string* error) {
  // The last colon splits host from port, and neither side may be empty.
  const size_t colon = where.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == where.size()) {
    *error = "expected HOST:PORT";
    return -1;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* res = nullptr;
  const std::string host = where.substr(0, colon), port = where.substr(colon + 1);
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &res) != 0 || !res) {
    *error = "cannot resolve " + where;
    return -1;
  }
  // Connecting the socket fixes the peer, so plain read and write work as on the other channels
  // and datagrams from other senders are not delivered.
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0 || connect(fd, res->ai_addr, res->ai_addrlen) != 0) {
    *error = std::string("cannot reach ") + where + ": " + std::strerror(errno);
    // The message was built before this close, which could change errno.
    if (fd >= 0) close(fd);
    freeaddrinfo(res);
    return -1;
  }
  freeaddrinfo(res);
  return fd;
}

int openLine(const std::string& path, std::string* error) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *error = "cannot open " + path + ": " + std::strerror(errno);
    return -1;
  }
  termios t{};
  // Raw mode stops the terminal layer from echoing or translating frame bytes. A path that is not
  // a terminal fails the query and is used as it is.
  if (tcgetattr(fd, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
  }
  return fd;
}

}  // namespace

// The length counts the whole frame: two start bytes, two length bytes, the command, the data and
// the sum. Command 0x03 without data gives 5A A5 00 06 03 08, as the bytes before the sum add up
// to 0x108. Data must stay within 65529 bytes to fit the 16-bit length.
Bytes makeFrame(uint8_t command, const Bytes& data) {
  const size_t len = data.size() + 6;
  // Sized once and filled in place (g++ 12 at -O2 misreads a range insert
  // into the five-byte head as out of bounds).
  Bytes f(len - 1);
  f[0] = 0x5A;
  f[1] = 0xA5;
  f[2] = static_cast<uint8_t>(len >> 8);
  f[3] = static_cast<uint8_t>(len);
  f[4] = command;
  std::copy(data.begin(), data.end(), f.begin() + 5);
  unsigned sum = 0;
  for (uint8_t b : f) sum += b;
  f.push_back(static_cast<uint8_t>(sum));
  return f;
}

// Accepts exactly one frame: the stored length must equal the size, so trailing bytes fail too.
// The size test comes first because the later ones index into the head.
bool frameWellFormed(const Bytes& f) {
  if (f.size() < 6 || f[0] != 0x5A || f[1] != 0xA5) return false;
  if ((static_cast<size_t>(f[2]) << 8 | f[3]) != f.size()) return false;
  unsigned sum = 0;
  for (size_t i = 0; i + 1 < f.size(); ++i) sum += f[i];
  return static_cast<uint8_t>(sum) == f.back();
}

std::string hex(const Bytes& bytes) {
  std::string s;
  char b[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(b, sizeof b, i ? " %02X" : "%02X", bytes[i]);
    s += b;
  }
  return s;
}

// Separators are skipped anywhere, even inside a pair, so "5 A" reads as 5A. An odd number of
// digits fails. Empty text succeeds with no bytes, and after a failure *out may hold the bytes
// read so far.
bool parseHex(const std::string& text, Bytes* out) {
  out->clear();
  int high = -1;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == ':' || c == ',') continue;
    const int d = hexDigit(c);
    if (d < 0) return false;
    if (high < 0) {
      high = d;
    } else {
      out->push_back(static_cast<uint8_t>(high << 4 | d));
      high = -1;
    }
  }
  return high < 0;
}

// An identity answer has 30 bytes: 12 are taken from offset 7 and 8 from offset 19. Bytes 6, 27
// and 28 are not looked at, and *id is left alone on failure.
bool decodeInfo(const Bytes& a, Identity* id) {
  if (a.size() != 30 || !frameWellFormed(a) || a[4] != 0x03 || a[5] != 1) return false;
  std::memcpy(id->versions, a.data() + 7, 12);
  std::memcpy(id->firmware, a.data() + 19, 8);
  return true;
}

int openDescriptor(Channel channel, const std::string& where, std::string* error) {
  if (channel == Channel::Udp) return openUdp(where, error);
  if (channel != Channel::Fifo) return openLine(where, error);
  *error = "a FIFO pair takes two descriptors";
  return -1;
}

std::unique_ptr<Link> Link::open(Channel channel, const std::string& where, std::string* error) {
  switch (channel) {
    case Channel::Udp:
    case Channel::Serial:
    case Channel::Usb: {
      const int fd = openDescriptor(channel, where, error);
      // One descriptor serves both directions here; the link takes ownership of it.
      return fd < 0 ? nullptr : std::make_unique<Link>(channel, fd, fd);
    }
    case Channel::Fifo: {
      const std::string toServo = where + "/fifo.2", fromServo = where + "/fifo.1";
      // A non-blocking open for reading succeeds even without a writer, so this end can be opened
      // first.
      const int rd = ::open(fromServo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      if (rd < 0) {
        *error = "cannot open " + fromServo + ": " + std::strerror(errno);
        return nullptr;
      }
      // Without servo reading, a FIFO opened for writing does not open.
      const int wr = ::open(toServo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (wr < 0) {
        *error = "cannot open " + toServo + ": " + std::strerror(errno);
        // No link owns the read end yet, so it has to be closed by hand.
        close(rd);
        return nullptr;
      }
      return std::make_unique<Link>(channel, rd, wr);
    }
  }
  return nullptr;
}

Link::Link(Channel channel, int readFd, int writeFd) : channel_(channel), readFd_(readFd), writeFd_(writeFd) {}

Link::~Link() {
  if (readFd_ >= 0) close(readFd_);
  // When both directions share a descriptor, a second close could hit an unrelated file that has
  // been given the same number.
  if (writeFd_ >= 0 && writeFd_ != readFd_) close(writeFd_);
}

// Continues after partial writes until all bytes are out. The two-second limit covers the whole
// call but is checked just when a write makes no progress.
bool Link::send(const Bytes& bytes) {
  size_t at = 0;
  const int deadline = nowMs() + 2000;
  while (at < bytes.size()) {
    const ssize_t n = write(writeFd_, bytes.data() + at, bytes.size() - at);
    if (n > 0) {
      at += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
    if (nowMs() > deadline) return false;
    pollfd p{writeFd_, POLLOUT, 0};
    // The short wait returns to the loop regularly, so the deadline is noticed even if the line
    // stays blocked.
    poll(&p, 1, 20);
  }
  return true;
}

// Does at most one read and appends what came to pending_. A timeout, an error and the end of the
// stream all give false; a negative timeout polls once without waiting.
bool Link::fill(int timeoutMs) {
  pollfd p{readFd_, POLLIN, 0};
  if (poll(&p, 1, timeoutMs < 0 ? 0 : timeoutMs) <= 0) return false;
  uint8_t buf[8192];
  const ssize_t n = read(readFd_, buf, sizeof buf);
  if (n <= 0) return false;
  pending_.insert(pending_.end(), buf, buf + n);
  return true;
}

// Returns the next frame by its length field, without checking the sum, or nothing on timeout or
// when the reading fails. Bytes behind the frame stay in pending_ for the next call.
Bytes Link::receive(int timeoutMs) {
  const int deadline = nowMs() + timeoutMs;
  for (;;) {
    // Bytes before a start (the pad of a 64-byte answer, noise) go.
    size_t start = 0;
    while (start < pending_.size() &&
           !(pending_[start] == 0x5A && (start + 1 == pending_.size() || pending_[start + 1] == 0xA5)))
      ++start;
    // A lone 5A at the very end is kept, since its A5 may come with the next read.
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(start));
    if (pending_.size() >= 4) {
      const size_t len = static_cast<size_t>(pending_[2]) << 8 | pending_[3];
      if (len < 6 || len > kMaxFrame) {
        // Dropping one byte restarts the search right behind the false start: after 5A A5 00 02
        // the scan goes on at A5, so a real frame further on is still found.
        pending_.erase(pending_.begin());  // not a start after all
        continue;
      }
      if (pending_.size() >= len) {
        Bytes f(pending_.begin(), pending_.begin() + static_cast<long>(len));
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(len));
        if (channel_ == Channel::Usb && len == 64) {
          // The pad may come in a later read than the frame, so it gets a short wait of its own.
          // Just a zero is removed; a 5A here would already belong to the next frame.
          if (pending_.empty()) fill(kUsbPadWaitMs);
          if (!pending_.empty() && pending_[0] == 0) pending_.erase(pending_.begin());
        }
        return f;
      }
    }
    // Each read gets just the time that is left, so a stream of noise cannot prolong the call.
    // Bytes already buffered are examined before the time is, even with a timeout of 0.
    const int left = deadline - nowMs();
    if (left <= 0 || !fill(left)) return {};
  }
}

Bytes Link::request(const Bytes& frame, int timeoutMs) {
  // Without this, a late answer to an earlier request would be returned as the answer to this one.
  pending_.clear();
  while (fill(0)) pending_.clear();  // stale answers
  if (!send(frame)) return {};
  return receive(timeoutMs);
}

// ------------------------------------------------------------------ command

namespace {

const char* const kUsage =
    "usage: pclink --udp HOST:PORT | --serial PTY | --usb PTY | --fifo APPDIR [--protocol 1|2] [--tag T]\n"
    "              [--timeout MS] COMMAND\n"
    "commands: info | raw HEX\n"
    "  | enter download|simulation|setup | end | serial | allow-write | fast-poll | end-upload | reboot\n"
    "  | direct PORT:MODE:BAUD:BITS:STOP:PARITY PORT:MODE:BAUD:BITS:STOP:PARITY | direct-exit | com-test N\n"
    "  | screen-test SEL TOP BOTTOM\n"
    "  | comm get|set PORT HEX | drivers | sim-drivers | driver N | sim-driver N | lpt | macros|fonts [LOWEST MOST]\n"
    "  | file-size NAME | net get ip|mac|netmask | net set ip A.B.C.D PORT|mac XX:..:XX|netmask A.B.C.D\n"
    "  | recipe read ADDR LEN [FILE]|write ADDR HEX|@FILE|size | version ITEM VALUE | display N | clear-log [N]\n"
    "  | delete macros|fonts|drivers LOWEST | rtc [now|YYYY-MM-DD HH:MM:SS]\n"
    "  | tunnel IP:PORT HEX | load-pkg PATH [NUMBER] | audio-test VOLUME | hostslave read REG COUNT\n"
    "  | hostslave write REG VALUE...\n"
    "  | download FILE [--as NAME] | upload NAME [--password DIGITS] -o FILE\n";

unsigned le16(const uint8_t* p) { return p[0] | p[1] << 8; }
// The payload values are low byte first, unlike the frame's length field.
unsigned long le32(const uint8_t* p) { return le16(p) | static_cast<unsigned long>(le16(p + 2)) << 16; }

}  // namespace

// Returns 2, which sets wrong arguments apart from the 1 of a failed request.
int usage(std::FILE* err) {
  std::fputs(kUsage, err);
  return 2;
}

// Opens a link for this one request and closes it on return. An empty result means failure, with
// the reason already written to err, so callers need not print another.
Bytes exchange(const Options& options, const Bytes& request, std::FILE* out, std::FILE* err) {
  std::string why;
  const std::unique_ptr<Link> link = Link::open(options.channel, options.where, &why);
  if (!link) {
    std::fprintf(err, "pclink: %s\n", why.c_str());
    return {};
  }
  const Bytes answer = link->request(request, options.timeoutMs);
  if (answer.empty()) {
    std::fprintf(err, "pclink: no answer within %d ms\n", options.timeoutMs);
    return {};
  }
  std::fprintf(out, "answer: %s\n", hex(answer).c_str());
  // The bytes have been printed by now, so a damaged answer can still be inspected.
  if (!frameWellFormed(answer)) {
    std::fprintf(err, "pclink: bad answer sum\n");
    return {};
  }
  return answer;
}

int reportStatus(const Bytes& answer, std::FILE* out) {
  // A standard answer's status: 0 is a refusal.
  if (answer.size() == 7) {
    std::fprintf(out, "command 0x%02X status %u\n", answer[4], answer[5]);
    return answer[5] == 0 ? 1 : 0;
  }
  std::fprintf(out, "command 0x%02X, %zu bytes\n", answer[4], answer.size());
  return 0;
}

// Reads options up to the first word without "--", takes that word as the command and passes the
// rest on. The result is 0 for success, 1 for a failed or refused request and 2 for wrong usage in
// the cases handled here; a command group returns its own code.
int runCommand(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  Options options;
  options.tag.assign(settings::kLinkTag, settings::kLinkTagLen);
  size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Options behind the command word, such as --as or -o, are left for the command itself.
    if (a.rfind("--", 0) != 0) break;
    if (i + 1 >= args.size()) return usage(err);
    const std::string& v = args[++i];
    if (a == "--udp" || a == "--serial" || a == "--usb" || a == "--fifo") {
      // A second channel option is refused, so the link's target is unambiguous.
      if (!options.where.empty()) return usage(err);
      options.channel = a == "--udp"      ? Channel::Udp
                        : a == "--serial" ? Channel::Serial
                        : a == "--usb"    ? Channel::Usb
                                          : Channel::Fifo;
      options.where = v;
    } else if (a == "--protocol") {
      if (v != "1" && v != "2") return usage(err);
      options.protocol = v[0] - '0';
    } else if (a == "--tag") {
      if (v.size() != 5) return usage(err);
      options.tag = v;
    } else if (a == "--timeout") {
      char* end = nullptr;
      const long ms = std::strtol(v.c_str(), &end, 10);
      // The end pointer catches trailing text as in "50x"; an empty value parses as 0 and fails
      // the lower bound.
      if (!end || *end || ms < 1 || ms > 60000) return usage(err);
      options.timeoutMs = static_cast<int>(ms);
    } else {
      return usage(err);
    }
  }
  if (options.where.empty() || i >= args.size()) return usage(err);
  const std::string command = args[i++];
  const std::vector<std::string> rest(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  // Each group is asked in turn, and a negative code means that the command is not one of its own.
  // The two commands below are reached when all four have declined.
  for (auto group : {runStateCommand, runDataCommand, runNetCommand, runFileCommand}) {
    const int code = group(command, rest, options, out, err);
    if (code >= 0) return code;
  }
  Bytes request;
  if (command == "info") {
    if (!rest.empty()) return usage(err);
    request = makeFrame(0x03);
  } else if (command == "raw") {
    // The bytes go out exactly as typed, with no head or sum added, so malformed frames can be
    // sent too.
    if (rest.size() != 1 || !parseHex(rest[0], &request) || request.empty()) return usage(err);
  } else {
    return usage(err);
  }
  const Bytes answer = exchange(options, request, out, err);
  if (answer.empty()) return 1;
  if (command == "info") {
    Identity id;
    if (!decodeInfo(answer, &id)) {
      std::fprintf(err, "pclink: not an identity answer\n");
      return 1;
    }
    // The raw bytes are printed before they are interpreted; bytes 0 and 1 appear in this dump
    // alone.
    std::fprintf(out, "eeprom 0..11: %s\n", hex(Bytes(id.versions, id.versions + 12)).c_str());
    std::fprintf(out, "eeprom 200..207: %s\n", hex(Bytes(id.firmware, id.firmware + 8)).c_str());
    std::fprintf(out, "hardware revision %u, gui version %u, plcgate version %u, servo version %u, user data %u\n",
                 le16(id.versions + 2), le16(id.versions + 4), le16(id.versions + 6), le16(id.versions + 8),
                 le16(id.versions + 10));
    std::fprintf(out, "firmware values %lu %lu\n", le32(id.firmware), le32(id.firmware + 4));
    return 0;
  }
  return reportStatus(answer, out);
}

namespace {

// Returns everything written to f and closes it, which also deletes a file made by tmpfile. The
// rewind is needed because writing left the position at the end. A null f gives an empty string.
std::string drain(std::FILE* f) {
  std::string s;
  if (f == nullptr) return s;
  std::rewind(f);
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
  std::fclose(f);
  return s;
}

}  // namespace

// Runs a command with temporary files in place of the output streams. The result is -1 if one of
// them could not be created, and the command is then not run. Either string pointer may be null.
int runCaptured(const std::vector<std::string>& args, std::string* out, std::string* err) {
  std::FILE* o = std::tmpfile();
  std::FILE* e = std::tmpfile();
  const int code = o != nullptr && e != nullptr ? runCommand(args, o, e) : -1;
  const std::string outText = drain(o), errText = drain(e);
  if (out != nullptr) *out = outText;
  if (err != nullptr) *err = errText;
  return code;
}

}  // namespace testkit::pclink
