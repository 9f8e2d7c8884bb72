/*
 * Unpacks one project of a package in two phases. check_package reads the tables, records offsets
 * and sizes in a Plan and refuses tables and members that reach past the end; only then does
 * LoadPrj copy, first the program items, then drivers, simulators, macros, two fixed members,
 * fonts and last HMI0.hmi. Each copy ends in FileCpy, which reads from the descriptor's current
 * position, so LoadOneFile seeks first. The first negative result stops the load.
 */
#include "servo/package.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "board/PanelMtd.h"
#include "core/base/VBytes.h"
#include "core/base/VPanelSleep.h"
#include "servo/ee.h"
#include "servo/fb.h"
#include "servo/linkfile.h"
#include "servo/loadhelpers.h"
#include "servo/memfiles.h"
#include "servo/servo.h"
#include "servo/sram.h"
#include "servo/state.h"
#include "servo/storage.h"

namespace servo {

namespace {

// Bounds the item buffer in check_package: 8 items of 16 bytes fill 128 bytes, so a larger count
// has to be refused before the read.
constexpr uint32_t kMaxItems = 8;
constexpr int kDirEntry = 12;
constexpr int kRecord = 12;
constexpr int kItem = 16;
constexpr int kDriverRow = 24;
constexpr int kMacroRow = 20;
constexpr int kFontRow = 12;
constexpr int kMaxPort = 255;
constexpr uint32_t kFontsFrom = 3;  // extension version that carries fonts
constexpr int kVersionRecord = 20;
constexpr int kEeGuiVersion = kEeVersion + 4;
constexpr int kEePlcgateVersion = kEeVersion + 6;
constexpr int kEeServoVersion = kEeVersion + 8;
constexpr uint32_t kItemWaitMs = 1000;
constexpr int kCopyTries = 8;
constexpr uint32_t kCopyWaitMs = 10;
constexpr size_t kCopyChunk = 64 * 1024;
constexpr int kWhite = 0xFF;
constexpr int kBlack = 0;
constexpr int kTransparent = 1;

// Segment fields.
constexpr int kSegHmiSize = 8, kSegHmiOffset = 12;
constexpr int kSegDrvCount = 96, kSegDrvRows = 100;
constexpr int kSegMacroCount = 104, kSegMacroRows = 108;
constexpr int kSegLptSize = 116, kSegLptOffset = 120;
constexpr int kSegUncompileSize = 124, kSegUncompileOffset = 128;
constexpr int kSegFontCount = 132, kSegFontRows = 136;
constexpr int kSegFreetypeSize = 140, kSegFreetypeOffset = 144;

uint32_t u32(const unsigned char* p) { return vbytes::loadU32Le(p); }

// The package's size (-1 no package).
int64_t package_size(int fd) {
  // This moves the shared file position to the end; read_at and LoadOneFile therefore seek to an
  // absolute offset before they read.
  const off_t end = VLseek(fd, 0, SEEK_END);
  return end < 0 ? -1 : static_cast<int64_t>(end);
}

// A short VRead is continued with the rest. Reaching the end before n bytes fails the whole read,
// so a half-filled buffer is never reported as good.
bool read_at(int fd, uint64_t at, void* buf, size_t n) {
  if (VLseek(fd, static_cast<off_t>(at), SEEK_SET) != static_cast<off_t>(at)) return false;
  auto* p = static_cast<unsigned char*>(buf);
  while (n > 0) {
    const ssize_t r = VRead(fd, p, n);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

// [offset, offset + size) lies within total bytes (no wrap).
bool inside(uint64_t offset, uint64_t size, uint64_t total) { return offset <= total && size <= total - offset; }

struct ExtItem {
  uint32_t type, version, size, offset;
  const char* name;  // null: skipped
};

// The name is also the target file of the copy. Null means the item is not written: an unknown
// type, or type 1 or 3 while its switch is off. Its range is checked all the same.
const char* item_name(uint32_t type) {
  switch (type) {
    case 1: return IsWriteGui ? "gui" : nullptr;
    case 2: return "plcgate";
    case 3: return IsWriteServo ? "servo.bak" : nullptr;
    default: return nullptr;
  }
}

// Any type other than 1 and 2 reads the servo word. write_items skips nameless items before it
// asks, so only types 1 to 3 get here.
int stored_version(uint32_t type) {
  const int at = type == 1 ? kEeGuiVersion : type == 2 ? kEePlcgateVersion : kEeServoVersion;
  return vbytes::loadU16Le(eeprom_shadow + at);
}

// Rows of a table of count rows of rowSize bytes at offset: the number, the
// size and the offset at the given places. False when the table is not
// inside the package.
bool read_rows(int fd, uint64_t total, uint32_t count, uint32_t offset, int rowSize, int sizeAt, int offsetAt,
               std::vector<PkgFileRow>* rows) {
  rows->clear();
  // The product is taken in 64 bits, so a large count cannot wrap it, and the test precedes the
  // allocation, which keeps the table no larger than the package. Ten rows of 24 bytes at offset
  // 900 would end at 1140 and fail in a package of 1000 bytes.
  if (!inside(offset, static_cast<uint64_t>(count) * static_cast<uint64_t>(rowSize), total)) return false;
  std::vector<unsigned char> table(static_cast<size_t>(count) * static_cast<size_t>(rowSize));
  if (count > 0 && !read_at(fd, offset, table.data(), table.size())) return false;
  for (uint32_t i = 0; i < count; ++i) {
    const unsigned char* r = table.data() + static_cast<size_t>(i) * rowSize;
    rows->push_back({u32(r), u32(r + sizeAt), u32(r + offsetAt)});
  }
  return true;
}

bool rows_inside(const std::vector<PkgFileRow>& rows, uint64_t total) {
  for (const PkgFileRow& r : rows)
    if (!inside(r.offset, r.size, total)) return false;
  return true;
}

void bar_step(int* p, int add) {
  *p += add;
  DrawLoadPrjBar(*p);
}

// What the checks found, for the writes.
struct Plan {
  uint64_t total = 0;
  bool ext = false;
  uint32_t extVersion = 0;
  std::vector<ExtItem> items;
  unsigned char seg[kParamSegSize] = {};
  std::vector<PkgFileRow> drivers, simulators, macros, fonts;
};

// Every check before the first write: 0 or the negative result.
int check_package(int fd, int no, Plan* plan) {
  const int64_t size = package_size(fd);
  if (size < 0) return kPkgBad;
  const uint64_t total = static_cast<uint64_t>(size);
  plan->total = total;
  unsigned char w[kDirEntry];
  if (!read_at(fd, 0, w, 4)) return kPkgBad;
  const uint32_t n = u32(w);
  if (no < 0 || static_cast<uint32_t>(no) >= n) return kPkgBad;

  // The extension follows the directory: with n = 2 it starts at 4 + 12 * 2 = 28, which puts its
  // version at 34, the count at 38 and the first item at 42. A package without the tag is still
  // accepted and leaves ext false.
  const uint64_t extAt = 4 + static_cast<uint64_t>(kDirEntry) * n;
  char tag[6];
  if (inside(extAt, sizeof tag, total) && read_at(fd, extAt, tag, sizeof tag) && std::memcmp(tag, "PKGEXT", 6) == 0) {
    plan->ext = true;
    unsigned char h[8];
    if (!read_at(fd, extAt + 6, h, sizeof h)) return kPkgBad;
    plan->extVersion = u32(h);
    const uint32_t count = u32(h + 4);
    if (count > kMaxItems) return kPkgBad;
    unsigned char items[kMaxItems * kItem];
    if (count > 0 && !read_at(fd, extAt + 14, items, count * kItem)) return kPkgBad;
    for (uint32_t i = 0; i < count; ++i) {
      const unsigned char* it = items + i * kItem;
      const ExtItem e{u32(it), u32(it + 4), u32(it + 8), u32(it + 12), item_name(u32(it))};
      if (!inside(e.offset, e.size, total)) return kPkgShort;
      plan->items.push_back(e);
    }
    for (const ExtItem& e : plan->items) {
      // Only the first named item of type 3 decides. With servo writing switched off none has a
      // name, and the version is not tested.
      if (e.name == nullptr || e.type != 3) continue;
      if (!CheckServoVerZone(static_cast<int>(e.version))) return kPkgServoZone;
      break;
    }
  }

  // Three hops lead to the segment: directory entry, record, segment. For no = 1 the entry is at 4
  // + 12 = 16, and its third word holds the record's offset.
  if (!read_at(fd, 4 + static_cast<uint64_t>(kDirEntry) * static_cast<uint32_t>(no), w, kDirEntry)) return kPkgBad;
  unsigned char record[kRecord];
  if (!read_at(fd, u32(w + 8), record, sizeof record)) return kPkgBad;
  unsigned char* seg = plan->seg;
  if (!read_at(fd, u32(record), seg, kParamSegSize)) return kPkgBad;
  if (CheckPkg(seg, fd) != 0) {
    std::printf("******CheckPkg:*****\n");
    return kPkgBad;
  }
  // Drivers and simulators share one table and differ only in the columns read: size and offset at
  // 8 and 12 for the driver, at 16 and 20 for its simulator.
  if (!read_rows(fd, total, u32(seg + kSegDrvCount), u32(seg + kSegDrvRows), kDriverRow, 8, 12, &plan->drivers) ||
      !read_rows(fd, total, u32(seg + kSegDrvCount), u32(seg + kSegDrvRows), kDriverRow, 16, 20, &plan->simulators) ||
      !read_rows(fd, total, u32(seg + kSegMacroCount), u32(seg + kSegMacroRows), kMacroRow, 4, 8, &plan->macros))
    return kPkgBad;
  const bool fonts = plan->ext && plan->extVersion >= kFontsFrom;
  if (fonts && !read_rows(fd, total, u32(seg + kSegFontCount), u32(seg + kSegFontRows), kFontRow, 4, 8, &plan->fonts))
    return kPkgBad;
  // Only the low 16 bits number the file: 0x00020005 ends up as macro_5.so.
  for (PkgFileRow& r : plan->macros) r.number &= 0xFFFF;
  for (PkgFileRow& r : plan->fonts) r.number &= 0xFFFF;
  // Simulators take their port from the same first column, so this test covers them too.
  for (const PkgFileRow& r : plan->drivers)
    if (r.number > kMaxPort) return kPkgBad;
  // Without a font-carrying extension the fonts list is empty and passes.
  if (!rows_inside(plan->drivers, total) || !rows_inside(plan->simulators, total) ||
      !rows_inside(plan->macros, total) || !rows_inside(plan->fonts, total))
    return kPkgShort;
  if (!inside(u32(seg + kSegHmiOffset), u32(seg + kSegHmiSize), total)) return kPkgShort;
  if (fonts && u32(seg + kSegFreetypeSize) != 0 &&
      !inside(u32(seg + kSegFreetypeOffset), u32(seg + kSegFreetypeSize), total))
    return kPkgShort;
  if (!CheckFileSize("HMI0.hmi", u32(seg + kSegHmiSize))) return kPkgNoSpace;
  return 0;
}

// The program items whose version differs from the stored one, one second
// apart, then their version words (image, SRAM mirror, EEPROM).
int write_items(int fd, const Plan& plan, int* p) {
  // These two serve the log line only. The versions to be stored are gathered in the next loop,
  // from items that were really copied.
  int offeredGui = stored_version(1), offeredPlcgate = stored_version(2);
  for (const ExtItem& e : plan.items) {
    if (e.type == 1 && e.name) offeredGui = static_cast<int>(e.version);
    if (e.type == 2 && e.name) offeredPlcgate = static_cast<int>(e.version);
  }
  std::printf("*******Vgui:%d->%d, Vplcgt:%d->%d\n", stored_version(1), offeredGui, stored_version(2), offeredPlcgate);
  int gui = stored_version(1), plcgate = stored_version(2), servoV = stored_version(3);
  bool written = false, servoWritten = false;
  for (const ExtItem& e : plan.items) {
    // Any difference counts, so an older version is installed just as a newer one is; only an
    // equal one is skipped.
    if (e.name == nullptr || static_cast<int>(e.version) == stored_version(e.type)) continue;
    panelSleepMs(kItemWaitMs);
    const int r = LoadOneFile(e.name, e.offset, e.size, fd);
    if (r < 0) {
      // Both flags are set before the error goes up. The version record below is then not reached,
      // even if an earlier item was already copied.
      plcgate_running = 1;
      gui_running = 1;
      std::printf("******if ( r < 0 ):%d*****\n", r);
      return r;
    }
    if (e.type == 1) gui = static_cast<int>(e.version);
    if (e.type == 2) plcgate = static_cast<int>(e.version);
    if (e.type == 3) {
      servoV = static_cast<int>(e.version);
      servoWritten = true;
    }
    written = true;
    bar_step(p, 10);
  }
  if (written) {
    unsigned char rec[kVersionRecord];
    std::memcpy(rec, eeprom_shadow + kEeVersion, sizeof rec);
    vbytes::storeU16Le(rec + kEeGuiVersion, static_cast<uint16_t>(gui));
    vbytes::storeU16Le(rec + kEePlcgateVersion, static_cast<uint16_t>(plcgate));
    if (servoWritten && CheckServoVersion(servoV)) vbytes::storeU16Le(rec + kEeServoVersion, static_cast<uint16_t>(servoV));
    ee_change_record(kEeVersion, rec, sizeof rec);
  }
  return 0;
}

}  // namespace

int CheckPkg(const unsigned char* seg, int fd) {
  const int64_t size = package_size(fd);
  if (size < 0) return kPkgBad;
  const auto total = static_cast<uint64_t>(size);
  // The two row tables need only start inside the package here; read_rows later tests their full
  // extent.
  if (u32(seg + kSegDrvRows) >= total || u32(seg + kSegMacroRows) >= total) return kPkgBad;
  if (!inside(u32(seg + kSegLptOffset), u32(seg + kSegLptSize), total)) return kPkgBad;
  if (!inside(u32(seg + kSegUncompileOffset), u32(seg + kSegUncompileSize), total)) return kPkgBad;
  return 0;
}

bool CheckFileSize(const char* name, int64_t size) {
  const int64_t free = board::mtdFreeSpace("/dev/mtdblock3");
  if (free < 0) return true;
  struct stat st {};
  // lstat does not follow a symbolic link, and whatever is not a regular file counts as 0 bytes.
  // With 1000 bytes free and 500 held by the file, 1499 passes and 1500 does not.
  const int64_t current = lstat(name, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
  if (size < free + current) return true;
  std::printf("not enough space\n");
  return false;
}

int FileCpy(int fd, const char* path, uint32_t n) {
  ReplacedFile out;
  int reps = 0;
  while (reps < kCopyTries) {
    // The wait comes before the first attempt as well, so each member costs at least 10 ms, and
    // one that cannot be opened gives up after eight waits.
    panelSleepMs(kCopyWaitMs);
    ++reps;
    if (out.open(path, link_file_mode(path))) break;
  }
  if (!out.isOpen()) {
    std::printf("******FileCpy:dstFd=%d, reps=%d*******\n", -1, reps);
    return kPkgNoSpace;
  }
  // With n = 0 the buffer is empty, the loop is skipped and an empty file is committed. With full
  // reads, 150000 bytes go as 65536, 65536 and 18928.
  std::vector<unsigned char> buf(n < kCopyChunk ? n : kCopyChunk);
  for (uint32_t left = n; left > 0;) {
    const size_t want = left < buf.size() ? left : buf.size();
    const ssize_t r = VRead(fd, buf.data(), want);
    // The early returns in this loop skip commit, so an incomplete copy does not take the place of
    // the existing file.
    if (r <= 0) return kPkgShort;
    if (!out.write(buf.data(), static_cast<size_t>(r))) return kPkgShortWrite;
    left -= static_cast<uint32_t>(r);
  }
  return out.commit() ? 0 : kPkgNoSpace;
}

int LoadOneFile(const char* name, uint32_t offset, uint32_t size, int fd) {
  std::printf("*************LoadOneFile:%s, size:%u, offset:%u\n", name, size, offset);
  if (VLseek(fd, offset, SEEK_SET) != static_cast<off_t>(offset)) return kPkgShort;
  return FileCpy(fd, name, size);
}

int LoadFewFiles(const char* prefix, const PkgFileRow* rows, int count, int fd, const char* suffix) {
  for (int i = 0; i < count; ++i) {
    char name[64];
    // Number 5 with prefix "drv_p" and suffix "so" gives drv_p5.so. A number has at most ten
    // digits, so the short prefixes LoadPrj passes fit well within 64 bytes; a longer name would
    // be cut.
    std::snprintf(name, sizeof name, "%s%u.%s", prefix, rows[i].number, suffix);
    const int r = LoadOneFile(name, rows[i].offset, rows[i].size, fd);
    if (r < 0) return r;
  }
  return 0;
}

int LoadPrj(int fd, int no) {
  int p = 0;
  DrawLoadPrjBar(p);
  Plan plan;
  int r = check_package(fd, no, &plan);
  if (r < 0) return r;
  if ((r = write_items(fd, plan, &p)) < 0) return r;
  // Each copied item has added 10, so the bar is brought to 30 however many there were. The seven
  // steps below then take it to 100.
  p = 30;
  DrawLoadPrjBar(p);
  const unsigned char* seg = plan.seg;
  DelXPlcFiles(2);
  const auto few = [fd](const char* prefix, const std::vector<PkgFileRow>& rows, const char* suffix) {
    return LoadFewFiles(prefix, rows.data(), static_cast<int>(rows.size()), fd, suffix);
  };
  if ((r = few("drv_p", plan.drivers, "so")) < 0) return r;
  bar_step(&p, 10);
  if ((r = few("sim_drv_p", plan.simulators, "so")) < 0) return r;
  bar_step(&p, 10);
  DelFiles("macro_");
  if ((r = few("macro_", plan.macros, "so")) < 0) return r;
  bar_step(&p, 10);
  if ((r = LoadOneFile("lpt_drv.so", u32(seg + kSegLptOffset), u32(seg + kSegLptSize), fd)) < 0) return r;
  bar_step(&p, 10);
  if ((r = LoadOneFile("uncompile", u32(seg + kSegUncompileOffset), u32(seg + kSegUncompileSize), fd)) < 0) return r;
  bar_step(&p, 10);
  DelFiles("font_");
  // The font rows and the freetype range were checked under this same condition, so the two tests
  // must stay alike or unchecked offsets would be used.
  if (plan.ext && plan.extVersion >= kFontsFrom) {
    if ((r = few("font_", plan.fonts, "ttf")) < 0) return r;
    const uint32_t ft = u32(seg + kSegFreetypeSize);
    if (ft != 0 && (r = LoadOneFile("libfreetype.so", u32(seg + kSegFreetypeOffset), ft, fd)) < 0) return r;
  }
  bar_step(&p, 10);
  // The project file comes last, so a failure in an earlier member returns before this copy
  // starts.
  if ((r = LoadOneFile("HMI0.hmi", u32(seg + kSegHmiOffset), u32(seg + kSegHmiSize), fd)) < 0) return r;
  bar_step(&p, 10);
  const unsigned char medium[2] = {0, 0};
  // Reached only when every member has been copied; a failed load leaves this SRAM word to its old
  // value.
  write_sram(medium, kSramProjectMedium, sizeof medium);
  return kPkgOk;
}

void CheckLoadResult(int result) {
  clr_screen(&fb, kWhite);
  draw_str(&fb, bar_width / 2, bar_y - 20, result >= 0 ? "LOAD PKG OK!" : "LOAD PKG ERROR!", kBlack, kTransparent);
}

void fill_package_hooks(ServoHooks& hooks) {
  hooks.LoadPrj = LoadPrj;
  hooks.CheckLoadResult = CheckLoadResult;
}

}  // namespace servo
