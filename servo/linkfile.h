// Files that come in over the PC link or out of a package or container: the
// one rule for the names a peer may give, the modes of written files, and a
// write that keeps the old file until the new one is complete.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace servo {

// The longest name the link's transfer state holds.
constexpr size_t kLinkNameMax = 19;

// The name up to its first 0 byte, at most n bytes of p.
std::string link_name(const unsigned char* p, size_t n);

// The path a name from the peer stands for, or empty when refused: a plain
// name of the working directory (not empty, no "/", not "." or ".."), or
// "/disk/sd/", "/disk/usb1/" or "/disk/usb2/" then a plain name, resolved
// through board::sysPath; with upload, also "/var/hmi.jpg" and
// "/var/hmi.gif". Names longer than kLinkNameMax are refused.
std::string link_file_path(std::string_view name, bool upload = false);

// 0755 for programs and plug-ins (names ending ".so", and "gui", "plcgate",
// "servo.bak", "fbserver"), 0644 for everything else. The last path element
// counts.
mode_t link_file_mode(std::string_view name);

// A file written under a temporary name in its target's folder and renamed
// over the target by commit(); without commit() the temporary file is removed
// and the target is left as it was.
class ReplacedFile {
 public:
  ReplacedFile() = default;
  ReplacedFile(const ReplacedFile&) = delete;
  ReplacedFile& operator=(const ReplacedFile&) = delete;
  ~ReplacedFile() { discard(); }

  // false (errno set) when an existing target is not a regular file (a
  // symbolic link included) or the temporary file cannot be created.
  bool open(const std::string& path, mode_t mode);
  // All n bytes, or false.
  bool write(const void* data, size_t n);
  // Sets the mode, closes and renames over the target; false keeps the old
  // target and removes the temporary file.
  bool commit();
  void discard();
  bool isOpen() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  mode_t mode_ = 0644;
  std::string path_, temp_;
};

// Writes the whole file through a ReplacedFile with link_file_mode(path).
bool write_replaced_file(const std::string& path, const void* data, size_t n);

}  // namespace servo
