/*
 * Loads the project file into the global tables and releases them again, then composes the window
 * tree in memory, copies it to the display and builds print images. Loading follows offsets from
 * the start area to the segment table and on to the system segment, so a part that fails takes
 * with it the parts reached through it while the rest still loads. A drawing pass calls update,
 * which clears and repaints the dirty rectangles, and then paint, which copies those same
 * rectangles and empties the list. The size of the composition memory comes from system_info,
 * which loading may change, so initObjMem belongs after readGlobalData.
 */
#include "screen/VUxHmiScr.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#include "board/PanelCommand.h"
#include "core/base/VBytes.h"
#include "core/base/VPLCErrInfo.h"
#include "core/base/VPanelSleep.h"
#include "core/base/VSystemInfo.h"
#include "core/base/VThread.h"
#include "core/dev/VHwInfo.h"
#include "core/dev/VModelTables.h"
#include "core/heap/VMemCtrl.h"
#include "core/heap/VTempHeap.h"
#include "core/project/VHmiFile.h"
#include "core/project/VHmiTables.h"
#include "core/regs/VEmiMap.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VSysRegs.h"
#include "graphics/VBitBlt.h"
#include "graphics/VDraw.h"
#include "graphics/VHzk.h"
#include "graphics/VRectList.h"
#include "graphics/VScreenTrans.h"
#include "screen/HmiFile.h"
#include "screen/VDirtRectList.h"
#include "screen/VMacroCodeNum.h"
#include "screen/VMacroCodeSeg.h"
#include "screen/VServices.h"
#include "screen/VUxDispDev.h"

VCountBlock glob_count_block{};
VUxHmiScr UxHmiObj;
VDirtRectList dirtRectList;

// The mutex is built on first use, which C++ makes thread-safe. copyToSys holds it for its whole
// run, including the turned copy it hands over to.
std::mutex& displayCopyMutex() {
  static std::mutex m;
  return m;
}
std::atomic<uint32_t> GlobHmiStatus{0};
int VUxHmiScr::curPrintFunc = 0;
VTaskBarInfo taskbar_info{};
// Length and pointer belong together: freeTable is given this length to work out the size of the
// block it returns.
int macro_tab_len = 0;
uint32_t* macro_tab_offset = nullptr;

namespace {

constexpr size_t kSegTabBytes = 4 * kSegCount;
constexpr size_t kSysSegBytes = 4 * kSysCount;
constexpr size_t kMapTabBytes = 4 * kMapCount;
constexpr size_t kIpSegBytes = 16;
// Version gates of the map table: a slot is read above its gate.
constexpr int32_t kGateCodeMap = 15, kGateExMem = 17, kGateSoundMap = 23, kGateCodeMap2 = 25;

VHmiScrHooks registeredHooks;

void call(void (*fn)()) {
  if (fn != nullptr) fn();
}

// Runtime-heap blocks of the tables, with the sizes they were asked with.
template <class T>
T* allocTable(uint64_t n) {
  // The count is 64-bit, so a 32-bit entry count times the record size cannot wrap before the
  // limit is tested. A zero count gives null as well, so callers deal with empty tables before
  // they treat null as a lack of memory.
  const uint64_t bytes = n * sizeof(T);
  if (n == 0 || bytes > SIZE_MAX / 2) return nullptr;
  return static_cast<T*>(VMallocSysHeap(static_cast<size_t>(bytes)));
}
template <class T>
void freeTable(T*& p, int n) {
  // The count must be the one the table was allocated with, since the heap is told the block size
  // again. Setting the pointer to null makes a second call harmless.
  if (p != nullptr) VFreeSysHeap(p, sizeof(T) * static_cast<size_t>(n));
  p = nullptr;
}

// Reads the parts of the file; the first damage is kept for the one console
// line that names it, later ones are only counted.
class Loader {
 public:
  // Only a reference is kept, so the file must outlive the loader.
  explicit Loader(const VHmiFile& f) : f_(f) {}

  const VHmiFile& file() const { return f_; }
  bool damaged() const { return damaged_ > 0; }

  void damage(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    // The count goes up on every call, but only the call that finds it at 0 formats its text, so
    // first_ keeps the earliest damage.
    if (damaged_++ > 0) return;
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(first_, sizeof first_, fmt, ap);
    va_end(ap);
  }
  // Parts that could not be looked for because the part leading to them failed.
  void lost(int n) { damaged_ += n; }

