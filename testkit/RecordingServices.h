// Services that record every call instead of acting, for tests of the code
// that calls them (project loading, the main-loop pass, the file choice).
#pragma once
#include <chrono>
#include <string>
#include <vector>

namespace testkit {

// Installs itself in services() for its lifetime (one at a time). Each call
// becomes one line: the entry's name and its arguments in decimal, the
// event-store settings as eight hex bytes ("initExStore 01 02 ...").
class RecordingServices {
 public:
  RecordingServices();
  // Joins the background thread if one was started, and resets services().
  ~RecordingServices();
  RecordingServices(const RecordingServices&) = delete;
  RecordingServices& operator=(const RecordingServices&) = delete;

  std::vector<std::string> calls() const;
  int count(const std::string& name) const;
  void clear();
  // Adds a line of the test's own (a hook of another owner), so that its
  // place among the service calls shows.
  static void record(const std::string& line);

  // Waits until the background thread body has run; false on time-out.
  bool waitBackgroundThread(std::chrono::milliseconds timeout) const;
  // Joins the thread of its threadGroup slot and clears the slot (no-op when 0).
  static void joinBackgroundThread();
};

}  // namespace testkit
