// The PC link's register, driver, file-list, recipe, network, version,
// display, delete and clock commands, served by process_command over a pipe
// pair standing for the FIFOs (and a packet pair for USB slices), in an
// application directory of a fresh panel root; and the editor's tool
// (testkit pclink) against them over UDP.
#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "board/PanelClock.h"
#include "board/PanelCommand.h"
#include "board/PanelFb.h"
#include "board/PanelGpioMmap.h"
#include "core/base/VBytes.h"
#include "core/base/VPanelSleep.h"
#include "core/base/VSettings.h"
#include "core/regs/VShareMem.h"
#include "servo/ee.h"
#include "servo/fb.h"
#include "servo/gpio.h"
#include "servo/linkcmds.h"
#include "servo/loadhelpers.h"
#include "servo/network.h"
#include "servo/pclink.h"
#include "servo/process.h"
#include "servo/serial.h"
#include "servo/servo.h"
#include "servo/shm.h"
#include "servo/state.h"
#include "testkit/PanelRootFixture.h"
#include "testkit/PcLink.h"
#include "testkit/PcLinkData.h"
#include "testkit/ShmSegment.h"
#include "tests/servo/LinkRig.h"

namespace {

using namespace servo;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// SetUp stores this size in the EEPROM image at byte 48 and makes the SRAM device file equally
// long. Recipe data starts at SRAM byte 1024, so recipe address 0 is SRAM byte 1024 and 8192 -
// 1024 = 7168 bytes are left.
constexpr uint32_t kSram = 8192;  // SRAM bytes of the test board: recipe 7168
constexpr int kLateModel = 130;   // EEPROM through "/dev/eeprom"

uint8_t sum8(const Bytes& b) {
  unsigned s = 0;
  for (uint8_t x : b) s += x;
  return static_cast<uint8_t>(s);
}

// Builds 5A A5, the length, the command, the data and the sum. The length is big-endian and counts
// the whole frame: 2 + 2 + 1 + data + 1, hence data + 6. The sum covers what precedes it, header
// included, modulo 256. With no data the length is 6.
Bytes frame(uint8_t command, const Bytes& data = {}) {
  const size_t len = data.size() + 6;
  Bytes f = {0x5A, 0xA5, static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len), command};
  f.insert(f.end(), data.begin(), data.end());
  f.push_back(sum8(f));
  return f;
}

// The answer that servo builds from head and data: its sum appended.
Bytes answer(uint8_t command, const Bytes& data) { return frame(command, data); }
// A seven-byte frame whose one data byte is the result: 1 for done, 0 for refused or failed.
// Recipe commands also use 0xF0 for an address range that does not fit, and the deletes 0xFF for a
// removal that failed.
Bytes status(uint8_t command, uint8_t s) { return frame(command, {s}); }

// Numbers travel big-endian in frames but are kept little-endian in the EEPROM image and SRAM, so
// the tests use these for requests and answers and spell out stored bytes in reverse.
Bytes be16(unsigned v) { return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }
Bytes be32(uint32_t v) {
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
          static_cast<uint8_t>(v)};
}
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}
Bytes tag() { return Bytes(settings::kLinkTag, settings::kLinkTag + settings::kLinkTagLen); }

// A 32-byte link record: port, mode, the rest a pattern.
Bytes record(uint8_t port, uint8_t mode, uint8_t fill) {
  Bytes r(32, fill);
  r[0] = port;
  r[1] = mode;
  return r;
}

// Feeds frames straight to process_command and reads the answers back from a descriptor. Handlers
// work on process-wide state (image, descriptors, IPC ids, working directory), so SetUp builds it
// afresh and TearDown puts it back. The image, the SRAM file and the EEPROM file are three
// separate copies that the tests compare.
class LinkDataTest : public PanelRootFixture {
 protected:
  void SetUp() override {
    PanelRootFixture::SetUp();
    // The globals are reset before the image is filled below; the other way round the model, SRAM
    // size and version could be lost again.
    reset_for_test();
    reset_load_bar();
    setPanelSleepHook([](uint32_t) {});
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    cwd_ = cwd;
    fs::create_directories(path("app"));
    // Macro, font, driver and backup files are named relative to the working directory, so the
    // process must stand in the app folder before a command runs.
    ASSERT_EQ(chdir(path("app").c_str()), 0);
    eeprom_shadow[kEeModel] = kLateModel;
    vbytes::storeU32Le(eeprom_shadow + 48, kSram);
    vbytes::storeU16Le(eeprom_shadow + 8, 3000);  // servo version
    // Written after the image has its model, size and version, so that file and image start out
    // equal. The SRAM file starts as zeros instead, so what a test finds there was put there by a
    // store.
    writeFile("dev/eeprom", std::string(reinterpret_cast<const char*>(eeprom_shadow), kEeBytes));
    writeFile("dev/sram-mmap", std::string(kSram, '\0'));
    install_data_commands();
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    fromServo_ = out[0];
    FifoWr = out[1];
    // Non-blocking, so take() ends when the pipe is empty. A blocking read would wait forever,
    // because the write end stays open in this same process.
    fcntl(fromServo_, F_SETFL, O_NONBLOCK);
  }
  void TearDown() override {
    if (fromServo_ >= 0) close(fromServo_);
    if (usbPeer_ >= 0) close(usbPeer_);
    if (FifoWr >= 0) close(FifoWr);
    FifoWr = -1;
    // System V segments and semaphores outlive the process that made them, so they are removed
    // explicitly, while the ids are still at hand before reset_for_test().
    if (shmid >= 0) shmctl(shmid, IPC_RMID, nullptr);
    if (semid >= 0) semctl(semid, 0, IPC_RMID);
    // Leaves the app folder before the base class tears down the panel root, so the process does
    // not stay in a directory of that root.
    EXPECT_EQ(chdir(cwd_.c_str()), 0);
    reset_for_test();
    setPanelSleepHook(nullptr);
    PanelRootFixture::TearDown();
  }

  // servo's segment and semaphore (removed at the end of the test).
  void makeIpc() {
    // The creators' console output is swallowed here. The capture has to end before serve() starts
    // its own, since the test library allows one stdout capture at a time.
    CaptureStdout();
    const bool seg = create_shared_memory();
    const int sem = create_semaphore();
    GetCapturedStdout();
    testkit::logIpcIds(testkit::ShmIds{shmid, semid});
    ASSERT_TRUE(seg && sem >= 0);
  }
  shm::View view() const {
    shm::View v;
    EXPECT_TRUE(v.open(shmbuff, build_const::kShmSize));
    return v;
  }

