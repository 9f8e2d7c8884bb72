// mkproject <desc.json> <out.hmi>: a project file from a JSON description of
// exactly what ProjectBuilder writes (format in testkit/mkproject.md). Any key
// the format does not have, a value of the wrong type or range, or a field
// that the project's version does not have is an error naming the key's path;
// nothing is written then.
#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testkit/DescJson.h"
#include "testkit/ProjectBuilder.h"
#if PANEL_MKPROJECT_FREETYPE
#include "testkit/mkproject/FaceGlyphs.h"
#endif

namespace {

using testkit::ProjectBuilder;
using testkit::desc::DescError;
using testkit::desc::fail;
using testkit::desc::json;
using testkit::desc::Node;
using Bytes = ProjectBuilder::Bytes;

// An object whose keys must all be in allowed.
class Obj {
 public:
  // Checks the keys before any field is read, so a misspelt key fails instead of leaving a default
  // in place unnoticed. allowed is read only here and not kept, so a temporary list is enough. A
  // key foo under the path settings is reported as settings.foo; at the top level, where the path
  // is empty, just as foo.
  Obj(const Node& n, std::initializer_list<const char*> allowed) : n_(n) {
    if (!n.j.is_object()) fail(n.path, "expected an object");
    for (auto it = n.j.begin(); it != n.j.end(); ++it) {
      bool known = false;
      for (const char* a : allowed) known = known || it.key() == a;
      if (!known) fail(n.path.empty() ? it.key() : n.path + "." + it.key(), "unknown key");
    }
  }
  // Also true for a key whose value is null, so null does not mean absent: such a value goes on to
  // the field's own type check. The lists that accept null entries test for it before they build
  // an Obj.
  bool has(const char* k) const { return n_.j.contains(k); }
  Node operator[](const char* k) const { return n_.key(k); }
  const std::string& path() const { return n_.path; }

 private:
  Node n_;
};

// Integers: a JSON integer, or a string "0x..." for hex.
template <class T>
T integer(const Node& n) {
  // The two ends need different types: lo can be negative, and hi is compared with unsigned 64-bit
  // values. For uint8_t the message reads from 0 to 255, for int16_t from -32768 to 32767.
  constexpr int64_t lo = std::numeric_limits<T>::min();
  constexpr uint64_t hi = std::numeric_limits<T>::max();
  const std::string range = "expected an integer from " + std::to_string(lo) + " to " + std::to_string(hi);
  if (n.j.is_number_unsigned()) {
    const uint64_t v = n.j.get<uint64_t>();
    if (v > hi) fail(n.path, range);
    return static_cast<T>(v);
  }
  // The parser stores non-negative integers as unsigned, so parsed text reaches this branch with
  // negative values. For an unsigned T, lo is 0 and -1 fails; for int16_t, -5 passes. The test v >
  // 0 guards the cast, since a negative v made unsigned would be huge and fail against hi.
  if (n.j.is_number_integer()) {
    const int64_t v = n.j.get<int64_t>();
    if (v < lo || (v > 0 && static_cast<uint64_t>(v) > hi)) fail(n.path, range);
    return static_cast<T>(v);
  }
  if (n.j.is_string()) {
    const std::string s = n.j.get<std::string>();
    // At most 18 characters means the prefix and 16 digits, which fill exactly 64 bits, so the
    // shifts below lose nothing. The value is compared with hi as a plain number, not as a bit
    // pattern: 0xFFFF suits uint16_t but is too large for int16_t, where the same bits are written
    // as -1.
    if (s.size() > 2 && s.size() <= 18 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
      uint64_t v = 0;
      bool ok = true;
      for (size_t i = 2; i < s.size(); ++i) {
        const char c = s[i];
        const int d = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
        // ok never goes back to true, so one bad character spoils the whole string; it counts as 0
        // only to let the loop run on.
        ok = ok && d >= 0;
        v = v << 4 | static_cast<uint64_t>(d < 0 ? 0 : d);
      }
      if (ok && v <= hi) return static_cast<T>(v);
    }
  }
  fail(n.path, range + " (or a \"0x...\" string)");
}

bool boolean(const Node& n) {
  if (!n.j.is_boolean()) fail(n.path, "expected true or false");
  return n.j.get<bool>();
}

// maxLen counts bytes of the UTF-8 string, not characters, so a character of two bytes uses up
// two. A string of exactly maxLen bytes passes.
std::string text(const Node& n, size_t maxLen) {
  if (!n.j.is_string()) fail(n.path, "expected a string");
  std::string s = n.j.get<std::string>();
  if (s.size() > maxLen) fail(n.path, "longer than " + std::to_string(maxLen) + " bytes");
  return s;
}

// Only a string can be an address. A number and a string that parseIpv4 turns down end in the same
// error. The word is returned as parseIpv4 gives it, with no byte swap here.
uint32_t address(const Node& n) {
  if (n.j.is_string())
    if (auto a = ProjectBuilder::parseIpv4(n.j.get<std::string>())) return *a;
  fail(n.path, "expected a dotted address \"a.b.c.d\"");
}

// Hex digits, spaces allowed between bytes; size 0 = any length.
Bytes hexBytes(const Node& n, size_t size) {
  // Decoding is left to the shared reader, and only the length is added here. Since 0 switches the
  // length test off, a caller that computes a size must deal with 0 itself; it cannot use 0 to
  // demand an empty value.
  Bytes out = testkit::desc::hexBytes(n);
  if (size != 0 && out.size() != size)
    fail(n.path, "expected " + std::to_string(size) + " bytes, got " + std::to_string(out.size()));
  return out;
}

// hexBytes is asked for exactly N bytes, so the copy fills the whole array and cannot run past it.
// N must be above 0, because 0 would turn the length test off and let any number of bytes reach
// the copy.
template <size_t N>
std::array<unsigned char, N> fixedBytes(const Node& n) {
  const Bytes b = hexBytes(n, N);
  std::array<unsigned char, N> a{};
  std::copy(b.begin(), b.end(), a.begin());
  return a;
}

// A 16-byte register address: {"raw"} or its fields (station, area, start,
// count (default 1), width (bytes, 0 bit, default 2), plc_id, flags).
ProjectBuilder::RegAddrBytes regAddrBytes(const Node& n);

// {"raw": "<hex>"}: a record given as its bytes.
Bytes rawRecord(const Node& n, size_t size) {
  // raw is the one key allowed, so a record given as bytes cannot be mixed with fields that would
  // have to be merged into it.
  Obj o(n, {"raw"});
  if (!o.has("raw")) fail(n.path, "missing key \"raw\"");
  return hexBytes(o["raw"], size);
}

// Loops call this in their condition, so a value of another type fails on the first test, before
// an element is read, instead of looking like an empty list. Where the length is tested once up
// front, the code after it may use the node's j directly.
const json& array(const Node& n) {
  if (!n.j.is_array()) fail(n.path, "expected an array");
  return n.j;
}

// The version from itself is accepted: with from 25, version 25 passes and 24 fails. Callers run
// this only for a key that is present, so a description for an older version is valid as long as
// it leaves the newer keys out altogether; even a default value written out is refused.
void needVersion(const ProjectBuilder& b, const Node& n, int32_t from) {
  if (b.version() < from)
    fail(n.path, "not in the file before version " + std::to_string(from) + " (version is " +
                     std::to_string(b.version()) + ")");
}

// The five values go to the builder in a single call, so a missing key is sent as 0 rather than
// left alone, and the order of the arguments is what ties a key to its field.
void network(ProjectBuilder& b, const Node& n) {
  Obj o(n, {"ip", "gateway", "netmask", "station", "reserved"});
  b.setNetwork(o.has("ip") ? address(o["ip"]) : 0, o.has("gateway") ? address(o["gateway"]) : 0,
               o.has("netmask") ? address(o["netmask"]) : 0,
               o.has("station") ? integer<int16_t>(o["station"]) : int16_t{0},
               o.has("reserved") ? integer<uint16_t>(o["reserved"]) : 0);
}

// Starts from the builder's default Link and overwrites the fields whose keys are given. The keys
// that name the same stored bytes are refused together before anything is read; otherwise the one
// handled later would win and the other would be lost without a word.
ProjectBuilder::Link link(const Node& n) {
  Obj o(n, {"id", "mode", "data_bits", "parity", "port", "baud", "ip", "stop_bits", "slave", "driver", "params",
            "slave_station", "max_words", "max_bits", "word_gap", "bit_gap"});
  ProjectBuilder::Link l;
  if (o.has("port") && (o.has("data_bits") || o.has("parity")))
    fail(o["port"].path, "conflicts with data_bits/parity (the same bytes)");
  if (o.has("ip") && o.has("baud")) fail(o["ip"].path, "conflicts with baud (the same bytes)");
  if (o.has("id")) l.id = integer<uint8_t>(o["id"]);
  if (o.has("mode")) l.mode = integer<uint8_t>(o["mode"]);
  if (o.has("data_bits")) l.dataBits = integer<uint8_t>(o["data_bits"]);
  if (o.has("parity")) l.parity = integer<uint8_t>(o["parity"]);
  if (o.has("port")) l.setTcpPort(integer<uint16_t>(o["port"]));
  // baud and ip end in one member, baudOrIp: a plain number from the first, an address word from
  // the second.
  if (o.has("baud")) l.baudOrIp = integer<uint32_t>(o["baud"]);
  if (o.has("ip")) l.baudOrIp = address(o["ip"]);
  if (o.has("stop_bits")) l.stopBits = integer<uint8_t>(o["stop_bits"]);
  if (o.has("slave")) l.slave = integer<uint8_t>(o["slave"]);
  if (o.has("driver")) l.driver = integer<uint16_t>(o["driver"]);
  if (o.has("params")) {
    const Node p = o["params"];
    // The three parameters are given together or not at all, since a shorter list would leave open
    // which of them was meant.
    if (array(p).size() != 3) fail(p.path, "expected 3 integers");
    for (size_t i = 0; i < 3; ++i) l.params[i] = integer<int32_t>(p.at(i));
  }
  if (o.has("slave_station")) l.slaveStation = integer<int16_t>(o["slave_station"]);
  if (o.has("max_words")) l.maxWords = integer<uint16_t>(o["max_words"]);
  if (o.has("max_bits")) l.maxBits = integer<uint16_t>(o["max_bits"]);
  if (o.has("word_gap")) l.wordGap = integer<uint8_t>(o["word_gap"]);
  if (o.has("bit_gap")) l.bitGap = integer<uint8_t>(o["bit_gap"]);
  return l;
}

void countBlock(ProjectBuilder& b, const Node& n) {
  // The position of a name is the index of its word: plc_ctrl goes to w[0], alarms to w[2], sixth
  // to w[5]. Words without a key stay 0. The same names stand in the list of allowed keys below,
  // and the two lists must agree or a word can no longer be set.
  static const char* const kWords[6] = {"plc_ctrl", "events", "alarms", "trends_a", "trends_b", "sixth"};
  Obj o(n, {"skipped", "plc_ctrl", "events", "alarms", "trends_a", "trends_b", "sixth"});
  std::array<uint32_t, 6> w{};
  for (size_t i = 0; i < 6; ++i)
    if (o.has(kWords[i])) w[i] = integer<uint32_t>(o[kWords[i]]);
  b.setCountBlock(o.has("skipped") ? integer<uint32_t>(o["skipped"]) : 0, w);
}

Bytes textRecord(const ProjectBuilder& b, const Node& n, uint32_t at);

// {"raw"} or the fields: tag, flags, kind, count, texts (text records as in
// "texts", null for offset 0).
void statusTexts(ProjectBuilder& b, const Node& n) {
  // The raw form has to be picked out before the field form, whose key list does not contain raw.
  // Size 0 takes the bytes at whatever length they have.
  if (n.j.is_object() && n.j.contains("raw")) {
    b.settings().setStatusTexts(rawRecord(n, 0));
    return;
  }
  Obj o(n, {"tag", "flags", "kind", "count", "texts"});
  ProjectBuilder::StatusTexts st;
  if (o.has("tag")) st.tag = text(o["tag"], 4);
  if (o.has("flags")) st.flags = integer<uint32_t>(o["flags"]);
  if (o.has("kind")) st.kind = integer<uint32_t>(o["kind"]);
  // count comes from its key alone and is not compared with the number of texts here, so a
  // description may give a count that differs from the list.
  if (o.has("count")) st.count = integer<uint32_t>(o["count"]);
  if (o.has("texts")) {
    const Node a = o["texts"];
    const int32_t version = b.version();
    for (size_t i = 0; i < array(a).size(); ++i) {
      const Node t = a.at(i);
      // An empty entry still takes a place, so the texts after it keep their position in the list.
      // Skipping it without adding anything would move them all up by one.
      if (t.j.is_null()) {
        st.texts.emplace_back();
        continue;
      }
      textRecord(b, t, 0);  // errors now, not while building
      // Runs later with the offset the record gets. It owns copies of the JSON and the path and
      // makes its own builder from the version, so it does not depend on n or b still being there.
      // That gives the same record because textRecord takes nothing but the version from its
      // builder.
      st.texts.emplace_back([j = t.j, path = t.path, version](uint32_t at) {
        return textRecord(ProjectBuilder(version), Node{j, path}, at);
      });
    }
  }
  b.setStatusTexts(st);
}

void settingsRecord(ProjectBuilder& b, const Node& n) {
  // This list must name each key read below: one that is missing here is refused before its setter
  // can be reached. s refers to the builder's own settings, so a key that is absent leaves the
  // value the builder already holds.
  Obj o(n, {"color_bits",
            "screen_saver_minutes",
            "window_count",
            "start_window",
            "quick_window",
            "common_window",
            "common_window_order",
            "popup_order",
            "start_macro",
            "language",
            "language_count",
            "upload_password",
            "upload_password_block",
            "grade_passwords",
            "printer_model",
            "cursor_color",
            "touch_beep",
            "event_max",
            "event_rw_addr",
            "portrait",
            "can_upload",
            "event_ex_data",
            "file_browser_window",
            "print_port",
            "print_serial",
            "saver_window",
            "window_saver_minutes",
            "alarm_backlight",
            "saver_return",
            "confirm_window",
            "grade_count",
            "rec_oper",
            "ex_rtc",
            "stamp",
            "text_alpha",
            "status_texts",
            "start_flags",
            "forbid_color",
            "ftp",
            "ftp_password",
            "shot_storage",
            "ioct_period",
            "scroll_bar_width",
            "input_font_height",
            "password_window",
            "net_printer",
            "oper_log"});
  ProjectBuilder::Settings& s = b.settings();
  // Fields that a later format added.
  auto gated = [&](const char* k, size_t offset) {
    // An absent key returns false, so its setter is skipped and the version is not asked. A
    // present key must pass the version that gateOf gives for the field's byte offset. That makes
    // the number in each call below part of the check: with another offset, the field would be
    // tested against another field's version.
    if (!o.has(k)) return false;
    needVersion(b, o[k], ProjectBuilder::Settings::gateOf(offset));
    return true;
  };
  if (o.has("color_bits")) s.setColorBits(integer<uint32_t>(o["color_bits"]));
  if (o.has("screen_saver_minutes")) s.setScreenSaverMinutes(integer<int32_t>(o["screen_saver_minutes"]));
  if (o.has("window_count")) s.setWindowCount(integer<uint32_t>(o["window_count"]));
  if (o.has("start_window")) s.setStartWindow(integer<int32_t>(o["start_window"]));
  if (o.has("quick_window")) s.setQuickWindow(integer<int32_t>(o["quick_window"]));
  if (o.has("common_window")) s.setCommonWindow(integer<int32_t>(o["common_window"]));
  if (o.has("common_window_order")) s.setCommonWindowOrder(integer<uint8_t>(o["common_window_order"]));
  if (o.has("popup_order")) s.setPopupOrder(integer<uint8_t>(o["popup_order"]));
  if (o.has("start_macro")) s.setStartMacro(integer<uint16_t>(o["start_macro"]));
  if (o.has("language")) s.setLanguage(integer<int16_t>(o["language"]));
  if (o.has("language_count")) s.setLanguageCount(integer<int16_t>(o["language_count"]));
  if (o.has("upload_password") && o.has("upload_password_block"))
    fail(o["upload_password_block"].path, "conflicts with upload_password (the same bytes)");
  // The text form is limited to kUpLdPasWdChars bytes and may be shorter; the block form below
  // needs all 64 bytes.
  if (o.has("upload_password"))
    s.setUploadPassword(text(o["upload_password"], ProjectBuilder::Settings::kUpLdPasWdChars));
  if (o.has("upload_password_block")) s.setUploadPasswordBlock(fixedBytes<64>(o["upload_password_block"]));
  if (o.has("grade_passwords")) {
    const Node g = o["grade_passwords"];
    // The position in the list is the grade, so none can be skipped: to set grade 3, values for 0,
    // 1 and 2 must be written too. Testing the length first keeps the index within 0 to 15, and no
    // grade is set when the list is too long.
    if (array(g).size() > 16) fail(g.path, "at most 16 grades");
    for (size_t i = 0; i < g.j.size(); ++i) s.setGradePassword(static_cast<int>(i), integer<uint32_t>(g.at(i)));
  }
  if (o.has("printer_model")) s.setPrinterModel(integer<int32_t>(o["printer_model"]));
  if (o.has("cursor_color")) s.setCursorColor(integer<uint32_t>(o["cursor_color"]));
  if (o.has("touch_beep")) s.setTouchBeep(integer<int32_t>(o["touch_beep"]));
  if (o.has("event_max")) s.setEventMax(integer<int32_t>(o["event_max"]));
  if (o.has("event_rw_addr")) s.setEventRwAddr(integer<int32_t>(o["event_rw_addr"]));
  if (o.has("portrait")) s.setPortrait(integer<uint32_t>(o["portrait"]));
  if (o.has("can_upload")) s.setCanUpload(integer<uint8_t>(o["can_upload"]));
  if (o.has("event_ex_data")) s.setEventExData(fixedBytes<8>(o["event_ex_data"]));
  if (o.has("file_browser_window")) s.setFileBrowserWindow(integer<int32_t>(o["file_browser_window"]));
  if (gated("print_port", 216)) s.setPrintPort(integer<int32_t>(o["print_port"]));
  if (gated("print_serial", 220)) s.setPrintSerial(fixedBytes<16>(o["print_serial"]));
  if (o.has("saver_window")) s.setSaverWindow(integer<int32_t>(o["saver_window"]));
  if (o.has("window_saver_minutes")) s.setWindowSaverMinutes(integer<int32_t>(o["window_saver_minutes"]));
  if (gated("alarm_backlight", 244)) s.setAlarmBackLight(integer<uint32_t>(o["alarm_backlight"]));
  if (o.has("saver_return")) s.setSaverReturn(integer<uint32_t>(o["saver_return"]));
  if (o.has("confirm_window")) s.setConfirmWindow(integer<int32_t>(o["confirm_window"]));
  if (gated("grade_count", 256)) s.setGradeCount(integer<int32_t>(o["grade_count"]));
  if (o.has("rec_oper")) {
    const Node r = o["rec_oper"];
    // Both words are set by one call, so there is no form that changes just one of them.
    if (array(r).size() != 2) fail(r.path, "expected 2 integers");
    s.setRecOper(integer<uint32_t>(r.at(0)), integer<uint32_t>(r.at(1)));
  }
  if (o.has("oper_log")) {
    if (o.has("rec_oper")) fail(o["oper_log"].path, "conflicts with rec_oper");
    Obj l(o["oper_log"], {"medium", "flags", "name", "limit", "block_size", "name_reg"});
    // The log's record starts from the default CsvSettings and is laid out by csvSettings for the
    // project's version. medium is not part of that record: it goes to setOperLog on its own, as 0
    // when the key is absent.
    ProjectBuilder::CsvSettings c;
    if (l.has("flags")) c.flags = integer<uint32_t>(l["flags"]);
    if (l.has("name")) c.name = text(l["name"], 32);
    if (l.has("limit")) c.limit = integer<uint32_t>(l["limit"]);
    if (l.has("block_size")) c.blockSize = integer<uint32_t>(l["block_size"]);
    if (l.has("name_reg")) c.nameReg = regAddrBytes(l["name_reg"]);
    s.setOperLog(l.has("medium") ? integer<uint32_t>(l["medium"]) : 0, ProjectBuilder::csvSettings(b.version(), c));
  }
  if (gated("ex_rtc", 320)) s.setExRtc(integer<uint32_t>(o["ex_rtc"]));
  if (o.has("stamp")) {
    const Node r = o["stamp"];
    if (array(r).size() != 3) fail(r.path, "expected 3 integers");
    for (size_t i = 0; i < 3; ++i) s.setStamp(static_cast<int>(i), integer<uint32_t>(r.at(i)));
  }
  if (o.has("text_alpha")) s.setTextAlpha(boolean(o["text_alpha"]));
  // The version is tested before statusTexts looks at the value, so the gate holds for raw bytes
  // as well as for the field form.
  if (gated("status_texts", 340)) statusTexts(b, o["status_texts"]);
  if (gated("start_flags", 344)) s.setStartFlags(integer<uint32_t>(o["start_flags"]));
  if (gated("forbid_color", 348)) s.setForbidColor(integer<uint32_t>(o["forbid_color"]));
  if (o.has("ftp")) s.setFtp(boolean(o["ftp"]));
  if (o.has("ftp_password")) s.setFtpPassword(text(o["ftp_password"], 8));
  if (o.has("shot_storage")) s.setShotStorage(integer<uint32_t>(o["shot_storage"]));
  if (o.has("ioct_period")) s.setIoctPeriod(integer<int32_t>(o["ioct_period"]));
  if (o.has("scroll_bar_width")) s.setScrollBarWidth(integer<uint8_t>(o["scroll_bar_width"]));
  if (o.has("input_font_height")) s.setInputFontHeight(integer<uint8_t>(o["input_font_height"]));
  if (o.has("password_window")) s.setPasswordWindow(integer<int32_t>(o["password_window"]));
  if (o.has("net_printer")) s.setNetPrinter(rawRecord(o["net_printer"], 0));
}

Bytes readWhole(const std::string& path, const Node& n);

// One sound map entry: {"raw"}, a clip placed in the file ({"mp3": file
// relative to the description's folder}, {"mp3_build": file of the build tree
// this tool belongs to}, {"mp3_bytes": hex}) or {"external": {storage, name}}.
void soundEntry(ProjectBuilder& b, const Node& n, const std::string& dir) {
  Obj o(n, {"raw", "mp3", "mp3_build", "mp3_bytes", "external"});
  int kinds = 0;
  // Obj allows all five keys at once, so this count is what makes them alternatives. None and two
  // or more both end in the error below, and from then on exactly one branch applies.
  for (const char* k : {"raw", "mp3", "mp3_build", "mp3_bytes", "external"}) kinds += o.has(k) ? 1 : 0;
  if (kinds != 1) fail(n.path, "expected one of \"raw\", \"mp3\", \"mp3_build\", \"mp3_bytes\" and \"external\"");
  if (o.has("raw")) {
    b.addSound(fixedBytes<ProjectBuilder::kSoundSize>(o["raw"]));
  } else if (o.has("mp3")) {
    const std::string name = text(o["mp3"], 4096);
    // A name starting with a slash is used as it is; another is put behind dir, which ends in a
    // slash or is empty. With the description at descs/p.json, clip.mp3 is read from
    // descs/clip.mp3.
    b.addSound(ProjectBuilder::SoundClip{readWhole(!name.empty() && name[0] == '/' ? name : dir + name, o["mp3"])});
  } else if (o.has("mp3_build")) {
    // The directory is compiled into the tool, so the description's own folder plays no part, and
    // the same description reads another file when the tool comes from another build tree.
    b.addSound(ProjectBuilder::SoundClip{
        readWhole(std::string(PANEL_MKPROJECT_BUILD_DIR) + "/" + text(o["mp3_build"], 4096), o["mp3_build"])});
  } else if (o.has("mp3_bytes")) {
    b.addSound(ProjectBuilder::SoundClip{hexBytes(o["mp3_bytes"], 0)});
  } else {
    Obj e(o["external"], {"storage", "name"});
    ProjectBuilder::SoundExternal x;
    if (e.has("storage")) x.storage = integer<uint32_t>(e["storage"]);
    if (e.has("name")) x.name = text(e["name"], 32);
    // Neither key is required: a missing storage or name keeps the value a new SoundExternal
    // starts with.
    b.addSound(x);
  }
}

// Appends to the builder's lists in the order of the description, and a repeated entry is added
// again rather than merged. Except for stations, a list is tested against the version at which its
// map slot begins, even when the array is empty.
void maps(ProjectBuilder& b, const Node& n, const std::string& dir) {
  Obj o(n, {"stations", "code_map", "exmem_map", "sound_map", "code_map2"});
  if (o.has("stations")) {
    const Node a = o["stations"];
    for (size_t i = 0; i < array(a).size(); ++i) {
      Obj s(a.at(i), {"id", "port", "ip", "unused"});
      ProjectBuilder::Station st;
      if (s.has("id")) st.id = integer<uint8_t>(s["id"]);
      if (s.has("port")) st.port = integer<uint16_t>(s["port"]);
      if (s.has("ip")) st.ip = address(s["ip"]);
      if (s.has("unused")) st.unused = integer<uint8_t>(s["unused"]);
      b.addStation(st);
    }
  }
  const char* const kCodeMaps[2] = {"code_map", "code_map2"};
  const int kCodeSlots[2] = {2, 5};
  // m indexes both tables and is also the map number handed to addCodeMap: 0 is code_map with slot
  // 2, 1 is code_map2 with slot 5. The slots in between, 3 and 4, belong to exmem_map and
  // sound_map below. The slot serves only to find the version.
  for (int m = 0; m < 2; ++m) {
    if (!o.has(kCodeMaps[m])) continue;
    const Node a = o[kCodeMaps[m]];
    needVersion(b, a, ProjectBuilder::kMapFrom[kCodeSlots[m]]);
    for (size_t i = 0; i < array(a).size(); ++i) {
      Obj e(a.at(i), {"code", "replacement"});
      b.addCodeMap(m, e.has("code") ? integer<uint16_t>(e["code"]) : 0,
                   e.has("replacement") ? integer<uint16_t>(e["replacement"]) : 0);
    }
  }
  if (o.has("exmem_map")) {
    const Node a = o["exmem_map"];
    needVersion(b, a, ProjectBuilder::kMapFrom[3]);
    for (size_t i = 0; i < array(a).size(); ++i) {
      Obj e(a.at(i), {"device", "rest"});
      // A missing rest becomes 16 zero bytes; a given one must have all 16, so a short value is
      // not padded.
      b.addExMem(e.has("device") ? integer<uint32_t>(e["device"]) : 0,
                 e.has("rest") ? fixedBytes<16>(e["rest"]) : std::array<unsigned char, 16>{});
    }
  }
  if (o.has("sound_map")) {
    const Node a = o["sound_map"];
    needVersion(b, a, ProjectBuilder::kMapFrom[4]);
    for (size_t i = 0; i < array(a).size(); ++i) soundEntry(b, a.at(i), dir);
  }
}

// The font segment (ProjectBuilder::setFontSegment): synthetic glyphs, or
// with "face" real ones drawn from that TrueType file.
void fontSegment(ProjectBuilder& b, const Node& n, const std::string& dir) {
  Obj o(n, {"glyphs", "unicode_ranges", "face"});
  ProjectBuilder::FontSegment f;
  if (o.has("glyphs")) f.glyphs = integer<uint16_t>(o["glyphs"]);
  if (o.has("unicode_ranges")) {
    const Node a = o["unicode_ranges"];
    // The given list replaces whatever ranges a new FontSegment starts with, so an empty array
    // leaves none, while leaving the key out keeps the defaults.
    f.ranges.clear();
    for (size_t i = 0; i < array(a).size(); ++i) {
      Obj r(a.at(i), {"first", "count"});
      ProjectBuilder::UnicodeRange u;
      if (r.has("first")) u.first = integer<uint16_t>(r["first"]);
      if (r.has("count")) u.count = integer<uint16_t>(r["count"]);
      // Comparing with the previous range alone is enough, because the earlier ones already passed
      // the same test. A range from 0x20 with count 0x60 ends before 0x80, so the next may start
      // at 0x80 but not at 0x7F. The sum is 32 bits wide: 0xFF00 plus 0x100 is 0x10000, after
      // which no further range fits.
      if (!f.ranges.empty() && u.first < uint32_t{f.ranges.back().first} + f.ranges.back().count)
        fail(a.at(i).path, "ranges must be sorted and must not overlap");
      f.ranges.push_back(u);
    }
  }
  // Without a face the builder gets no glyph source, and dir is not used.
  if (!o.has("face")) {
    b.setFontSegment(f);
    return;
  }
  const Node face = o["face"];
  // An empty name would turn into the folder itself. The test stands outside the conditional part,
  // so a bad value gives the same message whether or not the tool has FreeType.
  if (!face.j.is_string() || face.j.get<std::string>().empty()) fail(face.path, "expected a file name");
#if PANEL_MKPROJECT_FREETYPE
  const std::string name = face.j.get<std::string>();
  // The drawing object cannot be copied, so it is held by a shared pointer that the callback below
  // can carry along.
  auto glyphs = std::make_shared<testkit::FaceGlyphs>(name[0] == '/' ? name : dir + name);
  // This has to be asked before the glyphs are used: with no face open, glyph returns blank cells
  // rather than an error, and the project would be written with an empty font.
  if (!glyphs->ok()) fail(face.path, glyphs->error());
  // The lambda shares ownership of the open face, so the face stays usable for as long as a copy
  // of the callback exists, also after this function has returned.
  b.setFontSegment(f, [glyphs](int slot, uint32_t code) { return glyphs->glyph(slot, code); });
#else
  (void)dir;
  fail(face.path, "this mkproject was built without FreeType");
#endif
}

// A JSON string (UTF-8, code points up to U+FFFF) as UTF-16 units.
std::u16string units(const Node& n) {
  if (!n.j.is_string()) fail(n.path, "expected a string");
  const std::string s = n.j.get<std::string>();
  std::u16string out;
  // The header has no step because a turn moves i by the length of the sequence it has read, one
  // to three bytes.
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // extra is the number of bytes that follow the lead byte: none for ASCII, one after 110xxxxx,
    // two after 1110xxxx. A four-byte lead or a continuation byte in the lead position gives -1;
    // code points of four bytes would need two UTF-16 units, and this loop writes one unit per
    // sequence.
    const int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : -1;
    // The last byte of the sequence, at i + extra, must lie inside the string. If only two bytes
    // are left and the first announces two more, i + 2 equals the size and fails. For ASCII the
    // added 1 makes the comparison hold whenever the loop runs.
    if (extra < 0 || i + extra >= s.size() + (extra == 0 ? 1 : 0))
      fail(n.path, "a code point above U+FFFF or bad UTF-8");
    // The mask strips the length marker from the lead byte, and each following byte adds six bits.
    // For E2 82 AC, v goes from 0x2 to 0x82 to 0x20AC, the euro sign.
    uint32_t v = extra == 0 ? c : c & (extra == 1 ? 0x1F : 0x0F);
    for (int k = 1; k <= extra; ++k) v = v << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(static_cast<char16_t>(v));
    i += 1 + static_cast<size_t>(extra);
  }
  return out;
}

