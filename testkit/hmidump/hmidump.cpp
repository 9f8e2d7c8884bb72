// hmidump <file>: the global tables of a project file as text, in a fixed
// form that golden tests compare. The file is outside input: every count and
// offset is checked against the file size before it is followed. A damaged
// file prints what could be read, then one line naming the first damage, and
// exits 1. Passwords are never printed, only whether one is set.
//
// It reads the file on its own (not through the runtime's loader), so a test
// that compares both sees a slip on either side.
#include <sys/stat.h>

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/VBytes.h"
#include "core/base/VMd5.h"
#include "core/base/VSettings.h"
#include "screen/VCmptFactory.h"

namespace {

// Turns the bytes of one project file into lines of text. main picks a mode, reads the file into
// memory and hands it to a Dump, whose run functions follow offsets from the start area or from a
// place given on the command line. Ranges are tested with fits, record, table or block before at
// reads them; the first failure is kept by damage and printed last by report. version_ has to be
// loaded before a part that depends on it. Component records are walked along a layout string,
// with one position handed by reference from part to part. Files above 1 GiB are refused.
constexpr uint64_t kMaxFile = uint64_t{1} << 30;

// Version gates of the file: a part is read above its gate.
constexpr int32_t kGateCodeMap = 15, kGateExMem = 17, kGateSoundMap = 23, kGateCodeMap2 = 25;

// Each call is one line of the dump: the newline is added here, so formats carry none at their
// end. The attribute lets the compiler check arguments against the format, which matters because
// offsets, counts and sizes have different widths and need the PRI macros.
void out(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void out(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vprintf(fmt, ap);
  va_end(ap);
  std::putchar('\n');
}

// The top byte comes first: the word 0x01020304 gives 1, 2, 3 and 4 with dots between. Shifts bind
// tighter than &, so each term is shifted and then masked. Four numbers of up to three digits and
// three dots make 15 characters, which with the terminator just fill the buffer.
std::string dotted(uint32_t a) {
  char b[16];
  std::snprintf(b, sizeof b, "%u.%u.%u.%u", a >> 24, a >> 16 & 0xFF, a >> 8 & 0xFF, a & 0xFF);
  return b;
}

// Bytes are separated by one blank with none in front, so the three bytes 01 a0 ff give "01 a0
// ff"; n of 0 gives an empty string. The buffer holds a blank, two digits and the terminator. The
// caller has to have checked that n bytes lie at p.
std::string hex(const unsigned char* p, size_t n) {
  std::string s;
  char b[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, i ? " %02x" : "%02x", p[i]);
    s += b;
  }
  return s;
}

// Holds the reading state of one dump: the bytes, the file's version, the first damage and a few
// values that one part leaves for a later one. main makes a new object for one run function, so
// nothing here is reset between runs.
class Dump {
 public:
  explicit Dump(const std::vector<unsigned char>& f) : f_(f) {}

  // The whole-file mode: startArea follows the tables and report comes last, so the damage line
  // stands below what could be read. The result is the exit code, 1 as soon as one check has
  // failed.
  int run() {
    out("file size: %zu", f_.size());
    startArea();
    report();
    return damaged_ ? 1 : 0;
  }

  // One component record at off, read by layout (a comma-separated list of
  // parts, see cmpPart) with the file's version.
  int runComponent(uint64_t off, const std::string& layout) {
    // The offset comes from the command line, so the start area is needed only for the version.
    // When it does not fit, version_ stays 0 and the parts with a version gate print as absent
    // instead of stopping the run.
    if (fits(0, 24)) version_ = vbytes::loadI32Le(at(8));
    component(off, layout);
    report();
    return damaged_ ? 1 : 0;
  }

  // One window record: header fields decoded, the entries with the class
  // the factory table gives them, the trailer of the file's version.
  int runWindow(int64_t n) {
    // Also sets version_ on its way and fills known_ with the components whose layout is known.
    windowRecord(n);
    // The components come after the window so that its entry list and trailer stay in one block of
    // output. If the window could not be read, known_ is empty and the loop does nothing.
    for (const auto& [rec, layout] : known_) component(rec, layout);
    report();
    return damaged_ ? 1 : 0;
  }

 private:
  uint64_t size() const { return f_.size(); }
  // Written with a subtraction because off + n could wrap around in 64 bits, while size() - off
  // cannot once off <= size() holds. With 100 bytes, off 90 and n 20 fail, since only 10 are left;
  // off 100 with n 0 passes.
  bool fits(uint64_t off, uint64_t n) const { return off <= size() && n <= size() - off; }
  // Does no check of its own: a caller must have passed fits, record, table or block for the bytes
  // it then loads.
  const unsigned char* at(uint64_t off) const { return f_.data() + off; }
  // The file is at most 1 GiB, so an offset that passed a check is far below 4 GiB, and adding a
  // small field offset to it in 32 bits does not wrap.
  uint32_t u32(uint64_t off) const { return vbytes::loadU32Le(at(off)); }

  void damage(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    // Only the first call writes the message; later ones just raise the count, since damage
    // further on often follows from the first. In the attribute above, the format is argument 2
    // because the object itself counts as argument 1. Long messages are cut to the size of first_.
    if (damaged_++) return;
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(first_, sizeof first_, fmt, ap);
    va_end(ap);
  }
  // Prints nothing for an undamaged file, so its dump ends with the last table. Each run function
  // calls this once, after its reading is done.
  void report() const {
    if (damaged_) out("damaged: %s (file size %zu)", first_, f_.size());
  }

  // A record of n bytes at off; names the damage when it does not fit.
  bool record(uint64_t off, uint64_t n, const char* what) {
    // On failure it prints a line at the place in the dump where the record would stand and also
    // keeps the damage for the last line. Callers then either return or go on with the next
    // record, depending on whether later reading needs this one.
    if (fits(off, n)) return true;
    out("%s @0x%08" PRIx64 ": past the end", what, off);
    damage("%s at 0x%" PRIx64 " (%" PRIu64 " bytes) past the end", what, off, n);
    return false;
  }
  // A count word at off followed by count records of recSize bytes.
  bool table(uint64_t off, uint64_t recSize, const char* what, uint32_t* n) {
    // The count word is tested first, because the size test below loads it and subtracts these 4
    // bytes.
    if (!fits(off, 4)) {
      out("%s @0x%08" PRIx64 ": past the end", what, off);
      damage("%s at 0x%" PRIx64 " past the end", what, off);
      return false;
    }
    const uint32_t count = u32(off);
    // The product is made in 64 bits, as a large count times recSize would wrap in 32. With 100
    // bytes, off 80 and records of 4, 16 bytes are left behind the count word, so 4 entries pass
    // and 5 fail.
    if (uint64_t{count} * recSize > size() - off - 4) {
      out("%s @0x%08" PRIx64 ": %" PRIu32 " entries do not fit", what, off, count);
      damage("%s at 0x%" PRIx64 ": %" PRIu32 " entries of %" PRIu64 " bytes do not fit", what, off, count, recSize);
      return false;
    }
    *n = count;
    // *n is written only on success, which is why callers that go on after a failure start it at
    // 0.
    return true;
  }
  // An entry offset of a table: 0 (none) or a place in the file.
  void entry(const char* what, uint32_t i, uint32_t off, const char* none) {
    // Zero is the normal mark of an empty entry and prints as none, without damage. For other
    // values only the first byte is tested, since the size of what lies there is not known here;
    // the offset is printed even when it is outside.
    if (off == 0) {
      out("  [%" PRIu32 "] %s", i, none);
      return;
    }
    out("  [%" PRIu32 "] 0x%08" PRIx32, i, off);
    if (off >= size()) damage("%s entry %" PRIu32 ": offset 0x%" PRIx32 " past the end", what, i, off);
  }

  void startArea() {
    // The 24 bytes are the 8 code bytes and four words: version at 8, reserved at 12, checksum at
    // 16 and the segment table's offset at 20. Without them there is nothing to follow, so this
    // returns.
    if (!record(0, 24, "start area")) return;
    const unsigned char* b = at(0);
    std::string text;
    // Bytes outside printable ASCII, and the quote that would end the quoted text early, become a
    // dot, so a damaged code cannot upset the form of the line. The exact bytes stand beside it in
    // hex.
    for (int i = 0; i < 8; ++i) text += b[i] >= 0x20 && b[i] < 0x7F && b[i] != '"' ? char(b[i]) : '.';
    version_ = vbytes::loadI32Le(b + 8);
    const uint32_t segTab = u32(20);
    out("start area @0x00000000");
    out("  start_code: %s \"%s\"", hex(b, 8).c_str(), text.c_str());
    out("  version: %" PRId32, version_);
    out("  reserved: 0x%08" PRIx32, u32(12));
    out("  checksum: 0x%08" PRIx32, u32(16));
    out("  segment_table: 0x%08" PRIx32, segTab);

    if (!record(segTab, 20, "segment table")) return;
    static const char* const kSeg[5] = {"system_segment", "string_library_table", "window_table", "macro_table",
                                        "map_table"};
    uint32_t seg[5];
    out("segment table @0x%08" PRIx32, segTab);
    // The word is stored in seg and printed in one expression, so the list shows the raw offsets
    // before a single one is followed.
    for (int i = 0; i < 5; ++i) out("  %s: 0x%08" PRIx32, kSeg[i], seg[i] = u32(segTab + 4 * i));

    // The system segment has to come first: it reaches the settings record, which holds the number
    // of windows that windows needs. The segments do not stop one another, so damage in one leaves
    // the others in the dump.
    systemSegment(seg[0]);
    strLib(seg[1]);
    windows(seg[2]);
    macros(seg[3]);
    maps(seg[4]);
  }

  void systemSegment(uint32_t off) {
    // Five offsets of 4 bytes make the 20 bytes. The records behind them are then tested one by
    // one, and a record that does not fit is skipped while the rest are still printed.
    if (!record(off, 20, "system segment")) return;
    static const char* const kSys[5] = {"network_record", "link_table", "count_block", "task_bar", "settings"};
    uint32_t sys[5];
    out("system segment @0x%08" PRIx32, off);
    for (int i = 0; i < 5; ++i) out("  %s: 0x%08" PRIx32, kSys[i], sys[i] = u32(off + 4 * i));

    if (record(sys[0], 16, "network record")) {
      // The three address words are loaded little-endian and handed to dotted, so the last byte in
      // the file is the first number printed.
      const unsigned char* b = at(sys[0]);
      out("network record @0x%08" PRIx32, sys[0]);
      out("  ip: %s", dotted(vbytes::loadU32Le(b)).c_str());
      out("  gateway: %s", dotted(vbytes::loadU32Le(b + 4)).c_str());
      out("  netmask: %s", dotted(vbytes::loadU32Le(b + 8)).c_str());
      out("  reserved: 0x%04x", vbytes::loadU16Le(b + 12));
      out("  station: %d", vbytes::loadI16Le(b + 14));
    }
    links(sys[1]);
    // Here the seven words are shown as plain numbers. runBackground takes five of them, from the
    // second to the sixth, as offsets of lists and follows some of them.
    if (record(sys[2], 28, "count block")) {
      static const char* const kWords[7] = {"skipped", "plc_ctrl", "events", "alarms", "trends_a", "trends_b", "sixth"};
      out("count block @0x%08" PRIx32, sys[2]);
      for (int i = 0; i < 7; ++i) out("  %s: %" PRIu32, kWords[i], u32(sys[2] + 4 * i));
    }
    if (record(sys[3], 44, "task-bar record")) {
      out("task-bar record @0x%08" PRIx32, sys[3]);
      // Rows of 16 bytes, labelled with the hex offset in the record. The rows start at 0, 16 and
      // 32, and the last one has 44 - 32 = 12 bytes.
      for (uint32_t i = 0; i < 44; i += 16)
        out("  %02" PRIx32 ": %s", i, hex(at(sys[3] + i), i + 16 <= 44 ? 16 : 44 - i).c_str());
    }
    if (record(sys[4], 524, "settings record")) settings(sys[4]);
  }

  void links(uint32_t off) {
    uint32_t n = 0;
    // The table holds offsets, not the links themselves, so its entries are 4 bytes and each
    // 32-byte link record is tested separately.
    if (!table(off, 4, "link table", &n)) return;
    out("link table @0x%08" PRIx32 ": %" PRIu32 " links", off, n);
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t r = u32(off + 4 + 4 * uint64_t{i});
      char what[32];
      std::snprintf(what, sizeof what, "link %" PRIu32, i);
      // A link outside the file is reported and skipped; its number is kept in what, so the damage
      // line tells which one it was.
      if (!record(r, 32, what)) continue;
      const unsigned char* b = at(r);
      out("  link %" PRIu32 " @0x%08" PRIx32, i, r);
      out("    id: %u", b[0]);
      out("    mode: %u", b[1]);
      out("    data_bits: %u", b[2]);
      out("    parity: %u", b[3]);
      out("    baud_or_ip: %" PRIu32, vbytes::loadU32Le(b + 4));
      // In mode 85 bytes 2..7 mean something else: bytes 2 and 3 are one port number and the word
      // at 4 is an address. The lines above are printed in every mode, so port 502, bytes f6 01,
      // also shows as data_bits 246 and parity 1.
      if (b[1] == 85) {
        out("    tcp_port: %u", vbytes::loadU16Le(b + 2));
        out("    plc_ip: %s", dotted(vbytes::loadU32Le(b + 4)).c_str());
      }
      out("    stop_bits: %u", b[8]);
      out("    slave: %u", b[9]);
      out("    driver: %u", vbytes::loadU16Le(b + 10));
      out("    params: %" PRId32 " %" PRId32 " %" PRId32, vbytes::loadI32Le(b + 12), vbytes::loadI32Le(b + 16),
          vbytes::loadI32Le(b + 20));
      out("    slave_station: %d", vbytes::loadI16Le(b + 24));
      out("    max_words: %u", vbytes::loadU16Le(b + 26));
      out("    max_bits: %u", vbytes::loadU16Le(b + 28));
      out("    word_gap: %u", b[30]);
      out("    bit_gap: %u", b[31]);
    }
  }

