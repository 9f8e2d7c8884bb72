// Writes project files for tests, fuzz seeds and mkproject: the start area, the
// segment table and every global table behind it, each record field by field.
// It is the independent writer: it shares no code with the runtime's loader and
// takes its offsets from the file layout, not from the runtime's structs, so a
// layout slip on either side shows up in a round trip.
//
// Records without a writer of their own here (windows, macros, string
// libraries, status texts, the network-printer block, operator accounts, the
// task bar) are taken as raw bytes; their tables and offsets are written here.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testkit {

class ProjectBuilder {
 public:
  using Bytes = std::vector<unsigned char>;

  // --- Records -------------------------------------------------------------

  // One 32-byte link record, field by field as stored.
  struct Link {
    uint8_t id = 0;
    uint8_t mode = 0;       // 0/1/2 serial, 16 CAN, 32 panel link, 85 Ethernet, 160 unused
    uint8_t dataBits = 0;   // Ethernet: TCP port, low byte
    uint8_t parity = 0;     // Ethernet: TCP port, high byte
    uint32_t baudOrIp = 0;  // Ethernet: PLC address, first octet in the most significant byte
    uint8_t stopBits = 0;
    uint8_t slave = 0;
    uint16_t driver = 0xFFFF;  // 0xFFFF: not configured
    std::array<int32_t, 3> params{};
    int16_t slaveStation = 0;
    uint16_t maxWords = 0;
    uint16_t maxBits = 0;
    uint8_t wordGap = 0;
    uint8_t bitGap = 0;

    void setTcpPort(uint16_t port) {
      dataBits = static_cast<uint8_t>(port);
      parity = static_cast<uint8_t>(port >> 8);
    }
  };
  static constexpr size_t kLinkSize = 32;

  // One 8-byte station record of the station map.
  struct Station {
    uint8_t id = 0;
    uint8_t unused = 0;
    uint16_t port = 0;
    uint32_t ip = 0;  // first octet in the most significant byte
  };
  static constexpr size_t kStationSize = 8;
  static constexpr size_t kCodeMapEntrySize = 4;
  static constexpr size_t kExMemSize = 20;
  static constexpr size_t kSoundSize = 16;
  static constexpr size_t kAccountSize = 48;
  static constexpr size_t kTaskBarSize = 44;
  static constexpr size_t kStartAreaSize = 24;
  static constexpr size_t kNetworkSize = 16;
  static constexpr size_t kCountBlockSize = 28;
  static constexpr int kMaxAccounts = 32;

  // The 524-byte project-wide settings. Every field has its setter; a field
  // that a format version added is written only when the project's version
  // has it (below, its bytes stay 0). Offset fields (status texts, network
  // printer, accounts) point at records that the builder appends.
  class Settings {
   public:
    static constexpr size_t kSize = 524;
    static constexpr size_t kUpLdPasWdSize = 64;
    static constexpr int kUpLdPasWdChars = 10;

    // The fields that later formats added: [offset, offset + size) is written
    // from version `from` on.
    struct Gate {
      size_t offset;
      size_t size;
      int32_t from;
    };
    static constexpr Gate kGates[] = {
        {216, 4, 23}, {220, 16, 23}, {244, 4, 24}, {256, 4, 25}, {320, 4, 25}, {340, 4, 26}, {344, 4, 26}, {348, 4, 26},
    };
    // The version from which the field at offset is written (0: always).
    static int32_t gateOf(size_t offset);

    Settings();

    void setColorBits(uint32_t v) { u32(0, v); }
    void setScreenSaverMinutes(int32_t v) { u32(4, static_cast<uint32_t>(v)); }
    // Default: the number of windows added to the builder.
    void setWindowCount(uint32_t v) { windowCount_ = v; }
    void setStartWindow(int32_t v) { u32(12, static_cast<uint32_t>(v)); }
    void setQuickWindow(int32_t v) { u32(16, static_cast<uint32_t>(v)); }
    void setCommonWindow(int32_t v) { u32(20, static_cast<uint32_t>(v)); }
    void setCommonWindowOrder(uint8_t v) { raw_[24] = v; }
    void setPopupOrder(uint8_t v) { raw_[25] = v; }
    void setStartMacro(uint16_t v) { u16(26, v); }
    void setLanguage(int16_t v) { u16(28, static_cast<uint16_t>(v)); }
    void setLanguageCount(int16_t v) { u16(30, static_cast<uint16_t>(v)); }
    // The upload password as the checks see it: a 10-character field that
    // starts as the default value, overwritten from its start by at most 10
    // characters of the password; its MD5 digest goes scrambled into +32.
    // Without a call the block holds the default value's digest (no password).
    void setUploadPassword(std::string_view password);
    // The same for a number: its decimal digits.
    void setUploadNumber(uint32_t n);
    // The 64 stored bytes as given.
    void setUploadPasswordBlock(const std::array<unsigned char, kUpLdPasWdSize>& block);
    // Grades 0..15; grades 3..15 sit apart from 0..2. False for another grade.
    bool setGradePassword(int grade, uint32_t v);
    void setPrinterModel(int32_t v) { u32(108, static_cast<uint32_t>(v)); }
    void setCursorColor(uint32_t v) { u32(112, v); }
    void setTouchBeep(int32_t v) { u32(116, static_cast<uint32_t>(v)); }
    void setEventMax(int32_t v) { u32(120, static_cast<uint32_t>(v)); }
    void setEventRwAddr(int32_t v) { u32(124, static_cast<uint32_t>(v)); }
    void setPortrait(uint32_t v) { u32(128, v); }
    void setCanUpload(uint8_t v) { raw_[132] = v; }
    void setEventExData(const std::array<unsigned char, 8>& v) { bytes(204, v.data(), v.size()); }
    void setFileBrowserWindow(int32_t v) { u32(212, static_cast<uint32_t>(v)); }
    void setPrintPort(int32_t v) { u32(216, static_cast<uint32_t>(v)); }                             // from 23
    void setPrintSerial(const std::array<unsigned char, 16>& v) { bytes(220, v.data(), v.size()); }  // from 23
    void setSaverWindow(int32_t v) { u32(236, static_cast<uint32_t>(v)); }
    void setWindowSaverMinutes(int32_t v) { u32(240, static_cast<uint32_t>(v)); }
    void setAlarmBackLight(uint32_t v) { u32(244, v); }  // from 24
    void setSaverReturn(uint32_t v) { u32(248, v); }
    void setConfirmWindow(int32_t v) { u32(252, static_cast<uint32_t>(v)); }
    void setGradeCount(int32_t v) { u32(256, static_cast<uint32_t>(v)); }  // from 25
    void setRecOper(uint32_t a, uint32_t b) {
      u32(312, a);
      u32(316, b);
    }
    // The operation log: the medium at +312 and the CSV settings record
    // (ProjectBuilder::csvSettings), appended, its offset at +316.
    void setOperLog(uint32_t medium, Bytes csvRecord) {
      u32(312, medium);
      operLog_ = std::move(csvRecord);
    }
    void setExRtc(uint32_t v) { u32(320, v); }  // from 25
    // i = 0..2; false otherwise.
    bool setStamp(int i, uint32_t v);
    void setTextAlpha(bool on) { tag(336, on ? "alph" : nullptr, 4); }
    // The status-text record (from 26); its offset goes to +340.
    void setStatusTexts(Bytes record) {
      statusTexts_ = std::move(record);
      statusMake_ = nullptr;
    }
    // The same, written for the file offset it takes (ProjectBuilder::statusTextRecord).
    void setStatusTexts(std::function<Bytes(uint32_t at)> make) {
      statusTexts_.clear();
      statusMake_ = std::move(make);
    }
    void setStartFlags(uint32_t v) { u32(344, v); }   // from 26
    void setForbidColor(uint32_t v) { u32(348, v); }  // from 26
    void setFtp(bool on) { tag(352, on ? "ftp1" : nullptr, 4); }
    // Up to 8 characters, NUL-padded; false (nothing set) when longer.
    bool setFtpPassword(std::string_view password);
    void setShotStorage(uint32_t v) { u32(364, v); }
    // The "ioct" tag and the timer period in 10 ms units.
    void setIoctPeriod(int32_t period);
    // The "swd" tag and the scroll-bar width; the "iht" tag and the input
    // font height.
    void setScrollBarWidth(uint8_t width);
    void setInputFontHeight(uint8_t height);
    void setPasswordWindow(int32_t v) { u32(516, static_cast<uint32_t>(v)); }
    // The network-printer block; its offset goes to +520.
    void setNetPrinter(Bytes record) { netPrinter_ = std::move(record); }

