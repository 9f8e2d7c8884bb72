/*
 * Checks servo's shared memory segment and its semaphore from creation to removal, the bit and
 * word registers inside it, and the info area that init_shared_info_area fills from a project
 * file. Each test creates both IPC objects through ServoIpc, which works on the process globals
 * shmid, semid and shmbuff, so only one may live at a time. The fixture adds a panel root with
 * SRAM, GPIO and a working directory for the project; a test edits the SRAM copy, writes a
 * project, calls fill and then compares raw bytes of the segment with those of the project image.
 * Most fills are also judged by their console output, and the semaphore must be back at 1
 * afterwards.
 */
#include "servo/shm.h"

#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "board/PanelGpioMmap.h"
#include "core/base/VBytes.h"
#include "core/dev/VModelTables.h"
#include "core/regs/VShareMem.h"
#include "servo/ee.h"
#include "servo/gpio.h"
#include "servo/servo.h"
#include "servo/state.h"
#include "testkit/PanelRootFixture.h"
#include "testkit/ProjectBuilder.h"
#include "testkit/ShmSegment.h"

namespace {

using namespace servo;

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;
using testkit::ProjectBuilder;
using Bytes = std::vector<unsigned char>;

constexpr int kSegBytes = 25646;
constexpr uint32_t kInfo = 36;     // info area in the segment
// The info area opens with port and count, two bytes each, and two 32-bit pids. That makes 12
// bytes, so the records start at 36 + 12 = 48.
constexpr uint32_t kRecords = 48;  // first link record in the segment
constexpr uint32_t kSramSize = 4096;

// servo's segment and semaphore for one test: created through the routines
// under test, logged for the sweep, removed at scope end.
struct ServoIpc {
  std::string out;
  bool ok = false;
  ServoIpc() {
    CaptureStdout();
    const bool seg = create_shared_memory();
    const int sem = create_semaphore();
    out = GetCapturedStdout();
    // Logged before success is known, so that an object is on record even when only one of the two
    // was created.
    testkit::logIpcIds(testkit::ShmIds{shmid, semid});
    ok = seg && sem >= 0 && semid >= 0;
  }
  // Removes whatever was created, also after a partial failure. The ids must still be the real
  // ones at this point, so a test that changes semid has to put it back first.
  ~ServoIpc() {
    if (shmid >= 0) shmctl(shmid, IPC_RMID, nullptr);
    if (semid >= 0) semctl(semid, 0, IPC_RMID);
    reset_for_test();
  }
};

int semValue() { return semctl(semid, 0, GETVAL); }

TEST(ServoSegment, CreatedWithHeaderModeAndOneSemaphore) {
  ServoIpc ipc;
  ASSERT_TRUE(ipc.ok);
  EXPECT_EQ(ipc.out, "shmid=" + std::to_string(shmid) + "\nsemid=" + std::to_string(semid) + "\n");
  shmid_ds ds{};
  ASSERT_EQ(shmctl(shmid, IPC_STAT, &ds), 0);
  EXPECT_EQ(ds.shm_segsz, static_cast<size_t>(kSegBytes));
  EXPECT_EQ(ds.shm_perm.mode & 0777, 0600u);
  semid_ds sd{};
  ASSERT_EQ(semctl(semid, 0, IPC_STAT, &sd), 0);
  EXPECT_EQ(sd.sem_perm.mode & 0777, 0600u);
  EXPECT_EQ(sd.sem_nsems, 1u);
  EXPECT_EQ(semValue(), 1);

  // Offset and size of each area, each starting where the one before ends: 36 + 4360 = 4396 for
  // the words, 4396 + 20000 = 24396 for the bits, 24396 + 1250 = 25646 for the end. 10000 words
  // take 20000 bytes and 10000 bits take 1250. The nine header words themselves fill the first 36
  // bytes.
  const uint32_t header[9] = {25646, 36, 4360, 4396, 20000, 24396, 1250, 25646, 0};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(vbytes::loadU32Le(shmbuff + 4 * i), header[i]) << "word " << i;
  for (int i = 36; i < kSegBytes; ++i) ASSERT_EQ(shmbuff[i], 0) << "byte " << i;

  // P takes it, V gives it back, no undo left behind.
  EXPECT_EQ(servo_sem_p(), 0);
  EXPECT_EQ(semValue(), 0);
  EXPECT_EQ(servo_sem_v(), 0);
  EXPECT_EQ(semValue(), 1);
}

TEST(ServoSegment, SemaphoreFailureIsReported) {
  ServoIpc ipc;
  ASSERT_TRUE(ipc.ok);
  const int saved = semid;
  // An invalid id makes semop fail at once. The saved id has to return before semValue and the
  // destructor of ServoIpc use it, otherwise the real semaphore would stay behind in the system.
  semid = -1;
  testing::internal::CaptureStderr();
  EXPECT_EQ(servo_sem_p(), -1);
  EXPECT_EQ(servo_sem_v(), -1);
  const std::string err = testing::internal::GetCapturedStderr();
  semid = saved;
  // rfind with position 0 matches only at the very start, so this is a prefix test.
  EXPECT_EQ(err.rfind("semop: ", 0), 0u) << err;
  EXPECT_EQ(semValue(), 1);
}

TEST(ServoSegment, LocalRegistersFollowTheHeaderAndStayInRange) {
  ServoIpc ipc;
  ASSERT_TRUE(ipc.ok);
  // lw and lb follow from the info area's size: 36 + 264 = 300, and 20000 bytes of words later
  // 20300. Register routines with fixed offsets would fail on the second layout.
  struct Layout {
    uint32_t infoSize, lw, lb;
  };
  // this build's header, then the older one written over it
  for (const Layout l : {Layout{4360, 4396, 24396}, Layout{264, 300, 20300}}) {
    SCOPED_TRACE(l.infoSize);
    std::memset(shmbuff, 0, kSegBytes);
    shm::writeHeader(shmbuff, l.infoSize);
    SetLW(0, 0x1234);
    SetLW(9999, 0xBEEF);
    SetLW(5, 0x12345);  // 16 bits kept
    // A double word is read from two neighbours with the lower register as the low half: LW7 =
    // 0x5678 and LW8 = 0x9ABC give 0x9ABC5678.
    SetLW(7, 0x5678);
    SetLW(8, 0x9ABC);
    EXPECT_EQ(shmbuff[l.lw], 0x34);
    EXPECT_EQ(shmbuff[l.lw + 1], 0x12);
    EXPECT_EQ(vbytes::loadU16Le(shmbuff + l.lw + 2 * 9999), 0xBEEF);
    EXPECT_EQ(vbytes::loadU16Le(shmbuff + l.lw + 10), 0x2345);
    EXPECT_EQ(Read2LW(7), 0x9ABC5678u);
    EXPECT_EQ(Read2LW(9999), 0u);  // LW10000 does not exist
    // Bit n lives in byte n / 8 at position n % 8. Bit 9 is byte 1, mask 0x02; bit 9999 is byte
    // 1249, mask 0x80, the last byte of the segment.
    SetLB(0);
    SetLB(9);
    SetLB(9999);
    EXPECT_EQ(shmbuff[l.lb], 0x01);
    EXPECT_EQ(shmbuff[l.lb + 1], 0x02);
    EXPECT_EQ(shmbuff[l.lb + 1249], 0x80);
    EXPECT_EQ(ReadLB(9), 1);
    EXPECT_EQ(ReadLB(8), 0);
    ClrLB(9);
    EXPECT_EQ(ReadLB(9), 0);
    EXPECT_EQ(shmbuff[l.lb + 1], 0);

    // out of range: nothing moves, reads give 0
    const Bytes before(shmbuff, shmbuff + kSegBytes);
    // One below the range, the first one above it, and a number whose byte offset 2 * n no longer
    // fits a signed 32-bit int.
    for (int n : {-1, 10000, 1 << 30}) {
      SetLW(n, 0xFFFF);
      SetLB(n);
      ClrLB(n);
      EXPECT_EQ(ReadLB(n), 0);
      EXPECT_EQ(Read2LW(n), 0u);
    }
    EXPECT_TRUE(Bytes(shmbuff, shmbuff + kSegBytes) == before);
  }
}

// --- The info area -----------------------------------------------------------

// The default record as the bytes say: mode 0, 8N1 9600, driver word 1,
// parameters 5, 0, 0, word limit 120, bit limit 1000, gaps 4 and 32.
Bytes defaultRecord(uint8_t port) {
  // Only the port byte differs between the two default records. Bytes not set below stay 0 and are
  // compared too.
  Bytes r(32, 0);
  r[0] = port;
  r[2] = 8;
  vbytes::storeU32Le(r.data() + 4, 9600);
  r[8] = 1;
  r[10] = 1;
  r[12] = 5;
  vbytes::storeU16Le(r.data() + 26, 120);
  vbytes::storeU16Le(r.data() + 28, 1000);
  r[30] = 4;
  r[31] = 32;
  return r;
}

// The values differ from the defaults nearly everywhere, and the parameters depend on the id (id 1
// gives 11, 21, 31), so a record in the wrong slot or a leftover default shows in the comparison.
ProjectBuilder::Link serial(uint8_t id, uint8_t mode, uint32_t baud) {
  ProjectBuilder::Link l;
  l.id = id;
  l.mode = mode;
  l.dataBits = 8;
  l.parity = 1;
  l.baudOrIp = baud;
  l.stopBits = 1;
  l.driver = 3;
  l.params = {10 + id, 20 + id, 30 + id};
  l.slaveStation = 7;
  l.maxWords = 64;
  l.maxBits = 512;
  l.wordGap = 2;
  l.bitGap = 16;
  return l;
}

class InfoAreaTest : public PanelRootFixture {
 protected:
  void SetUp() override {
    PanelRootFixture::SetUp();
    reset_for_test();
    setHardwareId(0);
    sram_.assign(kSramSize, 0);
    writeSram();
    ASSERT_EQ(board::createGpioMmapStandIn(), 0);
    for (int n : {10, 6, 5, 2}) ASSERT_EQ(set_gpdr(n, 1), 1);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    cwd_ = cwd;
    std::filesystem::create_directories(path("app"));
    ASSERT_EQ(chdir(path("app").c_str()), 0);
    ipc_ = new ServoIpc;
    ASSERT_TRUE(ipc_->ok);
  }
  // Runs also when SetUp stopped early; ipc_ is then still null and the delete does nothing. The
  // working directory is restored before the base fixture is taken down.
  void TearDown() override {
    delete ipc_;
    EXPECT_EQ(chdir(cwd_.c_str()), 0);
    reset_for_test();
    PanelRootFixture::TearDown();
  }

