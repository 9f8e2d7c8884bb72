/*
 * Assembles a project image in memory, along with the separate records that go into it, in
 * little-endian form. build() writes the parts in a fixed sequence through a Buffer, whose labels
 * let a table refer to records written after it; finish() fills in the offsets. Records with
 * offsets of their own are made by functions that are given the record's final position, so their
 * bytes must be stored exactly there. The returned Image remembers where the parts began, and its
 * methods use those positions to find and change counts and offsets afterwards.
 */
#include "testkit/ProjectBuilder.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "core/base/VBytes.h"
#include "core/base/VMd5.h"
#include "core/base/VSettings.h"

namespace testkit {

namespace {

// An append buffer whose offset words may name a place written later: each
// reference is a label, patched once everything is written. A label never
// placed stays 0, which is how an absent table or record is stored.
class Buffer {
 public:
  using Label = size_t;

  Label label() {
    targets_.push_back(0);
    return targets_.size() - 1;
  }
  // A label is an index into targets_. Placing it again replaces the earlier position for each
  // reference to it, since references are resolved in finish().
  void place(Label l) { targets_[l] = pos(); }
  uint32_t pos() const { return static_cast<uint32_t>(b_.size()); }

  void u8(uint8_t v) { b_.push_back(v); }
  void u16(uint16_t v) {
    const size_t at = grow(2);
    vbytes::storeU16Le(&b_[at], v);
  }
  void u32(uint32_t v) {
    const size_t at = grow(4);
    vbytes::storeU32Le(&b_[at], v);
  }
  void bytes(const unsigned char* p, size_t n) { b_.insert(b_.end(), p, p + n); }
  void bytes(const ProjectBuilder::Bytes& v) { b_.insert(b_.end(), v.begin(), v.end()); }
  // Reserves the word with 0 and remembers its place, so a label can be referred to before or
  // after it is placed.
  void ref(Label l) {
    fixes_.push_back({pos(), l});
    u32(0);
  }
  // A reference stored inside bytes already written (a record's offset field).
  void refAt(uint32_t at, Label l) { fixes_.push_back({at, l}); }
  // Takes effect at once; a reference recorded for the same word would still overwrite it in
  // finish().
  void patchU32(uint32_t at, uint32_t v) { vbytes::storeU32Le(&b_[at], v); }

  // Fixes are applied in the order they were recorded, so the last one for a word wins. The bytes
  // are moved out, which leaves the buffer used up.
  ProjectBuilder::Bytes finish() {
    for (const Fix& f : fixes_) vbytes::storeU32Le(&b_[f.at], targets_[f.label]);
    return std::move(b_);
  }

 private:
  struct Fix {
    uint32_t at;
    Label label;
  };
  // Returns the index of the first new byte and not a pointer, since later growth may move the
  // storage.
  size_t grow(size_t n) {
    b_.resize(b_.size() + n);
    return b_.size() - n;
  }
  ProjectBuilder::Bytes b_;
  std::vector<uint32_t> targets_;
  std::vector<Fix> fixes_;
};

// Settings offsets that the builder fills itself.
constexpr size_t kSetWindowCount = 8;
constexpr size_t kSetUpLdPasWd = 32;
constexpr size_t kSetGrade0 = 96, kSetGrade3 = 260;
constexpr size_t kSetStamp = 324;
constexpr size_t kSetStatusTexts = 340;
constexpr size_t kSetFtpPassword = 356;
constexpr size_t kSetAccountCount = 368, kSetAccountOffsets = 372;
constexpr size_t kSetIoct = 500, kSetIoctPeriod = 504;
constexpr size_t kSetScrBar = 508, kSetInputHt = 512;
constexpr size_t kSetNetPrinter = 520;
constexpr size_t kSetOperLogSettings = 316;

// The scrambled block of a digest over fixed filler, so that every file the
// builder writes is the same for the same input.
void storeDigest(unsigned char* block, const unsigned char* digest) {
  for (size_t i = 0; i < ProjectBuilder::Settings::kUpLdPasWdSize; ++i)
    block[i] = static_cast<unsigned char>(i * 37 + 11);
  encrypt_hash(block, digest);
}

// The password overlays the default text without a terminator, so a shorter one keeps the rest of
// the default: after three characters, positions 3 onward still come from kDefaultUpLdPasWd.
// Longer input is cut to the field. The digest covers the whole field, not just the password.
void storeUploadPassword(unsigned char* block, std::string_view password) {
  unsigned char field[ProjectBuilder::Settings::kUpLdPasWdChars];
  std::memcpy(field, settings::kDefaultUpLdPasWd, sizeof field);
  if (!password.empty()) std::memcpy(field, password.data(), std::min(password.size(), sizeof field));
  unsigned char digest[16];
  get_md5_hash(field, static_cast<int>(sizeof field), digest);
  storeDigest(block, digest);
}

}  // namespace

// --- Settings ---------------------------------------------------------------

int32_t ProjectBuilder::Settings::gateOf(size_t offset) {
  // The first gate whose range holds the offset decides, and an offset in no gate gives 0, meaning
  // no minimum version. The end is exclusive: a gate at 500 with size 8 would cover 500 to 507.
  for (const Gate& g : kGates)
    if (offset >= g.offset && offset < g.offset + g.size) return g.from;
  return 0;
}

// The password block is filled from the start with the digest of the default text, so settings
// without a password of their own still carry one.
ProjectBuilder::Settings::Settings() { storeUploadPassword(raw_.data() + kSetUpLdPasWd, {}); }

void ProjectBuilder::Settings::u16(size_t off, uint16_t v) { vbytes::storeU16Le(raw_.data() + off, v); }
void ProjectBuilder::Settings::u32(size_t off, uint32_t v) { vbytes::storeU32Le(raw_.data() + off, v); }

// The copy is cut at the record's end: 10 bytes at kSize - 4 store 4. An offset equal to kSize
// copies nothing, and a larger one returns first, which keeps kSize - off from wrapping.
void ProjectBuilder::Settings::bytes(size_t off, const unsigned char* data, size_t n) {
  if (off > kSize) return;
  std::memcpy(raw_.data() + off, data, std::min(n, kSize - off));
}

// Clears width bytes and copies the letters without a terminator. The copy follows the length of
// t, so callers keep t within width; a null t just clears the field.
void ProjectBuilder::Settings::tag(size_t off, const char* t, size_t width) {
  std::memset(raw_.data() + off, 0, width);
  if (t != nullptr) std::memcpy(raw_.data() + off, t, std::strlen(t));
}

void ProjectBuilder::Settings::setUploadPassword(std::string_view password) {
  storeUploadPassword(raw_.data() + kSetUpLdPasWd, password);
}

// The number is stored as decimal text, so 1234 replaces the first four characters of the default
// and leaves the others.
void ProjectBuilder::Settings::setUploadNumber(uint32_t n) { setUploadPassword(std::to_string(n)); }

// Stores a finished block as it is; no digest is computed here.
void ProjectBuilder::Settings::setUploadPasswordBlock(const std::array<unsigned char, kUpLdPasWdSize>& block) {
  bytes(kSetUpLdPasWd, block.data(), block.size());
}

bool ProjectBuilder::Settings::setGradePassword(int grade, uint32_t v) {
  if (grade < 0 || grade > 15) return false;
  // Grades lie in two separate runs: grade 2 goes to offset 104, grade 3 to 260 and grade 15 to
  // 308.
  u32(grade < 3 ? kSetGrade0 + 4 * size_t(grade) : kSetGrade3 + 4 * size_t(grade - 3), v);
  return true;
}

bool ProjectBuilder::Settings::setStamp(int i, uint32_t v) {
  if (i < 0 || i > 2) return false;
  u32(kSetStamp + 4 * size_t(i), v);
  return true;
}

bool ProjectBuilder::Settings::setFtpPassword(std::string_view password) {
  constexpr size_t kWidth = 8;
  // The size is tested before the field is cleared, so a refused password leaves the old one in
  // place. One of exactly 8 characters fills the field with no zero behind it.
  if (password.size() > kWidth) return false;
  std::memset(raw_.data() + kSetFtpPassword, 0, kWidth);
  if (!password.empty()) std::memcpy(raw_.data() + kSetFtpPassword, password.data(), password.size());
  return true;
}

void ProjectBuilder::Settings::setIoctPeriod(int32_t period) {
  tag(kSetIoct, "ioct", 4);
  u32(kSetIoctPeriod, static_cast<uint32_t>(period));
}

void ProjectBuilder::Settings::setScrollBarWidth(uint8_t width) {
  // Tag and width share one word: three letters, then the width in the fourth byte, which tag does
  // not touch.
  tag(kSetScrBar, "swd", 3);
  raw_[kSetScrBar + 3] = width;
}

void ProjectBuilder::Settings::setInputFontHeight(uint8_t height) {
  tag(kSetInputHt, "iht", 3);
  raw_[kSetInputHt + 3] = height;
}

// --- Builder ----------------------------------------------------------------

ProjectBuilder::ProjectBuilder(int32_t version) : version_(version) {}

// Accepts exactly four decimal fields of one to three digits, each at most 255, with single dots
// between them and nothing after the last. The first field ends up in the top byte: fields 1, 2, 3
// and 4 give 0x01020304. Leading zeros are allowed and do not mean octal, so 010 is ten.
std::optional<uint32_t> ProjectBuilder::parseIpv4(std::string_view s) {
  uint32_t out = 0;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (s.empty() || s.front() != '.') return std::nullopt;
      s.remove_prefix(1);
    }
    // The scan may take a fourth digit, which is how the test below recognises a field that is too
    // long.
    size_t n = 0;
    while (n < s.size() && n < 4 && s[n] >= '0' && s[n] <= '9') ++n;
    if (n == 0 || n > 3) return std::nullopt;
    unsigned v = 0;
    std::from_chars(s.data(), s.data() + n, v);
    if (v > 255) return std::nullopt;
    out = out << 8 | v;
    s.remove_prefix(n);
  }
  if (!s.empty()) return std::nullopt;
  return out;
}