    // Any bytes of the record as given (reserved bytes, odd values).
    void setRaw(size_t offset, const unsigned char* data, size_t n) { bytes(offset, data, n); }
    const std::array<unsigned char, kSize>& raw() const { return raw_; }

   private:
    friend class ProjectBuilder;
    void u16(size_t off, uint16_t v);
    void u32(size_t off, uint32_t v);
    void bytes(size_t off, const unsigned char* data, size_t n);
    void tag(size_t off, const char* tag, size_t width);

    std::array<unsigned char, kSize> raw_{};
    std::optional<uint32_t> windowCount_;
    Bytes statusTexts_, netPrinter_, operLog_;
    std::function<Bytes(uint32_t at)> statusMake_;
  };

  // --- The project ---------------------------------------------------------

  explicit ProjectBuilder(int32_t version = 26);

  // "a.b.c.d" as an address with the first octet in the most significant
  // byte; nullopt for anything else.
  static std::optional<uint32_t> parseIpv4(std::string_view dotted);
  static constexpr uint32_t ipv4(unsigned a, unsigned b, unsigned c, unsigned d) {
    return (a & 0xFF) << 24 | (b & 0xFF) << 16 | (c & 0xFF) << 8 | (d & 0xFF);
  }

  int32_t version() const { return version_; }
  void setVersion(int32_t v) { version_ = v; }
  // Eight bytes; a shorter text is NUL-padded, a longer one cut.
  void setStartCode(std::string_view code);
  void setStartReserved(uint32_t v) { startReserved_ = v; }  // bytes 12..15
  void setChecksum(uint32_t v) { checksum_ = v; }

  void setNetwork(uint32_t ip, uint32_t gateway, uint32_t netmask, int16_t station, uint16_t reserved = 0);
  void addLink(const Link& link) { links_.push_back(link); }
  // The skipped word, then the six words handed to the background objects.
  void setCountBlock(uint32_t skipped, const std::array<uint32_t, 6>& words) {
    skipped_ = skipped;
    counts_ = words;
  }
  void setTaskBar(const std::array<unsigned char, kTaskBarSize>& raw) {
    taskBar_ = raw;
    taskBarDef_.reset();
  }
  // The task-bar record field by field. Flags bits: 0 the bar exists, 1..3
  // touch, CPU and alarm LEDs, 4 the quick window, 7 short bar (one button,
  // no LED or icon window).
  static constexpr uint8_t kBarOn = 0x01, kBarTouchLed = 0x02, kBarCpuLed = 0x04, kBarAlarmLed = 0x08, kBarQuick = 0x10,
                           kBarShort = 0x80;
  // A button: its function-key record (appended at the end of the file, its
  // offset into +36 or +40), or a stored offset as given.
  struct TaskBarButton {
    Bytes record{};
    std::function<Bytes(uint32_t at)> make{};
    std::optional<int32_t> offset{};
  };
  struct TaskBar {
    uint8_t flags = 0;
    uint8_t byte1 = 0;   // not read
    uint8_t side = 0;    // 0 buttons at the left end, else at the right end
    uint8_t byte3 = 0;   // not read
    int16_t width = 0;   // button window
    int16_t height = 0;  // bar, and each LED's side
    uint32_t barColor = 0;
    std::array<uint32_t, 3> touchColors{};  // touch state bits 2, 1, 0
    uint32_t touchOutline = 0;
    uint32_t cpuColor = 0;
    uint32_t alarmColor = 0;
    std::array<std::optional<TaskBarButton>, 2> buttons{};  // none: offset 0
  };
  void setTaskBar(const TaskBar& t) { taskBarDef_ = t; }
  Settings& settings() { return settings_; }
  const Settings& settings() const { return settings_; }

  // Table entries: a record appended and pointed at, or an empty entry (0).
  void addStrLib(Bytes record) { strLib_.push_back(std::move(record)); }
  void addNoStrLib() { strLib_.push_back(std::nullopt); }
  void addWindow(Bytes record) { windows_.push_back(WindowSlot{std::move(record), std::nullopt}); }
  void addNoWindow() { windows_.push_back(WindowSlot{}); }

  // --- Window records ----------------------------------------------------------

  // One component list entry. Its record is appended after the window record
  // and the entry takes that offset, unless offset gives the stored value
  // (0, negative, past the end, another entry's record).
  // make, when set, writes the record for the offset it takes (records whose
  // blocks point into themselves, such as CmpRecord::bytes) in place of record.
  struct WinEntry {
    int32_t type = 0;
    Bytes record{};
    std::optional<int32_t> offset{};
    std::function<Bytes(uint32_t at)> make{};
  };
  // A window record: the 36-byte header, the entries, the trailer that the
  // format version has (transparent flag above 5, grade above 24, options
  // above 25).
  struct Window {
    int16_t left = 0, top = 0, right = -1, bottom = -1;  // inclusive screen corners
    uint32_t frameColor = 0;
    uint32_t brushStyle = 0, brushColor1 = 0, brushColor2 = 0;  // style 0: no background
    uint8_t frameByte = 0;  // bits 0-4 frame width, 5 own keys, 6-7 transparency level
    uint8_t kind = 0;
    std::optional<int16_t> number;  // default: its index in the window table
    std::array<int16_t, 3> refs{-1, -1, -1};
    std::vector<WinEntry> entries;
    std::optional<uint16_t> count;  // the stored count instead of the entries' number
    uint8_t transparent = 0;
    uint8_t grade = 0;
    uint16_t options = 0;
  };
  static constexpr size_t kWindowHeadSize = 36;
  static constexpr size_t kWinEntrySize = 8;
  // Kind byte bits: 0 follows its parent, 1 modal, 2 confined, 3 stays
  // behind; bits 6-7 the type, 2 a video window and anything else a plain
  // pop-up.
  static constexpr uint8_t kKindFollows = 0x01, kKindModal = 0x02, kKindConfined = 0x04, kKindBehind = 0x08;
  static constexpr uint8_t kKindPopup = 0x00, kKindVideo = 0x80;
  // Format 24 and below keep the security grade 0..3 in kind bits 4-5;
  // from 25 it is the trailer byte (Window::grade).
  static constexpr uint8_t kindGrade(int grade) { return static_cast<uint8_t>((grade & 3) << 4); }
  // Trailer bytes of a version: 0 up to 5, 1 up to 24, 2 at 25, 4 from 26.
  static size_t windowTrailerSize(int32_t version);
  // The window's number defaults to its index in the table.
  void addWindow(const Window& w) { windows_.push_back(WindowSlot{std::nullopt, w}); }

  // The record of the recording component double (testkit/RecordingCmpt.h):
  // +0 corners (4 x i16, inclusive, window coordinates), +8 u32 flags,
  // +12 i32 press result, +16 i32 entry sequence number, +20 u16 address
  // count n, +22 u16 fill colour (RGB565), +24 n x {16-byte register
  // address, u32 comm-buffer flag}.
  struct CmptAddr {
    std::array<unsigned char, 16> addr{};
    uint32_t commBuf = 1;
  };
  struct CmptDouble {
    int16_t left = 0, top = 0, right = -1, bottom = -1;
    uint32_t flags = 1;
    int32_t pressResult = 1;
    int32_t entrySeq = 0;
    uint16_t color = 0;
    std::vector<CmptAddr> addrs;
    std::optional<uint16_t> count;  // the stored address count instead of addrs' number
  };
  static constexpr size_t kCmptDoubleHeadSize = 24;
  static constexpr size_t kCmptAddrSize = 20;
  static Bytes cmptDoubleRecord(const CmptDouble& d);
  // A task-bar button whose record is a double component over left..right
  // and 0..bottom.
  static TaskBarButton taskBarButton(int16_t left, int16_t right, int16_t bottom);
  // A 16-byte register address: station, link, PLC station, unit, width
  // (0 bit), area code, u16 0, u32 start, i16 count, format, flags.
  static std::array<unsigned char, 16> regAddr(uint8_t station, uint8_t area, uint32_t start, int16_t count = 1,
                                               uint8_t width = 2, uint8_t plcId = 0, uint8_t flags = 0);
  void addMacro(Bytes record) { macros_.push_back(std::move(record)); }
  void addNoMacro() { macros_.push_back(std::nullopt); }
  // An operator account record (48 bytes); false when 32 are there already
  // or the record has another size.
  bool addAccount(const Bytes& record);
  // An account record: flags (bit 0: in use), the name NUL-padded to 32
  // bytes (longer names cut, a 32-byte name has no NUL), password, rights,
  // log-out minutes.
  static Bytes accountRecord(std::string_view name, uint32_t password, uint32_t rights, uint32_t minutes,
                             uint32_t flags = 1);
  // The count written at +368 in place of the number of records added.
  void setAccountCount(uint32_t n) { accountCount_ = n; }

