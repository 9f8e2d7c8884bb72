// A whole panel on the simulated board: an application directory with the
// programs, the simulated PLC plug-in, FreeType, libmad ("lib/libmad.so"), the fonts and the project,
// and its panel root "sysroot" with every device stand-in; servo started in
// it; clean-up that ends the root's processes by pid and removes the SysV
// objects it made by id.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

namespace testkit {

struct PanelRootOptions {
  int model = 100;          // board model: EEPROM byte 38 and the SRAM size
  std::string project;      // mkproject description (JSON file)
  bool frameBuffer = true;  // false: no "dev/fb0" (servo ends with status 1)
  int webPortFirst = 0;     // web port: the first free one of first..last;
  int webPortLast = 0;      // 0: any free one
  std::string binDir;       // build tree with the programs; empty: this build's
};

class PanelRoot {
 public:
  PanelRoot() = default;
  // Stops what runs in the root; the directory stays.
  ~PanelRoot();
  PanelRoot(const PanelRoot&) = delete;
  PanelRoot& operator=(const PanelRoot&) = delete;

  // Lays out the application directory dir (absolute or relative; it must not
  // exist, be empty, or be an earlier panel root, which is stopped and
  // replaced). False with the reason in err.
  bool make(const std::string& dir, const PanelRootOptions& o, std::string* err);

  const std::string& appDir() const { return dir_; }
  std::string sysroot() const { return dir_ + "/sysroot"; }
  // Board commands servo and gui ran (recorded, not run).
  std::string commandLog() const { return sysroot() + "/board/commands.log"; }
  // The simulated PLC's memory of port 0 (plcmem, testkit::mapPlcsimMemory).
  std::string plcMemory() const { return dir_ + "/plcsim_p0.mem"; }
  std::string consoleLog() const { return console_; }
  int tcpPort() const { return tcp_; }  // plcgate (the project's ip_seg, EEPROM byte 176)
  int udpPort() const { return udp_; }  // PC link (EEPROM byte 178)
  int webPort() const { return web_; }  // web server (home/boa.conf)

  // Starts "./servo" in the application directory, standard output and error
  // to log (default consoleLog "<dir>/console.log"). False with err set.
  bool startServo(std::string* err, const std::string& log = "");
  pid_t servoPid() const { return servo_; }
  // servo's wait status once it ended by itself within timeoutMs; -1 otherwise.
  int waitServoExit(int timeoutMs);
  // The segment and semaphore of the run ("shmid=" and "semid=" of the
  // console, else the command line "./gui 0 SHMID SEMID"); false until known.
  bool ids(int* shmid, int* semid) const;

  // Ends servo, then every process whose working directory is the
  // application directory (gui, plcgate, fbserver, the web server), each by
  // its pid, waits for their end and removes the run's segment and semaphore
  // by id. Safe to call again. Lines of what it did go to report.
  void stop(std::string* report = nullptr);

 private:
  std::string dir_, console_;
  int tcp_ = 0, udp_ = 0, web_ = 0;
  pid_t servo_ = -1;
  bool servoReaped_ = false;
  bool stopped_ = false;
};

// stop() for a root made elsewhere (the panelroot tool's --stop): the ids from
// "<dir>/console.log" and the processes' command lines.
void stopPanelRoot(const std::string& dir, pid_t servoPid, const std::string& consoleLog, std::string* report);

// Pids of the processes whose working directory is dir (this process excluded).
std::vector<pid_t> processesIn(const std::string& dir);
// Whether pid is alive and not an unreaped zombie.
bool processAlive(pid_t pid);
// The words of /proc/<pid>/cmdline; none for a process gone.
std::vector<std::string> processCmdline(pid_t pid);

}  // namespace testkit