  // One refusal line for the whole file; the screen shows the first part.
  void report() const {
    if (damaged_ == 0) return;
    char shown[48];
    // The screen text ends before the offset: "link table at 0x1F0 past the end" becomes "link
    // table damaged". The 38 character limit leaves room for the 8 of " damaged" and the
    // terminator, 47 bytes of the 48.
    const char* at = std::strstr(first_, " at 0x");
    const int partLen = at != nullptr ? static_cast<int>(at - first_) : static_cast<int>(std::strlen(first_));
    std::snprintf(shown, sizeof shown, "%.*s damaged", std::min(partLen, 38), first_);
    if (damaged_ == 1)
      refuseHmiFile(nullptr, shown, "project file damaged: %s (file size %" PRIu64 "); left empty", first_, f_.size());
    else
      refuseHmiFile(nullptr, shown, "project file damaged: %s (file size %" PRIu64 "); %d more parts left empty",
                    first_, f_.size(), damaged_ - 1);
  }

  // n bytes of a record at off.
  bool record(uint64_t off, void* buf, size_t n, const char* what) {
    if (f_.readAt(off, buf, n)) return true;
    damage("%s at 0x%" PRIx64 " (%zu bytes) past the end", what, off, n);
    return false;
  }

  // A table of a count word then count records of recSize bytes at off: true
  // with *n when all of it lies in the file.
  bool table(uint64_t off, uint64_t recSize, const char* what, uint32_t* n) {
    uint32_t count = 0;
    if (!f_.readU32At(off, &count)) {
      damage("%s at 0x%" PRIx64 " past the end", what, off);
      return false;
    }
    // Counts end up in int lengths, hence the INT32_MAX limit. The entries begin 4 bytes after
    // off, behind the count word. On failure *n is not written, so callers start it at 0.
    if (count > INT32_MAX || !f_.fitsRecords(off + 4, count, recSize)) {
      damage("%s at 0x%" PRIx64 ": %" PRIu32 " entries of %" PRIu64 " bytes do not fit", what, off, count, recSize);
      return false;
    }
    *n = count;
    return true;
  }