  // The font segment (the string-library table): libraries 0..4 of
  // synthetic glyphs, entries 5..8 empty (0), Unicode glyph tables 9 (16 x 16)
  // and 10 (24 x 24). Replaces any string libraries added before.
  struct UnicodeRange {
    uint16_t first = 0;
    uint16_t count = 0;
  };
  struct FontSegment {
    uint32_t glyphs = 256;  // glyphs of each library 0..4
    // Sorted by first code, with gaps between them.
    std::vector<UnicodeRange> ranges = {{0x0020, 0x5F}, {0x3000, 0x20}, {0x4E00, 0x40}, {0x554A, 1}, {0x9F00, 8}};
  };
  static constexpr int kFontSlots = 11;
  static constexpr size_t kGlyphBytes[kFontSlots] = {8, 16, 48, 32, 72, 0, 0, 0, 0, 32, 72};
  static constexpr size_t kUnicodeRangeSize = 16;
  void setFontSegment(const FontSegment& f);
  // The same with the glyphs of glyph (code g of slot s: kGlyphBytes[s]
  // bytes, real glyphs such as mkproject's from a TrueType face) in place of
  // the synthetic ones; a wrong-sized answer is padded or cut.
  using GlyphFn = std::function<Bytes(int slot, uint32_t code)>;
  void setFontSegment(const FontSegment& f, const GlyphFn& glyph);
  // The synthetic glyph of index g of library slot (0..4), or of code g in
  // Unicode table slot 9 or 10: bytes 0 and 1 are g (low first), byte 2 the
  // slot, the rest a pattern of both; empty for another slot.
  static Bytes syntheticGlyph(int slot, uint32_t g);
  // Library slot 0..4 of `glyphs` glyphs; Unicode table slot 9 or 10: the
  // range count, 16-byte range records {first, count, offset of the first
  // glyph from the table start, 8 bytes 0}, then each range's glyphs.
  static Bytes fontLibrary(int slot, uint32_t glyphs, const GlyphFn& glyph = {});
  static Bytes unicodeTable(int slot, const std::vector<UnicodeRange>& ranges, const GlyphFn& glyph = {});

  // Text records. Each is written for the file offset `at` it will take, so
  // that the offsets inside it name its own tables and blocks.
  struct TextRect {
    int16_t left = 0, top = 0, right = -1, bottom = -1;
  };
  struct TextFont {
    uint32_t color = 0;  // top byte: TrueType font number (0 bitmap)
    int16_t size = 0;
    uint8_t style = 0;
    uint8_t align = 0;
  };
  static constexpr size_t kTextFixedSize = 16;
  // rect, font, u32 unit count, the units. count overrides the stored count
  // (damaged records).
  static Bytes labelText(const TextRect& r, const TextFont& f, const std::u16string& units,
                         std::optional<uint32_t> count = std::nullopt);
  // One language of a library text: its string in each table and, when the
  // record has a font table, its font.
  struct LibLanguage {
    std::u16string bitmapText;
    std::u16string ttfText;
    TextFont font;
  };
  struct LibText {
    TextRect rect;
    TextFont font;  // the default font
    std::vector<LibLanguage> languages;
    bool bitmapTable = true;
    bool ttfTable = true;    // format above 24 only
    bool fontTable = false;  // format above 24 only
  };
  // Format 24 and below: the 20-byte form (one table); above: 28 bytes.
  static Bytes libraryText(uint32_t at, int32_t version, const LibText& t);
  // rect, font, offset of {u32 length, bitmap}; an empty bitmap stores 0.
  // length overrides the stored byte length (damaged records).
  static Bytes pictureText(uint32_t at, const TextRect& r, const TextFont& f, const Bytes& bitmap,
                           std::optional<uint32_t> length = std::nullopt);

  // The status-text record: tag, flags, count, kind (1 label, 2 library,
  // 3 picture text), count offsets, then the texts, each written for its
  // own offset; an empty function stores offset 0. count overrides the
  // stored count (the offsets written stay texts.size()).
  struct StatusTexts {
    std::string tag = "sitx";  // four bytes, NUL-padded or cut
    uint32_t flags = 1;
    uint32_t kind = 1;
    std::vector<std::function<Bytes(uint32_t at)>> texts;
    std::optional<uint32_t> count{};
    // Stored offsets as given, in place of texts (records placed elsewhere).
    std::optional<std::vector<uint32_t>> offsets{};
  };
  static Bytes statusTextRecord(uint32_t at, const StatusTexts& s);
  // Settings +340 from the structured record.
  void setStatusTexts(const StatusTexts& s) {
    settings_.setStatusTexts([s](uint32_t at) { return statusTextRecord(at, s); });
  }

  // Maps. Each is written only when the version reads it (kMapFrom); below,
  // its map-table slot is 0.
  void addStation(const Station& s) { stations_.push_back(s); }
  // map 0: the character-code map (slot 2), map 1: the second one (slot 5).
  void addCodeMap(int map, uint16_t code, uint16_t replacement) { codes_[map & 1].push_back({code, replacement}); }
  // The first word names the medium; the other 16 bytes are reserved.
  void addExMem(uint32_t device, const std::array<unsigned char, 16>& rest = {}) { exMem_.push_back({device, rest}); }
  // Sound map entries: a raw 16-byte record, or a clip whose bytes the builder
  // places in the file (after the sound map), the record holding their length
  // and offset: MP3 data, or the 44-byte external record naming a file on a
  // medium (storage 1 SD, 2 USB 1, 3 USB 2; the name is cut at 32 bytes).
  struct SoundClip {
    Bytes mp3;
  };
  struct SoundExternal {
    uint32_t storage = 1;
    std::string name;
  };
  void addSound(const std::array<unsigned char, kSoundSize>& record) { sounds_.push_back({record, std::nullopt}); }
  void addSound(const SoundClip& c) { sounds_.push_back({{}, c.mp3}); }
  void addSound(const SoundExternal& e) { sounds_.push_back({{}, exflRecord(e.storage, e.name)}); }
  // First version that reads each map-table slot (0: always; slot 1 is
  // never read and written 0).
  static constexpr int32_t kMapFrom[6] = {0, 0, 16, 18, 24, 26};

  // --- Component records -------------------------------------------------------

  // The shared parts of component records. Each writer takes the format
  // version; a part that the version does not have is written as nothing.
  using RegAddrBytes = std::array<unsigned char, 16>;
  static constexpr size_t kCmpHeadSize = 8;
  static constexpr size_t kCtrlCmpInfSize = 16;
  static constexpr size_t kDispCmpInfSize = 8;
  static constexpr size_t kRegGradeCtrlSize = 40;
  static constexpr size_t kCmpExCtrlSize = 44;
  static constexpr size_t kRegOffsetHeadSize = 8;
  static constexpr size_t kCmpIdListSize = 8;
  static constexpr size_t kDigitTraitSize = 28;
  static constexpr size_t kCmpSoundSize = 16;
  static constexpr size_t kCsvSettingsSize = 60;

