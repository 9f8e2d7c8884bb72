#include "servo/linkcmds.h"

namespace servo {

void install_data_commands() {}

}  // namespace servo
