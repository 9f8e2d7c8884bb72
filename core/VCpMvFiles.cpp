/*
 * Polls the command register and either stores a source or calls paste, which checks both paths
 * and passes an argument list to start; a worker thread then runs it and reports through status
 * codes. The source stays raw text until paste resolves it. running_ guards the hand-over: while
 * it is set, exe takes no command, so argv_ stays unchanged under the worker. start joins the
 * previous worker before it reuses argv_.
 */
#include "core/VCpMvFiles.h"

#include <sys/stat.h>

#include <chrono>
#include <climits>
#include <cstdlib>

#include "board/PanelCommand.h"
#include "board/PanelPath.h"
#include "core/VLwObj.h"
#include "core/VPLCErrInfo.h"
#include "core/VSysRegHooks.h"
#include "core/VSysRegs.h"
#include "core/VThread.h"

namespace {

// path is root or lies below it.
bool atOrBelow(std::string_view path, std::string_view root) {
  // The character after root must end the name: /disk/sd/a passes for /disk/sd, while /disk/sdx
  // does not.
  return path.substr(0, root.size()) == root && (path.size() == root.size() || path[root.size()] == '/');
}

}  // namespace

namespace cpmv {

bool resolveStoragePath(std::string_view text, std::string* out) {
  if (text.empty() || text[0] != '/') return false;
  std::string path;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == '/') ++i;
    size_t end = i;
    while (end < text.size() && text[end] != '/') ++end;
    const std::string_view part = text.substr(i, end - i);
    i = end;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      const size_t slash = path.rfind('/');
      // At the top there is no slash left and the path stays empty. The text
      // "/disk/usb1/../sd//a/." goes through /disk/usb1, /disk and /disk/sd to /disk/sd/a.
      path.erase(slash == std::string::npos ? 0 : slash);
      continue;
    }
    // Later calls take C strings, which would end at the NUL, so the path tested here and the one
    // used would differ.
    if (part.find('\0') != std::string_view::npos) return false;
    path += '/';
    path += part;
  }
  for (const char* root : kStorageRoots) {
    if (atOrBelow(path, root)) {
      *out = std::move(path);
      return true;
    }
  }
  return false;
}

}  // namespace cpmv

