#include "history/VSavFileInf.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>

#include "board/FdWrite.h"
#include "core/base/VPLCErrInfo.h"
#include "core/base/VThread.h"
#include "core/heap/VMemCtrl.h"
#include "screen/VServices.h"

namespace {

// Several jobs may write at once; code 21 goes down with the last one.
std::mutex runMutex;
std::condition_variable runIdle;
int running = 0;

void jobStarted() {
  std::lock_guard<std::mutex> lock(runMutex);
  ++running;
  VPLCErrInfo::trigErrorInfo(VSavFileInf::kStatusCopying);
}

void jobEnded() {
  std::lock_guard<std::mutex> lock(runMutex);
  if (--running == 0) {
    VPLCErrInfo::clearErrorInfo(VSavFileInf::kStatusCopying);
    runIdle.notify_all();
  }
}

// The job has been counted by its starter.
void runJob(VSavFileInf* job) {
  bool ok = false;
  const int fd = job->path[0] != 0 ? ::open(job->path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600) : -1;
  if (fd >= 0) {
    ok = job->length <= 0 || (job->data != nullptr && board::writeAll(fd, job->data, static_cast<size_t>(job->length)));
    if (::close(fd) != 0) ok = false;
  }
  if (!ok) VPLCErrInfo::trigErrorInfo(VSavFileInf::kStatusFailed);
  delete job;
  jobEnded();
}

void* saveThread(void* job) {
  runJob(static_cast<VSavFileInf*>(job));
  return nullptr;
}

}  // namespace

VSavFileInf::VSavFileInf(const char* p, void* d, int len) : path{}, length(len), data(d) {
  if (p != nullptr) {
    // A path that does not fit stays empty, so the job fails rather than
    // write a shortened name.
    const size_t n = std::strlen(p);
    if (n < sizeof path) std::memcpy(path, p, n + 1);
  }
}

VSavFileInf::~VSavFileInf() {
  VFreeSysHeap2(data);
  length = 0;
  data = nullptr;
}

int VSavFileInf::SaveAsFile(void* arg) {
  VSavFileInf* job = static_cast<VSavFileInf*>(arg);
  if (job == nullptr) return 0;
  jobStarted();
  runJob(job);
  return 0;
}

int VSavFileInf::start(const char* path, void* data, int length) {
  VSavFileInf* job = new (std::nothrow) VSavFileInf(path, data, length);
  if (job == nullptr) {
    VFreeSysHeap2(data);
    VPLCErrInfo::trigErrorInfo(kStatusFailed);
    return 0;
  }
  // Counted before the thread runs, so code 21 is up from here on.
  jobStarted();
  if (createThread(&threadGroup[kThreadSaveFile], saveThread, job, 1) != 1) {
    delete job;
    VPLCErrInfo::trigErrorInfo(kStatusFailed);
    jobEnded();
    return 0;
  }
  return 1;
}

bool VSavFileInf::waitIdleForTest(int timeoutMs) {
  std::unique_lock<std::mutex> lock(runMutex);
  return runIdle.wait_for(lock, std::chrono::milliseconds(timeoutMs), [] { return running == 0; });
}

void registerSaveFileJob() { services().saveAsFile = VSavFileInf::start; }