void ProjectBuilder::setStartCode(std::string_view code) {
  // Clearing first keeps characters of a longer earlier code from showing behind a shorter one.
  // Input beyond the field is cut, with no terminator.
  startCode_.fill(0);
  if (!code.empty()) std::memcpy(startCode_.data(), code.data(), std::min(code.size(), startCode_.size()));
}

void ProjectBuilder::setNetwork(uint32_t ip, uint32_t gateway, uint32_t netmask, int16_t station, uint16_t reserved) {
  ip_ = ip;
  gateway_ = gateway;
  netmask_ = netmask;
  station_ = station;
  netReserved_ = reserved;
}

ProjectBuilder::Bytes ProjectBuilder::accountRecord(std::string_view name, uint32_t password, uint32_t rights,
                                                    uint32_t minutes, uint32_t flags) {
  Bytes r(kAccountSize, 0);
  vbytes::storeU32Le(r.data(), flags);
  // The name field runs from 4 to 35; a name of 32 characters or more fills it without a closing
  // zero, right up to the password at 36.
  std::memcpy(r.data() + 4, name.data(), std::min<size_t>(name.size(), 32));
  vbytes::storeU32Le(r.data() + 36, password);
  vbytes::storeU32Le(r.data() + 40, rights);
  vbytes::storeU32Le(r.data() + 44, minutes);
  return r;
}

bool ProjectBuilder::addAccount(const Bytes& record) {
  // build() stores one offset per account in the kMaxAccounts words of the settings record, so an
  // extra account would have its offset written into the fields behind them.
  if (accounts_.size() >= size_t{kMaxAccounts} || record.size() != kAccountSize) return false;
  accounts_.push_back(record);
  return true;
}

void ProjectBuilder::setFontSegment(const FontSegment& f) { setFontSegment(f, {}); }

void ProjectBuilder::setFontSegment(const FontSegment& f, const GlyphFn& glyph) {
  // Earlier libraries are dropped first, because the string-library table carries no slot numbers
  // and an entry's index is its slot. Slots 5 to 8 get entries without a record to keep the later
  // ones in position.
  strLib_.clear();
  for (int slot = 0; slot < kFontSlots; ++slot) {
    if (slot <= 4)
      addStrLib(fontLibrary(slot, f.glyphs, glyph));
    else if (slot >= 9)
      addStrLib(unicodeTable(slot, f.ranges, glyph));
    else
      addNoStrLib();
  }
}

namespace {

// Without a callback the synthetic pattern is used. A callback's glyph is cut or zero-padded to
// the slot's size, so glyphs lie at a fixed stride and can be found by index.
ProjectBuilder::Bytes glyphOf(const ProjectBuilder::GlyphFn& glyph, int slot, uint32_t g) {
  if (!glyph) return ProjectBuilder::syntheticGlyph(slot, g);
  ProjectBuilder::Bytes out = glyph(slot, g);
  out.resize(ProjectBuilder::kGlyphBytes[slot]);
  return out;
}

}  // namespace

// The first three bytes identify the glyph: number 0x4E00 in slot 9 starts with 00 4E 09. The
// remaining bytes vary with position, number and slot. A slot with a glyph size other than 0 needs
// at least 3 bytes; a slot out of range or of size 0 gives an empty result.
ProjectBuilder::Bytes ProjectBuilder::syntheticGlyph(int slot, uint32_t g) {
  if (slot < 0 || slot >= kFontSlots || kGlyphBytes[slot] == 0) return {};
  Bytes out(kGlyphBytes[slot]);
  out[0] = static_cast<unsigned char>(g);
  out[1] = static_cast<unsigned char>(g >> 8);
  out[2] = static_cast<unsigned char>(slot);
  for (size_t k = 3; k < out.size(); ++k) out[k] = static_cast<unsigned char>((k * 29) ^ g ^ (slot << 4) ^ 0x5A);
  return out;
}

ProjectBuilder::Bytes ProjectBuilder::fontLibrary(int slot, uint32_t glyphs, const GlyphFn& glyph) {
  Bytes out;
  if (slot < 0 || slot > 4) return out;
  for (uint32_t g = 0; g < glyphs; ++g) {
    const Bytes one = glyphOf(glyph, slot, g);
    out.insert(out.end(), one.begin(), one.end());
  }
  return out;
}

// Writes the range count, one record per range, then the glyphs in the same order. The glyph
// offsets count from the start of this table, not of the image: with two ranges the first is 4 + 2
// * kUnicodeRangeSize. Slots other than 9 and 10 give an empty result.
ProjectBuilder::Bytes ProjectBuilder::unicodeTable(int slot, const std::vector<UnicodeRange>& ranges,
                                                   const GlyphFn& glyph) {
  if (slot != 9 && slot != 10) return {};
  Bytes out(4 + kUnicodeRangeSize * ranges.size());
  vbytes::storeU32Le(out.data(), static_cast<uint32_t>(ranges.size()));
  for (size_t r = 0; r < ranges.size(); ++r) {
    // rec is taken anew for each range and used before its glyphs are appended, because the
    // insertion may move the storage.
    unsigned char* rec = out.data() + 4 + kUnicodeRangeSize * r;
    vbytes::storeU16Le(rec, ranges[r].first);
    vbytes::storeU16Le(rec + 2, ranges[r].count);
    vbytes::storeU32Le(rec + 4, static_cast<uint32_t>(out.size()));
    for (uint32_t c = 0; c < ranges[r].count; ++c) {
      const Bytes one = glyphOf(glyph, slot, ranges[r].first + c);
      out.insert(out.end(), one.begin(), one.end());
    }
  }
  return out;
}