  // One frame served on the FIFO channel; what came back. console_ holds
  // servo's lines.
  Bytes serve(const Bytes& f, int channel = kChanFifo) {
    // The handler gets no length argument and must rely on the length in the frame. The answer is
    // read after process_command returns, so it has to fit in the pipe's buffer; the largest here
    // is 4210 bytes, and one beyond the pipe's capacity would block the write with nobody reading.
    CaptureStdout();
    process_command(f.data(), channel);
    console_ = GetCapturedStdout();
    return take(channel == kChanUsb ? usbPeer_ : fromServo_);
  }
  Bytes ask(uint8_t command, const Bytes& data = {}) { return serve(frame(command, data)); }
  // Collects what is waiting until read() returns 0 or an error, which for an empty non-blocking
  // descriptor is EAGAIN. No answer gives an empty vector. Borders between packets are lost, so
  // the slice test reads its socket itself.
  static Bytes take(int fd) {
    Bytes got;
    uint8_t buf[8192];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) got.insert(got.end(), buf, buf + n);
    return got;
  }

  // Reads the device file anew on each call, so it shows what a command really wrote and not
  // servo's own copy. The range must lie inside the file.
  Bytes sramBytes(size_t at, size_t n) const {
    const std::string s = readFile("dev/sram-mmap");
    return Bytes(s.begin() + static_cast<long>(at), s.begin() + static_cast<long>(at + n));
  }
  Bytes eepromBytes(size_t at, size_t n) const {
    const std::string s = readFile("dev/eeprom");
    return Bytes(s.begin() + static_cast<long>(at), s.begin() + static_cast<long>(at + n));
  }
  static Bytes shadow(size_t at, size_t n) { return Bytes(eeprom_shadow + at, eeprom_shadow + at + n); }
  // Image, SRAM mirror and EEPROM agree on the bytes.
  void expectStored(size_t at, const Bytes& want) const {
    EXPECT_EQ(shadow(at, want.size()), want);
    EXPECT_EQ(sramBytes(at, want.size()), want);
    EXPECT_EQ(eepromBytes(at, want.size()), want);
  }
  void touch(const std::string& name, size_t bytes = 1) const { writeFile("app/" + name, std::string(bytes, 'x')); }
  bool here(const std::string& name) const { return exists("app/" + name); }

  // -1 marks a descriptor that was not opened, which TearDown then skips. usbPeer_ is set just by
  // the USB slice test.
  std::string cwd_, console_;
  int fromServo_ = -1, usbPeer_ = -1;
};

// ---------------------------------------------------------------- 0x04, 0x09

TEST_F(LinkDataTest, CommInfoPackedByTheInfoAreaRule) {
  ASSERT_EQ(board::createGpioMmapStandIn(), 0);
  for (int n : {10, 6, 5, 2}) ASSERT_EQ(set_gpdr(n, 1), 1);
  makeIpc();
  // The middle record has mode 32, which takes no slot. Of three records sent, two are stored: a
  // in slot 0 and c moved up into slot 1, while slot 2 stays zero. Port 0 with mode 2 selects 485,
  // port 1 with mode 0 selects 232.
  const Bytes a = record(0, 2, 0x11), serialLink = record(2, 32, 0x22), c = record(1, 0, 0x33);
  EXPECT_EQ(ask(0x04, cat({be16(0x1234), {3}, a, serialLink, c})), status(0x04, 1));
  EXPECT_EQ(main_status, kStateRun);
  EXPECT_NE(console_.find("set simulation parameter ports=2"), std::string::npos) << console_;
  EXPECT_NE(console_.find("set_com0_485_mode"), std::string::npos);
  EXPECT_NE(console_.find("set_com1_232_mode"), std::string::npos);
  // A value of 1 means the semaphore is free again. A handler that kept it would stall the next
  // user of the segment.
  EXPECT_EQ(semctl(semid, 0, GETVAL), 1);
  shm::View v = view();
  EXPECT_EQ(v.port(), 0x1234);
  EXPECT_EQ(v.recordCount(), 2);
  EXPECT_EQ(Bytes(v.record(1), v.record(1) + 32), c);
  EXPECT_EQ(Bytes(v.record(2), v.record(2) + 32), Bytes(32, 0));
  EXPECT_EQ(ask(0x09), answer(0x09, cat({{1}, be16(0x1234), {2}, a, c})));

  // Eight records: L = 266.
  Bytes eight;
  // Eight is the smallest count whose answer is longer than 255 bytes: 6 + 4 + 8 * 32 = 266, or
  // 0x010A, so the high length byte is exercised too. Seven records give 234.
  for (int i = 0; i < 8; ++i) eight = cat({eight, record(static_cast<uint8_t>(i % 2), 0, static_cast<uint8_t>(i))});
  ASSERT_EQ(ask(0x04, cat({be16(4660), {8}, eight})), status(0x04, 1));
  const Bytes got = ask(0x09);
  ASSERT_EQ(got.size(), 266u);
  EXPECT_EQ(got, answer(0x09, cat({{1}, be16(4660), {8}, eight})));

  // The area holds 135 records (a mode-32 record takes no slot); one more
  // answers 0 and changes nothing. Such frames exceed every link buffer, so
  // the handler gets them directly.
  Bytes full;
  for (int i = 0; i < 135; ++i) full = cat({full, record(3, 5, static_cast<uint8_t>(i))});
  ASSERT_EQ(serve(frame(0x04, cat({be16(1), {136}, full, serialLink}))), status(0x04, 1));
  EXPECT_EQ(view().recordCount(), 135);
  // Put back to the launch state so that the refused request can be seen not to move it; the
  // accepted request before had already set it to run.
  main_status = kStateLaunch;
  // Port 2 and fill 0xEE differ from what is stored, so a partial write before the refusal would
  // show. The semaphore must be free on this path as well.
  EXPECT_EQ(serve(frame(0x04, cat({be16(2), {136}, full, record(3, 5, 0xEE)}))), status(0x04, 0));
  EXPECT_EQ(main_status, kStateLaunch);
  EXPECT_EQ(view().port(), 1);
  EXPECT_EQ(view().recordCount(), 135);
  EXPECT_EQ(semctl(semid, 0, GETVAL), 1);

  // Short requests: no count, or fewer records than counted.
  EXPECT_EQ(ask(0x04, be16(1)), status(0x04, 0));
  // The count says two records but the frame holds one. The handler has to compare the count with
  // the frame length before it copies, or it would take bytes beyond the frame as a record.
  EXPECT_EQ(ask(0x04, cat({be16(1), {2}, a})), status(0x04, 0));
  EXPECT_EQ(view().recordCount(), 135);
}

// Neither the store nor the query can work before the shared segment exists. Both answer 0, and
// main_status must not move on to the run state.
TEST_F(LinkDataTest, CommInfoWithoutASegmentAnswersZero) {
  EXPECT_EQ(ask(0x04, cat({be16(1), {1}, record(0, 0, 0)})), status(0x04, 0));
  EXPECT_EQ(ask(0x09), status(0x09, 0));
  EXPECT_EQ(main_status, kStateLaunch);
}

