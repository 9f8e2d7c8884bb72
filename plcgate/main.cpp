// plcgate <mode> <shmid> <semid>: the communication server. Started by the
// supervisor; runs until it is killed.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "board/PanelHost.h"
#include "board/PanelPath.h"
#include "core/base/VPanelSleep.h"
#include "core/base/VThread.h"
#include "core/link/PlcDriverAbi.h"
#include "core/link/VPeerRule.h"
#include "core/regs/VSignal.h"
#include "plcgate/address_cache.h"
#include "plcgate/plcgate_globals.h"
#include "plcgate/port_thread.h"
#include "plcgate/request_server.h"
#include "plcgate/service_thread.h"

namespace {

constexpr int kListenBacklog = 5;

// Port threads may already run: ending without the exit handlers keeps them
// from meeting objects being destroyed under them.
[[noreturn]] void fail(const char* line) {
  std::printf("%s", line);
  // _exit does not flush stdio buffers, so without this the message could be lost.
  std::fflush(stdout);
  _exit(1);
}

int open_listener(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) fail("Create listen socket error\r");
  const int on = 1;
  // Lets a restarted server bind while connections of the previous run are still in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(board::serverBindAddress());
  // A failed bind is retried once a second without limit, for instance while another process still
  // holds the port. The other socket failures end the program.
  while (bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    std::printf("plcgate: Bind socket error\r");
    std::fflush(stdout);
    panelSleepMs(1000);
  }
  if (listen(fd, kListenBacklog) != 0) fail("plcgate: Listening socket error");
  return fd;
}

// Starts the port thread of one record; the CAN ports share spi_fd, opened
// at the first of them.
void start_port(const VComInfo& rec, int& spi_fd) {
  // These records get no thread, though main has already stored them with com_info_store.
  if (rec.driver_no == VComInfo::kNoDriver || rec.work_mode == 160) return;
  if (rec.work_mode == PLC_WORK_MODE_CAN) {
    // spi_fd belongs to main's loop and is passed by reference, so the descriptor opened for the
    // first CAN port is reused by the later ones.
    if (spi_fd < 0) {
      spi_fd = open(board::sysPath("/dev/spi").c_str(), O_RDWR | O_CLOEXEC);
      if (spi_fd < 0) fail("open error: can't open the spi file! \r\n");
    }
    uint8_t* slot = fill_can_slot(rec, spi_fd);
    if (!slot) return;  // all CAN slots taken; the line is printed
    if (!createThread(nullptr, can_process_thread, slot, 1)) fail("Create thread error\r");
    return;
  }
  // CAN ports have returned above, so this delay spaces out the starts of the remaining ports.
  panelSleepMs(plcgate_times.port_stagger_ms);
  // The thread gets its own heap copy because rec is a local of main's loop and is gone by the
  // next pass. The pointer goes to the thread and is not freed here.
  auto* copy = new (std::nothrow) uint8_t[PLC_LINK_RECORD_SIZE];
  if (!copy) fail("Malloc failed\r");
  rec.store(copy);
  if (!createThread(nullptr, process_thread, copy, 1)) fail("Create thread error\r");
}

}  // namespace

int main(int argc, char** argv) {
  // Line buffering sends out complete lines even when stdout is a pipe. Messages that end in \r do
  // not count as lines, which is why several places flush by hand.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // Blocked before any thread starts, so every thread inherits it: a peer
  // that goes away must not end the server.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

  if (argc < 4) fail("usage: plcgate <mode> <shmid> <semid>\r\n");
  plcgate_mode = std::atoi(argv[1]);
  const int shmid = std::atoi(argv[2]);
  const int semid = std::atoi(argv[3]);
  // Loaded before the ports start, since start_port reads its delay from plcgate_times.
  plcgate_load_config(kPlcgateConfigFile);
  set_configured_peers(load_peer_list(kPeerListFile, "plcgate"));
  if (!links_init()) fail("Malloc failed\r");
  if (!plcgate_attach(shmid, semid)) fail("");

  VSignal sem(semid);
  shm::View& seg = plcgate_segment;
  // The port number, the record count and the pid are handled under one hold, so they belong to
  // the same state of the segment.
  if (sem.wait() != 0) fail("plcgate: semaphore error\r\n");
  const uint16_t port = seg.port();
  std::printf("PORT=%d\r\n", port);
  const int count = plcgate_record_count(seg);
  std::printf("port_num=%d\r\n", count);
  seg.setPlcgatePid(static_cast<int32_t>(getpid()));
  std::printf("Plcgate: pid=%d\r\n", static_cast<int>(getpid()));
  std::printf("plcgate:release sem\r\n");
  sem.release();
  std::printf("plcgate:released\r\n");

  int spi_fd = -1;
  for (int i = 0; i < count; ++i) {
    if (sem.wait() != 0) fail("plcgate: semaphore error\r\n");
    // Copies the record under its own short P ... V. The semaphore is free again before
    // start_port, which may sleep or open a device.
    const VComInfo rec = VComInfo::load(seg.record(static_cast<uint32_t>(i)));
    sem.release();
    // Done before start_port, so the record is in place by the time its thread runs.
    com_info_store(rec);
    std::printf("working_mode=%d\r\n", rec.work_mode);
    std::printf("plc_driver_no=%d\r\n", rec.driver_no);
    start_port(rec, spi_fd);
  }

  // Opened after the port threads are started, so a bind that keeps retrying does not hold back
  // the ports.
  const int listener = open_listener(port);
  if (!createThread(nullptr, service_thread, nullptr, 0)) fail("plcgate:Create thread error\r");

  for (;;) {
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    const int fd = accept4(listener, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
    if (fd < 0) {
      std::printf("Accept error\r");
      std::fflush(stdout);
      std::perror("perror\r\n");
      // Keeps a lasting error, such as running out of descriptors, from turning this loop into a
      // busy spin.
      panelSleepMs(1000);
      continue;
    }
    // The accepted descriptor is handed over here; this loop does not close it.
    start_request_thread(fd, reinterpret_cast<const sockaddr*>(&peer), len, plcgate_semid);
  }
}
