// A program started by a test, with its standard streams on pipes. Every wait
// is bounded; a child still running at destruction is killed and reaped.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

namespace testkit {

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // argv[0] is the program's path; cwd empty = this process's.
  bool start(const std::vector<std::string>& argv, const std::string& cwd = "");
  pid_t pid() const { return pid_; }

  // Writes to the child's standard input / closes it.
  bool writeStdin(const std::string& s);
  void closeStdin();
  // The next line of standard output (without "\n"); false on time-out or end.
  bool readLine(std::string& line, int timeoutMs = 10000);
  // Waits for the end; the wait status, or -1 on time-out. Standard output
  // and error read meanwhile are kept.
  int wait(int timeoutMs = 10000);
  bool running();
  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }

 private:
  void pump(int timeoutMs);
  pid_t pid_ = -1;
  int status_ = -1;
  int in_ = -1, outFd_ = -1, errFd_ = -1;
  std::string out_, err_;
  size_t lineStart_ = 0;
};

// Runs a program to its end (bounded); returns the wait status, -1 on failure.
int runProgram(const std::vector<std::string>& argv, std::string* out = nullptr, std::string* err = nullptr,
               int timeoutMs = 30000);

// Runs cmd through /bin/sh (test checks with host tools) and gives its
// standard output; empty when it cannot start.
std::string shellOutput(const std::string& cmd);

// <build>/testkit/<name> for a test program at <build>/tests/<folder>/<test>.
std::string buildToolPath(const std::string& name);

// The exit code of a wait status; -1 when the program did not exit.
int exitCode(int status);

}  // namespace testkit
