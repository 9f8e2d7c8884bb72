/*
 * Gathers finished history lines in a block buffer, appends them to CSV files on an SD card or USB
 * disk, and reads such files back. A line enters through store, which hands writeBlock the full
 * block or a line too long for it. writeBlock makes the folders, opens the file, has checkTitle
 * and checkItems prepare the head, appends the data and lets rmCsvFiles thin out old daily files.
 * Reading goes through load, which picks a file and leaves the parsing to VCsvInf. One mutex
 * covers both the file writes and the reader state, so a reload does not meet a half-written
 * block.
 */
#include "history/VCsvLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "board/FdWrite.h"
#include "board/PanelMedia.h"
#include "board/PanelPath.h"
#include "core/base/VBytes.h"
#include "core/base/VSettings.h"
#include "core/base/VTimer.h"
#include "core/heap/VMemCtrl.h"
#include "core/project/VHmiFile.h"
#include "core/regs/VLwObj.h"
#include "history/VCsvInf.h"
#include "history/VTmpString.h"
#include "history/VUsbMem.h"
#include "screen/VWinCommBuf.h"

namespace {

using board::writeAll;

constexpr uint16_t kTab = 9;
// The count has a fixed width, so checkItems can overwrite it in place without moving the bytes
// after it.
constexpr int kCountDigits = 8;

bool plainName(const char* s) {
  return std::strchr(s, '/') == nullptr && std::strcmp(s, ".") != 0 && std::strcmp(s, "..") != 0;
}

// A null t counts as second 0, which gives 1970-01-01 00:00:00.
std::tm brokenDown(const timeval* t) {
  // The panel clock keeps no zone: its time of day is the UTC breakdown.
  const time_t s = t != nullptr ? t->tv_sec : 0;
  std::tm tm{};
  gmtime_r(&s, &tm);
  return tm;
}

// The day files of dir: names that begin with a digit and hold ".csv", with
// their leading numbers, at most cap of them.
int dayFiles(const VUsbMem& dir, int cap, std::vector<std::pair<int, std::string>>* out) {
  // getFileNos fills nos and names side by side: entry i of both belongs to the same file, which
  // is why the loop below pairs them by index.
  std::vector<int> nos(static_cast<size_t>(cap));
  std::vector<std::string> names;
  const int n = dir.getFileNos(nos.data(), cap, ".csv", &names);
  for (int i = 0; i < n && static_cast<size_t>(i) < names.size(); ++i)
    if (names[i][0] >= '0' && names[i][0] <= '9') out->emplace_back(nos[i], names[i]);
  // Highest number first. With names of the form YYYYMMDD this puts the newest day at index 0,
  // which load's pages and the deletion in rmCsvFiles both rely on.
  std::sort(out->begin(), out->end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  return static_cast<int>(out->size());
}

}  // namespace

// ---- Settings and names.

VCsvFile::VCsvFile(int settingsOffset, int medium) : medium_(medium) {
  unsigned char r[kRecordSize];
  if (pfile == nullptr || settingsOffset <= 0 || !pfile->readAt(static_cast<uint64_t>(settingsOffset), r, sizeof r))
    return;
  flags_ = vbytes::loadU32Le(r);
  std::memcpy(name_, r + 4, kNameSize);
  // The stored name may fill all 32 bytes without a NUL, so the extra byte ends it.
  name_[kNameSize] = 0;
  limit_ = vbytes::loadU32Le(r + 36);
  blockSize_ = vbytes::loadU32Le(r + 40);
  if (blockSize_ != 0) {
    // A size the heap cannot give leaves the file without a block buffer.
    block_ = static_cast<unsigned char*>(VMallocSysHeap2(blockSize_));
    // With size 0, store sends its lines straight to writeBlock, so logging goes on unbuffered.
    if (block_ == nullptr) blockSize_ = 0;
  }
  // When this allocation fails the pointer stays null and getSubDir uses the settings name.
  if ((flags_ & kNameReg) != 0) nameReg_ = new (std::nothrow) VCommParts(settingsOffset + kNameRegAt, kNameRegFlag);
  usable_ = mountPoint(medium) != nullptr && plainName(name_);
  if (!plainName(name_)) std::fputs("gui: CSV folder name refused: not a plain folder name\n", stderr);
}

VCsvFile::~VCsvFile() {
  VFreeSysHeap2(block_);
  delete inf_;
  delete nameReg_;
}

const char* VCsvFile::mountPoint(int medium) { return board::mediumRoot(medium); }

bool VCsvFile::mounted() const {
  // Mediums 1 to 3 map to bits 0 to 2, so medium 2 is tested with a shift by 1. The mountPoint
  // test comes first because it rules out other numbers, for which the shift could be negative.
  return mountPoint(medium_) != nullptr && (VLwObj::Instance()->readLBDat(kLbMounted, 3) >> (medium_ - 1) & 1) != 0;
}

void VCsvFile::setWinComBufIndex(VWinCommBuf* groups, int n) {
  if (nameReg_ != nullptr) nameReg_->setWinComBufIndex(groups, n);
}

int VCsvFile::getCommServerID(unsigned* out) {
  if (nameReg_ == nullptr || out == nullptr) return 0;
  // Marked whatever its comm-buffer flag: the owner binds it with its own
  // references. Word registers only; a text in bits names nothing.
  const VRegAddr& a = nameReg_->addr;
  if (a.reg_type != 1 && a.reg_type != 2 && a.reg_type != 4) return 0;
  nameReg_->dataOffset = VCommParts::kMarked;
  nameReg_->group = nullptr;
  *out = static_cast<unsigned>(a.getCommServerIDTag());
  return 1;
}

bool VCsvFile::nameFromRegister(const unsigned char* bytes, int n, char* out) {
  int len = 0;
  while (len < n && len < kSubDirSize - 1 && bytes[len] != 0) ++len;
  while (len > 0 && bytes[len - 1] == ' ') --len;
  // The text ends at the first NUL or at 63 bytes and then loses its trailing blanks: "LINE1  "
  // gives "LINE1", and a text of blanks only is refused here.
  if (len == 0) return false;
  for (int i = 0; i < len; ++i) {
    const unsigned char c = bytes[i];
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') return false;
    // Two dots in a row are refused anywhere in the name, so "a..b" fails although "a.b" passes.
    // The single "." is caught after the loop.
    if (c == '.' && i + 1 < len && bytes[i + 1] == '.') return false;
  }
  if (len == 1 && bytes[0] == '.') return false;
  // The copy comes after all the checks, so out is untouched when the name is refused.
  std::memcpy(out, bytes, static_cast<size_t>(len));
  out[len] = 0;
  return true;
}

const char* VCsvFile::getSubDir(char* buf) const {
  if (nameReg_ != nullptr && nameReg_->isBound()) {
    // The value bytes in the group's data block, after the status byte.
    const unsigned char* p = nameReg_->group->data + nameReg_->dataOffset;
    const int bytes = nameReg_->addr.getBytes();
    // Without a status byte of 1 or with a refused text, control falls through to the settings
    // name, so the caller gets a name in either case. The folder can therefore change from one
    // call to the next as the register changes.
    if (p[0] == 1 && bytes > 0 && nameFromRegister(p + 1, bytes, buf)) return buf;
  }
  std::snprintf(buf, kSubDirSize, "%s", name_);
  return buf;
}

int VCsvFile::loadCsvName(const timeval* t, char* dst) const {
  if ((flags_ & kFixedFile) != 0) {
    // A fixed file bears the same name as its folder, including a name taken from the register.
    getSubDir(dst);
  } else {
    const std::tm tm = brokenDown(t);
    // 5 March 2024 gives "20240305". The remainder keeps the year to four digits, and load splits
    // the same form back into day, month and year.
    std::snprintf(dst, 64, "%04d%02d%02d", (tm.tm_year + 1900) % 10000, tm.tm_mon + 1, tm.tm_mday);
  }
  return 1;
}

int VCsvFile::loadFmtTime(const timeval* t, char* str) const {
  const std::tm tm = brokenDown(t);
  // The text goes after what str already holds, so the caller must pass a NUL-terminated string,
  // an empty one to start a line.
  char* p = str + std::strlen(str);
  if ((flags_ & kFixedFile) != 0)
    p += std::sprintf(p, "%04d-%02d-%02d,", (tm.tm_year + 1900) % 10000, tm.tm_mon + 1, tm.tm_mday);
  p += std::sprintf(p, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  if ((flags_ & kMillis) != 0) {
    // Microseconds are cut to milliseconds, not rounded: 45678 gives ":045,".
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

int VCsvFile::encryptNums(char* buf, int len) {
  unsigned check = 0;
  for (int i = 0; i < len; ++i) {
    const unsigned char c = static_cast<unsigned char>(buf[i]);
    // The XOR takes the character before it is overwritten below, so the result depends on the
    // plain text and not on the scrambled one.
    check ^= c;
    // A character outside the alphabet gets the code kCsvNumOther. The loop skips that index, so
    // the alphabet's own entry there ends up with the same code.
    int code = settings::kCsvNumOther;
    for (int k = 0; k < 16; ++k)
      if (k != settings::kCsvNumOther && static_cast<unsigned char>(settings::kCsvNumCodes[k]) == c) code = k;
    // One table entry is chosen by the distance from the start and one by the distance to the end.
    // For i = 0 and len = 20 these are entries 0 and 16 + 20 % 16 = 20. The same character thus
    // scrambles differently with another position or length.
    buf[i] = static_cast<char>(code ^ settings::kCsvNumTable[i % 16] ^ settings::kCsvNumTable[16 + (len - i) % 16]);
  }
  // Bit 7 keeps the check byte from being a NUL or an LF, either of which would end the text or
  // the line early.
  return static_cast<int>((check | 0x80) & 0xFF);
}

// ---- Writing.

int VCsvFile::writeStr(int fd, const char* s) const {
  const size_t n = std::strlen(s);
  if ((encoding_ & kUtf16) == 0) return writeAll(fd, s, n) ? 1 : 0;
  // The text is converted in pieces of 128 characters, two bytes each, so its length is not bound
  // by the buffer.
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
  // Only an empty file gets a head, so a header that changes later does not reach a file already
  // begun.
  if (st.st_size != 0) return 1;
  if ((encoding_ & kUtf16) != 0) {
    static const unsigned char bom[2] = {0xFF, 0xFE};
    if (!writeAll(fd, bom, sizeof bom)) return 0;
  }
  // The count line must come right after the byte order mark, because checkItems looks for its
  // digits at a fixed offset. It starts at zero and checkItems raises it for the block about to be
  // written.
  if ((flags_ & kFixedFile) != 0 && writeStr(fd, "00000000,\n") == 0) return 0;
  return writeStr(fd, header);
}

int VCsvFile::checkItems(int fd, int lines) const {
  if ((flags_ & kFixedFile) == 0 || limit_ == 0) return 1;
  const bool wide = (encoding_ & kUtf16) != 0;
  // The digits start after the two bytes of the byte order mark, or at 0 in an ASCII file.
  const off_t at = wide ? 2 : 0;
  const int unit = wide ? 2 : 1;
  unsigned char raw[kCountDigits * 2];
  const size_t bytes = static_cast<size_t>(kCountDigits) * static_cast<size_t>(unit);
  if (::pread(fd, raw, bytes, at) != static_cast<ssize_t>(bytes)) return 0;
  int64_t count = 0;
  for (int i = 0; i < kCountDigits; ++i) {
    const unsigned c = wide ? vbytes::loadU16Le(raw + 2 * i) : raw[i];
    // Reading stops at the first character that is not a digit, and the digits before it make the
    // count.
    if (c < '0' || c > '9') break;
    count = count * 10 + (c - '0');
  }
  // The count line holds 8 digits, so no limit reaches past 99999999.
  const int64_t total = count + lines;
  // With a limit of 1000 and a count of 998, two more lines are taken and the count becomes
  // "00001000", while three are refused as a whole block. A refused block leaves the count as it
  // was.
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

bool VCsvFile::enterFolder(const char* sub, VUsbMem& dir) const {
  if (!usable_ || !mounted()) return false;
  // One byte more than a sub-folder name needs, for the slash added below.
  char name[kSubDirSize + 1];
  getSubDir(name);
  std::strcat(name, "/");
  // Each missing folder of mount point + sub is made, one level at a time.
  const std::string path = std::string(mountPoint(medium_)) + sub;
  dir.go("/");
  // "/disk/sd/log/" is walked as "disk/", "sd/" and "log/". The walk starts at 1 to pass the
  // leading slash, and an empty level from a doubled slash is skipped.
  for (size_t at = 1; at < path.size();) {
    const size_t slash = path.find('/', at);
    const std::string part = path.substr(at, slash - at + 1);
    if (!part.empty() && part != "/" && dir.openDir(part.c_str()) != 1) return false;
    at = slash == std::string::npos ? path.size() : slash + 1;
  }
  return dir.openDir(name) == 1;
}

int VCsvFile::writeBlock(const char* sub, const char* name, const void* data, int len, int lines, const char* header) {
  VUsbMem dir;
  if (len <= 0 || !enterFolder(sub, dir)) return 0;
  const std::string file = dir.join((std::string(name) + ".csv").c_str());
  if (file.empty()) return 0;

  int written = 0;
  {
    // The lock is held from open to close, so the size test, the count update and the append act
    // as one step towards load and other writers of this object.
    std::lock_guard<std::mutex> lock(mutex_);
    const int fd = ::open(board::sysPath(file).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return 0;
    // The order matters: the head must exist before the count in it can be read, and the count
    // must admit the lines before any data goes to the end of the file.
    if (checkTitle(fd, header) == 1 && checkItems(fd, lines) == 1) {
      OutputTmpString("writeBlock:%s", file.c_str());
      if (::lseek(fd, 0, SEEK_END) >= 0 && writeAll(fd, data, static_cast<size_t>(len))) written = 1;
    }
    ::fsync(fd);
    ::close(fd);
  }
  // Runs after the lock is released and also when the write failed; its outcome does not change
  // the return value.
  rmCsvFiles(dir);
  return written;
}

int VCsvFile::store(const char* sub, const char* name, const void* line, const char* header, int len, int lines) {
  if (len <= 0) len = static_cast<int>(std::strlen(static_cast<const char*>(line)));
  const int64_t size = block_ != nullptr ? blockSize_ : 0;
  int flushed = 1;
  // A line that exactly fills the block still fits. With a block of 1024 bytes holding 1000, a
  // line of 50 first sends the 1000 out and then starts the block anew.
  if (blockBytes_ > 0 && int64_t{blockBytes_} + len > size) {
    flushed = writeBlock(sub, name, block_, blockBytes_, blockLines_, header);
    blockBytes_ = 0;  // emptied even when the write failed
    blockLines_ = 0;
  }
  // Longer than the whole block, or no block at all. The held lines went out above, so the order
  // of lines in the file is kept.
  if (len > size) return writeBlock(sub, name, line, len, lines, header);
  std::memcpy(block_ + blockBytes_, line, static_cast<size_t>(len));
  blockBytes_ += len;
  blockLines_ += lines;
  // 0 here means that the earlier block failed to go out; the new line itself is in the buffer.
  return flushed;
}

void VCsvFile::rmCsvFiles(const VUsbMem& dir) {
  if ((flags_ & kFixedFile) != 0 || limit_ == 0) return;
  const uint32_t now = timer_info.load();
  // rmTick_ holds the tick after which the next look is due, and 0 means that none was made yet,
  // so the first write looks at once.
  if (rmTick_ != 0 && now <= rmTick_) return;
  rmTick_ = now + kRmInterval;

  std::vector<std::pair<int, std::string>> days;
  const int n = dayFiles(dir, kMaxFileNos, &days);
  // The limit counts day files here, not lines. Past this test it is below n, so it fits an int in
  // the loop. With a limit of 30 and 33 files, indexes 30 to 32 go, the three oldest.
  if (n <= static_cast<int64_t>(limit_)) return;
  // The file whose name gave the number goes, not a name built from it.
  for (int i = static_cast<int>(limit_); i < n; ++i) {
    OutputTmpString("rmCsvFiles:%s", dir.join(days[static_cast<size_t>(i)].second.c_str()).c_str());
    dir.delFile(days[static_cast<size_t>(i)].second.c_str());
  }
}

void VCsvFile::noteAppended(const char* name, int lines) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (creatCsvInf() == nullptr || inf_->isNameMatch(name) == 0) return;
  // The flag makes the next load read the file anew, while the counts raised below let nItems show
  // the added lines before that.
  inf_->setReload();
  for (int i = 0; i < lines; ++i) inf_->incItems();
}

// ---- Reading.

VCsvInf* VCsvFile::creatCsvInf() {
  // Made on first use. The callers in this file hold mutex_, which keeps two threads from making
  // one each.
  if (inf_ == nullptr) inf_ = new (std::nothrow) VCsvInf;
  return inf_;
}

int VCsvFile::nItems() const { return inf_ != nullptr ? inf_->nItems() : 0; }
int VCsvFile::maxChs() const { return inf_ != nullptr ? inf_->maxChs() : 0; }
int VCsvFile::nCols() const { return inf_ != nullptr ? inf_->nCols() : 0; }
int VCsvFile::isReload() const { return inf_ != nullptr ? inf_->isReload() : 0; }

int VCsvFile::nContents() const {
  // A fixed file has a date column besides the time. Without a loaded file the result would be
  // negative, hence the floor of 0.
  const int n = nCols() - 1 - ((flags_ & kFixedFile) != 0 ? 1 : 0);
  return n > 0 ? n : 0;
}

void VCsvFile::incItems() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (creatCsvInf() != nullptr) inf_->incItems();
}

int VCsvFile::load(const char* sub, const char* name, short* info, void* dst, int dstSize, int line, int page,
                   int flag) {
  // Cleared before anything can fail, so the early returns of -1 leave no old time in info.
  if (info != nullptr) std::memset(info, 0, sizeof(short) * VCsvInf::kInfoItems);
  VUsbMem dir;
  if (name == nullptr || !enterFolder(sub, dir)) return -1;
  const bool fixed = (flags_ & kFixedFile) != 0;
  char file[80];
  int number = page;
  if (fixed) {
    std::snprintf(file, sizeof file, "%s.csv", name);
  } else {
    if ((flag & 1) == 0) {
      std::vector<std::pair<int, std::string>> days;
      const int n = dayFiles(dir, kMaxReadNos, &days);
      if (n <= 0) return -1;
      // The page is clamped to the list: with 5 day files, page 9 gives index 4, the oldest, and a
      // negative page gives index 0.
      number = days[static_cast<size_t>(std::max(0, std::min(page, n - 1)))].first;
    }
    std::snprintf(file, sizeof file, "%d.csv", number);
  }
  const int fd = dir.openRead(file);
  if (fd < 0) return -1;
  int r = -1;
  {
    // The reader state is shared with noteAppended and incItems, so the whole load runs under the
    // lock.
    std::lock_guard<std::mutex> lock(mutex_);
    if (creatCsvInf() != nullptr) r = inf_->load(fd, file, info, dst, dstSize, line, fixed ? 1 : 0);
  }
  ::close(fd);
  // Daily lines carry only a time, so day, month and year are still 0 and come from the file's
  // number: 20240305 gives 5, 3 and 2024.
  if (r >= 0 && info != nullptr && info[3] == 0 && info[4] == 0 && info[5] == 0) {
    info[3] = static_cast<short>(number % 100);
    info[4] = static_cast<short>(number / 100 % 100);
    info[5] = static_cast<short>(number / 10000);
  }
  return r;
}

// ---- The operation log's writer functions.

void* createOperCsvLog(int settingsOffset, int medium) {
  VCsvLog* log = new (std::nothrow) VCsvLog(settingsOffset, medium);
  // A writer with refused settings is dropped here, so callers have only null to test for.
  if (log != nullptr && !log->usable()) {
    delete log;
    log = nullptr;
  }
  return log;
}

void appendOperCsvLog(void* log, const timeval* t, const uint16_t* text, int chars) {
  // The result of the append is dropped, so a failed write does not reach the caller.
  if (log != nullptr) static_cast<VCsvLog*>(log)->appendItem(t, text, chars);
}

// The cast gives delete the real type; log must come from createOperCsvLog.
void deleteOperCsvLog(void* log) { delete static_cast<VCsvLog*>(log); }
