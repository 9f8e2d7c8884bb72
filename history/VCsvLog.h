// CSV history files, writing side: the settings record of the project, the
// folder and file names, the header and count lines, the block buffer and
// the removal of old daily files (VCsvFile), and the operation log's file
// (VCsvLog, always UTF-16).
#pragma once
#include <sys/time.h>

#include <cstdint>
#include <mutex>

#include "core/regs/VRegAddr.h"
#include "core/regs/VSysRegs.h"

class VCsvFile {
 public:
  static constexpr int kRecordSize = 60;
  static constexpr int kNameSize = 32;
  static constexpr uint32_t kFixedFile = 0x1;
  static constexpr uint32_t kMillis = 0x2;
  static constexpr uint32_t kScrambled = 0x4;
  static constexpr uint32_t kNameReg = 0x8;
  static constexpr uint32_t kUtf16 = 0x1;  // encoding bit
  // Medium bits LB9153..LB9155 (SD card, first and second USB disk).
  static constexpr int kLbMounted = sysreg::kLbMediumFirst;
  // Ticks between two looks at old daily files (about 22.8 hours).
  static constexpr uint32_t kRmInterval = 864000;
  static constexpr int kMaxFileNos = 256;

  // Reads the settings record at settingsOffset of the project file.
  VCsvFile(int settingsOffset, int medium);
  virtual ~VCsvFile();
  VCsvFile(const VCsvFile&) = delete;
  VCsvFile& operator=(const VCsvFile&) = delete;

  // False when the record could not be read, the medium is not 1..3 or the
  // name is not a plain folder name ("/" inside, ".", ".."); such a file
  // never writes.
  bool usable() const { return usable_; }

  // The file name without ".csv": the folder name (fixed file) or the date
  // "%04d%02d%02d" of t. dst holds 64 bytes. Returns 1.
  int loadCsvName(const timeval* t, char* dst) const;
  // The sub-folder: the settings name (no name register is bound yet).
  const char* getSubDir() const { return name_; }
  // Appends the time column of t to str (date first for fixed files). Returns 1.
  int loadFmtTime(const timeval* t, char* str) const;
  // The header with "DATE," before it for fixed files; dst holds 64 bytes.
  void loadHeader(const char* columns, char* dst) const;

  // Adds one line of len bytes through the block buffer. 1 kept or written,
  // 0 when a write it needed failed.
  int store(const char* sub, const char* name, const void* line, const char* header, int len);
  // Writes len bytes (lines complete lines) to sub + getSubDir() + "/" +
  // name + ".csv" on the medium. 1 written, 0 not.
  int writeBlock(const char* sub, const char* name, const void* data, int len, int lines, const char* header);
  // Deletes the oldest daily files of dir beyond the limit, at most once
  // every kRmInterval ticks.
  void rmCsvFiles(const char* dir);

  // The file's header and count-line steps of writeBlock; 1 done, 0 failed
  // (checkItems: refused at the limit).
  int checkTitle(int fd, const char* header) const;
  int checkItems(int fd, int lines) const;
  // s in the file's encoding (UTF-16: commas as TAB). 1 when all was written.
  int writeStr(int fd, const char* s) const;

  void lockMutex() { mutex_.lock(); }
  void unlockMutex() { mutex_.unlock(); }

  uint32_t flags() const { return flags_; }
  uint32_t limit() const { return limit_; }
  uint32_t blockSize() const { return blockSize_; }
  int bytesInBlock() const { return blockBytes_; }
  int linesInBlock() const { return blockLines_; }
  uint32_t encoding() const { return encoding_; }
  // The medium's mount point ("/disk/sd", ...), null outside 1..3.
  static const char* mountPoint(int medium);

 protected:
  uint32_t flags_ = 0;
  char name_[kNameSize + 1] = {};
  uint32_t limit_ = 0;
  uint32_t blockSize_ = 0;
  int medium_ = 0;
  unsigned char* block_ = nullptr;
  int blockBytes_ = 0;
  int blockLines_ = 0;
  uint32_t rmTick_ = 0;
  uint32_t encoding_ = 0;
  VRegAddr nameReg_{};
  bool usable_ = false;
  std::mutex mutex_;
};

class VCsvLog : public VCsvFile {
 public:
  // Longest text of one line (the time column and TAB LF come around it).
  static constexpr int kMaxTextUnits = 4096;

  VCsvLog(int settingsOffset, int medium);

  // Appends the line {time column, text (chars UTF-16 units), TAB, LF} to
  // the day's (or the fixed) file under "/log/". 1 kept or written, 0 not.
  int appendItem(const timeval* t, const uint16_t* text, int chars);
};

// The operation log's writer functions (components/VRecOper.h VOperLogWriter):
// null when the settings are refused.
void* createOperCsvLog(int settingsOffset, int medium);
void appendOperCsvLog(void* log, const timeval* t, const uint16_t* text, int chars);
void deleteOperCsvLog(void* log);