const char* ProjectBuilder::partName(Part p) {
  switch (p) {
    case Part::StartArea: return "start area";
    case Part::SegmentTable: return "segment table";
    case Part::SystemSegment: return "system segment";
    case Part::Network: return "network record";
    case Part::LinkTable: return "link table";
    case Part::CountBlock: return "count block";
    case Part::TaskBar: return "task-bar record";
    case Part::Settings: return "settings record";
    case Part::StrLibTable: return "string-library table";
    case Part::WindowTable: return "window table";
    case Part::MacroTable: return "macro table";
    case Part::MapTable: return "map table";
    case Part::StationMap: return "station map";
    case Part::CodeMap: return "character-code map";
    case Part::ExMemMap: return "extended-memory map";
    case Part::SoundMap: return "sound map";
    case Part::CodeMap2: return "second character-code map";
    case Part::Count: break;
  }
  return "?";
}

// Writes the image in one pass from position 0, so b.pos() is the absolute offset of what comes
// next. A part is marked where its label is placed, which keeps the recorded position equal to the
// stored offset. The method is const and works on copies, so one builder can build repeatedly,
// provided its record functions also allow it.
ProjectBuilder::Image ProjectBuilder::build() const {
  Image im;
  Buffer b;
  auto mark = [&](Part p) { im.parts_[static_cast<size_t>(p)] = b.pos(); };
  // For a version below kMapFrom[slot] the map is left out; its label stays unplaced, which leaves
  // its word in the map table 0.
  auto reads = [&](int slot) { return version_ >= kMapFrom[slot]; };

  const Buffer::Label segTab = b.label();
  Buffer::Label seg[5], sys[5], maps[6];
  for (auto& l : seg) l = b.label();
  for (auto& l : sys) l = b.label();
  for (auto& l : maps) l = b.label();

  // Start area.
  mark(Part::StartArea);
  b.bytes(startCode_.data(), startCode_.size());
  b.u32(static_cast<uint32_t>(version_));
  b.u32(startReserved_);
  b.u32(checksum_);
  b.ref(segTab);

  // Segment table and system segment.
  b.place(segTab);
  mark(Part::SegmentTable);
  for (auto l : seg) b.ref(l);
  b.place(seg[0]);
  mark(Part::SystemSegment);
  for (auto l : sys) b.ref(l);

  // The panel's network record.
  b.place(sys[0]);
  mark(Part::Network);
  b.u32(ip_);
  b.u32(gateway_);
  b.u32(netmask_);
  b.u16(netReserved_);
  b.u16(static_cast<uint16_t>(station_));

  // Link table, then its records.
  b.place(sys[1]);
  mark(Part::LinkTable);
  b.u32(static_cast<uint32_t>(links_.size()));
  // The offsets come as one block ahead of the records, so the labels have to be kept from the
  // first loop for the second.
  std::vector<Buffer::Label> linkLabels;
  for (size_t i = 0; i < links_.size(); ++i) {
    linkLabels.push_back(b.label());
    b.ref(linkLabels.back());
  }
  for (size_t i = 0; i < links_.size(); ++i) {
    const Link& l = links_[i];
    b.place(linkLabels[i]);
    im.links_.push_back(b.pos());
    b.u8(l.id);
    b.u8(l.mode);
    b.u8(l.dataBits);
    b.u8(l.parity);
    b.u32(l.baudOrIp);
    b.u8(l.stopBits);
    b.u8(l.slave);
    b.u16(l.driver);
    for (int32_t p : l.params) b.u32(static_cast<uint32_t>(p));
    b.u16(static_cast<uint16_t>(l.slaveStation));
    b.u16(l.maxWords);
    b.u16(l.maxBits);
    b.u8(l.wordGap);
    b.u8(l.bitGap);
  }

  // Count block and task bar.
  b.place(sys[2]);
  mark(Part::CountBlock);
  b.u32(skipped_);
  // The second and third of these words are replaced further down when there are events or bit
  // alarms, or when an alarm-list value was set.
  for (uint32_t c : counts_) b.u32(c);
  b.place(sys[3]);
  mark(Part::TaskBar);
  std::array<Buffer::Label, 2> buttonLabels{};
  if (taskBarDef_) {
    const TaskBar& t = *taskBarDef_;
    b.u8(t.flags);
    b.u8(t.byte1);
    b.u8(t.side);
    b.u8(t.byte3);
    b.u16(static_cast<uint16_t>(t.width));
    b.u16(static_cast<uint16_t>(t.height));
    b.u32(t.barColor);
    for (uint32_t c : t.touchColors) b.u32(c);
    b.u32(t.touchOutline);
    b.u32(t.cpuColor);
    b.u32(t.alarmColor);
    // A button has three forms: missing gives 0, a given offset is stored unchanged, and otherwise
    // the word refers to a record written after the maps. The loop that writes those records must
    // skip the same buttons as this one.
    for (size_t i = 0; i < t.buttons.size(); ++i) {
      const auto& k = t.buttons[i];
      if (!k) {
        b.u32(0);
      } else if (k->offset) {
        b.u32(static_cast<uint32_t>(*k->offset));
      } else {
        buttonLabels[i] = b.label();
        b.ref(buttonLabels[i]);
      }
    }
  } else {
    b.bytes(taskBar_.data(), taskBar_.size());
  }

  // Settings: fields of later formats cleared below their version; the
  // offset fields point at the records that follow.
  std::array<unsigned char, Settings::kSize> set = settings_.raw_;
  // The clearing works on a copy, so the values stay in settings_ and appear again if the same
  // settings are used with a later version.
  for (const Settings::Gate& g : Settings::kGates)
    if (version_ < g.from) std::memset(set.data() + g.offset, 0, g.size);
  // Counts follow the lists unless one was set explicitly, in which case it may disagree with what
  // is written. The offsets cleared here get values below if their records exist.
  vbytes::storeU32Le(set.data() + kSetWindowCount,
                     settings_.windowCount_.value_or(static_cast<uint32_t>(windows_.size())));
  vbytes::storeU32Le(set.data() + kSetAccountCount, accountCount_.value_or(static_cast<uint32_t>(accounts_.size())));
  std::memset(set.data() + kSetAccountOffsets, 0, 4 * size_t{kMaxAccounts});
  vbytes::storeU32Le(set.data() + kSetStatusTexts, 0);
  vbytes::storeU32Le(set.data() + kSetNetPrinter, 0);
  b.place(sys[4]);
  mark(Part::Settings);
  const uint32_t setAt = b.pos();
  b.bytes(set.data(), set.size());
  for (size_t i = 0; i < accounts_.size(); ++i) {
    const Buffer::Label l = b.label();
    // Field offsets are relative to the settings record, and setAt makes them absolute: account 2
    // is referred to from setAt + 380.
    b.refAt(setAt + static_cast<uint32_t>(kSetAccountOffsets + 4 * i), l);
    b.place(l);
    b.bytes(accounts_[i]);
  }
  // Below the gate's version the texts are left out and their offset stays 0, even if some were
  // given.
  if (version_ >= Settings::gateOf(kSetStatusTexts) && (!settings_.statusTexts_.empty() || settings_.statusMake_)) {
    const Buffer::Label l = b.label();
    b.refAt(setAt + kSetStatusTexts, l);
    b.place(l);
    // A make function takes precedence over stored bytes. It receives the position at which its
    // first byte will land, so nothing may be written between asking for b.pos() and storing the
    // result.
    b.bytes(settings_.statusMake_ ? settings_.statusMake_(b.pos()) : settings_.statusTexts_);
  }
  if (!settings_.netPrinter_.empty()) {
    const Buffer::Label l = b.label();
    b.refAt(setAt + kSetNetPrinter, l);
    b.place(l);
    b.bytes(settings_.netPrinter_);
  }
  if (!settings_.operLog_.empty()) {
    const Buffer::Label l = b.label();
    b.refAt(setAt + kSetOperLogSettings, l);
    b.place(l);
    b.bytes(settings_.operLog_);
  }

  // Tables of offsets, each followed by the records it points at.
  auto offsetTable = [&](Part p, Buffer::Label at, const std::vector<std::optional<Bytes>>& entries, bool counted) {
    // Offsets come first, then the records in entry order. A missing entry has a label that is not
    // placed, so its offset stays 0. An entry that is present but empty does get an offset, the
    // position of whatever is written next.
    b.place(at);
    mark(p);
    if (counted) b.u32(static_cast<uint32_t>(entries.size()));
    std::vector<Buffer::Label> labels;
    for (size_t i = 0; i < entries.size(); ++i) {
      labels.push_back(b.label());
      b.ref(labels.back());
    }
    for (size_t i = 0; i < entries.size(); ++i) {
      if (!entries[i]) continue;
      b.place(labels[i]);
      b.bytes(*entries[i]);
    }
  };
  offsetTable(Part::StrLibTable, seg[1], strLib_, true);
  // Window table: a structured window is its record, then its entries'
  // records, each entry pointing at its own.
  b.place(seg[2]);
  // This table has no count in front; its length is in the settings record, which is where
  // setCount and fieldAt look for it.
  mark(Part::WindowTable);
  std::vector<Buffer::Label> winLabels;
  for (size_t i = 0; i < windows_.size(); ++i) {
    winLabels.push_back(b.label());
    b.ref(winLabels.back());
  }
  for (size_t i = 0; i < windows_.size(); ++i) {
    const WindowSlot& slot = windows_[i];
    // Ready bytes take precedence over a structured definition; a slot with neither keeps offset
    // 0.
    if (slot.raw) {
      b.place(winLabels[i]);
      b.bytes(*slot.raw);
      continue;
    }
    if (!slot.def) continue;
    const Window& w = *slot.def;
    b.place(winLabels[i]);
    b.u16(static_cast<uint16_t>(w.left));
    b.u16(static_cast<uint16_t>(w.top));
    b.u16(static_cast<uint16_t>(w.right));
    b.u16(static_cast<uint16_t>(w.bottom));
    b.u32(w.frameColor);
    b.u32(w.brushStyle);
    b.u32(w.brushColor1);
    b.u32(w.brushColor2);
    b.u8(w.frameByte);
    b.u8(w.kind);
    // Without a number of its own a window takes its slot index. The count below can be set apart
    // from the entries as well, but the entries written are those in w.entries.
    b.u16(static_cast<uint16_t>(w.number.value_or(static_cast<int16_t>(i))));
    for (int16_t r : w.refs) b.u16(static_cast<uint16_t>(r));
    b.u16(w.count.value_or(static_cast<uint16_t>(w.entries.size())));
    std::vector<Buffer::Label> recLabels;
    for (const WinEntry& e : w.entries) {
      b.u32(static_cast<uint32_t>(e.type));
      if (e.offset) {
        b.u32(static_cast<uint32_t>(*e.offset));
        // This placeholder keeps recLabels in step with w.entries; the record loop skips entries
        // with a given offset and so does not use it.
        recLabels.push_back(0);
      } else {
        recLabels.push_back(b.label());
        b.ref(recLabels.back());
      }
    }
    // The trailer belongs between the entry list and the entries' records. Its size selects how
    // many of the three fields are written, in this order.
    const size_t trailer = windowTrailerSize(version_);
    if (trailer >= 1) b.u8(w.transparent);
    if (trailer >= 2) b.u8(w.grade);
    if (trailer >= 4) b.u16(w.options);
    for (size_t k = 0; k < w.entries.size(); ++k) {
      if (w.entries[k].offset) continue;
      b.place(recLabels[k]);
      const WinEntry& e = w.entries[k];
      // The record is made at its final place, so offsets inside it can be absolute.
      b.bytes(e.make ? e.make(b.pos()) : e.record);
    }
  }
  offsetTable(Part::MacroTable, seg[3], macros_, true);

  // Map table and the maps the version reads.
  b.place(seg[4]);
  mark(Part::MapTable);
  // Six words are written for any version. maps[1] is placed nowhere and stays 0, like the maps
  // the version does not read.
  for (auto l : maps) b.ref(l);
  b.place(maps[0]);
  mark(Part::StationMap);
  b.u32(static_cast<uint32_t>(stations_.size()));
  for (const Station& s : stations_) {
    b.u8(s.id);
    b.u8(s.unused);
    b.u16(s.port);
    b.u32(s.ip);
  }
  auto codeMap = [&](Part p, int slot, const std::vector<std::pair<uint16_t, uint16_t>>& m) {
    if (!reads(slot)) return;
    b.place(maps[slot]);
    mark(p);
    b.u32(static_cast<uint32_t>(m.size()));
    for (const auto& [code, repl] : m) {
      b.u16(code);
      b.u16(repl);
    }
  };
  codeMap(Part::CodeMap, 2, codes_[0]);
  if (reads(3)) {
    b.place(maps[3]);
    mark(Part::ExMemMap);
    b.u32(static_cast<uint32_t>(exMem_.size()));
    for (const auto& [device, rest] : exMem_) {
      b.u32(device);
      b.bytes(rest.data(), rest.size());
    }
  }
  if (reads(4)) {
    b.place(maps[4]);
    mark(Part::SoundMap);
    b.u32(static_cast<uint32_t>(sounds_.size()));
    std::vector<Buffer::Label> clipLabels;
    for (const SoundSlot& s : sounds_) {
      // Raw slots keep this 0 so that clipLabels has one element per slot. The clips follow after
      // the last slot, because writing them in between would break the slots' fixed spacing.
      clipLabels.push_back(0);
      if (!s.placed) {
        b.bytes(s.raw.data(), s.raw.size());
        continue;
      }
      b.u32(static_cast<uint32_t>(s.placed->size()));
      clipLabels.back() = b.label();
      b.ref(clipLabels.back());
      // Length and offset take the first 8 bytes; zeros fill the slot up to kSoundSize.
      b.bytes(Bytes(kSoundSize - 8, 0));
    }
    for (size_t i = 0; i < sounds_.size(); ++i) {
      if (!sounds_[i].placed) continue;
      b.place(clipLabels[i]);
      b.bytes(*sounds_[i].placed);
    }
  }
  codeMap(Part::CodeMap2, 5, codes_[1]);

  // Task-bar buttons: their function-key records at the end.
  if (taskBarDef_) {
    for (size_t i = 0; i < taskBarDef_->buttons.size(); ++i) {
      const auto& k = taskBarDef_->buttons[i];
      // buttonLabels holds a real label just for buttons that pass this test; for the others its
      // element is 0, which is the segment table's label.
      if (!k || k->offset) continue;
      b.place(buttonLabels[i]);
      b.bytes(k->make ? k->make(b.pos()) : k->record);
    }
  }

  // Bit alarms: the list, then the items.
  if (!alarms_.empty() || alarmListStored_) {
    // This is the third count, 12 bytes into the count block: 4 for the word in front and 8 for
    // two counts.
    const uint32_t wordAt = im.parts_[static_cast<size_t>(Part::CountBlock)] + 4 + 4 * 2;
    // With a set value the count block gets that value and no reference is recorded. The list is
    // still written, so the word and the list's real place can differ.
    if (alarmListStored_) {
      b.patchU32(wordAt, *alarmListStored_);
    } else {
      const Buffer::Label list = b.label();
      b.refAt(wordAt, list);
      b.place(list);
    }
    b.u32(static_cast<uint32_t>(alarms_.size()));
    std::vector<Buffer::Label> items;
    for (size_t i = 0; i < alarms_.size(); ++i) {
      items.push_back(b.label());
      b.ref(items.back());
    }
    for (size_t i = 0; i < alarms_.size(); ++i) {
      b.place(items[i]);
      // The item needs its own position, since library and picture texts inside it hold absolute
      // offsets.
      b.bytes(alarmItem(b.pos(), version_, alarms_[i]));
    }
  }

  // Events: the list, then the items.
  if (!events_.empty()) {
    const Buffer::Label list = b.label();
    // The event list uses the second count, 8 bytes into the count block.
    b.refAt(im.parts_[static_cast<size_t>(Part::CountBlock)] + 4 + 4 * 1, list);
    b.place(list);
    b.u32(static_cast<uint32_t>(events_.size()));
    std::vector<Buffer::Label> items;
    for (size_t i = 0; i < events_.size(); ++i) {
      items.push_back(b.label());
      b.ref(items.back());
    }
    // This word stands between the offsets and the first item; the alarm list has no counterpart
    // to it.
    b.u32(eventPrintFormat_);
    for (size_t i = 0; i < events_.size(); ++i) {
      b.place(items[i]);
      b.bytes(eventItem(b.pos(), version_, events_[i]));
    }
  }

  // Offsets are filled in after the last place(), so earlier reads of the buffer would show 0 in
  // them.
  im.bytes_ = b.finish();
  return im;
}

