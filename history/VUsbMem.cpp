/*
 * Lists, creates, opens and deletes files below one current directory, kept as plain text in
 * path_. join and ent put a name straight behind that text without adding a separator, so the path
 * has to end in '/'. Listings go through dirReader(), so a registered reader decides which entries
 * exist and which are directories, while opens, mkdir and unlink go to the system directly. Hold
 * files are found by their 16-byte head, not by name. Descriptors handed out belong to the caller,
 * who must close them.
 */
#include "history/VUsbMem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/PanelPath.h"
#include "graphics/VStrList.h"

namespace {

VDirReader plainReader;
VDirReader* registeredReader = nullptr;

bool isDot(const char* n) { return std::strcmp(n, ".") == 0 || std::strcmp(n, "..") == 0; }

// pwrite may take fewer bytes than asked, so the loop moves on by what was written. A result of 0
// or an error ends it with false, and part of the data may then be in the file. The descriptor's
// own position does not move.
bool writeAllAt(int fd, const void* data, size_t n, off_t at) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  while (n > 0) {
    const ssize_t w = ::pwrite(fd, p, n, at);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
    at += w;
  }
  return true;
}

}  // namespace

int VDirReader::forEach(const std::string& dir, const std::function<bool(const char* name)>& each) {
  DIR* d = ::opendir(board::sysPath(dir).c_str());
  if (d == nullptr) return -1;
  while (const dirent* e = ::readdir(d)) {
    if (!each(e->d_name)) break;
  }
  ::closedir(d);
  return 0;
}

bool VDirReader::isDir(const std::string& path) {
  DIR* d = ::opendir(board::sysPath(path).c_str());
  if (d == nullptr) return false;
  ::closedir(d);
  return true;
}

VDirReader& dirReader() { return registeredReader != nullptr ? *registeredReader : plainReader; }
void setDirReader(VDirReader* r) { registeredReader = r; }

int VUsbMem::go(const char* path) {
  std::snprintf(path_, sizeof path_, "%s", path != nullptr ? path : "");
  return 1;
}

int VUsbMem::loadDirs(char* out) const {
  std::memcpy(out, path_, sizeof path_);
  return 1;
}

int VUsbMem::isEqualTo(const char* s) const { return s != nullptr && std::strcmp(path_, s) == 0 ? 1 : 0; }

std::string VUsbMem::join(const char* name) const {
  // The limit counts the terminator: behind "/disk/sd/trend/" (15 characters) a name of 240 still
  // fits, since 15 + 240 + 1 = 256, and one of 241 gives the empty string.
  const size_t a = std::strlen(path_), b = name != nullptr ? std::strlen(name) : 0;
  if (a + b + 1 > sizeof path_) return {};
  return std::string(path_, a) + (name != nullptr ? name : "");
}

int VUsbMem::ent(const char* name) {
  if (name == nullptr) return 0;
  const size_t a = std::strlen(path_), b = std::strlen(name);
  if (a + b + 1 > sizeof path_) return 0;
  std::memcpy(path_ + a, name, b + 1);
  return 1;
}

int VUsbMem::esc() {
  // From "/disk/sd/trend/" n starts at 15, the trailing '/' is passed over and the scan stops at
  // 9, leaving "/disk/sd/". Text without an earlier '/' runs n down to 0 and stays unchanged.
  size_t n = std::strlen(path_);
  if (n <= 1) return 0;  // "/" or empty
  if (path_[n - 1] == '/') --n;
  while (n > 0 && path_[n - 1] != '/') --n;
  if (n == 0) return 0;
  path_[n] = '\0';
  return 1;
}