  // The settings fields, each at its offset; fields of later formats are
  // shown as absent below their version.
  void settings(uint32_t off) {
    // The caller has tested all 524 bytes of the record, so the fields below are loaded by offset
    // without further checks; the last word starts at 520. Only offsets that lead out of the
    // record are tested here.
    const unsigned char* s = at(off);
    auto i32 = [&](size_t o) { return vbytes::loadI32Le(s + o); };
    auto w32 = [&](size_t o) { return vbytes::loadU32Le(s + o); };
    // Some optional fields are marked by letters in the record and not by the version. The
    // comparison covers just the letters of t, so a three-letter tag at 508 leaves byte 511 free
    // for the value.
    auto tag = [&](size_t o, const char* t) { return std::memcmp(s + o, t, std::strlen(t)) == 0; };
    // Prints the line for an absent field itself and returns false, so the dump has a line for the
    // field in each version and the caller prints the value only on true.
    auto gated = [&](const char* name, int32_t from) {
      if (version_ >= from) return true;
      out("  %s: - (from version %" PRId32 ")", name, from);
      return false;
    };
    // Leaves the record's place for windows, which takes the window count from offset 8.
    // settingsRead_ is needed beside it, because a record at offset 0 could not be told from one
    // that was not reached.
    settingsOffset_ = off;
    settingsRead_ = true;
    out("settings @0x%08" PRIx32, off);
    out("  color_bits: %" PRIu32, w32(0));
    out("  screen_saver_minutes: %" PRId32, i32(4));
    out("  window_count: %" PRIu32, w32(8));
    out("  start_window: %" PRId32, i32(12));
    out("  quick_window: %" PRId32, i32(16));
    out("  common_window: %" PRId32, i32(20));
    out("  common_window_order: %u", s[24]);
    out("  popup_order: %u", s[25]);
    out("  start_macro: %u", vbytes::loadU16Le(s + 26));
    out("  language: %d", vbytes::loadI16Le(s + 28));
    out("  language_count: %d", vbytes::loadI16Le(s + 30));
    out("  upload_password: %s", uploadPasswordSet(s + 32) ? "set" : "none");
    out("  grade_password[0..2]: %s %s %s", pw(w32(96)), pw(w32(100)), pw(w32(104)));
    out("  printer_model: %" PRId32, i32(108));
    out("  cursor_color: 0x%08" PRIx32, w32(112));
    out("  touch_beep: %" PRId32, i32(116));
    out("  event_max: %" PRId32, i32(120));
    out("  event_rw_addr: %" PRId32, i32(124));
    out("  portrait: %" PRIu32, w32(128));
    out("  can_upload: %u", s[132]);
    out("  event_ex_data: %s", hex(s + 204, 8).c_str());
    out("  file_browser_window: %" PRId32, i32(212));
    if (gated("print_port", 23)) out("  print_port: %" PRId32, i32(216));
    if (gated("print_serial", 23)) out("  print_serial: %s", hex(s + 220, 16).c_str());
    out("  saver_window: %" PRId32, i32(236));
    out("  window_saver_minutes: %" PRId32, i32(240));
    if (gated("alarm_backlight", 24)) out("  alarm_backlight: %" PRIu32, w32(244));
    out("  saver_return: %" PRIu32, w32(248));
    out("  confirm_window: %" PRId32, i32(252));
    if (gated("grade_count", 25)) out("  grade_count: %" PRId32, i32(256));
    std::string grades;
    // Grades 0 to 2 stand at 96..107 and the other 13 here: 260 + 4 * 12 = 308 is the last, and
    // the next field starts at 312. The index in the label runs on from the first three.
    for (size_t g = 0; g < 13; ++g) grades += std::string(g ? " " : "") + pw(w32(260 + 4 * g));
    out("  grade_password[3..15]: %s", grades.c_str());
    out("  rec_oper: %" PRIu32 " %" PRIu32, w32(312), w32(316));
    if (gated("ex_rtc", 25)) out("  ex_rtc: %" PRIu32, w32(320));
    out("  stamp: %" PRIu32 " %" PRIu32 " %" PRIu32, w32(324), w32(328), w32(332));
    out("  text_alpha: %s", tag(336, "alph") ? "on" : "off");
    if (gated("status_texts", 26)) {
      out("  status_texts: 0x%08" PRIx32, w32(340));
      // Zero passes this test because 0 is below the file size, so a file without status texts is
      // not taken as damaged.
      if (w32(340) >= size()) damage("status texts: offset 0x%" PRIx32 " past the end", w32(340));
    }
    if (gated("start_flags", 26)) out("  start_flags: 0x%08" PRIx32, w32(344));
    if (gated("forbid_color", 26)) out("  forbid_color: 0x%08" PRIx32, w32(348));
    out("  ftp: %s", tag(352, "ftp1") ? "on" : "off");
    out("  ftp_password: %s", s[356] ? "***" : "none");
    out("  shot_storage: %" PRIu32, w32(364));
    const uint32_t accounts = w32(368);
    out("  account_count: %" PRIu32, accounts);
    // The record has room for 32 account offsets: 372 + 4 * 32 = 500, where the next tag begins.
    // The loop stops there whatever the count says, and a larger count is named as damage after
    // the loop.
    for (uint32_t a = 0; a < accounts && a < 32; ++a) {
      const uint32_t r = w32(372 + 4 * a);
      out("  account[%" PRIu32 "]: 0x%08" PRIx32, a, r);
      // Unlike most tables, the 48 bytes of the account are tested but not printed, and the loop
      // goes on after one that does not fit.
      if (!fits(r, 48)) damage("account %" PRIu32 " at 0x%" PRIx32 " (48 bytes) past the end", a, r);
    }
    if (accounts > 32) damage("account count %" PRIu32 " above 32", accounts);
    if (tag(500, "ioct"))
      out("  ioct_period: %" PRId32, i32(504));
    else
      out("  ioct_period: -");
    // The three tag letters at 508..510 tell whether byte 511 holds a width; without them the byte
    // has no meaning and a dash is printed. The field at 512 works the same way.
    if (tag(508, "swd"))
      out("  scroll_bar_width: %u", s[511]);
    else
      out("  scroll_bar_width: -");
    if (tag(512, "iht"))
      out("  input_font_height: %u", s[515]);
    else
      out("  input_font_height: -");
    out("  password_window: %" PRId32, i32(516));
    out("  net_printer: 0x%08" PRIx32, w32(520));
    // The block is optional, so the offset 0 is left out of the test.
    if (w32(520) != 0 && w32(520) >= size())
      damage("network-printer block: offset 0x%" PRIx32 " past the end", w32(520));
  }

  // Shows only zero or not zero, so that a changed password of the same kind does not change the
  // dump and its value does not get into a golden file.
  static const char* pw(uint32_t v) { return v ? "***" : "0"; }

  // The block holds an encrypted hash and not the password. The decrypted hash is compared with
  // the hash of the default password from the settings code: equal means that no password of the
  // user's own is set. This depends on that default, so a change of the constant changes the
  // result for existing files.
  static bool uploadPasswordSet(const unsigned char* block) {
    unsigned char stored[16], empty[16], field[settings::kDefaultUpLdPasWdLen];
    decrypt_hash(stored, block);
    // The hash function is given a local array that holds a copy of the default, with the length
    // taken from the array, so text and length agree.
    std::memcpy(field, settings::kDefaultUpLdPasWd, sizeof field);
    get_md5_hash(field, static_cast<int>(sizeof field), empty);
    return std::memcmp(stored, empty, sizeof empty) != 0;
  }

  void strLib(uint32_t off) {
    uint32_t n = 0;
    if (!table(off, 4, "string-library table", &n)) return;
    out("string-library table @0x%08" PRIx32 ": %" PRIu32 " entries", off, n);
    constexpr uint32_t kSlots = 16;
    // A count above 16 can still fit in the file, so table lets it pass. It is named as damage
    // here and the loop below prints the first 16 entries only.
    if (n > kSlots)
      damage("string-library table at 0x%" PRIx32 ": %" PRIu32 " entries, only %" PRIu32 " slots", off, n, kSlots);
    for (uint32_t i = 0; i < n && i < kSlots; ++i)
      entry("string-library table", i, u32(off + 4 + 4 * uint64_t{i}), "none");
  }

  void windows(uint32_t off) {
    // The window table has no count word of its own, so without the settings its length is unknown
    // and it cannot be tested or printed. No damage is named here, as the step that failed to
    // reach the settings has done that.
    if (!settingsRead_) {
      out("window table @0x%08" PRIx32 ": count unknown", off);
      return;
    }
    const uint32_t n = vbytes::loadU32Le(at(settingsOffset_ + 8));
    // The entries start right at off, not 4 bytes behind it as in the tables read by table(). With
    // 12 windows the table is 48 bytes long.
    if (!fits(off, uint64_t{n} * 4)) {
      out("window table @0x%08" PRIx32 ": %" PRIu32 " entries do not fit", off, n);
      damage("window table at 0x%" PRIx32 ": %" PRIu32 " entries do not fit", off, n);
      return;
    }
    out("window table @0x%08" PRIx32 ": %" PRIu32 " windows", off, n);
    for (uint32_t i = 0; i < n; ++i) entry("window table", i, u32(off + 4 * uint64_t{i}), "none");
  }

  // --- Background objects (--background): the count block's lists and
  // their items, read with the file's version.
 public:
  int runBackground() {
    // The comma runs damage and report before the value 1 is returned. Where record is used below,
    // it names the damage itself and only report is left to call.
    if (!fits(0, 24)) return damage("start area past the end"), report(), 1;
    version_ = vbytes::loadI32Le(at(8));
    const uint32_t segTab = u32(20);
    if (!record(segTab, 20, "segment table")) return report(), 1;
    // The path is start area, first word of the segment table, word at 8 of the system segment,
    // count block. Each record is tested before the next offset is taken from it.
    const uint32_t sys = u32(segTab);
    if (!record(sys, 20, "system segment")) return report(), 1;
    const uint32_t block = u32(sys + 8);
    if (!record(block, 28, "count block")) return report(), 1;
    out("background table @0x%08" PRIx32, block);
    static const char* const kLists[5] = {"plc_ctrl", "events", "alarms", "trends_a", "trends_b"};
    // The lists' words start at 4, behind the first word of the block, so i = 1 gives the events
    // at 8 and i = 2 the alarms at 12.
    for (int i = 0; i < 5; ++i) out("  %s: 0x%08" PRIx32, kLists[i], u32(block + 4 + 4 * uint64_t(i)));
    // An offset of 0 means that there is no list. eventList does not test for it, so it is tested
    // here, while bkAlarms does it on its own. The other three lists are shown by offset only.
    if (u32(block + 8) != 0) eventList(u32(block + 8));
    bkAlarms(u32(block + 12));
    report();
    return damaged_ ? 1 : 0;
  }

 private:
  // A background list {n; n offsets}; false (damage named) when it does not fit.
  bool bkList(uint32_t off, const char* what, uint32_t* n) {
    // The caller's n is filled by table, and this adds just the heading, so the heading appears
    // only for a list whose offsets all lie in the file.
    if (!table(off, 4, what, n)) return false;
    out("%s @0x%08" PRIx32 ": %" PRIu32 " items", what, off, *n);
    return true;
  }
  // The short form of a 16-byte register address, without the link, plc, format and flags bytes
  // that regAddr shows. The caller has to have checked the 16 bytes.
  static std::string addrText(const unsigned char* a) {
    char b[96];
    std::snprintf(b, sizeof b, "station %u area %u start %" PRIu32 " count %d width %u unit %u", a[0], a[5],
                  vbytes::loadU32Le(a + 8), vbytes::loadI16Le(a + 12), a[4], a[3]);
    return b;
  }
  // The end of a text record of kind at off; 0 (damage named) when it does
  // not fit, off for a kind without a record.
  uint64_t bkText(uint64_t off, int kind, const char* what) {
    // A kind without a record takes no bytes, so the data behind it starts at off itself. The
    // value 0 can stand for failure because the text lies behind a 20-byte item, which makes off
    // at least 20.
    if (kind < 1 || kind > 3) return off;
    if (!record(off, 20, what)) return 0;
    const unsigned char* t = at(off);
    const char* const kKinds[3] = {"label", "library", "picture"};
    std::string rect = std::to_string(vbytes::loadI16Le(t)) + "," + std::to_string(vbytes::loadI16Le(t + 2)) + "," +
                       std::to_string(vbytes::loadI16Le(t + 4)) + "," + std::to_string(vbytes::loadI16Le(t + 6));
    uint64_t end = off + 20;
    std::string body;
    if (kind == 1) {
      const uint32_t n = u32(off + 16);
      // end - off is 20 and has been tested, so the subtraction cannot go below 0. The units take
      // 2 bytes each: a label at 100 with 3 units ends at 100 + 20 + 6 = 126.
      if (uint64_t{n} * 2 > size() - end)
        return damage("%s at 0x%" PRIx64 ": %" PRIu32 " units do not fit", what, off, n), 0;
      for (uint32_t i = 0; i < n; ++i) {
        const uint16_t u = vbytes::loadU16Le(at(end + 2 * uint64_t{i}));
        if (u >= 0x20 && u < 0x7F && u != '"') {
          body += static_cast<char>(u);
        } else {
          char e[8];
          std::snprintf(e, sizeof e, "\\u%04x", u);
          body += e;
        }
      }
      end += 2 * uint64_t{n};
      body = " \"" + body + "\"";
    } else if (kind == 2 && version_ > 24) {
      // From version 25 a library text is 8 bytes longer, so one at 100 ends at 128 instead of
      // 120. A wrong end here would shift the sound and group blocks that the caller reads next.
      if (!record(off, 28, what)) return 0;
      end = off + 28;
    }
    out("    text: %s rect %s%s", kKinds[kind - 1], rect.c_str(), body.c_str());
    return end;
  }
  void bkAlarms(uint32_t off) {
    if (off == 0) return;
    uint32_t n = 0;
    if (!bkList(off, "alarm list", &n)) return;
    for (uint32_t i = 0; i < n; ++i) {
      // The list holds offsets of items. An item that does not fit is skipped with its number in
      // the damage, and the next one is tried, since items do not depend on one another.
      const uint32_t item = u32(off + 4 + 4 * uint64_t{i});
      char what[32];
      std::snprintf(what, sizeof what, "alarm %" PRIu32, i);
      if (!record(item, 20, what)) continue;
      const unsigned char* h = at(item);
      out("  [%" PRIu32 "] @0x%08" PRIx32 ": %s", i, item, addrText(h).c_str());
      out("    level %u, text kind %u, beep %u", h[16], h[17], vbytes::loadU16Le(h + 18));
      // The text has no fixed size, so the place of the later blocks is known only from the end
      // that bkText returns. With 0 there is no such place and the rest of the item is left out.
      uint64_t next = bkText(item + 20, h[17], what);
      if (next == 0) continue;
      // The tail grows with the version: nothing below 24, a 16-byte sound block at 24, and a
      // 32-byte group block behind it from 25. next has to be moved past the sound before the
      // group is read.
      if (version_ >= 24) {
        if (!record(next, 16, what)) continue;
        out("    sound: %" PRId32, vbytes::loadI32Le(at(next)));
        next += 16;
      }
      if (version_ >= 25) {
        if (!record(next, 32, what)) continue;
        out("    group: %" PRId32, vbytes::loadI32Le(at(next)));
      }
    }
  }

  // The path to window n's record without printing the tables; 0 (damage
  // named) when a step does not fit.
  uint32_t windowOffset(int64_t n) {
    // Repeats the path of startArea and systemSegment with fits, not record, because this mode
    // prints nothing but the window. The damage messages therefore have to be written out at each
    // step.
    if (!fits(0, 24)) return damage("start area past the end"), 0;
    version_ = vbytes::loadI32Le(at(8));
    const uint32_t segTab = u32(20);
    if (!fits(segTab, 20)) return damage("segment table at 0x%" PRIx32 " past the end", segTab), 0;
    // The window table is the third word of the segment table, at 8. The number of its entries is
    // in the settings, which are reached through the word at 16 of the system segment.
    const uint32_t sys = u32(segTab), table = u32(segTab + 8);
    if (!fits(sys, 20)) return damage("system segment at 0x%" PRIx32 " past the end", sys), 0;
    const uint32_t set = u32(sys + 16);
    if (!fits(set, 524)) return damage("settings record at 0x%" PRIx32 " past the end", set), 0;
    const uint32_t count = u32(set + 8);
    // n is signed and 64 bits wide, so a negative number is caught and the comparison with the
    // unsigned count is made in 64 bits. With 12 windows, 0..11 are accepted.
    if (n < 0 || n >= count) return damage("window %" PRId64 " not below the window count %" PRIu32, n, count), 0;
    if (!fits(table + 4 * uint64_t(n), 4)) return damage("window table at 0x%" PRIx32 " past the end", table), 0;
    const uint32_t off = u32(table + 4 * uint64_t(n));
    // An empty entry is normal in the whole-file dump but is damage here, because this window was
    // asked for by its number. It also keeps 0 free as the sign of failure.
    if (off == 0) return damage("window %" PRId64 ": no record (table entry 0)", n), 0;
    return off;
  }

