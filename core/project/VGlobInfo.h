// Project-wide records read from the project file: the link table, the panel's
// own network record and the 524-byte project settings. Their memory layout is
// their file layout (little-endian, fixed-width members only); a reader copies
// the bytes in with load() and never overlays the struct on a buffer.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <atomic>

#include "core/base/VBytes.h"

// One communication link (also the record format of the shared segment).
struct VComInfo {
  static constexpr uint16_t kNoDriver = 0xFFFF;

  uint8_t link_id;      // the link byte of register addresses
  uint8_t work_mode;    // 0/1/2 serial, 16 CAN, 32 panel link, 85 Ethernet, 160 unused
  uint8_t data_bits;    // Ethernet: TCP port, low byte
  uint8_t parity;       // Ethernet: TCP port, high byte
  uint32_t baud_or_ip;  // serial baud rate, or the PLC's IP address
  uint8_t stop_bits;
  uint8_t slave;       // the panel is the slave on this link
  uint16_t driver_no;  // kNoDriver: link not configured
  int32_t drv_param[3];
  int16_t slave_station;
  uint16_t max_words;  // most words in one block read or write
  uint16_t max_bits;   // most bits in one block read or write
  uint8_t word_gap;
  uint8_t bit_gap;

  static VComInfo load(const void* bytes) {
    VComInfo c;
    std::memcpy(&c, bytes, sizeof c);
    return c;
  }
  void store(void* bytes) const { std::memcpy(bytes, this, sizeof *this); }

  uint16_t tcpPort() const { return static_cast<uint16_t>(data_bits | parity << 8); }

  // First of the PORT_MAX records of glob_com_info whose link id is id, or null.
  static VComInfo* FindItem(unsigned id);
  // Number of records with a driver.
  static int nComs();
  // A record of mode 32 whose byte 9 is 1 opens the serial link between
  // panels (through the serialLinkHmis hook). 1 when it asked for the link.
  int doSerialLinkHmis() const;

  static constexpr uint8_t kModeSerialLink = 32;
};
static_assert(sizeof(VComInfo) == 32);
static_assert(offsetof(VComInfo, link_id) == 0 && offsetof(VComInfo, work_mode) == 1);
static_assert(offsetof(VComInfo, data_bits) == 2 && offsetof(VComInfo, parity) == 3);
static_assert(offsetof(VComInfo, baud_or_ip) == 4 && offsetof(VComInfo, stop_bits) == 8);
static_assert(offsetof(VComInfo, slave) == 9 && offsetof(VComInfo, driver_no) == 10);
static_assert(offsetof(VComInfo, drv_param) == 12 && offsetof(VComInfo, slave_station) == 24);
static_assert(offsetof(VComInfo, max_words) == 26 && offsetof(VComInfo, max_bits) == 28);
static_assert(offsetof(VComInfo, word_gap) == 30 && offsetof(VComInfo, bit_gap) == 31);

// The panel's own network record. Addresses are held with the first octet in
// the most significant byte.
struct VLocalIPInfo {
  uint32_t ip;
  uint32_t gateway;
  uint32_t netmask;
  uint8_t reserved[2];
  int16_t station;  // this panel's station number

  static VLocalIPInfo load(const void* bytes) {
    VLocalIPInfo r;
    std::memcpy(&r, bytes, sizeof r);
    return r;
  }
  void store(void* bytes) const { std::memcpy(bytes, this, sizeof *this); }

  // Applies IP, netmask and (on models with a default route) gateway to the
  // network interface; nothing for project formats 2 and older. The commands
  // hold only dotted numbers made here. 1 when they ran (or nothing was due).
  int setNet() const;
  // "a.b.c.d" of an address held first octet in the most significant byte.
  static void dottedQuad(uint32_t addr, char out[16]);