  // Visibility / enable condition.
  struct CmpCond {
    uint8_t flags = 0;
    uint8_t op = 0;
    uint16_t unused = 0;
    int32_t value = 0, low = 0, high = 0;
    RegAddrBytes addr{};
    uint32_t grade = 0;
    uint32_t right = 0;
  };
  // Extended operation control. The label, when given, is written as a label
  // text block and its offset stored at +36; labelOffset stores a value as
  // given instead (0, past the end).
  struct CmpExCtrl {
    uint32_t flags = 0;
    int32_t minPress = 0;
    int32_t confirmTime = 0;
    RegAddrBytes notifyAddr{};
    uint16_t macro = 0;
    std::array<unsigned char, 6> unused{};
    std::optional<std::u16string> label{};
    TextRect labelRect{};
    TextFont labelFont{};
    std::optional<uint32_t> labelOffset{};
    int32_t notifyValue = 0;
  };
  // Index registers: count (default: the addresses'), slot mask, addresses.
  struct CmpRegOffset {
    uint32_t mask = 0;
    std::vector<RegAddrBytes> addrs{};
    std::optional<uint32_t> count{};
  };
  // One offset word of a control-block record: the block written and pointed
  // at, or (offset set) the word stored as given with no block written.
  template <class T>
  struct CmpBlock {
    std::optional<T> block{};
    std::optional<uint32_t> offset{};
  };
  struct CmpCtrl {
    CmpBlock<CmpCond> visibility{}, enable{};
    CmpBlock<CmpExCtrl> exCtrl{};
    CmpBlock<CmpRegOffset> regOffset{};
  };
  struct CmpDispCtrl {
    CmpBlock<CmpCond> visibility{};
    CmpBlock<CmpRegOffset> regOffset{};
  };
  // Numeric format record. P1..P4 are written as floats for types 5 and 6
  // above format 23, else as signed integers.
  struct CmpDigit {
    uint8_t type = 0;
    uint8_t scaling = 0;
    uint8_t intDigits = 0;
    uint8_t fracDigits = 0;
    std::array<double, 4> p{};
    TextFont font{};
  };
  // Sound record: clip number (-1 none) and 12 further bytes.
  struct CmpSound {
    int32_t clip = -1;
    std::array<unsigned char, 12> rest{};
  };
  // CSV settings record of a history file.
  struct CsvSettings {
    uint32_t flags = 0;  // bit 0 fixed file, 1 milliseconds, 2 scrambled, 3 name register
    std::string name{};  // up to 32 bytes, NUL-padded
    uint32_t limit = 0;
    uint32_t blockSize = 0;
    RegAddrBytes nameReg{};
  };

  // Two-state components. A face id (vector symbol, picture or text) is the
  // value as given or, with record set, the offset of that record written as
  // a block of the component (record is called with the offset it takes),
  // plus lead (a symbol whose shapes stand ahead of it).
  static constexpr size_t kTwoStateSize = 20;
  struct CmpFaceId {
    uint32_t id = 0;
    std::function<Bytes(uint32_t at)> record{};
    uint32_t lead = 0;
  };
  // An id list: its 8-byte head {count, entries offset} and the entries, as
  // blocks; offset stores the part's word as given and writes no list.
  struct CmpFaceList {
    std::vector<CmpFaceId> entries{};
    std::optional<uint32_t> count{};
    std::optional<uint32_t> offset{};
  };
  // The 20-byte part: text kind, unused byte, key code, the offsets of the
  // symbol and picture lists (absent: 0), the OFF and ON text ids.
  struct CmpTwoState {
    uint16_t textKind = 0;
    uint8_t unused = 0;
    uint8_t key = 0;
    std::optional<CmpFaceList> symbols{}, pictures{};
    CmpFaceId texts[2]{};
  };
  // Class parts behind the two-state part. The sound record is written from
  // format 24, the control blocks above 24, whether given or not.
  struct CmpLamp {
    uint32_t mode = 0;
    uint32_t period = 0;
    CmpDispCtrl ctrl{};
  };
  struct CmpBitSet {
    uint16_t unused = 0;
    uint16_t mode = 0;
    CmpSound sound{};
    CmpCtrl ctrl{};
  };
  struct CmpBitSwitch {
    RegAddrBytes write{};
    uint16_t mode = 0;
    CmpSound sound{};
    CmpCtrl ctrl{};
  };
  // Shapes 0x101..0x106: the record head, the 8-byte pen and the class part
  // of the type (polyline: u8 last-point arrow, u8 first-point arrow, u16
  // count, points; arc: i16 start, i16 end; rectangle: brush, i32 radius;
  // polygon: brush, u32 count, points; pie: brush, i16 start, i16 end;
  // ellipse: brush). Another type gets the pen only. count stores a point
  // count instead of the points' number (u16 for the polyline).
  static constexpr size_t kShapePenSize = 8;
  static constexpr size_t kShapeBrushSize = 12;
  struct ShapePen {
    uint8_t style = 1;
    uint8_t style2 = 0;
    uint16_t width = 1;
    uint32_t color = 1;
  };
  struct ShapeBrush {
    uint32_t style = 0;
    uint32_t color1 = 0;
    uint32_t color2 = 0;
  };
  struct ShapePoint {
    int16_t x = 0, y = 0;
  };
  struct Shape {
    int32_t type = 0x106;
    int16_t left = 0, top = 0, right = -1, bottom = -1;  // the head (not in shapePart)
    ShapePen pen{};
    ShapeBrush brush{};
    int16_t start = 0, end = 0;
    int32_t radius = 0;
    uint8_t lastArrow = 0, firstArrow = 0;
    std::vector<ShapePoint> points{};
    std::optional<uint32_t> count{};
  };
  // The pen and the class part.
  static Bytes shapePart(const Shape& s);
  // Head, pen and class part.
  static Bytes shapeRecord(const Shape& s);
  // The window entry of a shape component (its record behind the window).
  static WinEntry shapeEntry(const Shape& s) { return WinEntry{s.type, shapeRecord(s)}; }

  // Vector symbols: u16 design width, u16 design height, u32 entry count, then
  // {u16 type, i16 offset of the shape's record from the symbol record} per
  // entry. A shape entry writes its record with the symbol: behind the
  // entries, or with before set ahead of the symbol record (a negative
  // offset); offset stores an entry's offset as given and writes no shape.
  // type defaults to the shape's type.
  static constexpr size_t kSymbolHeadSize = 8;
  static constexpr size_t kSymbolEntrySize = 4;
  struct SymbolEntry {
    std::optional<uint16_t> type{};
    std::optional<Shape> shape{};
    bool before = false;
    std::optional<int16_t> offset{};
  };
  struct Symbol {
    uint16_t width = 0, height = 0;
    std::vector<SymbolEntry> entries{};
    std::optional<uint32_t> count{};  // the stored count instead of the entries' number
  };
  // The shapes written ahead, the symbol record at lead, its entries and the
  // shapes behind. Offsets are relative, so the bytes fit any place.
  struct SymbolBytes {
    Bytes bytes;
    uint32_t lead = 0;
  };
  static SymbolBytes symbolRecord(const Symbol& s);
  // The face id of a symbol record (two-state symbol lists).
  static CmpFaceId symbolFace(const Symbol& s);

  // Tick scales (ProjectBuilderScales.cpp), the same at every format
  // version: behind the head the 8-byte pen, then the straight scale's
  // (0x10A) u16 divisions and u16 direction (bit 0: vertical lines) or the
  // curved scale's (0x10B) u16 divisions, u16 tick length, i16 start and i16
  // end angle.
  static constexpr size_t kLinearScaleSize = 4;
  static constexpr size_t kCurveScaleSize = 8;
  struct LinearScale {
    ShapePen pen{};
    uint16_t divisions = 0;
    uint16_t direction = 0;
  };
  struct CurveScale {
    ShapePen pen{};
    uint16_t divisions = 0;
    uint16_t tickLength = 0;
    int16_t start = 0, end = 0;
  };
  static Bytes linearScalePart(const LinearScale& s);
  static Bytes curveScalePart(const CurveScale& s);