  void windowRecord(int64_t n) {
    const uint32_t off = windowOffset(n);
    if (off == 0) return;
    char what[32];
    std::snprintf(what, sizeof what, "window %" PRId64, n);
    // 36 bytes are the fixed head; the last two of them hold the number of components, whose list
    // follows directly.
    if (!record(off, 36, what)) return;
    const unsigned char* b = at(off);
    static const int kBlend[4] = {0, 20, 50, 80};
    static const char* const kType[4] = {"pop-up", "pop-up", "video", "pop-up"};
    out("window %" PRId64 " @0x%08" PRIx32 " (version %" PRId32 ")", n, off, version_);
    out("  corners: (%d, %d)-(%d, %d)", vbytes::loadI16Le(b), vbytes::loadI16Le(b + 2), vbytes::loadI16Le(b + 4),
        vbytes::loadI16Le(b + 6));
    out("  frame_color: 0x%08" PRIx32, u32(off + 8));
    out("  brush: style %" PRIu32 ", colours 0x%08" PRIx32 " 0x%08" PRIx32 "%s", u32(off + 12), u32(off + 16),
        u32(off + 20), u32(off + 12) == 0 ? " (no background)" : "");
    // frame_byte packs three fields: the width in bits 0..4, own_keys in bit 5 and an index into
    // kBlend in bits 6 and 7. The byte 0xa3 gives width 3, own_keys 1 and index 2, which is 50
    // percent.
    const unsigned fb = b[24], kb = b[25];
    out("  frame_byte: 0x%02x (width %u, own_keys %u, blend %d%%)", fb, fb & 0x1F, fb >> 5 & 1, kBlend[fb >> 6]);
    // kind_byte has four flags in bits 0..3, the grade in bits 4 and 5 and the type in bits 6 and
    // 7. The byte 0x92 gives modal 1, grade 1 and type index 2, video. Three of the four type
    // values share the name pop-up.
    out("  kind_byte: 0x%02x (follows %u, modal %u, confined %u, behind %u, grade %u, %s)", kb, kb & 1, kb >> 1 & 1,
        kb >> 2 & 1, kb >> 3 & 1, kb >> 4 & 3, kType[kb >> 6]);
    out("  number: %d", vbytes::loadI16Le(b + 26));
    out("  refs: %d, %d, %d", vbytes::loadI16Le(b + 28), vbytes::loadI16Le(b + 30), vbytes::loadI16Le(b + 32));
    const unsigned count = vbytes::loadU16Le(b + 34);
    out("  components: %u", count);
    // The list is tested as a whole before the loop, so the loop can load its entries freely. If
    // it does not fit, the trailer's place is lost as well, and the function ends.
    if (!fits(off + 36ull, 8ull * count)) {
      out("  component list @0x%08" PRIx32 ": past the end", off + 36);
      damage("%s: %u components of 8 bytes past the end", what, count);
      return;
    }
    // Only the version is taken from the file; both switches are set to true. The printed class
    // names thus depend on the entry's type and the file's version and not on the panel the
    // project was made for.
    VCmptModel model;
    model.version = version_;
    model.touchThread = true;
    model.videoControl = true;
    for (unsigned i = 0; i < count; ++i) {
      const uint64_t e = off + 36ull + 8ull * i;
      const int32_t type = vbytes::loadI32Le(at(e)), rec = vbytes::loadI32Le(at(e + 4));
      // The record offset is signed in the file, so it is tested above 0 before the cast; a
      // negative one would turn into a huge number. An entry outside is marked in the line but is
      // not counted as damage.
      const bool inside = rec > 0 && static_cast<uint64_t>(rec) < size();
      out("  [%u] type 0x%04" PRIx32 " %s @0x%08" PRIx32 "%s", i, static_cast<uint32_t>(type),
          VCmptFactory::className(type, model, -1), static_cast<uint32_t>(rec),
          inside ? "" : " (outside the file: placeholder)");
      // The loop does not stop at the first match, because types 0x203 and 0x204 stand in the
      // table twice. entryLayoutHolds lets one of the two through: the short display layout up to
      // version 7, the entry layout from 8. Records without a layout are listed but not decoded.
      for (const KnownLayout& k : kKnownLayouts)
        if (k.type == type && inside && entryLayoutHolds(type, k.layout))
          known_.push_back({static_cast<uint64_t>(rec), k.layout});
    }
    const uint64_t t = off + 36ull + 8ull * count;
    // The trailer has grown with the format: none up to version 5, 1 byte in versions 6 to 24, 2
    // bytes in 25 and 4 bytes from 26. Its fields are added to the text below in the same steps.
    const uint64_t tn = version_ > 25 ? 4 : version_ > 24 ? 2 : version_ > 5 ? 1 : 0;
    if (tn == 0) {
      out("  trailer: none");
      return;
    }
    if (!fits(t, tn)) {
      out("  trailer @0x%08" PRIx64 ": past the end", t);
      damage("%s: trailer at 0x%" PRIx64 " past the end", what, t);
      return;
    }
    std::string tr = "transparent " + std::to_string(at(t)[0]);
    if (tn >= 2) tr += ", grade " + std::to_string(at(t)[1]);
    if (tn >= 4) {
      char o[16];
      std::snprintf(o, sizeof o, "0x%04x", vbytes::loadU16Le(at(t + 2)));
      tr += std::string(", options ") + o;
    }
    out("  trailer: %s", tr.c_str());
  }

  // --- Component records ---------------------------------------------------

  static std::string regAddr(const unsigned char* b) {
    // Bytes 6 and 7 of the 16 are not shown. This form is used wherever a component or macro
    // record holds an address, so a change here changes most golden texts. The caller has to have
    // checked 16 bytes at b.
    char t[160];
    std::snprintf(t, sizeof t,
                  "area %u start %" PRIu32
                  " count %d width %u (station %u, link %u, plc %u, unit %u, format 0x%02x, flags 0x%02x)",
                  b[5], vbytes::loadU32Le(b + 8), vbytes::loadI16Le(b + 12), b[4], b[0], b[1], b[2], b[3], b[14],
                  b[15]);
    return t;
  }

  // The block an offset word names; prints "none" for a word below 1 and
  // names the damage when the block does not fit.
  bool block(const char* name, uint32_t word, uint64_t n) {
    // The word is taken as signed, so 0 and every value with the top bit set, such as 0xffffffff,
    // mean no block. The raw word is printed to tell them apart. On success nothing is printed,
    // and the caller writes its own line.
    if (static_cast<int32_t>(word) < 1) {
      out("    %s: none (0x%08" PRIx32 ")", name, word);
      return false;
    }
    if (!fits(word, n)) {
      out("    %s @0x%08" PRIx32 ": past the end", name, word);
      damage("%s block at 0x%" PRIx32 " (%" PRIu64 " bytes) past the end", name, word, n);
      return false;
    }
    return true;
  }

  void cond(const char* name, uint32_t word) {
    // A condition block is 40 bytes: two flag and operation bytes, three values at 4, 8 and 12,
    // the register address at 16..31 and two words at 32 and 36. No block is a normal case, for
    // which block() has printed the line.
    if (!block(name, word, 40)) return;
    const unsigned char* b = at(word);
    out("    %s @0x%08" PRIx32 ": flags 0x%02x op %u A %" PRId32 " L %" PRId32 " H %" PRId32 " grade %" PRIu32
        " right %" PRIu32,
        name, word, b[0], b[1], vbytes::loadI32Le(b + 4), vbytes::loadI32Le(b + 8), vbytes::loadI32Le(b + 12),
        vbytes::loadU32Le(b + 32), vbytes::loadU32Le(b + 36));
    out("      addr: %s", regAddr(b + 16).c_str());
  }

  void labelText(const char* indent, uint32_t off) {
    // The text head is 20 bytes, with the number of 16-bit units in its last word and the units
    // behind it. Head and units are tested separately, because the length is known only after the
    // head has been read.
    if (!fits(off, 20)) {
      out("%slabel @0x%08" PRIx32 ": past the end", indent, off);
      damage("label text at 0x%" PRIx32 " past the end", off);
      return;
    }
    const uint32_t n = u32(off + 16);
    if (uint64_t{n} * 2 > size() - off - 20) {
      out("%slabel @0x%08" PRIx32 ": %" PRIu32 " units do not fit", indent, off, n);
      damage("label text at 0x%" PRIx32 ": %" PRIu32 " units do not fit", off, n);
      return;
    }
    std::string t;
    for (uint32_t i = 0; i < n; ++i) {
      const unsigned u = vbytes::loadU16Le(at(off + 20 + 2 * uint64_t{i}));
      char c[8];
      if (u >= 0x20 && u < 0x7F && u != '\\' && u != '"')
        t += static_cast<char>(u);
      else
        std::snprintf(c, sizeof c, "\\u%04x", u), t += c;
    }
    out("%slabel @0x%08" PRIx32 ": \"%s\"", indent, off, t.c_str());
  }

  void exCtrl(uint32_t word) {
    if (!block("ex_ctrl", word, 44)) return;
    const unsigned char* b = at(word);
    // The interval is in bits 16..21, in steps of 10 ticks. Flags 0x00052000 give 5 * 10 = 50
    // ticks and have bit 0x2000 set, so the label is decoded as well.
    const uint32_t flags = vbytes::loadU32Le(b);
    out("    ex_ctrl @0x%08" PRIx32 ": flags 0x%08" PRIx32 " (interval %u ticks) min_press %" PRId32
        " confirm_time %" PRId32 " macro %u notify_value %" PRId32,
        word, flags, (flags >> 16 & 0x3F) * 10, vbytes::loadI32Le(b + 4), vbytes::loadI32Le(b + 8),
        vbytes::loadU16Le(b + 28), vbytes::loadI32Le(b + 40));
    out("      notify: %s", regAddr(b + 12).c_str());
    const uint32_t label = vbytes::loadU32Le(b + 36);
    // The label word has a meaning only with flag 0x2000. Without it the word is printed but not
    // followed, so leftover bytes there do not count as damage.
    if (flags & 0x2000)
      labelText("      ", label);
    else
      out("      label: 0x%08" PRIx32 " (not read without flag 0x2000)", label);
  }

  void regOffset(uint32_t word) {
    if (!block("reg_offset", word, 8)) return;
    // The block is a count, a mask and then addresses of 16 bytes. The head is tested first by
    // block, the addresses by the next fits, as their number comes from the head.
    const uint32_t count = u32(word), mask = u32(word + 4);
    // No more than 16 addresses are taken, whatever the count says, and this also limits the size
    // test: a count of 20 needs 8 + 16 * 16 = 264 bytes and not 328.
    const uint32_t taken = count > 16 ? 16 : count;
    out("    reg_offset @0x%08" PRIx32 ": count %" PRIu32 "%s mask 0x%08" PRIx32, word, count,
        count > 16 ? " (16 taken)" : "", mask);
    if (!fits(word + 8ull, 16ull * taken)) {
      out("      addresses: past the end");
      damage("reg_offset block at 0x%" PRIx32 ": %" PRIu32 " addresses past the end", word, taken);
      return;
    }
    for (uint32_t i = 0; i < taken; ++i)
      out("      [%" PRIu32 "] %s", i, regAddr(at(word + 8 + 16 * uint64_t{i})).c_str());
  }

  // The id list an offset word of the two-state part names: its head and
  // the first two entries (the ones read), symbols decoded.
  void faceList(const char* name, uint32_t word, bool symbols = false, uint32_t limit = 2) {
    // A plain 0 is told apart from other values without a block, which block() prints with their
    // raw word. So "none" alone means that the field was left empty.
    if (word == 0) {
      out("    %s: none", name);
      return;
    }
    if (!block(name, word, 8)) return;
    const uint32_t count = u32(word), off = u32(word + 4);
    out("    %s @0x%08" PRIx32 ": count %" PRIu32 " @0x%08" PRIx32, name, word, count, off);
    // An offset of 0 means no ids, even with a count. Otherwise the smaller of count and limit is
    // used, so a count of 5 with the default limit reads ids 0 and 1.
    const uint32_t used = off == 0 ? 0 : count < limit ? count : limit;
    for (uint32_t i = 0; i < used; ++i) {
      // The ids are tested one at a time, so those in front of the end of the file are still
      // printed before the damage.
      if (!fits(off + 4ull * i, 4)) {
        out("      [%" PRIu32 "] past the end", i);
        damage("%s list at 0x%" PRIx32 ": entry %" PRIu32 " past the end", name, word, i);
        return;
      }
      const uint32_t id = u32(off + 4ull * i);
      out("      [%" PRIu32 "] 0x%08" PRIx32, i, id);
      // Only symbol ids are followed, because they are offsets of records this tool can read;
      // picture ids stay numbers. The indent is deeper than the id's line to show what belongs to
      // it.
      if (symbols && id != 0) symbol("        ", id);
    }
  }

  void twoState(uint64_t pos) {
    // cmpPart has tested the 20 bytes: the text kind, two single bytes, the two list words at 4
    // and 8, and one text word for each state at 12 and 16.
    const unsigned kind = vbytes::loadU16Le(at(pos));
    static const char* const kKinds[4] = {"none", "label", "library", "picture"};
    out("  two_state: text_kind %u (%s) unused %u key 0x%02x", kind, kind >= 1 && kind <= 3 ? kKinds[kind] : "none",
        at(pos)[2], at(pos)[3]);
    faceList("symbols", u32(pos + 4), true);
    faceList("pictures", u32(pos + 8));
    for (int s = 0; s < 2; ++s) {
      const uint32_t id = u32(pos + 12 + 4 * s);
      const char* name = s == 0 ? "off" : "on";
      if (id == 0) {
        out("    %s: none", name);
      } else if (kind == 1) {
        char indent[16];
        std::snprintf(indent, sizeof indent, "    %s ", name);
        labelText(indent, id);
      } else {
        out("    %s: text @0x%08" PRIx32, name, id);
      }
    }
  }

  // Shape class parts (pen first) by their layout name and type.
  struct ShapeKind {
    const char* name;
    int32_t type;
  };
  static constexpr ShapeKind kShapeKinds[] = {{"polyline", 0x101}, {"arc", 0x102}, {"rect", 0x103},
                                              {"polygon", 0x104},  {"pie", 0x105}, {"ellipse", 0x106}};
  static const char* shapeName(int32_t type) {
    // Returns null for a type that is not a shape, which symbol uses to skip such entries.
    // shapePart prints the name without a test, so it must be called with a type of this table
    // only.
    for (const ShapeKind& k : kShapeKinds)
      if (k.type == type) return k.name;
    return nullptr;
  }
  static int32_t shapeType(const std::string& name) {
    // The opposite of shapeName, for the part names of a layout. 0 stands for no shape, and
    // cmpPart uses it directly as a condition.
    for (const ShapeKind& k : kShapeKinds)
      if (name == k.name) return k.type;
    return 0;
  }

  // Points behind a count; false (damage named) when they pass the end.
  bool shapePoints(const char* ind, uint64_t& pos, uint64_t n) {
    // A point is two signed 16-bit numbers, 4 bytes. n is 64 bits wide so that 4 * n cannot wrap
    // even for the largest 32-bit count of a polygon.
    out("%spoints: %" PRIu64, ind, n);
    if (!fits(pos, 4 * n)) {
      out("%s  points @0x%08" PRIx64 ": past the end", ind, pos);
      damage("shape points at 0x%" PRIx64 ": %" PRIu64 " points past the end", pos, n);
      return false;
    }
    for (uint64_t i = 0; i < n && i < 256; ++i)
      out("%s  [%" PRIu64 "] (%d, %d)", ind, i, vbytes::loadI16Le(at(pos + 4 * i)),
          vbytes::loadI16Le(at(pos + 4 * i + 2)));
    if (n > 256) out("%s  ...", ind);
    // Moves past all n points, although at most 256 are printed, so the printed end of the
    // component is right for long lines too.
    pos += 4 * n;
    return true;
  }

