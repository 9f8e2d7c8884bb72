// Choosing and opening the project file at start-up.
#pragma once
#include "board/PanelMedia.h"
#include "core/project/VHmiFile.h"

// The chosen file name ("HMI0.hmi", or the setup project in start mode 1).
inline constexpr int kHmiFileNameSize = 32;
extern char HmiFile[kHmiFileNameSize];
// Storage media 1, 2 and 3 (LW10255), as system paths.
inline constexpr const auto& DirName_UsbLocals = board::kMediaRoots;

// The downloaded project on the medium that LW10255 names (the working
// directory for any other value): six tries, each failure followed by a
// storage probe and a 100 ms wait, then "HMI0.hmi" of the working directory.
// Null when nothing opens.
VHmiFile* OpenHmiFile();

// The setup project that the working directory's "idmap" names for this
// board model, in a 32-byte static buffer; null when idmap is missing, has no
// entry for the model, or names a path that leaves the working directory.
const char* getSetupHmiFilename();

// The project-file step of the display device's start: chooses HmiFile by
// the start mode and sets pfile. Raises status 0 when no file opens and
// returns pfile (null then).
VHmiFile* chooseProjectFile();
