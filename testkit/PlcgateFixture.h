// A running communication server for process tests and benchmarks: a segment
// with a free loopback port and COM/link records, an application directory
// with copies of the simulated plug-in, and `plcgate` started in it. stop()
// kills the program by its pid and removes the segment and semaphore by id.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/project/VGlobInfo.h"
#include "testkit/ChildProcess.h"
#include "testkit/ShmSegment.h"

namespace testkit {

class PlcgateFixture {
 public:
  struct Options {
    std::string program;     // the built plcgate
    std::string plugin;      // plcsim "plain" variant, for serial/Ethernet records
    std::string can_plugin;  // plcsim "can" variant, for CAN records
    std::vector<VComInfo> records = standardRecords();
    std::string config;      // plcgate.cfg text; empty: no file
    std::string peers;       // peers.cfg text (the peer list); empty: no file
    bool make_spi = true;    // the "/dev/spi" stand-in in the panel root
    int mode = 0;            // argv[1]: 0 loads "./drv_p<n>.so"
    bool plcsim_log = true;  // each plug-in copy writes its call log
  };

  // Port 0: plain serial (driver 7); 1: driver 0xFFFF; 2: working mode 160;
  // 3 and 4: CAN. Each has its plug-in copy, so a log shows any call.
  static std::vector<VComInfo> standardRecords();
  // A serial record on port index with driver number driver.
  static VComInfo serialRecord(uint8_t port, uint16_t driver = 7);
  static VComInfo canRecord(uint8_t port);

  PlcgateFixture() = default;
  ~PlcgateFixture();
  PlcgateFixture(const PlcgateFixture&) = delete;
  PlcgateFixture& operator=(const PlcgateFixture&) = delete;

  // Makes everything and starts the program; does not wait for it (see
  // waitListening). False with err set on failure (what was made is removed).
  bool start(const Options& o, std::string* err);
  // Waits (bounded) until the server accepts connections on its port.
  bool waitListening(int timeoutMs = 10000);
  // Standard output lines of the program until one equals line (bounded).
  bool waitLine(const std::string& line, int timeoutMs = 10000);
  // Kills the program (SIGKILL by its pid), reaps it and removes the SysV
  // objects by id; the application directory is removed unless keep.
  void stop(bool keep = false);
  // The program's wait status after it ended by itself (bounded), -1 on time-out.
  int waitExit(int timeoutMs = 10000);

  uint16_t port() const { return port_; }
  const std::string& appDir() const { return dir_; }
  const ShmIds& ids() const { return ids_; }
  ChildProcess& child() { return *child_; }
  // The segment, attached in this process (LW, LB, pid reads and presets).
  uint8_t* segment() const { return seg_; }
  // Content of a file in the application directory ("plcsim_p0.log").
  std::string readFile(const std::string& rel) const;
  // The PLC memory of a port's plug-in (made by start for every port with a
  // plug-in copy); mapped shared, so presets reach the running plug-in.
  unsigned char* plcMemory(int port);

  // A loopback TCP port that was free a moment ago.
  static uint16_t freePort();

 private:
  void cleanup();
  std::unique_ptr<ChildProcess> child_;
  ShmIds ids_;
  uint8_t* seg_ = nullptr;
  uint16_t port_ = 0;
  std::string dir_;
  std::vector<std::pair<void*, size_t>> maps_;
};

}  // namespace testkit
