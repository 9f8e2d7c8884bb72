// The panel-root fixture: the application directory and its stand-ins as
// servo and gui read them, the refusal of foreign directories, and the
// clean-up that ends only the root's processes and removes only its ids.
#include <gtest/gtest.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/dev/VSysInfo.h"
#include "testkit/ChildProcess.h"
#include "testkit/PanelRootFixture.h"
#include "testkit/ShmSegment.h"
#include "testkit/panelroot/PanelRoot.h"
#include "testkit/plcsim/plcsim_mem.h"

namespace {

namespace fs = std::filesystem;
using testkit::ChildProcess;

// The project that the fixture's make falls back on when a test names none.
const std::string kProject = std::string(PANEL_SOURCE_DIR) + "/examples/demo/demo.json";

// A file that cannot be opened gives an empty string, so the caller's comparison fails instead of
// an exception ending the test.
std::string slurp(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Reads a little-endian word: the bytes 34 12 00 00 give 0x1234. The cast keeps bytes above 0x7F
// from being sign-extended. Nothing checks the range, so the caller first makes sure that b holds
// at + 4 bytes.
uint32_t u32At(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t{static_cast<unsigned char>(b[at + i])} << (8 * i);
  return v;
}

// Any failure of IPC_STAT counts as absent.
bool segmentExists(int shmid) {
  shmid_ds ds{};
  return shmctl(shmid, IPC_STAT, &ds) == 0;
}

// Processes end some time after they are signalled, so this polls for up to 500 times 10 ms, about
// 5 seconds, before it gives up.
bool gone(pid_t pid) {
  for (int i = 0; i < 500; ++i) {
    if (!testkit::processAlive(pid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A stand-in for a program of the root: a copy of sleep under its name in
// dir, run as "DIR/NAME ARGS..." (sleep adds its arguments up).
bool startStandIn(ChildProcess& c, const std::string& dir, const std::string& name,
                  const std::vector<std::string>& args) {
  // With an error code the copy does not throw; a failed copy makes the last line return false
  // without starting anything. Overwriting is needed because a made root already holds a program
  // of that name.
  std::error_code ec;
  fs::copy_file("/bin/sleep", dir + "/" + name, fs::copy_options::overwrite_existing, ec);
  std::vector<std::string> argv{dir + "/" + name};
  argv.insert(argv.end(), args.begin(), args.end());
  // dir is also the working directory, which is how the clean-up recognises a process of the root.
  return !ec && c.start(argv, dir);
}

// The command line from which the clean-up takes the ids: the shared memory id second and the
// semaphore id third.
std::vector<std::string> launchArgs(const testkit::ShmIds& ids) {
  return {"0", std::to_string(ids.shmid), std::to_string(ids.semid)};
}

class PanelRootTest : public PanelRootFixture {
 protected:
  std::string app() const { return root() + "/app"; }
  // Reports the error text itself and also returns the result, so that callers can stop with
  // ASSERT_TRUE. A test that expects a refusal has to call PanelRoot::make directly, or it would
  // fail here.
  bool make(testkit::PanelRoot& r, testkit::PanelRootOptions o = {}) {
    if (o.project.empty()) o.project = kProject;
    std::string err;
    const bool ok = r.make(app(), o, &err);
    EXPECT_TRUE(ok) << err;
    return ok;
  }
};

TEST_F(PanelRootTest, LaysOutTheProgramsAndEveryStandIn) {
  struct Case {
    int model;
    bool fb;
    uint32_t sram;
  };
  // One model on each side of 128, since the SRAM size is checked in the EEPROM only from 128
  // upwards, and one root with and one without a frame buffer.
  const Case cases[] = {{100, true, VSysInfo::sramSizeOfModel(100, 0)}, {150, false, 524288}};
  for (const Case& c : cases) {
    SCOPED_TRACE("model " + std::to_string(c.model));
    testkit::PanelRoot r;
    testkit::PanelRootOptions o;
    o.model = c.model;
    o.frameBuffer = c.fb;
    ASSERT_TRUE(make(r, o));
    const std::string a = r.appDir(), s = r.sysroot();
    for (const char* p : {"servo", "gui", "plcgate", "fbserver", "drv_p0.so", "sim_drv_p0.so"}) {
      const fs::path f = a + "/" + p;
      // symlink_status does not follow links, so a link to a program fails here even if its target
      // is a regular file.
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(f))) << p << " is no copy";
      EXPECT_EQ(access(f.c_str(), X_OK), 0) << p;
    }
    EXPECT_TRUE(fs::is_symlink(a + "/libfreetype.so"));
    // exists follows the link, so together with the line before it this shows a link whose target
    // is there.
    EXPECT_TRUE(fs::exists(a + "/libfreetype.so"));
    EXPECT_TRUE(fs::is_symlink(a + "/lib/libmad.so"));
    EXPECT_EQ(slurp(a + "/lib/libmad.so").substr(0, 4),
              "\x7f"
              "ELF");
    EXPECT_TRUE(fs::is_regular_file(a + "/font_1.ttf"));
    // The build's HZK files, the 16-dot one opened by gui's start-up.
    EXPECT_EQ(fs::file_size(a + "/hzk16"), 87u * 94u * 32u);
    // A glyph of 24 by 24 dots at one bit each takes 24 * 24 / 8 = 72 bytes; the 16-dot glyph
    // above takes 32.
    EXPECT_EQ(fs::file_size(a + "/hzk24"), 72u * 94u * 72u);
    const std::string mem = slurp(r.plcMemory());
    // The size has to be right before the header check, which gets only a pointer and no length.
    ASSERT_EQ(mem.size(), PLCSIM_MEM_BYTES);
    EXPECT_TRUE(plcsim_mem_header_ok(reinterpret_cast<const unsigned char*>(mem.data())));

    // The project names this root's plcgate port in ip_seg and the station entry.
    std::string dump;
    ASSERT_EQ(testkit::runProgram({PANEL_HMIDUMP, a + "/HMI0.hmi"}, &dump), 0);
    char hex[16];
    // The dump shows this port twice, here as four hex digits and in the station entry as decimal:
    // 8080 would be 0x1f90 and 8080.
    std::snprintf(hex, sizeof hex, "0x%04x", r.tcpPort());
    EXPECT_NE(dump.find(std::string("reserved: ") + hex), std::string::npos) << dump.substr(0, 800);
    EXPECT_NE(dump.find("id=0 port=" + std::to_string(r.tcpPort()) + " ip=127.0.0.1"), std::string::npos);

    // Ports: distinct, the web port in the server's configuration.
    EXPECT_NE(r.tcpPort(), 0);
    EXPECT_NE(r.udpPort(), 0);
    EXPECT_NE(r.webPort(), r.tcpPort());
    EXPECT_EQ(slurp(s + "/home/boa.conf"), "Listen 127.0.0.1\nPort " + std::to_string(r.webPort()) + "\n");
    EXPECT_EQ(access((s + "/home/boa").c_str(), X_OK), 0);
    EXPECT_TRUE(fs::is_regular_file(s + "/home/index.html"));

    // EEPROM: model, gui version word, a valid tp_info, the network record.
    const std::string ee = slurp(s + "/dev/eeprom");
    // The fixed offsets used below all lie within these 256 bytes, so a shorter file has to stop
    // the test here.
    ASSERT_EQ(ee.size(), 256u);
    EXPECT_EQ(static_cast<unsigned char>(ee[38]), c.model);
    EXPECT_GE(u32At(ee, 4) & 0xFFFF, 20172u);
    // The 36 bytes from offset 96 are added up, and the sum is stored as a word right behind them,
    // at 132.
    uint32_t sum = 0;
    for (int i = 96; i < 96 + 36; ++i) sum += static_cast<unsigned char>(ee[i]);
    EXPECT_EQ(sum, u32At(ee, 96 + 36));
    EXPECT_EQ(ee.substr(164, 12), std::string("\x7f\0\0\x01\x7f\0\0\x01\xff\0\0\0", 12));
    EXPECT_EQ(static_cast<int>(u32At(ee, 178) & 0xFFFF), r.udpPort());
    if (c.model >= 128) {
      EXPECT_EQ(u32At(ee, 48), c.sram);
    }
    const std::string sram = slurp(s + "/dev/sram-mmap");
    EXPECT_EQ(sram.size(), c.sram);
    // The SRAM begins with a copy of the whole EEPROM, so the two have to be written alike.
    EXPECT_EQ(sram.substr(0, 256), ee);

    for (const char* f : {"ads7846", "gpio_keyboard", "mouse", "tty1"}) {
      // stat looks at a FIFO without opening it; reading it with slurp could block for want of a
      // writer.
      struct stat st {};
      EXPECT_TRUE(stat((s + "/dev/" + f).c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) << f;
    }
    EXPECT_EQ(fs::exists(s + "/dev/fb0"), c.fb);
    if (c.fb) {
      // rfind with position 0 is a test for the prefix.
      EXPECT_EQ(slurp(s + "/dev/fb0.mode").rfind("800 480 16 ", 0), 0u);
    }
    EXPECT_EQ(slurp(s + "/dev/dsp.info"), "path /dev/sound/dsp\npath /dev/dsp\nformats 0x18\n");
    EXPECT_TRUE(fs::is_directory(s + "/dev/dsp"));
    EXPECT_EQ(slurp(s + "/dev/mixer"), "25700\n");
    for (const char* f : {"dev/gpio-mmap", "dev/pwm0", "dev/pwm2", "dev/i2c", "dev/rtc", "proc/partitions",
                          "proc/driver/udc", "etc/init.d/rcS"})
      EXPECT_TRUE(fs::exists(s + "/" + f)) << f;
    // The next model uses the same directory and should start from nothing, not from a replaced
    // root.
    std::error_code ec;
    fs::remove_all(a, ec);
  }
}

// The description is rewritten into the root; a clip file it names relative
// to its own folder is still found.
TEST_F(PanelRootTest, ClipFilesStayRelativeToTheProject) {
  // The length is 4 bytes of escapes plus 22 characters. The space after \x64 also ends that
  // escape; the letter a directly behind it would be read as a further hex digit.
  const std::string clip("\xff\xfb\x90\x64 a clip of the project", 26);
  fs::create_directories(root() + "/proj");
  std::ofstream(root() + "/proj/clip.mp3", std::ios::binary) << clip;
  std::ofstream(root() + "/proj/p.json") << R"({"version": 26, "maps": {"sound_map": [{"mp3": "clip.mp3"}]}})";
  testkit::PanelRoot r;
  testkit::PanelRootOptions o;
  o.project = root() + "/proj/p.json";
  ASSERT_TRUE(make(r, o));
  // The clip's bytes have to be inside the project file, so finding the path alone would not be
  // enough.
  EXPECT_NE(slurp(r.appDir() + "/HMI0.hmi").find(clip), std::string::npos);
}

TEST_F(PanelRootTest, RefusesAForeignDirectoryAndReplacesAnEarlierRoot) {
  writeFile("app/notes.txt", "keep");
  testkit::PanelRoot r;
  testkit::PanelRootOptions o;
  o.project = kProject;
  std::string err;
  EXPECT_FALSE(r.make(app(), o, &err));
  EXPECT_NE(err.find("no panel root"), std::string::npos) << err;
  EXPECT_EQ(slurp(app() + "/notes.txt"), "keep");
  // This leaves app existing but empty, which the next make has to accept.
  fs::remove(app() + "/notes.txt");

  ASSERT_TRUE(make(r));
  ChildProcess old;
  // A process left over from the earlier root: the second make has to end it and put the real gui
  // back over the copy of sleep, which the sizes show.
  ASSERT_TRUE(startStandIn(old, r.appDir(), "gui", {"600"}));
  testkit::PanelRoot again;
  ASSERT_TRUE(make(again));
  EXPECT_TRUE(gone(old.pid()));
  EXPECT_NE(fs::file_size(again.appDir() + "/gui"), fs::file_size("/bin/sleep"));
}

// Processes are found by their working directory; ids come from a launched
// program's command line, or from the console when this root's servo made
// the segment. Nothing else is touched.
TEST_F(PanelRootTest, StopEndsOnlyTheRootsProcessesAndRemovesOnlyItsIds) {
  testkit::PanelRoot r;
  ASSERT_TRUE(make(r));
  testkit::ShmIds run, foreign;
  ASSERT_TRUE(testkit::createSegment(false, run));
  ASSERT_TRUE(testkit::createSegment(false, foreign));
  ChildProcess gui, outside;
  ASSERT_TRUE(startStandIn(gui, r.appDir(), "gui", launchArgs(run)));
  // Runs in the parent of the application directory, so it must survive the clean-up.
  ASSERT_TRUE(outside.start({"/bin/sleep", "600"}, root()));
  // A console naming a segment no servo of this root made.
  std::ofstream(r.consoleLog()) << "shmid=" << foreign.shmid << "\nsemid=" << foreign.semid << "\n";

  int shmid = -1, semid = -1;
  ASSERT_TRUE(r.ids(&shmid, &semid));
  // ids reports what the console says without asking who made the segment; it is stop that has to
  // leave the foreign one alone.
  EXPECT_EQ(shmid, foreign.shmid);  // the console is read first
  std::string report;
  r.stop(&report);
  EXPECT_TRUE(gone(gui.pid())) << report;
  EXPECT_TRUE(outside.running());
  EXPECT_FALSE(segmentExists(run.shmid)) << report;
  // -1 means the semaphore set is gone, while the foreign one below still answers with its value
  // 1.
  EXPECT_EQ(semctl(run.semid, 0, GETVAL), -1);
  EXPECT_TRUE(segmentExists(foreign.shmid)) << report;
  EXPECT_EQ(semctl(foreign.semid, 0, GETVAL), 1);
  // System V objects outlive the processes that use them, so the test has to remove what stop
  // rightly left.
  testkit::removeSegment(foreign);

  // The console's ids of a segment the named servo created.
  ChildProcess maker;
  ASSERT_TRUE(maker.start({PANEL_SEGTOOL, "create"}, r.appDir()));
  // Waiting first ensures that the output with the ids is complete before it is copied to the
  // console file.
  ASSERT_NE(maker.wait(), -1);
  std::ofstream(r.consoleLog()) << maker.out();
  ASSERT_TRUE(r.ids(&shmid, &semid)) << maker.out();
  testkit::logIpcIds({shmid, semid});
  std::string report2;
  // The tool's pid stands for the servo's. It has already ended, but the segment still records the
  // pid of its creator.
  testkit::stopPanelRoot(r.appDir(), maker.pid(), r.consoleLog(), &report2);
  EXPECT_FALSE(segmentExists(shmid)) << report2;
  EXPECT_EQ(semctl(semid, 0, GETVAL), -1);
}

TEST(PanelRootTool, BadCommandLinesExit2) {
  // Among the refused values are a model of 256, one more than the single EEPROM byte can hold,
  // and a port range whose end is below its start. A missing value after an option and options
  // that do not go with --stop are refused too.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--model", "100"},
      {"/tmp/x", "--model", "100"},
      {"/tmp/x", "--project", "p.json"},
      {"/tmp/x", "--model", "256", "--project", "p.json"},
      {"/tmp/x", "--model", "100", "--project", "p.json", "--web-port", "8499-8480"},
      {"/tmp/x", "--model", "100", "--project", "p.json", "--web-port", "x"},
      {"/tmp/x", "--model", "100", "--project"},
      {"/tmp/x", "--stop", "--model", "100"},
      {"/tmp/x", "--stop", "--servo-pid", "1"},
      {"/tmp/x", "--bogus", "1"},
  };
  for (const auto& args : cases) {
    std::vector<std::string> argv{PANEL_PANELROOT};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out, err;
    const int st = testkit::runProgram(argv, &out, &err);
    // Exit 2 sets a wrong command line apart from other failures, and a death by signal does not
    // count.
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 2) << argv.size() << " " << err;
    EXPECT_NE(err.find("usage: panelroot DIR"), std::string::npos) << err;
  }
}

}  // namespace