  // The pen and class part of a shape of type at pos; false (damage named)
  // when it does not fit.
  bool shapePart(int32_t type, uint64_t& pos, const char* ind) {
    // Indexed by type - 0x101, so type has to be 0x101..0x106. With the 8-byte pen in front, a
    // polyline takes 12 bytes before its points and a rect 8 + 12 for the brush + 4 for the radius
    // = 24.
    static const uint64_t kFixed[6] = {4, 4, 16, 16, 16, 12};  // class part before any points
    const uint64_t n = 8 + kFixed[type - 0x101];
    if (!fits(pos, n)) {
      out("%s%s @0x%08" PRIx64 ": past the end", ind, shapeName(type), pos);
      damage("shape part %s at 0x%" PRIx64 " (%" PRIu64 " bytes) past the end", shapeName(type), pos, n);
      return false;
    }
    const unsigned char* b = at(pos);
    out("%spen: style %u (second 0x%02x) width %u colour 0x%08" PRIx32, ind, b[0], b[1], vbytes::loadU16Le(b + 2),
        vbytes::loadU32Le(b + 4));
    const unsigned char* c = b + 8;
    // The position is moved before the points are read, because shapePoints starts at pos and the
    // points follow the class part directly. b and c still point at the tested bytes.
    pos += n;
    // The two open shapes, polyline and arc, have no brush. For the others c is moved over its 12
    // bytes, so the cases below find their own fields at c.
    if (type != 0x101 && type != 0x102) {
      out("%sbrush: style %" PRIu32 " colours 0x%08" PRIx32 " 0x%08" PRIx32, ind, vbytes::loadU32Le(c),
          vbytes::loadU32Le(c + 4), vbytes::loadU32Le(c + 8));
      c += 12;
    }
    switch (type) {
      case 0x101:
        out("%sarrows: last %u first %u", ind, c[0], c[1]);
        return shapePoints(ind, pos, vbytes::loadU16Le(c + 2));
      case 0x102:
      case 0x105: out("%sangles: %d..%d", ind, vbytes::loadI16Le(c), vbytes::loadI16Le(c + 2)); break;
      case 0x103: out("%sradius: %" PRId32, ind, vbytes::loadI32Le(c)); break;
      case 0x104: return shapePoints(ind, pos, vbytes::loadU32Le(c));
      default: break;
    }
    return true;
  }

  // --- Tick scales: parts linear_scale and curve_scale --------------------------------

  // The pen and the class part of the straight scale (0x10A: divisions,
  // direction) or the curved scale (0x10B: divisions, tick length, angles).
  // *done set when part is one of them; false (damage named) when it does
  // not fit.
  bool scalePart(const std::string& part, uint64_t& pos, bool* done) {
    // One flag serves for both scales: they begin with the same pen and number of divisions, and
    // differ in what follows and in the size, 12 or 16 bytes.
    const bool straight = part == "linear_scale";
    *done = straight || part == "curve_scale";
    if (!*done) return true;
    const uint64_t n = straight ? 12 : 16;
    if (!fits(pos, n)) {
      out("  %s @0x%08" PRIx64 ": past the end", part.c_str(), pos);
      damage("component part %s at 0x%" PRIx64 " (%" PRIu64 " bytes) past the end", part.c_str(), pos, n);
      return false;
    }
    const unsigned char* b = at(pos);
    out("  pen: style %u (second 0x%02x) width %u colour 0x%08" PRIx32, b[0], b[1], vbytes::loadU16Le(b + 2),
        vbytes::loadU32Le(b + 4));
    const unsigned divisions = vbytes::loadU16Le(b + 8);
    if (straight) {
      // Only bit 0 of the direction decides between the two names; the whole word is printed
      // beside it, so other bits are not lost.
      const unsigned dir = vbytes::loadU16Le(b + 10);
      out("  linear_scale: divisions %u direction 0x%04x (%s)", divisions, dir,
          (dir & 1) != 0 ? "vertical lines" : "horizontal lines");
    } else {
      out("  curve_scale: divisions %u tick_length %u angles %d..%d", divisions, vbytes::loadU16Le(b + 10),
          vbytes::loadI16Le(b + 12), vbytes::loadI16Le(b + 14));
    }
    pos += n;
    return true;
  }

  // Trend parts: channel1 and channel2 (a u32 offset of a kind 1 or kind 2
  // channel record) and grid (a u32 offset of the 20-byte grid record).
  bool trendPart(const std::string& part, uint64_t& pos, bool* done) {
    const bool grid = part == "grid";
    const int kind = part == "channel1" ? 1 : part == "channel2" ? 2 : 0;
    *done = grid || kind != 0;
    if (!*done) return true;
    if (!fits(pos, 4)) {
      out("  %s @0x%08" PRIx64 ": past the end", part.c_str(), pos);
      damage("component part %s at 0x%" PRIx64 " (4 bytes) past the end", part.c_str(), pos);
      return false;
    }
    // The part in the component is just an offset. pos is moved by these 4 bytes and not by the
    // size of the record at R, which lies elsewhere in the file.
    const uint32_t R = u32(pos);
    pos += 4;
    // The size follows the record's kind: 20 bytes for a grid, 44 for a channel of kind 1 and 60
    // for kind 2. Kind 2 has a second pair of limits, which moves the later fields.
    const uint64_t n = grid ? 20 : kind == 2 ? 60 : 44;
    if (!fits(R, n)) {
      out("  %s @0x%08" PRIx32 ": past the end", part.c_str(), R);
      damage("%s record at 0x%" PRIx32 " (%" PRIu64 " bytes) past the end", part.c_str(), R, n);
      return false;
    }
    const unsigned char* b = at(R);
    if (grid) {
      out("  grid @0x%08" PRIx32 ": rows %" PRIu32 " cols %" PRIu32 " pen style %u width %u colour 0x%08" PRIx32
          " background 0x%08" PRIx32,
          R, vbytes::loadU32Le(b), vbytes::loadU32Le(b + 4), vbytes::loadU16Le(b + 8), vbytes::loadU16Le(b + 10),
          vbytes::loadU32Le(b + 12), vbytes::loadU32Le(b + 16));
      return true;
    }
    static const char* const kTypes[] = {"s16", "u16", "s32", "u32", "float", "double"};
    // Types 4 and 5 have their limits read as 4-byte floats, the others as integers. Type 5 is
    // named double, but its limits take 4 bytes as well, so the same offsets hold for all types.
    const unsigned type = b[1];
    const bool floats = type == 4 || type == 5;
    const auto lim = [&](const unsigned char* q) {
      char t[32];
      const uint32_t v = vbytes::loadU32Le(q);
      float f;
      // The bits are copied into a float, not converted: the word 0x3f800000 becomes 1. A pointer
      // cast would break the language's aliasing rules.
      std::memcpy(&f, &v, sizeof f);
      if (floats)
        std::snprintf(t, sizeof t, "%g", static_cast<double>(f));
      else
        std::snprintf(t, sizeof t, "%" PRId32, static_cast<int32_t>(v));
      return std::string(t);
    };
    out("  channel%d @0x%08" PRIx32 ": byte0 %u type %u (%s) limits %s..%s", kind, R, b[0], type,
        type < 6 ? kTypes[type] : "none", lim(b + 8).c_str(), lim(b + 4).c_str());
    // q is the start of the fields that both kinds share. The first pair of limits ends at 12 and
    // the second, in kind 2 only, at 20; with q the code below needs no further case. The upper
    // limit is stored before the lower one, so lim is called with the higher offset first.
    const unsigned char* q = b + (kind == 2 ? 20 : 12);
    if (kind == 2) out("    second limits %s..%s", lim(b + 16).c_str(), lim(b + 12).c_str());
    // The style word has to be read first, because its top bit decides what the 8 bytes at q are:
    // a title text with digits and decimals, or a pen.
    const uint32_t style = vbytes::loadU32Le(q + 8);
    if ((style & 0x80000000u) != 0)
      out("    title text 0x%08" PRIx32 " digits %u decimals %u", vbytes::loadU32Le(q), q[4], q[5]);
    else
      out("    pen: style %u (second 0x%02x) width %u colour 0x%08" PRIx32, q[0], q[1], vbytes::loadU16Le(q + 2),
          vbytes::loadU32Le(q + 4));
    // The style is read in groups of 4 bits. 0x00031205 gives node 2, size 3, link 1 and, from bit
    // 0, a limit register, whose address is then printed from q + 12.
    out("    style 0x%08" PRIx32 " (node %u size %u link %u%s) node colour 0x%08" PRIx32, style, (style >> 8) & 0xF,
        (style >> 16) & 0xF, (style >> 12) & 0xF, (style & 1) != 0 ? ", limit register" : "",
        vbytes::loadU32Le(q + 28));
    if ((style & 1) != 0) out("    limit: %s", regAddr(q + 12).c_str());
    return true;
  }

  // The symbol record at S with the shape of every entry (at most 64).
  void symbol(const char* ind, uint32_t S) {
    if (!fits(S, 8)) {
      out("%ssymbol @0x%08" PRIx32 ": past the end", ind, S);
      damage("vector symbol at 0x%" PRIx32 " past the end", S);
      return;
    }
    const uint32_t n = u32(S + 4ull);
    out("%ssymbol @0x%08" PRIx32 ": design %ux%u, %" PRIu32 " entries", ind, S, vbytes::loadU16Le(at(S)),
        vbytes::loadU16Le(at(S + 2ull)), n);
    // The count is taken as signed: a negative value means no entries, as 0 does, and so does not
    // lead to a huge size test. The line above prints the unsigned value from the file.
    const int32_t count = static_cast<int32_t>(n) < 1 ? 0 : static_cast<int32_t>(n);
    // All entries are tested, though the loop prints at most 64, so a count that does not fit is
    // named as damage and no entry is shown.
    if (!fits(S + 8ull, 4ull * static_cast<uint32_t>(count))) {
      out("%s  entries past the end (%" PRIu64 " bytes after the record)", ind, size() - S - 8);
      damage("vector symbol at 0x%" PRIx32 ": %" PRId32 " entries past the end", S, count);
      return;
    }
    const std::string sub = std::string(ind) + "    ";
    for (int32_t i = 0; i < count && i < 64; ++i) {
      const unsigned char* e = at(S + 8ull + 4ull * static_cast<uint32_t>(i));
      const int32_t type = vbytes::loadU16Le(e);
      // An entry's offset counts from the symbol record and has a sign. With S at 0x1000 and an
      // offset of -32, the shape lies at 0xfe0. 64 bits keep the sum from wrapping below 0.
      const int64_t rec = int64_t{S} + vbytes::loadI16Le(e + 2);
      const char* name = shapeName(type);
      const bool inside = rec >= 1 && static_cast<uint64_t>(rec) < size();
      out("%s  [%" PRId32 "] type 0x%04" PRIx32 " %s @%+d (0x%08" PRIx64 ")%s", ind, i, static_cast<uint32_t>(type),
          name != nullptr ? name : "(no shape)", vbytes::loadI16Le(e + 2), static_cast<uint64_t>(rec < 0 ? 0 : rec),
          name == nullptr ? ""
          : inside        ? ""
                          : " (outside the file)");
      // Entries of another type and entries outside the file are listed and skipped without
      // damage; only a shape that starts inside and runs past the end is damage.
      if (name == nullptr || !inside) continue;
      uint64_t pos = static_cast<uint64_t>(rec);
      if (!fits(pos, 8)) {
        out("%shead: past the end", sub.c_str());
        damage("shape at 0x%" PRIx64 ": head past the end", pos);
        continue;
      }
      const unsigned char* h = at(pos);
      const int x1 = vbytes::loadI16Le(h), y1 = vbytes::loadI16Le(h + 2), x2 = vbytes::loadI16Le(h + 4),
                y2 = vbytes::loadI16Le(h + 6);
      out("%shead: (%d, %d)-(%d, %d) %dx%d", sub.c_str(), x1, y1, x2, y2, x2 - x1 + 1, y2 - y1 + 1);
      pos += 8;
      // The result is not needed: shapePart has printed and recorded the damage, and the next
      // entry has its own offset, so it can still be read. pos is local to the entry.
      shapePart(type, pos, sub.c_str());
    }
    if (count > 64) out("%s  ...", ind);
  }

  // --- Value and clock displays: parts text_font and date_time -------------------------

  // The legacy displays' layouts hold up to version 7 only.
  bool layoutHolds(int32_t type) const { return (type != 0x203 && type != 0x204) || version_ <= 7; }

  // --- Data entry: parts entry, digit_opts, limit_colours, key_window ------------------

  // 0x203 and 0x204 are entry records from version 8 on.
  bool entryLayoutHolds(int32_t type, const char* layout) const {
    // Tells the entry layouts from the display layouts by their first 26 characters, which is the
    // length of the text compared. If the start of those layouts changes, text and number have to
    // change with it, or 0x203 and 0x204 are taken for the old displays.
    const bool entry = std::strncmp(layout, "head,major,two_state,entry", 26) == 0;
    if (entry && (type == 0x203 || type == 0x204)) return version_ >= 8;
    return layoutHolds(type);
  }

  bool entryPart(const std::string& part, uint64_t& pos, bool* done) {
    *done = part == "entry" || part == "digit_opts" || part == "limit_colours" || part == "key_window";
    if (!*done) return true;
    // digit_opts exists from version 19, limit_colours from 24 and key_window from 26. Below its
    // version a part takes no bytes: pos stays and *done is true, so the layout goes on with the
    // next part at the same place.
    const int32_t from = part == "digit_opts" ? 19 : part == "limit_colours" ? 24 : part == "key_window" ? 26 : 0;
    if (version_ < from) {
      out("  %s: none before version %d", part.c_str(), from);
      return true;
    }
    const uint64_t n = part == "entry" ? 24 : part == "digit_opts" ? 20 : part == "limit_colours" ? 8 : 24;
    if (!fits(pos, n)) {
      out("  %s @0x%08" PRIx64 ": past the end", part.c_str(), pos);
      damage("component part %s at 0x%" PRIx64 " (%" PRIu64 " bytes) past the end", part.c_str(), pos, n);
      return false;
    }
    const unsigned char* b = at(pos);
    if (part == "entry") {
      // entry is a 16-byte trigger address and a rectangle of four 16-bit numbers. The address
      // keeps its place in the record from version 25 on, so its bytes are still printed, with a
      // note.
      out("  trigger: %s%s", regAddr(b).c_str(), version_ >= 25 ? " (not read from version 25)" : "");
      out("  edit: (%d, %d)-(%d, %d)", vbytes::loadI16Le(b + 16), vbytes::loadI16Le(b + 18), vbytes::loadI16Le(b + 20),
          vbytes::loadI16Le(b + 22));
    } else if (part == "digit_opts") {
      // Bits 24..27 hold the largest number of decimals and bits 28..31 the smallest; bit 0 tells
      // whether the limit address is used. 0x12000001 gives max_dec 2, min_dec 1 and a used limit.
      const uint32_t o = vbytes::loadU32Le(b);
      out("  digit_opts: 0x%08" PRIx32 " max_dec %u min_dec %u", o, (o >> 24) & 0xF, o >> 28);
      out("  limit: %s%s", regAddr(b + 4).c_str(), (o & 1) != 0 ? "" : " (unused)");
    } else if (part == "limit_colours") {
      out("  colours: above 0x%08" PRIx32 " below 0x%08" PRIx32, vbytes::loadU32Le(b), vbytes::loadU32Le(b + 4));
    } else {
      // The first word is the offset of a 16-byte keypad block, 0 for none. A block outside the
      // file is damage but does not end the part: the write address and the sequence number lie in
      // the component itself and can still be read.
      const uint32_t k = vbytes::loadU32Le(b);
      if (k == 0) {
        out("  key_window: none");
      } else if (!fits(k, 16)) {
        out("  key_window @0x%08" PRIx32 ": past the end", k);
        damage("keypad block at 0x%" PRIx32 " past the end", k);
      } else {
        const unsigned char* w = at(k);
        out("  key_window @0x%08" PRIx32 ": flags 0x%08" PRIx32 " window %" PRId32 " horz %" PRId32 " vert %" PRId32, k,
            vbytes::loadU32Le(w), vbytes::loadI32Le(w + 4), vbytes::loadI32Le(w + 8), vbytes::loadI32Le(w + 12));
      }
      out("  write: %s", regAddr(b + 4).c_str());
      out("  seq: %" PRIu32, vbytes::loadU32Le(b + 20));
    }
    pos += n;
    return true;
  }
  // --- end data entry