// ------------------------------------------------------------------ drivers

TEST_F(LinkDataTest, DriverWordsOfThePlugIns) {
  // The drv_p and sim_drv_p names are two separate families: 0x05 and 0x0C look at the first, 0x06
  // and 0x0D at the second. Copies of one plug-in serve for three numbers, and the .ctl files give
  // each its own word.
  fs::copy_file(PLCSIM_PLAIN_SO, "drv_p0.so");
  fs::copy_file(PLCSIM_PLAIN_SO, "sim_drv_p1.so");
  fs::copy_file(PLCSIM_PLAIN_SO, "drv_p7.so");
  fs::copy_file(PANEL_NO_DRIVER_SO, "drv_p1.so");
  writeFile("app/plcsim_p0.ctl", "driver_info 0x12345678\n");
  writeFile("app/plcsim_p1.ctl", "driver_info 0xCAFE0001\n");
  writeFile("app/plcsim_p7.ctl", "driver_info 0x00070009\n");
  const Bytes none(4, 0), eightZeros(8, 0);
  // A driver word goes out low half first, each half big-endian: 0x12345678 becomes 56 78 12 34.
  // Plain be32() would give the wrong order here.
  const Bytes w0 = {0x56, 0x78, 0x12, 0x34}, w1 = {0x00, 0x01, 0xCA, 0xFE}, w7 = {0x00, 0x09, 0x00, 0x07};
  // Number 256 checks that the 16-bit number is not cut to a byte, since 256 would then become 0
  // and find the existing drv_p0.so. A plug-in that is absent or lacks the symbol gives a zero
  // word with status 1; status 0 is for a request that is too short.
  struct Case {
    const char* what;
    Bytes request, want;
    const char* line;
  } cases[] = {
      {"0x05: port 1 without the symbol", frame(0x05), answer(0x05, cat({{1}, w0, none, eightZeros})),
       "didn't find tn_plc_driver_info"},
      {"0x06: port 0 missing", frame(0x06), answer(0x06, cat({{1}, none, w1, eightZeros})), "so not find"},
      {"0x0C 7", frame(0x0C, be16(7)), answer(0x0C, cat({{1}, w7, none, eightZeros})), nullptr},
      {"0x0C 256 names none", frame(0x0C, be16(256)), answer(0x0C, cat({{1}, none, none, eightZeros})), nullptr},
      {"0x0D 1", frame(0x0D, be16(1)), answer(0x0D, cat({{1}, w1, none, eightZeros})), nullptr},
      {"0x0D 0 missing", frame(0x0D, be16(0)), answer(0x0D, cat({{1}, none, none, eightZeros})), "so not find"},
      {"0x0C short", frame(0x0C, {7}), status(0x0C, 0), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(serve(c.request), c.want);
    if (c.line) {
      EXPECT_NE(console_.find(c.line), std::string::npos) << console_;
    }
  }
  // The helper returns the word as a plain number; the swapped halves above arise when the answer
  // is built.
  EXPECT_EQ(GetPlcDrvInf("drv_p0.so"), 0x12345678u);
  // A file that is no plug-in at all.
  touch("drv_p9.so", 100);
  CaptureStdout();
  EXPECT_EQ(GetPlcDrvInf("drv_p9.so"), 0u);
  EXPECT_NE(GetCapturedStdout().find("so not find"), std::string::npos);
}

// ------------------------------------------------------- 0x08, 0x18, 0x19

TEST_F(LinkDataTest, LptAndTheMacroAndFontLists) {
  EXPECT_EQ(ask(0x08), answer(0x08, cat({{1}, be16(1), be16(2), Bytes(12, 0)})));
  // The xmacro_5.so file has the prefix inside its name and must not be listed, so the prefix has
  // to match from the start.
  for (const char* n : {"macro_1.so", "macro_12.so", "font_3.ttf", "font_40.ttf", "drv_p0.so", "xmacro_5.so"}) touch(n);
  // Without a range: every number, in directory order.
  Bytes all = ask(0x18);
  // A list answer has no status byte: 5 header bytes, a 16-bit count, 2 bytes a number and the sum
  // make 8 + 2n, so 12 for two macros. The directory gives no fixed order, hence the comparison as
  // a set.
  ASSERT_EQ(all.size(), 12u);
  EXPECT_EQ(Bytes(all.begin(), all.begin() + 7), (Bytes{0x5A, 0xA5, 0, 12, 0x18, 0, 2}));
  std::set<unsigned> numbers = {static_cast<unsigned>(all[7] << 8 | all[8]),
                                static_cast<unsigned>(all[9] << 8 | all[10])};
  EXPECT_EQ(numbers, (std::set<unsigned>{1, 12}));
  EXPECT_EQ(all.back(), sum8(Bytes(all.begin(), all.end() - 1)));
  // Lowest 2, most 5; lowest 0, most 1; most 0.
  EXPECT_EQ(ask(0x18, cat({be16(2), be16(5)})), answer(0x18, cat({be16(1), be16(12)})));
  // Just the size is checked, because either macro may come first in the directory: 8 + 2 = 10
  // bytes for one number.
  EXPECT_EQ(ask(0x18, cat({be16(0), be16(1)})).size(), 10u);
  EXPECT_EQ(ask(0x18, cat({be16(0), be16(0)})), answer(0x18, be16(0)));
  EXPECT_EQ(ask(0x19, cat({be16(4), be16(9)})), answer(0x19, cat({be16(1), be16(40)})));
  // Range fields only when L is above 9.
  EXPECT_EQ(ask(0x19, be16(30)).size(), 12u);
}

TEST_F(LinkDataTest, ListStopsWhenTheAnswerIsFull) {
  // Four files more than fit. The answer may have 4210 bytes, and 4210 - 8 = 4202 leaves room for
  // 2101 numbers; the count field must then tell the numbers sent, not the files found.
  for (int i = 0; i < 2105; ++i) touch("font_" + std::to_string(i) + ".ttf", 0);
  const Bytes a = ask(0x19, cat({be16(0), be16(0xFFFF)}));
  ASSERT_EQ(a.size(), 2u * 2101 + 8);
  EXPECT_EQ(a[5] << 8 | a[6], 2101);
}

// ------------------------------------------------------------------ 0x1A

TEST_F(LinkDataTest, FileSizeAndItsPathRule) {
  touch("HMI0.hmi", 1234);
  writeFile("disk/sd/a.pkg", std::string(70000, 'p'));
  writeFile("disk/usb2/b.pkg", std::string(5, 'p'));
  writeFile("disk/sd/sub/c.pkg", std::string(9, 'p'));
  // This file really exists one level above the app folder, so the size 0 expected for "../secret"
  // and "/secret" comes from the path rule and not from a missing file. The same goes for
  // sub/c.pkg: on a disk, just files directly in its top folder count.
  writeFile("secret", std::string(77, 's'));
  touch("abcdefghijklmnopqrs", 19);
  touch("abcdefghijklmnopqrst", 20);
  fs::create_directories(path("app/folder"));
  struct Case {
    std::string name;
    uint32_t size;
  } cases[] = {
      {"HMI0.hmi", 1234},
      {"/disk/sd/a.pkg", 70000},
      {"/disk/usb2/b.pkg", 5},
      {"missing", 0},
      {"folder", 0},
      {".", 0},
      {"../secret", 0},
      {"/secret", 0},
      {"/disk/sd/../../secret", 0},
      {"/disk/sd/sub/c.pkg", 0},
      {"/disk/usb1/a.pkg", 0},
      {"/disk/sd/", 0},
      {"abcdefghijklmnopqrs", 19},
      {"abcdefghijklmnopqrst", 0},  // longer than a link name
  };
  // A refused name and a missing file get the same normal answer with size 0, so the caller cannot
  // tell them apart. Status 0 is left for a request without a name.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes name(c.name.begin(), c.name.end());
    EXPECT_EQ(ask(0x1A, cat({name, {0}})), answer(0x1A, cat({be32(c.size), Bytes(12, 0)})));
  }
  // Without its terminating 0, and a name with bytes after the 0.
  EXPECT_EQ(ask(0x1A, Bytes{'H', 'M', 'I', '0', '.', 'h', 'm', 'i'}), answer(0x1A, cat({be32(1234), Bytes(12, 0)})));
  EXPECT_EQ(ask(0x1A, Bytes{'H', 'M', 'I', '0', '.', 'h', 'm', 'i', 0, '/', 'x'}),
            answer(0x1A, cat({be32(1234), Bytes(12, 0)})));
  EXPECT_EQ(ask(0x1A), status(0x1A, 0));
}

