// The save-as-file job: a finished buffer and its path, written by a detached
// thread so that the main loop never waits for a slow medium.
#pragma once
#include <cstdint>

class VSavFileInf {
 public:
  static constexpr int kPathSize = 256;
  static constexpr int kStatusCopying = 21;  // while a job writes
  static constexpr int kStatusFailed = 22;   // cannot create or write the file

  // Copies path and takes over data (from VMallocSysHeap2).
  VSavFileInf(const char* path, void* data, int length);
  // Frees the buffer.
  ~VSavFileInf();
  VSavFileInf(const VSavFileInf&) = delete;
  VSavFileInf& operator=(const VSavFileInf&) = delete;

  // Thread body: writes the file (mode 0600 when created; an existing file
  // is truncated first), destroys the job and returns 0.
  static int SaveAsFile(void* job);
  // The save-job service: builds a job and starts SaveAsFile detached in
  // its threadGroup slot. 1 when started; otherwise status 22 is raised.
  // The buffer is freed in every case.
  static int start(const char* path, void* data, int length);

  // Test hook: waits until no job is running; false on the time-out.
  static bool waitIdleForTest(int timeoutMs);

  char path[kPathSize];
  int32_t length;
  void* data;
};

// Registers the job as the save-job service of the screen runtime.
void registerSaveFileJob();
