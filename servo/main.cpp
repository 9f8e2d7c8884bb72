// servo: the panel's first program. Prepares the board, then runs the state
// loop for ever; it ends only when start-up cannot go on.
#include <fcntl.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "core/link/VPeerRule.h"
#include "servo/hostslave.h"
#include "servo/linkcmds.h"
#include "servo/lock.h"
#include "servo/modescreen.h"
#include "servo/package.h"
#include "servo/pclink.h"
#include "servo/process.h"
#include "servo/servo.h"
#include "servo/soex.h"

int main() {
  // Descriptors 0..2 are never left closed: a package file opened later must
  // not get 0, which the loader's reads take for the in-memory package.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF && open("/dev/null", O_RDWR) < 0) return 1;
  }
  // The console is often a file: one line at a time, so nothing waits in a
  // buffer and the programs started through the shell inherit none.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // One servo per application directory.
  if (servo::take_servo_lock() != 0) return 1;
  servo::servo_load_config(servo::kServoConfigFile);
  // The PC link's UDP peers: the list plcgate reads.
  set_configured_peers(load_peer_list(kPeerListFile, "servo"));
  servo::ServoHooks hooks;
  servo::fill_pclink_hooks(hooks);
  // The mode screens and the pass-through ports.
  servo::fill_state_hooks(hooks);
  // The package loader of state 6.
  servo::fill_package_hooks(hooks);
  // The driver containers of the first launch.
  servo::fill_soex_hooks(hooks);
  servo::set_servo_hooks(hooks);
  // The host-slave service on the links and the audio test's command; a
  // write to a plcgate that went away must not end servo.
  std::signal(SIGPIPE, SIG_IGN);
  servo::fill_hostslave_hooks();
  servo::install_link_commands();
  const int status = servo::servo_startup();
  if (status != 0) return status;
  for (;;) servo::servo_loop_pass();
}
