// The reader state of a CSV history file: one whole file in memory (the
// bytes after its header), its line and column counts, and the parse of one
// data line into a time record and the text of the remaining columns.
#pragma once
#include <cstdint>

class VCsvInf {
 public:
  static constexpr uint32_t kUtf16 = 0x1;
  static constexpr uint32_t kCounted = 0x2;  // the file has a count line (fixed file)
  static constexpr uint32_t kReload = 0x4;
  static constexpr int kNameSize = 64;
  // Bytes (ASCII) or units (UTF-16) of the head looked at for the count
  // line and the header line.
  static constexpr int kHeadChars = 256;
  // Longest ASCII line taken; longer lines are cut here.
  static constexpr int kMaxAsciiLine = 255;
  // Longest date or time field of a UTF-16 line.
  static constexpr int kMaxField = 127;
  // Entries of the time record: second, minute, hour, day, month, year, ms.
  static constexpr int kInfoItems = 7;

  VCsvInf() = default;
  ~VCsvInf();
  VCsvInf(const VCsvInf&) = delete;
  VCsvInf& operator=(const VCsvInf&) = delete;

  // Reads data line `line` of the open file fd (loaded first when fileName
  // is not the loaded file or a reload was asked for) into info and dst,
  // which holds dstSize bytes. Returns the content length (bytes for ASCII,
  // NUL-terminated; UTF-16 units otherwise), or -1 with info cleared.
  int load(int fd, const char* fileName, short* info, void* dst, int dstSize, int line, int fixed);

  void setCol(int n);
  void setReload() { state_ |= kReload; }
  int isReload() const { return (state_ & kReload) != 0 ? 1 : 0; }
  // 1 when no file is loaded or the loaded one is name + ".csv".
  int isNameMatch(const char* name) const;
  void incItems() { ++lines_; }

  uint32_t state() const { return state_; }
  int nItems() const { return lines_; }
  int maxChs() const { return maxChs_; }
  int nCols() const { return static_cast<int>(state_ >> 8 & 0xFF); }
  int dataSize() const { return dataSize_; }
  bool isUtf16() const { return (state_ & kUtf16) != 0; }
  const char* fileName() const { return name_; }

 private:
  void reload(int fd, const char* fileName, int fixed);
  int parseAscii(int line, short* info, char* dst, int dstSize) const;
  int parseWide(int line, short* info, unsigned char* dst, int dstUnits) const;

  uint32_t state_ = 0;
  int32_t lines_ = 0;
  int32_t dataSize_ = 0;
  int32_t maxChs_ = 0;
  unsigned char* data_ = nullptr;
  char name_[kNameSize] = {};
};
