// The file browser's copy and move of files and folders on the storage media:
// LW9366 remembers a source (copy or move) or pastes it into the current
// directory LW9300... Paths from the registers must lie on a medium. The copy
// runs in-process on the file-copy thread: every name below a medium root is
// opened with openat and O_NOFOLLOW, so no symbolic link (planted on a medium
// or inside a copied folder) is ever followed, on the host and the target.
#pragma once
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>

#include "board/PanelMedia.h"

class VLwObj;

namespace cpmv {

// The media a register path may name.
inline constexpr const auto& kStorageRoots = board::kMediaRoots;

// An absolute path made lexical ("." and empty parts dropped, ".." taking
// back one part, no trailing "/"); true when the result is one of the
// storage roots or lies below one. The result goes to *out only then.
bool resolveStoragePath(std::string_view text, std::string* out);

// Opens a resolved medium path as a folder (dir) or a regular file: the
// medium root through the panel root, then each name below it by openat
// without following links. -1 (errno set) when a part is missing, is a link,
// or is not of the kind asked for.
int openOnMedium(const std::string& path, bool dir);

// Copies (move false) or moves the file or folder src into the folder dst,
// both resolved medium paths, keeping its name. Folders are copied with what
// lies below them; links and special files inside are skipped. A destination
// name that is a link, or a file with other hard links, is never written
// through: the job fails there. 0 done, else an errno value.
int copyInto(const std::string& src, const std::string& dst, bool folder, bool move);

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
  // One paste for the copy thread.
  struct Job {
    std::string src, dst;
    bool folder = false;
    bool move = false;
  };

  void paste(const std::string& dir);
  // Starts the job on the copy thread; false when the thread cannot start.
  bool start(Job job);
  void join();
  static void* thread(void* self);

  int oper_ = kNone;
  int kind_ = kNoSource;
  std::string source_;

  std::atomic<bool> running_{false};
  std::mutex mutex_;
  std::condition_variable idle_;
  Job job_;
  pthread_t worker_{};
  bool joinable_ = false;
};