// Versions up to 5 give 0, 6 to 24 give 1, 25 gives 2 and 26 onward 4. There is no size 3, as the
// last field takes two bytes.
size_t ProjectBuilder::windowTrailerSize(int32_t version) {
  if (version > 25) return 4;
  if (version > 24) return 2;
  return version > 5 ? 1 : 0;
}

ProjectBuilder::Bytes ProjectBuilder::cmptDoubleRecord(const CmptDouble& d) {
  Bytes r(kCmptDoubleHeadSize + kCmptAddrSize * d.addrs.size());
  vbytes::storeU16Le(&r[0], static_cast<uint16_t>(d.left));
  vbytes::storeU16Le(&r[2], static_cast<uint16_t>(d.top));
  vbytes::storeU16Le(&r[4], static_cast<uint16_t>(d.right));
  vbytes::storeU16Le(&r[6], static_cast<uint16_t>(d.bottom));
  vbytes::storeU32Le(&r[8], d.flags);
  vbytes::storeU32Le(&r[12], static_cast<uint32_t>(d.pressResult));
  vbytes::storeU32Le(&r[16], static_cast<uint32_t>(d.entrySeq));
  // The count can be set apart from the list; the record still holds as many addresses as d.addrs,
  // each with 16 address bytes followed by its commBuf word.
  vbytes::storeU16Le(&r[20], d.count.value_or(static_cast<uint16_t>(d.addrs.size())));
  vbytes::storeU16Le(&r[22], d.color);
  for (size_t i = 0; i < d.addrs.size(); ++i) {
    unsigned char* at = &r[kCmptDoubleHeadSize + kCmptAddrSize * i];
    std::memcpy(at, d.addrs[i].addr.data(), 16);
    vbytes::storeU32Le(at + 16, d.addrs[i].commBuf);
  }
  return r;
}

