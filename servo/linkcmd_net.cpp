#include "servo/linkcmds.h"

namespace servo {

void install_net_commands() {}

}  // namespace servo