  // The message board 0x30A: behind the head, the 20-byte part of the
  // background brush (i32 style, colour 1, colour 2), u32 frame width and
  // u32 frame colour.
  static constexpr size_t kMsgBoardSize = 20;
  struct MsgBoard {
    ShapeBrush brush{};
    uint32_t frameWidth = 0;
    uint32_t frameColor = 0;
  };
  static Bytes msgBoardPart(const MsgBoard& m);

  // Window components behind the head and the major register (the indirect
  // window's 0x601 window-number register, the direct window's 0x602
  // control bit): the direct window's i16 window number and u16 spare, the
  // display control blocks (above 24), then above 25 the u32 flags (bit 0:
  // the position register is used) and the 16-byte position register (x,
  // then y), written whether used or not.
  static constexpr size_t kWinCmpNumberSize = 4;
  static constexpr size_t kWinCmpTailSize = 20;
  static constexpr uint32_t kWinCmpPosReg = 0x1;
  struct CmpSubWindow {
    int16_t window = 0;  // direct window only
    uint16_t spare = 0;  // direct window only
    CmpDispCtrl ctrl{};
    uint32_t flags = 0;
    RegAddrBytes position{};
  };
  // The flags and the position register; empty at format 25 and below.
  static Bytes winCmpTail(int32_t version, uint32_t flags, const RegAddrBytes& position);

  // The date and time display 0x20B: the multi-state part (u16 state count,
  // u8 text kind, u8 key, u32 symbol and picture list offsets as given, one
  // u32 text id per entry of textIds; states overrides the count), then the
  // text rectangle, font, u32 date mode, s16 separator, 2 unused bytes, u32
  // time mode, u32 options and the display control blocks (above 24).
  struct CmpDateTime {
    std::optional<uint16_t> states{};
    uint8_t textKind = 0, key = 0;
    uint32_t symbols = 0, pictures = 0;
    std::vector<uint32_t> textIds{};
    TextRect textRect{};
    TextFont font{};
    uint32_t dateMode = 0;
    int16_t separator = '/';
    uint32_t timeMode = 0;
    uint32_t options = 0;
    CmpDispCtrl ctrl{};
  };
  static constexpr size_t kDateTimeSize = 32;
  static Bytes dateTimePart(int32_t version, const CmpDateTime& d);

  // The multi-state part: u16 state count (states overrides the number of
  // texts), u8 text kind, u8 key code, the offsets of the symbol and picture
  // id lists (absent: 0), one u32 text id per entry of texts (12 + 4 N).
  struct CmpMultiState {
    std::optional<uint16_t> states{};
    uint8_t textKind = 0, key = 0;
    std::optional<CmpFaceList> symbols{}, pictures{};
    std::vector<CmpFaceId> texts{};
  };
  static Bytes cmpMultiState(int32_t version, uint16_t states, uint8_t textKind, uint8_t key, uint32_t symbols,
                             uint32_t pictures, const std::vector<uint32_t>& textIds);
  // The multi-state lamp 0x202 behind the multi-state part: one s32 state
  // value each, then the display control blocks (above 24).
  struct CmpMultiLamp {
    std::vector<int32_t> values{};
    CmpDispCtrl ctrl{};
  };
  // The value lists, list input 0x30F and drop-down list 0x310, behind the
  // multi-state part (ProjectBuilderList.cpp): one s32 value per row, the
  // write register, the sound (from 24), the control blocks (above 24; at 24
  // the 16 bytes `unread` stand in their place, below 24 they come without
  // the sound), the pop-up height, the selection, background and frame
  // colours, and the row spacing (above 25).
  struct CmpValueList {
    std::vector<int32_t> values{};
    RegAddrBytes write{};
    CmpSound sound{};
    CmpCtrl ctrl{};
    std::array<unsigned char, 16> unread{};
    int32_t popupHeight = 0;
    uint32_t selColor = 0, bgColor = 0, frameColor = 0;
    int32_t spacing = 0;
  };
  // The moving component 0x205 behind the multi-state part: u32 mode, the
  // first range; above 24 the display control blocks, u32 options and the
  // limit register; from 26 the second range. A range is s32 upper value,
  // lower value, upper offset, lower offset.
  struct CmpMoveRange {
    int32_t upper = 0, lower = 0, upperOffset = 0, lowerOffset = 0;
  };
  struct CmpMove {
    uint32_t mode = 0;
    CmpMoveRange first{}, second{};
    CmpDispCtrl ctrl{};
    uint32_t options = 0;
    RegAddrBytes limit{};
  };
  // Gauges (ProjectBuilderGauge.cpp). The scale and label records inside
  // the bar graph and the dial meter.
  struct GaugeScale {
    uint32_t flags = 0;  // bit 0 present, bit 1 base line, bits 3-4 side
    uint32_t colour = 0;
    int32_t mains = 0, subs = 0, mainLength = 0, subLength = 0;
  };
  struct GaugeLabels {
    uint32_t flags = 0;  // bit 0 shown
    TextFont font{};
    uint32_t spare = 0;
    int32_t digits = 0;
  };
  // The bar graph 0x208 behind the message part, for the version: the
  // 48-byte part, above 18 the two register addresses, above 24 the display
  // control blocks, above 25 the shape block and the scale records.
  struct CmpBar {
    uint8_t direction = 0, flags = 0;
    uint32_t fill = 0, background = 0, frame = 0, lowColour = 0;
    int32_t high = 0, low = 0, maximum = 0, minimum = 0;
    uint32_t vect = 0, picture = 0, highColour = 0;
    RegAddrBytes limit{}, range{};
    CmpDispCtrl ctrl{};
    uint32_t shapeFlags = 0;
    int32_t bias = 0, target = 0, tolerance = 0;
    uint32_t targetColour = 0;
    int32_t holeWidth = 0, holeHeight = 0;
    int16_t start = 0, end = 0;
    GaugeScale scale{};
    GaugeLabels labels{};
  };
  // The dial meter 0x207 behind the message part, for the version: the
  // 20-byte part, above 24 the display control blocks, the flags and the
  // limit register, above 25 the scale records, the range block, the
  // needle block and, with flag bit 8, the face block.
  struct CmpDial {
    uint32_t style = 0;
    int16_t start = 0, end = 0;
    uint32_t colour = 0;
    int32_t minimum = 0, maximum = 0;
    CmpDispCtrl ctrl{};
    uint32_t flags = 0;  // bit 0 limit register, bit 8 face block
    RegAddrBytes limit{};
    GaugeScale scale{};
    GaugeLabels labels{};
    uint32_t bandFlags = 0;  // bit 0 draw, bit 1 band-limit register
    int32_t high = 0, low = 0, thickness = 0, outerRadius = 0;
    uint32_t highColour = 0, lowColour = 0, normalColour = 0;
    RegAddrBytes bandLimit{};
    uint32_t needleFlags = 0;  // bits 0-3 type, bit 4 hub, bits 8-15 width
    int32_t lengthLimit = 0, hubDiameter = 0;
    uint32_t hubColour = 0;
    uint32_t vect = 0, picture = 0;
  };
  // The path animation 0x206 behind the multi-state part: u16 point count
  // (count overrides the points' number), s16 x and y per point, then the
  // display control blocks (above 24).
  struct CmpAnimate {
    std::vector<ShapePoint> points{};
    std::optional<uint16_t> count{};
    CmpDispCtrl ctrl{};
  };

  static Bytes cmpTwoState(int32_t version, uint16_t textKind, uint8_t unused, uint8_t key, uint32_t symbols,
                           uint32_t pictures, uint32_t text0, uint32_t text1);
  // The face id of a label text record.
  static CmpFaceId labelFace(const TextRect& r, const TextFont& f, const std::u16string& text);