// ------------------------------------------------------------ 0x20, 0x21

TEST_F(LinkDataTest, NetworkRecordItems) {
  // Byte offsets of the fields in the EEPROM image. The port is a little-endian 16-bit number, so
  // 8000 = 0x1F40 is stored as 40 1F, while the address, mask and MAC keep the order of the
  // request.
  const int ip = 164, mac = 144, mask = 172, port = 178;
  EXPECT_EQ(ask(0x20, cat({{1, 192, 168, 3, 40}, be16(8000)})), status(0x20, 1));
  expectStored(ip, {192, 168, 3, 40});
  expectStored(port, {0x40, 0x1F});
  // LW10030..10033 (SRAM 572..) the octets last first, LW10034 the port.
  EXPECT_EQ(sramBytes(572, 10), (Bytes{40, 0, 3, 0, 168, 0, 192, 0, 0x40, 0x1F}));
  EXPECT_EQ(ask(0x20, {2, 0x00, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F}), status(0x20, 1));
  expectStored(mac, {0x00, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F});
  EXPECT_EQ(ask(0x20, {3, 255, 255, 0, 0}), status(0x20, 1));
  expectStored(mask, {255, 255, 0, 0});

  EXPECT_EQ(ask(0x21, {1}), answer(0x21, cat({{1, 192, 168, 3, 40}, be16(8000)})));
  EXPECT_EQ(ask(0x21, {2}), answer(0x21, {1, 0x00, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F}));
  // The answer to 0x21 has a fixed six bytes after the status, so the four-byte mask is padded
  // with two zeros. An unknown item reads as six zeros with status 1, unlike 0x20, which refuses
  // it.
  EXPECT_EQ(ask(0x21, {3}), answer(0x21, {1, 255, 255, 0, 0, 0, 0}));
  EXPECT_EQ(ask(0x21, {9}), answer(0x21, {1, 0, 0, 0, 0, 0, 0}));

  // Unknown items and short requests store nothing.
  const Bytes before = shadow(144, 36);
  EXPECT_EQ(ask(0x20, {4, 1, 2, 3, 4, 5, 6}), status(0x20, 0));
  EXPECT_EQ(ask(0x20, {1, 10, 0, 0, 1}), status(0x20, 0));
  EXPECT_EQ(ask(0x20, {3, 255, 255}), status(0x20, 0));
  EXPECT_EQ(ask(0x20), status(0x20, 0));
  EXPECT_EQ(ask(0x21), status(0x21, 0));
  EXPECT_EQ(shadow(144, 36), before);
  // An EEPROM that does not take the record: answer 0 (image and SRAM keep it).
  fs::remove(path("dev/eeprom"));
  EXPECT_EQ(ask(0x20, {3, 255, 0, 0, 0}), status(0x20, 0));
}

// ------------------------------------------------------- recipes 0x25..0x28

