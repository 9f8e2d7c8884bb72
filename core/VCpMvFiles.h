// The file browser's copy and move of files and folders on the storage media:
// LW9366 remembers a source (copy or move) or pastes it into the current
// directory LW9300... Paths from the registers must lie on a medium; the copy
// runs "cp" or "mv" from an argument vector on the file-copy thread.
#pragma once
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class VLwObj;

namespace cpmv {

// The media a register path may name.
inline constexpr const char* kStorageRoots[] = {"/disk/sd", "/disk/usb1", "/disk/usb2"};

// An absolute path made lexical ("." and empty parts dropped, ".." taking
// back one part, no trailing "/"); true when the result is one of the
// storage roots or lies below one. The result goes to *out only then.
bool resolveStoragePath(std::string_view text, std::string* out);

}  // namespace cpmv

class VCpMvFiles {
 public:
  enum Oper : int { kNone = 0, kCopy = 1, kMove = 2 };
  enum Kind : int { kNoSource = 0, kFile = 1, kFolder = 2 };
  // Status codes.
  static constexpr int kCopying = 21, kCopyFailed = 22, kInvalidFile = 23;

  static VCpMvFiles& Instance();

  // One pass (main thread). 1 when it took a command from LW9366.
  int exe(VLwObj& lw);
  // A copy or move is running on the copy thread.
  bool busy() const { return running_.load(std::memory_order_acquire); }

  int oper() const { return oper_; }
  int kind() const { return kind_; }

  // Tests: waits up to ms for the running copy to end; true when none runs.
  bool waitIdle(int ms);
  // Tests: waits for the copy thread and forgets the source.
  void reset();

 private:
  VCpMvFiles() = default;
  void paste(const std::string& dir);
  // Starts argv on the copy thread; false when the thread cannot start.
  bool start(std::vector<std::string> argv);
  void join();
  static void* thread(void* self);

  int oper_ = kNone;
  int kind_ = kNoSource;
  std::string source_;

  std::atomic<bool> running_{false};
  std::mutex mutex_;
  std::condition_variable idle_;
  std::vector<std::string> argv_;
  pthread_t worker_{};
  bool joinable_ = false;
};