ProjectBuilder::TaskBarButton ProjectBuilder::taskBarButton(int16_t left, int16_t right, int16_t bottom) {
  // top is not taken as a parameter and keeps the default of CmptDouble.
  CmptDouble d;
  d.left = left;
  d.right = right;
  d.bottom = bottom;
  TaskBarButton k;
  k.record = cmptDoubleRecord(d);
  return k;
}

// The width goes into bytes 3 and 4 alike. Bytes 1, 6, 7 and 14 stay 0.
std::array<unsigned char, 16> ProjectBuilder::regAddr(uint8_t station, uint8_t area, uint32_t start, int16_t count,
                                                      uint8_t width, uint8_t plcId, uint8_t flags) {
  std::array<unsigned char, 16> a{};
  a[0] = station;
  a[2] = plcId;
  a[3] = width;
  a[4] = width;
  a[5] = area;
  vbytes::storeU32Le(&a[8], start);
  vbytes::storeU16Le(&a[12], static_cast<uint16_t>(count));
  a[15] = flags;
  return a;
}

// --- Image ------------------------------------------------------------------

uint32_t ProjectBuilder::Image::u32At(uint64_t pos) const {
  // Subtracting after the first test avoids pos + 4, which could wrap for a huge pos. A place
  // outside the image reads as 0, so fieldAt treats a table whose count was cut off as empty.
  return pos <= bytes_.size() && bytes_.size() - pos >= 4 ? vbytes::loadU32Le(&bytes_[pos]) : 0;
}

// Gives the place of the offset word, not where it points. Counts are read from the image as it
// stands, so an earlier setCount changes which indices are accepted. Tables with a count in front
// skip its 4 bytes: link 2 is 12 bytes into the link table.
std::optional<uint64_t> ProjectBuilder::Image::fieldAt(Ref r, uint32_t i) const {
  auto entry = [&](Part table, uint64_t skip, uint64_t count) -> std::optional<uint64_t> {
    if (i >= count) return std::nullopt;
    return uint64_t{offsetOf(table)} + skip + 4 * uint64_t{i};
  };
  const uint64_t set = offsetOf(Part::Settings);
  switch (r) {
    // The segment-table offset is at 20, behind the start code, version, reserved word and
    // checksum.
    case Ref::SegmentTable: return i == 0 ? std::optional<uint64_t>(20) : std::nullopt;
    case Ref::Segment: return entry(Part::SegmentTable, 0, 5);
    case Ref::System: return entry(Part::SystemSegment, 0, 5);
    case Ref::Map: return entry(Part::MapTable, 0, 6);
    case Ref::Link: return entry(Part::LinkTable, 4, u32At(offsetOf(Part::LinkTable)));
    case Ref::StrLib: return entry(Part::StrLibTable, 4, u32At(offsetOf(Part::StrLibTable)));
    case Ref::Window: return entry(Part::WindowTable, 0, u32At(set + kSetWindowCount));
    case Ref::Macro: return entry(Part::MacroTable, 4, u32At(offsetOf(Part::MacroTable)));
    case Ref::Account:
      // The bound is the number of words reserved for accounts, not the stored count, so unused
      // words can be reached too.
      if (i >= uint32_t{kMaxAccounts}) return std::nullopt;
      return set + kSetAccountOffsets + 4 * uint64_t{i};
  }
  return std::nullopt;
}

bool ProjectBuilder::Image::truncateAt(uint64_t size) {
  // The image can be shortened but not extended. Recorded part positions are kept and may then lie
  // past the end, which u32At and setU32 check for themselves.
  if (size > bytes_.size()) return false;
  bytes_.resize(static_cast<size_t>(size));
  return true;
}