 private:
  const VHmiFile& f_;
  int damaged_ = 0;
  char first_[160] = {};
};

// Fresh records, each marked unconfigured until its bytes are read.
VComInfo* newLinkTable(uint32_t n) {
  auto* t = allocTable<VComInfo>(n);
  if (t == nullptr) return nullptr;
  for (uint32_t i = 0; i < n; ++i) {
    std::memset(&t[i], 0, sizeof t[i]);
    t[i].link_id = 0xFF;
    t[i].driver_no = VComInfo::kNoDriver;
  }
  return t;
}

// The link offsets go through the temporary heap; when it has no room they
// are read one by one.
void loadLinks(Loader& L, uint64_t off) {
  uint32_t n = 0;
  // A table with no entries is not damage; the link globals then stay as they were.
  if (!L.table(off, 4, "link table", &n) || n == 0) return;
  VComInfo* links = newLinkTable(n);
  if (links == nullptr) {
    L.damage("link table at 0x%" PRIx64 ": no memory for %" PRIu32 " links", off, n);
    return;
  }
  // Published before the records are read, so releaseGlobalData can free the table whatever
  // happens to single records. PORT_MAX is the count it frees with.
  glob_com_info = links;
  PORT_MAX = static_cast<int>(n);
  const uint64_t bytes = uint64_t{n} * 4;
  // The temporary heap takes an int size, so a larger offset list goes straight to the cursor.
  auto* offsets = bytes <= INT32_MAX ? static_cast<unsigned char*>(tempHeapObj.allocate(static_cast<int>(bytes)))
                                     : nullptr;
  // A bulk read that fails is treated like a full heap: the cell is given back and the cursor
  // takes over.
  if (offsets != nullptr && !L.file().readAt(off + 4, offsets, static_cast<size_t>(bytes))) {
    tempHeapObj.freeCell(offsets);
    offsets = nullptr;
  }
  VHmiFile::Cursor cur = L.file().cursor(off + 4);
  for (uint32_t i = 0; i < n; ++i) {
    // The offset is fetched before anything can skip the record, because the cursor moves on only
    // by reading; skipping first would give each later link its predecessor's offset.
    const uint32_t at = offsets ? vbytes::loadU32Le(offsets + 4 * size_t{i}) : cur.u32();
    unsigned char rec[sizeof(VComInfo)];
    char what[32];
    std::snprintf(what, sizeof what, "link record %" PRIu32, i);
    // A record that cannot be read is counted as damage and its link keeps the unconfigured marks;
    // the remaining links are still tried.
    if (!L.record(at, rec, sizeof rec, what)) continue;
    links[i] = VComInfo::load(rec);
    links[i].doSerialLinkHmis();
  }
  if (offsets != nullptr) tempHeapObj.freeCell(offsets);
}

// A table of count records of T read as stored; false when it failed.
template <class T>
bool loadRaw(Loader& L, uint64_t off, const char* what, T** out, int* len) {
  uint32_t n = 0;
  if (!L.table(off, sizeof(T), what, &n)) return false;
  // Success with no entries leaves *out and *len untouched, so a caller that goes on to use the
  // table must test the pointer or the length itself.
  if (n == 0) return true;
  T* t = allocTable<T>(n);
  // A failed read frees the block here and never publishes it, so the caller's pointer does not
  // refer to half-filled records.
  if (t == nullptr || !L.file().readAt(off + 4, t, sizeof(T) * size_t{n})) {
    if (t != nullptr) VFreeSysHeap(t, sizeof(T) * size_t{n});
    L.damage("%s at 0x%" PRIx64 ": %" PRIu32 " entries could not be loaded", what, off, n);
    return false;
  }
  *out = t;
  *len = static_cast<int>(n);
  return true;
}

void loadCodeMap(Loader& L, uint64_t off, int slot, const char* what) {
  // The null test covers an empty map, for which loadRaw reports success without a table.
  if (!loadRaw(L, off, what, &pCodeMap[slot], &CodeMapLen[slot]) || pCodeMap[slot] == nullptr) return;
  // Read as stored; each entry becomes its two little-endian words.
  auto* raw = reinterpret_cast<unsigned char*>(pCodeMap[slot]);
  // Converting in place works because entry i is loaded from its own four bytes before it is
  // stored over them; entry 3, for example, uses bytes 12 to 15 and disturbs no other.
  for (int i = 0; i < CodeMapLen[slot]; ++i) pCodeMap[slot][i] = VCodeMap::load(raw + 4 * size_t(i));
}

void loadExMemMap(Loader& L, uint64_t off) {
  uint32_t n = 0;
  if (!L.table(off, VEmiMap::kFileRecordSize, "extended-memory map", &n) || n == 0) return;
  if (n > INT32_MAX || !VEmiMap::createTable(static_cast<int>(n))) {
    L.damage("extended-memory map at 0x%" PRIx64 ": no memory for %" PRIu32 " entries", off, n);
    return;
  }
  for (uint32_t i = 0; i < n; ++i) {
    const uint64_t at = off + 4 + uint64_t{i} * VEmiMap::kFileRecordSize;
    // Each entry is given the file position of its record instead of the bytes. The position is an
    // int, so one beyond INT32_MAX is passed as -1.
    pEmiMap[i].init(at <= INT32_MAX ? static_cast<int>(at) : -1);
  }
}

void loadStrLib(Loader& L, uint64_t off) {
  uint32_t n = 0;
  // The record size is 0 because the fit is checked below, for the kept entries only.
  if (!L.table(off, 0, "string-library table", &n)) return;
  uint32_t keep = n;
  if (keep > kStrLibSlots) {
    L.damage("string-library table at 0x%" PRIx64 ": %" PRIu32 " entries, the first %d kept", off, n, kStrLibSlots);
    keep = kStrLibSlots;
  }
  // The buffer holds exactly kStrLibSlots words, so the count must be cut to that limit before the
  // read.
  unsigned char b[4 * kStrLibSlots];
  if (!L.file().fitsRecords(off + 4, keep, 4) || !L.file().readAt(off + 4, b, 4 * size_t{keep})) {
    L.damage("string-library table at 0x%" PRIx64 ": %" PRIu32 " entries do not fit", off, keep);
    return;
  }
  for (uint32_t i = 0; i < keep; ++i) str_lib_offset[i] = vbytes::loadU32Le(b + 4 * i);
  // Set last: after a failed read neither the offsets nor the count have changed.
  str_lib_count = static_cast<int>(keep);
}

void loadMacroTable(Loader& L, uint64_t off) {
  int n = 0;
  // The result can be ignored: on failure n stays 0, which gives a zero length and skips the
  // conversion loop.
  loadRaw<uint32_t>(L, off, "macro table", &macro_tab_offset, &n);
  macro_tab_len = n;
  for (int i = 0; i < n; ++i) macro_tab_offset[i] = vbytes::loadU32Le(&macro_tab_offset[i]);
}

void readOffsets(const unsigned char* b, uint32_t* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = vbytes::loadU32Le(b + 4 * i);
}

// Reads the count block and the settings, so both must be loaded before the call. When all counts
// are zero only the last call is made.
void backgroundLists() {
  const VServices& s = services();
  const uint32_t* c = glob_count_block.counts;
  // Handed on as stored; each list is built only for a non-zero word.
  if (c[VCountBlock::kPlcCtrl] != 0 && s.initPlcCtrlList) s.initPlcCtrlList(static_cast<int>(c[VCountBlock::kPlcCtrl]));
  if (c[VCountBlock::kEvents] != 0) {
    if (s.initEventList) s.initEventList(static_cast<int>(c[VCountBlock::kEvents]));
    VEvtExData ex;
    std::memcpy(ex.raw, glob_append_info.evtExData(), sizeof ex.raw);
    if (s.initExStore) s.initExStore(ex);
  }
  if (c[VCountBlock::kAlarms] != 0 && s.initAlarmList) s.initAlarmList(static_cast<int>(c[VCountBlock::kAlarms]));
  if ((c[VCountBlock::kTrendsA] != 0 || c[VCountBlock::kTrendsB] != 0) && s.initBkGraphList)
    s.initBkGraphList(static_cast<int>(c[VCountBlock::kTrendsA]), static_cast<int>(c[VCountBlock::kTrendsB]));
  call(s.initBkCmpComBuf);
}

}  // namespace

