// CSV history files: the settings record of the project, the folder and
// file names (with the optional name register), the header and count lines,
// the block buffer, the removal of old daily files and the reader side
// (VCsvFile); the event history (VCsvEvent), the trend samples (VCsvSamp)
// and the operation log (VCsvLog).
#pragma once
#include <sys/time.h>

#include <cstdint>
#include <mutex>

#include "core/regs/VRegAddr.h"
#include "core/regs/VSysRegs.h"

class VCommParts;
class VCsvInf;
class VGraphChannel;
class VUsbMem;
class VWinCommBuf;

class VCsvFile {
 public:
  static constexpr int kRecordSize = 60;
  static constexpr int kNameSize = 32;
  static constexpr int kNameRegAt = 44;  // the name register's record in the settings
  static constexpr uint32_t kFixedFile = 0x1;
  static constexpr uint32_t kMillis = 0x2;
  static constexpr uint32_t kScrambled = 0x4;
  static constexpr uint32_t kNameReg = 0x8;
  static constexpr uint32_t kUtf16 = 0x1;  // encoding bit
  // Comm-buffer flag of the name register's reference.
  static constexpr int kNameRegFlag = 2;
  // Medium bits LB9153..LB9155 (SD card, first and second USB disk).
  static constexpr int kLbMounted = sysreg::kLbMediumFirst;
  // Ticks between two looks at old daily files (about 22.8 hours).
  static constexpr uint32_t kRmInterval = 864000;
  // Day files looked at when old ones are deleted, and when a page is chosen.
  static constexpr int kMaxFileNos = 256;
  static constexpr int kMaxReadNos = 1024;
  // A name from the name register: at most 63 characters in a 64-byte buffer.
  static constexpr int kSubDirSize = 64;

  // Reads the settings record at settingsOffset of the project file.
  VCsvFile(int settingsOffset, int medium);
  virtual ~VCsvFile();
  VCsvFile(const VCsvFile&) = delete;
  VCsvFile& operator=(const VCsvFile&) = delete;

  // Reads data line `line` of the file chosen by page and flag (see load)
  // into info (7 shorts) and dst (dstSize bytes). The content length, or -1.
  virtual int loadItem(const timeval* t, short* info, void* dst, int dstSize, unsigned line, int page, int flag) = 0;
  // Forward to the name register (a writer without one does nothing, 0).
  virtual void setWinComBufIndex(VWinCommBuf* groups, int n);
  virtual int getCommServerID(unsigned* out);

  // False when the record could not be read, the medium is not 1..3 or the
  // name is not a plain folder name ("/" inside, ".", ".."); such a file
  // never writes.
  bool usable() const { return usable_; }

  // The file name without ".csv": the folder name (fixed file) or the date
  // "%04d%02d%02d" of t. dst holds 64 bytes. Returns 1.
  int loadCsvName(const timeval* t, char* dst) const;
  // The sub-folder: the name register's text when it is bound, valid and a
  // plain folder name (no "/", "\\", "..", control character, not blank),
  // else the settings name. buf holds kSubDirSize bytes; returns buf.
  const char* getSubDir(char* buf) const;
  // The name register's text rule over raw register bytes: true and the
  // name in out (kSubDirSize bytes) when it names a folder of its own.
  static bool nameFromRegister(const unsigned char* bytes, int n, char* out);
  // Appends the time column of t to str (date first for fixed files). Returns 1.
  int loadFmtTime(const timeval* t, char* str) const;
  // The header with "DATE," before it for fixed files; dst holds 64 bytes.
  void loadHeader(const char* columns, char* dst) const;

  // Adds one line of len bytes (len <= 0: its string length), or a text of
  // `lines` lines, through the block buffer. 1 kept or written, 0 when a
  // write it needed failed.
  int store(const char* sub, const char* name, const void* line, const char* header, int len, int lines = 1);
  // Writes len bytes (lines complete lines) to sub + getSubDir() + "/" +
  // name + ".csv" on the medium. 1 written, 0 not.
  int writeBlock(const char* sub, const char* name, const void* data, int len, int lines, const char* header);
  // Deletes the oldest daily files of dir beyond the limit, at most once
  // every kRmInterval ticks.
  void rmCsvFiles(const VUsbMem& dir);

  // The file's header and count-line steps of writeBlock; 1 done, 0 failed
  // (checkItems: refused at the limit).
  int checkTitle(int fd, const char* header) const;
  int checkItems(int fd, int lines) const;
  // s in the file's encoding (UTF-16: commas as TAB). 1 when all was written.
  int writeStr(int fd, const char* s) const;

