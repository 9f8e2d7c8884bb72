/*
 * Project images built in memory go through VUxHmiScr::readGlobalData, and the tests check the
 * globals it fills, the services and hooks it calls, and which parts survive damage. A typical
 * test changes a field of projimg::full(), calls build() and hands the bytes to the fixture's
 * load(), which releases the previous globals before it replaces pfile. Because the results sit in
 * process-wide variables, SetUp gives them known values and TearDown clears them again. The damage
 * tests compare the table in partChecks() with the set of names they expect to be missing. The
 * last test runs a background pass and needs no project at all.
 */
#include "screen/VUxHmiScr.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>

#include <chrono>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/VPLCErrInfo.h"
#include "core/base/VPanelSleep.h"
#include "core/base/VSystemInfo.h"
#include "core/base/VThread.h"
#include "core/heap/VSysHeapRecord.h"
#include "core/heap/VTempHeap.h"
#include "core/project/VHmiFile.h"
#include "core/project/VHmiTables.h"
#include "core/regs/VEmiMap.h"
#include "core/regs/VLwObj.h"
#include "screen/HmiFile.h"
#include "screen/VServices.h"
#include "testkit/RecordingServices.h"
#include "testkit/SramFixture.h"
#include "tests/screen/ProjectImage.h"

namespace {

using projimg::Bytes;
using projimg::Image;
using testkit::RecordingServices;

// Filled by recordSleep through the panel sleep hook. It lives at namespace scope because a plain
// function has nowhere else to keep what it saw; SetUp empties it.
std::vector<uint32_t> sleeps;
void recordSleep(uint32_t ms) { sleeps.push_back(ms); }
// Writes the wait into the same log as the service calls, so a test can check where it falls among
// them.
void logSleep(uint32_t ms) { RecordingServices::record("sleep " + std::to_string(ms)); }

// Counts lines, not occurrences: a line that holds the text twice adds one, and an empty text
// gives 0.
int countLines(const std::string& text, const std::string& what) {
  std::istringstream in(text);
  int n = 0;
  for (std::string line; std::getline(in, line);) n += line.find(what) != std::string::npos;
  return n;
}

class LoaderTest : public SramFixture {
 protected:
  void SetUp() override {
    SramFixture::SetUp();
    ASSERT_TRUE(testkit::createSram(524288, 150));
    sleeps.clear();
    setPanelSleepHook(recordSleep);
    // In mode 16 the loader does not wait for links (see LinkWaitInModeZeroOnly), so sleeps stays
    // empty unless a test chooses mode 0.
    VLwObj::mode = 16;
    // The last value is the frame size: 800 * 480 pixels at 2 bytes each is 768000.
    system_info = VSystemInfo{800, 480, 16, 768000};
  }
  void TearDown() override {
    // This comes first because a load may have started the background thread, which must have
    // ended before the globals are released.
    RecordingServices::joinBackgroundThread();
    VUxHmiScr::releaseGlobalData();
    // Hooks are process-wide, so those set by one test would otherwise run in the next one's
    // loads.
    VUxHmiScr::hooks() = VHmiScrHooks{};
    appendGlobHooks() = AppendGlobHooks{};
    resetServices();
    delete pfile;
    // The next load() deletes pfile again, so a pointer left behind would be deleted twice.
    pfile = nullptr;
    VLwObj::mode = 0;
    system_info = VSystemInfo{};
    SramFixture::TearDown();
  }
  // Loads bytes as the project; returns what the loader printed.
  std::string load(const Bytes& bytes, int* result = nullptr) {
    // Releasing first makes sure that a value found after this load came from this load. The
    // damage tests depend on that: a table left from an earlier row would pass as loaded.
    VUxHmiScr::releaseGlobalData();
    delete pfile;
    pfile = VHmiFile::fromMemory(bytes.data(), bytes.size());
    // Only the read itself is captured, so the returned text holds nothing from building or
    // releasing.
    testing::internal::CaptureStderr();
    const int r = VUxHmiScr::readGlobalData();
    if (result) *result = r;
    return testing::internal::GetCapturedStderr();
  }
};

TEST_F(LoaderTest, LoadsEveryTableAsWritten) {
  // Version 26 is the lowest one in MapsOnlyAboveTheirGates that brings in the second
  // character-code map, so here each of the maps has content to check.
  Image im = projimg::full(26);
  int r = 0;
  const std::string err = load(im.build(), &r);
  EXPECT_EQ(r, 1) << err;
  // Both complaints checked in these tests, "project file damaged" and "no project file", contain
  // this phrase, so a count of 0 rules out either.
  EXPECT_EQ(countLines(err, "project file"), 0) << err;

  EXPECT_EQ(hmiVersion(), 26);
  EXPECT_EQ(glob_start_area.check_sum, im.checksum);
  // The code is compared over exactly 8 bytes, which needs no terminating zero in the field.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(glob_start_area.start_code), 8), "PRJTEST1");
  EXPECT_EQ(local_ip_info.ip, im.ip);
  EXPECT_EQ(local_ip_info.gateway, im.gateway);
  EXPECT_EQ(local_ip_info.netmask, im.netmask);
  EXPECT_EQ(local_ip_info.station, 3);
  // The sizes are asserted and not just expected, because the lines after them index the arrays
  // and must not run when an array is shorter.
  ASSERT_EQ(PORT_MAX, 3);
  EXPECT_EQ(glob_com_info[1].link_id, 1);
  EXPECT_EQ(glob_com_info[1].work_mode, 85);
  EXPECT_EQ(glob_com_info[1].max_words, 64);
  // Three link records are loaded but only two count as configured links, so nComs() and PORT_MAX
  // must not be used for each other.
  EXPECT_EQ(VComInfo::nComs(), 2);
  EXPECT_EQ(glob_count_block.skipped, 0xDEADu);
  EXPECT_EQ(taskbar_info.raw[0], 0x11);
  EXPECT_EQ(taskbar_info.raw[43], 0x2B);
  EXPECT_EQ(0, std::memcmp(glob_append_info_init.raw, im.settings.data(), 524));
  EXPECT_EQ(glob_append_info_init.u32(8), 12u);
  ASSERT_EQ(str_lib_count, 3);
  EXPECT_EQ(str_lib_offset[2], 0x300u);
  // The slot after the last loaded entry stays 0.
  EXPECT_EQ(str_lib_offset[3], 0u);
  ASSERT_EQ(macro_tab_len, 4);
  EXPECT_EQ(std::vector<uint32_t>(macro_tab_offset, macro_tab_offset + 4), im.macros);
  // glob_map_tab holds offsets into the project file, not pointers to loaded tables.
  EXPECT_EQ(glob_map_tab[kMapStations], im.offsetOf("station map"));
  ASSERT_EQ(map_tab_len, 2);
  EXPECT_EQ(pIpMapRecords[1].raw[7], 16);
  ASSERT_EQ(CodeMapLen[0], 2);
  EXPECT_EQ(pCodeMap[0][1].code, 0x42);
  EXPECT_EQ(pCodeMap[0][1].replacement, 0x62);
  ASSERT_EQ(CodeMapLen[1], 1);
  EXPECT_EQ(pCodeMap[1][0].code, 0xA1A1);
  EXPECT_EQ(pCodeMap[1][0].replacement, 0x3000);
  ASSERT_EQ(EmiMapLen, 2);
  EXPECT_EQ(pEmiMap[0].device(), 1u);
  EXPECT_EQ(pEmiMap[1].device(), 3u);
  ASSERT_EQ(AudioMapLen, 1);
  EXPECT_EQ(pAudioMap[0].raw[15], 0x3F);
  EXPECT_EQ(system_info.width, 800);
}

// The expected waits fit 1000 ms for each configured link plus 500: one link gives 1500 and two
// give 2500. With no configured link there is no wait at all, not one of 500.
TEST_F(LoaderTest, LinkWaitInModeZeroOnly) {
  const struct {
    int mode;
    int configured;
    std::vector<uint32_t> expect;
  } rows[] = {
      {0, 2, {2500}}, {0, 1, {1500}}, {0, 0, {}}, {1, 2, {}}, {5, 2, {}}, {16, 2, {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << "mode " << r.mode << ", " << r.configured << " links");
    Image im = projimg::full();
    // The image's own links are dropped so that the row alone decides how many are configured.
    im.links.clear();
    for (int i = 0; i < r.configured; ++i) im.links.push_back(Image::link(static_cast<uint8_t>(i), 0, true));
    im.links.push_back(Image::link(9, 160, false));  // never counted
    VLwObj::mode = r.mode;
    // SetUp clears the list once per test, so each row has to clear it again.
    sleeps.clear();
    load(im.build());
    EXPECT_EQ(sleeps, r.expect);
  }
}

// Every service and hook in the project's order, with its arguments.
TEST_F(LoaderTest, ServicesAndHooksInStepOrder) {
  RecordingServices rec;
  // Replaces the hook from SetUp: this test needs the wait in the common log, not in sleeps.
  setPanelSleepHook(logSleep);
  // Mode 0 is the one that waits, which puts the sleep line into the expected log.
  VLwObj::mode = 0;
  VHmiScrHooks& h = VUxHmiScr::hooks();
  appendGlobHooks().serialLinkHmis = [](const VComInfo& l) {
    RecordingServices::record("serialLinkHmis " + std::to_string(l.link_id));
  };
  // The hooks log a global's value at the moment they run. "initFontTab 3" therefore proves more
  // than the call: the string-library table was already loaded by then. The macro, station and
  // sound hooks work the same way.
  h.initFontTab = [] { RecordingServices::record("initFontTab " + std::to_string(str_lib_count)); };
  h.initMacroCode = [] { RecordingServices::record("initMacroCode " + std::to_string(macro_tab_len)); };
  h.initIpMapTab = [] { RecordingServices::record("initIpMapTab " + std::to_string(map_tab_len)); };
  h.updateLocalIpAddr = [] { RecordingServices::record("updateLocalIpAddr"); };
  h.initAudioMap = [] { RecordingServices::record("initAudioMap " + std::to_string(AudioMapLen)); };
  h.lwObjInit = [] { RecordingServices::record("lwObjInit"); };
  // The upper and lower 16 bits are logged apart, so 0x00070000 reads "7/0".
  h.sendMacroRequest = [](uint32_t m) {
    RecordingServices::record("sendMacroRequest " + std::to_string(m >> 16) + "/" + std::to_string(m & 0xFFFF));
    return 1;
  };

  Image im = projimg::full();
  auto panelLink = Image::link(4, 32, true);
  panelLink[9] = 1;  // this panel serves the serial panel link
  // Built like panelLink but without the change to byte 9, so it must not show up as a
  // serialLinkHmis call.
  auto notServed = Image::link(5, 32, true);
  // All three links are configured, which gives the 3500 ms wait in the expected log: the link
  // that is not served still counts.
  im.links = {Image::link(0, 0, true), panelLink, notServed};
  // Each word differs, so the number in a logged call tells which word reached it: 3 for the
  // control list, 4 for events, 5 for alarms, 6 and 7 together for the graph list. The sixth, 9,
  // appears in no call.
  const uint32_t counts[6] = {3, 4, 5, 6, 7, 9};
  std::copy(counts, counts + 6, im.counts);
  load(im.build());
  // The thread logs on its own schedule, so the log may be read only after it has reported.
  ASSERT_TRUE(rec.waitBackgroundThread(std::chrono::seconds(10)));

  std::vector<std::string> calls = rec.calls();
  // The thread's line can fall anywhere between the loader's calls. It is counted first and then
  // taken out, which leaves a sequence with one fixed order.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "backcmpThreadFunc"), 1);
  calls.erase(std::remove(calls.begin(), calls.end(), "backcmpThreadFunc"), calls.end());
  const std::vector<std::string> expect = {
      "clrLogInit",
      "serialLinkHmis 4",
      "sleep 3500",
      "initFontTab 3",
      "initPlcCtrlList 3",
      "initEventList 4",
      "initExStore a0 a1 a2 a3 a4 a5 a6 a7",
      "initAlarmList 5",
      "initBkGraphList 6 7",
      "initBkCmpComBuf",
      "initMacroCode 4",
      "initIpMapTab 2",
      "initAudioMap 1",
      "bkCmpBlockEnrol",
      "updateLocalIpAddr",
      "recOperInit 1000 2000",
      "netPrtInit 23130",
      "lwObjInit",
      "sendMacroRequest 7/0",
      "readEventLogInfo",
      "clrLogFinish",
  };
  EXPECT_EQ(calls, expect);
  EXPECT_NE(threadGroup[kThreadBackCmp], 0u);

  // A second load finds the thread's slot taken and starts no other.
  rec.clear();
  load(im.build());
  EXPECT_EQ(rec.count("backcmpThreadFunc"), 0);
  // The taken slot holds back only the thread; the graph list itself is set up on each load.
  EXPECT_EQ(rec.count("initBkGraphList"), 1);
}

// The fourth and fifth words share one call: either being non-zero calls initBkGraphList with both
// and starts the thread, as in "5 0" and "0 7". The second word brings initExStore along with the
// event list. The sixth triggers nothing even at 77, and initBkCmpComBuf runs in each row.
TEST_F(LoaderTest, EachListOnlyForANonZeroWord) {
  const struct {
    // The words in the order of the count block. The alarm row uses 0x7FFFFFFF to show that the
    // loader passes the number on unchanged.
    uint32_t counts[6];
    std::vector<std::string> expect;
    bool thread;
  } rows[] = {
      {{0, 0, 0, 0, 0, 0}, {"initBkCmpComBuf"}, false},
      {{0, 0, 0, 0, 0, 77}, {"initBkCmpComBuf"}, false},
      {{2, 0, 0, 0, 0, 0}, {"initPlcCtrlList 2", "initBkCmpComBuf"}, false},
      {{0, 1, 0, 0, 0, 0}, {"initEventList 1", "initExStore a0 a1 a2 a3 a4 a5 a6 a7", "initBkCmpComBuf"}, false},
      {{0, 0, 0x7FFFFFFF, 0, 0, 0}, {"initAlarmList 2147483647", "initBkCmpComBuf"}, false},
      {{0, 0, 0, 0, 7, 0}, {"initBkGraphList 0 7", "initBkCmpComBuf"}, true},
      {{0, 0, 0, 5, 0, 0}, {"initBkGraphList 5 0", "initBkCmpComBuf"}, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.expect.front());
    RecordingServices rec;
    Image im = projimg::full();
    std::copy(r.counts, r.counts + 6, im.counts);
    load(im.build());
    if (r.thread) {
      EXPECT_TRUE(rec.waitBackgroundThread(std::chrono::seconds(10)));
    }
    std::vector<std::string> lists;
    for (const std::string& c : rec.calls()) {
      // rfind with position 0 is a prefix test. It keeps the init calls and drops names such as
      // clrLogInit and recOperInit, which only contain the word.
      if (c.rfind("init", 0) == 0) lists.push_back(c);
    }
    EXPECT_EQ(lists, r.expect);
    EXPECT_EQ(threadGroup[kThreadBackCmp] != 0, r.thread);
  }
}

// A map appears from its own version on: character codes at 16, extended memory at 18, sounds at
// 24 and the second code map at 26. The rows include the version just below each gate.
TEST_F(LoaderTest, MapsOnlyAboveTheirGates) {
  const struct {
    int32_t version;
    int codes, emi, sounds, codes2;
  } rows[] = {
      {15, 0, 0, 0, 0}, {16, 2, 0, 0, 0}, {17, 2, 0, 0, 0}, {18, 2, 2, 0, 0},
      {23, 2, 2, 0, 0}, {24, 2, 2, 1, 0}, {25, 2, 2, 1, 0}, {26, 2, 2, 1, 1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.version);
    int result = 0;
    load(projimg::full(r.version).build(), &result);
    // A map held back by its gate is not damage: the load still answers 1, and the station map is
    // there in each tested version.
    EXPECT_EQ(result, 1);
    EXPECT_EQ(map_tab_len, 2);
    EXPECT_EQ(CodeMapLen[0], r.codes);
    EXPECT_EQ(EmiMapLen, r.emi);
    EXPECT_EQ(AudioMapLen, r.sounds);
    EXPECT_EQ(CodeMapLen[1], r.codes2);
  }
}

TEST_F(LoaderTest, PortraitSwapsWidthAndHeight) {
  Image im = projimg::full();
  load(im.build());
  EXPECT_EQ(system_info.width, 800);
  EXPECT_EQ(system_info.height, 480);
  // The same image is loaded again with only this setting changed, so the swap can come from
  // nothing else.
  im.setSetting32(128, 1);
  load(im.build());
  EXPECT_EQ(system_info.width, 480);
  EXPECT_EQ(system_info.height, 800);
  // Swapping the sides leaves their product alone, so the frame size must stay as it was.
  EXPECT_EQ(system_info.frameSize, 768000u);  // what CheckMem compares with
}

// readGlobalData is called directly because load() would create a project file; pfile is null
// here, as TearDown leaves it.
TEST_F(LoaderTest, NoFileLoadsNothing) {
  RecordingServices rec;
  testing::internal::CaptureStderr();
  EXPECT_EQ(VUxHmiScr::readGlobalData(), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(countLines(err, "no project file"), 1);
  EXPECT_TRUE(rec.calls().empty());
  EXPECT_EQ(PORT_MAX, 0);
}

// The start-up helper in an application directory: the temporary heap is
// sized from the frame, the links' offsets go through it and are given back.
TEST_F(LoaderTest, LoadProjectFromTheApplicationDirectory) {
  // The working directory belongs to the whole process, so it is saved here and restored at the
  // end for the tests that follow.
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(root().c_str()), 0);
  Image im = projimg::full();
  const Bytes b = im.build();
  writeFile("HMI0.hmi", std::string(b.begin(), b.end()));
  VLwObj::mode = 0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(loadProject(), 1);
  // The text is not needed, but the capture has to end: gtest allows one stderr capture at a time,
  // and another begins further down.
  testing::internal::GetCapturedStderr();
  // The frame size plus 4096 bytes, 772096 in all.
  EXPECT_EQ(tempHeapObj.capacity(), 768000 + 4096);
  EXPECT_EQ(tempHeapObj.usedBytes(), 0);
  EXPECT_STREQ(HmiFile, "HMI0.hmi");
  EXPECT_EQ(PORT_MAX, 3);
  EXPECT_EQ(glob_com_info[1].work_mode, 85);
  EXPECT_EQ(sleeps, std::vector<uint32_t>{2500});

  // No file: status 0, empty globals, and the runtime goes on.
  ASSERT_EQ(unlink("HMI0.hmi"), 0);
  VUxHmiScr::releaseGlobalData();
  delete pfile;
  pfile = nullptr;
  // With a frame of 1000 bytes the sum would be only 5096. The capacity of 131072 expected below
  // shows that the heap has a lower limit.
  system_info.frameSize = 1000;
  // Cleared beforehand, so that finding error 0 set afterwards proves that this call raised it.
  VPLCErrInfo::clearErrorInfo(0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(loadProject(), 0);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(tempHeapObj.capacity(), 131072);
  EXPECT_TRUE(VPLCErrInfo::isErrorSet(0));
  EXPECT_EQ(pfile, nullptr);
  EXPECT_EQ(PORT_MAX, 0);
  tempHeapObj.create(0);
  ASSERT_EQ(chdir(cwd), 0);
}

// What each part looks like when it loaded as written.
struct PartCheck {
  // Also the key that joins the tables: it has to match the region names in the image and the
  // names in the missing sets letter for letter. With a misspelt name the part would be expected
  // to load in each case.
  const char* name;
  // Looks at the globals. The image is passed for the parts whose loaded value is an offset or the
  // version, which differ from image to image.
  std::function<bool(const Image&)> loaded;
};
const std::vector<PartCheck>& partChecks() {
  static const std::vector<PartCheck> checks = {
      {"start area", [](const Image& im) { return hmiVersion() == im.version; }},
      {"segment table",
       [](const Image& im) { return glob_seg_tab[kSegStrLib] == im.offsetOf("string-library table"); }},
      {"system segment",
       [](const Image& im) { return globe_data_sub_table[kSysCounts] == im.offsetOf("count block"); }},
      {"network record", [](const Image&) { return local_ip_info.station == 3; }},
      {"link table", [](const Image&) { return PORT_MAX == 3; }},
      {"link records",
       [](const Image&) {
         // PORT_MAX is compared first so that && stops before glob_com_info is indexed when the
         // link table is gone. All three ids are checked because the damage may hit a single
         // record while the count stays 3.
         return PORT_MAX == 3 && glob_com_info[0].link_id == 0 && glob_com_info[1].link_id == 1 &&
                glob_com_info[2].link_id == 2;
       }},
      {"count block", [](const Image&) { return glob_count_block.skipped == 0xDEAD; }},
      {"task-bar record", [](const Image&) { return taskbar_info.raw[43] == 0x2B; }},
      {"settings record", [](const Image&) { return glob_append_info_init.u32(8) == 12; }},
      {"string-library table", [](const Image&) { return str_lib_count == 3 && str_lib_offset[2] == 0x300; }},
      {"macro table", [](const Image&) { return macro_tab_len == 4 && macro_tab_offset[2] == 0x500; }},
      {"map table",
       [](const Image& im) { return glob_map_tab[kMapCodes2] == im.offsetOf("second character-code map"); }},
      {"station map", [](const Image&) { return map_tab_len == 2 && pIpMapRecords[1].raw[0] == 9; }},
      {"character-code map", [](const Image&) { return CodeMapLen[0] == 2 && pCodeMap[0][1].code == 0x42; }},
      {"extended-memory map", [](const Image&) { return EmiMapLen == 2 && pEmiMap[1].device() == 3; }},
      {"sound map", [](const Image&) { return AudioMapLen == 1 && pAudioMap[0].raw[0] == 0x30; }},
      {"second character-code map", [](const Image&) { return CodeMapLen[1] == 1; }},
  };
  return checks;
}

// Loads a damaged image and checks that exactly the named parts are missing,
// one console line names the damage, and the heap grew by no more than the
// file's size allows.
void expectDamage(LoaderTest* t, const Image& im, const Bytes& bytes, const std::set<std::string>& missing,
                  std::function<std::string(const Bytes&)> loadFn) {
  // The load also frees what the previous one held, so the difference can be negative; that is why
  // it is kept in a signed type.
  const int64_t before = VSysHeapRecord::sysHeapUsedSize;
  const std::string err = loadFn(bytes);
  const int64_t grown = VSysHeapRecord::sysHeapUsedSize - before;
  (void)t;
  // One line is expected however many parts are lost: a damaged map table takes six parts with it
  // and is still reported once.
  EXPECT_EQ(countLines(err, "project file damaged"), 1) << err;
  // The limit follows the file, not the counts in it. A file of 4000 bytes allows 64000 + 262144 =
  // 326144 bytes, whereas a believed count of 0x7FFFFFFF would ask for about 2 GiB even at one
  // byte per entry.
  EXPECT_LE(grown, static_cast<int64_t>(16 * bytes.size() + 256 * 1024));
  for (const PartCheck& c : partChecks()) {
    // Checked both ways: a part that is not named must have loaded in full, and a named one must
    // not look loaded.
    const bool shouldLoad = missing.count(c.name) == 0;
    EXPECT_EQ(c.loaded(im), shouldLoad) << c.name << (shouldLoad ? " did not load" : " loaded") << "\n" << err;
  }
}

TEST_F(LoaderTest, TruncationAtEachPartLeavesTheEarlierPartsLoaded) {
  Image im = projimg::full();
  const Bytes whole = im.build();
  std::vector<projimg::Region> regions = im.regions;
  // The image's region list does not include the start area. Its start of 0 makes the first cut an
  // empty file.
  regions.insert(regions.begin(), projimg::Region{"start area", 0});
  for (size_t k = 0; k < regions.size(); ++k) {
    SCOPED_TRACE(testing::Message() << "cut at " << regions[k].name << " (" << regions[k].start << ")");
    std::set<std::string> missing;
    // Each part from the cut onwards is lost, which relies on the regions being listed in file
    // order.
    for (size_t i = k; i < regions.size(); ++i) missing.insert(regions[i].name);
    // Parts reached through a part that is gone are gone too.
    if (missing.count("map table")) missing.insert("station map");
    // This matters when the cut falls behind the records but before the table: their bytes are
    // still there, yet nothing leads to them.
    if (missing.count("link table")) missing.insert("link records");
    // The cut leaves out the first byte of region k, so that part is lost completely while the one
    // before it stays whole.
    const Bytes cut(whole.begin(), whole.begin() + regions[k].start);
    expectDamage(this, im, cut, missing, [this](const Bytes& b) { return load(b); });
  }
}

TEST_F(LoaderTest, DamagedCountsAndOffsets) {
  Image im = projimg::full();
  const Bytes whole = im.build();
  // 100 bytes behind the end of the file, so a read there cannot succeed.
  const uint32_t past = static_cast<uint32_t>(whole.size()) + 100;
  const uint32_t sysSeg = im.offsetOf("system segment"), mapTab = im.offsetOf("map table");
  // Each row changes one 32-bit word. 0xFFFFFFFF is -1 when taken as signed, so it would slip
  // through a test for "too large" alone. The settings offset 0xFFFFFFF0 is chosen for overflow:
  // adding the record's 524 bytes in 32 bits gives 508, which looks like a valid end.
  const struct {
    const char* name;
    std::function<void(Bytes&)> damage;
    std::set<std::string> missing;
  } rows[] = {
      {"link count 0x7FFFFFFF",
       [&](Bytes& b) { projimg::patchU32(b, im.offsetOf("link table"), 0x7FFFFFFF); },
       {"link table", "link records"}},
      {"link count 0xFFFFFFFF",
       [&](Bytes& b) { projimg::patchU32(b, im.offsetOf("link table"), 0xFFFFFFFF); },
       {"link table", "link records"}},
      {"station count 0x7FFFFFFF",
       [&](Bytes& b) { projimg::patchU32(b, im.offsetOf("station map"), 0x7FFFFFFF); },
       {"station map"}},
      {"macro count 0x7FFFFFFF",
       [&](Bytes& b) { projimg::patchU32(b, im.offsetOf("macro table"), 0x7FFFFFFF); },
       {"macro table"}},
      {"code map count 0x7FFFFFFF",
       [&](Bytes& b) { projimg::patchU32(b, im.offsetOf("character-code map"), 0x7FFFFFFF); },
       {"character-code map"}},
      {"extended-memory count 0x7FFFFFFF",
       [&](Bytes& b) { projimg::patchU32(b, im.offsetOf("extended-memory map"), 0x7FFFFFFF); },
       {"extended-memory map"}},
      {"sound count 0x7FFFFFFF",
       [&](Bytes& b) { projimg::patchU32(b, im.offsetOf("sound map"), 0x7FFFFFFF); },
       {"sound map"}},
      {"link table offset past the end",
       [&](Bytes& b) { projimg::patchU32(b, sysSeg + 4, past); },
       {"link table", "link records"}},
      {"one link record past the end",
       [&](Bytes& b) { projimg::patchU32(b, im.offsetOf("link table") + 8, past); },
       {"link records"}},
      {"settings offset past the end",
       [&](Bytes& b) { projimg::patchU32(b, sysSeg + 16, 0xFFFFFFF0); },
       {"settings record"}},
      {"extended-memory map offset past the end",
       [&](Bytes& b) { projimg::patchU32(b, mapTab + 12, past); },
       {"extended-memory map"}},
      {"map table offset past the end",
       [&](Bytes& b) { projimg::patchU32(b, im.offsetOf("segment table") + 16, past); },
       {"map table", "station map", "character-code map", "extended-memory map", "sound map",
        "second character-code map"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // A fresh copy for each row keeps the damage from adding up.
    Bytes b = whole;
    r.damage(b);
    expectDamage(this, im, b, r.missing, [this](const Bytes& x) { return load(x); });
  }
}

TEST_F(LoaderTest, StringLibraryCountAboveSixteenKeepsSixteen) {
  Image im = projimg::full();
  im.strLib.clear();
  // Twenty entries from 0x1000 to 0x1013. The first sixteen are kept, so the last one left is
  // 0x100F, and four are dropped.
  for (uint32_t i = 0; i < 20; ++i) im.strLib.push_back(0x1000 + i);
  int r = 1;
  const std::string err = load(im.build(), &r);
  EXPECT_EQ(countLines(err, "project file damaged"), 1) << err;
  EXPECT_NE(err.find("string-library"), std::string::npos) << err;
  // The status reports the damage even though usable entries were kept, so 0 does not mean that
  // nothing was loaded.
  EXPECT_EQ(r, 0);
  ASSERT_EQ(str_lib_count, 16);
  EXPECT_EQ(str_lib_offset[15], 0x100Fu);
  EXPECT_EQ(macro_tab_len, 4);  // loading went on
}

// One pass calls the five per-pass entries once each, in order; a null entry
// is skipped without stopping the rest.
TEST(BackgroundPass, FiveCallsInOrder) {
  RecordingServices rec;
  const std::vector<std::string> pass = {"bkCmpBlockComm", "refreshAlarmList", "refreshEventRecord", "refreshHolder",
                                         "refreshPlcCtrl"};
  runBackgroundPass();
  EXPECT_EQ(rec.calls(), pass);
  rec.clear();
  // Only this entry is cleared. The other four calls must keep their order, which shows that each
  // entry is tested on its own.
  services().refreshEventRecord = nullptr;
  runBackgroundPass();
  EXPECT_EQ(rec.calls(),
            (std::vector<std::string>{"bkCmpBlockComm", "refreshAlarmList", "refreshHolder", "refreshPlcCtrl"}));
}

}  // namespace
