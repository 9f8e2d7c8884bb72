// The keypad, mouse and console-keyboard threads over their FIFO stand-ins:
// the messages they post, the set-up the host records instead of applying,
// the end of a thread, a missing keypad.
#include "screen/VInputThreads.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/base/VPLCErrInfo.h"
#include "core/base/VTimer.h"
#include "core/dev/VHwInfo.h"
#include "screen/VKeyBoardCtl.h"
#include "screen/VMsgRings.h"
#include "testkit/PanelRootFixture.h"

namespace {

struct Msg {
  int32_t type;
  uint32_t pos;
  friend bool operator==(const Msg&, const Msg&) = default;
};

void PrintTo(const Msg& m, std::ostream* os) { *os << "{type " << m.type << ", pos 0x" << std::hex << m.pos << "}"; }

template <class Ring>
std::vector<Msg> drain(Ring& ring) {
  std::vector<Msg> out;
  VMsg m;
  while (ring.take(&m)) {
    EXPECT_EQ(m.window, -1);
    EXPECT_EQ(m.target, nullptr);
    out.push_back({m.type, m.pos});
  }
  return out;
}

void writeBytes(int fd, const std::vector<uint8_t>& bytes) {
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

class InputThreads : public PanelRootFixture {
 protected:
  void SetUp() override {
    PanelRootFixture::SetUp();
    if (!exists("dev")) {
      ASSERT_EQ(mkdir(path("dev").c_str(), 0755), 0);
    }
    resetMsgRings();
    VMsg::keyHoldProg.invalidateKeyHold();
    VPLCErrInfo::resetAll();
  }
  void TearDown() override {
    for (int fd : fds_) close(fd);
    resetMsgRings();
    PanelRootFixture::TearDown();
  }
  // Makes the FIFO "dev/<name>" and opens it with flags.
  int fifo(const char* name, int flags) {
    const std::string p = path(std::string("dev/") + name);
    if (access(p.c_str(), F_OK) != 0) {
      EXPECT_EQ(mkfifo(p.c_str(), 0644), 0);
    }
    const int fd = open(p.c_str(), flags | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    fds_.push_back(fd);
    return fd;
  }
  // Closes one of the descriptors fifo() opened.
  void closeFd(int fd) {
    std::erase(fds_, fd);
    close(fd);
  }

 private:
  std::vector<int> fds_;
};

// Keypad words: byte 0 is 1 for a press, byte 1 the key code.
constexpr uint32_t press(int key) { return 1u | static_cast<uint32_t>(key) << 8; }
constexpr uint32_t release(int key) { return 0u | static_cast<uint32_t>(key) << 8; }

TEST_F(InputThreads, KeypadThreadPerModelEndsOnShortRead) {
  constexpr uint32_t A = press(7), B = press(9), K100 = press(100);
  const struct {
    const char* name;
    int model;
    std::vector<uint32_t> words;
    std::vector<Msg> want;
  } rows[] = {
      {"26: a second press of the held key without a repeat due, then release",
       26,
       {A, A, release(7)},
       {{1, A}, {2, A}}},
      {"26: another key while one is held is ignored", 26, {A, B, release(9)}, {{1, A}, {2, A}}},
      {"26: key 0 and a release with nothing held", 26, {1u, release(7)}, {}},
      {"233: another key takes over, the release reports it", 233, {A, B, release(7)}, {{1, A}, {1, B}, {2, B}}},
      {"233: key 100 repeats at every word",
       233,
       {K100, K100, K100, release(100)},
       {{1, K100}, {1, K100}, {1, K100}, {2, K100}}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    setHwModelForTest(static_cast<uint8_t>(r.model));
    const int w = fifo("gpio_keyboard", O_RDWR);
    std::vector<uint8_t> bytes;
    for (uint32_t word : r.words)
      for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(word >> (8 * i)));
    // Two bytes more: the short read that ends the thread.
    bytes.push_back(1);
    bytes.push_back(5);
    writeBytes(w, bytes);
    std::thread t(keyThreadFunc, nullptr);
    t.join();
    EXPECT_EQ(drain(keyMsgList), r.want);
    closeFd(w);
  }
  EXPECT_FALSE(VPLCErrInfo::isErrorSet(errinfo::kDeviceError));
}

// The keypad thread asks the key repeat at every word of the held key while
// the main loop starts and stops it (ThreadSanitizer run).
TEST_F(InputThreads, KeypadThreadConcurrentWithMainLoopKeyHold) {
  setHwModelForTest(26);
  const int w = fifo("gpio_keyboard", O_RDWR);
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 500; ++i) bytes.insert(bytes.end(), {1, 7, 0, 0});
  bytes.insert(bytes.end(), {0, 7, 0, 0, 1});
  std::atomic<bool> done{false};
  std::thread t([&] {
    keyThreadFunc(nullptr);
    done.store(true);
  });
  writeBytes(w, bytes);
  for (uint32_t tick = 0; !done.load(); ++tick) {
    timer_info.store(tick);
    VMsg::keyHoldProg.validateKeyHold(1);
    VMsg::keyHoldProg.invalidateKeyHold();
  }
  t.join();
  // Each start sets the repeat's stamp to the tick of now: none falls due.
  EXPECT_EQ(drain(keyMsgList), (std::vector<Msg>{{1, press(7)}, {2, press(7)}}));
}

TEST_F(InputThreads, KeypadMissingRaisesDeviceError) {
  setHwModelForTest(26);
  EXPECT_EQ(keyThreadFunc(nullptr), nullptr);
  EXPECT_TRUE(VPLCErrInfo::isErrorSet(errinfo::kDeviceError));
  EXPECT_TRUE(keyMsgList.empty());
}

TEST_F(InputThreads, KeypadPassDropsOnFullRing) {
  setHwModelForTest(233);
  const int w = fifo("gpio_keyboard", O_RDWR);
  VKeyPadCtl ctl(233);
  // Key 100 repeats at every word on model 233: one press per pass.
  for (int i = 0; i < keyMsgList.kSlots + 3; ++i) {
    writeBytes(w, {1, 100, 0, 0});
    ASSERT_EQ(keyPadPass(w, ctl), 1);
  }
  EXPECT_EQ(keyMsgList.size(), keyMsgList.kSlots - 1);
}

uint64_t fakeNow = 0;
uint64_t fakeClock() { return fakeNow; }

// Words that waited while the thread was held up for over a second are
// dropped with one console line, and a held key is released; within the
// bound every word counts.
TEST_F(InputThreads, KeypadWordsFoundAfterAHoldUpOverOneSecondAreDropped) {
  setHwModelForTest(26);
  const int w = fifo("gpio_keyboard", O_RDWR);
  const VInputWatch::Clock saved = VInputWatch::setClockForTest(fakeClock);
  VKeyPadCtl ctl(26);
  VInputWatch watch("keypad words");
  auto word = [](uint32_t v) {
    return std::vector<uint8_t>{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), 0, 0};
  };
  const struct {
    uint64_t at;
    std::vector<uint32_t> in;
    std::vector<Msg> want;
    const char* line;
  } steps[] = {
      {1000, {press(7)}, {{1, press(7)}}, ""},
      {2000, {release(7)}, {{2, press(7)}}, ""},
      {2500, {press(9)}, {{1, press(9)}}, ""},
      {4000,
       {release(9), press(7), release(7)},
       {{2, press(9)}},
       "gui: 3 keypad words dropped: they waited over 1000 ms while input was held up\n"},
      {4100, {press(7)}, {{1, press(7)}}, ""},
  };
  for (const auto& st : steps) {
    SCOPED_TRACE(st.at);
    for (uint32_t v : st.in) writeBytes(w, word(v));
    fakeNow = st.at;
    testing::internal::CaptureStderr();
    EXPECT_EQ(keyPadPass(w, ctl, &watch), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), st.line);
    EXPECT_EQ(drain(keyMsgList), st.want);
  }
  EXPECT_FALSE(VInputWatch::readableNow(w));
  VInputWatch::setClockForTest(saved);
}