// Returns the live table, not a copy, so a hook registered later counts from its next use. The
// code here skips entries that are null.
VHmiScrHooks& VUxHmiScr::hooks() { return registeredHooks; }

// Returns 1 only for a project loaded without damage. With damage it returns 0 but still loads
// every part it can reach and runs the later steps, so 0 does not mean that the globals are empty.
int VUxHmiScr::readGlobalData() {
  if (pfile == nullptr) {
    std::fputs("gui: no project file; nothing loaded\n", stderr);
    return 0;
  }
  Loader L(*pfile);
  const VServices& s = services();
  const VHmiScrHooks& h = registeredHooks;

  // 1. Before anything is loaded: the history clear requests.
  call(s.clrLogInit);

  // 2. Start area, segment table, system segment.
  unsigned char b[VStartArea::kSize];
  // Later steps test these flags and not the offsets, because an offset from a table that was
  // never read cannot be told from a real one; 0 is itself a valid position, that of the start
  // area.
  bool segOk = false, sysOk = false;
  if (L.record(0, b, VStartArea::kSize, "start area")) {
    glob_start_area = VStartArea::load(b);
    unsigned char t[kSegTabBytes];
    if ((segOk = L.record(glob_start_area.seg_tab, t, sizeof t, "segment table")))
      readOffsets(t, glob_seg_tab, kSegCount);
  }
  if (segOk) {
    unsigned char t[kSysSegBytes];
    if ((sysOk = L.record(glob_seg_tab[kSegSystem], t, sizeof t, "system segment")))
      readOffsets(t, globe_data_sub_table, kSysCount);
  }
  const uint32_t* sys = globe_data_sub_table;
  // Parts that cannot be found without the table that leads to them.
  if (!segOk) L.lost(4);  // system segment, string libraries, macros, maps
  // Both losses apply when the segment table fails: 1 for the table, 4 and 5 for what depends on
  // it, so the report names the table and 9 more parts. A failed read has always filled the first
  // message by this point.
  if (!sysOk) L.lost(5);  // network record, links, count block, task bar, settings

  // 3. The panel's own network record.
  if (sysOk) {
    unsigned char r[kIpSegBytes];
    if (L.record(sys[kSysIpSeg], r, sizeof r, "network record")) local_ip_info = VLocalIPInfo::load(r);
  }
  // 4. Links.
  if (sysOk) loadLinks(L, sys[kSysLinks]);
  // 5. Give the configured links time to come up.
  if (VLwObj::mode == 0) {
    const int links = VComInfo::nComs();
    // Blocks the calling thread: three links wait 3 * 1000 + 500 = 3500 ms. The links must be
    // loaded first, or there is nothing to count.
    if (links > 0) panelSleepMs(static_cast<uint32_t>(links) * 1000u + 500u);
  }
  // 6. Count block.
  if (sysOk) {
    unsigned char r[VCountBlock::kSize];
    if (L.record(sys[kSysCounts], r, sizeof r, "count block")) {
      // The first word is kept apart; the counts start at byte 4.
      glob_count_block.skipped = vbytes::loadU32Le(r);
      readOffsets(r + 4, glob_count_block.counts, VCountBlock::kWords);
    }
  }
  // 7. Task bar and settings.
  if (sysOk) {
    L.record(sys[kSysTaskBar], taskbar_info.raw, VTaskBarInfo::kSize, "task-bar record");
    unsigned char r[AppendGlobInfo::kSize];
    // Read through a buffer, so a record that does not fit leaves the settings as they were.
    if (L.record(sys[kSysSettings], r, sizeof r, "settings record")) std::memcpy(glob_append_info.raw, r, sizeof r);
  }
  AppendGlobInfo::storeScrSavWin();
  AppendGlobInfo::saveInitCopy();
  // A portrait project composes upright and is turned when copied: a display of 800 by 480 gets a
  // composition memory 480 wide and 800 high. initObjMem reads these sizes, so the exchange has to
  // come before it.
  if (glob_append_info.portrait() != 0) std::swap(system_info.width, system_info.height);

  // 8. String libraries and fonts.
  if (segOk) loadStrLib(L, glob_seg_tab[kSegStrLib]);
  call(h.initFontTab);

  // 9. Background objects.
  backgroundLists();

  // 10. Macros: the segment entry is the macro table's own offset.
  if (segOk) loadMacroTable(L, glob_seg_tab[kSegMacros]);
  call(h.initMacroCode);

  // 11. Map table.
  bool mapsOk = false;
  if (segOk) {
    unsigned char t[kMapTabBytes];
    if ((mapsOk = L.record(glob_seg_tab[kSegMaps], t, sizeof t, "map table"))) readOffsets(t, glob_map_tab, kMapCount);
  }
  if (mapsOk) {
    // The comparisons are strict: version 17 reads the first character-code map but not the
    // extended-memory map, and version 24 reads everything except the second character-code map.
    const int32_t v = hmiVersion();
    loadRaw(L, glob_map_tab[kMapStations], "station map", &pIpMapRecords, &map_tab_len);
    call(h.initIpMapTab);
    if (v > kGateCodeMap) loadCodeMap(L, glob_map_tab[kMapCodes], 0, "character-code map");
    if (v > kGateExMem) loadExMemMap(L, glob_map_tab[kMapExMem]);
    if (v > kGateSoundMap) {
      loadRaw(L, glob_map_tab[kMapSounds], "sound map", &pAudioMap, &AudioMapLen);
      call(h.initAudioMap);
    }
    if (v > kGateCodeMap2) loadCodeMap(L, glob_map_tab[kMapCodes2], 1, "second character-code map");
  } else {
    // Called here too, so a registered hook runs once per load whether or not the map table could
    // be read; in the other branch it follows the station map.
    call(h.initIpMapTab);
  }

  // 12. Settings, operation log, network printer, system registers.
  call(s.bkCmpBlockEnrol);
  AppendGlobInfo::init();
  call(h.updateLocalIpAddr);
  if (s.recOperInit) s.recOperInit(glob_append_info.recOperA(), glob_append_info.recOperB());
  if (s.netPrtInit) s.netPrtInit(glob_append_info.netPrinter());
  call(h.lwObjInit);

  // 13. The project's start-up macro.
  if (h.sendMacroRequest) h.sendMacroRequest(VMacroCodeNum::request(glob_append_info.startMacro()));
  // 14. Event log state.
  call(s.readEventLogInfo);
  // 15. The background-object thread, once, when there are trends.
  const uint32_t* c = glob_count_block.counts;
  // A non-zero slot means the thread was already created, so loading another project does not
  // start a second one.
  if ((c[VCountBlock::kTrendsA] != 0 || c[VCountBlock::kTrendsB] != 0) && threadGroup[kThreadBackCmp] == 0)
    createThread(&threadGroup[kThreadBackCmp], s.backcmpThreadFunc, nullptr, 0);
  // 16. Everything is loaded.
  call(s.clrLogFinish);

  // Reported at the end so that one line can carry the total number of damaged parts.
  L.report();
  return L.damaged() ? 0 : 1;
}

