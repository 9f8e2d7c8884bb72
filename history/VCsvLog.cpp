#include "history/VCsvLog.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <new>
#include <string>

#include "board/FdWrite.h"
#include "board/PanelMedia.h"
#include "board/PanelPath.h"
#include "core/base/VBytes.h"
#include "core/base/VTimer.h"
#include "core/heap/VMemCtrl.h"
#include "core/project/VHmiFile.h"
#include "core/regs/VLwObj.h"

namespace {

using board::writeAll;

constexpr uint16_t kTab = 9;
constexpr int kCountDigits = 8;

// Creates every folder of path below the root that is missing.
bool makeDirs(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i != path.size() && path[i] != '/') continue;
    const std::string part = board::sysPath(path.substr(0, i));
    if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  struct stat st {};
  return ::stat(board::sysPath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool plainName(const char* s) {
  return std::strchr(s, '/') == nullptr && std::strcmp(s, ".") != 0 && std::strcmp(s, "..") != 0;
}

std::tm brokenDown(const timeval* t) {
  // The panel clock keeps no zone: its time of day is the UTC breakdown.
  const time_t s = t != nullptr ? t->tv_sec : 0;
  std::tm tm{};
  gmtime_r(&s, &tm);
  return tm;
}

}  // namespace

// ---- Settings and names.

VCsvFile::VCsvFile(int settingsOffset, int medium) : medium_(medium) {
  unsigned char r[kRecordSize];
  if (pfile == nullptr || settingsOffset <= 0 || !pfile->readAt(static_cast<uint64_t>(settingsOffset), r, sizeof r))
    return;
  flags_ = vbytes::loadU32Le(r);
  std::memcpy(name_, r + 4, kNameSize);
  name_[kNameSize] = 0;
  limit_ = vbytes::loadU32Le(r + 36);
  blockSize_ = vbytes::loadU32Le(r + 40);
  nameReg_ = VRegAddr::load(r + 44);
  if (blockSize_ != 0) {
    // A size the heap cannot give leaves the file without a block buffer.
    block_ = static_cast<unsigned char*>(VMallocSysHeap2(blockSize_));
    if (block_ == nullptr) blockSize_ = 0;
  }
  usable_ = mountPoint(medium) != nullptr && plainName(name_);
  if (!plainName(name_)) std::fputs("gui: CSV folder name refused: not a plain folder name\n", stderr);
}

VCsvFile::~VCsvFile() { VFreeSysHeap2(block_); }

const char* VCsvFile::mountPoint(int medium) { return board::mediumRoot(medium); }

int VCsvFile::loadCsvName(const timeval* t, char* dst) const {
  if ((flags_ & kFixedFile) != 0) {
    std::snprintf(dst, 64, "%s", getSubDir());
  } else {
    const std::tm tm = brokenDown(t);
    std::snprintf(dst, 64, "%04d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  }
  return 1;
}

int VCsvFile::loadFmtTime(const timeval* t, char* str) const {
  const std::tm tm = brokenDown(t);
  char* p = str + std::strlen(str);
  if ((flags_ & kFixedFile) != 0)
    p += std::sprintf(p, "%04d-%02d-%02d,", (tm.tm_year + 1900) % 10000, tm.tm_mon + 1, tm.tm_mday);
  p += std::sprintf(p, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  if ((flags_ & kMillis) != 0) {
    const long ms = t != nullptr ? static_cast<long>(t->tv_usec / 1000 % 1000) : 0;
    std::sprintf(p, ":%03ld,", ms);
  } else {
    std::strcpy(p, ",");
  }
  return 1;
}

void VCsvFile::loadHeader(const char* columns, char* dst) const {
  std::snprintf(dst, 64, "%s%s", (flags_ & kFixedFile) != 0 ? "DATE," : "", columns);
}

// ---- Writing.

int VCsvFile::writeStr(int fd, const char* s) const {
  const size_t n = std::strlen(s);
  if ((encoding_ & kUtf16) == 0) return writeAll(fd, s, n) ? 1 : 0;
  unsigned char buf[256];
  for (size_t i = 0; i < n;) {
    size_t k = 0;
    for (; i < n && k + 2 <= sizeof buf; ++i, k += 2) {
      const unsigned char c = static_cast<unsigned char>(s[i]);
      vbytes::storeU16Le(buf + k, c == ',' ? kTab : c);
    }
    if (!writeAll(fd, buf, k)) return 0;
  }
  return 1;
}

int VCsvFile::checkTitle(int fd, const char* header) const {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return 0;
  if (st.st_size != 0) return 1;
  if ((encoding_ & kUtf16) != 0) {
    static const unsigned char bom[2] = {0xFF, 0xFE};
    if (!writeAll(fd, bom, sizeof bom)) return 0;
  }
  if ((flags_ & kFixedFile) != 0 && writeStr(fd, "00000000,\n") == 0) return 0;
  return writeStr(fd, header);
}

int VCsvFile::checkItems(int fd, int lines) const {
  if ((flags_ & kFixedFile) == 0 || limit_ == 0) return 1;
  const bool wide = (encoding_ & kUtf16) != 0;
  const off_t at = wide ? 2 : 0;
  const int unit = wide ? 2 : 1;
  unsigned char raw[kCountDigits * 2];
  const size_t bytes = static_cast<size_t>(kCountDigits) * static_cast<size_t>(unit);
  if (::pread(fd, raw, bytes, at) != static_cast<ssize_t>(bytes)) return 0;
  int64_t count = 0;
  for (int i = 0; i < kCountDigits; ++i) {
    const unsigned c = wide ? vbytes::loadU16Le(raw + 2 * i) : raw[i];
    if (c < '0' || c > '9') break;
    count = count * 10 + (c - '0');
  }
  // The count line holds 8 digits, so no limit reaches past 99999999.
  const int64_t total = count + lines;
  if (lines < 0 || total > static_cast<int64_t>(limit_) || total > 99999999) return 0;
  char digits[24];
  std::snprintf(digits, sizeof digits, "%08lld", static_cast<long long>(total));
  unsigned char out[kCountDigits * 2];
  for (int i = 0; i < kCountDigits; ++i) {
    if (wide)
      vbytes::storeU16Le(out + 2 * i, static_cast<unsigned char>(digits[i]));
    else
      out[i] = static_cast<unsigned char>(digits[i]);
  }
  return ::pwrite(fd, out, bytes, at) == static_cast<ssize_t>(bytes) ? 1 : 0;
}

int VCsvFile::writeBlock(const char* sub, const char* name, const void* data, int len, int lines, const char* header) {
  const char* mount = mountPoint(medium_);
  if (!usable_ || mount == nullptr || len <= 0) return 0;
  if ((VLwObj::Instance()->readLBDat(kLbMounted, 3) >> (medium_ - 1) & 1) == 0) return 0;
  const std::string dir = std::string(mount) + sub + getSubDir() + "/";
  if (!makeDirs(dir)) return 0;

  int written = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string path = board::sysPath(dir + name + ".csv");
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return 0;
    if (checkTitle(fd, header) == 1 && checkItems(fd, lines) == 1 && ::lseek(fd, 0, SEEK_END) >= 0 &&
        writeAll(fd, data, static_cast<size_t>(len)))
      written = 1;
    ::fsync(fd);
    ::close(fd);
  }
  rmCsvFiles(dir.c_str());
  return written;
}

int VCsvFile::store(const char* sub, const char* name, const void* line, const char* header, int len) {
  if (len <= 0) len = static_cast<int>(std::strlen(static_cast<const char*>(line)));
  const int64_t size = block_ != nullptr ? blockSize_ : 0;
  int flushed = 1;
  if (blockBytes_ > 0 && int64_t{blockBytes_} + len > size) {
    flushed = writeBlock(sub, name, block_, blockBytes_, blockLines_, header);
    blockBytes_ = 0;  // emptied even when the write failed
    blockLines_ = 0;
  }
  if (len > size) return writeBlock(sub, name, line, len, 1, header);
  std::memcpy(block_ + blockBytes_, line, static_cast<size_t>(len));
  blockBytes_ += len;
  ++blockLines_;
  return flushed;
}

void VCsvFile::rmCsvFiles(const char* dir) {
  if ((flags_ & kFixedFile) != 0 || limit_ == 0) return;
  const uint32_t now = timer_info.load();
  if (rmTick_ != 0 && now <= rmTick_) return;
  rmTick_ = now + kRmInterval;

  uint32_t nos[kMaxFileNos];
  int n = 0;
  if (DIR* d = ::opendir(board::sysPath(dir).c_str()); d != nullptr) {
    while (const dirent* e = ::readdir(d)) {
      if (n == kMaxFileNos) break;
      if (std::strstr(e->d_name, ".csv") == nullptr) continue;
      uint32_t v = 0;
      const char* p = e->d_name;
      if (*p < '0' || *p > '9') continue;
      for (; *p >= '0' && *p <= '9' && v < 100000000u; ++p) v = v * 10 + static_cast<uint32_t>(*p - '0');
      nos[n++] = v;
    }
    ::closedir(d);
  }
  if (n <= static_cast<int64_t>(limit_)) return;
  std::sort(nos, nos + n, std::greater<uint32_t>());
  for (int i = static_cast<int>(limit_); i < n; ++i) {
    char file[32];
    std::snprintf(file, sizeof file, "%08u.csv", nos[i]);
    ::unlink(board::sysPath(std::string(dir) + file).c_str());
  }
}

// ---- The operation log's file.

VCsvLog::VCsvLog(int settingsOffset, int medium) : VCsvFile(settingsOffset, medium) { encoding_ = kUtf16; }

int VCsvLog::appendItem(const timeval* t, const uint16_t* text, int chars) {
  if (!usable_) return 0;
  if (text == nullptr || chars < 0) chars = 0;
  if (chars > kMaxTextUnits) chars = kMaxTextUnits;
  char name[64], header[64], col[64] = "";
  loadCsvName(t, name);
  loadHeader("TIME,USER,CONTENT,\n", header);
  loadFmtTime(t, col);

  const size_t colUnits = std::strlen(col);
  const size_t units = colUnits + static_cast<size_t>(chars) + 2;
  unsigned char* line = static_cast<unsigned char*>(VMallocSysHeap2(units * 2));
  if (line == nullptr) return 0;
  size_t k = 0;
  for (size_t i = 0; i < colUnits; ++i, k += 2) {
    const unsigned char c = static_cast<unsigned char>(col[i]);
    vbytes::storeU16Le(line + k, c == ',' ? kTab : c);
  }
  for (int i = 0; i < chars; ++i, k += 2) vbytes::storeU16Le(line + k, text[i]);
  vbytes::storeU16Le(line + k, kTab);
  vbytes::storeU16Le(line + k + 2, '\n');
  const int r = store("/log/", name, line, header, static_cast<int>(units * 2));
  VFreeSysHeap2(line);
  return r;
}

void* createOperCsvLog(int settingsOffset, int medium) {
  VCsvLog* log = new (std::nothrow) VCsvLog(settingsOffset, medium);
  if (log != nullptr && !log->usable()) {
    delete log;
    log = nullptr;
  }
  return log;
}

void appendOperCsvLog(void* log, const timeval* t, const uint16_t* text, int chars) {
  if (log != nullptr) static_cast<VCsvLog*>(log)->appendItem(t, text, chars);
}

void deleteOperCsvLog(void* log) { delete static_cast<VCsvLog*>(log); }
