/*
 * Builds whole panel projects in memory, as seeds for fuzzing, from a Shape that gives version,
 * screen size, window count and a few switches. build() fills a ProjectBuilder with links,
 * settings, windows, macros and the smaller tables and returns its bytes; window() makes each
 * window and component() each entry in it. The varied values are computed from indexes and none
 * are random, so a seed can be made again from its shape. seedShapes() names the shapes to build.
 */
#include "testkit/fuzzseeds/FuzzProjects.h"

#include <array>
#include <string>

namespace testkit::fuzzprojects {

namespace {

using B = ProjectBuilder;

// Component types a window lists: lamps, switches, buttons, displays.
constexpr int32_t kTypes[] = {0x101, 0x201, 0x203, 0x20F, 0x301, 0x306, 0x30C, 0x30D, 0x310};

// baudOrIp carries the baud rate here and an IPv4 address in ethernet().
B::Link serial(uint8_t id, uint32_t baud, uint16_t driver) {
  B::Link l;
  l.id = id;
  l.mode = 0;
  l.dataBits = 8;
  l.parity = 2;
  l.baudOrIp = baud;
  l.stopBits = 1;
  l.slave = 1;
  l.driver = driver;
  l.params = {100, 3, 0};
  l.slaveStation = 1;
  l.maxWords = 64;
  l.maxBits = 256;
  l.wordGap = 4;
  l.bitGap = 16;
  return l;
}

// host is the last byte of a loopback address, so a project that gets run does not reach out to
// another machine.
B::Link ethernet(uint8_t id, unsigned host, uint16_t port, uint16_t driver) {
  B::Link l;
  l.id = id;
  l.mode = 85;
  l.setTcpPort(port);
  l.baudOrIp = B::ipv4(127, 0, 0, host);
  l.driver = driver;
  l.params = {1000, 2, 1};
  l.slaveStation = 1;
  l.maxWords = 120;
  l.maxBits = 960;
  return l;
}

// A component double over a cell of the window's grid, with registers of
// the panel's own areas and of the first link.
B::WinEntry component(int window, int i, int16_t width, int16_t height) {
  // The window is cut into 4 by 4 cells. In an 800x480 window a cell is 200x120, so i = 5 lands in
  // column 1, row 1: left 202, top 122, right 397, bottom 237. The next cell starts at 402, which
  // leaves a gap. From i = 16 on the cells are used again and components overlap.
  const int16_t cw = static_cast<int16_t>(width / 4), ch = static_cast<int16_t>(height / 4);
  B::CmptDouble d;
  d.left = static_cast<int16_t>(cw * (i % 4) + 2);
  d.top = static_cast<int16_t>(ch * ((i / 4) % 4) + 2);
  d.right = static_cast<int16_t>(d.left + cw - 5);
  d.bottom = static_cast<int16_t>(d.top + ch - 5);
  d.flags = 1 + (i % 3);
  d.pressResult = i % 2;
  d.entrySeq = i;
  // Shifts of 0, 5 and 10 give 0x1F, 0x3E0 and 0x7C00 in turn.
  d.color = static_cast<uint16_t>(0x1F << (i % 3 * 5));
  // Each window has 100 numbers and each component 4 of them, so windows stay apart up to 25
  // entries. Window 2, i = 6 gives 224, and as 6 divides by 2 and by 3 it gets all three
  // addresses, the LB one at 3584; i = 1 gets only the LW.
  const uint32_t base = static_cast<uint32_t>(100 * window + 4 * i);
  d.addrs.push_back({B::regAddr(0, 255, base, 1), 1});                          // LW
  if (i % 2 == 0) d.addrs.push_back({B::regAddr(0, 254, base * 16, 1, 0), 0});  // LB
  if (i % 3 == 0) d.addrs.push_back({B::regAddr(1, 0, base, 2, 2, 1), 1});      // a PLC register
  B::WinEntry e;
  // Adding the window number starts each window one type further on; nine entries in a row go
  // through the whole list.
  e.type = kTypes[(window + i) % (sizeof kTypes / sizeof kTypes[0])];
  e.record = B::cmptDoubleRecord(d);
  return e;
}

B::Window window(const Shape& s, int n) {
  B::Window w;
  // Windows 4, 8, 12 and so on are popups; window 0 is left out.
  const bool popup = n >= 4 && n % 4 == 0;
  if (popup) {
    // The middle half of the screen, with right and bottom inclusive: 800x480 gives 200, 120, 599,
    // 359, a window of 400x240.
    w.left = static_cast<int16_t>(s.width / 4);
    w.top = static_cast<int16_t>(s.height / 4);
    w.right = static_cast<int16_t>(3 * s.width / 4 - 1);
    w.bottom = static_cast<int16_t>(3 * s.height / 4 - 1);
    w.kind = B::kKindModal | B::kKindConfined;
    w.frameByte = 2;
  } else {
    w.right = static_cast<int16_t>(s.width - 1);
    w.bottom = static_cast<int16_t>(s.height - 1);
  }
  w.frameColor = 0x0000;
  w.brushStyle = n % 3;
  w.brushColor1 = 0xFFFF;
  w.brushColor2 = 0x8410;
  w.refs = {static_cast<int16_t>(n == 1 ? 2 : -1), -1, -1};
  w.grade = static_cast<uint8_t>(n % 4);
  w.transparent = popup ? 1 : 0;
  // Components are laid out over the window's own size, so a 400x240 popup has cells of 100x60.
  for (int i = 0; i < s.entriesPerWindow; ++i)
    w.entries.push_back(
        component(n, i, static_cast<int16_t>(w.right - w.left + 1), static_cast<int16_t>(w.bottom - w.top + 1)));
  return w;
}

}  // namespace

// The shape needs at least 8 windows, since the settings below name windows up to 7; a count of 0
// would also divide by zero at the confirm window.
B::Bytes build(const Shape& s) {
  B b(s.version);
  b.setStartCode("PANEL");
  b.setChecksum(s.checksum);
  b.setNetwork(B::ipv4(127, 0, 0, 1), B::ipv4(127, 0, 0, 254), B::ipv4(255, 255, 255, 0), 1);
  b.addLink(serial(0, 9600, 3));
  b.addLink(ethernet(1, 2, 502, 7));
  B::Link panel;
  panel.id = 2;
  panel.mode = 32;
  b.addLink(panel);
  b.addLink(serial(3, 115200, 11));
  b.setCountBlock(0, {2, 3, 4, 0, 0, 0});

  // A reference into the builder: the setters change the project directly and nothing has to be
  // handed back.
  B::Settings& st = b.settings();
  st.setColorBits(16);
  st.setScreenSaverMinutes(10);
  st.setStartWindow(1);
  st.setQuickWindow(3);
  st.setCommonWindow(2);
  st.setCommonWindowOrder(1);
  st.setPopupOrder(1);
  st.setStartMacro(1);
  st.setLanguage(0);
  st.setLanguageCount(2);
  st.setUploadPassword("1234");
  for (int g = 0; g < 16; ++g) st.setGradePassword(g, static_cast<uint32_t>(1000 + g));
  st.setTouchBeep(1);
  st.setEventMax(200);
  st.setFileBrowserWindow(6);
  st.setSaverWindow(7);
  st.setWindowSaverMinutes(5);
  // The remainder keeps the number below the window count: 8 windows give 0, 10 give 8.
  st.setConfirmWindow(8 % s.windows);
  st.setPasswordWindow(5);
  st.setGradeCount(4);
  st.setExRtc(0);
  st.setFtp(true);
  st.setFtpPassword("panel");
  st.setScrollBarWidth(24);
  st.setInputFontHeight(24);
  st.setOperLog(1, B::csvSettings(s.version, B::CsvSettings{0, "oper", 30, 256, {}}));
  B::StatusTexts texts;
  texts.kind = 1;
  for (const char16_t* t : {u"Link error", u"No PLC", u"Medium full", u"Saving", u"Ready"}) {
    const B::Bytes label = B::labelText({0, 0, 199, 19}, {0x0000, 16, 0, 0}, t);
    // Captured by value, because label ends with this pass of the loop while the callback runs
    // later. The callback ignores its argument.
    texts.texts.push_back([label](uint32_t) { return label; });
  }
  b.setStatusTexts(texts);

  if (s.taskBar) {
    B::TaskBar t;
    t.flags = static_cast<uint8_t>(B::kBarOn | B::kBarTouchLed | B::kBarCpuLed | B::kBarAlarmLed | B::kBarQuick |
                                   (s.shortBar ? B::kBarShort : 0));
    t.width = static_cast<int16_t>(s.width / 2);
    t.height = 24;
    t.barColor = 0x39E7;
    t.touchColors = {0xF800, 0x07E0, 0x001F};
    t.touchOutline = 0xFFFF;
    t.cpuColor = 0x07E0;
    t.alarmColor = 0xF800;
    // The two buttons meet in the middle of the bar: at a screen width of 640 the bar is 320 wide
    // and they span 0..159 and 160..319. 23 is the last row of its height of 24.
    t.buttons = {B::taskBarButton(0, static_cast<int16_t>(s.width / 4 - 1), 23),
                 B::taskBarButton(static_cast<int16_t>(s.width / 4), static_cast<int16_t>(s.width / 2 - 1), 23)};
    b.setTaskBar(t);
  }

  B::FontSegment f;
  f.glyphs = 32;
  f.ranges = {{0x0020, 0x5F}, {0x4E00, 0x10}};
  b.setFontSegment(f);

  for (int n = 0; n < s.windows; ++n) b.addWindow(window(s, n));
  for (int m = 0; m < 4; ++m) {
    // Four lengths, 24, 32, 40 and 48 bytes, filled with a pattern cut to a byte: i = 9, m = 1
    // gives 280, stored as 24.
    B::Bytes macro(24 + 8 * m, 0);
    for (size_t i = 0; i < macro.size(); ++i) macro[i] = static_cast<unsigned char>(i * 31 + m);
    b.addMacro(macro);
  }
  b.addNoMacro();
  for (const char* name : {"admin", "operator", "service", "guest"})
    b.addAccount(B::accountRecord(name, 1111, 0xF, 10));
  for (unsigned k = 0; k < 4; ++k)
    b.addStation({static_cast<uint8_t>(k), 0, static_cast<uint16_t>(502 + k), B::ipv4(127, 0, 0, 10 + k)});
  // The entries alternate between maps 0 and 1: c = 3 puts 0xA4 in map 1 with 0x4E03. The targets
  // begin where the font segment's second range does.
  for (uint16_t c = 0; c < 8; ++c)
    b.addCodeMap(c % 2, static_cast<uint16_t>(0xA1 + c), static_cast<uint16_t>(0x4E00 + c));
  for (uint32_t dev = 1; dev <= 3; ++dev) b.addExMem(dev);
  std::array<unsigned char, B::kSoundSize> sound{};
  sound[0] = 1;
  b.addSound(sound);
  return b.build().bytes();
}

// Fields not set keep Shape's defaults. Each shape changed here has its own checksum, so the seeds
// can be told apart by it.
std::vector<Named> seedShapes() {
  std::vector<Named> v;
  v.push_back({"v26", Shape{}});
  Shape s25;
  s25.version = 25;
  s25.windows = 10;
  s25.checksum = 0x5EED0025;
  v.push_back({"v25", s25});
  Shape s24;
  s24.version = 24;
  // The smallest count that build() can take.
  s24.windows = 8;
  s24.entriesPerWindow = 12;
  s24.shortBar = true;
  s24.checksum = 0x5EED0024;
  v.push_back({"v24_short_bar", s24});
  Shape wide;
  wide.width = 800;
  wide.height = 480;
  wide.windows = 16;
  // Fills the 4 by 4 grid exactly, without overlap.
  wide.entriesPerWindow = 16;
  wide.taskBar = false;
  wide.checksum = 0x5EED0800;
  v.push_back({"v26_800x480", wide});
  return v;
}

}  // namespace testkit::fuzzprojects