  // Whether the three can be the panel's interface settings: a unicast
  // address (first octet 1..223), a netmask of leading ones (/1../32), an
  // address that is neither the network nor the broadcast address of its
  // subnet (below /31), and a gateway of 0 (none) or a unicast address.
  static constexpr bool usableAddresses(uint32_t ip, uint32_t gateway, uint32_t netmask) {
    const auto unicast = [](uint32_t a) { return (a >> 24) >= 1 && (a >> 24) <= 223; };
    const uint32_t host = ~netmask;
    if (!unicast(ip) || netmask == 0 || (host & (host + 1)) != 0) return false;
    if (host > 1 && ((ip & host) == 0 || (ip & host) == host)) return false;
    return gateway == 0 || unicast(gateway);
  }
  bool usable() const { return usableAddresses(ip, gateway, netmask); }
};
static_assert(sizeof(VLocalIPInfo) == 16);
static_assert(offsetof(VLocalIPInfo, ip) == 0 && offsetof(VLocalIPInfo, gateway) == 4);
static_assert(offsetof(VLocalIPInfo, netmask) == 8 && offsetof(VLocalIPInfo, reserved) == 12);
static_assert(offsetof(VLocalIPInfo, station) == 14);

// The project-wide settings, kept as their 524 file bytes; fields are read
// through fixed-width accessors at their file offsets. Fields that a format
// version added take the version (default: the loaded project's) and give
// the older value below it.
struct AppendGlobInfo {
  static constexpr size_t kSize = 524;
  static constexpr size_t kUpLdPasWdOffset = 32;  // scrambled upload-password digest
  static constexpr size_t kUpLdPasWdSize = 64;
  static constexpr int kMaxGrades = 16;
  static constexpr int kOldGrades = 3;
  static constexpr int kMaxAccounts = 32;
  static constexpr int kSaverTicksPerMinute = 600;

  // File offsets of the fields.
  enum Field : size_t {
    kColorBits = 0,
    kScrSaveTime = 4,
    kWinCount = 8,
    kStartWin = 12,
    kQuickWin = 16,
    kCommonWin = 20,
    kCommonWinOrder = 24,
    kPopupOrder = 25,
    kStartMacro = 26,
    kCurLanguage = 28,
    kLanguageCount = 30,
    kGrade0Password = 96,
    kPrinterModel = 108,
    kCursorColor = 112,
    kTouchBeep = 116,
    kEventMax = 120,
    kEventRwAddr = 124,
    kPortrait = 128,
    kCanUpload = 132,
    kEvtExData = 204,
    kFileBrowserWin = 212,
    kPrintPort = 216,
    kPrintSerial = 220,
    kScrSavWin = 236,
    kWinSaveTime = 240,
    kAlarmBackLight = 244,
    kWinSaveReturn = 248,
    kConfirmWin = 252,
    kGradeCount = 256,
    kGrade3Password = 260,
    kRecOperA = 312,
    kRecOperB = 316,
    kExRtc = 320,
    kPrjStamp = 324,
    kAlphaTag = 336,
    kStatusTexts = 340,
    kStartFlags = 344,
    kForbidColor = 348,
    kFtpTag = 352,
    kFtpPassword = 356,
    kShotStorage = 364,
    kAccountCount = 368,
    kAccountOffsets = 372,
    kIoctTag = 500,
    kIoctPeriod = 504,
    kScrBarTag = 508,
    kScrBarWidth = 511,
    kInputHtTag = 512,
    kInputHt = 515,
    kPasswordWin = 516,
    kNetPrinter = 520,
  };
  static constexpr size_t kEvtExDataSize = 8;
  static constexpr size_t kPrintSerialSize = 16;
  static constexpr size_t kFtpPasswordSize = 8;

  unsigned char raw[kSize];