  static Bytes cmpRecHead(int32_t version, int16_t left, int16_t top, int16_t right, int16_t bottom);
  static Bytes cmpRegAddr(int32_t version, const RegAddrBytes& addr);
  static Bytes regGradeCtrl(int32_t version, const CmpCond& c);
  // labelAt: the offset stored at +36 (c.labelOffset wins when set).
  static Bytes cmpExCtrl(int32_t version, const CmpExCtrl& x, uint32_t labelAt);
  static Bytes regOffset(int32_t version, const CmpRegOffset& r);
  // The four (two) words as given; empty at format 24 and below.
  static Bytes ctrlCmpInf(int32_t version, uint32_t vis, uint32_t enb, uint32_t ex, uint32_t idx);
  static Bytes dispCmpInf(int32_t version, uint32_t vis, uint32_t idx);
  static Bytes cmpIdList(int32_t version, uint32_t count, uint32_t offset);
  static Bytes digitTrait(int32_t version, const CmpDigit& d);
  // Empty below format 24.
  static Bytes cmpSound(int32_t version, const CmpSound& s);
  static Bytes csvSettings(int32_t version, const CsvSettings& s);

  // Trend channels and the grid (ProjectBuilderTrend.cpp). A channel record
  // is kind 1 (44 bytes: curves and table columns) or kind 2 (60 bytes: X-Y
  // pairs, with the second limit pair and 8 trailing bytes). The style word
  // and the limit register are read from format 25: below, the writer
  // stores them 0. Float and double channels hold their limits as the bits
  // of single floats (floatBits).
  static constexpr size_t kChannelSize1 = 44;
  static constexpr size_t kChannelSize2 = 60;
  static constexpr size_t kGridSize = 20;
  struct GraphChannel {
    uint8_t unused = 0;
    uint8_t type = 0;      // 0 s16, 1 u16, 2 s32, 3 u32, 4 float, 5 double
    uint8_t padByte = 0;   // stored as given; the reader derives the pad
    uint8_t multByte = 0;  // stored as given; the reader takes the kind
    int32_t upper = 0, lower = 0;
    int32_t upper2 = 0, lower2 = 0;  // kind 2 only
    ShapePen pen{};
    uint32_t style = 0;
    RegAddrBytes limitReg{};
    uint32_t nodeColor = 0;
    std::array<unsigned char, 8> tail{};  // kind 2 only
  };
  // Style word: bit 0 limits from the register, bits 8..11 node type, 12..15
  // link type, 16..19 node size, bit 31 a table column with a title.
  static constexpr uint32_t channelStyle(int node, int link, int size, bool limitReg = false, bool titled = false) {
    return (limitReg ? 1u : 0u) | (static_cast<uint32_t>(node) & 0xF) << 8 | (static_cast<uint32_t>(link) & 0xF) << 12 |
           (static_cast<uint32_t>(size) & 0xF) << 16 | (titled ? 0x80000000u : 0u);
  }
  // A table column's pen words: the title text id (a label text offset),
  // then digits and decimals in the low two bytes.
  static ShapePen columnTitle(uint32_t textId, uint8_t digits, uint8_t decimals);
  static int32_t floatBits(float v);
  static Bytes graphChannel(int32_t version, int kind, const GraphChannel& c);
  // Grid: rows, columns, the pen, background colour (0: no fill).
  struct Grid {
    uint32_t rows = 0, cols = 0;
    ShapePen pen{};
    uint32_t background = 0;
  };
  static Bytes gridRecord(const Grid& g);

  // The 4-byte scroll record of the scrolling lamps, at an offset their
  // record gives: u8 direction (0 right, 1 left, 2 down, 3 up), u8 step in
  // pixels, u16 period in gui ticks.
  static constexpr size_t kCmpScrollSize = 4;
  struct CmpScroll {
    uint8_t direction = 0;
    uint8_t step = 0;
    uint16_t period = 0;
  };
  static Bytes cmpScroll(const CmpScroll& s);
  // The scrolling lamps (ProjectBuilderScroll.cpp): the bit lamp 0x20A
  // behind the two-state part and the word lamp 0x209 behind the multi-state
  // part (first one s32 state value each), then the scroll record and the
  // display control blocks (above 24).
  struct CmpScrollLamp {
    CmpScroll scroll{};
    CmpDispCtrl ctrl{};
  };
  struct CmpWordScrollLamp {
    std::vector<int32_t> values{};
    CmpScroll scroll{};
    CmpDispCtrl ctrl{};
  };

  // Timer components 0xFF01..0xFF03 (ProjectBuilderTimers.cpp). The record
  // is u32 record word and u32 absolute offset of the 28-byte timer block:
  // u32 interval (gui ticks), u8 trigger mode (0/1 from the window's
  // opening, 2 at close, 3 on the trigger bit), u8 delayed start, u8
  // trigger flags (bit 0 level, bit 1 keep the bit), u8 spare, the 16-byte
  // trigger bit, u32 repeat count. The kind data follows the block: source
  // and target (0xFF01), the macro request word (0xFF02), target and i32
  // kind, step, limit, lower bound, direction (0xFF03).
  static constexpr size_t kTimerRecordSize = 8;
  static constexpr size_t kTimerBlockSize = 28;
  struct Timer {
    int32_t type = 0xFF02;
    uint32_t word = 0;
    uint32_t interval = 1;
    uint8_t mode = 0;
    uint8_t delayed = 0;
    uint8_t flags = 0;
    uint8_t spare = 0;
    RegAddrBytes trigger{};
    uint32_t repeat = 0;
    RegAddrBytes source{};                // 0xFF01
    RegAddrBytes target{};                // 0xFF01, 0xFF03
    uint32_t macro = 0;                   // 0xFF02: the request word
    std::array<int32_t, 5> modeSet{};     // 0xFF03: kind, step, limit, lower bound, direction
    std::optional<uint32_t> blockOffset;  // stored as given, no block written
    std::optional<Bytes> kindData;        // in place of the type's kind data
  };
  // The record for file offset at: the record, the block right behind it,
  // then the kind data.
  static Bytes timerRecord(uint32_t at, const Timer& t);
  static WinEntry timerEntry(const Timer& t);

  // The static text's part (0x109): the kind byte, 3 unused bytes, then
  // the text record in place; text writes it for the offset it takes (none:
  // no bytes).
  struct CmpStaticText {
    uint8_t kind = 0;
    std::array<uint8_t, 3> unused{};
    std::function<Bytes(uint32_t at)> text{};
  };

  // --- Data entry (ProjectBuilderEntry.cpp) ----------------------------------
  // The 16-byte keypad block: flags (bit 0 valid), window, placements.
  struct CmpKeyWin {
    uint32_t flags = 1;
    int32_t window = -1;
    int32_t horz = 0;
    int32_t vert = 0;
  };
  // The entry part behind the two-state part: trigger register (written at
  // every format), edit rectangle relative to the component.
  struct CmpEntry {
    RegAddrBytes trigger{};
    int16_t x1 = 0, y1 = 0, x2 = -1, y2 = -1;
  };
  // The format-26 tail: keypad block (none: offset 0), write register,
  // entry-order number.
  struct CmpEntryTail {
    std::optional<CmpKeyWin> keyWin{};
    RegAddrBytes write{};
    uint32_t seqNo = 0;
  };
  // The numeric entry's class part (0x306, also 0x203 from format 8):
  // options and limit register from format 19, colours from 24, then sound,
  // control blocks and the tail as the format has them.
  struct CmpDigitSet {
    CmpDigit digit{};
    uint32_t opts = 0;
    RegAddrBytes limit{};
    uint32_t upColor = 0, downColor = 0;
    CmpSound sound{};
    CmpCtrl ctrl{};
    CmpEntryTail tail{};
    bool withTail = true;  // false: the tail is written on its own (entryTail)
  };
  // --- end data entry

  // --- Text entry and notepad (ProjectBuilderText.cpp) ------------------------
  // The text entry's class part (0x307): font, textOpts from format 22,
  // then sound, control blocks and the format-26 tail.
  struct CmpTextSet {
    TextFont font{};
    uint32_t opts = 0;
    CmpSound sound{};
    CmpCtrl ctrl{};
    CmpEntryTail tail{};
    bool withTail = true;  // false: the tail is written on its own (entryTail)
  };
  // The notepad's class part (0x30B): font, u16 lines, u16 characters per
  // line, textOpts from format 22 (top byte: shown lines), then as above.
  struct CmpNotepad {
    TextFont font{};
    uint16_t lines = 0;
    uint16_t perLine = 0;
    uint32_t opts = 0;
    CmpSound sound{};
    CmpCtrl ctrl{};
    CmpEntryTail tail{};
    bool withTail = true;
  };
  // --- end text entry and notepad

