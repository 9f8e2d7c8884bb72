/*
 * Loads prebuilt plug-ins into port 3 through the port loader and checks four things: the returned
 * flag, the exact text printed, the entry points resolved, and the calls the plug-in logged. A
 * case installs a shared object under the name the loader looks for, sets up the port from a link
 * record, loads it, and reads the plug-in's call log back. Cases that share a test delete that log
 * before the next load, so a list of calls belongs to a single load. Tests that expect the slave
 * side to write also attach a real shared segment with a semaphore and look for the plug-in's
 * marker word there.
 */
#include "plcgate/driver_loader.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/sem.h>
#include <sys/shm.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/regs/VShareMem.h"
#include "testkit/ShmSegment.h"
#include "tests/plcgate/PlcsimFixture.h"

namespace {

// The installed file names in the tests spell this index out (drv_p3.so, sim_drv_p3.so), so a
// change here has to be made in those literals too.
constexpr int kPort = 3;

using Names = std::vector<std::string>;

// The file an entry point was loaded from, without its folder.
std::string loadedFrom(void* entry) {
  // dladdr maps an address back to the shared object that contains it, which tells the real
  // plug-in from the simulation one even when both export the same names. A null or unknown entry
  // gives an empty string, so the caller's comparison fails instead of crashing.
  Dl_info info{};
  if (!entry || !dladdr(entry, &info) || !info.dli_fname) return "";
  const std::string name = info.dli_fname;
  // Without a slash rfind returns npos, and npos + 1 wraps to 0, so the whole name is kept.
  return name.substr(name.rfind('/') + 1);
}

// Two lower-case digits per byte in memory order; b holds the two digits and the terminator.
std::string hex(const uint8_t* p, size_t n) {
  std::string s;
  char b[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", p[i]);
    s += b;
  }
  return s;
}

// Formats with %p for null as well, so the expected text of a null pointer is whatever the C
// library prints for it.
std::string pointerText(const void* p) {
  char b[32];
  std::snprintf(b, sizeof b, "%p", p);
  return b;
}

// The segment of one test, attached, with its areas found through the header.
struct AttachedSegment {
  // The destructor body runs before members are destroyed, so the mapping is detached before this
  // segment object goes away.
  testkit::ScopedSegment seg;
  void* base = nullptr;
  shm::View view;

