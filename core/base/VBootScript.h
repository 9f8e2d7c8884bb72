// The boot script applies a staged supervisor upgrade ("servo.bak") before it
// starts the supervisor; the runtime makes sure it does at every start.
#pragma once

// Checks "/etc/init.d/rcS" (a panel path) and, where needed, inserts the line
// "mv servo.bak servo" in front of the first "./servo". Returns 1 when it
// rewrote the script, 0 when the line was already there, -1 when there is no
// "./servo" or the script cannot be read or replaced (it is then unchanged).
int SetInitRcs();