  // --- Text entry and notepad: parts text_opts, notepad_size ----------------------------

  bool textEntryPart(const std::string& part, uint64_t& pos, bool* done) {
    *done = part == "text_opts" || part == "notepad_size";
    if (!*done) return true;
    // Below version 22 the options take no bytes, so pos stays where it is. notepad_size has no
    // such limit.
    if (part == "text_opts" && version_ < 22) {
      out("  text_opts: none before version 22");
      return true;
    }
    if (!fits(pos, 4)) {
      out("  %s @0x%08" PRIx64 ": past the end", part.c_str(), pos);
      damage("component part %s at 0x%" PRIx64 " (4 bytes) past the end", part.c_str(), pos);
      return false;
    }
    const unsigned char* b = at(pos);
    if (part == "text_opts") {
      // The low four bits are single switches and the top byte is the number of shown lines:
      // 0x03000002 prints utf16 and 3 lines.
      const uint32_t o = vbytes::loadU32Le(b);
      out("  text_opts: 0x%08" PRIx32 "%s%s%s%s shown lines %u", o, (o & 0x1) != 0 ? " swap" : "",
          (o & 0x2) != 0 ? " utf16" : "", (o & 0x4) != 0 ? " single_byte" : "", (o & 0x8) != 0 ? " word_swap" : "",
          o >> 24);
    } else {
      // Two 16-bit numbers, and their product is the size of the text in bytes, so 10 lines of 40
      // bytes show as 400.
      const unsigned lines = vbytes::loadU16Le(b), per = vbytes::loadU16Le(b + 2);
      out("  notepad: %u lines of %u bytes (%u bytes)", lines, per, lines * per);
    }
    pos += 4;
    return true;
  }
  // --- end text entry and notepad

  void fontLine(const char* name, const unsigned char* b) {
    out("  %s: colour 0x%08" PRIx32 " size %d style %u align %u", name, vbytes::loadU32Le(b), vbytes::loadI16Le(b + 4),
        b[6], b[7]);
  }

  // The multi-state part (12 + 4 N; the lists' first N entries, up to 64,
  // and the texts, label texts decoded) and the state values of the
  // multi-state lamp behind it (4 N, N of the last multi-state part).
  bool multiPart(const std::string& part, uint64_t& pos) {
    const bool head = part == "multi_state";
    // The head's size depends on its own first field, so that field is loaded only if its 2 bytes
    // fit. With 5 states the head is 12 + 20 = 32 bytes and the lamp values behind it take 20.
    const uint64_t n = head ? 12 + 4 * uint64_t{fits(pos, 2) ? vbytes::loadU16Le(at(pos)) : 0u} : 4 * uint64_t{states_};
    // Two tests, because n is only right when the count could be read: the first makes sure of the
    // 12 fixed bytes, the second of the text words behind them.
    if (!fits(pos, head ? 12 : n) || !fits(pos, n)) {
      out("  %s @0x%08" PRIx64 ": past the end", part.c_str(), pos);
      damage("component part %s at 0x%" PRIx64 " (%" PRIu64 " bytes) past the end", part.c_str(), pos, n);
      return false;
    }
    const unsigned char* b = at(pos);
    if (!head) {
      out("  multi_lamp: %u values", states_);
      for (unsigned i = 0; i < states_ && i < 256; ++i) out("    value[%u]: %" PRId32, i, vbytes::loadI32Le(b + 4 * i));
      pos += n;
      return true;
    }
    // Leaves the number of states for the parts multi_lamp and value_list, which do not store it.
    // It is set only after the whole part was found to fit.
    states_ = vbytes::loadU16Le(b);
    const unsigned kind = b[2];
    static const char* const kKinds[4] = {"none", "label", "library", "picture"};
    out("  multi_state: states %u text_kind %u (%s) key 0x%02x", states_, kind,
        kind >= 1 && kind <= 3 ? kKinds[kind] : "none", b[3]);
    // Limits the output to 64 states; the same limit goes to both face lists in place of their
    // default of 2. pos still moves past all the states at the end.
    const uint32_t shown = states_ < 64 ? states_ : 64;
    const uint32_t sym = vbytes::loadU32Le(b + 4), pic = vbytes::loadU32Le(b + 8);
    faceList("symbols", sym, true, shown);
    faceList("pictures", pic, false, shown);
    for (unsigned i = 0; i < shown; ++i) {
      const uint32_t id = vbytes::loadU32Le(b + 12 + 4 * i);
      char name[24];
      std::snprintf(name, sizeof name, "text[%u]", i);
      if (id == 0) {
        out("    %s: none", name);
      } else if (kind == 1) {
        char indent[32];
        std::snprintf(indent, sizeof indent, "    %s ", name);
        labelText(indent, id);
      } else {
        out("    %s: text @0x%08" PRIx32, name, id);
      }
    }
    if (states_ > shown) out("    ...");
    pos += n;
    return true;
  }
  // The number of states of the last multi_state part. A layout has to name multi_state before
  // multi_lamp or value_list, or their values are counted with an older number or with 0.
  unsigned states_ = 0;

  // The timer parts: timer (record word and block offset, then the 28-byte
  // block there; the position moves behind the block, where the kind data
  // lies), macro_word and mode_set (the five i32 of a mode-set timer). *done
  // set when part is one of them; false (damage named) when it does not fit.
  bool timerPart(const std::string& part, uint64_t& pos, bool* done) {
    *done = part == "timer" || part == "macro_word" || part == "mode_set";
    if (!*done) return true;
    // A mode_set is five 4-byte numbers, a macro_word one word, and a timer two words, of which
    // the second is the offset of its block.
    const uint64_t n = part == "timer" ? 8 : part == "macro_word" ? 4 : 20;
    if (!fits(pos, n)) {
      out("  %s @0x%08" PRIx64 ": past the end", part.c_str(), pos);
      damage("component part %s at 0x%" PRIx64 " (%" PRIu64 " bytes) past the end", part.c_str(), pos, n);
      return false;
    }
    if (part == "macro_word") {
      const uint32_t w = u32(pos);
      // The upper half of the word is the macro's number: 0x00030000 is macro 3. The lower half is
      // shown apart.
      out("  macro_word: 0x%08" PRIx32 " (macro %" PRIu32 ", low half 0x%04" PRIx32 ")", w, w >> 16, w & 0xFFFF);
      pos += n;
      return true;
    }
    if (part == "mode_set") {
      out("  mode_set: kind %" PRId32 " step %" PRId32 " limit %" PRId32 " lower %" PRId32 " direction %" PRId32,
          vbytes::loadI32Le(at(pos)), vbytes::loadI32Le(at(pos + 4)), vbytes::loadI32Le(at(pos + 8)),
          vbytes::loadI32Le(at(pos + 12)), vbytes::loadI32Le(at(pos + 16)));
      pos += n;
      return true;
    }
    const uint32_t word = u32(pos), block = u32(pos + 4);
    out("  timer: word 0x%08" PRIx32 " block @0x%08" PRIx32, word, block);
    // Unlike the optional blocks of other parts, this one is required: 0 is damage too, because
    // the data of the timer's kind lies behind the block and could not be found without it.
    if (block == 0 || !fits(block, 28)) {
      out("    block @0x%08" PRIx32 ": past the end", block);
      damage("timer block at 0x%" PRIx32 " (28 bytes) past the end", block);
      return false;
    }
    const unsigned char* b = at(block);
    static const char* const kModes[4] = {"at opening", "at opening", "at close", "on the trigger bit"};
    // The mode byte picks the name only up to 3; larger values print as never, which also keeps
    // the index inside kModes.
    out("    interval %" PRIu32 " mode %u (%s) delayed %u flags 0x%02x (level %u%s) spare %u repeat %" PRIu32,
        vbytes::loadU32Le(b), b[4], b[4] <= 3 ? kModes[b[4]] : "never", b[5], b[6], b[6] & 1,
        (b[6] & 2) != 0 ? ", bit kept" : "", b[7], vbytes::loadU32Le(b + 24));
    out("    trigger: %s", regAddr(b + 8).c_str());
    // The position jumps away from the component's own record to the end of the block. In a layout
    // such as "timer,addr,addr" the two addresses are read there, and the end printed for the
    // component is an offset in that place.
    pos = uint64_t{block} + 28;
    return true;
  }

  // The parts text_font and date_time: *done set when part is one of them;
  // false (damage named) when it does not fit.
  bool displayPart(const std::string& part, uint64_t& pos, bool* done) {
    // The two multi-state parts share multiPart, so they are passed on here. *done is set before
    // the call, as multiPart has no such parameter.
    if (part == "multi_state" || part == "multi_lamp") {
      *done = true;
      return multiPart(part, pos);
    }
    *done = part == "text_font" || part == "date_time";
    if (!*done) return true;
    const uint64_t head = part == "text_font" ? 8 : 12;
    // A date_time is a 12-byte head, one text word for each state and 32 bytes of its own. With 2
    // states that is 12 + 8 + 32 = 52. If the count itself does not fit it is taken as 0, and the
    // test below then fails.
    const uint64_t n = part == "text_font" ? 8
                                           : head + 4 * uint64_t{fits(pos, 2) ? vbytes::loadU16Le(at(pos)) : 0u} + 32;
    if (!fits(pos, n)) {
      out("  %s @0x%08" PRIx64 ": past the end", part.c_str(), pos);
      damage("component part %s at 0x%" PRIx64 " (%" PRIu64 " bytes) past the end", part.c_str(), pos, n);
      return false;
    }
    const unsigned char* b = at(pos);
    if (part == "text_font") {
      fontLine("text_font", b);
      pos += n;
      return true;
    }
    // The head has the form of multi_state, but the number of states is kept local: states_ is not
    // changed, and neither lists nor texts are followed, only their offsets printed.
    const unsigned states = vbytes::loadU16Le(b);
    out("  multi_state: states %u text_kind %u key 0x%02x symbols @0x%08" PRIx32 " pictures @0x%08" PRIx32, states,
        b[2], b[3], vbytes::loadU32Le(b + 4), vbytes::loadU32Le(b + 8));
    for (unsigned i = 0; i < states && i < 64; ++i)
      out("    text[%u]: 0x%08" PRIx32, i, vbytes::loadU32Le(b + 12 + 4 * i));
    // The clock's own 32 bytes start behind all the text words, not behind the 64 that are
    // printed. They hold a rectangle at 0, the font at 8 and the modes from 16 on.
    const unsigned char* c = b + 12 + 4 * uint64_t{states};
    out("  date_time: text_rect (%d, %d)-(%d, %d) date_mode %" PRIu32 " separator %d time_mode %" PRIu32
        " options 0x%" PRIx32,
        vbytes::loadI16Le(c), vbytes::loadI16Le(c + 2), vbytes::loadI16Le(c + 4), vbytes::loadI16Le(c + 6),
        vbytes::loadU32Le(c + 16), vbytes::loadI16Le(c + 20), vbytes::loadU32Le(c + 24), vbytes::loadU32Le(c + 28));
    fontLine("font", c + 8);
    pos += n;
    return true;
  }

  // --- Value lists: the class part value_list of 0x30F and 0x310 ---------------------------

  // The part value_list behind multi_state (N its states): N row values, the
  // write register, from 24 the sound, the control blocks (from 25; 16 bytes
  // left unread at 24, and without the sound below), the pop-up height, the
  // three colours, from 26 the row spacing. *done set when part is
  // value_list; false (damage named) when it does not fit.
  bool valueListPart(const std::string& part, uint64_t& pos, bool* done) {
    *done = part == "value_list";
    if (!*done) return true;
    // The size is worked out for the whole part before anything is printed. Version 26 with 3
    // states needs 12 + 16 + 32 + 16 + 4 = 80 bytes, version 23 needs 12 + 16 + 16 + 16 = 60. The
    // steps below have to use up just these bytes.
    const uint64_t n = 4 * uint64_t{states_} + 16 + (version_ >= 24 ? 32 : 16) + 16 + (version_ >= 26 ? 4 : 0);
    if (!fits(pos, n)) {
      out("  value_list @0x%08" PRIx64 ": past the end", pos);
      damage("component part value_list at 0x%" PRIx64 " (%" PRIu64 " bytes) past the end", pos, n);
      return false;
    }
    out("  value_list: %u values", states_);
    for (unsigned i = 0; i < states_ && i < 256; ++i)
      out("    value[%u]: %" PRId32, i, vbytes::loadI32Le(at(pos + 4 * i)));
    if (states_ > 256) out("    ...");
    pos += 4 * uint64_t{states_};
    out("  write: %s", regAddr(at(pos)).c_str());
    pos += 16;
    // sound and ctrl are read through cmpPart, which prints them as in other records and moves pos
    // itself. Below 24 the sound takes no bytes and is not called, so no line about it appears.
    if (version_ >= 24 && !cmpPart("sound", pos)) return false;
    // At version 24 and below the 16 bytes are in the record but hold no control blocks. cmpPart
    // would treat ctrl as absent there and leave pos unmoved, so they are printed as raw bytes and
    // stepped over here.
    if (version_ >= 25) {
      if (!cmpPart("ctrl", pos)) return false;
    } else {
      out("  unread: %s", hex(at(pos), 16).c_str());
      pos += 16;
    }
    const unsigned char* b = at(pos);
    out("  popup_height: %" PRId32, vbytes::loadI32Le(b));
    out("  colours: selected 0x%08" PRIx32 " background 0x%08" PRIx32 " frame 0x%08" PRIx32, vbytes::loadU32Le(b + 4),
        vbytes::loadU32Le(b + 8), vbytes::loadU32Le(b + 12));
    pos += 16;
    if (version_ >= 26) {
      out("  spacing: %" PRId32, vbytes::loadI32Le(at(pos)));
      pos += 4;
    }
    return true;
  }
  // --- end value lists

  // --- Moving pictures: parts move and animate -------------------------------------------