TEST_F(LinkDataTest, RecipeReadWriteAndBounds) {
  EXPECT_EQ(ask(0x28), answer(0x28, cat({{1}, be32(kSram - 1024)})));
  const Bytes data = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(ask(0x26, cat({be32(0x10), data})), status(0x26, 1));
  EXPECT_EQ(sramBytes(1024 + 0x10, data.size()), data);
  // The answer repeats the address after the status, so the requester can match data to the piece
  // it asked for. A length of 0 is valid and returns just the address.
  EXPECT_EQ(ask(0x25, cat({be32(0x10), be16(9)})), answer(0x25, cat({{1}, be32(0x10), data})));
  EXPECT_EQ(ask(0x25, cat({be32(0x10), be16(0)})), answer(0x25, cat({{1}, be32(0x10)})));

  // The first address past the recipe area, 7168. A transfer may end exactly there: room - 4 with
  // 4 bytes passes, with 5 it answers 0xF0.
  const uint32_t room = kSram - 1024;
  struct Case {
    const char* what;
    Bytes request, want;
  } cases[] = {
      {"read of the last bytes", frame(0x25, cat({be32(room - 4), be16(4)})),
       answer(0x25, cat({{1}, be32(room - 4), Bytes(4, 0)}))},
      {"read one past the end", frame(0x25, cat({be32(room - 4), be16(5)})), status(0x25, 0xF0)},
      {"read that wraps in 32 bits", frame(0x25, cat({be32(0xFFFFFC00), be16(16)})), status(0x25, 0xF0)},
      {"write that wraps in 32 bits", frame(0x26, cat({be32(0xFFFFFC00), Bytes(16, 0xAA)})), status(0x26, 0xF0)},
      {"write one past the end", frame(0x26, cat({be32(room - 2), Bytes(3, 0xAA)})), status(0x26, 0xF0)},
      {"write of the last bytes", frame(0x26, cat({be32(room - 2), Bytes(2, 0xAB)})), status(0x26, 1)},
      {"short read", frame(0x25, cat({be32(0), {4}})), status(0x25, 0)},
      {"short write", frame(0x26, {0, 0, 0}), status(0x26, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(serve(c.request), c.want);
  }
  // 0xFFFFFC00 + 1024 is 0 in 32 bits, so a bounds check made after adding the recipe offset would
  // let the wrapped write put 0xAA on SRAM bytes 0 to 15, outside the recipe area.
  EXPECT_EQ(sramBytes(0, 1024), Bytes(1024, 0)) << "SRAM 0..1023 untouched";
  EXPECT_EQ(sramBytes(kSram - 2, 2), Bytes(2, 0xAB));
  serve(frame(0x25, cat({be32(0xFFFFFC00), be16(16)})));
  EXPECT_NE(console_.find("addr overflow addr=fffffc00"), std::string::npos) << console_;

  // A larger SRAM: 4199 bytes fill a receive buffer's answer, 4200 do not.
  vbytes::storeU32Le(eeprom_shadow + 48, 1u << 20);
  writeFile("dev/sram-mmap", std::string(1u << 20, '\0'));
  const Bytes most = ask(0x25, cat({be32(0), be16(4199)}));
  EXPECT_EQ(most.size(), 4210u);
  EXPECT_EQ(ask(0x25, cat({be32(0), be16(4200)})), status(0x25, 0xF0));
  EXPECT_EQ(ask(0x28), answer(0x28, cat({{1}, be32((1u << 20) - 1024)})));
  // A size below 1024 gives recipe size 0; a missing SRAM device answers 0.
  vbytes::storeU32Le(eeprom_shadow + 48, 1000);
  EXPECT_EQ(ask(0x28), answer(0x28, cat({{1}, be32(0)})));
  // The size is restored before the device is removed, so the requests pass the bounds check and
  // the status 0 comes from the failing device. Otherwise 0xF0 would hide it.
  vbytes::storeU32Le(eeprom_shadow + 48, kSram);
  fs::remove(path("dev/sram-mmap"));
  EXPECT_EQ(ask(0x25, cat({be32(0), be16(4)})), status(0x25, 0));
  EXPECT_EQ(ask(0x26, cat({be32(0), {1}})), status(0x26, 0));
}

TEST_F(LinkDataTest, RecipeProgressBarFollowsTheAddress) {
  bar_width = 102;  // 100 pixels inside
  // The bar is scaled to the whole SRAM size, not to the recipe area: 358400 / 8192 = 43.75, cut
  // to 43. Scaled to 7168 it would be 50.
  ask(0x25, cat({be32(3584), be16(4)}));
  EXPECT_EQ(load_bar_filled(), 43);  // 3584 * 100 / 8192
  // The bar is updated even for a refused address, so the largest 32-bit value must end at full
  // width and not overflow when multiplied by 100.
  ask(0x26, cat({be32(0xFFFFFFFF), {1}}));
  EXPECT_EQ(load_bar_filled(), 100);
  // A size of 0 must not be used as a divisor. The bar goes to empty and the read is refused, as
  // there is no recipe area.
  vbytes::storeU32Le(eeprom_shadow + 48, 0);
  EXPECT_EQ(ask(0x25, cat({be32(5), be16(4)})), status(0x25, 0xF0));
  EXPECT_EQ(load_bar_filled(), 0);
}

TEST_F(LinkDataTest, RecipeReadInUsbSlicesWithProtocol2) {
  int sv[2];
  // A SEQPACKET socket keeps the border of each write, so one read returns one packet and the
  // slices can be counted. A pipe would run them together.
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv), 0);
  usb_fd = sv[0];
  usbPeer_ = sv[1];
  fcntl(usbPeer_, F_SETFL, O_NONBLOCK);
  const Bytes want = answer(0x25, cat({{1}, be32(0), Bytes(300, 0)}));
  for (int protocol : {1, 2}) {
    SCOPED_TRACE(protocol);
    protocol_version_id = protocol;
    // Calls process_command directly because serve() would join the packets. The 311-byte answer
    // leaves as 128 + 128 + 55 with protocol 2 and in one piece with protocol 1; the joined bytes
    // must be the same in both.
    CaptureStdout();
    process_command(frame(0x25, cat({be32(0), be16(300)})).data(), kChanUsb);
    GetCapturedStdout();
    std::vector<size_t> packets;
    Bytes got;
    uint8_t buf[8192];
    for (ssize_t n; (n = read(usbPeer_, buf, sizeof buf)) > 0;) {
      packets.push_back(static_cast<size_t>(n));
      got.insert(got.end(), buf, buf + n);
    }
    EXPECT_EQ(got, want);
    const std::vector<size_t> sizes = protocol == 2 ? std::vector<size_t>{128, 128, 55} : std::vector<size_t>{311};
    EXPECT_EQ(packets, sizes);
  }
}

// ------------------------------------------------- 0x27, 0x29, 0x2E

TEST_F(LinkDataTest, VersionRecordItems) {
  struct Case {
    const char* what;
    Bytes data;
    uint8_t want;
    size_t at;
    Bytes stored;
  } cases[] = {
      {"item 1", cat({{1}, be32(0x01020304)}), 1, 200, {4, 3, 2, 1}},
      {"item 2", cat({{2}, be32(0xA0B0C0D0)}), 1, 204, {0xD0, 0xC0, 0xB0, 0xA0}},
      {"item 3 gui", cat({{3}, be32(0x2001)}), 1, 4, {0x01, 0x20}},
      {"item 4 plcgate", cat({{4}, be32(0x0102)}), 1, 6, {0x02, 0x01}},
      {"item 5 too low for board 130", cat({{5}, be32(1212)}), 0, 8, {0xB8, 0x0B}},
      {"item 5 5000 apart", cat({{5}, be32(8000)}), 1, 8, {0x40, 0x1F}},
      {"item 5 5001 apart", cat({{5}, be32(2999)}), 0, 8, {0x40, 0x1F}},
      {"item 6", cat({{6}, be32(1)}), 0, 8, {0x40, 0x1F}},
      {"short", {5, 0, 0, 0x1F}, 0, 8, {0x40, 0x1F}},
  };
  // The cases build on each other. Item 5 is measured against the version then stored: from 3000
  // to 8000 is 5000 and accepted, then from 8000 down to 2999 is 5001 and refused. 1212 is near
  // enough to 3000 but fails the check for board 130. Items 3 to 5 arrive as 32 bits and are
  // stored as 16.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    touch("servo.bak");
    EXPECT_EQ(ask(0x27, c.data), status(0x27, c.want));
    expectStored(c.at, c.stored);
  }
  // Item 5 refusals remove servo.bak; the others keep it.
  touch("servo.bak");
  // 13001 is 5001 above the stored 8000, so the distance rule works upwards as well as downwards.
  // The refusal also deletes the backup.
  ask(0x27, cat({{5}, be32(8000 + 5001)}));
  EXPECT_FALSE(here("servo.bak"));
  touch("servo.bak");
  ask(0x27, cat({{5}, be32(8001)}));
  EXPECT_TRUE(here("servo.bak"));
  expectStored(8, {0x41, 0x1F});
}