// The sides are not compared with each other, so an empty or reversed rectangle is passed on as
// given. Coordinates are signed, so positions left of or above the origin can be written.
ProjectBuilder::TextRect textRect(const Node& n) {
  const json& a = array(n);
  if (a.size() != 4) fail(n.path, "expected [left, top, right, bottom]");
  return {integer<int16_t>(n.at(0)), integer<int16_t>(n.at(1)), integer<int16_t>(n.at(2)), integer<int16_t>(n.at(3))};
}

ProjectBuilder::TextFont textFont(const Node& n) {
  Obj o(n, {"color", "ttf", "size", "style", "align"});
  ProjectBuilder::TextFont f;
  // Masking alone would drop the high bits without notice, so the next test refuses such a value
  // instead. The mask leaves the top byte clear for ttf.
  if (o.has("color")) f.color = integer<uint32_t>(o["color"]) & 0xFFFFFF;
  if (o.has("color") && integer<uint32_t>(o["color"]) > 0xFFFFFF)
    fail(o["color"].path, "above 24 bits (the top byte is \"ttf\")");
  // With color 0x123456 and ttf 1 the word becomes 0x01123456.
  if (o.has("ttf")) f.color |= uint32_t{integer<uint8_t>(o["ttf"])} << 24;
  if (o.has("size")) f.size = integer<int16_t>(o["size"]);
  if (o.has("style")) f.style = integer<uint8_t>(o["style"]);
  if (o.has("align")) f.align = integer<uint8_t>(o["align"]);
  return f;
}