  // The part move (by version: 20, 48 or 64 bytes, the display control
  // blocks inside) and animate (point count, points up to 256): *done set
  // when part is one of them; false (damage named) when it does not fit.
  bool motionPart(const std::string& part, uint64_t& pos, bool* done) {
    *done = part == "move" || part == "animate";
    if (!*done) return true;
    const bool move = part == "move";
    // The sizes add up from the fields below: mode 4 and a range of 16 make 20; from 25 come two
    // control words, the options and an address, 8 + 4 + 16, to make 48; from 26 a second range
    // makes 64.
    const uint64_t n = move ? (version_ >= 26   ? 64
                               : version_ >= 25 ? 48
                                                : 20)
                            : 2 + 4 * uint64_t{fits(pos, 2) ? vbytes::loadU16Le(at(pos)) : 0u};
    // For animate the 2-byte count is tested first and then the count with its points; for move
    // both tests are the same.
    if (!fits(pos, move ? n : 2) || !fits(pos, n)) {
      out("  %s @0x%08" PRIx64 ": past the end", part.c_str(), pos);
      damage("component part %s at 0x%" PRIx64 " (%" PRIu64 " bytes) past the end", part.c_str(), pos, n);
      return false;
    }
    const unsigned char* b = at(pos);
    if (!move) {
      const unsigned count = vbytes::loadU16Le(b);
      out("  animate: %u points", count);
      // The points start right behind the 2-byte count, so point i has x at 2 + 4 * i and y at 4 +
      // 4 * i. At most 256 are printed, but pos moves past them all.
      for (unsigned i = 0; i < count && i < 256; ++i)
        out("    [%u] (%d, %d)", i, vbytes::loadI16Le(b + 2 + 4 * i), vbytes::loadI16Le(b + 4 + 4 * i));
      if (count > 256) out("    ...");
      pos += n;
      return true;
    }
    const auto range = [this](const char* name, const unsigned char* r) {
      out("  %s: upper %" PRId32 " lower %" PRId32 " upper_offset %" PRId32 " lower_offset %" PRId32, name,
          vbytes::loadI32Le(r), vbytes::loadI32Le(r + 4), vbytes::loadI32Le(r + 8), vbytes::loadI32Le(r + 12));
    };
    out("  move: mode %" PRIu32, vbytes::loadU32Le(b));
    range("first", b + 4);
    if (version_ >= 25) {
      out("  disp_ctrl @0x%08" PRIx64 ":", pos + 20);
      // The two control words lie inside the part, so the blocks are printed directly and not
      // through the layout part disp_ctrl, which would move pos a second time.
      cond("visibility", u32(pos + 20));
      regOffset(u32(pos + 24));
      out("  options: 0x%08" PRIx32, vbytes::loadU32Le(b + 28));
      out("  limit: %s", regAddr(b + 32).c_str());
    }
    if (version_ >= 26) range("second", b + 48);
    pos += n;
    return true;
  }

  // --- Window components: parts win_number and win_pos ----------------------------------

  // win_number: the direct window's i16 window number and u16 spare;
  // win_pos: above version 25 the u32 flags and the position register (read
  // only with flags bit 0). *done set when part is one of them; false
  // (damage named) when it does not fit.
  bool windowCmpPart(const std::string& part, uint64_t& pos, bool* done) {
    *done = part == "win_number" || part == "win_pos";
    if (!*done) return true;
    const bool number = part == "win_number";
    // win_pos takes no bytes up to version 25, so the layouts of the window components can name it
    // for all versions.
    if (!number && version_ <= 25) {
      out("  win_pos: none before version 26");
      return true;
    }
    const uint64_t n = number ? 4 : 20;
    if (!fits(pos, n)) {
      out("  %s @0x%08" PRIx64 ": past the end", part.c_str(), pos);
      damage("component part %s at 0x%" PRIx64 " (%" PRIu64 " bytes) past the end", part.c_str(), pos, n);
      return false;
    }
    const unsigned char* b = at(pos);
    if (number) {
      out("  win_number: window %d spare 0x%04x", vbytes::loadI16Le(b), vbytes::loadU16Le(b + 2));
    } else {
      // Only bit 0 tells whether the register is used. Its address is printed in both cases,
      // because its 16 bytes are in the record either way.
      const uint32_t flags = vbytes::loadU32Le(b);
      out("  win_pos: flags 0x%08" PRIx32 " position register %s", flags, (flags & 1) != 0 ? "used" : "not used");
      out("    position: %s", regAddr(b + 4).c_str());
    }
    pos += n;
    return true;
  }

  // The static items' parts. static_text: kind byte, 3 unused bytes, the
  // text record in place (label texts decoded); picture: the u32 picture
  // number. *done set when part is one of them; false (damage named) when
  // it does not fit.
  bool staticItemPart(const std::string& part, uint64_t& pos, bool* done) {
    *done = part == "static_text" || part == "picture";
    if (!*done) return true;
    if (!fits(pos, 4)) {
      out("  %s @0x%08" PRIx64 ": past the end", part.c_str(), pos);
      damage("component part %s at 0x%" PRIx64 " (4 bytes) past the end", part.c_str(), pos);
      return false;
    }
    const unsigned char* b = at(pos);
    if (part == "picture") {
      const uint32_t n = vbytes::loadU32Le(b);
      pos += 4;
      // A picture number of 0 is an item without a picture. An offset past the end is damage but
      // does not fail the part, since the part's own 4 bytes were read and pos has been moved.
      if (n == 0) {
        out("  picture: none");
      } else if (!fits(n, 1)) {
        out("  picture @0x%08" PRIx32 ": past the end", n);
        damage("picture at 0x%" PRIx32 " past the end", n);
      } else {
        out("  picture @0x%08" PRIx32, n);
      }
      return true;
    }
    static const char* const kKinds[4] = {"none", "label", "library", "picture"};
    const unsigned kind = b[0];
    out("  static_text: kind %u (%s) unused %s", kind, kind >= 1 && kind <= 3 ? kKinds[kind] : "none",
        hex(b + 1, 3).c_str());
    // The text record follows the kind byte and its 3 unused bytes in place, so t is both its
    // offset and the position if no length is known.
    const uint64_t t = pos + 4;
    pos = t;
    if (kind == 1) {
      labelText("    text ", static_cast<uint32_t>(t));
      // labelText prints and tests the text but returns no length, so the same test is made again
      // before pos moves past the units. For kinds 2 and 3 pos stays at the start of the text; the
      // layout with static_text has it as its last part.
      if (fits(t, 20) && uint64_t{u32(t + 16)} * 2 <= size() - t - 20) pos = t + 20 + uint64_t{u32(t + 16)} * 2;
    } else if (kind == 2 || kind == 3) {
      if (!fits(t, 16)) {
        out("    text @0x%08" PRIx64 ": past the end", t);
        damage("%s text at 0x%" PRIx64 " past the end", kKinds[kind], t);
      } else {
        const unsigned char* r = at(t);
        out("    text @0x%08" PRIx64 ": %s rect (%d, %d)-(%d, %d)", t, kKinds[kind], vbytes::loadI16Le(r),
            vbytes::loadI16Le(r + 2), vbytes::loadI16Le(r + 4), vbytes::loadI16Le(r + 6));
      }
    }
    return true;
  }

  // --- Gauges: parts bar, bar_shape, dial, dial_limit, dial_band, scale ------------------

  // bar: the bar graph's 48 bytes, from version 19 the limit and range
  // registers; bar_shape: from 26 the shape block (32); dial: the dial
  // meter's 20 bytes; dial_limit: from 25 the flags and the limit register;
  // dial_band: from 26 the band and needle blocks, the face block with flags
  // bit 8; scale: from 26 the scale and label records (44). *done set when
  // part is one of them; false (damage named) when it does not fit.
  bool gaugePart(const std::string& part, uint64_t& pos, bool* done) {
    const bool bar = part == "bar", shape = part == "bar_shape", dial = part == "dial", limit = part == "dial_limit",
               band = part == "dial_band", scale = part == "scale";
    *done = bar || shape || dial || limit || band || scale;
    if (!*done) return true;
    // Parts that came with later versions are stepped over without moving pos: dial_limit starts
    // at version 25, bar_shape, dial_band and scale at 26. bar and dial have no lower limit.
    const int32_t from = limit ? 25 : shape || band || scale ? 26 : 0;
    if (version_ < from) {
      out("  %s: none before version %d", part.c_str(), from);
      return true;
    }
    // The bar grows from 48 to 80 bytes at version 19 by two addresses of 16. The dial's band part
    // is 64 bytes, or 72 with the two face words, and bit 8 of the flags read by an earlier
    // dial_limit decides which.
    const uint64_t n = bar     ? (version_ >= 19 ? 80 : 48)
                       : shape ? 32
                       : dial  ? 20
                       : limit ? 20
                       : band  ? ((dialFlags_ & 0x100) != 0 ? 72 : 64)
                               : 44;
    if (!fits(pos, n)) {
      out("  %s @0x%08" PRIx64 ": past the end", part.c_str(), pos);
      damage("component part %s at 0x%" PRIx64 " (%" PRIu64 " bytes) past the end", part.c_str(), pos, n);
      return false;
    }
    const unsigned char* b = at(pos);
    const auto i32 = [b](int k) { return vbytes::loadI32Le(b + k); };
    const auto w32 = [b](int k) { return vbytes::loadU32Le(b + k); };
    if (bar) {
      out("  bar: direction %u (%s) flags 0x%02x", b[0], b[0] <= 1 ? "vertical" : "horizontal", b[1]);
      out("    colours: fill 0x%08" PRIx32 " background 0x%08" PRIx32 " frame 0x%08" PRIx32 " low 0x%08" PRIx32
          " high 0x%08" PRIx32,
          w32(4), w32(8), w32(12), w32(16), w32(44));
      out("    limits: high %" PRId32 " low %" PRId32 " range %" PRId32 "..%" PRId32, i32(20), i32(24), i32(32),
          i32(28));
      out("    vect 0x%08" PRIx32 " picture 0x%08" PRIx32, w32(36), w32(40));
      // Tells the two forms of the bar apart by the size found above, so the version is tested in
      // one place.
      if (n == 80) {
        out("    limit: %s", regAddr(b + 48).c_str());
        out("    range: %s", regAddr(b + 64).c_str());
      }
    } else if (shape) {
      out("  bar_shape: flags 0x%08" PRIx32 " (shape %" PRIu32 ") bias %" PRId32 " target %" PRId32
          " tolerance %" PRId32 " target colour 0x%08" PRIx32,
          w32(0), w32(0) & 0xF, i32(4), i32(8), i32(12), w32(16));
      out("    hole %" PRId32 "x%" PRId32 " angles %d..%d", i32(20), i32(24), vbytes::loadI16Le(b + 28),
          vbytes::loadI16Le(b + 30));
    } else if (dial) {
      out("  dial: needle style 0x%08" PRIx32 " angles %d..%d colour 0x%08" PRIx32 " range %" PRId32 "..%" PRId32,
          w32(0), vbytes::loadI16Le(b + 4), vbytes::loadI16Le(b + 6), w32(8), i32(12), i32(16));
      // Clears the flags at the start of each dial, so a dial without a dial_limit part does not
      // take over those of the dial before it.
      dialFlags_ = 0;
    } else if (limit) {
      // Kept for dial_band further on in the same layout. The order dial, dial_limit, dial_band
      // must hold, or the size of the band part is chosen with the wrong flags.
      dialFlags_ = w32(0);
      out("  dial_limit: flags 0x%08" PRIx32 " (limit register %s, face %s)", dialFlags_,
          (dialFlags_ & 1) != 0 ? "used" : "not used", (dialFlags_ & 0x100) != 0 ? "block" : "none");
      out("    limit: %s", regAddr(b + 4).c_str());
    } else if (band) {
      out("  band: flags 0x%08" PRIx32 " high %" PRId32 " low %" PRId32 " thickness %" PRId32 " outer radius %" PRId32,
          w32(0), i32(4), i32(8), i32(12), i32(16));
      out("    colours: high 0x%08" PRIx32 " low 0x%08" PRIx32 " normal 0x%08" PRIx32, w32(20), w32(24), w32(28));
      out("    band_limit: %s", regAddr(b + 32).c_str());
      // The needle's type is in bits 0..3, the hub switch in bit 4 and the width in bits 8..15:
      // 0x512 is type 2 with the hub on and width 5.
      const uint32_t nf = w32(48);
      out("  needle: flags 0x%08" PRIx32 " (type %" PRIu32 ", hub %s, width %" PRIu32 ") length limit %" PRId32
          " hub diameter %" PRId32 " hub colour 0x%08" PRIx32,
          nf, nf & 0xF, (nf & 0x10) != 0 ? "on" : "off", (nf >> 8) & 0xFF, i32(52), i32(56), w32(60));
      if (n == 72) out("  face: vect 0x%08" PRIx32 " picture 0x%08" PRIx32, w32(64), w32(68));
    } else {
      out("  scale: flags 0x%08" PRIx32 " colour 0x%08" PRIx32 " mains %" PRId32 " subs %" PRId32 " lengths %" PRId32
          "/%" PRId32,
          w32(0), w32(4), i32(8), i32(12), i32(16), i32(20));
      out("  scale_labels: flags 0x%08" PRIx32 " spare 0x%08" PRIx32 " digits %" PRId32, w32(24), w32(36), i32(40));
      fontLine("scale_font", b + 28);
    }
    pos += n;
    return true;
  }
  // The flags word of the last dial_limit part, 0 after a dial part until the next dial_limit is
  // read.
  uint32_t dialFlags_ = 0;
  // --- end gauges