TEST_F(LinkDataTest, ServoVersionChecks) {
  vbytes::storeU16Le(eeprom_shadow + 8, 1000);
  struct Case {
    int model, v;
    bool zone, version;
  } cases[] = {
      {130, 6000, true, true},  {130, 6001, false, true}, {130, 1212, true, false},
      {229, 1212, true, false}, {50, 100, true, true},    {128, 1213, true, true},
  };
  // The two checks are independent: the zone check compares with the stored 1000 (6000 passes,
  // 6001 does not), the version check depends on the board model. Board 50 accepts 100, while
  // boards 130 and 229 refuse 1212.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.model) + " " + std::to_string(c.v));
    eeprom_shadow[kEeModel] = static_cast<unsigned char>(c.model);
    touch("servo.bak");
    EXPECT_EQ(CheckServoVerZone(c.v), c.zone);
    EXPECT_EQ(here("servo.bak"), c.zone);
    // The backup is made again because a failed zone check has just deleted it; without this the
    // second check's effect on the file could not be seen.
    touch("servo.bak");
    EXPECT_EQ(CheckServoVersion(c.v), c.version);
    EXPECT_EQ(here("servo.bak"), c.version);
  }
}

TEST_F(LinkDataTest, DisplayWordAndClearLog) {
  EXPECT_EQ(ask(0x29, {3}), status(0x29, 1));
  EXPECT_NE(console_.find("disp=3"), std::string::npos);
  // The one-byte request is stored as a 16-bit word, so the byte after it must be 0.
  expectStored(218, {3, 0});
  // The same value again needs no EEPROM.
  fs::remove(path("dev/eeprom"));
  EXPECT_EQ(ask(0x29, {3}), status(0x29, 1));
  EXPECT_EQ(ask(0x29, {4}), status(0x29, 0));
  EXPECT_EQ(ask(0x29), status(0x29, 0));

  // The segment is created this late because the display command does not need it, while 0x2E
  // writes its word into it.
  makeIpc();
  EXPECT_EQ(ask(0x2E, be16(0x0102)), status(0x2E, 1));
  EXPECT_EQ(view().lwWord(9904), 0x0102);
  EXPECT_EQ(ask(0x2E, {1}), status(0x2E, 0));
  EXPECT_EQ(view().lwWord(9904), 0x0102);
}

// --------------------------------------------------- 0x2A, 0x2B, 0x2F

TEST_F(LinkDataTest, DeletesNeedTheTag) {
  const std::vector<std::string> files = {"macro_1.so", "macro_22.so",   "font_1.ttf",    "drv_p0.so",   "drv_p1.so",
                                          "drv_p2.so",  "sim_drv_p1.so", "sim_drv_p3.so", "drv_p300.so", "HMI0.hmi"};
  for (const std::string& f : files) touch(f);
  Bytes wrong = tag();
  // One changed bit in the tag must be enough for a refusal.
  wrong[4] ^= 1;
  const Bytes right = tag();
  // The last tag byte is left out, so the frame's sum stands where it belongs. The handler must
  // measure the tag against L; comparing on past the data would take the sum for a tag byte.
  const Bytes tagAtTheSum = cat({{1}, Bytes(right.begin(), right.end() - 1)});  // L ends before the tag does
  for (const Bytes& r : {frame(0x2A, cat({{1}, wrong})), frame(0x2A, tagAtTheSum), frame(0x2F, cat({{1}, wrong})),
                         frame(0x2B, cat({be16(0), {1}, wrong})), frame(0x2B, cat({be16(0), {1}})), frame(0x2A)}) {
    SCOPED_TRACE(testkit::pclink::hex(r));
    EXPECT_EQ(serve(r), status(r[4], 0));
  }
  // Checked after the whole set of refused frames, so one that answered 0 but still deleted
  // something would show up here.
  for (const std::string& f : files) EXPECT_TRUE(here(f)) << f;

  EXPECT_EQ(ask(0x2A, cat({{1}, tag()})), status(0x2A, 1));
  EXPECT_NE(console_.find("delete macro_name: macro_22.so"), std::string::npos);
  EXPECT_FALSE(here("macro_1.so") || here("macro_22.so"));
  EXPECT_TRUE(here("font_1.ttf"));
  EXPECT_EQ(ask(0x2F, cat({{1}, tag()})), status(0x2F, 1));
  EXPECT_FALSE(here("font_1.ttf"));
  // The number is the lowest one removed: with 2, drivers 0 and 1 stay in both families and 2, 3
  // and 300 go. 300 also shows that the file number is not cut to a byte.
  EXPECT_EQ(ask(0x2B, cat({be16(2), {1}, tag()})), status(0x2B, 1));
  EXPECT_NE(console_.find("delete plc_name: drv_p300.so"), std::string::npos);
  for (const char* kept : {"drv_p0.so", "drv_p1.so", "sim_drv_p1.so", "HMI0.hmi"}) EXPECT_TRUE(here(kept)) << kept;
  for (const char* gone : {"drv_p2.so", "sim_drv_p3.so", "drv_p300.so"}) EXPECT_FALSE(here(gone)) << gone;
  // A removal that fails (a folder) answers 0xFF; the other files still go.
  fs::create_directories(path("app/macro_dir/inner"));
  touch("macro_5.so");
  EXPECT_EQ(ask(0x2A, cat({{1}, tag()})), status(0x2A, 0xFF));
  EXPECT_FALSE(here("macro_5.so"));
  // Finding nothing to delete is a success, not an error.
  EXPECT_EQ(DelFiles("nothing_"), 0);
}

// The first run of digits counts, so a1b2 gives 1. It is read as decimal despite leading zeros, is
// 0 when there are no digits, and stops at INT_MAX when too large for an int.
TEST(LoadHelpers, NumberOfAFileName) {
  struct Case {
    const char* name;
    int n;
  } cases[] = {{"drv_p12.so", 12}, {"sim_drv_p0.so", 0}, {"font_", 0},
               {"a1b2", 1},        {"drv_p007.so", 7},   {"drv_p99999999999999.so", INT_MAX}};
  for (const Case& c : cases) EXPECT_EQ(Number(c.name), c.n) << c.name;
}