// Each length is set to zero only after its table is freed, because freeTable needs it for the
// block size. The refusal text goes too, so the next project starts without the old reason.
void VUxHmiScr::releaseGlobalData() {
  clearHmiRefusal();
  freeTable(glob_com_info, PORT_MAX);
  PORT_MAX = 0;
  releaseMacroCode();
  freeTable(macro_tab_offset, macro_tab_len);
  macro_tab_len = 0;
  freeTable(pIpMapRecords, map_tab_len);
  map_tab_len = 0;
  for (int i = 0; i < 2; ++i) {
    freeTable(pCodeMap[i], CodeMapLen[i]);
    CodeMapLen[i] = 0;
  }
  freeTable(pAudioMap, AudioMapLen);
  AudioMapLen = 0;
  VEmiMap::clearTable();
  local_ip_info = VLocalIPInfo{};
  glob_append_info = AppendGlobInfo{};
  glob_append_info_init = AppendGlobInfo{};
  glob_start_area = VStartArea{};
  std::memset(glob_seg_tab, 0, sizeof glob_seg_tab);
  std::memset(globe_data_sub_table, 0, sizeof globe_data_sub_table);
  std::memset(glob_map_tab, 0, sizeof glob_map_tab);
  std::memset(str_lib_offset, 0, sizeof str_lib_offset);
  str_lib_count = 0;
  glob_count_block = VCountBlock{};
  taskbar_info = VTaskBarInfo{};
}