  // A component record assembled in file order for the offset it will take:
  // the parts in sequence, then the blocks they point at, each after the one
  // before. CmpRecord::entry gives the window entry that writes it.
  class CmpRecord {
   public:
    explicit CmpRecord(int32_t version) : version_(version) {}
    int32_t version() const { return version_; }

    CmpRecord& head(int16_t left, int16_t top, int16_t right, int16_t bottom);
    CmpRecord& regAddr(const RegAddrBytes& addr);
    CmpRecord& u8(uint8_t v);
    CmpRecord& u16(uint16_t v);
    CmpRecord& u32(uint32_t v);
    CmpRecord& raw(const Bytes& b);
    CmpRecord& ctrl(const CmpCtrl& c);  // nothing at format 24 and below
    CmpRecord& dispCtrl(const CmpDispCtrl& c);
    CmpRecord& sound(const CmpSound& s);  // nothing below format 24
    CmpRecord& digit(const CmpDigit& d);
    // List head here, its entries as a block (count overrides the stored
    // count; offset stores the word as given and writes no entries).
    CmpRecord& idList(const std::vector<uint32_t>& entries, std::optional<uint32_t> count = std::nullopt,
                      std::optional<uint32_t> offset = std::nullopt);
    // A label text block; its offset is stored here as a u32.
    CmpRecord& labelRef(const TextRect& r, const TextFont& f, const std::u16string& text);
    // The two-state part and the class parts of the bit lamp (0x201), the
    // bit set button (0x301) and the bit switch (0x303), for the version.
    CmpRecord& twoState(const CmpTwoState& t);
    CmpRecord& lamp(const CmpLamp& l);
    CmpRecord& bitSet(const CmpBitSet& b);
    CmpRecord& bitSwitch(const CmpBitSwitch& b);
    // A shape's pen and class part (shapePart).
    CmpRecord& shape(const Shape& s);
    // A symbol record written as a block; the offset of its record here as a u32.
    CmpRecord& symbolRef(const Symbol& s);
    // The message board's part (0x30A).
    CmpRecord& msgBoard(const MsgBoard& m);
    // The pen and class part of the straight (0x10A) and curved (0x10B) scales.
    CmpRecord& linearScale(const LinearScale& s);
    CmpRecord& curveScale(const CurveScale& s);
    // Value and clock displays (ProjectBuilderDisplays.cpp): the legacy
    // numeric display's format record (0x203), the legacy text display's
    // font (0x204), the date and time display's parts (0x20B).
    CmpRecord& digitDisp(const CmpDigit& d);
    CmpRecord& textDisp(const TextFont& f);
    CmpRecord& dateTime(const CmpDateTime& d);
    // The multi-state part and the class part of the multi-state lamp (0x202).
    CmpRecord& multiState(const CmpMultiState& m);
    CmpRecord& multiLamp(const CmpMultiLamp& l);
    // The value lists' part (0x30F, 0x310) for the version.
    CmpRecord& valueList(const CmpValueList& l);
    // The class parts of the scrolling lamps (0x20A, 0x209).
    CmpRecord& scrollLamp(const CmpScrollLamp& l);
    CmpRecord& wordScrollLamp(const CmpWordScrollLamp& l);
    // The class parts of the moving component (0x205) and the path
    // animation (0x206), for the version (ProjectBuilderMotion.cpp).
    CmpRecord& move(const CmpMove& m);
    CmpRecord& animate(const CmpAnimate& a);
    // The gauges' class parts (ProjectBuilderGauge.cpp): the bar graph (0x208).
    CmpRecord& bar(const CmpBar& b);
    // The dial meter (0x207).
    CmpRecord& dial(const CmpDial& d);
    // The scale and label records of both (44 bytes).
    CmpRecord& gaugeScale(const GaugeScale& s, const GaugeLabels& l);

    // The class parts of the direct (0x602) and indirect (0x601) windows.
    CmpRecord& directWindow(const CmpSubWindow& w);
    CmpRecord& indirectWindow(const CmpSubWindow& w);

    // The static items' parts (ProjectBuilderStatics.cpp): the static text
    // (0x109); a u32 face word, as given or the offset of its record written
    // as a block: the picture number (0x108), the vector map's position (0x107).
    CmpRecord& staticText(const CmpStaticText& t);
    CmpRecord& faceRef(const CmpFaceId& f);
    // Trend channel and grid records written as blocks, their offsets here
    // as u32 (ProjectBuilderTrend.cpp); the channel for the record's version.
    CmpRecord& channelRef(int kind, const GraphChannel& c);
    CmpRecord& gridRef(const Grid& g);

    // Data entry (ProjectBuilderEntry.cpp): the entry part, the format-26
    // tail (nothing below 26) and the numeric entry's class part.
    CmpRecord& entryPart(const CmpEntry& e);
    CmpRecord& entryTail(const CmpEntryTail& t);
    CmpRecord& digitSet(const CmpDigitSet& d);

    // Text entry and notepad class parts (ProjectBuilderText.cpp).
    CmpRecord& textSet(const CmpTextSet& t);
    CmpRecord& notepad(const CmpNotepad& n);

    // The bytes for file offset at.
    Bytes bytes(uint32_t at) const;
    // Bytes of the in-sequence parts (the blocks start there).
    size_t partsSize() const;
    WinEntry entry(int32_t type) const;

   private:
    // Where a record is being written: the parts in sequence, the blocks
    // behind them; block() appends one and gives its file offset.
    struct Out {
      Bytes parts;
      Bytes tail;
      uint32_t tailAt = 0;
      uint32_t partsAt = 0;  // the record's own offset
      uint32_t block(const Bytes& b);
    };
    struct Op {
      size_t size;  // bytes the op adds to the parts
      std::function<void(Out&)> write;
    };
    CmpRecord& add(size_t size, std::function<void(Out&)> write);
    // A face id written (its record as a block) and an id list.
    static uint32_t faceWord(Out& o, const CmpFaceId& f);
    static uint32_t listWord(Out& o, const std::optional<CmpFaceList>& l);

    int32_t version_;
    std::vector<Op> ops_;
  };

  // --- The file --------------------------------------------------------------

  // Parts of the file, for the offsets of a built image.
  enum class Part {
    StartArea,
    SegmentTable,
    SystemSegment,
    Network,
    LinkTable,
    CountBlock,
    TaskBar,
    Settings,
    StrLibTable,
    WindowTable,
    MacroTable,
    MapTable,
    StationMap,
    CodeMap,
    ExMemMap,
    SoundMap,
    CodeMap2,
    Count
  };
  static const char* partName(Part p);

  // Offset fields of the file, for damage.
  enum class Ref {
    SegmentTable,  // start area +20
    Segment,       // segment table entry i
    System,        // system segment entry i
    Map,           // map table entry i
    Link,          // link table entry i
    StrLib,
    Window,
    Macro,
    Account,  // settings +372 + 4i
  };

  class Image {
   public:
    const Bytes& bytes() const { return bytes_; }
    uint64_t size() const { return bytes_.size(); }
    // Where a part starts; 0 for a part that was not written.
    uint32_t offsetOf(Part p) const { return parts_[static_cast<size_t>(p)]; }
    uint32_t linkOffset(size_t i) const { return i < links_.size() ? links_[i] : 0; }
    // The settings bytes as written (gated fields cleared, offsets patched).
    const unsigned char* settingsBytes() const { return bytes_.data() + offsetOf(Part::Settings); }

    // File position of an offset field; nullopt when the file has no such field.
    std::optional<uint64_t> fieldAt(Ref r, uint32_t i = 0) const;
    uint32_t u32At(uint64_t pos) const;

    // Damage for tests and fuzz seeds. Each returns false (image unchanged)
    // when the place does not lie in the image.
    // Appends a record (a picture record, say) at the end of the file and
    // returns its offset.
    uint32_t append(const Bytes& record);
    bool truncateAt(uint64_t size);
    bool setU32(uint64_t pos, uint32_t v);
    // The count of a table: its count word, and for the window table (which
    // has none) the window count at +8 of the settings.
    bool setCount(Part table, uint32_t n);
    // Points an offset field at the end of the file plus beyond.
    bool pointPastEnd(Ref r, uint32_t i = 0, uint32_t beyond = 0);