  // A failure leaves base null and the view unopened; the tests check seg.ok() before they use the
  // areas.
  AttachedSegment() {
    if (!seg.ok()) return;
    base = shmat(seg.shmid(), nullptr, 0);
    // shmat reports failure as (void*)-1, not as null. Turning it into null keeps the destructor
    // from detaching an address that was never attached.
    if (base == reinterpret_cast<void*>(-1)) {
      base = nullptr;
      return;
    }
    view.open(base, static_cast<uint32_t>(testkit::segmentSize(seg.shmid())));
  }
  ~AttachedSegment() {
    if (base) shmdt(base);
  }
  // The area pointers lead into this object's mapping, so the object has to outlive the loaded
  // plug-in's use of them.
  driver_slave_side slave() const { return {view.lb, view.lw, seg.semid()}; }
  // The tests expect 1 here after a load, meaning that whoever took the semaphore has given it
  // back.
  int semValue() const { return semctl(seg.semid(), 0, GETVAL); }
};

// Adds one loading step to the simulator fixture, so that a test only chooses the record, the mode
// and, where needed, the slave side.
class DriverLoaderTest : public PlcsimFixture {
 protected:
  // Loads port kPort's plug-in from rec; what the loader printed goes to out.
  bool load(port_driver& port, const VComInfo& rec, int mode, std::string& out, const driver_slave_side& slave = {}) {
    // An Ethernet record has no serial device, so its path is null.
    driver_port_setup(port, rec, rec.work_mode == PLC_WORK_MODE_ETHERNET ? nullptr : "/dev/ttyS2");
    // Capturing starts after the port setup, so out holds only what the loader and the plug-in
    // print.
    testing::internal::CaptureStdout();
    const bool ok = load_port_driver(port, mode, slave);
    out = testing::internal::GetCapturedStdout();
    return ok;
  }
};

// Crosses the mode with the files present under the two names. Mode 0 looks only at drv_p3.so and
// any other mode only at sim_drv_p3.so, with no fallback from one to the other. A missing
// tn_plc_init2 is reported but the port still runs; a missing tn_plc_read stops the load before
// any init call, so the call list is empty.
TEST_F(DriverLoaderTest, LoadingMatrix) {
  struct Case {
    const char* what;
    int mode;
    const char* drv;  // installed as drv_p3.so
    const char* sim;  // installed as sim_drv_p3.so
    bool can_run;
    const char* printed;
    Names calls;
    const char* loaded;
  };
  const Case cases[] = {
      {"full plug-in",
       0,
       PLCSIM_PLAIN_SO,
       nullptr,
       true,
       "plc_driver_no=7\r\n",
       {"tn_plc_init", "tn_plc_init2"},
       "drv_p3.so"},
      {"without init2",
       0,
       PLCSIM_NOINIT2_SO,
       nullptr,
       true,
       "didn't find tn_plc_init2\nplc_driver_no=7\r\n",
       {"tn_plc_init"},
       "drv_p3.so"},
      {"without read",
       0,
       PLCSIM_NOREAD_SO,
       nullptr,
       false,
       "didn't find tn_plc_read\nplc_driver_no=7\r\n",
       {},
       nullptr},
      {"missing file", 0, nullptr, nullptr, false, "so not find\n", {}, nullptr},
      {"mode 0 ignores the simulation file", 0, nullptr, PLCSIM_PLAIN_SO, false, "so not find\n", {}, nullptr},
      {"mode 1 loads the simulation file",
       1,
       PLCSIM_NOREAD_SO,
       PLCSIM_PLAIN_SO,
       true,
       "plc_driver_no=7\r\n",
       {"tn_plc_init", "tn_plc_init2"},
       "sim_drv_p3.so"},
      {"mode 1 ignores the real file", 1, PLCSIM_PLAIN_SO, nullptr, false, "so not find\n", {}, nullptr},
      {"any other mode simulates",
       5,
       nullptr,
       PLCSIM_PLAIN_SO,
       true,
       "plc_driver_no=7\r\n",
       {"tn_plc_init", "tn_plc_init2"},
       "sim_drv_p3.so"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Files left by the previous case would hide a missing-file result, so both names are cleared
    // first; remove does not fail when the file is absent.
    std::filesystem::remove("drv_p3.so");
    std::filesystem::remove("sim_drv_p3.so");
    std::filesystem::remove(portFile(PLCSIM_LOG_NAME, kPort));
    if (c.drv) install(c.drv, "drv_p3.so");
    if (c.sim) install(c.sim, "sim_drv_p3.so");

    port_driver& port = newPort();
    std::string out;
    EXPECT_EQ(load(port, serialRecord(kPort), c.mode, out), c.can_run);
    EXPECT_EQ(port.can_run, c.can_run);
    EXPECT_EQ(out, c.printed);
    EXPECT_EQ(entryNames(kPort), c.calls);
    if (c.loaded) {
      EXPECT_EQ(loadedFrom(reinterpret_cast<void*>(port.entry.plc_read)), c.loaded);
      EXPECT_NE(port.entry.plc_write, nullptr);
    }
    if (!c.can_run) {
      // After a refused load the entry must be null, so no caller can be left with a pointer into
      // a plug-in that is not usable.
      EXPECT_EQ(port.entry.plc_read, nullptr);
    }
    unload_port_driver(port);
  }
}

TEST_F(DriverLoaderTest, FileNameFollowsModeAndPortIndex) {
  char name[32];
  // The index is written in decimal without padding, and every non-zero mode gives the sim_ name.
  // With the leading "./" dlopen takes the name as a path instead of searching the library
  // folders.
  driver_file_name(0, 12, name, sizeof name);
  EXPECT_STREQ(name, "./drv_p12.so");
  driver_file_name(1, 0, name, sizeof name);
  EXPECT_STREQ(name, "./sim_drv_p0.so");
  driver_file_name(7, 255, name, sizeof name);
  EXPECT_STREQ(name, "./sim_drv_p255.so");
}

// Every field the plug-in received at init and init2 comes from the record.
TEST_F(DriverLoaderTest, ArgumentRecordsCarryTheLinkRecord) {
  // The same plug-in is loaded once per link type because baud_or_ip has two meanings: the baud
  // rate on a serial record, the address on an Ethernet one.
  for (const bool ethernet : {false, true}) {
    SCOPED_TRACE(ethernet ? "Ethernet" : "serial");
    std::filesystem::remove(portFile(PLCSIM_LOG_NAME, kPort));
    install(PLCSIM_PLAIN_SO, "drv_p3.so");
    const VComInfo rec = ethernet ? ethernetRecord(kPort) : serialRecord(kPort);
    port_driver& port = newPort();
    std::string out;
    ASSERT_TRUE(load(port, rec, 0, out));
    const std::vector<SimCall> log = calls(kPort);
    // The later log[1] relies on exactly two calls, init then init2, so a different count ends the
    // test here.
    ASSERT_EQ(log.size(), 2u);
    for (const SimCall& c : log) {
      SCOPED_TRACE(c.entry);
      if (ethernet) {
        EXPECT_EQ(c.at("net.unused"), "0");
        char ip[16];
        // The address is compared as eight zero-padded hex digits, the form the plug-in's log
        // uses.
        std::snprintf(ip, sizeof ip, "0x%08x", static_cast<unsigned>(rec.baud_or_ip));
        EXPECT_EQ(c.at("net.ip"), ip);
        EXPECT_EQ(c.at("net.port"), "502");
        // On Ethernet the record's stop_bits field travels in byte 8 of the network argument
        // rather than as a serial setting.
        EXPECT_EQ(c.at("net.byte8"), std::to_string(rec.stop_bits));
        EXPECT_EQ(c.at("net.mode"), "85");
      } else {
        EXPECT_EQ(c.at("cfg.dev"), "/dev/ttyS2");
        EXPECT_EQ(c.at("cfg.baud"), std::to_string(rec.baud_or_ip));
        EXPECT_EQ(c.at("cfg.parity"), std::to_string(rec.parity));
        EXPECT_EQ(c.at("cfg.data_bits"), std::to_string(rec.data_bits));
        EXPECT_EQ(c.at("cfg.stop_bits"), std::to_string(rec.stop_bits));
        EXPECT_EQ(c.at("cfg.mode"), std::to_string(rec.work_mode));
      }
      // No descriptor was given to the port setup, so the plug-in sees 0; the CAN test passes one
      // and expects it back.
      EXPECT_EQ(c.at("param.fd"), "0");
      EXPECT_EQ(c.at("param.mode"), std::to_string(rec.work_mode));
      EXPECT_EQ(c.at("param.driver"), std::to_string(rec.driver_no));
      EXPECT_EQ(c.at("param.p1"), std::to_string(rec.drv_param[0]));
      EXPECT_EQ(c.at("param.p2"), std::to_string(rec.drv_param[1]));
      EXPECT_EQ(c.at("param.p3"), std::to_string(rec.drv_param[2]));
    }
    uint8_t bytes[32];
    // init2 receives the whole record, so it is compared with all 32 bytes of the record's own
    // stored form instead of field by field.
    rec.store(bytes);
    EXPECT_EQ(log[1].entry, "tn_plc_init2");
    EXPECT_EQ(log[1].at("rec"), hex(bytes, sizeof bytes));
    unload_port_driver(port);
  }
}

// The slave side starts first, writes into the segment under the semaphore,
// and the same plug-in then polls as a master.
TEST_F(DriverLoaderTest, SlaveSideStartsBeforeTheMasterInit) {
  // Two conditions start the slave side: the record's slave flag, or driver 406 with the flag at
  // 0. In both, tn_plc_init runs twice, once ahead of the slave main and once more for the master,
  // followed by init2.
  struct Case {
    const char* what;
    uint8_t slave;
    uint16_t driver;
    const char* ctl;
    uint32_t marker_lw;
    uint16_t marker;
  };
  const Case cases[] = {
      {"slave flag", 1, 7, "", PLCSIM_MARKER_LW, PLCSIM_MARKER_VALUE},
      {"driver 406", 0, 406, "marker 9999 0xBEEF\n", 9999, 0xBEEF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AttachedSegment seg;
    ASSERT_TRUE(seg.seg.ok()) << seg.seg.error();
    ASSERT_NE(seg.view.lw, nullptr);
    std::filesystem::remove(portFile(PLCSIM_LOG_NAME, kPort));
    install(PLCSIM_PLAIN_SO, "drv_p3.so");
    // The control text steers the simulated plug-in. The second case moves the marker to LW9999
    // with 0xBEEF; an empty text leaves the default marker word and value.
    control(kPort, c.ctl);
    VComInfo rec = serialRecord(kPort);
    rec.slave = c.slave;
    rec.driver_no = c.driver;
    port_driver& port = newPort();
    std::string out;
    EXPECT_TRUE(load(port, rec, 0, out, seg.slave()));
    EXPECT_EQ(out, "plc_driver_no=" + std::to_string(c.driver) + "\r\n");
    EXPECT_EQ(entryNames(kPort), (Names{"tn_plc_init", "tn_plc_slave_main", "tn_plc_init", "tn_plc_init2"}));
    // Index 1 is the slave main in the order checked just above; at() throws if the log is
    // shorter.
    const SimCall slave = calls(kPort).at(1);
    EXPECT_EQ(slave.at("station"), "5");
    EXPECT_EQ(slave.at("semid"), std::to_string(seg.seg.semid()));
    EXPECT_EQ(slave.at("lb"), "set");
    EXPECT_EQ(slave.at("param.driver"), std::to_string(c.driver));
    EXPECT_EQ(seg.view.lwWord(c.marker_lw), c.marker);
    // The marker was written under the semaphore, so a value of 1 shows that the slave side
    // released it.
    EXPECT_EQ(seg.semValue(), 1);
    unload_port_driver(port);
  }
}

// Driver 150 differs from the slave flag and from 406: its slave main runs first, with no init
// ahead of it. A plug-in lacking that entry is not refused; the loader prints the missing name
// after the driver number and goes on with init and init2.
TEST_F(DriverLoaderTest, Driver150StartsItsSlaveSide) {
  AttachedSegment seg;
  ASSERT_TRUE(seg.seg.ok()) << seg.seg.error();
  VComInfo rec = serialRecord(kPort);
  rec.driver_no = 150;

  install(PLCSIM_PLAIN_SO, "drv_p3.so");
  port_driver& with = newPort();
  std::string out;
  EXPECT_TRUE(load(with, rec, 0, out, seg.slave()));
  EXPECT_EQ(out, "plc_driver_no=150\r\n");
  EXPECT_EQ(entryNames(kPort), (Names{"tn_plc_slave_main", "tn_plc_init", "tn_plc_init2"}));
  EXPECT_EQ(seg.view.lwWord(PLCSIM_MARKER_LW), PLCSIM_MARKER_VALUE);
  EXPECT_EQ(seg.semValue(), 1);
  unload_port_driver(with);

  std::filesystem::remove(portFile(PLCSIM_LOG_NAME, kPort));
  install(PLCSIM_NOSLAVE_SO, "drv_p3.so");
  port_driver& without = newPort();
  EXPECT_TRUE(load(without, rec, 0, out, seg.slave()));
  EXPECT_EQ(out, "plc_driver_no=150\r\ndidn't find tn_plc_slave_main for plc_driver_no=150\r\n");
  EXPECT_EQ(entryNames(kPort), (Names{"tn_plc_init", "tn_plc_init2"}));
}

// Driver numbers on both sides of each limit: 1001 and 1006 need the batch pair while 1000 and
// 1007 do not, and 404 needs it while 403 does not. A plug-in without the pair still loads for an
// ordinary driver, but is refused for a batch driver.
TEST_F(DriverLoaderTest, BatchDriversNeedTheBatchPair) {
  struct Case {
    uint16_t driver;
    bool batch_plugin;
    bool can_run;
    const char* missing;
  };
  // Both names are expected, so the loader has to go on to the second lookup after the first one
  // fails.
  const char* const kNoPair = "didn't find tn_OMRON_plc_read\ndidn't find tn_OMRON_plc_register\n";
  const Case cases[] = {
      {404, true, true, ""},   {422, true, true, ""},        {1001, true, true, ""},
      {1006, true, true, ""},  {404, false, false, kNoPair}, {1003, false, false, kNoPair},
      {1000, false, true, ""}, {1007, false, true, ""},      {403, false, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.driver) + (c.batch_plugin ? " batch" : " plain"));
    std::filesystem::remove(portFile(PLCSIM_LOG_NAME, kPort));
    install(c.batch_plugin ? PLCSIM_BATCH_SO : PLCSIM_PLAIN_SO, "drv_p3.so");
    VComInfo rec = serialRecord(kPort);
    rec.driver_no = c.driver;
    port_driver& port = newPort();
    std::string out;
    EXPECT_EQ(load(port, rec, 0, out), c.can_run);
    EXPECT_EQ(out, "plc_driver_no=" + std::to_string(c.driver) + "\r\n" + c.missing);
    const bool batch = is_batch_driver(c.driver);
    // The pair is filled in only for a batch driver that loaded; a refused load has to leave both
    // pointers null.
    EXPECT_EQ(port.entry.omron_plc_read != nullptr, batch && c.can_run);
    EXPECT_EQ(port.entry.omron_plc_register != nullptr, batch && c.can_run);
    EXPECT_EQ(entryNames(kPort).size(), c.can_run ? 2u : 0u);
    unload_port_driver(port);
  }
}

// The CAN loader takes the SPI mutex as an extra argument and fills its own set of entries. With
// the slave flag set the order is init, slave main, init, and no init2 is logged on this path.
TEST_F(DriverLoaderTest, CanPortHandsOverTheSpiMutex) {
  AttachedSegment seg;
  ASSERT_TRUE(seg.seg.ok()) << seg.seg.error();
  pthread_mutex_t spi = PTHREAD_MUTEX_INITIALIZER;
  VComInfo rec = serialRecord(kPort);
  rec.work_mode = PLC_WORK_MODE_CAN;
  rec.slave = 1;
  constexpr int32_t kSpiFd = 9;

  install(PLCSIM_CAN_SO, "drv_p3.so");
  port_driver& port = newPort();
  driver_port_setup(port, rec, "/dev/ttyS1", kSpiFd);
  testing::internal::CaptureStdout();
  EXPECT_TRUE(load_can_port_driver(port, 0, seg.slave(), &spi));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "plc_driver_no=7\r\n");
  EXPECT_EQ(entryNames(kPort), (Names{"tn_plc_init", "tn_plc_slave_main", "tn_plc_init"}));
  for (const SimCall& c : calls(kPort)) {
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(c.at("param.fd"), std::to_string(kSpiFd));
    EXPECT_EQ(c.at("param.mode"), "16");
    if (c.entry == "tn_plc_init") {
      // Comparing the address as text proves that the plug-in got this very mutex and not a copy,
      // which would exclude nobody.
      EXPECT_EQ(c.at("spi"), pointerText(&spi));
    }
    if (c.entry == "tn_plc_slave_main") {
      // The slave main gets null as its last argument, not the mutex.
      EXPECT_EQ(c.at("last"), pointerText(nullptr));
    }
  }
  EXPECT_EQ(seg.view.lwWord(PLCSIM_MARKER_LW), PLCSIM_MARKER_VALUE);
  EXPECT_NE(port.entry.can_plc_read, nullptr);
  EXPECT_NE(port.entry.can_plc_write, nullptr);
  EXPECT_NE(port.entry.canopen_plc_read, nullptr);
  // The ordinary read entry stays null on a CAN port, so polling code has to go through the CAN
  // entries.
  EXPECT_EQ(port.entry.plc_read, nullptr);
  unload_port_driver(port);

  // A plug-in without the CAN batch read cannot serve the CAN port.
  std::filesystem::remove(portFile(PLCSIM_LOG_NAME, kPort));
  install(PLCSIM_PLAIN_SO, "drv_p3.so");
  rec.slave = 0;
  port_driver& plain = newPort();
  driver_port_setup(plain, rec, "/dev/ttyS1", kSpiFd);
  testing::internal::CaptureStdout();
  // The missing batch read is found before any init call, so the plug-in's log stays empty.
  EXPECT_FALSE(load_can_port_driver(plain, 0, seg.slave(), &spi));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "didn't find tn_CANOPEN_plc_read\nplc_driver_no=7\r\n");
  EXPECT_TRUE(entryNames(kPort).empty());
}

}  // namespace