uint32_t pos(int dx, int dy) { return VMsg::pack(dx, dy); }

TEST_F(InputThreads, MouseThreadWritesSetUpToLogAndConvertsPackets) {
  timer_info.store(500);
  // As start-up opens it (read-write), for the test's writes; the thread
  // reads through a read-only descriptor, which ends at the writer's close.
  const int w = fifo("mouse", O_RDWR);
  const int r = fifo("mouse", O_RDONLY);
  const std::vector<uint8_t> packets = {
      0x09, 0x00, 0x00, 0x00,  // left press
      0x08, 0x00, 0x00, 0x00,  // release
      0x09, 0x00, 0x00, 0x00,  // press again, same tick: double click
      0x08, 0x00, 0x00, 0x00,  // release
      0x08, 0x00, 0x00, 0xFF,  // wheel, negative
      0x08, 0x00, 0x00, 0x01,  // wheel, positive
      0x48, 0x10, 0x00, 0x00,  // x overflow: skipped
      0x88, 0x00, 0x10, 0x00,  // y overflow: skipped
      0x18, 0xFE, 0x03, 0x00,  // left 2, up 3
      0x29, 0x04, 0xFE, 0x00,  // left press with right 4, down 2
      0x09, 0x01, 0x00, 0x00,  // moved with the left button held
      0x0C, 0x00, 0x00, 0x00,  // left released, middle pressed
  };
  writeBytes(w, packets);
  std::thread t(mouseThreadFunc, reinterpret_cast<void*>(static_cast<intptr_t>(r)));
  closeFd(w);
  t.join();
  const std::vector<Msg> want = {
      {1, 0}, {2, 0}, {4, 0}, {2, 0}, {6, 0}, {7, 0}, {5, pos(-2, -3)}, {1, pos(4, 2)}, {3, pos(1, 0)}, {2, 0},
  };
  EXPECT_EQ(drain(mouseMsgList), want);
  EXPECT_EQ(readFile("dev/mouse.log"), std::string("\xF3\xC8\xF3\x64\xF3\x50", 6));
}