  // The id is 16 bits wide, low byte first: 486 is stored as E6 01. Writing both bytes also clears
  // the high byte an earlier case may have left.
  static void setHardwareId(int id) {
    eeprom_shadow[kEeModel] = static_cast<unsigned char>(id);
    eeprom_shadow[kEeModel + 1] = static_cast<unsigned char>(id >> 8);
  }
  void writeSram() { writeFile("dev/sram-mmap", std::string(sram_.begin(), sram_.end())); }
  void sramWord(uint32_t at, uint16_t v) { vbytes::storeU16Le(sram_.data() + at, v); }
  void sramLong(uint32_t at, uint32_t v) { vbytes::storeU32Le(sram_.data() + at, v); }

  void writeProject(const ProjectBuilder::Image& im, const char* name = "HMI0.hmi") {
    const Bytes& b = im.bytes();
    writeFile(std::string("app/") + name, std::string(b.begin(), b.end()));
  }
  // Runs one fill and returns what it printed. The SRAM file is rewritten from sram_ first, so a
  // test only has to change sram_ through sramWord or sramLong.
  std::string fill(int source = 0) {
    writeSram();
    CaptureStdout();
    init_shared_info_area(source);
    return GetCapturedStdout();
  }

  static uint16_t port() { return vbytes::loadU16Le(shmbuff + kInfo); }
  static uint16_t count() { return vbytes::loadU16Le(shmbuff + kInfo + 2); }
  // A copy of the 32 bytes of record i, so it stays valid when a later fill overwrites the
  // segment. Slot 2, for example, begins at 48 + 64 = 112.
  static Bytes slot(uint32_t i) { return Bytes(shmbuff + kRecords + 32 * i, shmbuff + kRecords + 32 * i + 32); }
  // The same 32 bytes as they stand in the project file. Records are expected in the segment
  // unchanged unless the SRAM overrides them.
  static Bytes fileRecord(const ProjectBuilder::Image& im, size_t i) {
    const auto* b = im.bytes().data() + im.linkOffset(i);
    return Bytes(b, b + 32);
  }
  static int level(int line) { return board::gpioLineLevel(gpioRegSetOfModel(0), line); }