  // Field accessors; an offset whose field would end past the record reads 0
  // and writes nothing.
  uint8_t u8(size_t off) const { return fits(off, 1) ? raw[off] : 0; }
  uint16_t u16(size_t off) const { return fits(off, 2) ? vbytes::loadU16Le(raw + off) : 0; }
  uint32_t u32(size_t off) const { return fits(off, 4) ? vbytes::loadU32Le(raw + off) : 0; }
  int16_t i16(size_t off) const { return fits(off, 2) ? vbytes::loadI16Le(raw + off) : int16_t{0}; }
  int32_t i32(size_t off) const { return fits(off, 4) ? vbytes::loadI32Le(raw + off) : 0; }
  void setU8(size_t off, uint8_t v) {
    if (fits(off, 1)) raw[off] = v;
  }
  void setU16(size_t off, uint16_t v) {
    if (fits(off, 2)) vbytes::storeU16Le(raw + off, v);
  }
  void setU32(size_t off, uint32_t v) {
    if (fits(off, 4)) vbytes::storeU32Le(raw + off, v);
  }
  void setI32(size_t off, int32_t v) { setU32(off, static_cast<uint32_t>(v)); }

  const unsigned char* upLdPasWd() const { return raw + kUpLdPasWdOffset; }
  unsigned char* upLdPasWd() { return raw + kUpLdPasWdOffset; }

  // Named fields.
  uint32_t colorBits() const { return u32(kColorBits); }
  int32_t scrSaveTime() const { return i32(kScrSaveTime); }  // minutes, 0 = never
  void setScrSaveTime(int32_t m) { setI32(kScrSaveTime, m); }
  uint32_t winCount() const { return u32(kWinCount); }
  int32_t startWin() const { return i32(kStartWin); }
  void setStartWin(int32_t w) { setI32(kStartWin, w); }
  int32_t quickWin() const { return i32(kQuickWin); }
  int32_t commonWin() const { return i32(kCommonWin); }
  uint8_t commonWinOrder() const { return u8(kCommonWinOrder); }
  void setCommonWinOrder(uint8_t v) { setU8(kCommonWinOrder, v); }
  uint8_t popupOrder() const { return u8(kPopupOrder); }
  void setPopupOrder(uint8_t v) { setU8(kPopupOrder, v); }
  uint16_t startMacro() const { return u16(kStartMacro); }
  int16_t curLanguage() const { return i16(kCurLanguage); }
  void setCurLanguage(int16_t v) { setU16(kCurLanguage, static_cast<uint16_t>(v)); }
  int16_t languageCount() const { return i16(kLanguageCount); }
  int32_t printerModel() const { return i32(kPrinterModel); }  // -1 = no printer
  uint32_t cursorColor() const { return u32(kCursorColor); }
  int32_t touchBeep() const { return i32(kTouchBeep); }
  void setTouchBeep(int32_t v) { setI32(kTouchBeep, v); }
  int32_t eventMax() const { return i32(kEventMax); }
  int32_t eventRwAddr() const { return i32(kEventRwAddr); }
  uint32_t portrait() const { return u32(kPortrait); }
  uint8_t canUpload() const { return u8(kCanUpload); }
  const unsigned char* evtExData() const { return raw + kEvtExData; }
  int32_t fileBrowserWin() const { return i32(kFileBrowserWin); }
  int32_t scrSavWin() const { return i32(kScrSavWin); }
  int32_t winSaveTime() const { return i32(kWinSaveTime); }  // minutes, 0 = never
  uint32_t winSaveReturn() const { return u32(kWinSaveReturn); }
  int32_t confirmWin() const { return i32(kConfirmWin); }
  uint32_t recOperA() const { return u32(kRecOperA); }
  uint32_t recOperB() const { return u32(kRecOperB); }
  // Low 16 bits go to LW9091 + i (i = 0..2).
  uint32_t prjStamp(int i) const { return i >= 0 && i < 3 ? u32(kPrjStamp + 4 * size_t(i)) : 0; }
  bool textAlpha() const { return hasTag(kAlphaTag, "alph"); }
  bool ftpOn() const { return hasTag(kFtpTag, "ftp1"); }
  // The FTP password: the up to 8 characters before the first NUL.
  size_t ftpPassword(char out[kFtpPasswordSize + 1]) const;
  uint32_t shotStorage() const { return u32(kShotStorage); }  // 1 SD, 2 USB 1, 3 USB 2
  uint32_t accountCount() const { return u32(kAccountCount); }
  uint32_t accountOffset(int i) const { return i >= 0 && i < kMaxAccounts ? u32(kAccountOffsets + 4 * size_t(i)) : 0; }
  bool hasIoct() const { return hasTag(kIoctTag, "ioct"); }
  int32_t ioctPeriod() const { return i32(kIoctPeriod); }  // units of 10 ms
  int32_t passwordWin() const { return i32(kPasswordWin); }
  uint32_t netPrinter() const { return u32(kNetPrinter); }

