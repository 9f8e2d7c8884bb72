// A directory cursor on the panel's media with the file operations of the
// history stores, CSV writers, history clearing and the file browser. The
// path is a system path ("/disk/sd/trend/"); every open goes through
// board::sysPath. No directory stays open between calls.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "history/VFileStoreHead.h"

struct VListHead;

// Reads directories for VUsbMem (host and target: opendir/readdir); tests
// register a scripted one.
class VDirReader {
 public:
  virtual ~VDirReader() = default;
  // Calls each(name) for every entry of dir (a system path, "." and ".."
  // included as the system lists them) until it returns false. 0 when the
  // directory was read, -1 when it does not open.
  virtual int forEach(const std::string& dir, const std::function<bool(const char* name)>& each);
  // True when path (a system path) opens as a directory.
  virtual bool isDir(const std::string& path);
};

// The registered reader, or the plain one; null restores it.
VDirReader& dirReader();
void setDirReader(VDirReader* r);

class VUsbMem {
 public:
  static constexpr int kPathSize = 256;  // at most 255 characters
  static constexpr int kMaxPrefix = 63;  // digits read in front of a pattern

  VUsbMem() = default;
  explicit VUsbMem(const char* path) { go(path); }

  // Sets the path (cut at 255 characters). Returns 1.
  int go(const char* path);
  // Copies the path to out (room for kPathSize bytes). Returns 1.
  int loadDirs(char* out) const;
  int isEqualTo(const char* s) const;
  const char* path() const { return path_; }

  // Appends name when the result fits in 255 characters: 1; else 0, unchanged.
  int ent(const char* name);
  // Up one directory (the path ends after the previous '/'); 0 at "/".
  int esc();
  // ent(name), then creates the directory when missing (mode 0700). 1 when
  // it exists afterwards.
  int openDir(const char* name);

  // Entries that are directories, and entries that are not; -1 when the
  // directory does not open.
  int folders() const;
  int files() const;

  // One VStrList node per sub-directory (name + "/", icon codes by flags:
  // bit 0 skips ".", bit 1 skips "..", 0x400 adds 4, 0x200 adds 7, 0x100
  // adds 2 or 3 for ".."). Returns the number added.
  int getFolderList(VListHead* list, int flags) const;
  // One node per file whose name contains ".pkg" or ".rcp" where that is one
  // of patterns (ended by ""); icon 8 or 9. Other patterns select nothing.
  // Returns the number added; 0 for null patterns.
  int getFileList(VListHead* list, const char** patterns) const;

  // Largest number of the four characters after prefix, plus 1, over the
  // entries beginning with prefix; 0 when none; -1 when the directory does
  // not open.
  int getNewFileNo(const char* prefix) const;
  // For each file whose name contains pattern, the decimal number in front
  // of it (at most kMaxPrefix characters) into out, at most capacity of them;
  // names (when given) receives the matching entry names in the same order.
  // Returns the count; -1 when the directory does not open.
  int getFileNos(int* out, int capacity, const char* pattern, std::vector<std::string>* names = nullptr) const;

  // The hold file of head: the first file whose first 16 bytes equal head,
  // opened read-write, or a new one ("h" + tag[1..3] + four digits + tag,
  // mode 0600). The descriptor, or a value below 1 on failure.
  int lookupHoldFile(const VFileStoreHead& head) const;
  // The search alone: a descriptor positioned at 0, or -1.
  int getMatchedFile(const VFileStoreHead& head) const;
  // The test of one entry: a read-write descriptor positioned at 0 when its
  // first 16 bytes equal head, else -1.
  int checkHoldFile(const char* entry, const VFileStoreHead& head) const;
  // lookupHoldFile, head written at 0, up to n bytes read from 16 into buf.
  // The bytes read; -1 when no file opened.
  int loadHold(const VFileStoreHead& head, void* buf, int n) const;
  // lookupHoldFile, head written at 0, len bytes of data at offset. 1, or 0
  // when no file opened.
  int storeHold(const VFileStoreHead& head, const void* data, int len, int offset) const;

  // Opens path + name read-write; when that fails and mode bit 0 is clear,
  // creates or truncates it (0600). The descriptor or -1.
  int getFileHand(const char* name, int mode) const;
  // Opens path + name read-only. The descriptor or -1.
  int openRead(const char* name) const;
  // Opens path + name for appending, created (0600) when missing. The
  // descriptor or -1.
  int openAppend(const char* name) const;
  // Deletes the file path + name. 1 deleted, 0 not.
  int delFile(const char* name) const;
  // Deletes every file (not directory) whose name contains pattern (every
  // file for null). 1.
  int delCurDirFiles(const char* pattern) const;
  // delCurDirFiles here and in each direct sub-directory. 1.
  int delAllFiles(const char* pattern) const;
  int storeCsv() const { return 0; }

  // path + name when it fits in 255 characters, else empty.
  std::string join(const char* name) const;

 private:
  char path_[kPathSize] = {};
};

// 1 when dir + name opens as a directory.
int IsFolder(const char* name, const char* dir);
// The getFileList icon code of name for patterns: 8 (".pkg"), 9 (".rcp") or 0.
int IsPostfixMatched(const char** patterns, const char* name);
