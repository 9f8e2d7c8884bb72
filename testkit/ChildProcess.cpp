/*
 * Runs programs for tests and collects what they print. start spawns the child on three pipes;
 * pump reads its output into out_ and err_ and closes a stream at its end. readLine and wait call
 * pump in short steps, so that a full pipe does not stall the child while the deadline is watched.
 * running reaps the child once and stores the wait status in status_, where -1 means not yet
 * reaped.
 */
#include "testkit/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

extern char** environ;

namespace testkit {

namespace {
void closeFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}
using Clock = std::chrono::steady_clock;
int msLeft(Clock::time_point end) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}
}  // namespace

ChildProcess::~ChildProcess() {
  // Only a child not yet reaped is killed; after reaping, its pid may already belong to another
  // process.
  if (pid_ > 0 && status_ == -1) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status_, 0);
  }
  closeFd(in_);
  closeFd(outFd_);
  closeFd(errFd_);
}

bool ChildProcess::start(const std::vector<std::string>& argv, const std::string& cwd) {
  if (argv.empty() || pid_ > 0) return false;
  int in[2], out[2], err[2];
  // Close-on-exec keeps the parent's pipe ends out of the child. The copies made by dup2 lack the
  // flag and so survive as its standard streams.
  if (pipe2(in, O_CLOEXEC) != 0) return false;
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&fa, err[1], STDERR_FILENO);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const int r = posix_spawn(&pid_, argv[0].c_str(), &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // The parent must drop the child's ends: while it held out[1] or err[1] open, reading would
  // never reach the end of the stream.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  in_ = in[1];
  outFd_ = out[0];
  errFd_ = err[0];
  if (r != 0) {
    pid_ = -1;
    return false;
  }
  fcntl(outFd_, F_SETFL, O_NONBLOCK);
  fcntl(errFd_, F_SETFL, O_NONBLOCK);
  return true;
}

bool ChildProcess::writeStdin(const std::string& s) {
  return in_ >= 0 && write(in_, s.data(), s.size()) == static_cast<ssize_t>(s.size());
}
void ChildProcess::closeStdin() { closeFd(in_); }

void ChildProcess::pump(int timeoutMs) {
  // A closed stream has descriptor -1, which poll ignores.
  pollfd p[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
  if (poll(p, 2, timeoutMs) <= 0) return;
  char buf[4096];
  for (int i = 0; i < 2; ++i) {
    int& fd = i == 0 ? outFd_ : errFd_;
    if (fd < 0 || (p[i].revents & (POLLIN | POLLHUP)) == 0) continue;
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0)
      (i == 0 ? out_ : err_).append(buf, static_cast<size_t>(n));
    else if (n == 0)
      closeFd(fd);
  }
}

bool ChildProcess::readLine(std::string& line, int timeoutMs) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // lineStart_ moves through out_ without removing anything: after the first line of "a\nb\n" it
    // is 2, and out() still gives the whole text.
    const size_t nl = out_.find('\n', lineStart_);
    if (nl != std::string::npos) {
      line = out_.substr(lineStart_, nl - lineStart_);
      lineStart_ = nl + 1;
      return true;
    }
    if (outFd_ < 0 || msLeft(end) == 0) return false;
    pump(msLeft(end) < 50 ? msLeft(end) : 50);
  }
}

bool ChildProcess::running() {
  if (pid_ <= 0 || status_ != -1) return false;
  int st = 0;
  if (waitpid(pid_, &st, WNOHANG) == pid_) {
    status_ = st;
    return false;
  }
  return true;
}

int ChildProcess::wait(int timeoutMs) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (running()) {
    if (msLeft(end) == 0) return -1;
    pump(20);
    if (outFd_ < 0 && errFd_ < 0) usleep(1000);
  }
  // Fetches what the child left in the pipes. A round that adds nothing ends it, because a
  // surviving grandchild could hold a pipe open.
  while (outFd_ >= 0 || errFd_ >= 0) {
    const size_t before = out_.size() + err_.size();
    pump(0);
    if (out_.size() + err_.size() == before) break;
  }
  return status_;
}

int runProgram(const std::vector<std::string>& argv, std::string* out, std::string* err, int timeoutMs) {
  ChildProcess p;
  if (!p.start(argv)) return -1;
  p.closeStdin();
  const int st = p.wait(timeoutMs);
  if (out) *out = p.out();
  if (err) *err = p.err();
  return st;
}

std::string shellOutput(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

std::string buildToolPath(const std::string& name) {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return {};
  std::string p(self, static_cast<size_t>(n));
  // Each round cuts one path part: /b/tests/core/t becomes /b/tests/core, /b/tests, then /b.
  for (int i = 0; i < 3; ++i) p = p.substr(0, p.find_last_of('/'));
  return p + "/testkit/" + name;
}

int exitCode(int status) { return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

}  // namespace testkit