namespace {

using namespace sysreg;

// The real path of a resolved medium path (links followed, through the panel
// root); empty when it does not exist.
std::string realOf(const std::string& path) {
  char buf[PATH_MAX];
  return realpath(board::sysPath(path).c_str(), buf) != nullptr ? std::string(buf) : std::string();
}

// The path exists (a folder when dir) and, links followed, still lies on one
// of the media.
bool onMedium(const std::string& path, bool dir) {
  const std::string real = realOf(path);
  if (real.empty()) return false;
  if (dir) {
    struct stat st{};
    if (stat(real.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  }
  for (const char* root : cpmv::kStorageRoots) {
    // The root's own links are followed too; comparing a real path with an unresolved root would
    // fail wherever the panel root or a link changes it.
    const std::string r = realOf(root);
    if (!r.empty() && atOrBelow(real, r)) return true;
  }
  return false;
}

bool isStorageRoot(const std::string& path) {
  for (const char* root : cpmv::kStorageRoots)
    if (path == root) return true;
  return false;
}

// A NUL-terminated text of words LW first..
std::string readText(VLwObj& lw, int first, int words) {
  // Room for 32 words: at that count the terminator goes to b[64], the last byte. A read that does
  // not return 1 gives empty text.
  char b[2 * 32 + 1] = {};
  if (lw.readLwRegion(static_cast<uint32_t>(first), words, b) != 1) return {};
  b[2 * words] = '\0';
  return std::string(b);
}

}  // namespace

VCpMvFiles& VCpMvFiles::Instance() {
  static VCpMvFiles inst;
  return inst;
}

int VCpMvFiles::exe(VLwObj& lw) {
  const VSysRegHooks& h = sysRegHooks();
  // The register is left alone here, so the command waits for a later pass.
  if (busy() || (h.projectCopyState != nullptr && h.projectCopyState() == 1)) return 0;
  const int cmd = lw.readLwDat(kLwCpMvCmd);
  if (cmd == 0) return 0;
  const std::string dir = readText(lw, kLwCurUsbDir, kLwCurUsbDirWords);
  if ((cmd == kCopy || cmd == kMove) && !dir.empty()) {
    const std::string file = readText(lw, kLwCurUsbFile, kLwCurUsbFileWords);
    if (file.empty()) {
      source_ = dir;
      kind_ = kFolder;
    } else {
      source_ = dir.back() == '/' ? dir + file : dir + '/' + file;
      kind_ = kFile;
    }
    oper_ = cmd;
  } else if (cmd == 3 && !dir.empty() && kind_ != kNoSource && oper_ != kNone) {
    paste(dir);
  }
  // Any non-zero command is used up, even one that matched no case.
  lw.writeLwDat(kLwCpMvCmd, 0);
  return 1;
}

void VCpMvFiles::paste(const std::string& dir) {
  std::string src, dst;
  // Both ends on a medium; a move takes a file or folder, never a medium.
  if (dir == "/disk/" || !cpmv::resolveStoragePath(source_, &src) || !cpmv::resolveStoragePath(dir, &dst) ||
      (oper_ == kMove && isStorageRoot(src)) || !onMedium(src, false) || !onMedium(dst, true)) {
    VPLCErrInfo::trigErrorInfo(kInvalidFile);
    return;
  }
  std::vector<std::string> argv;
  argv.emplace_back(oper_ == kCopy ? "cp" : "mv");
  if (kind_ == kFolder) argv.emplace_back(oper_ == kCopy ? "-r" : "-f");
  argv.emplace_back("--");
  argv.push_back(src);
  argv.push_back(dst);
  if (!start(std::move(argv))) VPLCErrInfo::trigErrorInfo(kCopyFailed);
  // A move's source is used up even when the thread did not start; a copy's stays for further
  // pastes.
  if (oper_ == kMove) {
    oper_ = kNone;
    kind_ = kNoSource;
    source_.clear();
  }
}

bool VCpMvFiles::start(std::vector<std::string> argv) {
  join();
  argv_ = std::move(argv);
  // Set before the thread exists: a quick worker could otherwise clear it first, and the late
  // store would leave busy() true for good.
  running_.store(true, std::memory_order_release);
  if (createThread(&threadGroup[kThreadFileCopy], &VCpMvFiles::thread, this, 0) != 1) {
    running_.store(false, std::memory_order_release);
    return false;
  }
  worker_ = static_cast<pthread_t>(threadGroup[kThreadFileCopy]);
  joinable_ = true;
  return true;
}

void* VCpMvFiles::thread(void* self) {
  auto* me = static_cast<VCpMvFiles*>(self);
  std::vector<board::Arg> args;
  for (const std::string& w : me->argv_) args.emplace_back(w);
  VPLCErrInfo::trigErrorInfo(kCopying);
  const int r = board::runArgv(args);
  VPLCErrInfo::clearErrorInfo(kCopying);
  if (r != 0) VPLCErrInfo::trigErrorInfo(kCopyFailed);
  {
    // Cleared under the mutex so that waitIdle cannot test busy(), miss the notify and then sleep
    // until its timeout.
    std::lock_guard<std::mutex> g(me->mutex_);
    me->running_.store(false, std::memory_order_release);
  }
  me->idle_.notify_all();
  return nullptr;
}

void VCpMvFiles::join() {
  if (!joinable_) return;
  pthread_join(worker_, nullptr);
  joinable_ = false;
}

bool VCpMvFiles::waitIdle(int ms) {
  std::unique_lock<std::mutex> g(mutex_);
  return idle_.wait_for(g, std::chrono::milliseconds(ms), [this] { return !busy(); });
}

void VCpMvFiles::reset() {
  join();
  oper_ = kNone;
  kind_ = kNoSource;
  source_.clear();
}

int VLwObj::CpMvFiles() { return VCpMvFiles::Instance().exe(*this); }