int VUsbMem::openDir(const char* name) {
  if (ent(name) == 0) return 0;
  const std::string host = board::sysPath(path_);
  struct stat st;
  if (::stat(host.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 1 : 0;
  if (::mkdir(host.c_str(), 0700) == 0) return 1;
  // The directory may have appeared between the first stat and mkdir, which then fails, so a
  // second look decides. The appended name stays in path_ even when the result is 0 here.
  return ::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}

int VUsbMem::folders() const {
  int n = 0;
  const int rc = dirReader().forEach(path_, [&](const char* name) {
    // "." and ".." open as directories too, so they are counted when the reader lists them.
    if (IsFolder(name, path_) != 0) ++n;
    return true;
  });
  return rc < 0 ? -1 : n;
}

int VUsbMem::files() const {
  int n = 0;
  const int rc = dirReader().forEach(path_, [&](const char* name) {
    if (IsFolder(name, path_) == 0) ++n;
    return true;
  });
  return rc < 0 ? -1 : n;
}

int VUsbMem::getFolderList(VListHead* list, int flags) const {
  int added = 0;
  dirReader().forEach(path_, [&](const char* name) {
    const bool dot = std::strcmp(name, ".") == 0, dotdot = std::strcmp(name, "..") == 0;
    if ((dot && (flags & 1)) || (dotdot && (flags & 2))) return true;
    if (IsFolder(name, path_) == 0) return true;
    std::string text = std::string(name) + "/";
    // At most three codes are stored, so the fourth byte stays 0 and ends them. Flags 0x700 give
    // 4, 7, 2 for a normal folder and 4, 7, 3 for "..".
    char icons[4] = {};
    int k = 0;
    if (flags & 0x400) icons[k++] = 4;
    if (flags & 0x200) icons[k++] = 7;
    if (flags & 0x100) icons[k++] = dotdot ? 3 : 2;
    new VStrList(list, text.c_str(), icons);
    ++added;
    return true;
  });
  return added;
}

int IsPostfixMatched(const char** patterns, const char* name) {
  if (patterns == nullptr || name == nullptr) return 0;
  // The order of patterns decides, and the text may sit anywhere in the name: "a.pkg.rcp" gives 8
  // when ".pkg" comes first and 9 when ".rcp" does. A null entry also ends the list.
  for (const char** p = patterns; *p != nullptr && **p != '\0'; ++p) {
    if (std::strcmp(*p, ".pkg") == 0 && std::strstr(name, ".pkg") != nullptr) return 8;
    if (std::strcmp(*p, ".rcp") == 0 && std::strstr(name, ".rcp") != nullptr) return 9;
  }
  return 0;
}

int VUsbMem::getFileList(VListHead* list, const char** patterns) const {
  if (patterns == nullptr) return 0;
  int added = 0;
  dirReader().forEach(path_, [&](const char* name) {
    if (IsFolder(name, path_) != 0) return true;
    const int code = IsPostfixMatched(patterns, name);
    if (code == 0) return true;
    const char icons[2] = {static_cast<char>(code), 0};
    new VStrList(list, name, icons);
    ++added;
    return true;
  });
  return added;
}

int VUsbMem::getNewFileNo(const char* prefix) const {
  if (prefix == nullptr) return -1;
  const size_t pn = std::strlen(prefix);
  int best = -1;
  const int rc = dirReader().forEach(path_, [&](const char* name) {
    if (std::strncmp(name, prefix, pn) != 0) return true;
    // With prefix "rec", "rec0012.csv" gives 12 and so the result 13, while "rec.csv" gives 0 and
    // the result 1. The loop cannot run past a short name, because the terminator is not a digit.
    int v = 0;
    for (size_t i = 0; i < 4; ++i) {
      const char c = name[pn + i];
      if (c < '0' || c > '9') break;
      v = v * 10 + (c - '0');
    }
    if (v > best) best = v;
    return true;
  });
  if (rc < 0) return -1;
  return best + 1;
}

int VUsbMem::getFileNos(int* out, int capacity, const char* pattern, std::vector<std::string>* names) const {
  if (pattern == nullptr || out == nullptr || capacity <= 0) return 0;
  int n = 0;
  const int rc = dirReader().forEach(path_, [&](const char* name) {
    if (n >= capacity) return false;
    const char* at = std::strstr(name, pattern);
    if (at == nullptr || join(name).empty() || IsFolder(name, path_) != 0) return true;
    char head[kMaxPrefix + 1];
    const size_t len = std::min<size_t>(static_cast<size_t>(at - name), kMaxPrefix);
    std::memcpy(head, name, len);
    head[len] = '\0';
    // "0042.dat" with the pattern ".dat" leaves the head "0042" and stores 42; a head that is no
    // number stores 0.
    out[n++] = std::atoi(head);
    if (names != nullptr) names->emplace_back(name);
    return true;
  });
  return rc < 0 ? -1 : n;
}

int VUsbMem::checkHoldFile(const char* entry, const VFileStoreHead& head) const {
  const std::string p = join(entry);
  if (p.empty()) return -1;
  const int fd = ::open(board::sysPath(p).c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  unsigned char got[16], want[16];
  head.toBytes(want);
  // A file shorter than 16 bytes fails the pread test and so does not match.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::pread(fd, got, 16, 0) == 16 &&
      std::memcmp(got, want, 16) == 0) {
    ::lseek(fd, 0, SEEK_SET);
    return fd;
  }
  ::close(fd);
  return -1;
}

int VUsbMem::getMatchedFile(const VFileStoreHead& head) const {
  int found = -1;
  dirReader().forEach(path_, [&](const char* name) {
    if (isDot(name)) return true;
    found = checkHoldFile(name, head);
    return found < 0;
  });
  return found;
}

int VUsbMem::lookupHoldFile(const VFileStoreHead& head) const {
  const int fd = getMatchedFile(head);
  if (fd >= 0) return fd;
  char tag[5] = {};
  std::memcpy(tag, head.tag, 4);
  for (char& c : tag)
    if (c == '/') c = '_';  // a tag never names another folder
  char prefix[8];
  std::snprintf(prefix, sizeof prefix, "h%.3s", tag + 1);
  // Tag ".abc" makes the prefix "habc"; with "habc0004.abc" as the highest entry the new name is
  // "habc0005.abc". Numbers stay within four digits because getNewFileNo reads no more than that.
  const int no = getNewFileNo(prefix);
  if (no < 0 || no > 9999) return -1;
  char name[32];
  std::snprintf(name, sizeof name, "%s%04d%s", prefix, no, tag);
  const std::string p = join(name);
  if (p.empty()) return -1;
  // The new file is empty. A later search finds it only once head is written, which loadHold and
  // storeHold do first.
  return ::open(board::sysPath(p).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
}

int VUsbMem::loadHold(const VFileStoreHead& head, void* buf, int n) const {
  const int fd = lookupHoldFile(head);
  if (fd < 1) return -1;
  unsigned char h[16];
  head.toBytes(h);
  writeAllAt(fd, h, 16, 0);
  ssize_t got = 0;
  if (buf != nullptr && n > 0) {
    size_t done = 0;
    // A new file holds nothing behind the head, so the result is 0, not -1. A short file leaves
    // the rest of buf as it was.
    while (done < static_cast<size_t>(n)) {
      const ssize_t r = ::pread(fd, static_cast<char*>(buf) + done, static_cast<size_t>(n) - done,
                                static_cast<off_t>(16 + done));
      if (r <= 0) break;
      done += static_cast<size_t>(r);
    }
    got = static_cast<ssize_t>(done);
  }
  ::fsync(fd);
  ::close(fd);
  return static_cast<int>(got);
}

int VUsbMem::storeHold(const VFileStoreHead& head, const void* data, int len, int offset) const {
  const int fd = lookupHoldFile(head);
  if (fd < 1) return 0;
  unsigned char h[16];
  head.toBytes(h);
  writeAllAt(fd, h, 16, 0);
  // offset counts from the start of the file, so data meant for loadHold begins at 16; a smaller
  // offset overwrites the head just written.
  if (data != nullptr && len > 0 && offset >= 0) writeAllAt(fd, data, static_cast<size_t>(len), offset);
  ::fsync(fd);
  ::close(fd);
  return 1;
}

int VUsbMem::getFileHand(const char* name, int mode) const {
  const std::string p = join(name);
  if (p.empty()) return -1;
  const std::string host = board::sysPath(p);
  const int fd = ::open(host.c_str(), O_RDWR | O_CLOEXEC);
  if (fd >= 0 || (mode & 1) != 0) return fd;
  return ::open(host.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
}

int VUsbMem::openRead(const char* name) const {
  const std::string p = join(name);
  return p.empty() ? -1 : ::open(board::sysPath(p).c_str(), O_RDONLY | O_CLOEXEC);
}

int VUsbMem::openAppend(const char* name) const {
  const std::string p = join(name);
  return p.empty() ? -1 : ::open(board::sysPath(p).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
}

int VUsbMem::delFile(const char* name) const {
  const std::string p = join(name);
  return !p.empty() && ::unlink(board::sysPath(p).c_str()) == 0 ? 1 : 0;
}

int VUsbMem::delCurDirFiles(const char* pattern) const {
  // Names are gathered first and deleted after the walk, because removing entries while readdir
  // runs leaves it open which ones it still returns.
  std::vector<std::string> doomed;
  dirReader().forEach(path_, [&](const char* name) {
    if (isDot(name) || join(name).empty() || IsFolder(name, path_) != 0) return true;
    if (pattern == nullptr || std::strstr(name, pattern) != nullptr) doomed.emplace_back(name);
    return true;
  });
  for (const std::string& n : doomed) delFile(n.c_str());
  return 1;
}

int VUsbMem::delAllFiles(const char* pattern) const {
  delCurDirFiles(pattern);
  std::vector<std::string> subs;
  dirReader().forEach(path_, [&](const char* name) {
    if (!isDot(name) && IsFolder(name, path_) != 0) subs.emplace_back(name);
    return true;
  });
  for (const std::string& s : subs) {
    // A separate cursor for each folder keeps path_ unchanged. Only one level is entered, and the
    // folders themselves remain.
    VUsbMem sub(path_);
    if (sub.ent((s + "/").c_str()) != 0) sub.delCurDirFiles(pattern);
  }
  return 1;
}

int IsFolder(const char* name, const char* dir) {
  if (name == nullptr || dir == nullptr) return 0;
  const std::string d(dir);
  // A name that does not fit is reported as no directory, so getFileNos and delCurDirFiles test
  // join as well before they take an entry for a file.
  if (d.size() + std::strlen(name) + 1 > VUsbMem::kPathSize) return 0;
  return dirReader().isDir(d + name) ? 1 : 0;
}