  ServoIpc* ipc_ = nullptr;
  Bytes sram_;
  std::string cwd_;
};

ProjectBuilder::Image project(const std::vector<ProjectBuilder::Link>& links, uint16_t port = 0x1F90,
                              uint32_t checksum = 0xABCD) {
  ProjectBuilder pb;
  pb.setChecksum(checksum);
  pb.setNetwork(ProjectBuilder::ipv4(192, 168, 1, 5), 0, 0, 3, port);  // +12: the plcgate port
  for (const auto& l : links) pb.addLink(l);
  return pb.build();
}

TEST_F(InfoAreaTest, NoProjectWritesTheDefaults) {
  // a stale third record and the pids stay out of it
  std::memset(shmbuff + kRecords, 0xAA, 3 * 32);
  vbytes::storeU32Le(shmbuff + kInfo + 4, 1234);
  vbytes::storeU32Le(shmbuff + kInfo + 8, 5678);
  EXPECT_EQ(fill(0), "dat file not find!use default instead\n");
  EXPECT_EQ(port(), 4660);
  EXPECT_EQ(count(), 2);
  EXPECT_EQ(vbytes::loadU32Le(shmbuff + kInfo + 4), 1234u);
  EXPECT_EQ(vbytes::loadU32Le(shmbuff + kInfo + 8), 5678u);
  EXPECT_EQ(slot(0), defaultRecord(0));
  EXPECT_EQ(slot(1), defaultRecord(1));
  // The stale third record must be gone even though the count of 2 would already hide it.
  EXPECT_EQ(slot(2), Bytes(32, 0));
  EXPECT_EQ(semValue(), 1);
  // source 1 looks for setup.hmi only
  writeProject(project({serial(0, 0, 9600)}));
  EXPECT_EQ(fill(1), "dat file not find!use default instead\n");
}

TEST_F(InfoAreaTest, ConsoleLinesOfAProject) {
  const auto im = project({serial(0, 0, 9600)});
  writeProject(im);
  // The SRAM checksum differs from the project's 0xABCD, so the output below has no line about
  // loading from SRAM. The whole text is compared, which fixes the order of the lines as well.
  sramLong(526, 0x77);
  char want[1024];
  std::snprintf(want, sizeof want,
                "#Servo:size of startarea=24,read=24\n"
                "#Servo:seg table=%x\n"
                "#Servo:globe_data_sub_table=%x\n"
                "#Servo: ip_seg=%x\n"
                "#Servo: gui port=1f90\n"
                "#servo: hardware_id=0\n"
                "#Servo: checksum in sram = 77,in hmi=abcd\n"
                "#Servo: com info pointer=%x\n"
                "******set_com0_232_mode****[10]:1, [6]:0\n"
                "working_mode:0, baud:9600\n"
                "#Servo: release semop\n",
                im.offsetOf(ProjectBuilder::Part::SegmentTable), im.offsetOf(ProjectBuilder::Part::SystemSegment),
                im.offsetOf(ProjectBuilder::Part::Network), im.linkOffset(0));
  EXPECT_EQ(fill(0), want);
  EXPECT_EQ(port(), 0x1F90);
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(slot(0), fileRecord(im, 0));
  EXPECT_EQ(semValue(), 1);
}

TEST_F(InfoAreaTest, PanelLinkRecordTakesNoSlot) {
  // Two effects are checked together: the record closes no gap in the slots, since file records 0
  // and 2 land in slots 0 and 1, and its flag byte selects the loop's sleep time and IsSerialCom.
  struct Case {
    uint8_t flag;  // byte 9 of the panel-link record
    int usleep, isSerial;
  };
  for (const Case c : {Case{0, 100, 1}, Case{1, 500000, 0}}) {
    SCOPED_TRACE(int{c.flag});
    reset_servo_state();
    // an earlier fill left three records
    writeProject(project({serial(0, 0, 1200), serial(1, 0, 2400), serial(0, 0, 4800)}));
    fill();
    ASSERT_EQ(count(), 3);
    auto link = serial(3, 32, 0);
    link.slave = c.flag;
    const auto im = project({serial(0, 0, 9600), link, serial(1, 2, 19200)}, 0x2000);
    writeProject(im);
    fill();
    EXPECT_EQ(port(), 0x2000);
    EXPECT_EQ(count(), 2);
    EXPECT_EQ(slot(0), fileRecord(im, 0));
    EXPECT_EQ(slot(1), fileRecord(im, 2));
    EXPECT_EQ(slot(2), Bytes(32, 0));
    EXPECT_EQ(loop_usleep_time, c.usleep);
    EXPECT_EQ(IsSerialCom, c.isSerial);
  }
}

TEST_F(InfoAreaTest, SramOverride) {
  // port 0 and port 1 forms, distinct values
  for (uint32_t p = 0; p < 2; ++p) {
    // Each port has its own block of SRAM words, port 0 at 584 and port 1 at 624. The 13 words
    // used take 26 of the 40 bytes.
    const uint32_t at = 584 + 40 * p;
    // Words 1 and 2 are the baud rate, low word first: 0x0001 and 0xC200 make 0x0001C200 = 115200.
    // The parameters are paired the same way, so 6, 5 becomes 0x00050006. Only the first, seventh
    // and last word depend on the port, enough to tell a mix-up of the blocks.
    const uint16_t words[13] = {static_cast<uint16_t>(1 + p),      0xC200, 0x0001, 7, 2, 2,
                                static_cast<uint16_t>(0x1234 + p), 6,      5,      8, 7, 10,
                                static_cast<uint16_t>(9 + p)};
    for (int i = 0; i < 13; ++i) sramWord(at + 2 * i, words[i]);
  }
  // The file's record with the SRAM fields laid over it. The port, the driver word, the limits and
  // the gaps are left as the project has them.
  auto overridden = [](Bytes r, uint8_t p) {
    r[1] = static_cast<uint8_t>(1 + p);
    r[2] = 7;
    r[3] = 2;
    vbytes::storeU32Le(r.data() + 4, 115200);
    r[8] = 2;
    vbytes::storeU32Le(r.data() + 12, 0x00050006);
    vbytes::storeU32Le(r.data() + 16, 0x00070008);
    vbytes::storeU32Le(r.data() + 20, 0x0009000Au + (uint32_t{p} << 16));
    vbytes::storeU16Le(r.data() + 24, static_cast<uint16_t>(0x1234 + p));
    return r;
  };
  struct Case {
    int id, source;
    bool sameSum;
    uint8_t linkPort, mode;
    bool fromSram;
  };
  // With source 0 the SRAM counts only if its checksum equals the project's; source 1 takes it
  // regardless. Models 230, 231, 33 and 0xFFFF do not use it, nor does a record of mode 85 or of
  // port 2. Id 486 shares its low byte with 230 and still uses it, which proves that the full 16
  // bits are compared.
  const Case cases[] = {
      {0, 0, true, 0, 0, true},    {0, 0, false, 0, 0, false},     {0, 1, false, 1, 0, true},
      {230, 1, true, 0, 0, false}, {230, 0, true, 1, 0, false},    {231, 1, true, 0, 0, false},
      {33, 1, true, 0, 0, false},  {0xFFFF, 1, true, 0, 0, false}, {256 + 230, 1, true, 0, 0, true},
      {100, 0, true, 1, 2, true},  {0, 1, true, 0, 85, false},     {0, 1, true, 2, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("id " + std::to_string(c.id) + " source " + std::to_string(c.source) + " port " +
                 std::to_string(c.linkPort) + " mode " + std::to_string(c.mode));
    setHardwareId(c.id);
    sramLong(526, c.sameSum ? 0xABCD : 0xABCE);
    // Both names are removed because the cases alternate between the sources; a file from an
    // earlier case must not be found by this one.
    std::filesystem::remove(path("app/HMI0.hmi"));
    std::filesystem::remove(path("app/setup.hmi"));
    const auto im = project({serial(c.linkPort, c.mode, 9600)});
    writeProject(im, c.source == 1 ? "setup.hmi" : "HMI0.hmi");
    const std::string out = fill(c.source);
    ASSERT_EQ(count(), 1);
    const Bytes want = c.fromSram ? overridden(fileRecord(im, 0), c.linkPort) : fileRecord(im, 0);
    EXPECT_EQ(slot(0), want);
    EXPECT_EQ(out.find("#Servo: load comminfo from sram!\n") != std::string::npos, c.fromSram);
    EXPECT_NE(out.find("#servo: hardware_id=" + std::to_string(c.id) + "\n"), std::string::npos);
  }
}

TEST_F(InfoAreaTest, TransceiversAndUartSwap) {
  // com0 lines 10, 6 and com1 lines 5, 2 on model 0: 422 is 0/1, 485 is 0/0.
  struct Case {
    uint16_t swap;
    int com0[2], com1[2];
  };
  // Without a swap the mode 2 record pulls com0 to 0/0 and the mode 1 record sets com1 to 0/1.
  // Swap 1 exchanges the two pairs. Swap 2 behaves like 0, so the word is compared with 1 and not
  // just tested for non-zero.
  for (const Case c : {Case{0, {0, 0}, {0, 1}}, Case{1, {0, 1}, {0, 0}}, Case{2, {0, 0}, {0, 1}}}) {
    SCOPED_TRACE(c.swap);
    ASSERT_EQ(board::createGpioMmapStandIn(), 0);
    for (int n : {10, 6, 5, 2}) ASSERT_EQ(set_gpdr(n, 1), 1);
    sramWord(550, c.swap);
    writeProject(project({serial(0, 2, 9600), serial(1, 1, 9600)}));
    fill();
    EXPECT_EQ(level(10), c.com0[0]);
    EXPECT_EQ(level(6), c.com0[1]);
    EXPECT_EQ(level(5), c.com1[0]);
    EXPECT_EQ(level(2), c.com1[1]);
  }
}

TEST_F(InfoAreaTest, PcLineClosedOnlyForAPlcgateRecordOnPort2) {
  struct Case {
    uint8_t port, mode;
    uint16_t driver;
    bool closed;
  };
  // The line closes only when all three hold: port 2, mode 0 and a driver other than 0xFFFF. Each
  // further row breaks exactly one of them.
  const Case cases[] = {{2, 0, 3, true}, {2, 0, 0xFFFF, false}, {2, 1, 3, false}, {1, 0, 3, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.port) + "/" + std::to_string(c.mode) + "/" + std::to_string(c.driver));
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[1]);
    // The read end of a pipe poses as the open line. It is a real descriptor, so the fcntl below
    // can tell whether it was closed or whether only the variable was set to -1.
    pc_com_fd = fds[0];
    auto link = serial(c.port, c.mode, 9600);
    link.driver = c.driver;
    writeProject(project({link}));
    fill();
    EXPECT_EQ(pc_com_fd, c.closed ? -1 : fds[0]);
    EXPECT_EQ(fcntl(fds[0], F_GETFD) == -1, c.closed);
    if (!c.closed) close(fds[0]);
    pc_com_fd = -1;
  }
  // already closed: nothing to close
  auto link = serial(2, 0, 9600);
  writeProject(project({link}));
  fill();
  EXPECT_EQ(pc_com_fd, -1);
}