  // Password of grade g (0..15; other grades 0). Grades 3..15 are stored
  // apart from 0..2.
  uint32_t gradePassword(int g) const { return u32(gradeOffset(g)); }
  void setGradePassword(int g, uint32_t v) { setU32(gradeOffset(g), v); }

  // Fields of later formats.
  static constexpr int32_t kDefaultPrintPort = 0;  // "/dev/lp0"
  int32_t printPort(int32_t version = currentVersion()) const {
    return version >= 23 ? i32(kPrintPort) : kDefaultPrintPort;
  }
  // The 16 serial-parameter bytes of the print port; null before format 23.
  const unsigned char* printSerial(int32_t version = currentVersion()) const {
    return version >= 23 ? raw + kPrintSerial : nullptr;
  }
  uint32_t alarmBackLight(int32_t version = currentVersion()) const { return version >= 24 ? u32(kAlarmBackLight) : 0; }
  // 3 before format 25; a stored count is held to 0..16.
  int gradeCount(int32_t version = currentVersion()) const;
  uint32_t exRtc(int32_t version = currentVersion()) const { return version >= 25 ? u32(kExRtc) : 0; }
  void setExRtc(uint32_t v) { setU32(kExRtc, v); }
  uint32_t statusTexts(int32_t version = currentVersion()) const { return version >= 26 ? u32(kStatusTexts) : 0; }
  uint32_t startFlags(int32_t version = currentVersion()) const { return version >= 26 ? u32(kStartFlags) : 0; }
  // Before format 26 the display depth decides: 0xF800 on 16-bit displays,
  // else 0xFFFF.
  uint32_t forbidColor(int32_t version = currentVersion(), int displayBits = currentDisplayBits()) const {
    if (version >= 26) return u32(kForbidColor);
    return displayBits == 16 ? 0xF800u : 0xFFFFu;
  }

  // A tag field holds tag in its first strlen(tag) bytes (a three-letter
  // tag is followed by its value byte).
  bool hasTag(size_t off, const char* tag) const;

  static int32_t currentVersion();
  static int currentDisplayBits();

  // --- Operations on the working record glob_append_info (static) or on a
  // record (members). Main thread only, except RtOper.

  // Start-up, after the loader read the record, the network record and the
  // links (glob_append_info_init already copied): SRAM copy loaded or rebuilt,
  // network set up, saver countdowns, text alpha, accounts, and in start
  // mode 1 the run project's upload-password block. Registers the saver
  // countdowns as BfTimer steps. 1 done.
  static int init();
  // Overlays the SRAM copy on this record. 1 done, 0 when it cannot be read
  // (the record is then unchanged).
  int loadFromSRam();
  // Writes this record's values as the SRAM copy (LB9050 on
  // glob_append_info_init). 1 done, 0 when the write failed.
  int storeToSRam() const;
  // Once a main-loop pass: takes the SRAM words the project or the operator
  // changed. 1 done, 0 when the SRAM cannot be read.
  static int update();