// ------------------------------------------------------------------ 0x30

TEST_F(LinkDataTest, ClockSetThenHwclock) {
  board::freezePanelTime(1700000000);
  std::vector<std::string> commands;
  board::setCommandHook([&commands](const std::vector<std::string>& w) {
    std::string line;
    for (const std::string& s : w) line += (line.empty() ? "" : " ") + s;
    commands.push_back(line);
  });
  // The date is a big-endian year followed by month, day, hour, minute and second, one byte each.
  // Field ranges alone do not catch 30 February, so the day must be checked against the month and
  // the leap year.
  struct Case {
    const char* what;
    Bytes date;
  } impossible[] = {
      {"month 13", cat({be16(2024), {13, 1, 0, 0, 0}})},         {"30 February", cat({be16(2023), {2, 30, 0, 0, 0}})},
      {"29 February 2023", cat({be16(2023), {2, 29, 0, 0, 0}})}, {"hour 24", cat({be16(2024), {1, 1, 24, 0, 0}})},
      {"second 60", cat({be16(2024), {1, 1, 0, 0, 60}})},        {"day 0", cat({be16(2024), {1, 0, 0, 0, 0}})},
      {"year 1969", cat({be16(1969), {12, 31, 0, 0, 0}})},       {"short", cat({be16(2024), {1, 1, 0, 0}})},
  };
  for (const Case& c : impossible) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ask(0x30, c.date), status(0x30, 0));
  }
  // The time was frozen, so equality proves that no refused date touched the clock. The hardware
  // clock command must not have run either.
  EXPECT_EQ(board::panelTime(), 1700000000);
  EXPECT_TRUE(commands.empty());
  // The same 29 February that was refused for 2023 is valid in the leap year 2024. The system
  // clock is set first and then copied to the hardware clock by one command.
  EXPECT_EQ(ask(0x30, cat({be16(2024), {2, 29, 12, 34, 56}})), status(0x30, 1));
  EXPECT_EQ(board::panelTime(), 1709210096);  // 2024-02-29 12:34:56
  EXPECT_EQ(commands, std::vector<std::string>{"hwclock -w"});
  EXPECT_NE(readFile("board/commands.log").find("hwclock -w"), std::string::npos);
  board::unfreezePanelTime();
}

// ------------------------------------------------------------ the bar

TEST_F(LinkDataTest, LoadBarDrawsOnlyTheDifference) {
  writeFile("dev/fb0.mode", "64 32 16 128 0xA0000A00\n");
  // The screen has 32 lines of 128 bytes (64 pixels of 2 bytes). The frame memory need not start
  // on a page border, so the file also holds the offset within the first page that px() adds
  // through fb.offset.
  writeFile("dev/fb0", std::string((board::kFbStandInSmemStart & 0xFFF) + 128 * 32, '\0'));
  ASSERT_EQ(fb_open(&fb), 1);
  bar_x = 4, bar_y = 8, bar_width = 52, bar_height = 10;  // 50 pixels inside
  const auto px = [](int x, int y) {
    const unsigned char* p = fb.mem + fb.offset + static_cast<size_t>(y) * fb.fix.line_length + 2 * x;
    return p[0] | p[1] << 8;
  };
  // Dark pixels of a row inside the bar.
  const auto filled = [&px]() {
    int n = 0;
    // Inside are columns 5 to 54, 50 pixels. The loop also visits the right edge, column 55, which
    // is white (0xFFFF) and so adds nothing to the count of dark pixels.
    for (int x = bar_x + 1; x < bar_x + bar_width; ++x) n += px(x, bar_y + 5) == 0;
    return n;
  };
  DrawLoadPrjBar(0);
  EXPECT_EQ(filled(), 0);
  EXPECT_EQ(px(bar_x, bar_y + 5), 0);  // the frame
  EXPECT_EQ(px(bar_x + bar_width - 1, bar_y + 5), 0xFFFF);
  DrawLoadPrjBar(50);
  EXPECT_EQ(filled(), 25);
  // Paint a spot inside the bar: a growing bar draws only its new strip.
  fillRect(&fb, bar_x + 2, bar_y + 2, 1, 1, 0x1234);
  DrawLoadPrjBar(60);
  EXPECT_EQ(filled(), 30);
  EXPECT_EQ(px(bar_x + 2, bar_y + 2), 0x1234);
  DrawLoadPrjBar(20);  // smaller: the empty bar, then the strip
  EXPECT_EQ(filled(), 10);
  EXPECT_EQ(px(bar_x + 2, bar_y + 2), 0);
  // Percentages outside 0 to 100 are held at the ends, so 250 fills exactly 50 pixels and leaves
  // the right edge alone, and -5 empties the bar.
  DrawLoadPrjBar(250);
  EXPECT_EQ(filled(), 50);
  EXPECT_EQ(px(bar_x + bar_width - 1, bar_y + 5), 0xFFFF);
  DrawLoadPrjBar(-5);
  EXPECT_EQ(filled(), 0);
}

// ------------------------------------------------------ the editor's tool

// servo's UDP socket on loopback, served by a thread running the link's
// receivers and dispatch while the tool runs in the test's thread.
class LinkDataToolTest : public LinkDataTest {
 protected:
  // The thread starts last, since it uses the commands, image and socket set up before it. It
  // holds the stdout capture for its whole life, so tests of this class must go through tool() and
  // not serve() or ask(), which would start a second capture.
  void SetUp() override {
    LinkDataTest::SetUp();
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    const int port = linkrig::bindLoopback(s);
    sock_descriptor = s;  // closed in TearDown
    ASSERT_GT(port, 0);
    where_ = linkrig::target(port);
    server_ = std::thread([this] {
      CaptureStdout();
      while (!stop_) {
        link_receivers();
        analyse_package();
        usleep(200);
      }
      GetCapturedStdout();
    });
  }
  // The thread is stopped and joined before the socket is closed and the globals are reset,
  // because it uses both on each round. joinable() covers a SetUp that ended before the thread was
  // started.
  void TearDown() override {
    stop_ = true;
    if (server_.joinable()) server_.join();
    if (sock_descriptor > 0) close(sock_descriptor);
    sock_descriptor = 0;
    LinkDataTest::TearDown();
  }
  // The tool's exit code; its output in out_ and err_.
  int tool(std::vector<std::string> args) {
    args.insert(args.begin(), {"--udp", where_});
    return testkit::pclink::runCaptured(args, &out_, &err_);
  }

  std::string where_, out_, err_;
  // Atomic because the test's thread sets it while the server thread polls it.
  std::atomic<bool> stop_{false};
  std::thread server_;
};