bool ProjectBuilder::Image::setU32(uint64_t pos, uint32_t v) {
  if (pos > bytes_.size() || bytes_.size() - pos < 4) return false;
  vbytes::storeU32Le(&bytes_[pos], v);
  return true;
}

bool ProjectBuilder::Image::setCount(Part table, uint32_t n) {
  switch (table) {
    case Part::WindowTable: return setU32(uint64_t{offsetOf(Part::Settings)} + kSetWindowCount, n);
    case Part::LinkTable:
    case Part::StrLibTable:
    case Part::MacroTable:
    case Part::StationMap:
    case Part::CodeMap:
    case Part::ExMemMap:
    case Part::SoundMap:
    case Part::CodeMap2:
      // A map the version does not read was not written.
      if (offsetOf(table) == 0) return false;
      return setU32(offsetOf(table), n);
    default: return false;
  }
}

bool ProjectBuilder::Image::pointPastEnd(Ref r, uint32_t i, uint32_t beyond) {
  const std::optional<uint64_t> at = fieldAt(r, i);
  if (!at) return false;
  // beyond 0 is the first place after the last byte; an image of 1000 bytes with beyond 16 stores
  // 1016. The size is the current one, so appending afterwards can move the end past this target.
  return setU32(*at, static_cast<uint32_t>(bytes_.size() + beyond));
}

namespace {

// Writes the 16 bytes that the text records share. The fixed sizes 20 and 28 used elsewhere are
// these plus one or three words.
void textHead(Buffer& b, const ProjectBuilder::TextRect& r, const ProjectBuilder::TextFont& f) {
  b.u16(static_cast<uint16_t>(r.left));
  b.u16(static_cast<uint16_t>(r.top));
  b.u16(static_cast<uint16_t>(r.right));
  b.u16(static_cast<uint16_t>(r.bottom));
  b.u32(f.color);
  b.u16(static_cast<uint16_t>(f.size));
  b.u8(f.style);
  b.u8(f.align);
}

}  // namespace

ProjectBuilder::Bytes ProjectBuilder::labelText(const TextRect& r, const TextFont& f, const std::u16string& units,
                                                std::optional<uint32_t> count) {
  Buffer b;
  textHead(b, r, f);
  // A count given by the caller replaces the real one without changing the units that follow,
  // which have no terminator.
  b.u32(count.value_or(static_cast<uint32_t>(units.size())));
  for (char16_t u : units) b.u16(static_cast<uint16_t>(u));
  return b.finish();
}

ProjectBuilder::Bytes ProjectBuilder::statusTextRecord(uint32_t at, const StatusTexts& s) {
  Buffer b;
  // A shorter tag is filled with zeros and a longer one cut to four characters.
  for (size_t i = 0; i < 4; ++i) b.u8(i < s.tag.size() ? static_cast<uint8_t>(s.tag[i]) : 0);
  b.u32(s.flags);
  // Given offsets are stored unchanged and end the record; s.texts is then ignored.
  if (s.offsets) {
    b.u32(s.count.value_or(static_cast<uint32_t>(s.offsets->size())));
    b.u32(s.kind);
    for (uint32_t o : *s.offsets) b.u32(o);
    return b.finish();
  }
  b.u32(s.count.value_or(static_cast<uint32_t>(s.texts.size())));
  b.u32(s.kind);
  // The table is reserved as zeros and filled while texts are appended, because a text's position
  // depends on the lengths before it. Positions are absolute: with two texts the table is at at +
  // 16 and the first text at at + 24. An entry without a function keeps 0.
  const uint32_t table = b.pos();
  b.bytes(Bytes(4 * s.texts.size(), 0));
  Bytes out = b.finish();
  for (size_t i = 0; i < s.texts.size(); ++i) {
    if (!s.texts[i]) continue;
    const uint32_t pos = at + static_cast<uint32_t>(out.size());
    vbytes::storeU32Le(&out[table + 4 * i], pos);
    const Bytes t = s.texts[i](pos);
    out.insert(out.end(), t.begin(), t.end());
  }
  return out;
}

ProjectBuilder::Bytes ProjectBuilder::libraryText(uint32_t at, int32_t version, const LibText& t) {
  const bool wide = version > 24;
  const size_t n = t.languages.size();
  // Layout: fixed part, then the tables, then every string's units.
  const uint32_t fixed = wide ? 28 : 20;
  // Positions are worked out before anything is written, because the head needs them. A table
  // takes 8 bytes per language. For version 25, at = 100, two languages and no ttf table, the
  // bitmap table is at 128, the font table at 144 and the strings begin at 160.
  uint32_t pos = at + fixed;
  const uint32_t bitmapTab = t.bitmapTable ? pos : 0;
  if (t.bitmapTable) pos += static_cast<uint32_t>(8 * n);
  // A ttf or font table is dropped for versions up to 24, whose 20-byte head has no words for
  // them.
  const uint32_t ttfTab = wide && t.ttfTable ? pos : 0;
  if (ttfTab != 0) pos += static_cast<uint32_t>(8 * n);
  const uint32_t fontTab = wide && t.fontTable ? pos : 0;
  if (fontTab != 0) pos += static_cast<uint32_t>(8 * n);

  Buffer b;
  textHead(b, t.rect, t.font);
  b.u32(bitmapTab);
  if (wide) {
    b.u32(ttfTab);
    b.u32(fontTab);
  }
  // units is the position of the next string, shared by both tables. The strings must be written
  // in the order the tables counted them, or offsets and texts part. A string of three units moves
  // it on by 6 bytes.
  uint32_t units = pos;
  auto table = [&](bool ttf) {
    for (const LibLanguage& l : t.languages) {
      const std::u16string& s = ttf ? l.ttfText : l.bitmapText;
      b.u32(static_cast<uint32_t>(s.size()));
      b.u32(units);
      units += static_cast<uint32_t>(2 * s.size());
    }
  };
  if (bitmapTab != 0) table(false);
  if (ttfTab != 0) table(true);
  if (fontTab != 0)
    for (const LibLanguage& l : t.languages) {
      b.u32(l.font.color);
      b.u16(static_cast<uint16_t>(l.font.size));
      b.u8(l.font.style);
      b.u8(l.font.align);
    }
  auto strings = [&](bool ttf) {
    for (const LibLanguage& l : t.languages)
      for (char16_t u : ttf ? l.ttfText : l.bitmapText) b.u16(static_cast<uint16_t>(u));
  };
  if (bitmapTab != 0) strings(false);
  if (ttfTab != 0) strings(true);
  return b.finish();
}

ProjectBuilder::Bytes ProjectBuilder::pictureText(uint32_t at, const TextRect& r, const TextFont& f,
                                                  const Bytes& bitmap, std::optional<uint32_t> length) {
  Buffer b;
  textHead(b, r, f);
  // The offset points at the length word directly behind the 20-byte fixed part. Without a bitmap
  // it is 0 and the record ends here.
  b.u32(bitmap.empty() ? 0 : at + 20);
  if (!bitmap.empty()) {
    b.u32(length.value_or(static_cast<uint32_t>(bitmap.size())));
    b.bytes(bitmap);
  }
  return b.finish();
}

// --- events ---------------------------------------------------------------------