// The temporary heap comes first because loadLinks takes its offset list from it. A frame of
// 100000 bytes wants 104096 and is raised to 131072; one of 768000 gets 772096. A heap that cannot
// be created is reported but does not stop the load.
int loadProject() {
  constexpr uint64_t kMinTempHeap = 131072, kFrameSlack = 4096;
  const uint64_t want = std::max<uint64_t>(uint64_t{system_info.frameSize} + kFrameSlack, kMinTempHeap);
  if (!tempHeapObj.create(static_cast<int>(std::min<uint64_t>(want, INT32_MAX))))
    std::fputs("gui: no memory for the temporary heap\n", stderr);
  chooseProjectFile();
  return VUxHmiScr::readGlobalData();
}

int openHzkFile() { return VHzk::openHzk16(); }

// ---- Composition and the copy to the frame buffer.

namespace {

constexpr uint32_t kPrintTurn = 0x200;

// Models 16 to 35 and 52 to 75 are left out, both ends included, along with four single ones; 36
// to 51 do feed the mirror.
bool feedsWebMirror(uint8_t m) {
  if ((m >= 16 && m <= 35) || (m >= 52 && m <= 75)) return false;
  return m != 99 && m != 102 && m != 110 && m != 112;
}

bool portraitProject() { return glob_append_info.portrait() != 0; }

}  // namespace

// Negative sizes count as zero. The frame set here is what addDirtyRect clips to, and the main
// loop skips composing while the memory has no data.
void VUxHmiScr::initObjMem() {
  const int w = std::max(system_info.width, 0);
  const int h = std::max(system_info.height, 0);
  frame = VRect(0, 0, w, h);
  localRect = VRect(0, 0, w, h);
  memory.init(w, h, system_info.bitsPerPixel);
  if (memory.data() != nullptr) memory.clrMemory();
}

// A count of kDirtyMax stands for the whole screen: the stored rectangles are ignored and index 0
// gives the frame. Callers count up from 0 until null, which works for both forms.
const VRect* VUxHmiScr::getDirtyRect(int i) const {
  if (i < 0 || dirtyCount <= 0) return nullptr;
  if (dirtyCount >= kDirtyMax) return i == 0 ? &frame : nullptr;
  return i < dirtyCount ? &dirtyRects[i] : nullptr;
}

// Nothing needs adding once the whole screen is dirty. Parts outside the frame are cut off, so
// later clears and copies stay inside the composition memory.
void VUxHmiScr::addDirtyRect(const VRect& r) {
  if (dirtyCount >= kDirtyMax) return;
  const VRect clipped = r & frame;
  if (clipped.isEmpty()) return;
  dirtyCount = AddUnLapRects(dirtyRects, dirtyCount, kDirtyMax, clipped);
  // Adding may have filled the list, which turns it into the whole-screen form; merging the stored
  // rectangles would then lower the count and lose that meaning.
  if (dirtyCount < kDirtyMax) dirtyCount = UnitRects(dirtyRects, dirtyCount);
}

// The windows first report their changes into the dirty list, then each dirty area is cleared and
// painted. The list is left filled, because the copy to the display still needs it.
void VUxHmiScr::update() {
  VScreenWindows& wins = windows_ != nullptr ? *windows_ : treeWindows();
  wins.update(*this);
  if (dirtyCount == 0) return;
  for (int i = 0; const VRect* r = getDirtyRect(i); ++i) memory.clrMemRect(*r);
  wins.paint(*this);
}