TEST_F(InfoAreaTest, FourSerialRecordsSetTheExtraUart) {
  // register 4 of channels 0..3 lies at 8, 40, 24, 56 of the window
  struct Case {
    bool fourth;
    uint8_t reg4[4];
  };
  for (const Case c : {Case{true, {0x80, 0x82, 0x80, 0x82}}, Case{false, {0, 0, 0, 0}}}) {
    SCOPED_TRACE(c.fourth);
    writeFile("dev/mem-xr", std::string(64, '\0'));
    std::vector<ProjectBuilder::Link> links = {serial(3, 1, 9600), serial(5, 2, 9600), serial(0, 0, 9600)};
    // Both variants store four records, so the count is 4 each time. Mode 85 in the last one shows
    // that the number of serial records decides, not the number of records.
    links.push_back(c.fourth ? serial(1, 0, 9600) : serial(1, 85, 0));
    writeProject(project(links));
    fill();
    EXPECT_EQ(count(), 4);
    const std::string xr = readFile("dev/mem-xr");
    ASSERT_EQ(xr.size(), 64u);
    const int at[4] = {8, 40, 24, 56};
    for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(static_cast<uint8_t>(xr[at[ch]]), c.reg4[ch]) << "channel " << ch;
  }
}

TEST_F(InfoAreaTest, RecordsBeyondTheAreaAreRefused) {
  struct Case {
    int records;
    int panelLinkAt;  // index of a mode-32 record, -1 none
    int count;
    const char* line;  // expected refusal line, or null
  };
  // After its 12 leading bytes the area has 4348 left, room for 135 records of 32 bytes with 28
  // over. 137 records therefore lose two. 136 with one panel link fit, because that one takes no
  // slot.
  const Case cases[] = {
      {135, -1, 135, nullptr},
      {137, -1, 135, "#Servo: 2 com infos refused, the info area holds 135\n"},
      {136, 4, 135, nullptr},
  };
  // LW0 lies directly behind the info area, at 4396. A record in slot 135 would cover 4368 to 4399
  // and destroy it, so its value is checked after each fill.
  SetLW(0, 0xBEEF);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.records);
    std::vector<ProjectBuilder::Link> links;
    for (int i = 0; i < c.records; ++i) {
      // The index goes into the baud field, which makes every record unique and lets the check of
      // slot 134 tell which file record arrived there.
      auto l = serial(9, i == c.panelLinkAt ? 32 : 85, static_cast<uint32_t>(i));
      l.slave = 1;
      links.push_back(l);
    }
    const auto im = project(links);
    writeProject(im);
    const std::string out = fill();
    EXPECT_EQ(count(), c.count);
    // With the panel link left out, the records behind it move down by one, so slot 134 holds file
    // record 135 instead of 134.
    const size_t last = static_cast<size_t>(c.panelLinkAt >= 0 && c.panelLinkAt < 135 ? 135 : 134);
    EXPECT_EQ(slot(134), fileRecord(im, last));
    EXPECT_EQ(out.find("refused") != std::string::npos, c.line != nullptr);
    if (c.line) {
      EXPECT_NE(out.find(c.line), std::string::npos) << out;
    }
    // nothing past the records of the area
    for (uint32_t b = kRecords + 135 * 32; b < kInfo + 4360; ++b) ASSERT_EQ(shmbuff[b], 0) << b;
    EXPECT_EQ(Read2LW(0) & 0xFFFF, 0xBEEFu);
  }
}