  // One part of the layout at pos; false (damage named) when it does not fit.
  bool cmpPart(const std::string& part, uint64_t& pos) {
    // Each helper gets the part in turn. It returns false on damage, which ends the component;
    // true with its flag set means the part was dealt with; true with the flag unset means the
    // name is not one of its own and the next helper is asked. A new helper has to keep to this,
    // and its names must not be used by an earlier one.
    bool statics = false;
    if (!staticItemPart(part, pos, &statics)) return false;
    if (statics) return true;
    bool motion = false;
    if (!motionPart(part, pos, &motion)) return false;
    if (motion) return true;
    bool display = false;
    if (!displayPart(part, pos, &display)) return false;
    if (display) return true;
    bool window = false;
    if (!windowCmpPart(part, pos, &window)) return false;
    if (window) return true;
    bool timer = false;
    if (!timerPart(part, pos, &timer)) return false;
    if (timer) return true;
    bool scale = false;
    if (!scalePart(part, pos, &scale)) return false;
    if (scale) return true;
    bool trend = false;
    if (!trendPart(part, pos, &trend)) return false;
    if (trend) return true;
    bool entry = false;
    if (!entryPart(part, pos, &entry)) return false;
    if (entry) return true;
    bool textEntry = false;
    if (!textEntryPart(part, pos, &textEntry)) return false;
    if (textEntry) return true;
    bool gauge = false;
    if (!gaugePart(part, pos, &gauge)) return false;
    if (gauge) return true;
    bool valueList = false;
    if (!valueListPart(part, pos, &valueList)) return false;
    if (valueList) return true;
    struct Fixed {
      const char* name;
      uint64_t size;
    };
    static const Fixed kSizes[] = {{"head", 8},    {"major", 16}, {"addr", 16},     {"u8", 1},
                                   {"u16", 2},     {"i16", 2},    {"u32", 4},       {"i32", 4},
                                   {"sound", 16},  {"ctrl", 16},  {"disp_ctrl", 8}, {"digit", 28},
                                   {"id_list", 8}, {"label", 4},  {"csv", 60},      {"two_state", 20}};
    // Class parts of one component type.
    static const Fixed kClassParts[] = {{"msg_board", 20}};
    // Shape names are looked up in kShapeKinds, and 0 for no match makes the condition false. The
    // same shapePart also reads the shapes inside symbols, with a deeper indent.
    if (const int32_t type = shapeType(part)) return shapePart(type, pos, "  ");
    if (part == "symbol") {
      if (!fits(pos, 4)) {
        out("  symbol @0x%08" PRIx64 ": past the end", pos);
        damage("component part symbol at 0x%" PRIx64 " (4 bytes) past the end", pos);
        return false;
      }
      const uint32_t S = u32(pos);
      // Only the offset word belongs to the component, so pos moves by 4, whatever the symbol
      // record holds. A word below 1, taken as signed, means no symbol.
      pos += 4;
      if (static_cast<int32_t>(S) < 1)
        out("  symbol: none (0x%08" PRIx32 ")", S);
      else
        symbol("  ", S);
      return true;
    }
    if (part == "scroll") {
      static const char* const kWays[] = {"right", "left", "down", "up"};
      if (!fits(pos, 4)) {
        out("  scroll @0x%08" PRIx64 ": past the end", pos);
        damage("component part scroll at 0x%" PRIx64 " (4 bytes) past the end", pos);
        return false;
      }
      const unsigned char* b = at(pos);
      out("  scroll: direction %u (%s) step %u period %u", b[0], b[0] <= 3 ? kWays[b[0]] : "none", b[1],
          vbytes::loadU16Le(b + 2));
      pos += 4;
      return true;
    }
    uint64_t n = 0;
    // raw:N shows N bytes as hex, for records whose fields are not known, as in raw:12. The number
    // is decimal. It is not looked up in the size tables, so the test for unknown names below does
    // not touch it.
    if (part.rfind("raw:", 0) == 0) {
      n = std::strtoull(part.c_str() + 4, nullptr, 10);
    } else {
      for (const Fixed& f : kSizes)
        if (part == f.name) n = f.size;
      for (const Fixed& f : kClassParts)
        if (part == f.name) n = f.size;
      // No named part has size 0, so 0 means that the name was in neither table. Going on is not
      // possible, as the length of the part is unknown.
      if (n == 0) {
        out("  %s: unknown part", part.c_str());
        damage("unknown layout part \"%s\"", part.c_str());
        return false;
      }
    }
    // A sound exists from version 24, the two kinds of control blocks from 25. Below that they
    // take no bytes; one layout can thus serve files of several versions. This has to stand before
    // the size test, which would ask for bytes that are not there.
    if ((part == "sound" && version_ < 24) || ((part == "ctrl" || part == "disp_ctrl") && version_ <= 24)) {
      out("  %s: none before version %d", part.c_str(), part == "sound" ? 24 : 25);
      return true;
    }
    if (!fits(pos, n)) {
      out("  %s @0x%08" PRIx64 ": past the end", part.c_str(), pos);
      damage("component part %s at 0x%" PRIx64 " (%" PRIu64 " bytes) past the end", part.c_str(), pos, n);
      return false;
    }
    const unsigned char* b = at(pos);
    if (part == "head") {
      const int x1 = vbytes::loadI16Le(b), y1 = vbytes::loadI16Le(b + 2), x2 = vbytes::loadI16Le(b + 4),
                y2 = vbytes::loadI16Le(b + 6);
      out("  head: (%d, %d)-(%d, %d) %dx%d", x1, y1, x2, y2, x2 - x1 + 1, y2 - y1 + 1);
    } else if (part == "major" || part == "addr") {
      out("  %s: %s", part.c_str(), regAddr(b).c_str());
    } else if (part == "u8") {
      out("  u8: %u", b[0]);
    } else if (part == "u16") {
      out("  u16: 0x%04x", vbytes::loadU16Le(b));
    } else if (part == "i16") {
      out("  i16: %d", vbytes::loadI16Le(b));
    } else if (part == "u32") {
      out("  u32: 0x%08" PRIx32, vbytes::loadU32Le(b));
    } else if (part == "i32") {
      out("  i32: %" PRId32, vbytes::loadI32Le(b));
    } else if (part == "sound") {
      out("  sound: clip %" PRId32 " rest %s", vbytes::loadI32Le(b), hex(b + 4, 12).c_str());
    } else if (part == "ctrl") {
      // The four words are loaded first and then followed: visibility, enable, extra control and
      // register offsets. The blocks lie elsewhere in the file, and damage in one does not stop
      // the others, because the part itself has fitted.
      const uint32_t w[4] = {u32(pos), u32(pos + 4), u32(pos + 8), u32(pos + 12)};
      out("  ctrl @0x%08" PRIx64 ":", pos);
      cond("visibility", w[0]);
      cond("enable", w[1]);
      exCtrl(w[2]);
      regOffset(w[3]);
    } else if (part == "disp_ctrl") {
      out("  disp_ctrl @0x%08" PRIx64 ":", pos);
      cond("visibility", u32(pos));
      regOffset(u32(pos + 4));
    } else if (part == "digit") {
      // Types 5 and 6 have float parameters only from version 24; in older files the same four
      // words are printed as integers. Reading them the wrong way would not fail but would print
      // wrong numbers.
      const bool floats = (b[0] == 5 || b[0] == 6) && version_ > 23;
      std::string ps;
      for (int i = 0; i < 4; ++i) {
        char t[32];
        const uint32_t v = vbytes::loadU32Le(b + 4 + 4 * i);
        float f;
        std::memcpy(&f, &v, sizeof f);
        if (floats)
          std::snprintf(t, sizeof t, " %g", static_cast<double>(f));
        else
          std::snprintf(t, sizeof t, " %" PRId32, static_cast<int32_t>(v));
        ps += t;
      }
      out("  digit: type %u scaling %u digits %u.%u p%s font 0x%08" PRIx32 " size %d style %u align %u", b[0], b[1],
          b[2], b[3], ps.c_str(), vbytes::loadU32Le(b + 20), vbytes::loadI16Le(b + 24), b[26], b[27]);
    } else if (part == "id_list") {
      const uint32_t count = u32(pos), off = u32(pos + 4);
      out("  id_list: count %" PRIu32 " @0x%08" PRIx32, count, off);
      // held is how many ids lie between off and the end of the file, so a damaged list is printed
      // up to that point. With 100 bytes and off 88, 3 ids are held; a count of 5 prints "from
      // [3]", names the damage and then lists 3. An offset of 0 holds none and is not damage.
      const uint64_t held = off == 0 || off > size() ? 0 : (size() - off) / 4;
      const uint64_t shown = count < held ? count : held;
      if (shown < count && off != 0) {
        out("    entries past the end from [%" PRIu64 "]", shown);
        damage("id list at 0x%" PRIx32 ": %" PRIu32 " entries past the end", off, count);
      }
      for (uint64_t i = 0; i < shown && i < 256; ++i) out("    [%" PRIu64 "] 0x%08" PRIx32, i, u32(off + 4 * i));
    } else if (part == "label") {
      labelText("  ", u32(pos));
    } else if (part == "two_state") {
      twoState(pos);
    } else if (part == "msg_board") {
      out("  msg_board: brush style %" PRId32 " colours 0x%08" PRIx32 " 0x%08" PRIx32 " frame width %" PRIu32
          " colour 0x%08" PRIx32,
          vbytes::loadI32Le(b), vbytes::loadU32Le(b + 4), vbytes::loadU32Le(b + 8), vbytes::loadU32Le(b + 12),
          vbytes::loadU32Le(b + 16));
    } else if (part == "csv") {
      // One byte more than the 32 copied and set to 0 at first, so the name is ended even when the
      // field is full. Control and non-ASCII bytes are replaced by a question mark, while the
      // zeros stay and end the printed text.
      char name[33] = {};
      std::memcpy(name, b + 4, 32);
      for (char& c : name)
        if (c != 0 && (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F)) c = '?';
      out("  csv: flags 0x%08" PRIx32 " name \"%s\" limit %" PRIu32 " block_size %" PRIu32, vbytes::loadU32Le(b), name,
          vbytes::loadU32Le(b + 36), vbytes::loadU32Le(b + 40));
      out("    name_reg: %s", regAddr(b + 44).c_str());
    } else {
      // Reached only by raw:N: the other names of the size tables have a branch above. A part
      // added to a table without its own branch would be printed here as raw bytes.
      out("  raw: %s", hex(b, n).c_str());
    }
    pos += n;
    return true;
  }

  // Cuts the layout at its commas and reads the parts in order, with pos carried from one to the
  // next.
  void component(uint64_t off, const std::string& layout) {
    out("component @0x%08" PRIx64 " (version %" PRId32 ")", off, version_);
    uint64_t pos = off;
    size_t from = 0;
    // The test is <= so that an empty last part is seen too: "head," leaves from at 5, the length,
    // and the empty name is then reported as unknown instead of being passed over.
    while (from <= layout.size()) {
      const size_t comma = layout.find(',', from);
      const std::string part = layout.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
      // Stops at the first part that fails, because the place of the parts behind it is unknown.
      // The end line is then missing, which shows that the record was not read to its end.
      if (!cmpPart(part, pos)) return;
      if (comma == std::string::npos) break;
      from = comma + 1;
    }
    out("  end @0x%08" PRIx64, pos);
  }

  void macros(uint32_t off) {
    uint32_t n = 0;
    // Prints only the offsets of the macros, for the whole-file dump; runMacros reads the same
    // table with the contents of its entries.
    if (!table(off, 4, "macro table", &n)) return;
    out("macro table @0x%08" PRIx32 ": %" PRIu32 " macros", off, n);
    for (uint32_t i = 0; i < n; ++i) entry("macro table", i, u32(off + 4 + 4 * uint64_t{i}), "none");
  }

  // --- Macro table entries (--macros) ------------------------------------------

 public:
  // The macro table with every entry's blocks and addresses, and the
  // start-up macro of the settings.
  int runMacros() {
    if (!fits(0, 24)) return damage("start area past the end"), report(), 1;
    version_ = vbytes::loadI32Le(at(8));
    const uint32_t segTab = u32(20);
    if (!record(segTab, 20, "segment table")) return report(), 1;
    // The macro table is the fourth word of the segment table, at 12, and the system segment the
    // first. The latter is needed only for the start-up macro.
    const uint32_t sys = u32(segTab), table = u32(segTab + 12);
    uint32_t n = 0;
    if (!macroTableHead(table, &n)) return report(), 1;
    // Only 28 bytes of the settings are asked for, since start_macro at 26 is the last field used.
    // If this path is damaged, the line is left out and the macros are still printed.
    if (record(sys, 20, "system segment") && record(u32(sys + 16), 28, "settings record")) {
      const unsigned start = vbytes::loadU16Le(at(u32(sys + 16) + 26));
      out("start macro: %u%s", start, start < n ? "" : " (past the table: runs nothing)");
    }
    for (uint32_t i = 0; i < n; ++i) macroEntry(i, u32(table + 4 + 4 * uint64_t{i}));
    report();
    return damaged_ ? 1 : 0;
  }

 private:
  bool macroTableHead(uint32_t off, uint32_t* n) {
    // Writes the count into the caller's n, which main's macro mode uses to bound its loop and to
    // judge the start macro.
    if (!table(off, 4, "macro table", n)) return false;
    out("macro table @0x%08" PRIx32 ": %" PRIu32 " macros", off, *n);
    return true;
  }
  void macroEntry(uint32_t i, uint32_t off) {
    if (off == 0) {
      out("  [%" PRIu32 "] none", i);
      return;
    }
    char what[32];
    std::snprintf(what, sizeof what, "macro %" PRIu32, i);
    // An entry starts with the 4-byte number of its file and is followed by the eight blocks,
    // whose sizes are known only one after the other.
    if (!record(off, 4, what)) return;
    out("  [%" PRIu32 "] @0x%08" PRIx32 ": file %" PRIu32 " (./macro_%" PRIu32 ".so)", i, off, u32(off), u32(off));
    static const char* const kBlocks[8] = {"in bits",  "in bytes",  "in words",  "in dwords",
                                           "out bits", "out bytes", "out words", "out dwords"};
    uint64_t pos = uint64_t{off} + 4;
    // Each block is two 16-bit counts and then its addresses of 16 bytes, so one with 2 addresses
    // takes 4 + 32 = 36 bytes. The blocks have no offsets of their own: one that does not fit ends
    // the entry, as the next cannot be found.
    for (const char* name : kBlocks) {
      if (!record(pos, 4, what)) return;
      const unsigned elements = vbytes::loadU16Le(at(pos)), addrs = vbytes::loadU16Le(at(pos + 2));
      out("    %s: %u elements, %u addresses", name, elements, addrs);
      pos += 4;
      if (!record(pos, 16 * uint64_t{addrs}, what)) return;
      // The loop itself moves pos by 16 for each address, so at its end pos is at the next block
      // or, after the last, at the end printed below.
      for (unsigned k = 0; k < addrs; ++k, pos += 16) out("      [%u] %s", k, regAddr(at(pos)).c_str());
    }
    out("    end @0x%08" PRIx64, pos);
  }

  void maps(uint32_t off) {
    if (!record(off, 24, "map table")) return;
    static const char* const kSlot[6] = {"station_map", "unused", "code_map", "exmem_map", "sound_map", "code_map2"};
    // A slot is read when the version is above its gate, so 15 means from version 16 on. -1 lets
    // the station map through from version 0, and INT32_MAX is above no version, which closes the
    // unused slot.
    static const int32_t kGate[6] = {-1, INT32_MAX, kGateCodeMap, kGateExMem, kGateSoundMap, kGateCodeMap2};
    uint32_t m[6];
    out("map table @0x%08" PRIx32, off);
    for (int i = 0; i < 6; ++i) {
      // All six words are in the table in each version and are printed; the note tells which are
      // not followed.
      m[i] = u32(off + 4 * i);
      if (i == 1)
        out("  %s: 0x%08" PRIx32 " (never read)", kSlot[i], m[i]);
      else if (version_ > kGate[i])
        out("  %s: 0x%08" PRIx32, kSlot[i], m[i]);
      else
        out("  %s: 0x%08" PRIx32 " (not read before version %" PRId32 ")", kSlot[i], m[i], kGate[i] + 1);
    }
    uint32_t n = 0;
    if (table(m[0], 8, "station map", &n)) {
      out("station map @0x%08" PRIx32 ": %" PRIu32 " stations", m[0], n);
      for (uint32_t i = 0; i < n; ++i) {
        const unsigned char* b = at(m[0] + 4 + 8 * uint64_t{i});
        out("  [%" PRIu32 "] id=%u port=%u ip=%s unused=%u", i, b[0], vbytes::loadU16Le(b + 2),
            dotted(vbytes::loadU32Le(b + 4)).c_str(), b[1]);
      }
    }
    // The version is tested before the table is touched, here and in the conditions below, because
    // in an older file the word may be no offset and would be named as damage for no reason.
    if (version_ > kGateCodeMap) codeMap(m[2], "character-code map");
    if (version_ > kGateExMem && table(m[3], 20, "extended-memory map", &n)) {
      out("extended-memory map @0x%08" PRIx32 ": %" PRIu32 " entries", m[3], n);
      for (uint32_t i = 0; i < n; ++i) {
        const unsigned char* b = at(m[3] + 4 + 20 * uint64_t{i});
        out("  [%" PRIu32 "] device=%" PRIu32 " rest=%s", i, vbytes::loadU32Le(b), hex(b + 4, 16).c_str());
      }
    }
    if (version_ > kGateSoundMap && table(m[4], 16, "sound map", &n)) {
      out("sound map @0x%08" PRIx32 ": %" PRIu32 " clips", m[4], n);
      for (uint32_t i = 0; i < n; ++i) clip(i, at(m[4] + 4 + 16 * uint64_t{i}));
    }
    if (version_ > kGateCodeMap2) codeMap(m[5], "second character-code map");
  }