int VUxHmiScr::doScrDraw() {
  // Drawing through drawObj lands in the display's memory, not in the composition memory, so
  // copying a dirty rectangle over the same place covers it.
  drawObj.pMem = &UxDispDev.memory;
  const auto drain = registeredHooks.drawMacroRequests;
  return drain != nullptr ? drain() : 0;
}

void VUxHmiScr::paint(VUxWidget* target) {
  // The dirty list is kept while a calibration runs, so the areas held back are copied once it has
  // ended.
  if ((GlobHmiStatus.load(std::memory_order_acquire) & kHmiStatusCalibrating) != 0) return;
  if (portraitProject())
    copyToVertSys(target);
  else
    copyToSys(target);
}

// Converts the composition memory itself, so it has to run after painting and before the rectangle
// is copied.
void VUxHmiScr::greyRect(const VRect& r) {
  if (!isGreyPanel(hwModel())) return;
  if (glob_append_info.colorBits() == 16)
    memory.cvtColor2Gray16(r);
  else
    memory.cvtGray2Gray16(r);
}

void VUxHmiScr::copyToSys(VUxWidget* target) {
  std::lock_guard<std::mutex> hold(displayCopyMutex());
  // The turned copy empties the dirty list itself, so nothing is left to do after it.
  if ((scrFlags & kScrTurned) != 0 || IsHwFlip() != 0) {
    flipToSys(target);
    return;
  }
  if (dirtyCount == 0 || target == nullptr) return;
  for (int i = 0; const VRect* r = getDirtyRect(i); ++i) {
    greyRect(*r);
    bitBlt(memory, target->memory, r->topLeft(), r->topLeft(), r->width(), r->height(), kRopCopy);
  }
  // Must come before the list is emptied, since the mirror is skipped when nothing is dirty.
  feedWebMirror();
  dirtyCount = 0;
}

void VUxHmiScr::feedWebMirror() {
  if (!feedsWebMirror(hwModel()) || (scrFlags & kScrWebOn) == 0 || dirtyCount == 0) return;
  if (threadGroup[kThreadWeb] == 0) {
    // The server is started once, while the thread is tried again on each feed for as long as its
    // slot reads 0.
    if (!webServerStarted) {
      if (registeredHooks.initWebServer != nullptr) registeredHooks.initWebServer();
      board::runCommand("/home/boa");
      webServerStarted = true;
    }
    if (registeredHooks.touchWebServer != nullptr)
      createThread(&threadGroup[kThreadWeb], registeredHooks.touchWebServer, nullptr, 0);
  }
  // Pushes the whole frame, however small the dirty area was.
  dirtRectList.push(frame);
}

void VUxHmiScr::flipToSys(VUxWidget* target) { copyTurned(target, false); }
void VUxHmiScr::copyToVertSys(VUxWidget* target) { copyTurned(target, true); }

void VUxHmiScr::copyTurned(VUxWidget* target, bool vertical) {
  if (dirtyCount == 0 || target == nullptr) return;
  VMemory& dst = target->memory;
  // Without scratch memory nothing is copied; the list stays for the next pass.
  VMemory scratch(dst.width(), dst.height(), dst.depth());
  if (scratch.data() == nullptr) return;
  // A quarter turn brings either the upper right or the lower left corner of a rectangle to its
  // upper left; the model's mode tells which.
  const bool upperRight = VertModes[hwModel()] == 1;
  for (int i = 0; const VRect* r = getDirtyRect(i); ++i) {
    greyRect(*r);
    VPoint at;
    int w = r->width();
    int h = r->height();
    if (vertical) {
      scratch.copyBlockMemVerticalMode(memory, *r);
      at = tranVertToHorigCoord(upperRight ? VPoint(r->x2, r->y1) : VPoint(r->x1, r->y2));
      // A quarter turn exchanges the sides: 100 by 40 in the composition memory covers 40 by 100
      // on the display.
      std::swap(w, h);
    } else {
      scratch.copyBlockMemFlipMode(memory, *r);
      // After a half turn the lower right corner becomes the upper left one, where the copy
      // starts.
      at = tran2FlipDisp(r->bottomRight());
    }
    // The scratch memory has the size and orientation of the target, so one point serves as both
    // source and destination.
    bitBlt(scratch, dst, at, at, w, h, kRopCopy);
  }
  dirtyCount = 0;
}