TEST_F(InfoAreaTest, DamagedProjectsReadNothingPastTheEnd) {
  using Part = ProjectBuilder::Part;
  using Ref = ProjectBuilder::Ref;
  const auto base = project({serial(0, 0, 9600), serial(1, 0, 19200), serial(0, 0, 4800)});
  struct Case {
    const char* name;
    std::function<bool(ProjectBuilder::Image&)> damage;
    int kept;  // -1: the defaults
  };
  // Damage before the link records can be reached gives the defaults. Damage in the link table or
  // a record keeps what was read before it: a third record lacking its last byte leaves two, and a
  // table cut after 10 bytes leaves none. The huge offset 0xFFFFFFF0 is there because adding 32 to
  // it wraps to 0x10 in 32 bits, which would look like a place inside the file.
  const Case cases[] = {
      {"short start area", [](auto& im) { return im.truncateAt(10); }, -1},
      {"segment table past the end", [](auto& im) { return im.pointPastEnd(Ref::SegmentTable, 0, 100); }, -1},
      {"system segment past the end", [](auto& im) { return im.pointPastEnd(Ref::Segment, 0, 0); }, -1},
      {"network record past the end", [](auto& im) { return im.pointPastEnd(Ref::System, 0, 0); }, -1},
      {"link table past the end", [](auto& im) { return im.pointPastEnd(Ref::System, 1, 0); }, -1},
      {"link table offset huge", [](auto& im) { return im.setU32(*im.fieldAt(Ref::System, 1), 0xFFFFFFF0u); }, -1},
      {"second record past the end", [](auto& im) { return im.pointPastEnd(Ref::Link, 1, 0); }, 1},
      {"third record cut", [](auto& im) { return im.truncateAt(im.linkOffset(2) + 31); }, 2},
      {"table longer than the file", [](auto& im) { return im.truncateAt(im.offsetOf(Part::LinkTable) + 10); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case damages its own copy, so base stays intact as the source of the expected records.
    auto im = base;
    ASSERT_TRUE(c.damage(im));
    writeProject(im);
    const std::string out = fill();
    // The semaphore has to be given back on the failing paths too, otherwise the next P would
    // block for good.
    EXPECT_EQ(semValue(), 1);
    if (c.kept < 0) {
      EXPECT_NE(out.find("#Servo: project file damaged!use default instead\n"), std::string::npos) << out;
      EXPECT_EQ(port(), 4660);
      EXPECT_EQ(count(), 2);
      EXPECT_EQ(slot(0), defaultRecord(0));
      EXPECT_EQ(slot(1), defaultRecord(1));
      continue;
    }
    EXPECT_NE(out.find("outside the file, " + std::to_string(c.kept) + " records kept\n"), std::string::npos) << out;
    // The network record was still readable, so the port comes from the file even when no link
    // record is kept.
    EXPECT_EQ(port(), 0x1F90);
    EXPECT_EQ(count(), c.kept);
    for (int i = 0; i < c.kept; ++i)
      EXPECT_EQ(slot(static_cast<uint32_t>(i)), fileRecord(base, static_cast<size_t>(i)));
    EXPECT_EQ(slot(static_cast<uint32_t>(c.kept)), Bytes(32, 0));
    EXPECT_NE(out.find("#Servo: release semop\n"), std::string::npos);
  }
}

// A P by another process waits while the fill holds the semaphore.
int heldSemop = 0;
int heldErrno = 0;
std::string heldCount;
// Runs inside the fill through info_area_held_hook. A System V semaphore has no owner, so a P from
// the same process meets the same refusal as one from another; IPC_NOWAIT turns the wait into
// EAGAIN, where a plain P would hang the test. errno is saved before a later call can change it.
void tryTakeWhileHeld() {
  sembuf p{0, -1, IPC_NOWAIT};
  heldSemop = semop(semid, &p, 1);
  heldErrno = errno;
  heldCount = std::to_string(vbytes::loadU16Le(shmbuff + kInfo + 2));
}

TEST_F(InfoAreaTest, SemaphoreHeldUntilTheReleaseLine) {
  writeProject(project({serial(0, 0, 9600), serial(1, 0, 9600)}));
  info_area_held_hook = tryTakeWhileHeld;
  // Starting from 0 makes the check for -1 fail if the hook is never called.
  heldSemop = 0;
  const std::string out = fill();
  EXPECT_EQ(heldSemop, -1);
  EXPECT_EQ(heldErrno, EAGAIN);
  EXPECT_EQ(heldCount, "2");  // written before the release
  const std::string last = "#Servo: release semop\n";
  EXPECT_TRUE(out.size() >= last.size() && out.compare(out.size() - last.size(), last.size(), last) == 0) << out;
  // After the fill the same P succeeds at once. It carries no SEM_UNDO, so the V below has to
  // restore the value by hand.
  sembuf p{0, -1, IPC_NOWAIT};
  EXPECT_EQ(semop(semid, &p, 1), 0);
  sembuf v{0, 1, 0};
  EXPECT_EQ(semop(semid, &v, 1), 0);
}

}  // namespace