ProjectBuilder::Bytes ProjectBuilder::eventItem(uint32_t at, int32_t version, const EventItem& e) {
  Buffer b;
  b.bytes(e.addr.data(), e.addr.size());
  b.u8(e.printFlags);
  b.u8(e.condition);
  b.u16(static_cast<uint16_t>(e.value));
  b.u8(e.textKind);
  b.u8(e.actions);
  b.u16(static_cast<uint16_t>(e.window));
  b.u16(e.macro);
  b.u16(static_cast<uint16_t>(e.writeValue));
  b.bytes(e.writeAddr.data(), e.writeAddr.size());
  // Fixed part of the text record here; what it points at goes behind the
  // item's own fields.
  Bytes text, behind;
  // tail counts the item's own bytes between the text and what the text points at: the sound and
  // two range words from version 24, the event block from 25.
  const size_t tail = (version >= 24 ? 24 : 0) + (version >= 25 ? kEventBlockSize : 0);
  auto split = [&](size_t fixed, const std::function<Bytes(uint32_t)>& make) {
    // The record is made for a position tail bytes further on, so its inner offsets hold once the
    // two pieces are separated. If the item head ends at 1044, with fixed 20 and tail 24, the
    // tables land at 1088; make gets 1068, and its own 1068 + 20 is again 1088.
    const uint32_t tablesAt = static_cast<uint32_t>(at + kEventHeadSize + fixed + tail);
    const Bytes all = make(static_cast<uint32_t>(tablesAt - fixed));
    text.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(fixed));
    behind.assign(all.begin() + static_cast<std::ptrdiff_t>(fixed), all.end());
  };
  // A label has no offsets and stays in one piece, so its length moves the fields behind it. Kinds
  // other than 1 to 3 write no text.
  if (e.textKind == 1) {
    text = labelText(e.rect, e.font, e.label);
  } else if (e.textKind == 2) {
    LibText t = e.library;
    t.rect = e.rect;
    t.font = e.font;
    split(version > 24 ? 28 : 20, [&](uint32_t a) { return libraryText(a, version, t); });
  } else if (e.textKind == 3) {
    split(20, [&](uint32_t a) { return pictureText(a, e.rect, e.font, e.bitmap); });
  }
  b.bytes(text);
  if (version >= 24) {
    b.bytes(cmpSound(version, e.sound));
    b.u32(static_cast<uint32_t>(e.rangeLow));
    b.u32(static_cast<uint32_t>(e.rangeHigh));
  }
  if (version >= 25) {
    // Just the group at 0 and the beep length at 16 are set; the remaining bytes are 0.
    unsigned char blk[kEventBlockSize] = {};
    vbytes::storeI32Le(blk, e.group);
    vbytes::storeI32Le(blk + 16, e.beepLength);
    b.bytes(blk, sizeof blk);
  }
  // This has to come directly after the version fields, at the place split computed as tablesAt.
  b.bytes(behind);
  return b.finish();
}

}  // namespace testkit

// --- Picture records ---------------------------------------------------------