   private:
    friend class ProjectBuilder;
    Bytes bytes_;
    std::array<uint32_t, static_cast<size_t>(Part::Count)> parts_{};
    std::vector<uint32_t> links_;
  };

  Image build() const;

  // --- Background objects: bit alarms ------------------------------------------

  // A bit alarm item: the bit's address, level, text kind (1 label, 2 library,
  // 3 picture; another value: no text record), beep length, the text record of
  // its kind, then from format 24 the sound record and from 25 the 32-byte
  // group block (group first). A library text's tables and a picture's bitmap
  // follow the item's own fields.
  struct AlarmItem {
    RegAddrBytes addr{};
    uint8_t level = 1;
    uint8_t textKind = 1;
    uint16_t beepLength = 0;
    TextRect rect{0, 0, 99, 15};
    TextFont font{};
    std::u16string label;  // kind 1
    LibText library{};     // kind 2; its rect and font are the item's
    Bytes bitmap{};        // kind 3
    CmpSound sound{};
    int32_t group = 0;
    std::array<unsigned char, 28> groupRest{};
  };
  static constexpr size_t kAlarmHeadSize = 20;
  static constexpr size_t kAlarmGroupSize = 32;
  static Bytes alarmItem(uint32_t at, int32_t version, const AlarmItem& a);
  // A background list: u32 n, n offsets, then the trailer words (the event
  // list's print format).
  static Bytes backgroundList(const std::vector<uint32_t>& offsets, const std::vector<uint32_t>& trailer = {});
  // Alarms are written after everything else, the alarm list first; its
  // offset goes to word 2 of the count block (file offset +12), or the word
  // given to setAlarmListStored.
  void addAlarm(const AlarmItem& a) { alarms_.push_back(a); }
  void setAlarmListStored(uint32_t v) { alarmListStored_ = v; }

  // --- Picture records ---------------------------------------------------------

  // An internal picture record. pixels are the unpacked rows, each
  // ((width x bpp + 31) >> 5) << 2 bytes; compression 1 and 2 pack them
  // here. The palette (colour values of the target depth, the larger of
  // projectBits and bpp) is written exactly when bpp is below the target:
  // 4 bytes (entries 0 and 1 as nibbles) in a four-bit project, else 2^bpp
  // words, missing entries 0. alpha: width x height bytes, written with
  // alpha byte 2 when non-empty.
  struct Picture {
    uint16_t width = 0, height = 0;
    uint8_t bpp = 8;
    uint8_t compression = 0;  // 0 raw, 1 LZW, 2 run-length
    Bytes pixels;
    std::vector<uint32_t> palette;
    Bytes alpha;
  };
  static Bytes pictureRecord(const Picture& p, int projectBits);
  // The face id of an internal picture record (two-state components).
  static CmpFaceId pictureFace(const Picture& p, int projectBits);
  // Compression 3: width and height of the GIF's screen, then its bytes.
  static Bytes gifPictureRecord(uint16_t width, uint16_t height, const Bytes& gif);
  // The 44-byte external record; the name is cut at 32 bytes.
  static Bytes exflRecord(uint32_t storage, std::string_view name);
  // Compression 1: clear code first, a clear code whenever the table fills,
  // the end code last.
  static Bytes lzwEncode(const Bytes& data);
  // Compression 2, PCX style: runs of up to 63, a byte of 0xC0 or above as a
  // run of one; 16 bits as the high plane, then the low plane.
  static Bytes rleEncode(const Bytes& data, int bpp);

  // --- Background objects: events ----------------------------------------------

  // An event item: the 44-byte head, the text record of its kind (a library
  // text's tables and a picture's bitmap follow the item's own fields), then
  // from format 24 the sound record and the range, from 25 the 32-byte block
  // (group at +0, beep length at +16).
  struct EventItem {
    RegAddrBytes addr{};
    uint8_t printFlags = 0;
    uint8_t condition = 1;
    int16_t value = 0;
    uint8_t textKind = 1;  // 1 label, 2 library, 3 picture; another: no text record
    uint8_t actions = 0;   // bit 0 window, 1 write, 2 macro, 3 window at the start
    int16_t window = 0;
    uint16_t macro = 0;
    int16_t writeValue = 0;
    RegAddrBytes writeAddr{};
    TextRect rect{0, 0, 99, 15};
    TextFont font{};
    std::u16string label;  // kind 1
    LibText library{};     // kind 2; its rect and font are the item's
    Bytes bitmap{};        // kind 3
    CmpSound sound{};
    int32_t rangeLow = 0;
    int32_t rangeHigh = 0;
    int32_t group = 0;
    int32_t beepLength = 0;
  };
  static constexpr size_t kEventHeadSize = 44;
  static constexpr size_t kEventBlockSize = 32;
  static Bytes eventItem(uint32_t at, int32_t version, const EventItem& e);
  // Events are written last: the event list (n, offsets, print format),
  // then the items; its offset goes to word 1 of the count block (+8).
  void addEvent(const EventItem& e) { events_.push_back(e); }
  void setEventPrintFormat(uint32_t v) { eventPrintFormat_ = v; }

  // --- Macro table entries -----------------------------------------------------

  // One entry of the macro table: the plug-in's file number (the n of
  // "./macro_<n>.so"), then eight blocks in this order: inputs bits, bytes,
  // words, double words, then the outputs the same way. A block is its u16
  // element count (the kind's buffer area: bits one byte each, bytes, 16-bit
  // or 32-bit words), u16 address count and the 16-byte addresses. Byte 14
  // of an address is its format (bit 3: written back, never read).
  static constexpr int kMacroBlocks = 8;
  enum MacroBlockIndex : int { kMacroInBits = 0, kMacroInBytes, kMacroInWords, kMacroInDwords, kMacroOutBits };
  static constexpr size_t kMacroHeadSize = 4;
  static constexpr size_t kMacroBlockHeadSize = 4;
  struct MacroBlock {
    uint16_t elements = 0;
    std::vector<RegAddrBytes> addrs{};
    std::optional<uint16_t> count{};  // the stored address count instead of addrs' number
  };
  struct MacroEntry {
    uint32_t file = 0;
    std::array<MacroBlock, kMacroBlocks> blocks{};
  };
  static Bytes macroRecord(const MacroEntry& m);
  // The entry appended and pointed at by the next macro table slot.
  void addMacro(const MacroEntry& m) { addMacro(macroRecord(m)); }

 private:
  int32_t version_;
  std::array<unsigned char, 8> startCode_{};
  uint32_t startReserved_ = 0;
  uint32_t checksum_ = 0;
  uint32_t ip_ = 0, gateway_ = 0, netmask_ = 0;
  uint16_t netReserved_ = 0;
  int16_t station_ = 0;
  std::vector<Link> links_;
  uint32_t skipped_ = 0;
  std::array<uint32_t, 6> counts_{};
  std::array<unsigned char, kTaskBarSize> taskBar_{};
  std::optional<TaskBar> taskBarDef_;
  Settings settings_;
  std::vector<std::optional<Bytes>> strLib_;
  struct WindowSlot {
    std::optional<Bytes> raw;
    std::optional<Window> def;
  };
  std::vector<WindowSlot> windows_;
  std::vector<std::optional<Bytes>> macros_;
  std::vector<Bytes> accounts_;
  std::optional<uint32_t> accountCount_;
  std::vector<Station> stations_;
  std::array<std::vector<std::pair<uint16_t, uint16_t>>, 2> codes_;
  std::vector<std::pair<uint32_t, std::array<unsigned char, 16>>> exMem_;
  struct SoundSlot {
    std::array<unsigned char, kSoundSize> raw;
    std::optional<Bytes> placed;  // the clip's bytes; raw unused
  };
  std::vector<SoundSlot> sounds_;
  // Bit alarms.
  std::vector<AlarmItem> alarms_;
  std::optional<uint32_t> alarmListStored_;
  // Events.
  std::vector<EventItem> events_;
  uint32_t eventPrintFormat_ = 0;
};

}  // namespace testkit
