#include "servo/linkcmds.h"

namespace servo {

void install_state_commands() {}

}  // namespace servo