namespace testkit {

uint32_t ProjectBuilder::Image::append(const Bytes& record) {
  // The position is taken before the insertion and can be stored in an offset field with setU32.
  // Bytes already there do not move, so existing offsets stay valid.
  const auto at = static_cast<uint32_t>(bytes_.size());
  bytes_.insert(bytes_.end(), record.begin(), record.end());
  return at;
}

namespace {
void putU16(ProjectBuilder::Bytes& b, uint16_t v) {
  b.push_back(static_cast<unsigned char>(v));
  b.push_back(static_cast<unsigned char>(v >> 8));
}
void putU32(ProjectBuilder::Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// Codes least significant bit first, the width following the decoder's table.
class LzwBits {
 public:
  // A code is placed above the bits still waiting, and fewer than 8 remain afterwards. Code 256 in
  // 9 bits gives the byte 00 and leaves a single 1 bit. The code must fit its width, as higher
  // bits would mix with the next one.
  void put(uint32_t code, int width) {
    acc_ |= static_cast<uint64_t>(code) << n_;
    n_ += width;
    while (n_ >= 8) {
      out.push_back(static_cast<unsigned char>(acc_));
      acc_ >>= 8;
      n_ -= 8;
    }
  }
  // The last partial byte is filled up with zero bits.
  void flush() {
    if (n_ > 0) out.push_back(static_cast<unsigned char>(acc_));
    acc_ = 0;
    n_ = 0;
  }
  ProjectBuilder::Bytes out;

 private:
  uint64_t acc_ = 0;
  int n_ = 0;
};

// Packs the bytes at start, start + step and so on. A run is 0xC0 | length, then the value, and
// six bits limit it to 63: five bytes 10 give C5 10. A single value from 0xC0 up would look like a
// run mark, so it is written as a run of one: C5 becomes C1 C5.
void rlePlane(ProjectBuilder::Bytes& out, const ProjectBuilder::Bytes& in, size_t start, size_t step) {
  for (size_t i = start; i < in.size();) {
    const unsigned char v = in[i];
    size_t run = 1;
    while (run < 63 && i + run * step < in.size() && in[i + run * step] == v) ++run;
    if (run == 1 && v < 0xC0) {
      out.push_back(v);
    } else {
      out.push_back(static_cast<unsigned char>(0xC0 | run));
      out.push_back(v);
    }
    i += run * step;
  }
}
}  // namespace

ProjectBuilder::Bytes ProjectBuilder::lzwEncode(const Bytes& data) {
  constexpr uint32_t kClear = 256, kEnd = 257, kFirst = 258, kTable = 4096;
  LzwBits bits;
  std::vector<int32_t> child(kTable * 256, -1);  // (prefix, char) -> code
  int width = 9;
  uint32_t next = kFirst;     // encoder's next entry
  // A decoder can complete an entry when it knows the first character of the following code, so
  // its table lags behind by one. The code width has to follow this count, or the decoder would
  // read the wrong number of bits.
  uint32_t decNext = kFirst;  // the decoder's, one code behind
  bool firstAfterClear = true;
  auto emit = [&](uint32_t code) {
    bits.put(code, width);
    // The first code after a clear completes no entry, so neither the count nor the width moves.
    if (firstAfterClear) {
      firstAfterClear = false;
      return;
    }
    if (decNext < kTable) {
      ++decNext;
      // When entry 511 has been added, decNext is 512 and the next code takes 10 bits. Twelve bits
      // are the limit.
      if ((decNext == 512 || decNext == 1024 || decNext == 2048) && width < 12) ++width;
    }
  };
  auto clear = [&]() {
    // The clear code still goes out in the old width; 9 bits apply from the code after it.
    bits.put(kClear, width);
    std::fill(child.begin(), child.end(), -1);
    width = 9;
    next = decNext = kFirst;
    firstAfterClear = true;
  };
  clear();
  // Empty input gives just the clear and end codes, 18 bits in three bytes.
  if (!data.empty()) {
    uint32_t cur = data[0];
    for (size_t i = 1; i < data.size(); ++i) {
      const unsigned char c = data[i];
      const int32_t found = child[cur * 256 + c];
      if (found >= 0) {
        cur = static_cast<uint32_t>(found);
        continue;
      }
      // cur is the longest string in the table, and cur plus c becomes the new entry. Four bytes
      // 65 give the codes 65, 258 and 65 between clear and end.
      emit(cur);
      if (next < kTable) {
        child[cur * 256 + c] = static_cast<int32_t>(next++);
      } else {
        // With the table full, no entry is made for this string; both sides start over and c
        // begins the next string.
        clear();
      }
      cur = c;
    }
    emit(cur);
  }
  bits.put(kEnd, width);
  bits.flush();
  return bits.out;
}

ProjectBuilder::Bytes ProjectBuilder::rleEncode(const Bytes& data, int bpp) {
  Bytes out;
  if (bpp != 16) {
    rlePlane(out, data, 0, 1);
  } else {
    // Sixteen-bit pixels are split into planes, the high bytes first, which gives longer runs: two
    // pixels F800, stored as 00 F8 00 F8, become C2 F8 C2 00.
    rlePlane(out, data, 1, 2);
    rlePlane(out, data, 0, 2);
  }
  return out;
}

ProjectBuilder::Bytes ProjectBuilder::pictureRecord(const Picture& p, int projectBits) {
  Bytes packed = p.compression == 1 ? lzwEncode(p.pixels) : p.compression == 2 ? rleEncode(p.pixels, p.bpp) : p.pixels;
  Bytes r;
  putU16(r, p.width);
  putU16(r, p.height);
  r.push_back(p.bpp);
  r.push_back(p.compression);
  r.push_back(p.alpha.empty() ? 0 : 2);
  r.push_back(0);
  putU32(r, static_cast<uint32_t>(packed.size()));
  // A palette is written when the project's depth exceeds the picture's; at equal or greater
  // picture depth the pixels follow the head directly.
  const int target = std::max(projectBits, static_cast<int>(p.bpp));
  if (p.bpp < target) {
    auto entry = [&](size_t i) { return i < p.palette.size() ? p.palette[i] : 0u; };
    if (target == 4) {
      // Two entries share one byte, the first in the low half, and three zeros complete the word:
      // entries 1 and 14 give E1 00 00 00.
      r.push_back(static_cast<unsigned char>((entry(0) & 0x0F) | (entry(1) & 0x0F) << 4));
      r.insert(r.end(), 3, 0);
    } else {
      // The number of entries depends on bpp and not on the given palette: 4 bits take 16 words,
      // with missing ones as 0.
      for (size_t i = 0; i < (size_t{1} << p.bpp); ++i) putU32(r, entry(i));
    }
  }
  r.insert(r.end(), packed.begin(), packed.end());
  // The alpha bytes follow uncompressed and are not included in the size word, which counts the
  // packed pixels.
  r.insert(r.end(), p.alpha.begin(), p.alpha.end());
  return r;
}

ProjectBuilder::Bytes ProjectBuilder::gifPictureRecord(uint16_t width, uint16_t height, const Bytes& gif) {
  Bytes r;
  putU16(r, width);
  putU16(r, height);
  r.push_back(8);
  // The GIF bytes are stored unchanged under compression 3, without a palette at any project
  // depth.
  r.push_back(3);
  r.push_back(0);
  r.push_back(0);
  putU32(r, static_cast<uint32_t>(gif.size()));
  r.insert(r.end(), gif.begin(), gif.end());
  return r;
}

ProjectBuilder::Bytes ProjectBuilder::exflRecord(uint32_t storage, std::string_view name) {
  Bytes r(44, 0);
  std::memcpy(r.data() + 4, "exfl", 4);
  vbytes::storeU32Le(r.data() + 8, storage);
  // The name takes the record's last 32 bytes; one that fills them has no closing zero. Bytes 0 to
  // 3 stay 0.
  std::memcpy(r.data() + 12, name.data(), std::min<size_t>(name.size(), 32));
  return r;
}

}  // namespace testkit

// --- Background objects: bit alarms and lists ---------------------------------

namespace testkit {

namespace {

void bkPutU16(ProjectBuilder::Bytes& b, uint16_t v) {
  b.push_back(static_cast<unsigned char>(v));
  b.push_back(static_cast<unsigned char>(v >> 8));
}
void bkPutU32(ProjectBuilder::Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
void bkAppend(ProjectBuilder::Bytes& b, const ProjectBuilder::Bytes& v) { b.insert(b.end(), v.begin(), v.end()); }

}  // namespace

ProjectBuilder::Bytes ProjectBuilder::backgroundList(const std::vector<uint32_t>& offsets,
                                                     const std::vector<uint32_t>& trailer) {
  Bytes b;
  bkPutU32(b, static_cast<uint32_t>(offsets.size()));
  for (uint32_t o : offsets) bkPutU32(b, o);
  for (uint32_t w : trailer) bkPutU32(b, w);
  return b;
}

ProjectBuilder::Bytes ProjectBuilder::alarmItem(uint32_t at, int32_t version, const AlarmItem& a) {
  Bytes b(a.addr.begin(), a.addr.end());
  b.push_back(a.level);
  b.push_back(a.textKind);
  bkPutU16(b, a.beepLength);
  // A text record's fixed part sits in the item; what it points at (library
  // tables, picture bitmap) follows the item's own fields.
  const uint32_t textAt = at + static_cast<uint32_t>(kAlarmHeadSize);
  // This is the distance between the text's fixed part and its tail, and it must match the fields
  // appended below for the same versions.
  const size_t tailFields = (version >= 24 ? kCmpSoundSize : 0) + (version >= 25 ? kAlarmGroupSize : 0);
  Bytes fixed, tail;
  // whole must hold at least fixedSize bytes, which the library and picture records do by their
  // layout.
  auto split = [&](const Bytes& whole, size_t fixedSize) {
    fixed.assign(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(fixedSize));
    tail.assign(whole.begin() + static_cast<std::ptrdiff_t>(fixedSize), whole.end());
  };
  switch (a.textKind) {
    case 1: fixed = labelText(a.rect, a.font, a.label); break;
    case 2: {
      LibText t = a.library;
      t.rect = a.rect;
      t.font = a.font;
      const size_t size = version > 24 ? 28 : 20;
      // Written as if its tables came right after the fixed part, at the
      // place the tail will take.
      const auto tailAt = static_cast<uint32_t>(textAt + size + tailFields);
      // With textAt 500, size 28 and tailFields 32, tailAt is 560. The record is made as if at
      // 532, so its first table offset is 560, where the tail really begins.
      split(libraryText(tailAt - static_cast<uint32_t>(size), version, t), size);
      break;
    }
    case 3: {
      const auto tailAt = static_cast<uint32_t>(textAt + 20 + tailFields);
      split(pictureText(tailAt - 20, a.rect, a.font, a.bitmap), 20);
      break;
    }
    default: break;
  }
  bkAppend(b, fixed);
  if (version >= 24) {
    bkPutU32(b, static_cast<uint32_t>(a.sound.clip));
    b.insert(b.end(), a.sound.rest.begin(), a.sound.rest.end());
  }
  if (version >= 25) {
    bkPutU32(b, static_cast<uint32_t>(a.group));
    b.insert(b.end(), a.groupRest.begin(), a.groupRest.end());
  }
  // The tail goes last, because tailAt counted the sound and group fields in front of it.
  bkAppend(b, tail);
  return b;
}

// --- Macro table entries ----------------------------------------------------

ProjectBuilder::Bytes ProjectBuilder::macroRecord(const MacroEntry& m) {
  // The size is added up first so the record is allocated once and filled by index.
  size_t n = kMacroHeadSize;
  for (const MacroBlock& b : m.blocks) n += kMacroBlockHeadSize + 16 * b.addrs.size();
  Bytes r(n);
  vbytes::storeU32Le(&r[0], m.file);
  size_t at = kMacroHeadSize;
  for (const MacroBlock& b : m.blocks) {
    vbytes::storeU16Le(&r[at], b.elements);
    // A count set by the caller changes this word alone; at still moves on by the addresses
    // written, so the next block follows them directly.
    vbytes::storeU16Le(&r[at + 2], b.count.value_or(static_cast<uint16_t>(b.addrs.size())));
    at += kMacroBlockHeadSize;
    for (const RegAddrBytes& a : b.addrs) {
      std::memcpy(&r[at], a.data(), a.size());
      at += a.size();
    }
  }
  return r;
}

}  // namespace testkit
