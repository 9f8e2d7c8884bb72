/*
 * Unpacks driver containers in the working directory and runs the module firmware upgrade through
 * the plug-in they carry. ParseExSoFiles collects the names, and ParseOneExSoFile tells a
 * container from a plain plug-in by its first four bytes. Items are handled in ascending type
 * order, so a plug-in item already lies under its .bak name when a firmware item makes UpgradeFirm
 * load it; the rename over the container comes last. FirmVers links the calls: the version held
 * for a port decides whether a firmware item is skipped.
 */
#include "servo/soex.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/base/VBytes.h"
#include "core/base/VPanelSleep.h"
#include "core/link/PlcDriverAbi.h"
#include "servo/linkfile.h"
#include "servo/loadhelpers.h"
#include "servo/servo.h"
#include "servo/state.h"

namespace servo {

// Apart from the reset, an entry changes in two places: a plain plug-in's reported version
// overwrites it, and a successful upgrade stores the item's version.
uint32_t FirmVers[256] = {};

namespace {

constexpr int kUpgradeTries = 3;
constexpr uint32_t kUpgradeSpacingMs = 100;
constexpr int kMaxPort = 255;
constexpr size_t kCopyChunk = 64 * 1024;

struct SoexItem {
  uint32_t type, version, size, offset;
};

// All n bytes at off, or false.
bool read_at(int fd, void* buf, size_t n, uint64_t off) {
  auto* p = static_cast<unsigned char*>(buf);
  while (n > 0) {
    const ssize_t r = pread(fd, p, n, static_cast<off_t>(off));
    if (r < 0 && errno == EINTR) continue;
    // A return of 0 is the end of the file, so a range that runs past it fails instead of looping.
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
    off += static_cast<uint64_t>(r);
  }
  return true;
}

// The file an item type is written to ("" none); the plug-in's is the
// container's name + ".bak".
std::string member_file(uint32_t type, const std::string& container) {
  switch (type) {
    case kSoexPlugin: return container + ".bak";
    case kSoexMpi: return "mpi.bin";
    case kSoexFbserver: return "fbserver";
    case kSoexCanopen: return "canopen.bin";
    case kSoexKvor: return "kvor.bin";
    // An unknown type gives no name, and the caller skips the item without failing the container.
    default: return {};
  }
}

// fbserver is not among these: it is copied without a version comparison and starts no upgrade.
bool is_firmware(uint32_t type) { return type == kSoexMpi || type == kSoexCanopen || type == kSoexKvor; }

// Copies the member to its file, replaced only when complete, with the mode
// of the file it ends up as: 0 or a negative result.
int write_member(int fd, const SoexItem& it, const std::string& path, mode_t mode) {
  ReplacedFile out;
  if (!out.open(path, mode)) return kSoexNoFile;
  // An item of 150000 bytes goes in pieces of 65536, 65536 and 18928. Size 0 gives an empty
  // buffer, but the loop is then not entered and an empty file is committed.
  std::vector<unsigned char> buf(it.size < kCopyChunk ? it.size : kCopyChunk);
  uint64_t off = it.offset;
  for (uint32_t left = it.size; left > 0;) {
    const size_t n = left < buf.size() ? left : buf.size();
    if (!read_at(fd, buf.data(), n, off)) return kSoexShortRead;
    if (!out.write(buf.data(), n)) return kSoexShortWrite;
    off += n;
    left -= static_cast<uint32_t>(n);
  }
  return out.commit() ? 0 : kSoexNoFile;
}

// The header and items, checked before anything is written: 0 or a
// negative result.
int read_container(int fd, std::vector<SoexItem>& items) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return kSoexShortRead;
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  unsigned char head[kSoexHeader];
  if (!read_at(fd, head, sizeof head, 0)) return kSoexShortRead;
  const uint32_t count = vbytes::loadU32Le(head + 8);
  // This must come before the item read, since raw has room for 8 items (128 bytes) only.
  if (count > static_cast<uint32_t>(kSoexMaxItems)) return kSoexBadContainer;
  unsigned char raw[kSoexMaxItems * kSoexItemSize];
  if (!read_at(fd, raw, count * kSoexItemSize, kSoexHeader)) return kSoexShortRead;
  items.clear();
  for (uint32_t i = 0; i < count; ++i) {
    const unsigned char* p = raw + i * kSoexItemSize;
    const SoexItem it{vbytes::loadU32Le(p), vbytes::loadU32Le(p + 4), vbytes::loadU32Le(p + 8),
                      vbytes::loadU32Le(p + 12)};
    // The sum is taken in 64 bits: offset 0xFFFFFFF0 with size 0x20 would wrap to 0x10 in 32 bits
    // and pass.
    if (static_cast<uint64_t>(it.offset) + it.size > size) return kSoexShortRead;
    items.push_back(it);
  }
  // Exchange sort on the type: the plug-in comes before the firmware.
  for (size_t i = 0; i < items.size(); ++i)
    for (size_t j = i + 1; j < items.size(); ++j)
      if (items[j].type < items[i].type) std::swap(items[i], items[j]);
  return 0;
}

// dlopen of "./name" (a name with "/" as it is), immediate binding.
void* load_plugin(const char* name) {
  // Without a slash dlopen would search the library paths, not the working directory.
  const std::string path = std::strchr(name, '/') ? std::string(name) : std::string("./") + name;
  // RTLD_NOW makes an unresolved symbol fail here, where it is handled, and not in the middle of
  // an upgrade.
  return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

std::vector<std::string> driver_files() {
  std::vector<std::string> names;
  DIR* d = opendir(".");
  if (d == nullptr) return names;
  while (const dirent* e = readdir(d)) {
    const char* n = e->d_name;
    if ((std::strncmp(n, "drv_p", 5) == 0 || std::strncmp(n, "sim_drv_p", 9) == 0) && Number(n) <= kMaxPort)
      names.emplace_back(n);
  }
  closedir(d);
  return names;
}

}  // namespace

bool is_firmware_upgrade_id(int id) {
  return (id >= 32 && id <= 35) || (id >= 52 && id <= 55) || (id >= 90 && id <= 109) || (id >= 230 && id <= 232);
}

uint32_t GetFirmVersion(const char* name) {
  if (name == nullptr) return 0;
  void* h = load_plugin(name);
  if (h == nullptr) {
    std::printf("so not find\n");
    return 0;
  }
  uint32_t version = 0;
  const auto fn = reinterpret_cast<tn_fup_getversion_fn>(dlsym(h, "tn_fup_getversion"));
  if (fn == nullptr) {
    std::printf("didn't find tn_fup_getversion\n");
  } else {
    fn(&version);
  }
  dlclose(h);
  return version;
}

int UpgradeFirm(const char* name) {
  if (name == nullptr) return 0;
  void* h = load_plugin(name);
  if (h == nullptr) {
    std::printf("so not find\n");
    return 0;
  }
  const auto fn = reinterpret_cast<tn_fup_mainprocess_fn>(dlsym(h, "tn_fup_mainprocess"));
  if (fn == nullptr) {
    std::printf("didn't find tn_fup_mainprocess\n");
    dlclose(h);
    return 0;
  }
  std::printf("UpgradeFirm:%s\n", name);
  const int r = fn();
  std::printf("UpgradeFirm:%d\n", r);
  dlclose(h);
  return r == 0 ? 1 : 0;
}

int ParseOneExSoFile(const char* name) {
  if (name == nullptr) return 0;
  const std::string container(name);
  const int no = Number(name);
  // A Number above 255 has no slot: nothing is remembered for it, and its firmware items are not
  // skipped by version.
  uint32_t* firm = no <= kMaxPort ? &FirmVers[no] : nullptr;
  const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
  unsigned char tag[4] = {};
  // A file that cannot be opened or is shorter than the tag is also treated as a plain plug-in. If
  // it does not load either, the port's version becomes 0 and the result is still 0.
  if (fd < 0 || !read_at(fd, tag, sizeof tag, 0) || std::memcmp(tag, "SOEX", 4) != 0) {
    if (fd >= 0) ::close(fd);
    const uint32_t v = GetFirmVersion(name);
    if (firm) *firm = v;
    return 0;
  }
  std::vector<SoexItem> items;
  int result = read_container(fd, items);
  if (result < 0) {
    ::close(fd);
    return result;
  }
  bool plugin_written = false;
  const std::string bak = container + ".bak";
  for (const SoexItem& it : items) {
    const std::string file = member_file(it.type, container);
    if (file.empty()) continue;
    const bool firmware = is_firmware(it.type);
    // With 12 held for the port, a firmware item of version 12 is neither written nor run.
    if (firmware && firm && it.version == *firm) continue;
    // The plug-in gets the mode of the name it ends up with.
    const mode_t mode = link_file_mode(it.type == kSoexPlugin ? container : file);
    result = write_member(fd, it, file, mode);
    if (result < 0) break;
    if (it.type == kSoexPlugin) plugin_written = true;
    // On other boards the firmware file is written but not run, and the port's entry keeps its
    // value.
    if (!firmware || !is_firmware_upgrade_id(servo_hardware_id())) continue;
    // The pause lies between tries, not before the first. Three failures leave the entry unchanged
    // and do not fail the unpacking.
    for (int t = 0; t < kUpgradeTries; ++t) {
      if (t > 0) panelSleepMs(kUpgradeSpacingMs);
      if (UpgradeFirm(bak.c_str())) {
        if (firm) *firm = it.version;
        break;
      }
    }
  }
  ::close(fd);
  // The plug-in replaces its container.
  if (plugin_written && ::rename(bak.c_str(), container.c_str()) != 0 && result >= 0) result = kSoexNoFile;
  // Also 1 when each item was skipped. A write error takes precedence over a failed rename.
  return result < 0 ? result : 1;
}

int ParseExSoFiles() {
  // The names first: unpacking renames and creates entries.
  for (const std::string& n : driver_files()) {
    if (ParseOneExSoFile(n.c_str()) < 0) return 0;
  }
  return 1;
}

void fill_soex_hooks(ServoHooks& hooks) { hooks.ParseExSoFiles = ParseExSoFiles; }

void reset_firm_versions() { std::memset(FirmVers, 0, sizeof FirmVers); }

}  // namespace servo