TEST_F(InputThreads, MouseClicksWithAndWithoutMovement) {
  timer_info.store(500);
  const struct {
    const char* name;
    std::vector<uint8_t> packets;
    std::vector<Msg> want;
  } rows[] = {
      {"two clicks within 2 ticks", {9, 0, 0, 0, 8, 0, 0, 0, 9, 0, 0, 0, 8, 0, 0, 0}, {{1, 0}, {2, 0}, {4, 0}, {2, 0}}},
      {"a movement in between",
       {9, 0, 0, 0, 8, 0, 0, 0, 8, 1, 0, 0, 9, 0, 0, 0},
       {{1, 0}, {2, 0}, {5, pos(1, 0)}, {1, 0}}},
  };
  const int fd = fifo("mouse", O_RDWR);
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    VMouseCtl ctl;
    writeBytes(fd, r.packets);
    for (size_t i = 0; i < r.packets.size() / 4; ++i) ASSERT_EQ(mousePass(fd, ctl), 1);
    EXPECT_EQ(drain(mouseMsgList), r.want);
  }
}

TEST_F(InputThreads, ReadFromMouseJoinsPartialReadsAndStopsAtEnd) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  uint8_t buf[4] = {};
  std::thread writer([&] {
    writeBytes(p[1], {0x09, 0x01});
    writeBytes(p[1], {0x02, 0x00, 0x08});
    close(p[1]);
  });
  EXPECT_EQ(readFromMouse(p[0], buf), 1);
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + 4), (std::vector<uint8_t>{0x09, 0x01, 0x02, 0x00}));
  writer.join();
  EXPECT_EQ(readFromMouse(p[0], buf), 0) << "one byte, then end of file";
  close(p[0]);
}

TEST_F(InputThreads, KeyboardPassBuffers) {
  const auto s = [](const char* t) { return std::vector<uint8_t>(t, t + std::char_traits<char>::length(t)); };
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    std::vector<Msg> want;
  } rows[] = {
      {"five equal bytes: one message", s("aaaaa"), {{261, 'a'}}},
      {"six equal bytes: two", s("aaaaaa"), {{261, 'a'}, {261, 'a'}}},
      {"bytes before an ESC are skipped", s("x\x1b[A"), {{262, 0}}},
      {"F11", s("\x1b[23~"), {{266, 11 * 256}}},
      {"two keys in one read", s("\x1b[[A\x1b[3~"), {{266, 256}, {259, 0}}},
      {"Enter, Backspace, Tab, Ctrl-C", s("\r\x7f\t\x03"), {{257, 0}, {258, 0}, {265, 0}, {264, 0}}},
      {"ESC alone", s("\x1b"), {{260, 0}}},
      {"unknown sequence", s("\x1b[Z"), {{0, 0}}},
      {"twelve bytes fill one read",
       s("abcdefghijkl"),
       {{261, 'a'},
        {261, 'b'},
        {261, 'c'},
        {261, 'd'},
        {261, 'e'},
        {261, 'f'},
        {261, 'g'},
        {261, 'h'},
        {261, 'i'},
        {261, 'j'},
        {261, 'k'},
        {261, 'l'}}},
  };
  const int fd = fifo("tty1", O_RDWR | O_NOCTTY);
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    writeBytes(fd, r.bytes);
    ASSERT_EQ(keyboardPass(fd), 1);
    EXPECT_EQ(drain(keybdMsgList), r.want);
  }
  // More than one read's worth: the rest comes with the next pass.
  writeBytes(fd, s("0123456789abXY"));
  ASSERT_EQ(keyboardPass(fd), 1);
  EXPECT_EQ(drain(keybdMsgList).size(), 12u);
  ASSERT_EQ(keyboardPass(fd), 1);
  EXPECT_EQ(drain(keybdMsgList), (std::vector<Msg>{{261, 'X'}, {261, 'Y'}}));
}

TEST_F(InputThreads, KeyboardThreadRecordsConsoleSetUpAndEndsAtEnd) {
  const int w = fifo("tty1", O_RDWR | O_NOCTTY);
  const int r = fifo("tty1", O_RDONLY | O_NOCTTY);
  writeBytes(w, {'p', 'w', '\r'});
  std::thread t(keyboardThreadFunc, reinterpret_cast<void*>(static_cast<intptr_t>(r)));
  closeFd(w);
  t.join();
  EXPECT_EQ(drain(keybdMsgList), (std::vector<Msg>{{261, 'p'}, {261, 'w'}, {257, 0}}));
  EXPECT_EQ(readFile("dev/tty1.log"),
            "tcsetattr TCSAFLUSH iflag=0 lflag-=ISIG|ICANON|ECHO vmin=12 vtime=1\n"
            "ioctl KDSKBMODE K_XLATE\n");
}

TEST_F(InputThreads, KeyboardPassDropsOnFullRing) {
  const int fd = fifo("tty1", O_RDWR | O_NOCTTY);
  for (int i = 0; i < 8; ++i) {
    writeBytes(fd, {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'});
    ASSERT_EQ(keyboardPass(fd), 1);
  }
  EXPECT_EQ(keybdMsgList.size(), keybdMsgList.kSlots - 1);
}

}  // namespace
