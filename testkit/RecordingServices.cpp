/*
 * Fills the services table with functions that format each call as a line and append it to one
 * list. The list and the thread flag are file statics, because the table's functions carry no
 * object, and a mutex guards both since the background thread records too. The constructor starts
 * from an empty list and a fresh table; the destructor joins the thread before it resets the
 * table.
 */
#include "testkit/RecordingServices.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "core/base/VThread.h"
#include "screen/VServices.h"

namespace testkit {
namespace {

std::mutex mu;
std::condition_variable cv;
std::vector<std::string> lines;
bool threadRan = false;

void rec(std::string line) {
  {
    std::lock_guard<std::mutex> lock(mu);
    lines.push_back(std::move(line));
  }
  // Notified after the lock is released, so a woken waiter does not run straight into mu.
  cv.notify_all();
}
std::string withArgs(const char* name, std::initializer_list<long long> args) {
  std::string s = name;
  for (long long a : args) s += " " + std::to_string(a);
  return s;
}

// Logs its line before it raises threadRan, so once waitBackgroundThread returns true the line is
// in calls().
void* backcmp(void*) {
  rec("backcmpThreadFunc");
  {
    std::lock_guard<std::mutex> lock(mu);
    threadRan = true;
  }
  cv.notify_all();
  return nullptr;
}

}  // namespace

RecordingServices::RecordingServices() {
  clear();
  VServices& s = services();
  s = VServices{};
  s.clrLogInit = [] { rec("clrLogInit"); };
  s.clrLogFinish = [] { rec("clrLogFinish"); };
  s.checkBlkStore = [] { rec("checkBlkStore"); };
  s.initPlcCtrlList = [](int n) { rec(withArgs("initPlcCtrlList", {n})); };
  s.initEventList = [](int n) { rec(withArgs("initEventList", {n})); };
  s.initExStore = [](const VEvtExData& ex) {
    std::string line = "initExStore";
    for (unsigned char b : ex.raw) {
      // A space, two hex digits and the terminator: 4 bytes.
      char hex[4];
      std::snprintf(hex, sizeof hex, " %02x", b);
      line += hex;
    }
    rec(line);
  };
  s.initAlarmList = [](int n) { rec(withArgs("initAlarmList", {n})); };
  s.initBkGraphList = [](int a, int b) { rec(withArgs("initBkGraphList", {a, b})); };
  s.initBkCmpComBuf = [] { rec("initBkCmpComBuf"); };
  s.bkCmpBlockEnrol = [] { rec("bkCmpBlockEnrol"); };
  s.readEventLogInfo = [] { rec("readEventLogInfo"); };
  s.backcmpThreadFunc = backcmp;
  s.netPrtInit = [](unsigned int w) { rec(withArgs("netPrtInit", {w})); };
  s.recOperInit = [](unsigned int a, unsigned int b) { rec(withArgs("recOperInit", {a, b})); };
  s.bkCmpBlockComm = [] { rec("bkCmpBlockComm"); };
  s.refreshAlarmList = [] { rec("refreshAlarmList"); };
  s.refreshEventRecord = [] { rec("refreshEventRecord"); };
  s.refreshHolder = [] { rec("refreshHolder"); };
  s.refreshPlcCtrl = [] { rec("refreshPlcCtrl"); };
}

RecordingServices::~RecordingServices() {
  // Joined first, so that the old thread cannot add a line to a later instance's list.
  joinBackgroundThread();
  resetServices();
}

std::vector<std::string> RecordingServices::calls() const {
  std::lock_guard<std::mutex> lock(mu);
  return lines;
}

int RecordingServices::count(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mu);
  return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
    // The added space keeps "initPlcCtrl" from matching "initPlcCtrlList 3".
    return l == name || l.rfind(name + " ", 0) == 0;
  }));
}

void RecordingServices::clear() {
  std::lock_guard<std::mutex> lock(mu);
  lines.clear();
  threadRan = false;
}

void RecordingServices::record(const std::string& line) { rec(line); }

bool RecordingServices::waitBackgroundThread(std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mu);
  // The flag is tested before waiting, so a body that has already run gives true at once.
  return cv.wait_for(lock, timeout, [] { return threadRan; });
}

void RecordingServices::joinBackgroundThread() {
  unsigned long& slot = threadGroup[kThreadBackCmp];
  if (slot == 0) return;
  pthread_join(static_cast<pthread_t>(slot), nullptr);
  // A thread may be joined once; the zero makes a second call return early.
  slot = 0;
}

}  // namespace testkit