// One text record written for file offset at.
Bytes textRecord(const ProjectBuilder& b, const Node& n, uint32_t at) {
  // The single key is the kind of record. The size test also makes sure that begin() below points
  // at an element, and callers rely on it when they take the kind from a value this function has
  // accepted.
  if (!n.j.is_object() || n.j.size() != 1) fail(n.path, "expected one of {\"label\"}, {\"library\"}, {\"picture\"}");
  const std::string kind = n.j.begin().key();
  const Node body = n.key(kind.c_str());
  if (kind == "label") {
    Obj o(body, {"rect", "font", "text", "count"});
    // A label is the one kind that is not given at, so its bytes do not depend on where it is
    // placed. A missing count is passed as nullopt, which leaves the number to labelText, whereas
    // a count of 0 is passed on as 0.
    return ProjectBuilder::labelText(o.has("rect") ? textRect(o["rect"]) : ProjectBuilder::TextRect{},
                                     o.has("font") ? textFont(o["font"]) : ProjectBuilder::TextFont{},
                                     o.has("text") ? units(o["text"]) : std::u16string{},
                                     o.has("count") ? std::optional<uint32_t>(integer<uint32_t>(o["count"]))
                                                    : std::nullopt);
  }
  if (kind == "library") {
    Obj o(body, {"rect", "font", "languages", "bitmap_table", "ttf_table", "font_table"});
    ProjectBuilder::LibText t;
    if (o.has("rect")) t.rect = textRect(o["rect"]);
    if (o.has("font")) t.font = textFont(o["font"]);
    if (o.has("languages")) {
      const Node a = o["languages"];
      for (size_t i = 0; i < array(a).size(); ++i) {
        Obj l(a.at(i), {"bitmap_text", "ttf_text", "font"});
        ProjectBuilder::LibLanguage g;
        if (l.has("bitmap_text")) g.bitmapText = units(l["bitmap_text"]);
        if (l.has("ttf_text")) g.ttfText = units(l["ttf_text"]);
        if (l.has("font")) g.font = textFont(l["font"]);
        // Languages are appended in list order, and one given as an empty object still takes its
        // place, so a later language keeps its position.
        t.languages.push_back(g);
      }
    }
    if (o.has("bitmap_table")) t.bitmapTable = boolean(o["bitmap_table"]);
    // Both keys share one version gate and one loop. The first letter picks the member, t for
    // ttf_table and otherwise font_table, so a third key added to this list would land in the font
    // table member unless the choice is extended.
    for (const char* k : {"ttf_table", "font_table"})
      if (o.has(k)) {
        needVersion(b, o[k], 25);
        (k[0] == 't' ? t.ttfTable : t.fontTable) = boolean(o[k]);
      }
    return ProjectBuilder::libraryText(at, b.version(), t);
  }
  if (kind == "picture") {
    Obj o(body, {"rect", "font", "bitmap", "length"});
    // The bitmap is taken at any length. As with the label's count, a length left out is handed on
    // as nullopt and a given one as written, without comparing it with the bitmap.
    return ProjectBuilder::pictureText(at, o.has("rect") ? textRect(o["rect"]) : ProjectBuilder::TextRect{},
                                       o.has("font") ? textFont(o["font"]) : ProjectBuilder::TextFont{},
                                       o.has("bitmap") ? hexBytes(o["bitmap"], 0) : Bytes{},
                                       o.has("length") ? std::optional<uint32_t>(integer<uint32_t>(o["length"]))
                                                       : std::nullopt);
  }
  fail(n.path, "unknown text kind \"" + kind + "\" (label, library or picture)");
}

// The project's colour depth as the runtime takes it: 4 or 8, else 16.
int projectBits(const json& doc) {
  // Reads the document instead of the builder, so the depth is the same wherever it is asked for.
  // describe needs that: it handles the task bar, whose components may hold pictures, before the
  // settings are applied.
  if (!doc.contains("settings") || !doc.at("settings").contains("color_bits")) return 16;
  const uint32_t v = integer<uint32_t>(Node{doc.at("settings").at("color_bits"), "settings.color_bits"});
  // A setting of 24 or 32 thus lays pictures out for 16 bits. The settings record itself still
  // receives the number as written in the description.
  return v == 4 || v == 8 ? static_cast<int>(v) : 16;
}