TEST_F(LinkDataToolTest, RecipeRoundTripWithTenPercentLines) {
  // 7000 bytes from address 100 end at 7100, inside the 7168 of the recipe area, and need two
  // transfers: 4096 bytes and then 2904. Address 100 is SRAM byte 1124.
  Bytes data(7000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  {
    std::ofstream f(path("recipe.bin"), std::ios::binary);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  }
  ASSERT_EQ(tool({"recipe", "write", "100", "@" + path("recipe.bin")}), 0) << err_;
  EXPECT_EQ(sramBytes(1124, data.size()), data);
  EXPECT_EQ(err_, "recipe write: 4096/7000 bytes (58%)\nrecipe write: 7000/7000 bytes (100%)\n");
  ASSERT_EQ(tool({"recipe", "read", "100", "7000", path("back.bin")}), 0) << err_;
  EXPECT_EQ(readFile("back.bin"), readFile("recipe.bin"));
  EXPECT_EQ(err_, "recipe read: 4096/7000 bytes (58%)\nrecipe read: 7000/7000 bytes (100%)\n");
  ASSERT_EQ(tool({"recipe", "size"}), 0);
  EXPECT_NE(out_.find("recipe size 7168 bytes"), std::string::npos) << out_;
  // Past the end: status 0xF0, exit 1.
  EXPECT_EQ(tool({"recipe", "read", "7000", "200"}), 1);
  EXPECT_NE(err_.find("status 240"), std::string::npos) << err_;
}

TEST(PcLinkProgress, EveryTenPercent) {
  std::FILE* e = std::tmpfile();
  const testkit::pclink::Progress p = testkit::pclink::tenPercentLines("recipe read", e);
  // Each step is 6.25 percent and a line appears when a new ten is reached: 6 prints nothing, 12
  // prints, 18 is still in the tens and prints nothing, 25 prints. The 16 calls thus give 10
  // lines, at 12, 25, 31, 43, 50, 62, 75, 81, 93 and 100.
  for (size_t done = 4096; done < 65536; done += 4096) p(done, 65536);
  p(65536, 65536);
  std::rewind(e);
  std::vector<std::string> lines;
  char buf[128];
  while (std::fgets(buf, sizeof buf, e)) lines.emplace_back(buf);
  std::fclose(e);
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[0], "recipe read: 8192/65536 bytes (12%)\n");
  EXPECT_EQ(lines[1], "recipe read: 16384/65536 bytes (25%)\n");
  EXPECT_EQ(lines[9], "recipe read: 65536/65536 bytes (100%)\n");
}

TEST_F(LinkDataToolTest, CommandsPrintTheirAnswers) {
  touch("macro_4.so");
  touch("HMI0.hmi", 321);
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* line;
  } cases[] = {
      {{"macros"}, 0, "macros: 1 numbers: 4"},
      {{"fonts", "0", "5"}, 0, "fonts: 0"},
      {{"file-size", "HMI0.hmi"}, 0, "HMI0.hmi: 321 bytes"},
      {{"file-size", "../HMI0.hmi"}, 0, "../HMI0.hmi: 0 bytes"},
      {{"lpt"}, 0, "lpt 1 2"},
      {{"drivers"}, 0, "port 0 driver word 0x00000000"},
      {{"driver", "3"}, 0, "number 3 driver word 0x00000000"},
      {{"net", "set", "ip", "10.1.2.3", "9000"}, 0, "command 0x20 status 1"},
      {{"net", "get", "ip"}, 0, "ip 10.1.2.3 port 9000"},
      {{"net", "set", "mac", "02:00:00:AA:BB:CC"}, 0, "command 0x20 status 1"},
      {{"net", "get", "mac"}, 0, "mac 02:00:00:AA:BB:CC"},
      {{"version", "servo", "3100"}, 0, "command 0x27 status 1"},
      {{"version", "servo", "9000"}, 1, "command 0x27 status 0"},
      {{"display", "2"}, 0, "command 0x29 status 1"},
      {{"delete", "macros"}, 0, "command 0x2A status 1"},
      {{"--tag", "wrong", "delete", "fonts"}, 1, "command 0x2F status 0"},
      {{"delete", "drivers", "2"}, 0, "command 0x2B status 1"},
      {{"rtc", "2030-01-02", "03:04:05"}, 0, "command 0x30 status 1"},
      {{"rtc", "2030-02-30", "03:04:05"}, 1, "command 0x30 status 0"},
      {{"comm", "get"}, 1, "command 0x09 status 0"},
  };
  // The rows run in order against one servo and depend on it: "net get" reads what "net set"
  // stored, and version 9000 is refused because it is 5900 above the 3100 just accepted. The exit
  // code is 1 when servo answers with a refusal.
  for (const Case& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    EXPECT_EQ(tool(c.args), c.code) << err_;
    EXPECT_NE(out_.find(c.line), std::string::npos) << out_;
  }
  EXPECT_FALSE(here("macro_4.so"));
  // 3100 is 0x0C1C, so the accepted version is still stored after the refused 9000.
  expectStored(8, {0x1C, 0x0C});
  // The clock is read again before the check. tm_year counts from 1900, so 130 is 2030, which the
  // refused 30 February left as it was.
  board::rereadPanelTime();
  EXPECT_EQ(board::panelTm().tm_year, 130);
}

TEST(PcLinkDataArgs, BadArgumentsExitTwo) {
  const std::vector<std::vector<std::string>> bad = {
      {"comm"},
      {"comm", "set", "1", "00"},
      {"comm", "set", "70000", ""},
      {"driver"},
      {"driver", "x"},
      {"drivers", "1"},
      {"macros", "1"},
      {"file-size"},
      {"net", "get"},
      {"net", "set", "ip", "1.2.3"},
      {"net", "set", "mac", "1:2"},
      {"recipe"},
      {"recipe", "read", "0"},
      {"recipe", "read", "0", "0"},
      {"recipe", "write", "0", "5"},
      {"version", "7", "1"},
      {"version", "gui", "70000"},
      {"display", "256"},
      {"clear-log", "x"},
      {"delete", "drivers"},
      {"delete", "all"},
      {"rtc", "tomorrow"},
      {"rtc", "2024-1-1", "25"},
  };
  // Exit code 2 is for arguments the tool rejects itself, distinct from 1 for a refusal by servo.
  // No servo runs in this test, so the codes must come from argument checking: values over their
  // field's width (70000 for 16 bits, 256 for a byte), half a range, a zero length and incomplete
  // addresses.
  for (std::vector<std::string> args : bad) {
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    SCOPED_TRACE(joined);
    args.insert(args.begin(), {"--udp", "127.0.0.1:1"});
    EXPECT_EQ(testkit::pclink::runCaptured(args, nullptr, nullptr), 2);
  }
}

}  // namespace