  // One clip record: length, offset and what lies there (the MP3 data, or
  // the external record naming a file); the unused bytes when not all 0.
  void clip(uint32_t i, const unsigned char* r) {
    // The caller has tested the 16-byte record r through table. The place the record points to is
    // tested here.
    const uint32_t len = vbytes::loadU32Le(r), off = vbytes::loadU32Le(r + 4);
    std::string what;
    // The external form is looked for first, by its letters at 4, because such a record has a
    // fixed size of 44 bytes that does not depend on len. Otherwise the data is called mp3 if its
    // length fits; its contents are not examined.
    if (fits(off, 44) && std::memcmp(at(off) + 4, "exfl", 4) == 0) {
      const unsigned char* x = at(off);
      std::string name;
      // The name takes the 32 bytes 12..43 and ends at the first zero or at the end of the field.
      // The test of k comes before x[k] is read.
      for (int k = 12; k < 44 && x[k] != 0; ++k) name += x[k] >= 0x20 && x[k] < 0x7F && x[k] != '"' ? char(x[k]) : '.';
      what = "exfl storage=" + std::to_string(vbytes::loadU32Le(x + 8)) + " name=\"" + name + "\"";
    } else if (fits(off, len)) {
      what = "mp3";
    } else {
      what = "past the end";
    }
    bool rest = false;
    // Bytes 8..15 of the record are normally 0. They are shown only when one of them is not, which
    // keeps the usual lines short but does not hide unexpected data.
    for (int k = 8; k < 16; ++k) rest = rest || r[k] != 0;
    out("  [%" PRIu32 "] length=%" PRIu32 " offset=0x%08" PRIx32 " %s%s%s", i, len, off, what.c_str(),
        rest ? " rest=" : "", rest ? hex(r + 8, 8).c_str() : "");
  }

  void codeMap(uint32_t off, const char* what) {
    uint32_t n = 0;
    if (!table(off, 4, what, &n)) return;
    out("%s @0x%08" PRIx32 ": %" PRIu32 " entries", what, off, n);
    for (uint32_t i = 0; i < n; ++i) {
      // An entry is two 16-bit numbers, the code and what it is mapped to. The same form serves
      // both character-code maps, told apart by what.
      const unsigned char* b = at(off + 4 + 4 * uint64_t{i});
      out("  [%" PRIu32 "] 0x%04x -> 0x%04x", i, vbytes::loadU16Le(b), vbytes::loadU16Le(b + 2));
    }
  }

  // Records whose layout this tool knows, printed after their window.
  struct KnownLayout {
    int32_t type;
    const char* layout;
  };
  // The part names of a layout stand in the order of the record's bytes. Parts that are missing in
  // older versions are named as well, because cmpPart steps over them by version. A type may stand
  // here twice only if entryLayoutHolds chooses between the two, as it does for 0x203 and 0x204.
  static constexpr KnownLayout kKnownLayouts[] = {
      {0x7F01, "head,major,u32,u32,sound,ctrl"},            // the testkit probe component
      {0x201, "head,major,two_state,u32,u32,disp_ctrl"},    // bit lamp: mode, period
      {0x301, "head,major,two_state,u16,u16,sound,ctrl"},   // bit set button: unused, mode
      {0x303, "head,major,two_state,addr,u16,sound,ctrl"},  // bit switch: write register, mode
      {0x101, "head,polyline"},
      {0x102, "head,arc"},
      {0x103, "head,rect"},
      {0x104, "head,polygon"},
      {0x105, "head,pie"},
      {0x106, "head,ellipse"},
      {0x30A, "head,msg_board"},                               // message board: background, frame
      {0x10A, "head,linear_scale"},                            // straight scale: pen, divisions, direction
      {0x10B, "head,curve_scale"},                             // curved scale: pen, divisions, ticks, angles
      {0x203, "head,major,digit"},                             // legacy numeric display (up to version 7)
      {0x204, "head,major,text_font"},                         // legacy text display (up to version 7)
      {0x20B, "head,major,date_time,disp_ctrl"},               // date and time display
      {0x202, "head,major,multi_state,multi_lamp,disp_ctrl"},  // multi-state lamp
      // The scrolling bit lamp and the scrolling multi-state lamp.
      {0x20A, "head,major,two_state,scroll,disp_ctrl"},
      {0x209, "head,major,multi_state,multi_lamp,scroll,disp_ctrl"},
      {0x205, "head,major,multi_state,move"},               // moving component
      {0x206, "head,major,multi_state,animate,disp_ctrl"},  // path animation
      {0x601, "head,major,disp_ctrl,win_pos"},              // indirect window
      {0x602, "head,major,win_number,disp_ctrl,win_pos"},   // direct window
      {0xFF01, "timer,addr,addr"},                          // data-transfer timer: source, target
      {0xFF02, "timer,macro_word"},                         // macro timer
      {0xFF03, "timer,addr,mode_set"},                      // mode-set timer: target, operation
      // The static items: vector map, picture, static text.
      {0x107, "head,symbol"},
      {0x108, "head,picture"},
      {0x109, "head,static_text"},
      // Data entry: the numeric entry and its display-only twin (0x203 from version 8).
      {0x306, "head,major,two_state,entry,digit,digit_opts,limit_colours,sound,ctrl,key_window"},
      {0x203, "head,major,two_state,entry,digit,digit_opts,limit_colours,sound,ctrl,key_window"},
      // Text entry and notepad.
      {0x307, "head,major,two_state,entry,text_font,text_opts,sound,ctrl,key_window"},
      // The text entry's display-only twin (0x204 from version 8).
      {0x204, "head,major,two_state,entry,text_font,text_opts,sound,ctrl,key_window"},
      {0x30B, "head,major,two_state,entry,text_font,notepad_size,text_opts,sound,ctrl,key_window"},
      // The gauges: bar graph and dial meter.
      {0x208, "head,major,bar,disp_ctrl,bar_shape,scale"},
      {0x207, "head,major,dial,disp_ctrl,dial_limit,scale,dial_band"},
      // The list input and the drop-down list (one record).
      {0x30F, "head,major,multi_state,value_list"},
      {0x310, "head,major,multi_state,value_list"},
  };
  // Offset and layout of each decodable component, in the order of the window's list; filled by
  // windowRecord and read by runWindow.
  std::vector<std::pair<uint64_t, std::string>> known_;

  // --- events -----------------------------------------------------------------------

  static std::string evAddr(const unsigned char* a) {
    char b[96];
    std::snprintf(b, sizeof b, "station %u area %u start %" PRIu32 " count %d width %u unit %u", a[0], a[5],
                  vbytes::loadU32Le(a + 8), vbytes::loadI16Le(a + 12), a[4], a[3]);
    return b;
  }
  // The text record of kind inline at off, printed; its size, 0 for a kind
  // without a record, -1 (damage named) when it does not fit.
  int64_t evText(int kind, uint64_t off) {
    // Having no text is a normal result of 0 bytes, so a failure needs its own value, -1. This
    // differs from bkText, which returns the end of the record and not its size.
    if (kind < 1 || kind > 3) {
      out("    text: none (kind %d)", kind);
      return 0;
    }
    if (!record(off, 20, "event text")) return -1;
    const unsigned char* t = at(off);
    static const char* const kKinds[3] = {"label", "library", "picture"};
    char rect[64];
    std::snprintf(rect, sizeof rect, "%d,%d,%d,%d", vbytes::loadI16Le(t), vbytes::loadI16Le(t + 2),
                  vbytes::loadI16Le(t + 4), vbytes::loadI16Le(t + 6));
    int64_t bytes = 20;
    std::string body;
    if (kind == 1) {
      const uint32_t n = u32(off + 16);
      // The units are tested apart from the head, as their number is in its last word. A label of
      // 3 units comes to 20 + 6 = 26 bytes.
      if (!record(off + 20, uint64_t{n} * 2, "event label units")) return -1;
      for (uint32_t i = 0; i < n; ++i) {
        const uint16_t c = vbytes::loadU16Le(at(off + 20 + 2 * uint64_t{i}));
        char e[8];
        if (c >= 0x20 && c < 0x7F && c != '"') {
          body += static_cast<char>(c);
        } else {
          std::snprintf(e, sizeof e, "\\u%04x", c);
          body += e;
        }
      }
      body = " \"" + body + "\"";
      bytes += 2 * int64_t{n};
    } else if (kind == 2 && version_ > 24) {
      if (!record(off, 28, "event text")) return -1;
      // A library text has 28 bytes above version 24 and 20 before, and the caller finds the
      // blocks behind the text by this size.
      bytes = 28;
    }
    out("    text: %s rect %s%s", kKinds[kind - 1], rect, body.c_str());
    return bytes;
  }

  // The event list: n, the item offsets, the print format; each item.
  void eventList(uint32_t off) {
    uint32_t n = 0;
    if (!table(off, 4, "event list", &n)) return;
    // The print format is one word behind the offsets, which table does not cover, so it is tested
    // on its own. With 3 items it lies at off + 16.
    if (!record(off + 4 + 4 * uint64_t{n}, 4, "event print format")) return;
    out("event list @0x%08" PRIx32 ": %" PRIu32 " items, print format 0x%08" PRIx32, off, n,
        u32(off + 4 + 4 * uint64_t{n}));
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t r = u32(off + 4 + 4 * uint64_t{i});
      // The fixed part of an item: an address of 16 bytes, single fields up to 27 and the write
      // address at 28..43. The text follows at 44.
      if (!record(r, 44, "event item")) continue;
      const unsigned char* b = at(r);
      out("  [%" PRIu32 "] @0x%08" PRIx32 ": %s", i, r, evAddr(b).c_str());
      out("    print 0x%02x, condition %u, value %d, actions 0x%02x, window %d, macro %u, write value %d", b[16], b[17],
          vbytes::loadI16Le(b + 18), b[21], vbytes::loadI16Le(b + 22), vbytes::loadU16Le(b + 24),
          vbytes::loadI16Le(b + 26));
      out("    write: %s", evAddr(b + 28).c_str());
      // The kind byte at 20 decides whether a text follows and how long it is. On failure the tail
      // cannot be placed, so the item ends here and the next one is read.
      const int64_t textBytes = evText(b[20], uint64_t{r} + 44);
      if (textBytes < 0) continue;
      uint64_t tail = uint64_t{r} + 44 + static_cast<uint64_t>(textBytes);
      // From version 24 a block of 24 bytes holds the sound at 0 and the range at 16 and 20. From
      // 25 a group block of 32 bytes follows it, so tail has to be moved before that one is read.
      if (version_ >= 24) {
        if (!record(tail, 24, "event sound and range")) continue;
        out("    sound: %d, range: %d..%d", vbytes::loadI32Le(at(tail)), vbytes::loadI32Le(at(tail + 16)),
            vbytes::loadI32Le(at(tail + 20)));
        tail += 24;
      }
      if (version_ >= 25) {
        if (!record(tail, 32, "event group block")) continue;
        out("    group: %d, beep: %d", vbytes::loadI32Le(at(tail)), vbytes::loadI32Le(at(tail + 16)));
      }
    }
  }

  // A reference and not a copy, so the vector has to outlive the Dump and keep its size while it
  // is in use.
  const std::vector<unsigned char>& f_;
  // Set from the start area by each run function before it prints version-dependent parts. 0 until
  // then, which closes the version gates.
  int32_t version_ = 0;
  bool settingsRead_ = false;
  uint32_t settingsOffset_ = 0;
  // Counts failed checks: above 0 the dump ends with the damage line and the exit code is 1.
  int damaged_ = 0;
  // The text of the first damage. It is built when the damage is found, since its arguments may be
  // gone by the time report prints it.
  char first_[200] = {};
};

}  // namespace

// Each option is taken only with its exact number of arguments and is then removed by moving argv
// and argc on, so that argv[1] is the file in all modes. The exit code is 2 for wrong use or a
// file that cannot be opened, 1 for a damaged file and 0 otherwise.
int main(int argc, char** argv) {
  int64_t window = -1;
  bool byWindow = false;
  if (argc == 4 && std::strcmp(argv[1], "--window") == 0) {
    char* end = nullptr;
    window = std::strtoll(argv[2], &end, 10);
    // end == argv[2] catches a text without digits and *end one with something behind the number,
    // such as 3x. The upper limit also covers the largest value, which strtoll returns on
    // overflow.
    if (end == argv[2] || *end != '\0' || window < 0 || window > INT32_MAX) {
      std::fprintf(stderr, "hmidump: --window %s: not a window number\n", argv[2]);
      return 2;
    }
    byWindow = true;
    argv += 2;
    argc -= 2;
  }
  uint64_t cmpAt = 0;
  std::string layout;
  if (!byWindow && argc == 5 && std::strcmp(argv[1], "--cmp") == 0) {
    char* end = nullptr;
    // Base 0 accepts the offset in decimal or with 0x in hex, the form in which the dump prints
    // it. A leading 0 alone means octal.
    cmpAt = std::strtoull(argv[2], &end, 0);
    if (end == argv[2] || *end != '\0') {
      std::fprintf(stderr, "hmidump: --cmp %s: not an offset\n", argv[2]);
      return 2;
    }
    layout = argv[3];
    argv += 3;
    argc -= 3;
  }
  bool background = false;
  // The modes exclude one another: this one is tried only if none was taken before, so a second
  // option is left in argv and does not pass as a mode.
  if (!byWindow && layout.empty() && argc == 3 && std::strcmp(argv[1], "--background") == 0) {
    background = true;
    ++argv;
    --argc;
  }
  bool macroTable = false;
  if (!byWindow && layout.empty() && !background && argc == 3 && std::strcmp(argv[1], "--macros") == 0) {
    macroTable = true;
    ++argv;
    --argc;
  }
  // By now only the program's name and the file may be left. An option that is unknown or has the
  // wrong number of arguments was not removed and ends here with the usage line.
  if (argc != 2) {
    std::fputs("usage: hmidump [--window N | --cmp OFFSET LAYOUT | --background | --macros] <project file>\n", stderr);
    return 2;
  }
  FILE* f = std::fopen(argv[1], "rb");
  struct stat st {};
  // The open file is examined and not its name, so size and contents belong to the same file. Only
  // a regular file has a size that can be relied on for the buffer; a directory or a pipe is
  // refused. fileno is reached only if the file was opened.
  if (f == nullptr || fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
    std::fprintf(stderr, "hmidump: %s: cannot open as a regular file\n", argv[1]);
    if (f) std::fclose(f);
    return 2;
  }
  // Tested before the buffer is allocated, so a huge file does not cost its size in memory.
  if (static_cast<uint64_t>(st.st_size) > kMaxFile) {
    std::fprintf(stderr, "hmidump: %s: larger than %" PRIu64 " bytes\n", argv[1], kMaxFile);
    std::fclose(f);
    return 2;
  }
  std::vector<unsigned char> bytes(static_cast<size_t>(st.st_size));
  // An empty file is not read at all, because data() of an empty vector may be null. It still gets
  // a dump, which then names the start area as damaged.
  const size_t got = bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  // If fewer bytes arrive than the size promised, the vector is cut to those read, so that all
  // later checks are made against real bytes and not against the zeros the vector was filled with.
  bytes.resize(got);
  if (!layout.empty()) return Dump(bytes).runComponent(cmpAt, layout);
  if (background) return Dump(bytes).runBackground();
  if (macroTable) return Dump(bytes).runMacros();
  return byWindow ? Dump(bytes).runWindow(window) : Dump(bytes).run();
}
