// Version checks made before each launch.
#pragma once

namespace servo {

// 0 fine, 1 or 2: the gui version word is too low for the board.
int CheckGuiVersion();
// Stores the user-data version (project format version + 100) when it changed.
void SetUserDatVersion();

}  // namespace servo