  // Reader side. Reads data line `line` of a file of sub on the medium: the
  // fixed file name + ".csv"; a daily file by number (flag bit 0: page is
  // its date number) or by page (0 the newest day, past the oldest the
  // oldest). The file is opened read-only. info gets {second, minute, hour,
  // day, month, year, ms} (the date from the file's number when the line has
  // none); dst gets at most dstSize bytes of the text after the time column.
  // The content length (bytes for ASCII, UTF-16 units), or -1 with info
  // cleared.
  int load(const char* sub, const char* name, short* info, void* dst, int dstSize, int line, int page, int flag);
  // Lines, longest field, columns of the loaded file; 0 without reader state.
  int nItems() const;
  int maxChs() const;
  int nCols() const;
  // Columns after the time (and date) column, not below 0.
  int nContents() const;
  int isReload() const;
  void incItems();
  VCsvInf* creatCsvInf();
  const VCsvInf* csvInf() const { return inf_; }

  // Scrambles the len characters of buf in place (the table and alphabet of
  // core/base/VSettings.h); the XOR of the characters before, with bit 7 set.
  static int encryptNums(char* buf, int len);

  void lockMutex() { mutex_.lock(); }
  void unlockMutex() { mutex_.unlock(); }

  uint32_t flags() const { return flags_; }
  uint32_t limit() const { return limit_; }
  uint32_t blockSize() const { return blockSize_; }
  int bytesInBlock() const { return blockBytes_; }
  int linesInBlock() const { return blockLines_; }
  uint32_t encoding() const { return encoding_; }
  const VCommParts* nameRegister() const { return nameReg_; }
  // The medium's mount point ("/disk/sd", ...), null outside 1..3.
  static const char* mountPoint(int medium);

 protected:
  // The medium's LB bit is set.
  bool mounted() const;
  // The writer's folder mount + sub + getSubDir() + "/", made when missing;
  // false when not mounted or it cannot be made.
  bool enterFolder(const char* sub, VUsbMem& dir) const;
  // After lines were added to name + ".csv": the reader reloads it when it
  // holds that file or none (under the file's mutex).
  void noteAppended(const char* name, int lines);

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
  VCsvInf* inf_ = nullptr;
  std::mutex mutex_;
  VCommParts* nameReg_ = nullptr;
  bool usable_ = false;
};

// The event history: "/event/", UTF-16 above format 25.
class VCsvEvent : public VCsvFile {
 public:
  // Longest ASCII line (the time column, action and text with its LF).
  static constexpr int kMaxAsciiLine = 2047;
  static constexpr int kMaxTextUnits = 4096;

  VCsvEvent(int settingsOffset, int medium);

  // item byte 0 the action (0 trigger, 1 acknowledgement, 2 recovery), the
  // text from byte 1: chars bytes (ASCII, up to a NUL) or UTF-16 units.
  int appendItem(const timeval* t, const void* item, int chars);
  int loadItem(const timeval* t, short* info, void* dst, int dstSize, unsigned line, int page, int flag) override;
};

// The trend samples: "/trend/", ASCII, optionally scrambled.
class VCsvSamp : public VCsvFile {
 public:
  // Longest sample text (all its lines) and header, in characters.
  static constexpr int kMaxLine = 255;
  static constexpr int kMaxValues = 4;  // values per channel per record shown
  // Bytes of the sample buffer the CSV writer thread hands over.
  static constexpr int kSampleBytes = 4096;

  VCsvSamp(int settingsOffset, int medium);

  // One sample: per channel m x v values of its type, channel after channel;
  // m lines (one when scrambled).
  int appendItem(const timeval* t, const void* data, int v, int m, int channels, const VGraphChannel* ch);
  int loadItem(const timeval* t, short* info, void* dst, int dstSize, unsigned line, int page, int flag) override;

  // The sample's text (lines with their LFs, scrambled when the flags say
  // so) into out (kMaxLine + 2 bytes); its length and the lines in *lines.
  int formatSample(const timeval* t, const void* data, int v, int m, int channels, const VGraphChannel* ch, char* out,
                   int* lines) const;
  // The header line for v values of channels channels (kMaxLine + 1 bytes).
  void formatHeader(int v, int channels, char* out) const;
};

class VCsvLog : public VCsvFile {
 public:
  // Longest text of one line (the time column and TAB LF come around it).
  static constexpr int kMaxTextUnits = 4096;

  VCsvLog(int settingsOffset, int medium);

  // Appends the line {time column, text (chars UTF-16 units), TAB, LF} to
  // the day's (or the fixed) file under "/log/". 1 kept or written, 0 not.
  int appendItem(const timeval* t, const uint16_t* text, int chars);
  int loadItem(const timeval* t, short* info, void* dst, int dstSize, unsigned line, int page, int flag) override;
};

// The operation log's writer functions (components/VRecOper.h VOperLogWriter):
// null when the settings are refused.
void* createOperCsvLog(int settingsOffset, int medium);
void appendOperCsvLog(void* log, const timeval* t, const uint16_t* text, int chars);
void deleteOperCsvLog(void* log);