Bytes readWhole(const std::string& path, const Node& n) {
  // n serves only for its path, so a file that cannot be opened is reported at the key that named
  // it. An empty file gives an empty vector and is left for the caller to judge.
  std::ifstream in(path, std::ios::binary);
  if (!in) fail(n.path, "cannot open " + path);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// One picture record; file names are relative to the description's folder.
Bytes pictureRecord(const Node& n, int projectBits, const std::string& dir) {
  if (!n.j.is_object() || n.j.size() != 1) fail(n.path, "expected one of {\"internal\"}, {\"gif\"}, {\"exfl\"}");
  const std::string kind = n.j.begin().key();
  const Node body = n.key(kind.c_str());
  if (kind == "internal") {
    Obj o(body, {"width", "height", "bpp", "compression", "pixels", "palette", "alpha"});
    ProjectBuilder::Picture p;
    if (o.has("width")) p.width = integer<uint16_t>(o["width"]);
    if (o.has("height")) p.height = integer<uint16_t>(o["height"]);
    if (o.has("bpp")) p.bpp = integer<uint8_t>(o["bpp"]);
    // This is tested before the row size is computed, and the palette limit below also relies on
    // bpp being one of these four.
    if (p.bpp != 1 && p.bpp != 4 && p.bpp != 8 && p.bpp != 16) fail(o["bpp"].path, "expected 1, 4, 8 or 16");
    if (o.has("compression")) p.compression = integer<uint8_t>(o["compression"]);
    if (p.compression > 2)
      fail(o["compression"].path, "expected 0 (raw), 1 (LZW) or 2 (run-length); a GIF is {\"gif\"}");
    // Rows are padded to whole 32-bit words. A width of 10 at 4 bits is 40 bits; 40 + 31 is 71,
    // shifted down gives 2 words, so 8 bytes. The arithmetic is done in size_t, so a width of
    // 65535 at 16 bits does not wrap.
    const size_t stride = ((size_t{p.width} * p.bpp + 31) >> 5) << 2;
    const size_t rows = stride * p.height;
    if (o.has("pixels")) p.pixels = hexBytes(o["pixels"], 0);
    // The expected size does not depend on compression, so the description holds the plain rows in
    // each case. When pixels is absent there is no node to take a path from, and the path it would
    // have is put together by hand.
    if (p.pixels.size() != rows)
      fail(o.has("pixels") ? o["pixels"].path : o.path() + ".pixels", "expected " + std::to_string(rows) + " bytes (" +
                                                                          std::to_string(p.height) + " rows of " +
                                                                          std::to_string(stride) + ")");
    // target is never below bpp, so a 16-bit picture in an 8-bit project gets target 16 and may
    // not have a palette. A palette is accepted only where bpp is below the project's depth: 4
    // bits in a 16-bit project may bring up to 16 entries, 8 bits in an 8-bit project none.
    const int target = std::max(projectBits, static_cast<int>(p.bpp));
    if (o.has("palette")) {
      const Node a = o["palette"];
      if (p.bpp >= target)
        fail(a.path,
             "no palette at " + std::to_string(p.bpp) + " bits in a " + std::to_string(projectBits) + "-bit project");
      const size_t most = size_t{1} << p.bpp;
      if (array(a).size() > most) fail(a.path, "at most " + std::to_string(most) + " entries");
      for (size_t i = 0; i < a.j.size(); ++i) p.palette.push_back(integer<uint32_t>(a.at(i)));
    }
    if (o.has("alpha")) {
      // The alpha plane has one byte per pixel and, unlike the pixel rows, no padding: 10 by 4
      // takes 40 bytes. The zero test is needed because a computed size of 0 would tell hexBytes
      // to accept any length.
      if (p.width == 0 || p.height == 0) fail(o["alpha"].path, "an alpha plane needs a width and a height");
      p.alpha = hexBytes(o["alpha"], size_t{p.width} * p.height);
    }
    return ProjectBuilder::pictureRecord(p, projectBits);
  }
  if (kind == "gif") {
    Obj o(body, {"width", "height", "file", "bytes"});
    // The two answers are equal when both keys are present and when both are missing, so this one
    // test refuses both cases.
    if (o.has("file") == o.has("bytes")) fail(body.path, "expected exactly one of \"file\" and \"bytes\"");
    Bytes gif;
    if (o.has("file")) {
      const std::string name = text(o["file"], 4096);
      gif = readWhole(!name.empty() && name[0] == '/' ? name : dir + name, o["file"]);
    } else {
      gif = hexBytes(o["bytes"], 0);
    }
    // The size defaults to the GIF's logical screen.
    uint16_t w = 0, h = 0;
    // A GIF stores its screen width and height in bytes 6 to 9, low byte first: 40 01 F0 00 means
    // 320 by 240. Ten bytes are enough to read them; a shorter file is accepted only if both sizes
    // are given by key.
    if (gif.size() >= 10) {
      w = static_cast<uint16_t>(gif[6] | gif[7] << 8);
      h = static_cast<uint16_t>(gif[8] | gif[9] << 8);
    } else if (!o.has("width") || !o.has("height")) {
      fail(body.path, "a GIF shorter than its screen descriptor needs \"width\" and \"height\"");
    }
    // A given key wins over the size read from the file, so a record can carry a size that differs
    // from the GIF's own.
    if (o.has("width")) w = integer<uint16_t>(o["width"]);
    if (o.has("height")) h = integer<uint16_t>(o["height"]);
    return ProjectBuilder::gifPictureRecord(w, h, gif);
  }
  if (kind == "exfl") {
    Obj o(body, {"storage", "name"});
    return ProjectBuilder::exflRecord(o.has("storage") ? integer<uint32_t>(o["storage"]) : 0,
                                      o.has("name") ? text(o["name"], 32) : std::string());
  }
  fail(n.path, "unknown picture kind \"" + kind + "\" (internal, gif or exfl)");
}

// A window record field by field; its entries' records follow it.
ProjectBuilder::CmptAddr cmptAddr(const Node& n) {
  // The address and comm_buf are separate values. raw stands for the whole 16-byte address and so
  // excludes the seven field keys, but comm_buf may go with either form.
  Obj o(n, {"raw", "station", "area", "start", "count", "width", "plc_id", "flags", "comm_buf"});
  ProjectBuilder::CmptAddr a;
  if (o.has("raw")) {
    for (const char* k : {"station", "area", "start", "count", "width", "plc_id", "flags"})
      if (o.has(k)) fail(o[k].path, "conflicts with raw");
    a.addr = fixedBytes<16>(o["raw"]);
  } else {
    // With only start given, this describes one item: count 1, width 2, and station, area, plc_id
    // and flags 0.
    a.addr = ProjectBuilder::regAddr(o.has("station") ? integer<uint8_t>(o["station"]) : 0,
                                     o.has("area") ? integer<uint8_t>(o["area"]) : 0,
                                     o.has("start") ? integer<uint32_t>(o["start"]) : 0,
                                     o.has("count") ? integer<int16_t>(o["count"]) : int16_t{1},
                                     o.has("width") ? integer<uint8_t>(o["width"]) : 2,
                                     o.has("plc_id") ? integer<uint8_t>(o["plc_id"]) : 0,
                                     o.has("flags") ? integer<uint8_t>(o["flags"]) : 0);
  }
  if (o.has("comm_buf")) a.commBuf = integer<uint32_t>(o["comm_buf"]);
  return a;
}

// Uses the same order and range as textRect, but returns a plain array for callers that copy the
// sides into their own members: component heads, shapes and window corners.
std::array<int16_t, 4> corners(const Node& n) {
  if (array(n).size() != 4) fail(n.path, "expected [left, top, right, bottom]");
  std::array<int16_t, 4> c{};
  for (size_t i = 0; i < 4; ++i) c[i] = integer<int16_t>(n.at(i));
  return c;
}

// Builds the fixed fields and a list of addresses, then has the builder turn them into bytes.
// count is set only by its key and is not compared with the number of addrs here, so the two may
// differ if the description says so.
Bytes cmptDouble(const Node& n) {
  Obj o(n, {"rect", "flags", "press", "seq", "color", "addrs", "count"});
  ProjectBuilder::CmptDouble d;
  if (o.has("rect")) {
    const auto c = corners(o["rect"]);
    d.left = c[0], d.top = c[1], d.right = c[2], d.bottom = c[3];
  }
  if (o.has("flags")) d.flags = integer<uint32_t>(o["flags"]);
  if (o.has("press")) d.pressResult = integer<int32_t>(o["press"]);
  if (o.has("seq")) d.entrySeq = integer<int32_t>(o["seq"]);
  if (o.has("color")) d.color = integer<uint16_t>(o["color"]);
  if (o.has("addrs")) {
    const Node a = o["addrs"];
    for (size_t i = 0; i < array(a).size(); ++i) d.addrs.push_back(cmptAddr(a.at(i)));
  }
  if (o.has("count")) d.count = integer<uint16_t>(o["count"]);
  return ProjectBuilder::cmptDoubleRecord(d);
}

ProjectBuilder::RegAddrBytes regAddrBytes(const Node& n) {
  // Applies the same keys and defaults as the address part of cmptAddr but returns the bytes
  // alone. A default changed in one of the two must be changed in the other, or the same keys
  // would give different bytes in the two places.
  Obj o(n, {"raw", "station", "area", "start", "count", "width", "plc_id", "flags"});
  if (o.has("raw")) {
    for (const char* k : {"station", "area", "start", "count", "width", "plc_id", "flags"})
      if (o.has(k)) fail(o[k].path, "conflicts with raw");
    return fixedBytes<16>(o["raw"]);
  }
  return ProjectBuilder::regAddr(o.has("station") ? integer<uint8_t>(o["station"]) : 0,
                                 o.has("area") ? integer<uint8_t>(o["area"]) : 0,
                                 o.has("start") ? integer<uint32_t>(o["start"]) : 0,
                                 o.has("count") ? integer<int16_t>(o["count"]) : int16_t{1},
                                 o.has("width") ? integer<uint8_t>(o["width"]) : 2,
                                 o.has("plc_id") ? integer<uint8_t>(o["plc_id"]) : 0,
                                 o.has("flags") ? integer<uint8_t>(o["flags"]) : 0);
}

// One bit alarm: address, level, beep length, sound clip, group and an
// optional label text; text_kind overrides the kind byte (2, 3: their
// empty records; another value: no text record).
ProjectBuilder::AlarmItem alarmItem(const Node& n) {
  Obj o(n, {"address", "level", "beep", "sound", "group", "text", "text_kind"});
  ProjectBuilder::AlarmItem a;
  // A new AlarmItem may start with a label and a text kind of its own. Both are reset, here and
  // below, so that an alarm described without text does not end up with one.
  a.label.clear();
  if (o.has("address")) a.addr = regAddrBytes(o["address"]);
  if (o.has("level")) a.level = integer<uint8_t>(o["level"]);
  if (o.has("beep")) a.beepLength = integer<uint16_t>(o["beep"]);
  if (o.has("sound")) a.sound.clip = integer<int32_t>(o["sound"]);
  if (o.has("group")) a.group = integer<int32_t>(o["group"]);
  a.textKind = 0;
  if (o.has("text")) {
    Obj t(o["text"], {"rect", "font", "text"});
    a.textKind = 1;
    if (t.has("rect")) a.rect = textRect(t["rect"]);
    if (t.has("font")) a.font = textFont(t["font"]);
    if (t.has("text")) a.label = units(t["text"]);
  }
  // This must come after the text branch, which sets kind 1: the key then has the last word, even
  // over a text that is present, whose fields stay filled in.
  if (o.has("text_kind")) a.textKind = integer<uint8_t>(o["text_kind"]);
  return a;
}

// A block of a control-block record: the block's fields, or {"offset"}
// alone for the stored word.
template <class T, class F>
ProjectBuilder::CmpBlock<T> cmpBlock(const Node& n, F fields) {
  ProjectBuilder::CmpBlock<T> b;
  // The presence of offset decides the form, so an object that has it may hold nothing else.
  // {"offset": 64} stores 64 as the block's word and never calls fields; any other value, even one
  // that is not an object, goes to fields, which reports it.
  if (n.j.is_object() && n.j.contains("offset")) {
    Obj o(n, {"offset"});
    b.offset = integer<uint32_t>(o["offset"]);
  } else {
    b.block = fields(n);
  }
  return b;
}

// Given to cmpBlock as its field reader, so it sees only values without an offset key. value, low
// and high are plain numbers, and nothing here checks which of them op makes use of.
ProjectBuilder::CmpCond cmpCond(const Node& n) {
  Obj o(n, {"flags", "op", "value", "low", "high", "addr", "grade", "right"});
  ProjectBuilder::CmpCond c;
  if (o.has("flags")) c.flags = integer<uint8_t>(o["flags"]);
  if (o.has("op")) c.op = integer<uint8_t>(o["op"]);
  if (o.has("value")) c.value = integer<int32_t>(o["value"]);
  if (o.has("low")) c.low = integer<int32_t>(o["low"]);
  if (o.has("high")) c.high = integer<int32_t>(o["high"]);
  if (o.has("addr")) c.addr = regAddrBytes(o["addr"]);
  if (o.has("grade")) c.grade = integer<uint32_t>(o["grade"]);
  if (o.has("right")) c.right = integer<uint32_t>(o["right"]);
  return c;
}

ProjectBuilder::CmpExCtrl cmpExCtrl(const Node& n) {
  Obj o(n,
        {"flags", "interval", "min_press", "confirm_time", "notify", "macro", "label", "label_offset", "notify_value"});
  ProjectBuilder::CmpExCtrl x;
  // flags must be read before interval, which adds its bits to them; the other way round, this
  // assignment would wipe them out.
  if (o.has("flags")) x.flags = integer<uint32_t>(o["flags"]);
  if (o.has("interval")) {
    const uint8_t i = integer<uint8_t>(o["interval"]);
    // interval occupies six bits of flags, 16 to 21, so 63 is the largest value that fits. An
    // interval of 5 becomes 0x50000. If flags already has a bit there, joining the two would give
    // a third number that neither key asked for, so the pair is refused.
    if (i > 63) fail(o["interval"].path, "expected 0..63 (10-tick units)");
    if (x.flags & 0x3F0000) fail(o["interval"].path, "conflicts with flags bits 16..21");
    x.flags |= uint32_t{i} << 16;
  }
  if (o.has("min_press")) x.minPress = integer<int32_t>(o["min_press"]);
  if (o.has("confirm_time")) x.confirmTime = integer<int32_t>(o["confirm_time"]);
  if (o.has("notify")) x.notifyAddr = regAddrBytes(o["notify"]);
  if (o.has("macro")) x.macro = integer<uint16_t>(o["macro"]);
  if (o.has("label")) {
    // The two keys are two ways to fill one reference: a label written along with the block, or an
    // offset stored as given.
    if (o.has("label_offset")) fail(o["label"].path, "conflicts with label_offset");
    Obj l(o["label"], {"rect", "font", "text"});
    // A label object without text still counts as a label, with an empty string, which is not the
    // same as leaving the label key out.
    x.label = l.has("text") ? units(l["text"]) : std::u16string{};
    if (l.has("rect")) x.labelRect = textRect(l["rect"]);
    if (l.has("font")) x.labelFont = textFont(l["font"]);
  }
  if (o.has("label_offset")) x.labelOffset = integer<uint32_t>(o["label_offset"]);
  if (o.has("notify_value")) x.notifyValue = integer<int32_t>(o["notify_value"]);
  return x;
}

// mask, the address list and count are taken independently. Nothing here requires one address per
// bit of mask, and count can state a number other than the length of the list.
ProjectBuilder::CmpRegOffset cmpRegOffset(const Node& n) {
  Obj o(n, {"mask", "addrs", "count"});
  ProjectBuilder::CmpRegOffset r;
  if (o.has("mask")) r.mask = integer<uint32_t>(o["mask"]);
  if (o.has("addrs")) {
    const Node a = o["addrs"];
    for (size_t i = 0; i < array(a).size(); ++i) r.addrs.push_back(regAddrBytes(a.at(i)));
  }
  if (o.has("count")) r.count = integer<uint32_t>(o["count"]);
  return r;
}

// Reads only the values. Sound fields begin with version 24, and the version is tested by the
// callers, because this function has no builder to ask.
ProjectBuilder::CmpSound cmpSound(const Node& n) {
  Obj c(n, {"clip", "rest"});
  ProjectBuilder::CmpSound snd;
  if (c.has("clip")) snd.clip = integer<int32_t>(c["clip"]);
  if (c.has("rest")) snd.rest = fixedBytes<12>(c["rest"]);
  return snd;
}

// Each of the four blocks can be given by its fields or by an offset, and an absent one stays
// unset. The type argument of cmpBlock is spelt out because it appears only in the return type and
// cannot be deduced. Callers test for version 25 before they come here.
ProjectBuilder::CmpCtrl cmpCtrl(const Node& v) {
  Obj c(v, {"visibility", "enable", "ex_ctrl", "reg_offset"});
  ProjectBuilder::CmpCtrl k;
  if (c.has("visibility")) k.visibility = cmpBlock<ProjectBuilder::CmpCond>(c["visibility"], cmpCond);
  if (c.has("enable")) k.enable = cmpBlock<ProjectBuilder::CmpCond>(c["enable"], cmpCond);
  if (c.has("ex_ctrl")) k.exCtrl = cmpBlock<ProjectBuilder::CmpExCtrl>(c["ex_ctrl"], cmpExCtrl);
  if (c.has("reg_offset")) k.regOffset = cmpBlock<ProjectBuilder::CmpRegOffset>(c["reg_offset"], cmpRegOffset);
  return k;
}

// The short form for parts that only display: visibility and register offset, with enable and
// ex_ctrl refused as unknown keys.
ProjectBuilder::CmpDispCtrl cmpDispCtrl(const Node& v) {
  Obj c(v, {"visibility", "reg_offset"});
  ProjectBuilder::CmpDispCtrl k;
  if (c.has("visibility")) k.visibility = cmpBlock<ProjectBuilder::CmpCond>(c["visibility"], cmpCond);
  if (c.has("reg_offset")) k.regOffset = cmpBlock<ProjectBuilder::CmpRegOffset>(c["reg_offset"], cmpRegOffset);
  return k;
}

// The part's "disp_ctrl" (from version 25); no blocks when it is absent.
ProjectBuilder::CmpDispCtrl partDispCtrl(const ProjectBuilder& b, const Obj& c) {
  // Lets each part read its blocks with one call and the same gate. An absent key gives an empty
  // result before the version is looked at, so older projects can use the part.
  if (!c.has("disp_ctrl")) return {};
  needVersion(b, c["disp_ctrl"], 25);
  return cmpDispCtrl(c["disp_ctrl"]);
}

// A shape: "type" (0x101..0x106) and the fields that type has; "head" only
// where the shape is a symbol element (a component takes its head).
ProjectBuilder::Shape shapeDesc(const Node& n, bool withHead) {
  Obj o(n, {"type", "head", "pen", "brush", "start", "end", "radius", "last_arrow", "first_arrow", "points", "count"});
  if (!o.has("type")) fail(n.path, "missing key \"type\"");
  ProjectBuilder::Shape s;
  s.type = integer<int32_t>(o["type"]);
  // The type is settled first because the keys allowed after it depend on it. Hex strings and
  // decimal numbers are both taken: 0x101 and 257 are the same shape.
  if (s.type < 0x101 || s.type > 0x106) fail(o["type"].path, "expected a shape type from 0x101 to 0x106");
  const bool line = s.type == 0x101, poly = s.type == 0x104, angles = s.type == 0x102 || s.type == 0x105;
  // Obj has accepted the keys of all shape types together, so this narrows them to the type at
  // hand. has tells whether the type owns the field; a key that is absent passes in either case.
  // The message prints the type in decimal, 258 for 0x102.
  auto only = [&](const char* k, bool has) {
    if (o.has(k) && !has) fail(o[k].path, "not a field of shape type " + std::to_string(s.type));
  };
  only("head", withHead);
  // Brush belongs to 0x103 to 0x106. With type 0x102, for example, only pen, start and end are
  // left besides a head, while 0x106 takes just pen and brush.
  only("brush", !line && s.type != 0x102);
  only("start", angles);
  only("end", angles);
  only("radius", s.type == 0x103);
  only("last_arrow", line);
  only("first_arrow", line);
  only("points", line || poly);
  only("count", line || poly);
  if (o.has("head")) {
    const auto c = corners(o["head"]);
    s.left = c[0], s.top = c[1], s.right = c[2], s.bottom = c[3];
  }
  if (o.has("pen")) {
    Obj p(o["pen"], {"style", "style2", "width", "color"});
    if (p.has("style")) s.pen.style = integer<uint8_t>(p["style"]);
    if (p.has("style2")) s.pen.style2 = integer<uint8_t>(p["style2"]);
    if (p.has("width")) s.pen.width = integer<uint16_t>(p["width"]);
    if (p.has("color")) s.pen.color = integer<uint32_t>(p["color"]);
  }
  if (o.has("brush")) {
    Obj br(o["brush"], {"style", "color1", "color2"});
    if (br.has("style")) s.brush.style = integer<uint32_t>(br["style"]);
    if (br.has("color1")) s.brush.color1 = integer<uint32_t>(br["color1"]);
    if (br.has("color2")) s.brush.color2 = integer<uint32_t>(br["color2"]);
  }
  if (o.has("start")) s.start = integer<int16_t>(o["start"]);
  if (o.has("end")) s.end = integer<int16_t>(o["end"]);
  if (o.has("radius")) s.radius = integer<int32_t>(o["radius"]);
  if (o.has("last_arrow")) s.lastArrow = integer<uint8_t>(o["last_arrow"]);
  if (o.has("first_arrow")) s.firstArrow = integer<uint8_t>(o["first_arrow"]);
  if (o.has("points")) {
    const Node a = o["points"];
    for (size_t i = 0; i < array(a).size(); ++i) {
      const Node pt = a.at(i);
      if (array(pt).size() != 2) fail(pt.path, "expected [x, y]");
      s.points.push_back({integer<int16_t>(pt.at(0)), integer<int16_t>(pt.at(1))});
    }
    // A line's count is 16 bits wide, so a longer list could not be counted. Type 0x104 has a
    // 32-bit count and no such limit.
    if (line && s.points.size() > 0xFFFF) fail(a.path, "more than 65535 points");
  }
  // The width of the stored count follows the type, so 70000 is refused for a line and accepted
  // for 0x104. The value is not compared with the number of points.
  if (o.has("count")) s.count = line ? integer<uint16_t>(o["count"]) : integer<uint32_t>(o["count"]);
  return s;
}

// A vector symbol: design size and entries, each a shape written with the
// symbol (ahead of it with "before") or a type and an offset as given.
ProjectBuilder::Symbol symbolDesc(const Node& n) {
  Obj o(n, {"width", "height", "entries", "count"});
  ProjectBuilder::Symbol s;
  if (o.has("width")) s.width = integer<uint16_t>(o["width"]);
  if (o.has("height")) s.height = integer<uint16_t>(o["height"]);
  if (o.has("count")) s.count = integer<uint32_t>(o["count"]);
  // count has been read already, so a symbol can state a count and still have no entries.
  if (!o.has("entries")) return s;
  const Node a = o["entries"];
  for (size_t i = 0; i < array(a).size(); ++i) {
    Obj e(a.at(i), {"type", "shape", "before", "offset"});
    ProjectBuilder::SymbolEntry en;
    // An entry either brings its shape or points somewhere by a number. Both together, or neither,
    // is refused by this one comparison.
    if (e.has("shape") == e.has("offset")) fail(a.at(i).path, "expected one of shape, offset");
    if (e.has("type")) en.type = integer<uint16_t>(e["type"]);
    if (e.has("shape")) en.shape = shapeDesc(e["shape"], true);
    if (e.has("offset")) {
      // With a shape, type may be left out and the entry keeps its default; an offset alone does
      // not say what it points to, so there the type is required.
      if (!e.has("type")) fail(a.at(i).path, "missing key \"type\"");
      en.offset = integer<int16_t>(e["offset"]);
    }
    if (e.has("before")) {
      // before says on which side of the symbol the entry's shape is written, which has no meaning
      // for a plain offset.
      if (!e.has("shape")) fail(e["before"].path, "only with shape");
      en.before = boolean(e["before"]);
    }
    s.entries.push_back(std::move(en));
  }
  return s;
}

// A face id: an integer as given, or a record ({"label"}, {"library"},
// {"picture"} text, {"internal"}, {"gif"}, {"exfl"} picture, {"symbol"}
// vector symbol) written as a block of the component, its offset the id.
ProjectBuilder::CmpFaceId faceId(const ProjectBuilder& b, const Node& n, int bits, const std::string& dir) {
  ProjectBuilder::CmpFaceId f;
  // Anything that is not an object is read as the id itself, so a wrong type such as a list gets
  // the integer message.
  if (!n.j.is_object()) {
    f.id = integer<uint32_t>(n);
    return f;
  }
  if (n.j.size() != 1) fail(n.path, "expected an id or one record such as {\"label\": {...}}");
  const std::string kind = n.j.begin().key();
  if (kind == "symbol") return ProjectBuilder::symbolFace(symbolDesc(n.key("symbol")));
  if (kind == "label" || kind == "library" || kind == "picture") {
    // The trial run at offset 0 exists for its errors and its result is dropped. Library and
    // picture texts are built from their offset, so the real bytes must wait until the builder
    // calls record with it. The lambda keeps copies because n may be gone by then.
    textRecord(b, n, 0);  // checked here, written for its offset later
    const json copy = n.j;
    const std::string path = n.path;
    const int32_t version = b.version();
    f.record = [copy, path, version](uint32_t at) { return textRecord(ProjectBuilder(version), Node{copy, path}, at); };
    return f;
  }
  // Picture records do not depend on their place, so the bytes are made at once and the lambda
  // ignores its argument. A file that cannot be opened is therefore reported here and not while
  // building. A kind unknown to all branches also arrives here and is refused by pictureRecord.
  const Bytes r = pictureRecord(n, bits, dir);
  f.record = [r](uint32_t) { return r; };
  return f;
}

ProjectBuilder::CmpFaceList faceList(const ProjectBuilder& b, const Node& n, int bits, const std::string& dir) {
  Obj o(n, {"entries", "count", "offset"});
  ProjectBuilder::CmpFaceList l;
  // offset stores a number in place of a list, so nothing that describes a list may stand beside
  // it. count may go with entries, and it may also stand alone.
  if (o.has("offset")) {
    if (o.has("entries") || o.has("count")) fail(o["offset"].path, "conflicts with entries and count");
    l.offset = integer<uint32_t>(o["offset"]);
  }
  if (o.has("entries")) {
    const Node a = o["entries"];
    for (size_t i = 0; i < array(a).size(); ++i) l.entries.push_back(faceId(b, a.at(i), bits, dir));
  }
  if (o.has("count")) l.count = integer<uint32_t>(o["count"]);
  return l;
}

// The off text always takes index 0 and the on text index 1, so giving only on leaves the first
// one at its default. symbols and pictures are separate lists, and both may be present.
ProjectBuilder::CmpTwoState twoState(const ProjectBuilder& b, const Node& n, int bits, const std::string& dir) {
  Obj o(n, {"text_kind", "unused", "key", "symbols", "pictures", "off", "on"});
  ProjectBuilder::CmpTwoState t;
  if (o.has("text_kind")) t.textKind = integer<uint16_t>(o["text_kind"]);
  if (o.has("unused")) t.unused = integer<uint8_t>(o["unused"]);
  if (o.has("key")) t.key = integer<uint8_t>(o["key"]);
  if (o.has("symbols")) t.symbols = faceList(b, o["symbols"], bits, dir);
  if (o.has("pictures")) t.pictures = faceList(b, o["pictures"], bits, dir);
  if (o.has("off")) t.texts[0] = faceId(b, o["off"], bits, dir);
  if (o.has("on")) t.texts[1] = faceId(b, o["on"], bits, dir);
  return t;
}

// The multi-state part: states (default: the texts'), text kind, key, the
// symbol and picture id lists, the text ids (numbers or records).
ProjectBuilder::CmpMultiState multiState(const ProjectBuilder& b, const Node& n, int bits, const std::string& dir) {
  Obj o(n, {"states", "text_kind", "key", "symbols", "pictures", "texts"});
  // states is set only by its key; this function does not derive it from the texts it reads.
  // Entries of texts may mix plain ids and records, and their order is the order of the states.
  ProjectBuilder::CmpMultiState m;
  if (o.has("states")) m.states = integer<uint16_t>(o["states"]);
  if (o.has("text_kind")) m.textKind = integer<uint8_t>(o["text_kind"]);
  if (o.has("key")) m.key = integer<uint8_t>(o["key"]);
  if (o.has("symbols")) m.symbols = faceList(b, o["symbols"], bits, dir);
  if (o.has("pictures")) m.pictures = faceList(b, o["pictures"], bits, dir);
  if (o.has("texts")) {
    const Node a = o["texts"];
    for (size_t i = 0; i < array(a).size(); ++i) m.texts.push_back(faceId(b, a.at(i), bits, dir));
  }
  return m;
}

// --- Value and clock displays: the parts digit_disp, text_disp, date_time ---

// The digit part of a numeric component: type, scaling, digits, P1..P4, font.
ProjectBuilder::CmpDigit digitPart(const Node& v) {
  Obj c(v, {"type", "scaling", "int_digits", "frac_digits", "p", "font"});
  ProjectBuilder::CmpDigit d;
  if (c.has("type")) d.type = integer<uint8_t>(c["type"]);
  if (c.has("scaling")) d.scaling = integer<uint8_t>(c["scaling"]);
  if (c.has("int_digits")) d.intDigits = integer<uint8_t>(c["int_digits"]);
  if (c.has("frac_digits")) d.fracDigits = integer<uint8_t>(c["frac_digits"]);
  if (c.has("p")) {
    const Node pa = c["p"];
    // The four values are set together, and both whole numbers and fractions are accepted, since
    // each is read as a double.
    if (array(pa).size() != 4) fail(pa.path, "expected [P1, P2, P3, P4]");
    for (size_t k = 0; k < 4; ++k) {
      if (!pa.at(k).j.is_number()) fail(pa.at(k).path, "expected a number");
      d.p[k] = pa.at(k).j.get<double>();
    }
  }
  if (c.has("font")) d.font = textFont(c["font"]);
  return d;
}

// The parts of the legacy numeric (0x203) and text (0x204) displays and the
// date and time display (0x20B); false for another part name.
bool displayPart(const ProjectBuilder& b, const std::string& kind, const Node& v, ProjectBuilder::CmpRecord& r) {
  // One of several readers that cmpRecord tries in turn. Each returns false for a name it does not
  // know, without touching r, and true after it has appended its part, so a name must belong to a
  // single reader or the later one is never asked.
  if (kind == "digit_disp") {
    r.digitDisp(digitPart(v));
    return true;
  }
  if (kind == "text_disp") {
    Obj c(v, {"font"});
    r.textDisp(c.has("font") ? textFont(c["font"]) : ProjectBuilder::TextFont{});
    return true;
  }
  if (kind != "date_time") return false;
  Obj c(v, {"states", "text_kind", "key", "symbols", "pictures", "text_ids", "text_rect", "font", "date_mode",
            "separator", "time_mode", "options", "disp_ctrl"});
  ProjectBuilder::CmpDateTime d;
  if (c.has("states")) d.states = integer<uint16_t>(c["states"]);
  if (c.has("text_kind")) d.textKind = integer<uint8_t>(c["text_kind"]);
  if (c.has("key")) d.key = integer<uint8_t>(c["key"]);
  if (c.has("symbols")) d.symbols = integer<uint32_t>(c["symbols"]);
  if (c.has("pictures")) d.pictures = integer<uint32_t>(c["pictures"]);
  // Here symbols, pictures and text ids are plain numbers, unlike in two_state and multi_state,
  // where an entry can bring its own record.
  if (c.has("text_ids")) {
    const Node ids = c["text_ids"];
    for (size_t k = 0; k < array(ids).size(); ++k) d.textIds.push_back(integer<uint32_t>(ids.at(k)));
  }
  if (c.has("text_rect")) d.textRect = textRect(c["text_rect"]);
  if (c.has("font")) d.font = textFont(c["font"]);
  if (c.has("date_mode")) d.dateMode = integer<uint32_t>(c["date_mode"]);
  if (c.has("separator")) d.separator = integer<int16_t>(c["separator"]);
  if (c.has("time_mode")) d.timeMode = integer<uint32_t>(c["time_mode"]);
  if (c.has("options")) d.options = integer<uint32_t>(c["options"]);
  // The control blocks are gated inside partDispCtrl; the other date_time fields carry no version
  // test here.
  d.ctrl = partDispCtrl(b, c);
  r.dateTime(d);
  return true;
}

// --- Data entry: the parts entry, digit_set, key_window ---

// The entry part (trigger register, edit rectangle), the numeric entry's
// class part up to its control blocks, and the format-26 tail; false for
// another part name.
bool entryCmpPart(const ProjectBuilder& b, const std::string& kind, const Node& v, ProjectBuilder::CmpRecord& r) {
  if (kind == "entry") {
    Obj c(v, {"trigger", "edit"});
    ProjectBuilder::CmpEntry e;
    if (c.has("trigger")) e.trigger = regAddrBytes(c["trigger"]);
    if (c.has("edit")) {
      const Node a = c["edit"];
      // The four numbers are two corners, x before y, and all are needed when edit is given.
      // Without the key, the rectangle keeps its defaults.
      if (array(a).size() != 4) fail(a.path, "expected [x1, y1, x2, y2]");
      e.x1 = integer<int16_t>(a.at(0)), e.y1 = integer<int16_t>(a.at(1));
      e.x2 = integer<int16_t>(a.at(2)), e.y2 = integer<int16_t>(a.at(3));
    }
    r.entryPart(e);
    return true;
  }
  if (kind == "digit_set") {
    Obj c(v, {"digit", "opts", "limit", "up_color", "down_color", "sound", "ctrl"});
    ProjectBuilder::CmpDigitSet d;
    // The version 26 tail is a part of its own, key_window. Leaving it out here lets a description
    // place it, or leave it away, by listing the parts; otherwise it could be written twice.
    d.withTail = false;
    if (c.has("digit")) d.digit = digitPart(c["digit"]);
    if (c.has("opts")) d.opts = integer<uint32_t>(c["opts"]);
    if (c.has("limit")) d.limit = regAddrBytes(c["limit"]);
    if (c.has("up_color")) d.upColor = integer<uint32_t>(c["up_color"]);
    if (c.has("down_color")) d.downColor = integer<uint32_t>(c["down_color"]);
    if (c.has("sound")) {
      needVersion(b, c["sound"], 24);
      d.sound = cmpSound(c["sound"]);
    }
    if (c.has("ctrl")) {
      needVersion(b, c["ctrl"], 25);
      d.ctrl = cmpCtrl(c["ctrl"]);
    }
    r.digitSet(d);
    return true;
  }
  if (kind != "key_window") return false;
  // The whole part belongs to version 26, so the gate is on the part itself, and even an empty
  // object is refused before that.
  needVersion(b, v, 26);
  Obj c(v, {"window", "horz", "vert", "flags", "write", "seq"});
  ProjectBuilder::CmpEntryTail t;
  if (c.has("window")) {
    // The key window block exists only when window is named; its position and flags are details of
    // that window and are read with it. write and seq are independent of it.
    ProjectBuilder::CmpKeyWin k;
    k.window = integer<int32_t>(c["window"]);
    if (c.has("horz")) k.horz = integer<int32_t>(c["horz"]);
    if (c.has("vert")) k.vert = integer<int32_t>(c["vert"]);
    if (c.has("flags")) k.flags = integer<uint32_t>(c["flags"]);
    t.keyWin = k;
  }
  if (c.has("write")) t.write = regAddrBytes(c["write"]);
  if (c.has("seq")) t.seqNo = integer<uint32_t>(c["seq"]);
  r.entryTail(t);
  return true;
}
// --- end data entry

// --- Text entry and notepad: the parts text_set (0x307) and notepad (0x30B) ---

// The class part behind the entry part up to the control blocks (the tail
// is key_window); false for another part name.
bool textCmpPart(const ProjectBuilder& b, const std::string& kind, const Node& v, ProjectBuilder::CmpRecord& r) {
  if (kind != "text_set" && kind != "notepad") return false;
  const bool pad = kind == "notepad";
  // Both names share the rest of the function, but each has its own key list, so lines and
  // per_line are refused in a text_set. From here on pad alone decides which record is written.
  const Obj c = pad ? Obj(v, {"font", "lines", "per_line", "opts", "sound", "ctrl"})
                    : Obj(v, {"font", "opts", "sound", "ctrl"});
  ProjectBuilder::CmpSound sound;
  ProjectBuilder::CmpCtrl ctrl;
  if (c.has("sound")) {
    needVersion(b, c["sound"], 24);
    sound = cmpSound(c["sound"]);
  }
  if (c.has("ctrl")) {
    needVersion(b, c["ctrl"], 25);
    ctrl = cmpCtrl(c["ctrl"]);
  }
  const ProjectBuilder::TextFont font = c.has("font") ? textFont(c["font"]) : ProjectBuilder::TextFont{};
  const uint32_t opts = c.has("opts") ? integer<uint32_t>(c["opts"]) : 0;
  if (pad) {
    ProjectBuilder::CmpNotepad n;
    n.font = font;
    n.opts = opts;
    n.sound = sound;
    n.ctrl = ctrl;
    // The tail is left to the key_window part, as for the numeric entry, so the part list decides
    // whether it is there.
    n.withTail = false;
    if (c.has("lines")) n.lines = integer<uint16_t>(c["lines"]);
    if (c.has("per_line")) n.perLine = integer<uint16_t>(c["per_line"]);
    r.notepad(n);
  } else {
    ProjectBuilder::CmpTextSet t;
    t.font = font;
    t.opts = opts;
    t.sound = sound;
    t.ctrl = ctrl;
    t.withTail = false;
    r.textSet(t);
  }
  return true;
}
// --- end text entry and notepad

// --- Scrolling lamps: the parts scroll_lamp (0x20A) and word_scroll_lamp (0x209) ---

// The class part behind the two-state (multi-state) part: the state values
// (word lamp), the scroll record and the display control blocks; false for
// another part name.
bool scrollLampPart(const ProjectBuilder& b, const std::string& kind, const Node& v, ProjectBuilder::CmpRecord& r) {
  const bool word = kind == "word_scroll_lamp";
  if (!word && kind != "scroll_lamp") return false;
  // values exists only for the word lamp, which picks among several states; in a plain scroll_lamp
  // it is an unknown key. The rest is read by the same code for both.
  Obj c(v, word ? std::initializer_list<const char*>{"values", "direction", "step", "period", "disp_ctrl"}
                : std::initializer_list<const char*>{"direction", "step", "period", "disp_ctrl"});
  ProjectBuilder::CmpScroll sc;
  if (c.has("direction")) {
    sc.direction = integer<uint8_t>(c["direction"]);
    if (sc.direction > 3) fail(c["direction"].path, "expected an integer from 0 to 3");
  }
  if (c.has("step")) sc.step = integer<uint8_t>(c["step"]);
  if (c.has("period")) sc.period = integer<uint16_t>(c["period"]);
  // Read before the two kinds separate, so the version test for disp_ctrl is the same for both.
  const ProjectBuilder::CmpDispCtrl ctrl = partDispCtrl(b, c);
  if (!word) {
    r.scrollLamp({sc, ctrl});
    return true;
  }
  ProjectBuilder::CmpWordScrollLamp l;
  // The values keep their order, and their number is not compared with the states of the
  // multi_state part that goes before.
  if (c.has("values")) {
    const Node a = c["values"];
    for (size_t k = 0; k < array(a).size(); ++k) l.values.push_back(integer<int32_t>(a.at(k)));
  }
  l.scroll = sc;
  l.ctrl = ctrl;
  r.wordScrollLamp(l);
  return true;
}

// --- Value lists: the parts list_input (0x30F) and drop_list (0x310) ------------

// The class part behind multi_state: row values, write register, sound (from
// 24), control blocks (above 24; "unread", 16 hex bytes, at 24 and below),
// pop-up height, colours, spacing (above 25); false for another part name.
bool listPart(const ProjectBuilder& b, const std::string& kind, const Node& v, ProjectBuilder::CmpRecord& r) {
  // Both names produce the same record through valueList. The name only has to be one of the two;
  // it is not stored by this function.
  if (kind != "list_input" && kind != "drop_list") return false;
  Obj c(v, {"values", "write", "sound", "ctrl", "unread", "popup_height", "sel_color", "bg_color", "frame_color",
            "spacing"});
  ProjectBuilder::CmpValueList l;
  if (c.has("values")) {
    const Node a = c["values"];
    for (size_t k = 0; k < array(a).size(); ++k) l.values.push_back(integer<int32_t>(a.at(k)));
  }
  if (c.has("write")) l.write = regAddrBytes(c["write"]);
  if (c.has("sound")) {
    needVersion(b, c["sound"], 24);
    l.sound = cmpSound(c["sound"]);
  }
  if (c.has("ctrl")) {
    needVersion(b, c["ctrl"], 25);
    l.ctrl = cmpCtrl(c["ctrl"]);
  }
  if (c.has("unread")) {
    // unread and ctrl never meet in one valid description: this key ends with version 24, and ctrl
    // begins with 25. The bytes must match the array's size exactly, so the copy fills it.
    if (b.version() > 24) fail(c["unread"].path, "only at version 24 and below");
    const Bytes u = hexBytes(c["unread"], l.unread.size());
    std::copy(u.begin(), u.end(), l.unread.begin());
  }
  if (c.has("popup_height")) l.popupHeight = integer<int32_t>(c["popup_height"]);
  if (c.has("sel_color")) l.selColor = integer<uint32_t>(c["sel_color"]);
  if (c.has("bg_color")) l.bgColor = integer<uint32_t>(c["bg_color"]);
  if (c.has("frame_color")) l.frameColor = integer<uint32_t>(c["frame_color"]);
  if (c.has("spacing")) {
    // spacing came one version after the control blocks, so at version 25 ctrl is accepted and
    // spacing is not.
    needVersion(b, c["spacing"], 26);
    l.spacing = integer<int32_t>(c["spacing"]);
  }
  r.valueList(l);
  return true;
}

// --- Moving pictures: the parts move and animate ------------------------------

ProjectBuilder::CmpMoveRange moveRange(const Node& n) {
  // The pairs are independent numbers. upper is not required to be above lower, so a range that
  // runs backwards is passed on as written.
  Obj o(n, {"upper", "lower", "upper_offset", "lower_offset"});
  ProjectBuilder::CmpMoveRange r;
  if (o.has("upper")) r.upper = integer<int32_t>(o["upper"]);
  if (o.has("lower")) r.lower = integer<int32_t>(o["lower"]);
  if (o.has("upper_offset")) r.upperOffset = integer<int32_t>(o["upper_offset"]);
  if (o.has("lower_offset")) r.lowerOffset = integer<int32_t>(o["lower_offset"]);
  return r;
}

// The class parts of the moving component (0x205) and the path animation
// (0x206); false for another part name.
bool motionPart(const ProjectBuilder& b, const std::string& kind, const Node& v, ProjectBuilder::CmpRecord& r) {
  if (kind == "move") {
    Obj c(v, {"mode", "first", "disp_ctrl", "options", "limit", "second"});
    ProjectBuilder::CmpMove m;
    if (c.has("mode")) m.mode = integer<uint32_t>(c["mode"]);
    if (c.has("first")) m.first = moveRange(c["first"]);
    // These three share one gate, tested before any of them is read. second has its own below,
    // since it begins with version 26.
    for (const char* k : {"disp_ctrl", "options", "limit"})
      if (c.has(k)) needVersion(b, c[k], 25);
    if (c.has("disp_ctrl")) m.ctrl = cmpDispCtrl(c["disp_ctrl"]);
    if (c.has("limit")) {
      m.limit = regAddrBytes(c["limit"]);
      m.options = 0x1;  // a limit register is bound unless options say otherwise
    }
    // Must follow the limit branch, so a given value replaces the 1 set there: limit with options
    // 0 ends as 0, while limit alone ends as 1.
    if (c.has("options")) m.options = integer<uint32_t>(c["options"]);
    if (c.has("second")) {
      needVersion(b, c["second"], 26);
      m.second = moveRange(c["second"]);
    }
    r.move(m);
    return true;
  }
  if (kind != "animate") return false;
  Obj c(v, {"points", "count", "disp_ctrl"});
  ProjectBuilder::CmpAnimate a;
  if (c.has("points")) {
    const Node pa = c["points"];
    for (size_t i = 0; i < array(pa).size(); ++i) {
      const Node pt = pa.at(i);
      // A point is a pair of signed 16-bit numbers; a missing or third number is an error rather
      // than being dropped.
      if (array(pt).size() != 2) fail(pt.path, "expected [x, y]");
      a.points.push_back({integer<int16_t>(pt.at(0)), integer<int16_t>(pt.at(1))});
    }
    // The stored count is 16 bits wide, so a longer path could not be counted. The test runs after
    // the list is read, when an error in a single point has already been reported.
    if (a.points.size() > 0xFFFF) fail(pa.path, "more than 65535 points");
  }
  if (c.has("count")) a.count = integer<uint16_t>(c["count"]);
  a.ctrl = partDispCtrl(b, c);
  r.animate(a);
  return true;
}

// The window components' class parts (direct_window, indirect_window);
// false for another kind.
bool windowCmpPart(const ProjectBuilder& b, const std::string& kind, const Node& v, ProjectBuilder::CmpRecord& r) {
  const bool direct = kind == "direct_window";
  if (!direct && kind != "indirect_window") return false;
  // The indirect window has no window or spare key, so naming one there is refused as unknown and
  // the two reads below do nothing for it.
  Obj c(v, direct ? std::initializer_list<const char*>{"window", "spare", "disp_ctrl", "flags", "position"}
                  : std::initializer_list<const char*>{"disp_ctrl", "flags", "position"});
  ProjectBuilder::CmpSubWindow w;
  if (c.has("window")) w.window = integer<int16_t>(c["window"]);
  if (c.has("spare")) w.spare = integer<uint16_t>(c["spare"]);
  w.ctrl = partDispCtrl(b, c);
  // flags and position are version 26 fields, one version later than disp_ctrl, and each is tested
  // separately.
  if (c.has("flags")) {
    needVersion(b, c["flags"], 26);
    w.flags = integer<uint32_t>(c["flags"]);
  }
  if (c.has("position")) {
    needVersion(b, c["position"], 26);
    w.position = regAddrBytes(c["position"]);
  }
  if (direct)
    r.directWindow(w);
  else
    r.indirectWindow(w);
  return true;
}

// The class parts of the straight (0x10A) and curved (0x10B) tick scales:
// the pen, then divisions and direction, or divisions, tick length and the
// two angles; false for another kind.
bool scalePart(const std::string& kind, const Node& v, ProjectBuilder::CmpRecord& r) {
  const bool straight = kind == "linear_scale";
  if (!straight && kind != "curve_scale") return false;
  // Each scale lists only its own keys, so direction is refused for a curve and the angles for a
  // straight scale. pen and divisions are common and are read once before the two part.
  Obj c(v, straight ? std::initializer_list<const char*>{"pen", "divisions", "direction"}
                    : std::initializer_list<const char*>{"pen", "divisions", "tick_length", "start", "end"});
  ProjectBuilder::ShapePen pen;
  if (c.has("pen")) {
    Obj p(c["pen"], {"style", "style2", "width", "color"});
    if (p.has("style")) pen.style = integer<uint8_t>(p["style"]);
    if (p.has("style2")) pen.style2 = integer<uint8_t>(p["style2"]);
    if (p.has("width")) pen.width = integer<uint16_t>(p["width"]);
    if (p.has("color")) pen.color = integer<uint32_t>(p["color"]);
  }
  // Without the key the scale is given 0 divisions, in place of whatever its record starts with.
  const uint16_t n = c.has("divisions") ? integer<uint16_t>(c["divisions"]) : 0;
  if (straight) {
    ProjectBuilder::LinearScale s;
    s.pen = pen;
    s.divisions = n;
    if (c.has("direction")) s.direction = integer<uint16_t>(c["direction"]);
    r.linearScale(s);
    return true;
  }
  ProjectBuilder::CurveScale s;
  s.pen = pen;
  s.divisions = n;
  if (c.has("tick_length")) s.tickLength = integer<uint16_t>(c["tick_length"]);
  if (c.has("start")) s.start = integer<int16_t>(c["start"]);
  if (c.has("end")) s.end = integer<int16_t>(c["end"]);
  r.curveScale(s);
  return true;
}

// --- Gauges: the parts bar (0x208), dial (0x207) and scale -------------------

// The scale and label records: "flags", "color", "mains", "subs",
// "main_length", "sub_length", "labels" {"flags", "font", "spare", "digits"}.
void gaugeScaleDesc(const Node& v, ProjectBuilder::GaugeScale& s, ProjectBuilder::GaugeLabels& l) {
  // Writes into two records of the caller and leaves alone what has no key, so both may already
  // hold defaults. The labels sit inside the scale object in the description but end in the
  // separate record l.
  Obj c(v, {"flags", "color", "mains", "subs", "main_length", "sub_length", "labels"});
  if (c.has("flags")) s.flags = integer<uint32_t>(c["flags"]);
  if (c.has("color")) s.colour = integer<uint32_t>(c["color"]);
  if (c.has("mains")) s.mains = integer<int32_t>(c["mains"]);
  if (c.has("subs")) s.subs = integer<int32_t>(c["subs"]);
  if (c.has("main_length")) s.mainLength = integer<int32_t>(c["main_length"]);
  if (c.has("sub_length")) s.subLength = integer<int32_t>(c["sub_length"]);
  if (!c.has("labels")) return;
  Obj t(c["labels"], {"flags", "font", "spare", "digits"});
  if (t.has("flags")) l.flags = integer<uint32_t>(t["flags"]);
  if (t.has("font")) l.font = textFont(t["font"]);
  if (t.has("spare")) l.spare = integer<uint32_t>(t["spare"]);
  if (t.has("digits")) l.digits = integer<int32_t>(t["digits"]);
}

// The bar graph's class part for the version (its scale from 26), the dial
// meter's (limit from 25, scale, band, needle and face from 26) and the
// scale records alone; false for another kind.
bool gaugePart(const ProjectBuilder& b, const std::string& kind, const Node& v, ProjectBuilder::CmpRecord& r) {
  // The scale alone has no version test of its own. The same description inside a bar or dial is a
  // version 26 field, and those branches test it before they read it.
  if (kind == "scale") {
    ProjectBuilder::GaugeScale s;
    ProjectBuilder::GaugeLabels l;
    gaugeScaleDesc(v, s, l);
    r.gaugeScale(s, l);
    return true;
  }
  // These helpers write to the member only when the key is present, so the default given by the
  // record survives. The reference must have the exact type, which keeps signed and unsigned
  // fields from being mixed up.
  const auto word = [](const Obj& c, const char* k, uint32_t& to) {
    if (c.has(k)) to = integer<uint32_t>(c[k]);
  };
  const auto i32 = [](const Obj& c, const char* k, int32_t& to) {
    if (c.has(k)) to = integer<int32_t>(c[k]);
  };
  // Tests a group of keys against one version, and stops at the first one that is present but too
  // new. Called before the fields are read, so no later line needs a gate.
  const auto from = [&b](const Obj& c, int32_t version, std::initializer_list<const char*> keys) {
    for (const char* k : keys)
      if (c.has(k)) needVersion(b, c[k], version);
  };
  if (kind == "bar") {
    Obj c(v, {"direction",  "flags",       "fill",        "background", "frame",   "low_color",  "high",
              "low",        "maximum",     "minimum",     "vect",       "picture", "high_color", "limit",
              "range",      "disp_ctrl",   "shape_flags", "bias",       "target",  "tolerance",  "target_color",
              "hole_width", "hole_height", "start",       "end",        "scale"});
    // A bar at version 18 can have neither limit nor range. disp_ctrl is missing from these lists
    // because partDispCtrl tests it.
    from(c, 19, {"limit", "range"});
    from(c, 26,
         {"shape_flags", "bias", "target", "tolerance", "target_color", "hole_width", "hole_height", "start", "end",
          "scale"});
    ProjectBuilder::CmpBar g;
    if (c.has("direction")) g.direction = integer<uint8_t>(c["direction"]);
    if (c.has("flags")) g.flags = integer<uint8_t>(c["flags"]);
    word(c, "fill", g.fill);
    word(c, "background", g.background);
    word(c, "frame", g.frame);
    word(c, "low_color", g.lowColour);
    i32(c, "high", g.high);
    i32(c, "low", g.low);
    i32(c, "maximum", g.maximum);
    i32(c, "minimum", g.minimum);
    word(c, "vect", g.vect);
    word(c, "picture", g.picture);
    word(c, "high_color", g.highColour);
    if (c.has("limit")) g.limit = regAddrBytes(c["limit"]);
    if (c.has("range")) g.range = regAddrBytes(c["range"]);
    // Needs c, not the value of the key, since the helper looks for disp_ctrl itself and returns
    // empty blocks when it is not there.
    g.ctrl = partDispCtrl(b, c);
    word(c, "shape_flags", g.shapeFlags);
    i32(c, "bias", g.bias);
    i32(c, "target", g.target);
    i32(c, "tolerance", g.tolerance);
    word(c, "target_color", g.targetColour);
    i32(c, "hole_width", g.holeWidth);
    i32(c, "hole_height", g.holeHeight);
    if (c.has("start")) g.start = integer<int16_t>(c["start"]);
    if (c.has("end")) g.end = integer<int16_t>(c["end"]);
    if (c.has("scale")) gaugeScaleDesc(c["scale"], g.scale, g.labels);
    r.bar(g);
    return true;
  }
  if (kind != "dial") return false;
  Obj c(v, {"style",        "start",      "end",       "color",        "minimum",    "maximum",      "disp_ctrl",
            "flags",        "limit",      "scale",     "band_flags",   "high",       "low",          "thickness",
            "outer_radius", "high_color", "low_color", "normal_color", "band_limit", "needle_flags", "length_limit",
            "hub_diameter", "hub_color",  "vect",      "picture"});
  from(c, 25, {"flags", "limit"});
  from(c, 26,
       {"scale", "band_flags", "high", "low", "thickness", "outer_radius", "high_color", "low_color", "normal_color",
        "band_limit", "needle_flags", "length_limit", "hub_diameter", "hub_color", "vect", "picture"});
  ProjectBuilder::CmpDial d;
  word(c, "style", d.style);
  if (c.has("start")) d.start = integer<int16_t>(c["start"]);
  if (c.has("end")) d.end = integer<int16_t>(c["end"]);
  word(c, "color", d.colour);
  i32(c, "minimum", d.minimum);
  i32(c, "maximum", d.maximum);
  d.ctrl = partDispCtrl(b, c);
  // Flag bit 0 follows a limit register, bit 8 a face, unless "flags" says.
  d.flags = (c.has("limit") ? 0x1u : 0u) | (c.has("vect") || c.has("picture") ? 0x100u : 0u);
  word(c, "flags", d.flags);
  // This catches flags written without bit 8 beside a vect or picture. The value found in flags
  // decides, not the default computed above, and the path names vect when both keys are present.
  if ((d.flags & 0x100) == 0 && (c.has("vect") || c.has("picture")))
    fail(c[c.has("vect") ? "vect" : "picture"].path, "the face block needs flags bit 8");
  if (c.has("limit")) d.limit = regAddrBytes(c["limit"]);
  if (c.has("scale")) gaugeScaleDesc(c["scale"], d.scale, d.labels);
  word(c, "band_flags", d.bandFlags);
  i32(c, "high", d.high);
  i32(c, "low", d.low);
  i32(c, "thickness", d.thickness);
  i32(c, "outer_radius", d.outerRadius);
  word(c, "high_color", d.highColour);
  word(c, "low_color", d.lowColour);
  word(c, "normal_color", d.normalColour);
  if (c.has("band_limit")) d.bandLimit = regAddrBytes(c["band_limit"]);
  word(c, "needle_flags", d.needleFlags);
  i32(c, "length_limit", d.lengthLimit);
  i32(c, "hub_diameter", d.hubDiameter);
  word(c, "hub_color", d.hubColour);
  word(c, "vect", d.vect);
  word(c, "picture", d.picture);
  r.dial(d);
  return true;
}

// The static items' class parts: static_text (kind, unused bytes, the text
// record in place), picture (the picture number: an integer or a picture
// record), vector_map (the symbol's position: an integer or {"symbol"});
// false for another kind.
bool staticPart(const ProjectBuilder& b, const std::string& kind, const Node& v, ProjectBuilder::CmpRecord& r, int bits,
                const std::string& dir) {
  if (kind == "static_text") {
    Obj c(v, {"kind", "unused", "text"});
    ProjectBuilder::CmpStaticText t;
    if (c.has("text")) {
      const Node n = c["text"];
      // Acceptance here also proves that the value is an object with exactly one key, one of the
      // three text kinds. The two lines below depend on that: begin() has something to point at,
      // and the last alternative can only be a picture.
      textRecord(b, n, 0);  // checked here, written for its offset later
      const std::string k = n.j.begin().key();
      t.kind = k == "label" ? 1 : k == "library" ? 2 : 3;
      const json copy = n.j;
      const std::string path = n.path;
      const int32_t version = b.version();
      t.text = [copy, path, version](uint32_t at) { return textRecord(ProjectBuilder(version), Node{copy, path}, at); };
    }
    // Comes after the text so that a given kind replaces the derived one: a label normally yields
    // 1, and the key can store another number over the same text.
    if (c.has("kind")) t.kind = integer<uint8_t>(c["kind"]);
    if (c.has("unused")) t.unused = fixedBytes<3>(c["unused"]);
    r.staticText(t);
    return true;
  }
  if (kind != "picture" && kind != "vector_map") return false;
  // faceId would accept texts, pictures and symbols alike, so the kinds that do not belong are
  // refused first: a label is no picture, and a gif is no vector map. Plain numbers skip this and
  // are taken as they are. An empty object, or one with two keys, gives an empty k and fails too.
  if (v.j.is_object()) {
    const std::string k = v.j.size() == 1 ? v.j.begin().key() : "";
    const bool symbol = k == "symbol";
    const bool picture = k == "internal" || k == "gif" || k == "exfl";
    if (kind == "picture" ? !picture : !symbol)
      fail(v.path, kind == "picture" ? "expected a number or one of {\"internal\"}, {\"gif\"}, {\"exfl\"}"
                                     : "expected a number or {\"symbol\": {...}}");
  }
  r.faceRef(faceId(b, v, bits, dir));
  return true;
}

// Trend parts: channel (a kind 1 or 2 channel record) and grid, each
// written as a block, its offset the part's u32; false for another kind.
bool trendPart(const std::string& kind, const Node& v, ProjectBuilder::CmpRecord& r) {
  if (kind != "channel" && kind != "grid") return false;
  // Used for the grid's lines and the channel's line. Fields left out keep the defaults of a new
  // ShapePen.
  const auto penOf = [](const Node& n) {
    Obj p(n, {"style", "style2", "width", "color"});
    ProjectBuilder::ShapePen pen;
    if (p.has("style")) pen.style = integer<uint8_t>(p["style"]);
    if (p.has("style2")) pen.style2 = integer<uint8_t>(p["style2"]);
    if (p.has("width")) pen.width = integer<uint16_t>(p["width"]);
    if (p.has("color")) pen.color = integer<uint32_t>(p["color"]);
    return pen;
  };
  if (kind == "grid") {
    Obj c(v, {"rows", "cols", "pen", "background"});
    ProjectBuilder::Grid g;
    if (c.has("rows")) g.rows = integer<uint32_t>(c["rows"]);
    if (c.has("cols")) g.cols = integer<uint32_t>(c["cols"]);
    if (c.has("pen")) g.pen = penOf(c["pen"]);
    if (c.has("background")) g.background = integer<uint32_t>(c["background"]);
    r.gridRef(g);
    return true;
  }
  Obj c(v, {"kind", "unused", "type", "pad", "mult", "upper", "lower", "upper2", "lower2", "pen", "title", "style",
            "limit", "node_color", "tail"});
  // A limit: an integer, or a number with a fraction stored as a float's bits.
  const auto limit = [](const Node& n) {
    // The form in the JSON decides, not the value: 10 is stored as the integer 10, while 10.0 is a
    // fraction to the parser and is stored as float bits.
    return n.j.is_number_float() ? ProjectBuilder::floatBits(n.j.get<float>()) : integer<int32_t>(n);
  };
  // Without kind the channel is of kind 1. The number is needed early, because it decides which of
  // the keys below are allowed.
  const int k = c.has("kind") ? integer<int>(c["kind"]) : 1;
  if (k != 1 && k != 2) fail(c["kind"].path, "expected 1 or 2");
  ProjectBuilder::GraphChannel ch;
  if (c.has("unused")) ch.unused = integer<uint8_t>(c["unused"]);
  if (c.has("type")) ch.type = integer<uint8_t>(c["type"]);
  if (c.has("pad")) ch.padByte = integer<uint8_t>(c["pad"]);
  if (c.has("mult")) ch.multByte = integer<uint8_t>(c["mult"]);
  if (c.has("upper")) ch.upper = limit(c["upper"]);
  if (c.has("lower")) ch.lower = limit(c["lower"]);
  for (const char* key : {"upper2", "lower2", "tail"})
    if (k == 1 && c.has(key)) fail(c[key].path, "a kind 1 channel has no such field");
  if (c.has("upper2")) ch.upper2 = limit(c["upper2"]);
  if (c.has("lower2")) ch.lower2 = limit(c["lower2"]);
  // The title is stored in the channel's pen, so a channel has either a line or a column title.
  // Without this test the title would overwrite the pen.
  if (c.has("pen") && c.has("title")) fail(c["title"].path, "conflicts with pen");
  if (c.has("pen")) ch.pen = penOf(c["pen"]);
  if (c.has("title")) {
    Obj t(c["title"], {"text", "digits", "decimals"});
    ch.pen = ProjectBuilder::columnTitle(t.has("text") ? integer<uint32_t>(t["text"]) : 0,
                                         t.has("digits") ? integer<uint8_t>(t["digits"]) : 0,
                                         t.has("decimals") ? integer<uint8_t>(t["decimals"]) : 0);
  }
  if (c.has("style")) {
    const Node s = c["style"];
    if (s.j.is_object()) {
      Obj o(s, {"node", "link", "node_size", "limit_reg", "titled"});
      const auto nib = [&o](const char* key) {
        // An absent key gives 0, so the range test can fail only for a key that is there, whose
        // path is then used. Each value has to fit in four bits.
        const int x = o.has(key) ? integer<int>(o[key]) : 0;
        if (x < 0 || x > 15) fail(o[key].path, "expected an integer from 0 to 15");
        return x;
      };
      const auto flag = [&o](const char* key) {
        if (!o.has(key)) return false;
        if (!o[key].j.is_boolean()) fail(o[key].path, "expected true or false");
        return o[key].j.get<bool>();
      };
      // A title turns the titled flag on by itself, so it need not be repeated in the style
      // object. Writing titled as false beside a title does not turn it off.
      ch.style = ProjectBuilder::channelStyle(nib("node"), nib("link"), nib("node_size"), flag("limit_reg"),
                                              flag("titled") || c.has("title"));
    } else {
      // A number is the finished style word and is stored unchanged; here a title does not add its
      // flag, so the number has to contain it.
      ch.style = integer<uint32_t>(s);
    }
  } else if (c.has("title")) {
    // Without a style key, a title still needs its flag, so a style is made with everything else
    // at 0. With neither key the default stays.
    ch.style = ProjectBuilder::channelStyle(0, 0, 0, false, true);
  }
  if (c.has("limit")) ch.limitReg = regAddrBytes(c["limit"]);
  if (c.has("node_color")) ch.nodeColor = integer<uint32_t>(c["node_color"]);
  if (c.has("tail")) {
    // The length asked for is that of the tail array, so the copy fills it completely.
    const Bytes t = hexBytes(c["tail"], ch.tail.size());
    std::copy(t.begin(), t.end(), ch.tail.begin());
  }
  r.channelRef(k, ch);
  return true;
}

// A component record: head, major register, then the class part in order.
ProjectBuilder::CmpRecord cmpRecord(const ProjectBuilder& b, const Node& n, int bits, const std::string& dir) {
  Obj o(n, {"head", "major", "parts"});
  ProjectBuilder::CmpRecord r(b.version());
  // A component without head gets its right and bottom one below its left and top, so it is not
  // taken for a one-pixel rectangle at the origin.
  std::array<int16_t, 4> h{0, 0, -1, -1};
  if (o.has("head")) h = corners(o["head"]);
  r.head(h[0], h[1], h[2], h[3]);
  if (o.has("major")) r.regAddr(regAddrBytes(o["major"]));
  if (!o.has("parts")) return r;
  const Node a = o["parts"];
  for (size_t i = 0; i < array(a).size(); ++i) {
    const Node p = a.at(i);
    // A part is an object with one key, which keeps the order of the parts in the hands of the
    // list. Two keys in one object would have no dependable order, since the JSON object does not
    // keep the one in the text.
    if (!p.j.is_object() || p.j.size() != 1) fail(p.path, "expected one part, such as {\"u32\": 5}");
    const std::string kind = p.j.begin().key();
    const Node v = p.key(kind.c_str());
    if (kind == "u8") {
      r.u8(integer<uint8_t>(v));
    } else if (kind == "u16") {
      r.u16(integer<uint16_t>(v));
    } else if (kind == "i16") {
      // The writer knows only unsigned words, so the sign is kept as a bit pattern: -1 is written
      // as 0xFFFF. Reading as int16_t first is what limits the range to -32768 to 32767.
      r.u16(static_cast<uint16_t>(integer<int16_t>(v)));
    } else if (kind == "u32") {
      r.u32(integer<uint32_t>(v));
    } else if (kind == "i32") {
      // The same for 32 bits: -2 is written as 0xFFFFFFFE.
      r.u32(static_cast<uint32_t>(integer<int32_t>(v)));
    } else if (kind == "raw") {
      r.raw(hexBytes(v, 0));
    } else if (kind == "addr") {
      r.regAddr(regAddrBytes(v));
    } else if (kind == "ctrl") {
      // As a free-standing part the blocks are gated on the part's value; inside other parts the
      // same test is made on their ctrl key.
      needVersion(b, v, 25);
      r.ctrl(cmpCtrl(v));
    } else if (kind == "disp_ctrl") {
      needVersion(b, v, 25);
      r.dispCtrl(cmpDispCtrl(v));
    } else if (kind == "sound") {
      needVersion(b, v, 24);
      r.sound(cmpSound(v));
    } else if (kind == "two_state") {
      r.twoState(twoState(b, v, bits, dir));
    } else if (kind == "multi_state") {
      r.multiState(multiState(b, v, bits, dir));
    } else if (kind == "multi_lamp") {
      Obj c(v, {"values", "disp_ctrl"});
      // The state values of a multi-state lamp, which is why their number is free here; the states
      // themselves are described by the multi_state part.
      ProjectBuilder::CmpMultiLamp l;
      if (c.has("values")) {
        const Node a = c["values"];
        for (size_t k = 0; k < array(a).size(); ++k) l.values.push_back(integer<int32_t>(a.at(k)));
      }
      l.ctrl = partDispCtrl(b, c);
      r.multiLamp(l);
    } else if (kind == "lamp") {
      Obj c(v, {"mode", "period", "disp_ctrl"});
      ProjectBuilder::CmpLamp l;
      if (c.has("mode")) l.mode = integer<uint32_t>(c["mode"]);
      if (c.has("period")) l.period = integer<uint32_t>(c["period"]);
      l.ctrl = partDispCtrl(b, c);
      r.lamp(l);
    } else if (kind == "bit_set" || kind == "bit_switch") {
      // The two parts differ only in their first field, a write address for the switch and an
      // unused word for the other. Sound, control blocks and mode are read once and copied into
      // whichever record is made.
      const bool sw = kind == "bit_switch";
      Obj c(v, sw ? std::initializer_list<const char*>{"write", "mode", "sound", "ctrl"}
                  : std::initializer_list<const char*>{"unused", "mode", "sound", "ctrl"});
      ProjectBuilder::CmpSound snd;
      ProjectBuilder::CmpCtrl k;
      if (c.has("sound")) {
        needVersion(b, c["sound"], 24);
        snd = cmpSound(c["sound"]);
      }
      if (c.has("ctrl")) {
        needVersion(b, c["ctrl"], 25);
        k = cmpCtrl(c["ctrl"]);
      }
      const uint16_t mode = c.has("mode") ? integer<uint16_t>(c["mode"]) : 0;
      if (sw) {
        ProjectBuilder::CmpBitSwitch w;
        if (c.has("write")) w.write = regAddrBytes(c["write"]);
        w.mode = mode, w.sound = snd, w.ctrl = k;
        r.bitSwitch(w);
      } else {
        ProjectBuilder::CmpBitSet w;
        if (c.has("unused")) w.unused = integer<uint16_t>(c["unused"]);
        w.mode = mode, w.sound = snd, w.ctrl = k;
        r.bitSet(w);
      }
    } else if (kind == "digit") {
      r.digit(digitPart(v));
    } else if (kind == "id_list") {
      Obj c(v, {"entries", "count", "offset"});
      std::vector<uint32_t> e;
      if (c.has("entries")) {
        const Node ea = c["entries"];
        for (size_t k = 0; k < array(ea).size(); ++k) e.push_back(integer<uint32_t>(ea.at(k)));
      }
      // An offset stands in for the list, so entries beside it are refused. count is allowed with
      // either and is handed on as nullopt when absent, so a missing count and a count of 0 remain
      // distinct.
      if (c.has("offset") && c.has("entries")) fail(c["offset"].path, "conflicts with entries");
      r.idList(e, c.has("count") ? std::optional<uint32_t>(integer<uint32_t>(c["count"])) : std::nullopt,
               c.has("offset") ? std::optional<uint32_t>(integer<uint32_t>(c["offset"])) : std::nullopt);
    } else if (kind == "shape") {
      // The component has its own head, so a head key inside the shape is refused here, whereas a
      // symbol's elements may have one.
      r.shape(shapeDesc(v, false));
    } else if (kind == "symbol") {
      r.symbolRef(symbolDesc(v));
    } else if (kind == "scroll") {
      Obj c(v, {"direction", "step", "period"});
      ProjectBuilder::CmpScroll sc;
      if (c.has("direction")) {
        sc.direction = integer<uint8_t>(c["direction"]);
        if (sc.direction > 3) fail(c["direction"].path, "expected an integer from 0 to 3");
      }
      if (c.has("step")) sc.step = integer<uint8_t>(c["step"]);
      if (c.has("period")) sc.period = integer<uint16_t>(c["period"]);
      // Only the scroll record is written, as bytes. The scroll_lamp part reads the same three
      // keys but adds the display control blocks, so the two are not interchangeable.
      r.raw(ProjectBuilder::cmpScroll(sc));
    } else if (kind == "label") {
      Obj c(v, {"rect", "font", "text"});
      r.labelRef(c.has("rect") ? textRect(c["rect"]) : ProjectBuilder::TextRect{},
                 c.has("font") ? textFont(c["font"]) : ProjectBuilder::TextFont{},
                 c.has("text") ? units(c["text"]) : std::u16string{});
    } else if (kind == "msg_board") {
      Obj c(v, {"brush", "frame_width", "frame_color"});
      ProjectBuilder::MsgBoard m;
      if (c.has("brush")) {
        Obj br(c["brush"], {"style", "color1", "color2"});
        // The style is read as signed here, so -1 can be written and is stored as 0xFFFFFFFF. The
        // same bits as a hex string are out of range for this key.
        if (br.has("style")) m.brush.style = static_cast<uint32_t>(integer<int32_t>(br["style"]));
        if (br.has("color1")) m.brush.color1 = integer<uint32_t>(br["color1"]);
        if (br.has("color2")) m.brush.color2 = integer<uint32_t>(br["color2"]);
      }
      if (c.has("frame_width")) m.frameWidth = integer<uint32_t>(c["frame_width"]);
      if (c.has("frame_color")) m.frameColor = integer<uint32_t>(c["frame_color"]);
      r.msgBoard(m);
    } else if (!displayPart(b, kind, v, r) && !scrollLampPart(b, kind, v, r) && !motionPart(b, kind, v, r) &&
               !windowCmpPart(b, kind, v, r) && !scalePart(kind, v, r) && !staticPart(b, kind, v, r, bits, dir) &&
               !trendPart(kind, v, r) && !entryCmpPart(b, kind, v, r) && !textCmpPart(b, kind, v, r) &&
               !listPart(b, kind, v, r) && !gaugePart(b, kind, v, r)) {
      // Reached only when none of the readers above has recognised the name. They are asked from
      // left to right, and the first that returns true ends the search, so a part is written once.
      fail(p.path, "unknown part \"" + kind + "\"");
    }
  }
  return r;
}

// A timer component's record (types 0xFF01..0xFF03): the record word, the
// timer block and the kind data of the type.
ProjectBuilder::WinEntry timerRecord(int32_t type, const Node& n) {
  // The type comes from the window entry, not from this object, so it is tested here before it
  // decides which keys are allowed.
  if (type < 0xFF01 || type > 0xFF03) fail(n.path, "a timer needs type 0xff01, 0xff02 or 0xff03");
  Obj o(n, {"word", "interval", "mode", "delayed", "flags", "spare", "trigger", "repeat", "block_offset", "source",
            "target", "macro", "mode_set", "kind_data"});
  ProjectBuilder::Timer t;
  t.type = type;
  if (o.has("word")) t.word = integer<uint32_t>(o["word"]);
  if (o.has("interval")) t.interval = integer<uint32_t>(o["interval"]);
  if (o.has("mode")) t.mode = integer<uint8_t>(o["mode"]);
  if (o.has("delayed")) t.delayed = integer<uint8_t>(o["delayed"]);
  if (o.has("flags")) t.flags = integer<uint8_t>(o["flags"]);
  if (o.has("spare")) t.spare = integer<uint8_t>(o["spare"]);
  if (o.has("trigger")) t.trigger = regAddrBytes(o["trigger"]);
  if (o.has("repeat")) t.repeat = integer<uint32_t>(o["repeat"]);
  if (o.has("block_offset")) t.blockOffset = integer<uint32_t>(o["block_offset"]);
  // Kind data: the keys of the type only.
  const auto only = [&](const char* key, bool allowed) {
    if (o.has(key) && !allowed) fail(o[key].path, "not a key of this timer type");
  };
  // source belongs to 0xFF01, target to 0xFF01 and 0xFF03, macro to 0xFF02 and mode_set to 0xFF03.
  // The keys common to all timers are not tested here.
  only("source", type == 0xFF01);
  only("target", type != 0xFF02);
  only("macro", type == 0xFF02);
  only("mode_set", type == 0xFF03);
  // kind_data gives the bytes of the type's own data directly, so none of the keys that would
  // produce those bytes may stand beside it.
  if (o.has("kind_data") && (o.has("source") || o.has("target") || o.has("macro") || o.has("mode_set")))
    fail(o["kind_data"].path, "conflicts with the kind's keys");
  if (o.has("source")) t.source = regAddrBytes(o["source"]);
  if (o.has("target")) t.target = regAddrBytes(o["target"]);
  if (o.has("macro")) t.macro = integer<uint32_t>(o["macro"]);
  if (o.has("mode_set")) {
    Obj m(o["mode_set"], {"kind", "step", "limit", "lower", "direction"});
    // The order of this list is the order of the stored words: kind is word 0, direction word 4. A
    // word without a key keeps its default.
    const char* const keys[5] = {"kind", "step", "limit", "lower", "direction"};
    for (int i = 0; i < 5; ++i)
      if (m.has(keys[i])) t.modeSet[static_cast<size_t>(i)] = integer<int32_t>(m[keys[i]]);
  }
  if (o.has("kind_data")) t.kindData = hexBytes(o["kind_data"], 0);
  return ProjectBuilder::timerEntry(t);
}

ProjectBuilder::Window windowRecord(const ProjectBuilder& b, const Node& n, int bits, const std::string& dir) {
  Obj o(n, {"corners", "frame_color", "brush", "frame_byte", "kind", "number", "refs", "count", "components",
            "transparent", "grade", "options"});
  ProjectBuilder::Window w;
  if (o.has("corners")) {
    const auto c = corners(o["corners"]);
    w.left = c[0], w.top = c[1], w.right = c[2], w.bottom = c[3];
  }
  if (o.has("frame_color")) w.frameColor = integer<uint32_t>(o["frame_color"]);
  if (o.has("brush")) {
    Obj br(o["brush"], {"style", "color1", "color2"});
    if (br.has("style")) w.brushStyle = integer<uint32_t>(br["style"]);
    if (br.has("color1")) w.brushColor1 = integer<uint32_t>(br["color1"]);
    if (br.has("color2")) w.brushColor2 = integer<uint32_t>(br["color2"]);
  }
  if (o.has("frame_byte")) w.frameByte = integer<uint8_t>(o["frame_byte"]);
  if (o.has("kind")) w.kind = integer<uint8_t>(o["kind"]);
  if (o.has("number")) w.number = integer<int16_t>(o["number"]);
  if (o.has("refs")) {
    const Node r = o["refs"];
    // The three references are set together; there is no way to give only the second, as its place
    // could not be told.
    if (array(r).size() != 3) fail(r.path, "expected 3 window numbers");
    for (size_t i = 0; i < 3; ++i) w.refs[i] = integer<int16_t>(r.at(i));
  }
  if (o.has("count")) w.count = integer<uint16_t>(o["count"]);
  if (o.has("components")) {
    const Node a = o["components"];
    for (size_t i = 0; i < array(a).size(); ++i) {
      Obj e(a.at(i), {"type", "record", "double", "component", "offset", "timer"});
      if (!e.has("type")) fail(a.at(i).path, "missing key \"type\"");
      // The answers are added as 0 or 1, so this is the number of record forms given. None is
      // allowed: the entry then has only its type and perhaps an offset.
      const int records = e.has("record") + e.has("double") + e.has("component") + e.has("timer");
      if (records > 1) fail(a.at(i).path, "more than one of record, double, component, timer");
      ProjectBuilder::WinEntry en;
      // Must be set before the branches below, because the component and timer forms pass it on
      // and get a complete entry back.
      en.type = integer<int32_t>(e["type"]);
      if (e.has("record")) en.record = rawRecord(e["record"], 0);
      if (e.has("double")) en.record = cmptDouble(e["double"]);
      // This replaces the whole entry, not just its bytes, since a component may need to be
      // finished later, when its place in the file is known. The type is handed in so that it
      // survives the replacement.
      if (e.has("component")) en = cmpRecord(b, e["component"], bits, dir).entry(en.type);
      if (e.has("timer")) en = timerRecord(en.type, e["timer"]);
      if (e.has("offset")) {
        // An entry with a record gets its offset from where the record is written, so a number
        // given beside it would contradict that.
        if (records > 0) fail(e["offset"].path, "conflicts with the record");
        en.offset = integer<int32_t>(e["offset"]);
      }
      w.entries.push_back(std::move(en));
    }
  }
  if (o.has("transparent")) {
    // The three optional tails of a window begin at different versions, 6, 25 and 26, so each has
    // its own test and a version 25 window may have a grade but no options.
    needVersion(b, o["transparent"], 6);
    w.transparent = integer<uint8_t>(o["transparent"]);
  }
  if (o.has("grade")) {
    needVersion(b, o["grade"], 25);
    w.grade = integer<uint8_t>(o["grade"]);
  }
  if (o.has("options")) {
    needVersion(b, o["options"], 26);
    w.options = integer<uint16_t>(o["options"]);
  }
  return w;
}

// {"raw"} or the fields; a button is a component part list ("component",
// with its "type" unused), a raw record or a stored offset, null for none.
void taskBar(ProjectBuilder& b, const Node& n, int bits, const std::string& dir) {
  if (n.j.is_object() && n.j.contains("raw")) {
    // The raw form must be exactly kTaskBarSize bytes, which is why the copy into the fixed array
    // below needs no length test. It replaces the field form altogether, and buttons cannot be
    // added to it.
    const Bytes r = rawRecord(n, ProjectBuilder::kTaskBarSize);
    std::array<unsigned char, ProjectBuilder::kTaskBarSize> t{};
    std::copy(r.begin(), r.end(), t.begin());
    b.setTaskBar(t);
    return;
  }
  Obj o(n, {"flags", "side", "width", "height", "bar_color", "touch_colors", "touch_outline", "cpu_color",
            "alarm_color", "buttons"});
  ProjectBuilder::TaskBar t;
  if (o.has("flags")) t.flags = integer<uint8_t>(o["flags"]);
  if (o.has("side")) t.side = integer<uint8_t>(o["side"]);
  if (o.has("width")) t.width = integer<int16_t>(o["width"]);
  if (o.has("height")) t.height = integer<int16_t>(o["height"]);
  if (o.has("bar_color")) t.barColor = integer<uint32_t>(o["bar_color"]);
  if (o.has("touch_colors")) {
    const Node c = o["touch_colors"];
    if (array(c).size() != 3) fail(c.path, "expected 3 colours");
    for (size_t i = 0; i < 3; ++i) t.touchColors[i] = integer<uint32_t>(c.at(i));
  }
  if (o.has("touch_outline")) t.touchOutline = integer<uint32_t>(o["touch_outline"]);
  if (o.has("cpu_color")) t.cpuColor = integer<uint32_t>(o["cpu_color"]);
  if (o.has("alarm_color")) t.alarmColor = integer<uint32_t>(o["alarm_color"]);
  if (o.has("buttons")) {
    const Node a = o["buttons"];
    if (array(a).size() > 2) fail(a.path, "at most 2 buttons");
    for (size_t i = 0; i < array(a).size(); ++i) {
      // A null leaves this button unset while the index still moves on, so [null, {...}] describes
      // only the second one.
      if (a.at(i).j.is_null()) continue;
      Obj e(a.at(i), {"record", "component", "offset"});
      // Exactly one form is required, in contrast to window entries, which may have none; a button
      // that should be absent is written as null.
      if (e.has("record") + e.has("component") + e.has("offset") != 1)
        fail(a.at(i).path, "expected one of record, component, offset");
      ProjectBuilder::TaskBarButton k;
      if (e.has("record")) k.record = rawRecord(e["record"], 0);
      if (e.has("component")) {
        const ProjectBuilder::WinEntry en = cmpRecord(b, e["component"], bits, dir).entry(0);
        // Both members are taken over: record holds finished bytes and make the work left until
        // the position is known. The type given to entry is 0 because a button has no place for
        // one.
        k.record = en.record;
        k.make = en.make;
      }
      if (e.has("offset")) k.offset = integer<int32_t>(e["offset"]);
      t.buttons[i] = std::move(k);
    }
  }
  b.setTaskBar(t);
}

// --- events -----------------------------------------------------------------------

// One event item. Its text: "text" a label ({"rect", "font", "text"}, as
// for alarms), "library_text" or "picture_text" (the fields of the texts
// array); none: the kind byte is 0.
ProjectBuilder::EventItem eventItem(const ProjectBuilder& b, const Node& n) {
  Obj o(n, {"address", "print", "condition", "value", "text", "library_text", "picture_text", "text_kind", "actions",
            "window", "macro", "write_value", "write", "sound", "range", "group", "beep"});
  ProjectBuilder::EventItem e;
  // A new item may start with another kind. With 0 set first, an event has a text only if one of
  // the three branches below runs.
  e.textKind = 0;
  if (o.has("address")) e.addr = regAddrBytes(o["address"]);
  if (o.has("print")) e.printFlags = integer<uint8_t>(o["print"]);
  if (o.has("condition")) e.condition = integer<uint8_t>(o["condition"]);
  if (o.has("value")) e.value = integer<int16_t>(o["value"]);
  if (o.has("actions")) e.actions = integer<uint8_t>(o["actions"]);
  if (o.has("window")) e.window = integer<int16_t>(o["window"]);
  if (o.has("macro")) e.macro = integer<uint16_t>(o["macro"]);
  if (o.has("write_value")) e.writeValue = integer<int16_t>(o["write_value"]);
  if (o.has("write")) e.writeAddr = regAddrBytes(o["write"]);
  int texts = 0;
  if (o.has("text")) {
    Obj l(o["text"], {"rect", "font", "text"});
    // The branch sets the kind and counts itself. Rectangle and font are shared members, so with
    // two texts the later branch would overwrite the earlier one's, which the test after the
    // branches rules out.
    e.textKind = 1, ++texts;
    if (l.has("text")) e.label = units(l["text"]);
    if (l.has("rect")) e.rect = textRect(l["rect"]);
    if (l.has("font")) e.font = textFont(l["font"]);
  }
  if (o.has("library_text")) {
    Obj l(o["library_text"], {"rect", "font", "languages"});
    e.textKind = 2, ++texts;
    if (l.has("rect")) e.rect = textRect(l["rect"]);
    if (l.has("font")) e.font = textFont(l["font"]);
    if (l.has("languages")) {
      const Node a = l["languages"];
      for (size_t i = 0; i < array(a).size(); ++i) {
        Obj g(a.at(i), {"bitmap_text", "ttf_text", "font"});
        ProjectBuilder::LibLanguage lang;
        if (g.has("bitmap_text")) lang.bitmapText = units(g["bitmap_text"]);
        if (g.has("ttf_text")) lang.ttfText = units(g["ttf_text"]);
        if (g.has("font")) lang.font = textFont(g["font"]);
        // Languages are appended in order. Only the languages of the library record are filled
        // here; rectangle and font go to the event's own members.
        e.library.languages.push_back(lang);
      }
    }
  }
  if (o.has("picture_text")) {
    Obj l(o["picture_text"], {"rect", "font", "bitmap"});
    e.textKind = 3, ++texts;
    if (l.has("rect")) e.rect = textRect(l["rect"]);
    if (l.has("font")) e.font = textFont(l["font"]);
    if (l.has("bitmap")) e.bitmap = hexBytes(l["bitmap"], 0);
  }
  if (texts > 1) fail(o.path(), "at most one of text, library_text and picture_text");
  // The stored kind byte instead of the text's (damaged items).
  if (o.has("text_kind")) e.textKind = integer<uint8_t>(o["text_kind"]);
  if (o.has("sound")) {
    // The sound of an event is a clip number alone, where component parts take an object with clip
    // and rest.
    needVersion(b, o["sound"], 24);
    e.sound.clip = integer<int32_t>(o["sound"]);
  }
  if (o.has("range")) {
    needVersion(b, o["range"], 24);
    const Node r = o["range"];
    if (array(r).size() != 2) fail(r.path, "expected [low, high]");
    // The order in the list is low, then high, and the two are not compared.
    e.rangeLow = integer<int32_t>(r.at(0));
    e.rangeHigh = integer<int32_t>(r.at(1));
  }
  for (const char* k : {"group", "beep"})
    if (o.has(k)) {
      // Both keys begin with version 25. The first letter then selects the member, g for group and
      // otherwise the beep length, so a key added to this loop needs a test of its own.
      needVersion(b, o[k], 25);
      (k[0] == 'g' ? e.group : e.beepLength) = integer<int32_t>(o[k]);
    }
  return e;
}

void events(ProjectBuilder& b, const Node& n) {
  // The builder is passed along for its version, which some of the item's fields depend on.
  for (size_t i = 0; i < array(n).size(); ++i) b.addEvent(eventItem(b, n.at(i)));
}

// A macro table entry field by field: the file number, then per group
// ("inputs", "outputs") and kind ("bits", "bytes", "words", "dwords") a block
// {"elements", "addrs", "count"}. An address is a register address object
// with "format" (u8 at byte 14) beside its fields.
ProjectBuilder::RegAddrBytes macroAddr(const Node& n) {
  if (!n.j.is_object()) fail(n.path, "expected an object");
  // regAddrBytes refuses keys it does not know, so format is taken out of a copy before the rest
  // is handed over. The original path goes with the copy, so errors still point into the
  // description.
  json rest = n.j;
  rest.erase("format");
  ProjectBuilder::RegAddrBytes a = regAddrBytes(Node{rest, n.path});
  if (n.j.contains("format")) {
    if (n.j.contains("raw")) fail(n.key("format").path, "conflicts with raw");
    // Written after the address has been built, so it replaces whatever byte 14 held. With raw,
    // that byte is already given by the caller's bytes, and the pair is refused above.
    a[14] = integer<uint8_t>(n.key("format"));
  }
  return a;
}

ProjectBuilder::MacroEntry macroEntry(const Node& n) {
  Obj o(n, {"file", "inputs", "outputs"});
  ProjectBuilder::MacroEntry m;
  if (o.has("file")) m.file = integer<uint32_t>(o["file"]);
  static const char* const kGroups[2] = {"inputs", "outputs"};
  static const char* const kKinds[4] = {"bits", "bytes", "words", "dwords"};
  for (size_t g = 0; g < 2; ++g) {
    if (!o.has(kGroups[g])) continue;
    const Node gn = o[kGroups[g]];
    Obj go(gn, {"bits", "bytes", "words", "dwords"});
    for (size_t k = 0; k < 4; ++k) {
      if (!go.has(kKinds[k])) continue;
      const Node bn = go[kKinds[k]];
      Obj bo(bn, {"elements", "addrs", "count"});
      // The eight blocks lie in one array, inputs first: group times 4 plus kind. Words of the
      // outputs are 1 * 4 + 2, block 6. A block that is not described keeps its default.
      ProjectBuilder::MacroBlock& blk = m.blocks[g * 4 + k];
      if (bo.has("elements")) blk.elements = integer<uint16_t>(bo["elements"]);
      if (bo.has("addrs")) {
        const Node a = bo["addrs"];
        // A block's count is 16 bits wide, so a longer list could not be counted. The test comes
        // before the loop and spares reading a list that is refused anyway.
        if (array(a).size() > UINT16_MAX) fail(a.path, "at most 65535 addresses");
        for (size_t i = 0; i < a.j.size(); ++i) blk.addrs.push_back(macroAddr(a.at(i)));
      }
      // Given by key only; it may differ from the number of addresses, and elements is a third
      // number that is not compared with either.
      if (bo.has("count")) blk.count = integer<uint16_t>(bo["count"]);
    }
  }
  return m;
}

ProjectBuilder describe(const json& doc, const std::string& dir) {
  const Node top{doc, ""};
  Obj o(top, {"version",      "start_code",  "start_reserved", "checksum", "network",
              "links",        "count_block", "task_bar",       "settings", "string_libraries",
              "font_segment", "windows",     "macros",         "accounts", "maps",
              "texts",        "pictures",    "alarms",         "events",   "event_print_format"});
  // The version comes first because the builder cannot be made without it and the gates in all
  // later steps ask the builder for it.
  if (!o.has("version")) fail("version", "missing (the format version is required)");
  ProjectBuilder b(integer<int32_t>(o["version"]));
  if (o.has("start_code")) b.setStartCode(text(o["start_code"], 8));
  if (o.has("start_reserved")) b.setStartReserved(integer<uint32_t>(o["start_reserved"]));
  if (o.has("checksum")) b.setChecksum(integer<uint32_t>(o["checksum"]));
  if (o.has("network")) network(b, o["network"]);
  if (o.has("links")) {
    const Node a = o["links"];
    // Links are numbered by their place in the list, and each is read in full before the builder
    // receives it.
    for (size_t i = 0; i < array(a).size(); ++i) b.addLink(link(a.at(i)));
  }
  if (o.has("count_block")) countBlock(b, o["count_block"]);
  // Bit alarms: the list's offset replaces count_block's alarms word.
  if (o.has("alarms")) {
    const Node a = o["alarms"];
    for (size_t i = 0; i < array(a).size(); ++i) b.addAlarm(alarmItem(a.at(i)));
  }
  // The colour depth is taken from the document, because the settings are applied only in the next
  // step.
  if (o.has("task_bar")) taskBar(b, o["task_bar"], projectBits(doc), dir);
  if (o.has("settings")) settingsRecord(b, o["settings"]);
  if (o.has("string_libraries")) {
    const Node a = o["string_libraries"];
    for (size_t i = 0; i < array(a).size(); ++i) b.addStrLib(rawRecord(a.at(i), 0));
  }
  if (o.has("font_segment")) {
    // Both would supply the same part of the file, so one of them must be absent. The check stands
    // before the face file is opened.
    if (o.has("string_libraries")) fail("font_segment", "conflicts with string_libraries");
    fontSegment(b, o["font_segment"], dir);
  }
  if (o.has("windows")) {
    const Node a = o["windows"];
    for (size_t i = 0; i < array(a).size(); ++i) {
      // A null window still takes its place in the table, so the windows after it keep their
      // numbers. Null and raw are tested first because the field reader would refuse both.
      if (a.j[i].is_null())
        b.addNoWindow();
      else if (a.j[i].is_object() && a.j[i].contains("raw"))
        b.addWindow(rawRecord(a.at(i), 0));
      else
        b.addWindow(windowRecord(b, a.at(i), projectBits(doc), dir));
    }
  }
  if (o.has("macros")) {
    const Node a = o["macros"];
    for (size_t i = 0; i < array(a).size(); ++i) {
      // The same three forms as for windows, with null again holding the place of a macro that is
      // not there.
      if (a.j[i].is_null())
        b.addNoMacro();
      else if (a.j[i].is_object() && a.j[i].contains("raw"))
        b.addMacro(rawRecord(a.at(i), 0));
      else
        b.addMacro(macroEntry(a.at(i)));
    }
  }
  if (o.has("accounts")) {
    const Node a = o["accounts"];
    // The limit is tested before the first account is added, and each account must have exactly
    // kAccountSize bytes.
    if (array(a).size() > ProjectBuilder::kMaxAccounts) fail(a.path, "at most 32 accounts");
    for (size_t i = 0; i < a.j.size(); ++i) b.addAccount(rawRecord(a.at(i), ProjectBuilder::kAccountSize));
  }
  if (o.has("maps")) maps(b, o["maps"], dir);
  if (o.has("events")) events(b, o["events"]);
  if (o.has("event_print_format")) b.setEventPrintFormat(integer<uint32_t>(o["event_print_format"]));
  // texts and pictures are among the allowed keys but are not handled here: their records are
  // placed behind the finished file, so main writes them once its length is known.
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: mkproject <desc.json> <out.hmi>\n", stderr);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "mkproject: %s: cannot open\n", argv[1]);
    return 1;
  }
  try {
    const json doc = json::parse(in);
    // Names inside the description are relative to its folder. For a/p.json dir becomes a/ with
    // the slash kept; for a bare p.json it is empty, and names are looked up in the working
    // directory.
    const std::string desc = argv[1];
    const size_t slash = desc.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : desc.substr(0, slash + 1);
    const ProjectBuilder b = describe(doc, dir);
    // Writers stored in the builder run during this call, and they refer to nothing outside
    // themselves that could have ended with describe.
    const ProjectBuilder::Image im = b.build();
    // Text records follow the file, each right after the one before.
    Bytes file = im.bytes();
    std::vector<std::string> placed;
    if (doc.contains("texts")) {
      const Node a{doc.at("texts"), "texts"};
      for (size_t i = 0; i < array(a).size(); ++i) {
        if (file.size() > UINT32_MAX) fail(a.at(i).path, "beyond 4 GiB");
        // The record's place is the current length, and it has to be known before the record is
        // built, since some texts are built from it. If the image is 0x1000 bytes and the first
        // text takes 0x30, the second is placed at 0x1030.
        const uint32_t at = static_cast<uint32_t>(file.size());
        const Bytes r = textRecord(b, a.at(i), at);
        file.insert(file.end(), r.begin(), r.end());
        char line[96];
        // textRecord has accepted this entry, so it is an object with a single known key. That
        // makes begin() valid and keeps the name short enough for the line buffer. Lines are
        // collected and not printed yet.
        std::snprintf(line, sizeof line, "text %zu %s @0x%08" PRIx32 "\n", i, a.j[i].begin().key().c_str(), at);
        placed.push_back(line);
      }
    }
    // Picture records follow the text records the same way.
    if (doc.contains("pictures")) {
      const Node a{doc.at("pictures"), "pictures"};
      const int bits = projectBits(doc);
      for (size_t i = 0; i < array(a).size(); ++i) {
        const Bytes r = pictureRecord(a.at(i), bits, dir);
        // The length is tested with the new record included, before it is appended. A picture's
        // bytes do not depend on its offset, so here the record can be built first.
        if (file.size() + r.size() > UINT32_MAX) fail(a.at(i).path, "beyond 4 GiB");
        const uint32_t at = static_cast<uint32_t>(file.size());
        file.insert(file.end(), r.begin(), r.end());
        char line[96];
        std::snprintf(line, sizeof line, "picture %zu %s @0x%08" PRIx32 "\n", i, a.j[i].begin().key().c_str(), at);
        placed.push_back(line);
      }
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    // Closing flushes what is still buffered, so a write that fails only at the end shows in the
    // test that follows. An exit status of 0 therefore means the stream reported no error.
    out.close();
    if (!out) {
      std::fprintf(stderr, "mkproject: %s: cannot write\n", argv[2]);
      return 1;
    }
    // The places are printed only once the file is written, so a caller that reads them from
    // standard output never gets offsets for a file that was not completed.
    for (const std::string& l : placed) std::fputs(l.c_str(), stdout);
  } catch (const json::parse_error& e) {
    // parse_error is also a json::exception, so its handler must stand before the general one, or
    // broken JSON would lose its own message.
    std::fprintf(stderr, "mkproject: %s: not JSON: %s\n", argv[1], e.what());
    return 1;
  } catch (const DescError& e) {
    std::fprintf(stderr, "mkproject: %s: %s\n", argv[1], e.what());
    return 1;
  } catch (const json::exception& e) {
    // Takes what the explicit checks did not, such as a type error raised by the JSON library
    // itself; such a message carries no key path of ours.
    std::fprintf(stderr, "mkproject: %s: %s\n", argv[1], e.what());
    return 1;
  }
  return 0;
}
