// servo: the panel's first program. Prepares the board, then runs the state
// loop for ever; it ends only when start-up cannot go on.
#include <cstdio>

#include "servo/lock.h"
#include "servo/process.h"
#include "servo/servo.h"

int main() {
  // The console is often a file: one line at a time, so nothing waits in a
  // buffer and the programs started through the shell inherit none.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // One servo per application directory.
  if (servo::take_servo_lock() != 0) return 1;
  servo::servo_load_config(servo::kServoConfigFile);
  const int status = servo::servo_startup();
  if (status != 0) return status;
  for (;;) servo::servo_loop_pass();
}