// Composes and copies at once instead of waiting for the main loop. During a calibration it only
// composes, and the dirty list stays for a later copy.
void VUxHmiScr::invalidateScreen() {
  update();
  if ((GlobHmiStatus.load(std::memory_order_acquire) & kHmiStatusCalibrating) != 0) return;
  if (portraitProject())
    copyToVertSys(&UxDispDev);
  else
    copyToSys(&UxDispDev);
}

void VUxHmiScr::print(int function, int number) {
  // The screen print option adds 0x10000 to the print function.
  curPrintFunc = (function & 0xFF) | ((VLwObj::Instance()->readLBDat(sysreg::kLbPrintFlag, 1) & 1) != 0 ? 0x10000 : 0);
  const int depth = system_info.bitsPerPixel;
  // A valid window number prints that window, -1 prints the whole screen, and other numbers do
  // nothing. The unsigned comparison also turns away other negatives: -2 becomes 4294967294.
  if (number != -1 && static_cast<uint32_t>(number) < glob_append_info.winCount()) {
    VUxWidget* w = (windows_ != nullptr ? *windows_ : treeWindows()).findWindow(number);
    if (w == nullptr) {
      // A window that is not in the tree is left to the hook, and no image is queued here.
      if (registeredHooks.printInPrintWin != nullptr) registeredHooks.printInPrintWin(number, function);
      return;
    }
    const VRect savedFrame = w->frame;
    const VRect savedLocal = w->localRect;
    // Moved to the origin so that the window fills an image of its own size wherever it stands on
    // the screen. Both rectangles are put back afterwards, also when there was no memory for the
    // image.
    w->frame = VRect(0, 0, savedFrame.width(), savedFrame.height());
    auto* image = new (std::nothrow) VMemory(savedFrame.width(), savedFrame.height(), depth);
    if (image != nullptr && image->data() != nullptr) {
      std::memset(image->data(), 0xFF, static_cast<size_t>(image->bufferSize()));
      const bool shown = (w->flags & 0x1) != 0 && (w->flags & 0x80) == 0;
      // Set so that a window not currently shown is collected as well.
      w->flags |= 0x1;
      w->collectPrintData(*image, curPrintFunc);
      if (!shown) w->flags &= ~0x1u;
    } else {
      delete image;
      // Null means there is nothing to queue; the rectangles are still restored and the print
      // window is still closed.
      image = nullptr;
    }
    w->frame = savedFrame;
    w->localRect = savedLocal;
    if (registeredHooks.closePrintWin != nullptr) registeredHooks.closePrintWin();
    if (image != nullptr) queuePrint(image, function);
    return;
  }
  if (number != -1) return;
  auto* image = new (std::nothrow) VMemory(std::max(system_info.width, 0), std::max(system_info.height, 0), depth);
  if (image == nullptr || image->data() == nullptr) {
    delete image;
    return;
  }
  const size_t bytes = static_cast<size_t>(image->bufferSize());
  std::memset(image->data(), 0xFF, bytes);
  const int contributed = (windows_ != nullptr ? *windows_ : treeWindows()).collectPrintData(*image, curPrintFunc);
  // When no window contributed, the image is still queued, but with zero bytes in place of the
  // 0xFF fill.
  if (contributed == 0) std::memset(image->data(), 0, bytes);
  queuePrint(image, function);
}

// Takes ownership of the image: every path either deletes it or hands it on.
void VUxHmiScr::queuePrint(VMemory* image, int function) {
  const uint32_t f = static_cast<uint32_t>(function);
  if ((f & kPrintTurn) != 0) {
    // The sides are exchanged, so 800 by 480 becomes 480 by 800. The rectangle sent below is taken
    // after the turn and has the new size.
    auto* turned = new (std::nothrow) VMemory(image->height(), image->width(), image->depth());
    if (turned == nullptr || turned->data() == nullptr) {
      delete turned;
      delete image;
      return;
    }
    turned->verticalRotate(*image, image->tranToRect());
    delete image;
    image = turned;
  }
  // The order is top byte, second lowest, second highest: 0x01020304 gives 01, 03, 02. The lowest
  // byte is not sent here.
  const uint8_t ctrl[3] = {static_cast<uint8_t>(f >> 24), static_cast<uint8_t>(f >> 8), static_cast<uint8_t>(f >> 16)};
  const VRect rect(0, 0, image->width(), image->height());
  const auto send = registeredHooks.sendPrintRequest;
  // Only a result of 1 means the receiver has taken the image over; with any other result, or no
  // receiver, it is deleted here.
  if (send == nullptr || send(rect, image, ctrl) != 1) delete image;
}
