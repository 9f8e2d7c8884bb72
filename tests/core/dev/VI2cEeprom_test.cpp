#include "core/dev/VI2cEeprom.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "board/PanelEeprom.h"
#include "board/PanelGpioMmap.h"
#include "board/PanelI2c.h"
#include "core/base/VPLCErrInfo.h"
#include "core/base/VPanelSleep.h"
#include "core/dev/VHwInfo.h"
#include "core/dev/VModelTables.h"
#include "testkit/PanelRootFixture.h"

namespace {

using Bytes = std::vector<unsigned char>;
constexpr int kDeviceError = 20;
constexpr uint8_t kCoprocModel = 10;  // busy line 8, register set 1

std::vector<uint32_t> sleeps;
void recordSleep(uint32_t ms) { sleeps.push_back(ms); }
std::atomic<int> sleepCount{0};
void countSleep(uint32_t) { sleepCount.fetch_add(1, std::memory_order_relaxed); }

// Adds up the bytes and keeps the low 8 bits: 04 + 01 + FF is 0x104, which gives 04.
unsigned char sum8(const Bytes& b) {
  unsigned s = 0;
  for (unsigned char c : b) s += c;
  return static_cast<unsigned char>(s);
}
// A frame of the given bytes with its length in front and its sum behind.
Bytes frame(Bytes body) {
  // The 2 counts the length byte itself and the sum byte still to come. The sum is taken after the
  // length is in front, so it covers the length too: {01, FF} becomes 04 01 FF 04.
  body.insert(body.begin(), static_cast<unsigned char>(body.size() + 2));
  body.push_back(sum8(body));
  return body;
}

// Each test starts with a free busy line, an empty sleep list and known EEPROM contents. The
// model, the sleep hook, the pending answer and the error status outlive a test, so TearDown
// resets them.
class CoprocTest : public PanelRootFixture {
 protected:
  void SetUp() override {
    PanelRootFixture::SetUp();
    ASSERT_EQ(board::createGpioMmapStandIn(), 0);
    writeFile("dev/i2c", "");
    std::string ee(board::kEepromBytes, '\0');
    // Each byte holds its own offset, so a read from 20 must give 20, 21, 22, 23, and a wrong
    // address shows up at once.
    for (int i = 0; i < board::kEepromBytes; ++i) ee[i] = static_cast<char>(i);
    writeFile("dev/eeprom", ee);
    VPLCErrInfo::resetAll();
    sleeps.clear();
    setPanelSleepHook(recordSleep);
    setModel(kCoprocModel);
  }
  void TearDown() override {
    board::setI2cNextAnswer(nullptr, 0);
    setPanelSleepHook(nullptr);
    setHwModelForTest(0);
    VPLCErrInfo::resetAll();
    PanelRootFixture::TearDown();
  }
  // The model, with its busy line low (free).
  void setModel(uint8_t model) {
    setHwModelForTest(model);
    setBusy(false);
  }
  void setBusy(bool busy) {
    // Both the register set and the pin are looked up from the current model, so the model has to
    // be set before this is called.
    ASSERT_EQ(board::presetGpioLine(gpioRegSetOfModel(hwModel()), coprocBusyGpio(hwModel()), busy ? 1 : 0), 0);
  }
  std::vector<std::string> i2cLog() const {
    std::vector<std::string> lines;
    std::istringstream in(readFile("board/i2c.log"));
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  void clearI2cLog() const { writeFile("board/i2c.log", ""); }
  Bytes eeprom(int offset, int n) const {
    const std::string s = readFile("dev/eeprom");
    return Bytes(s.begin() + offset, s.begin() + offset + n);
  }
  static std::string capture(int (*fn)(), int* result) {
    testing::internal::CaptureStdout();
    *result = fn();
    return testing::internal::GetCapturedStdout();
  }
};

TEST_F(CoprocTest, EepromBytesThroughTheCoprocessor) {
  const Bytes data = {0xC0, 0xA8, 0x01, 0x14};
  EXPECT_EQ(hmidev::VI2cWrite(data.data(), 164, 4), 1);
  EXPECT_EQ(eeprom(164, 4), data);
  // Ready (probe), one write-byte frame per byte with its answer read, close.
  const std::vector<std::string> wrote = i2cLog();
  // A write frame is length, command 02, address, count 01, data and sum. For the first byte 06 +
  // 02 + A4 + 01 + C0 = 0x16D, so the sum is 6D, and A4 is offset 164. The answer 03 01 04 carries
  // status 01 for success.
  const std::vector<std::string> want = {"open",
                                         "slave 0x10",
                                         "> 03 00 03",
                                         "< 03 00 03",
                                         "> 06 02 A4 01 C0 6D",
                                         "< 03 01 04",
                                         "> 06 02 A5 01 A8 56",
                                         "< 03 01 04",
                                         "> 06 02 A6 01 01 B0",
                                         "< 03 01 04",
                                         "> 06 02 A7 01 14 C4",
                                         "< 03 01 04",
                                         "close"};
  EXPECT_EQ(wrote, want);
  // Free line: 20 ms after each of the two waits of the ready step.
  EXPECT_EQ(sleeps, (std::vector<uint32_t>{20, 20}));

  clearI2cLog();
  Bytes back(4, 0);
  EXPECT_EQ(hmidev::VI2cRead(back.data(), 164, 4), 1);
  EXPECT_EQ(back, data);
  const std::vector<std::string> read = i2cLog();
  // Open, slave, probe, its answer, read frame, data answer, close: one read frame fetches all
  // four bytes, whereas the write needed a frame for each.
  ASSERT_EQ(read.size(), 7u);
  EXPECT_EQ(read[4], "> 05 01 A4 04 AE");
  EXPECT_EQ(read[5], "< 07 01 C0 A8 01 14 85") << "a 4-byte read is answered by 7 bytes";

  // More than one frame holds: 128-byte pieces.
  clearI2cLog();
  Bytes all(200, 0);
  EXPECT_EQ(hmidev::VI2cRead(all.data(), 50, 200), 1);
  EXPECT_EQ(all, eeprom(50, 200));
  int frames = 0;
  for (const std::string& l : i2cLog()) frames += l.rfind("> 05 01", 0) == 0;
  // 200 bytes split into 128 and 72.
  EXPECT_EQ(frames, 2);

  // Outside the 256 bytes: nothing on the bus.
  clearI2cLog();
  // 254 + 4 reaches 258, past the end at 256. The range is checked before the bus is opened, and a
  // refused range is not a device error.
  EXPECT_EQ(hmidev::VI2cRead(back.data(), 254, 4), 0);
  EXPECT_EQ(hmidev::VI2cWrite(data.data(), -1, 4), 0);
  EXPECT_TRUE(i2cLog().empty());
  EXPECT_FALSE(VPLCErrInfo::isErrorSet(kDeviceError));
}

// One 4-byte read against each answer: result, trace, and the caller's
// buffer untouched unless all was right.
TEST_F(CoprocTest, EepromReadAnswers) {
  struct Case {
    const char* name;
    const char* faults;
    Bytes answer;  // empty: the stand-in's own
    int result;
    const char* trace;
  };
  // A 4-byte read needs exactly 7 bytes back: length, status 01, four data bytes and sum. The six-
  // and eight-byte answers have a right sum and status and fail by length alone, without a trace.
  // The last answer has no room for a status and is reported as a checksum error, although 02 is
  // the sum of its one byte.
  const Case cases[] = {
      {"right", "", {}, 1, ""},
      {"bad sum", "badsum 1\n", {}, 0, "ee read checksum error\n"},
      {"status 0", "status0 1\n", {}, 0, "ee read failed\n"},
      {"short", "short 1\n", {}, 0, ""},
      {"six bytes for four", "", frame({0x01, 1, 2, 3}), 0, ""},
      {"eight bytes for four", "", frame({0x01, 1, 2, 3, 4, 5}), 0, ""},
      {"length 2", "", {0x02, 0x02}, 0, "ee read checksum error\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile("dev/i2c.faults", c.faults);
    // 0xEE differs from the expected data, so any byte copied before the checks were done would be
    // seen.
    Bytes buf(4, 0xEE);
    testing::internal::CaptureStdout();
    int r = 0;
    {
      hmidev::I2cBusLock lock;
      ASSERT_EQ(hmidev::VI2cReady(), 1);
      // Set only after VI2cReady, whose probe also reads an answer and would otherwise take this
      // one.
      if (!c.answer.empty()) board::setI2cNextAnswer(c.answer.data(), static_cast<int>(c.answer.size()));
      r = hmidev::i2c_ee_normal_read(buf.data(), 20, 4);
      hmidev::close_i2c_device();
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.trace);
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(buf, c.result ? Bytes({20, 21, 22, 23}) : Bytes(4, 0xEE));

    // Written afresh so that the second read, now as a whole transaction, meets the same fault.
    writeFile("dev/i2c.faults", c.faults);
    // VI2cRead starts with its own probe, which would use up a prepared answer, so those cases
    // stop here.
    if (!c.answer.empty()) continue;
    buf.assign(4, 0xEE);
    testing::internal::CaptureStdout();
    EXPECT_EQ(hmidev::VI2cRead(buf.data(), 20, 4), c.result);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(buf, c.result ? Bytes({20, 21, 22, 23}) : Bytes(4, 0xEE));
  }
}

TEST_F(CoprocTest, FailedByteAnswerFailsTheWrite) {
  const Bytes data = {1, 2, 3, 4};
  for (const char* fault : {"status0 1\n", "badsum 1\n", "short 1\n"}) {
    SCOPED_TRACE(fault);
    writeFile("dev/i2c.faults", fault);
    EXPECT_EQ(hmidev::VI2cWrite(data.data(), 30, 4), 0);
    // Starts at 31 because the fault strikes the answer to the first byte, at 30. The write goes
    // on through the remaining bytes and reports the failure at the end.
    EXPECT_EQ(eeprom(31, 3), Bytes({2, 3, 4})) << "the other bytes are still sent";
  }
  EXPECT_EQ(hmidev::VI2cWrite(data.data(), 30, 4), 1);
  EXPECT_EQ(hmidev::i2c_ee_normal_write_byte(9, 0), 0) << "no open bus";
}

// The busy line of each model; stuck high, VI2cReady gives 0 after its polls
// without opening the bus.
TEST_F(CoprocTest, BusyLineByModel) {
  struct Case {
    uint8_t model;
    int pin;
  };
  const Case cases[] = {{0, 8},    {89, 8},   {90, 105}, {109, 105}, {110, 13},  {112, 32},  {113, 32},
                        {114, 13}, {150, 13}, {229, 13}, {230, 8},   {233, 105}, {234, 105}, {255, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.model});
    setHwModelForTest(c.model);
    const int set = gpioRegSetOfModel(c.model);
    // Just the expected pin is high and the other 127 are low, so code that polled another line
    // would find it free and not time out.
    for (int p = 0; p < 128; ++p) ASSERT_EQ(board::presetGpioLine(set, p, p == c.pin ? 1 : 0), 0);
    clearI2cLog();
    sleeps.clear();
    {
      hmidev::I2cBusLock lock;
      EXPECT_EQ(hmidev::VI2cReady(), 0);
    }
    // 1000 polls with 2 ms each, so a stuck line holds the caller for about 2 seconds.
    EXPECT_EQ(sleeps, std::vector<uint32_t>(1000, 2));
    EXPECT_TRUE(i2cLog().empty());
    ASSERT_EQ(board::presetGpioLine(set, c.pin, 0), 0);
    hmidev::I2cBusLock lock;
    EXPECT_EQ(hmidev::VI2cReady(), 1);
    hmidev::close_i2c_device();
  }
  // Busy: the EEPROM calls and the steps give 0 and leave the bus alone.
  setModel(kCoprocModel);
  setBusy(true);
  clearI2cLog();
  unsigned char b[4] = {};
  EXPECT_EQ(hmidev::VI2cWrite(b, 0, 4), 0);
  EXPECT_EQ(hmidev::VI2cRead(b, 0, 4), 0);
  EXPECT_EQ(hmidev::i2cStepContrast(1), 0);
  EXPECT_TRUE(i2cLog().empty());
  // A busy co-processor gives 0 without status 20, which the missing device files do raise.
  EXPECT_FALSE(VPLCErrInfo::isErrorSet(kDeviceError));
}

// Busy again in the middle of a transaction: the bus is closed, the caller gets 0.
TEST_F(CoprocTest, StuckBusyMidTransactionClosesTheBus) {
  setPanelSleepHook([](uint32_t ms) {
    sleeps.push_back(ms);
    // The first sleep is the 20 ms after the first wait, so the line goes busy after that wait has
    // passed and the second one runs into it.
    if (sleeps.size() == 1) board::presetGpioLine(1, 8, 1);  // the settle time after the first wait
  });
  clearI2cLog();
  const unsigned char b[2] = {1, 2};
  EXPECT_EQ(hmidev::VI2cWrite(b, 0, 2), 0);
  // The bus was opened between the two waits, so the timeout of the second has to close it. The
  // probe got through, but no write frame follows.
  EXPECT_EQ(i2cLog(), (std::vector<std::string>{"open", "slave 0x10", "> 03 00 03", "< 03 00 03", "close"}));
  // One settle time of 20 ms and then 1000 polls of 2 ms.
  ASSERT_EQ(sleeps.size(), 1001u);
  EXPECT_EQ(sleeps[0], 20u);
  EXPECT_EQ(sleeps[1000], 2u);
  EXPECT_EQ(eeprom(0, 2), Bytes({0, 1})) << "nothing written";

  // A block whose answer never comes: 20 polls 100 ms apart, then closed.
  setBusy(false);
  sleeps.clear();
  setPanelSleepHook([](uint32_t ms) {
    sleeps.push_back(ms);
    // The second sleep ends the ready step, so the block can still be sent and just the wait for
    // its answer finds the line busy.
    if (sleeps.size() == 2) board::presetGpioLine(1, 8, 1);  // after the ready step
  });
  clearI2cLog();
  // Writes the value 9 to address 0; the last byte is the sum 6 + 2 + 0 + 1 + 9 = 18.
  const unsigned char f[6] = {6, 2, 0, 1, 9, 18};
  EXPECT_EQ(hmidev::VI2cWriteBlock(f, 6), 0);
  std::vector<uint32_t> want = {20, 20};
  want.insert(want.end(), 20, 100);
  EXPECT_EQ(sleeps, want);
  const std::vector<std::string> log = i2cLog();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "close");
}

TEST_F(CoprocTest, MissingDevicesRaiseDeviceError) {
  unsigned char b[4] = {1, 2, 3, 4};
  ASSERT_EQ(std::remove(path("dev/i2c").c_str()), 0);
  struct Case {
    const char* name;
    int (*call)();
  };
  // The busy line is free here, so each call gets as far as opening the missing device and fails
  // there, not in the wait.
  const Case cases[] = {
      {"init", [] { return hmidev::init_i2c_device(); }},
      {"ready",
       [] {
         hmidev::I2cBusLock lock;
         return hmidev::VI2cReady();
       }},
      {"write", [] { return hmidev::VI2cWrite("ab", 0, 2); }},
      {"read",
       [] {
         unsigned char x[2];
         return hmidev::VI2cRead(x, 0, 2);
       }},
      {"block",
       [] {
         const unsigned char f[3] = {3, 0, 3};
         return hmidev::VI2cWriteBlock(f, 3);
       }},
      {"brightness", [] { return hmidev::i2cStepBrightness(0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VPLCErrInfo::resetAll();
    EXPECT_EQ(c.call(), 0);
    EXPECT_TRUE(VPLCErrInfo::isErrorSet(kDeviceError));
  }

  // The EEPROM device of models 128..229.
  setModel(150);
  ASSERT_EQ(std::remove(path("dev/eeprom").c_str()), 0);
  VPLCErrInfo::resetAll();
  EXPECT_EQ(hmidev::VI2cWrite(b, 0, 4), 0);
  EXPECT_TRUE(VPLCErrInfo::isErrorSet(kDeviceError));
  VPLCErrInfo::resetAll();
  EXPECT_EQ(hmidev::VEeRead(b, 0, 4), 0);
  EXPECT_TRUE(VPLCErrInfo::isErrorSet(kDeviceError));
  // A failed read leaves the caller's buffer as it was.
  EXPECT_EQ(b[0], 1);
}

TEST_F(CoprocTest, EepromDeviceModels) {
  setModel(150);
  // With these faults set, a write through the co-processor would fail, so a result of 1 shows
  // that the bytes took the other way.
  writeFile("dev/i2c.faults", "status0 9\n");  // the co-processor is not asked
  const Bytes data = {7, 8};
  EXPECT_EQ(hmidev::VI2cWrite(data.data(), 254, 2), 1);
  EXPECT_EQ(eeprom(254, 2), data);
  Bytes back(2, 0);
  EXPECT_EQ(hmidev::VI2cRead(back.data(), 254, 2), 1);
  EXPECT_EQ(back, data);
  EXPECT_TRUE(i2cLog().empty());
  // A range beyond the device writes nothing.
  EXPECT_EQ(hmidev::VI2cWrite(data.data(), 255, 2), 0);
  // Offset 255 lies inside the device and still holds the 8 written above, so the range is refused
  // as a whole and not cut at the end.
  EXPECT_EQ(eeprom(255, 1), Bytes{8});
}

TEST_F(CoprocTest, FramesAndWaits) {
  // Answer length: 12 tries, 20 ms apart, when nothing is pending.
  ASSERT_EQ(hmidev::init_i2c_device(), 1);
  unsigned char a[hmidev::kI2cFrameMax];
  int n = -1;
  EXPECT_EQ(hmidev::i2c_read(a, &n), 2);
  EXPECT_EQ(n, 0);
  // The sleeps lie between the tries, so 12 tries make 11 of them.
  EXPECT_EQ(sleeps, std::vector<uint32_t>(11, 20));

  // Probe answers.
  struct Probe {
    Bytes answer;
    int accepted;
  };
  // Accepted are status 00 in three bytes and 02 with one more byte, each with a right sum.
  // Refused are status 01, a wrong sum, a length of 4 with three bytes sent, and a lone byte.
  const Probe probes[] = {
      {{0x03, 0x00, 0x03}, 1}, {{0x03, 0x01, 0x04}, 0},  {{0x03, 0x00, 0x04}, 0},
      {{0x04, 0x02, 0x06}, 0}, {frame({0x02, 0x33}), 1}, {{0x01}, 0},
  };
  for (const Probe& p : probes) {
    SCOPED_TRACE(testing::PrintToString(p.answer));
    board::setI2cNextAnswer(p.answer.data(), static_cast<int>(p.answer.size()));
    EXPECT_EQ(hmidev::i2c_probe(), p.accepted);
  }

  EXPECT_EQ(hmidev::test_i2c_checksum(a, 0), 0);
  const Bytes f = frame({0x01, 0xFF});
  EXPECT_EQ(hmidev::test_i2c_checksum(f.data(), 4), 1);
  // With a length of 3 the FF is taken as the sum, but 04 + 01 is 05, so the check fails.
  EXPECT_EQ(hmidev::test_i2c_checksum(f.data(), 3), 0);
  hmidev::close_i2c_device();

  // A write on a closed bus.
  testing::internal::CaptureStdout();
  EXPECT_EQ(hmidev::i2c_write(f.data(), 4), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "write error!len=4,ret=-1\n");

  // A whole block: its answer decides.
  const Bytes writeByte = frame({0x02, 0x05, 0x01, 0x63});
  sleeps.clear();
  EXPECT_EQ(hmidev::VI2cWriteBlock(writeByte.data(), static_cast<int>(writeByte.size())), 1);
  EXPECT_EQ(eeprom(5, 1), Bytes{0x63});
  // Two waits belong to the ready step and the third comes before the answer to the block is read.
  EXPECT_EQ(sleeps, (std::vector<uint32_t>{20, 20, 20}));
  writeFile("dev/i2c.faults", "status0 1\n");
  EXPECT_EQ(hmidev::VI2cWriteBlock(writeByte.data(), static_cast<int>(writeByte.size())), 0);
  const Bytes probe = {0x03, 0x00, 0x03};
  EXPECT_EQ(hmidev::VI2cWriteBlock(probe.data(), 3), 0) << "the probe's answer has status 0";

  // The step frames, each a whole transaction.
  clearI2cLog();
  EXPECT_EQ(hmidev::i2cStepContrast(1), 1);
  EXPECT_EQ(hmidev::i2cStepBrightness(0), 1);
  // The step frames carry 82 for contrast and 83 for brightness, then the direction and the sum,
  // as in 04 + 82 + 01 = 87. No answer is read before the close, so a result of 1 does not rest on
  // one.
  EXPECT_EQ(i2cLog(),
            (std::vector<std::string>{"open", "slave 0x10", "> 03 00 03", "< 03 00 03", "> 04 82 01 87", "close",
                                      "open", "slave 0x10", "> 03 00 03", "< 03 00 03", "> 04 83 00 87", "close"}));
}

// Two threads (the main loop and the ramp) with whole transactions: the
// bus lock keeps each one whole on the bus.
TEST_F(CoprocTest, ConcurrentTransactionsKeepTheBusWhole) {
  // The recording hook appends to a plain vector, which several threads must not do at once, so an
  // atomic counter takes its place.
  setPanelSleepHook(countSleep);
  constexpr int kRounds = 15;
  std::atomic<int> failures{0};
  // The two writers use offsets 0..29 and 100..129. The ranges do not overlap, so each thread must
  // read back exactly what it wrote even if others use the bus between its write and its read.
  auto writer = [&](int base) {
    for (int i = 0; i < kRounds; ++i) {
      const unsigned char v[2] = {static_cast<unsigned char>(base + i), static_cast<unsigned char>(i)};
      if (hmidev::VI2cWrite(v, base + 2 * i, 2) != 1) failures.fetch_add(1);
      unsigned char back[2] = {};
      if (hmidev::VI2cRead(back, base + 2 * i, 2) != 1 || back[0] != v[0] || back[1] != v[1]) failures.fetch_add(1);
    }
  };
  auto stepper = [&] {
    for (int i = 0; i < kRounds; ++i)
      if (hmidev::i2cStepBrightness(i & 1) != 1) failures.fetch_add(1);
  };
  std::thread a(writer, 0), b(writer, 100), c(stepper);
  a.join();
  b.join();
  c.join();
  EXPECT_EQ(failures.load(), 0);
  // Read after the joins, when no thread writes any more. Round 3 of the second writer, for
  // example, left 103 and 3 at offsets 106 and 107.
  for (int i = 0; i < kRounds; ++i) {
    EXPECT_EQ(eeprom(2 * i, 2), Bytes({static_cast<unsigned char>(i), static_cast<unsigned char>(i)}));
    EXPECT_EQ(eeprom(100 + 2 * i, 2), Bytes({static_cast<unsigned char>(100 + i), static_cast<unsigned char>(i)}));
  }
  // Never two transactions open at once.
  int open = 0, transactions = 0;
  for (const std::string& l : i2cLog()) {
    if (l == "open") {
      EXPECT_EQ(open, 0);
      ++open;
      ++transactions;
    } else if (l == "close") {
      --open;
    }
  }
  EXPECT_EQ(open, 0);
  // Each writer makes a write and a read per round and the stepper one step: 2 + 2 + 1 = 5, times
  // 15 rounds is 75.
  EXPECT_EQ(transactions, 5 * kRounds);
}

}  // namespace