  static void initCurScrSaveTime();
  static void saveScreen();
  static void initCurWinSaveTime();
  static void saveWin();
  // LW9532 := the saver window (+236); getScrSavWin reads LW9532.
  static void storeScrSavWin();
  static int getScrSavWin();
  static int loadSysScrBarWd();
  static int loadInputHzkHt();
  static bool isExRtc();
  static bool isUpLdPasWdEmpty();
  // "/etc/ftp/ftpd on|off", and with on the FTP password to chgftppwd. 1.
  static int exeFtpCmd();
  // With the "ioct" tag: RtOper on the realtime signal, its timer at
  // max(1, +504) x 10 ms. 1.
  static int initIoCtl();
  // Saver countdowns in 95 ms ticks; the base window the window saver
  // replaced (-1 = none).
  static int cur_screen_save_time;
  static int cur_win_save_time;
  static int srcret_basewin_no;
  // The loader's copy into glob_append_info_init, before SRAM values apply.
  static void saveInitCopy();
  // Whether the project file has window n: below the window count, a
  // positive table entry, and its header and own component list in the file.
  static bool projectHasWindow(int32_t n);
  // The lowest window number the project has; -1 when it has none.
  static int32_t firstProjectWindow();
  // The start window a record's value stands for: itself when the project
  // has it, else the first window the project has (-1 none: value kept).
  static int32_t usableStartWin(int32_t n);
  // Test hook: countdowns 0, no replaced window, no supervisor port seen.
  static void resetStateForTest();

 private:
  static constexpr bool fits(size_t off, size_t n) { return off <= kSize && n <= kSize - off; }
  static constexpr size_t gradeOffset(int g) {
    return g < 0 || g >= kMaxGrades ? kSize
           : g < 3                  ? kGrade0Password + 4 * size_t(g)
                                    : kGrade3Password + 4 * size_t(g - 3);
  }
};
static_assert(sizeof(AppendGlobInfo) == AppendGlobInfo::kSize);

// Empty (null, 0) until the project loader fills them.
extern VComInfo* glob_com_info;
extern int PORT_MAX;
extern VLocalIPInfo local_ip_info;
// The working settings, and their bytes as read from the project file before
// any battery-backed value was applied.
extern AppendGlobInfo glob_append_info;
extern AppendGlobInfo glob_append_info_init;

// The run project's record (start area, segment table, system segment, then
// the record), read afresh. 1 done; 0 when the file cannot be opened or the
// record does not lie in it (out unchanged).
int LoadHmiGlibInf(AppendGlobInfo* out);
// The run project allows an upload (+132 as stored in the file); 0 when the
// file cannot be read.
int CanPrjUpload();

// Realtime-signal handler of the I/O timer: periods outside 9000..11000 us
// are kept as their deviation from 10000 us in a ring of 256. The count only
// grows (and wraps as unsigned), so the ring index never goes negative.
void RtOper(int);
inline constexpr unsigned kRtOperRing = 256;
struct RtOperLog {
  std::atomic<uint32_t> count{0};
  std::atomic<int32_t> deviation[kRtOperRing] = {};
};
extern RtOperLog rt_oper_log;

// Calls into the owners of other services (accounts, PLC masks, backlight,
// windows, text drawing, the serial panel link), registered at start-up
// before any thread runs (gui/GuiWiring.cpp). Null: the feature is absent and
// the call does nothing.
struct AppendGlobHooks {
  void (*clearPlcMask)() = nullptr;  // PLC masks and their SRAM copy
  void (*loadPlcMask)() = nullptr;   // PLC masks from their SRAM copy
  void (*clearUserFile)() = nullptr;
  // offsets: the 32 account offsets of the record; n: their count, at most
  // 32 unless above 64 (a count the owner refuses).
  void (*loadAccounts)(const uint32_t* offsets, unsigned n) = nullptr;
  int (*backLight)(int on) = nullptr;
  int (*curBaseWin)() = nullptr;             // -1 when unknown
  void (*switchBaseWin)(int win) = nullptr;  // opens win as the base window
  void (*setTxtAlpha)() = nullptr;           // bit 0 of the text alpha flag
  void (*serialLinkHmis)(const VComInfo& rec) = nullptr;
};
AppendGlobHooks& appendGlobHooks();
