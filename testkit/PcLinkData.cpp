/*
 * Turns each data command of the tool into request frames, checks the answers and prints them.
 * runDataCommand picks a handler by name; the handler checks its arguments, packs numbers high
 * byte first and passes the frame to ask, which uses a link for that one exchange. Recipe contents
 * take another path: recipe opens one Link, and readRecipe or writeRecipe sends piece after piece
 * over it. In an answer the command is byte 4, data starts at byte 5 and the sum comes last, so
 * the sizes and offsets checked here include those six framing bytes. Bad arguments end in usage
 * before a link is opened.
 */
#include "testkit/PcLinkData.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>

namespace testkit::pclink {

namespace {

// High byte first: 0x1234 goes out as 12 34. Bits above the low 16 are dropped, so callers check
// the range beforehand.
void put16(Bytes& b, unsigned v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
void put32(Bytes& b, uint32_t v) {
  put16(b, v >> 16);
  put16(b, v & 0xFFFF);
}
// The caller makes sure two bytes are readable here, four in be32; the handlers do it by checking
// the answer's size first.
unsigned be16(const uint8_t* p) { return static_cast<unsigned>(p[0] << 8 | p[1]); }
uint32_t be32(const uint8_t* p) { return static_cast<uint32_t>(be16(p)) << 16 | be16(p + 2); }

// Decimal or 0x-hex within lo..hi.
bool number(const std::string& s, unsigned long long lo, unsigned long long hi, unsigned long long* v) {
  // strtoull takes a sign and wraps a negative number into a huge positive one, so a leading sign
  // is refused before it.
  if (s.empty() || s[0] == '-' || s[0] == '+') return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long x = std::strtoull(s.c_str(), &end, 0);
  // errno catches a value too large for the type, and *end catches trailing text such as "12x". *v
  // stays untouched on failure, which lets clear-log keep its default.
  if (errno || !end || *end || x < lo || x > hi) return false;
  *v = x;
  return true;
}

bool dotted(const std::string& s, uint8_t out[4]) {
  in_addr a{};
  if (inet_pton(AF_INET, s.c_str(), &a) != 1) return false;
  std::memcpy(out, &a, 4);
  return true;
}

bool mac(const std::string& s, uint8_t out[6]) {
  unsigned v[6];
  char tail = 0;
  // The seventh conversion is a trap for trailing text: a clean address fills six fields, while
  // one more character makes the count 7 and fails the test.
  if (std::sscanf(s.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &tail) != 6)
    return false;
  for (int i = 0; i < 6; ++i) out[i] = static_cast<uint8_t>(v[i]);
  return true;
}

// One request on a fresh link; the answer when it is well formed and names
// the command, else empty with the reason on err.
Bytes ask(const Options& o, const Bytes& request, std::FILE* out, std::FILE* err) {
  Bytes a = exchange(o, request, out, err);
  // exchange hands back well-formed frames, which hold at least 6 bytes, so byte 4 exists. The
  // request must come from makeFrame for the same reason.
  if (!a.empty() && a[4] != request[4]) {
    std::fprintf(err, "pclink: answer to command 0x%02X, not 0x%02X\n", a[4], request[4]);
    return {};
  }
  return a;
}

// A standard answer: "command 0xCC status S"; 0 for status 1.
int statusOf(const Bytes& a, std::FILE* out, std::FILE* err) {
  // An empty answer had its reason printed by exchange or ask, so nothing more is said here.
  if (a.empty()) return 1;
  // Six framing bytes and one status byte make 7; the status is byte 5.
  if (a.size() != 7) {
    std::fprintf(err, "pclink: %zu-byte answer, not a status\n", a.size());
    return 1;
  }
  std::fprintf(out, "command 0x%02X status %u\n", a[4], a[5]);
  return a[5] == 1 ? 0 : 1;
}

// A data answer of the size the command gives (a status answer in its place
// is the refusal).
bool sized(const Bytes& a, size_t want, std::FILE* out, std::FILE* err) {
  if (a.empty()) return false;
  if (a.size() == want) return true;
  // Even status 1 counts as a failure here, since the data the caller wanted is absent.
  if (a.size() == 7) {
    std::fprintf(out, "command 0x%02X status %u\n", a[4], a[5]);
  } else {
    std::fprintf(err, "pclink: %zu-byte answer, expected %zu\n", a.size(), want);
  }
  return false;
}

// The path for commands whose answer is a bare status: build the frame, exchange it, and turn
// status 1 into exit code 0.
int simple(const Options& o, uint8_t command, const Bytes& data, std::FILE* out, std::FILE* err) {
  return statusOf(ask(o, makeFrame(command, data), out, err), out, err);
}

// The low word comes first, each word big-endian: bytes 00 01 00 02 are low 1, high 2 and print as
// 0x00020001. Needs four readable bytes at p.
void driverLine(std::FILE* out, const char* what, const uint8_t* p) {
  const unsigned low = be16(p), high = be16(p + 2);
  std::fprintf(out, "%s driver word 0x%08lX (low %u, high %u)\n", what, static_cast<unsigned long>(high) << 16 | low,
               low, high);
}

// Serves four commands with one answer layout of 23 bytes: status at 5, 16 bytes from 6, then the
// sum. Commands 0x05 and 0x06 show two driver words; the others show one and need the requested
// number in the first two bytes of data.
int drivers(const Options& o, uint8_t command, const Bytes& data, std::FILE* out, std::FILE* err) {
  const Bytes a = ask(o, makeFrame(command, data), out, err);
  if (!sized(a, 23, out, err) || a[5] != 1) return 1;
  if (command == 0x05 || command == 0x06) {
    driverLine(out, "port 0", a.data() + 6);
    driverLine(out, "port 1", a.data() + 10);
  } else {
    driverLine(out, ("number " + std::to_string(be16(data.data()))).c_str(), a.data() + 6);
  }
  return 0;
}

// Without arguments the request carries no data; with two, it carries both as 16-bit words. A
// single argument is refused.
int list(const Options& o, uint8_t command, const std::vector<std::string>& rest, std::FILE* out, std::FILE* err) {
  Bytes data;
  if (rest.size() == 2) {
    unsigned long long lowest = 0, most = 0;
    if (!number(rest[0], 0, 0xFFFF, &lowest) || !number(rest[1], 0, 0xFFFF, &most)) return usage(err);
    put16(data, static_cast<unsigned>(lowest));
    put16(data, static_cast<unsigned>(most));
  } else if (!rest.empty()) {
    return usage(err);
  }
  const Bytes a = ask(o, makeFrame(command, data), out, err);
  if (a.empty()) return 1;
  // This answer has no status byte: the count is at 5 and the numbers start at 7, two bytes each.
  // Three numbers make 2 * 3 + 8 = 14 bytes, and an empty list makes 8. The size test comes before
  // the count is read, so a 7-byte status answer is rejected as well.
  const size_t k = a.size() >= 8 ? be16(a.data() + 5) : 0;
  if (a.size() < 8 || a.size() != 2 * k + 8) {
    std::fprintf(err, "pclink: not a file list\n");
    return 1;
  }
  std::fprintf(out, "%s: %zu", command == 0x18 ? "macros" : "fonts", k);
  for (size_t i = 0; i < k; ++i) std::fprintf(out, "%s%u", i ? " " : " numbers: ", be16(a.data() + 7 + 2 * i));
  std::fprintf(out, "\n");
  return 0;
}

int comm(const Options& o, const std::vector<std::string>& rest, std::FILE* out, std::FILE* err) {
  if (rest.size() == 1 && rest[0] == "get") {
    const Bytes a = ask(o, makeFrame(0x09), out, err);
    if (a.empty()) return 1;
    // Status at 5, port at 6, record count at 8, then 32-byte records and the sum: two records
    // make 32 * 2 + 10 = 74 bytes. The size must agree with the count before the loop below
    // indexes the records.
    if (a.size() < 10 || a[5] != 1 || a.size() != 32u * a[8] + 10) {
      // Prints the status if that is what came, else the odd size. The exit code is 1 in either
      // case.
      statusOf(a, out, err);
      return 1;
    }
    std::fprintf(out, "port %u, %u records\n", be16(a.data() + 6), a[8]);
    for (unsigned i = 0; i < a[8]; ++i) {
      const auto* r = a.data() + 9 + 32 * i;
      std::fprintf(out, "record %u: %s\n", i, hex(Bytes(r, r + 32)).c_str());
    }
    return 0;
  }
  Bytes records;
  unsigned long long port = 0;
  // The record count travels in one byte, hence the limit of 255, and a partial record is refused.
  // Empty hex text that parseHex accepts would give a count of 0.
  if (rest.size() != 3 || rest[0] != "set" || !number(rest[1], 0, 0xFFFF, &port) || !parseHex(rest[2], &records) ||
      records.size() % 32 != 0 || records.size() / 32 > 255)
    return usage(err);
  Bytes data;
  put16(data, static_cast<unsigned>(port));
  data.push_back(static_cast<uint8_t>(records.size() / 32));
  data.insert(data.end(), records.begin(), records.end());
  return simple(o, 0x04, data, out, err);
}

int net(const Options& o, const std::vector<std::string>& rest, std::FILE* out, std::FILE* err) {
  static const char* const kItems[] = {"", "ip", "mac", "netmask"};
  int item = 0;
  // The index in kItems is the item number sent to the panel, so the order of the names matters.
  // Entry 0 is a filler, and 0 means no match. Fewer than two arguments also leave 0, which makes
  // rest[0] and rest[1] valid further down.
  for (int i = 1; i <= 3; ++i) {
    if (rest.size() >= 2 && rest[1] == kItems[i]) item = i;
  }
  if (item == 0) return usage(err);
  if (rest[0] == "get" && rest.size() == 2) {
    const Bytes a = ask(o, makeFrame(0x21, {static_cast<uint8_t>(item)}), out, err);
    // Status at 5 and a fixed six-byte field from 6, whatever the item: a MAC fills it, an IP
    // address takes four bytes and its port the last two.
    if (!sized(a, 13, out, err) || a[5] != 1) return 1;
    const uint8_t* p = a.data() + 6;
    if (item == 2) {
      std::fprintf(out, "mac %02X:%02X:%02X:%02X:%02X:%02X\n", p[0], p[1], p[2], p[3], p[4], p[5]);
    } else {
      std::fprintf(out, "%s %u.%u.%u.%u", kItems[item], p[0], p[1], p[2], p[3]);
      if (item == 1) std::fprintf(out, " port %u", be16(p + 4));
      std::fprintf(out, "\n");
    }
    return 0;
  }
  if (rest[0] != "set") return usage(err);
  Bytes data = {static_cast<uint8_t>(item)};
  uint8_t b[6];
  unsigned long long port = 0;
  if (item == 1 && rest.size() == 4 && dotted(rest[2], b) && number(rest[3], 1, 0xFFFF, &port)) {
    data.insert(data.end(), b, b + 4);
    put16(data, static_cast<unsigned>(port));
  } else if (item == 2 && rest.size() == 3 && mac(rest[2], b)) {
    data.insert(data.end(), b, b + 6);
  } else if (item == 3 && rest.size() == 3 && dotted(rest[2], b)) {
    data.insert(data.end(), b, b + 4);
  } else {
    return usage(err);
  }
  return simple(o, 0x20, data, out, err);
}

// Replaces the contents of *data. An empty file still counts as read; recipe rejects it
// afterwards.
bool readFile(const std::string& path, Bytes* data) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  data->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

int recipe(const Options& o, const std::vector<std::string>& rest, std::FILE* out, std::FILE* err) {
  if (rest.size() == 1 && rest[0] == "size") {
    const Bytes a = ask(o, makeFrame(0x28), out, err);
    if (!sized(a, 11, out, err) || a[5] != 1) return 1;
    std::fprintf(out, "recipe size %lu bytes\n", static_cast<unsigned long>(be32(a.data() + 6)));
    return 0;
  }
  unsigned long long address = 0, length = 0;
  // The length is parsed only for "read"; for "write" the third argument is hex text or @FILE. A
  // length of 0 is refused.
  const bool read = !rest.empty() && rest[0] == "read" && (rest.size() == 3 || rest.size() == 4) &&
                    number(rest[2], 1, 0xFFFFFFFFull, &length);
  const bool write = !rest.empty() && rest[0] == "write" && rest.size() == 3;
  if ((!read && !write) || !number(rest[1], 0, 0xFFFFFFFFull, &address)) return usage(err);
  Bytes data;
  if (write) {
    const std::string& what = rest[2];
    // '@' selects a file and anything else is hex. Bad hex is an argument error (2), an unreadable
    // file a failure (1).
    if (what[0] == '@' ? !readFile(what.substr(1), &data) : !parseHex(what, &data)) {
      if (what[0] != '@') return usage(err);
      std::fprintf(err, "pclink: cannot read %s\n", what.c_str() + 1);
      return 1;
    }
    if (data.empty()) return usage(err);
  }
  std::string why;
  // One link serves the whole transfer, unlike ask, which goes through exchange for a single
  // request.
  const std::unique_ptr<Link> link = Link::open(o.channel, o.where, &why);
  if (!link) {
    std::fprintf(err, "pclink: %s\n", why.c_str());
    return 1;
  }
  const Progress progress = tenPercentLines(read ? "recipe read" : "recipe write", err);
  if (write) {
    // The serial line has its own piece size for writes; reads use the default on every channel.
    const size_t piece = o.channel == Channel::Serial ? kRecipeSerialWritePiece : kRecipeWritePiece;
    if (!writeRecipe(*link, static_cast<uint32_t>(address), data, o.timeoutMs, progress, &why, piece)) {
      std::fprintf(err, "pclink: %s\n", why.c_str());
      return 1;
    }
    std::fprintf(out, "recipe write: %zu bytes at %llu\n", data.size(), address);
    return 0;
  }
  if (!readRecipe(*link, static_cast<uint32_t>(address), static_cast<size_t>(length), &data, o.timeoutMs, progress,
                  &why)) {
    std::fprintf(err, "pclink: %s\n", why.c_str());
    return 1;
  }
  std::fprintf(out, "recipe read: %zu bytes at %llu\n", data.size(), address);
  if (rest.size() == 4) {
    std::ofstream f(rest[3], std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    if (!f.good()) {
      std::fprintf(err, "pclink: cannot write %s\n", rest[3].c_str());
      return 1;
    }
    return 0;
  }
  // Offsets count from the start of the data read, not from the recipe address. Reading 20 bytes
  // prints 16 at 00000000 and 4 at 00000010.
  for (size_t at = 0; at < data.size(); at += 16) {
    const size_t n = data.size() - at < 16 ? data.size() - at : 16;
    std::fprintf(out, "%08zX: %s\n", at,
                 hex(Bytes(data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + n))).c_str());
  }
  return 0;
}

int version(const Options& o, const std::vector<std::string>& rest, std::FILE* out, std::FILE* err) {
  static const char* const kNames[] = {"", "firmware1", "firmware2", "gui", "plcgate", "servo"};
  if (rest.size() != 2) return usage(err);
  unsigned long long item = 0, value = 0;
  // A name gives its index as the item number; a plain 1..5 is accepted too.
  for (unsigned i = 1; i <= 5; ++i) {
    if (rest[0] == kNames[i]) item = i;
  }
  if (item == 0 && !number(rest[0], 1, 5, &item)) return usage(err);
  // Items 1 and 2 take 32-bit values, the others 16-bit, yet all are sent as four bytes: "gui 258"
  // becomes 03 00 00 01 02.
  if (!number(rest[1], 0, item <= 2 ? 0xFFFFFFFFull : 0xFFFF, &value)) return usage(err);
  Bytes data = {static_cast<uint8_t>(item)};
  put32(data, static_cast<uint32_t>(value));
  return simple(o, 0x27, data, out, err);
}

int rtc(const Options& o, const std::vector<std::string>& rest, std::FILE* out, std::FILE* err) {
  std::tm tm{};
  if (rest.empty() || (rest.size() == 1 && rest[0] == "now")) {
    const time_t now = std::time(nullptr);
    localtime_r(&now, &tm);
  } else if (rest.size() == 2) {
    char tail = 0;
    // The extra %c rejects trailing text, as in mac. The limits only make each value fit its field
    // on the wire, two bytes for the year and one for the others; whether the date exists is not
    // checked.
    if (std::sscanf(rest[0].c_str(), "%d-%d-%d%c", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tail) != 3 ||
        std::sscanf(rest[1].c_str(), "%d:%d:%d%c", &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &tail) != 3 || tm.tm_year < 0 ||
        tm.tm_year > 0xFFFF || tm.tm_mon < 0 || tm.tm_mon > 255 || tm.tm_mday < 0 || tm.tm_mday > 255 ||
        tm.tm_hour < 0 || tm.tm_hour > 255 || tm.tm_min < 0 || tm.tm_min > 255 || tm.tm_sec < 0 || tm.tm_sec > 255)
      return usage(err);
    // Brought to the tm convention so that typed and current time share the encoding below, which
    // adds 1900 and 1 back. "2024-05-06 07:08:09" is sent as 07 E8 05 06 07 08 09.
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
  } else {
    return usage(err);
  }
  Bytes data;
  put16(data, static_cast<unsigned>(tm.tm_year + 1900));
  for (int v : {tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec}) data.push_back(static_cast<uint8_t>(v));
  return simple(o, 0x30, data, out, err);
}

// The data ends with the protocol byte and the tag, whose bytes are appended without a length or
// terminator. For drivers a 16-bit number goes in front.
int remove(const Options& o, const std::vector<std::string>& rest, std::FILE* out, std::FILE* err) {
  const Bytes tag(o.tag.begin(), o.tag.end());
  Bytes data;
  uint8_t command = 0;
  if (rest.size() == 1 && (rest[0] == "macros" || rest[0] == "fonts")) {
    command = rest[0] == "macros" ? 0x2A : 0x2F;
    data.push_back(static_cast<uint8_t>(o.protocol));
  } else if (rest.size() == 2 && rest[0] == "drivers") {
    unsigned long long lowest = 0;
    if (!number(rest[1], 0, 0xFFFF, &lowest)) return usage(err);
    command = 0x2B;
    put16(data, static_cast<unsigned>(lowest));
    data.push_back(static_cast<uint8_t>(o.protocol));
  } else {
    return usage(err);
  }
  data.insert(data.end(), tag.begin(), tag.end());
  return simple(o, command, data, out, err);
}

}  // namespace

// Fetches pieces in order, each confirmed before the next is asked for. On failure *data keeps the
// pieces received so far and *why, which must not be null, tells the reason. A length of 0
// succeeds without sending anything.
bool readRecipe(Link& link, uint32_t address, size_t length, Bytes* data, int timeoutMs, const Progress& progress,
                std::string* why, size_t piece) {
  data->clear();
  // The piece length is sent as 16 bits, so 0 or a larger value falls back to the default.
  if (piece == 0 || piece > 0xFFFF) piece = kRecipeReadPiece;
  while (data->size() < length) {
    const size_t n = length - data->size() < piece ? length - data->size() : piece;
    const uint32_t at = address + static_cast<uint32_t>(data->size());
    Bytes req;
    put32(req, at);
    put16(req, static_cast<unsigned>(n));
    const Bytes a = link.request(makeFrame(0x25, req), timeoutMs);
    if (a.empty()) {
      *why = "no answer within " + std::to_string(timeoutMs) + " ms";
      return false;
    }
    // Link::receive does not promise a right sum, so the frame is checked here before its fields
    // are used.
    if (!frameWellFormed(a) || a[4] != 0x25) {
      *why = "bad answer: " + hex(a);
      return false;
    }
    if (a.size() == 7 || a[5] != 1) {
      *why = "recipe read at " + std::to_string(at) + ": status " + std::to_string(a[5]);
      return false;
    }
    // The answer repeats the address after the status: 5 leading bytes, status, 4 address bytes, n
    // data bytes and the sum, so n + 11. Comparing the address keeps an answer for another piece
    // from being stored at this position.
    if (a.size() != n + 11 || be32(a.data() + 6) != at) {
      *why = "recipe answer of " + std::to_string(a.size()) + " bytes for " + std::to_string(n);
      return false;
    }
    data->insert(data->end(), a.begin() + 10, a.end() - 1);
    if (progress) progress(data->size(), length);
  }
  return true;
}

// Each piece waits for status 1 before the next is sent. A failure stops the loop, and pieces
// already confirmed are not undone.
bool writeRecipe(Link& link, uint32_t address, const Bytes& data, int timeoutMs, const Progress& progress,
                 std::string* why, size_t piece) {
  // Four address bytes and six framing bytes are added to each piece, and the frame length is a
  // u16: 65525 + 10 = 65535 is the most that fits.
  if (piece == 0 || piece > 0xFFFF - 10) piece = kRecipeWritePiece;
  size_t done = 0;
  while (done < data.size()) {
    const size_t n = data.size() - done < piece ? data.size() - done : piece;
    const uint32_t at = address + static_cast<uint32_t>(done);
    Bytes req;
    put32(req, at);
    req.insert(req.end(), data.begin() + static_cast<long>(done), data.begin() + static_cast<long>(done + n));
    const Bytes a = link.request(makeFrame(0x26, req), timeoutMs);
    if (a.empty()) {
      *why = "no answer within " + std::to_string(timeoutMs) + " ms";
      return false;
    }
    if (a.size() != 7 || !frameWellFormed(a) || a[4] != 0x26) {
      *why = "bad answer: " + hex(a);
      return false;
    }
    if (a[5] != 1) {
      *why = "recipe write at " + std::to_string(at) + ": status " + std::to_string(a[5]);
      return false;
    }
    done += n;
    if (progress) progress(done, data.size());
  }
  return true;
}

Progress tenPercentLines(const std::string& what, std::FILE* err) {
  // Held by shared pointer so that copies of the callable share one count and the const lambda can
  // still update it. err must stay open as long as the callable is used.
  auto printed = std::make_shared<int>(0);  // tens of percent shown
  return [what, err, printed](size_t done, size_t total) {
    const int percent = total && done < total ? static_cast<int>(static_cast<unsigned long long>(done) * 100 / total)
                                              : 100;
    // Prints when a new tenth is reached. With 1000 bytes in total, 128 gives 12 % and a line, 195
    // gives 19 % and none. The finish counts as 100 % and is printed once.
    if (percent / 10 <= *printed && (done < total || *printed == 10)) return;
    *printed = percent / 10;
    std::fprintf(err, "%s: %zu/%zu bytes (%d%%)\n", what.c_str(), done, total, percent);
  };
}

int runDataCommand(const std::string& command, const std::vector<std::string>& rest, const Options& options,
                   std::FILE* out, std::FILE* err) {
  if (command == "comm") return comm(options, rest, out, err);
  if (command == "drivers" || command == "sim-drivers") {
    if (!rest.empty()) return usage(err);
    return drivers(options, command == "drivers" ? 0x05 : 0x06, {}, out, err);
  }
  if (command == "driver" || command == "sim-driver") {
    unsigned long long n = 0;
    if (rest.size() != 1 || !number(rest[0], 0, 0xFFFF, &n)) return usage(err);
    Bytes data;
    put16(data, static_cast<unsigned>(n));
    return drivers(options, command == "driver" ? 0x0C : 0x0D, data, out, err);
  }
  if (command == "lpt") {
    if (!rest.empty()) return usage(err);
    const Bytes a = ask(options, makeFrame(0x08), out, err);
    // Same 23-byte layout as the driver answers, of which the first two words are shown.
    if (!sized(a, 23, out, err) || a[5] != 1) return 1;
    std::fprintf(out, "lpt %u %u\n", be16(a.data() + 6), be16(a.data() + 8));
    return 0;
  }
  if (command == "macros") return list(options, 0x18, rest, out, err);
  if (command == "fonts") return list(options, 0x19, rest, out, err);
  if (command == "file-size") {
    if (rest.size() != 1 || rest[0].empty() || rest[0].size() > 255) return usage(err);
    Bytes name(rest[0].begin(), rest[0].end());
    // The name is sent with a closing zero byte, which the limit of 255 does not count.
    name.push_back(0);
    const Bytes a = ask(options, makeFrame(0x1A, name), out, err);
    // No status byte precedes the data here: the size is a 32-bit number at byte 5, and the rest
    // of the 22 bytes is not shown.
    if (!sized(a, 22, out, err)) return 1;
    std::fprintf(out, "%s: %lu bytes\n", rest[0].c_str(), static_cast<unsigned long>(be32(a.data() + 5)));
    return 0;
  }
  if (command == "net") return net(options, rest, out, err);
  if (command == "recipe") return recipe(options, rest, out, err);
  if (command == "version") return version(options, rest, out, err);
  if (command == "display") {
    unsigned long long v = 0;
    if (rest.size() != 1 || !number(rest[0], 0, 255, &v)) return usage(err);
    return simple(options, 0x29, {static_cast<uint8_t>(v)}, out, err);
  }
  if (command == "clear-log") {
    // 1 is sent when no argument is given.
    unsigned long long v = 1;
    if (rest.size() > 1 || (rest.size() == 1 && !number(rest[0], 0, 0xFFFF, &v))) return usage(err);
    Bytes data;
    put16(data, static_cast<unsigned>(v));
    return simple(options, 0x2E, data, out, err);
  }
  if (command == "delete") return remove(options, rest, out, err);
  if (command == "rtc") return rtc(options, rest, out, err);
  return -1;
}

}  // namespace testkit::pclink
