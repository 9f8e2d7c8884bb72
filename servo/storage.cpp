/*
 * Mounts the medium that holds the project, opens the project file and removes setup projects
 * listed for other hardware. The medium word in SRAM steers both MountFs and OpenHmiFile: 1 to 3
 * select a mount directory, other values the working directory. The medium has to be mounted
 * before OpenHmiFile can find a project on it; otherwise the working directory's file is used.
 * DelOtherHmiFiles works apart from this, on the idmap list that FindSetupName and GetNo parse.
 */
#include "servo/storage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "board/PanelCommand.h"
#include "board/PanelMedia.h"
#include "board/PanelMount.h"
#include "board/PanelPath.h"
#include "core/project/VHmiFile.h"
#include "servo/lock.h"
#include "servo/sram.h"
#include "servo/state.h"

namespace servo {

namespace {

constexpr const auto& kMountDirs = board::kMediaRoots;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The medium word; 0 (working directory) when the SRAM cannot be read.
int projectMedium() {
  unsigned char b[2] = {0, 0};
  if (!read_sram(b, kSramProjectMedium, 2)) return 0;
  // Low byte first and signed: FF FF gives -1, which the callers treat like 0.
  return static_cast<int16_t>(b[0] | (b[1] << 8));
}

// A size column of at least 4 digits before the partition name at pos: the
// first digit within 7 characters before it, and a digit 3 further back.
bool hasSizeColumn(std::string_view text, size_t pos) {
  for (size_t back = 1; back <= 7 && back <= pos; ++back) {
    if (!isDigit(text[pos - back])) continue;
    // In "8144 mmcblk0p1" the first digit is met at back 2 and the 8 at back 5, so it passes; in "
    // 512 mmcblk0p1" back 5 is a blank and the partition is ignored.
    return back + 3 <= pos && isDigit(text[pos - back - 3]);
  }
  return false;
}

bool endsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Names DelOtherHmiFiles may remove: a plain name of a regular file in the
// working directory that is none of the panel's programs, plug-ins, its
// project or the list itself.
bool removableSetupFile(const char* name) {
  const std::string_view n(name);
  if (n.empty() || n.find('/') != std::string_view::npos || n.find("..") != std::string_view::npos || n == ".")
    return false;
  static constexpr std::string_view kKept[] = {"servo",         "gui",           "plcgate",     "fbserver",
                                               kRunProjectFile, kSetupIdmapFile, kServoLockFile};
  for (std::string_view k : kKept) {
    if (n == k) return false;
  }
  if (endsWith(n, "-second") || endsWith(n, ".so")) return false;
  struct stat st;
  // lstat judges a symbolic link itself, so a link is not a regular file and stays.
  return lstat(name, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

int read_system_file(const char* path, char* buf, int max) {
  const int fd = open(board::sysPath(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  int got = 0;
  while (got < max) {
    const ssize_t n = read(fd, buf + got, static_cast<size_t>(max - got));
    // A read error ends the loop like the end of the file, and the bytes so far are returned. No
    // terminator is added, so callers must use the count.
    if (n <= 0) break;
    got += static_cast<int>(n);
  }
  close(fd);
  return got;
}

int testMass(char* device_name) {
  char buf[1024];
  const int got = read_system_file("/proc/partitions", buf, sizeof buf);
  if (got < 0) return 0;
  const std::string_view text(buf, static_cast<size_t>(got));

  int found = 0;
  for (int part = 1; part <= 8; ++part) {
    const std::string name = "mmcblk0p" + std::to_string(part);
    const size_t pos = text.find(name);
    if (pos == std::string_view::npos || !hasSizeColumn(text, pos)) continue;
    found |= 1;
    // A later partition overwrites the name: with 1 and 2 both present the device is part2.
    if (device_name != nullptr) std::snprintf(device_name, kMediumDeviceSize, "/dev/mmc/blk0/part%d", part);
  }
  // The bits match 1 << (medium - 1) in MountFs, so medium 3 needs bit 4.
  if (text.find("sda1") != std::string_view::npos) found |= 2;
  if (text.find("sdb1") != std::string_view::npos) found |= 4;
  return found;
}

int MountFs() {
  const int medium = projectMedium();
  // With no medium selected there is nothing to mount, which counts as success.
  if (medium < 1 || medium > 3) return 1;
  char device[kMediumDeviceSize] = "";
  if ((testMass(device) & (1 << (medium - 1))) == 0) return 0;
  if (medium == 2) std::snprintf(device, sizeof device, "/dev/sda1");
  if (medium == 3) std::snprintf(device, sizeof device, "/dev/sdb1");

  const char* dir = kMountDirs[medium - 1];
  const std::string hostDir = board::sysPath(dir);
  mkdir(hostDir.c_str(), 0600);
  const int id = servo_hardware_id();
  const unsigned long flags = (id >= 110 && id <= 229) ? 0 : board::kMountSync;
  if (board::mountMedium(device, dir, "vfat", flags, "iocharset=cp936") == 0) return 1;
  // A medium that refuses a writable mount gets a second try read-only; the result 1 does not tell
  // the two apart.
  if (board::mountMedium(device, dir, "vfat", flags | board::kMountReadOnly, "iocharset=cp936") == 0) return 1;
  board::umountMedium(dir);
  rmdir(hostDir.c_str());
  return 0;
}

void RmvExDirs() {
  // This deletes the contents as well, so no medium may still be mounted there.
  for (const char* dir : kMountDirs) board::runCommand(std::string("rm -rf ") + dir);
}

VHmiFile* OpenHmiFile() {
  const int medium = projectMedium();
  std::string path = kRunProjectFile;
  if (medium >= 1 && medium <= 3) path = board::sysPath(kMountDirs[medium - 1]) + "/" + kRunProjectFile;
  VHmiFile* f = VHmiFile::open(path.c_str());
  if (f == nullptr) f = VHmiFile::open(kRunProjectFile);
  return f;
}

int GetNo(FILE* fd) {
  int no = 0;
  // Stops after four digits: "12345," gives 1234, and FindSetupName then meets the 5 where it
  // wants a comma and drops the entry. No digits give 0.
  for (int digits = 0; digits < 4; ++digits) {
    const int c = std::fgetc(fd);
    if (c == EOF) break;
    if (!isDigit(static_cast<char>(c))) {
      std::ungetc(c, fd);
      break;
    }
    no = no * 10 + (c - '0');
  }
  return no;
}

// Takes the next "$number,name" entry, so "$52,a.hmi" returns 52 with "a.hmi" in name. A '#' or
// the end of the file before a '$' returns -1.
int FindSetupName(FILE* fd, char* name) {
  for (;;) {
    int c;
    while ((c = std::fgetc(fd)) != '$') {
      if (c == EOF || c == '#') return -1;
    }
    const int no = GetNo(fd);
    if (std::fgetc(fd) != ',') continue;
    int len = 0;
    // A longer name is cut at 31 characters; the search for the next '$' skips the rest.
    while (len < kSetupNameMax) {
      c = std::fgetc(fd);
      if (c == EOF) break;
      if (c == '\n' || c == '\r' || c == '$' || c == '#') {
        // Put back so that the next call still sees the '$' or '#' it searches for.
        std::ungetc(c, fd);
        break;
      }
      name[len++] = static_cast<char>(c);
    }
    name[len] = '\0';
    return no;
  }
}

void DelOtherHmiFiles(int hardware_id) {
  // An existing list only: a missing one is nothing to do.
  const int fd = open(kSetupIdmapFile, O_RDWR | O_APPEND | O_CLOEXEC);
  if (fd < 0) return;
  FILE* f = fdopen(fd, "a+");
  if (f == nullptr) {
    close(fd);
    return;
  }
  // A closing '*' means the list was already worked through. On an empty file the seek fails and
  // the work goes on.
  if (std::fseek(f, -1, SEEK_END) == 0 && std::fgetc(f) == '*') {
    std::fclose(f);
    return;
  }
  // The list is read as it is; the mark goes after it only at the end, so a
  // last name without a line feed is never read with the mark on it.
  char own[kSetupNameMax + 1] = "";
  bool listed = false;
  char name[kSetupNameMax + 1];
  std::rewind(f);
  for (int no; (no = FindSetupName(f, name)) != -1;) {
    if (no == hardware_id) {
      std::memcpy(own, name, sizeof own);
      listed = true;
      break;
    }
  }
  // A second pass is needed because entries ahead of the board's own come before its name is
  // known. An unlisted id removes nothing.
  if (listed) {
    std::rewind(f);
    for (int no; (no = FindSetupName(f, name)) != -1;) {
      // Compares names, not numbers, so a file shared with another id is kept.
      if (std::strcmp(name, own) != 0 && removableSetupFile(name)) std::remove(name);
    }
  }
  std::fputc('*', f);
  std::fclose(f);
}

}  // namespace servo
