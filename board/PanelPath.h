// Panel root path mapping. Every absolute path the system uses ("/dev/fb0",
// "/var/", "/disk/sd") goes through sysPath before it is opened.
#pragma once
#include <string>
#include <string_view>

namespace board {

// Host: an absolute path becomes panel root + the path after lexical
// normalisation (".." stops at "/", as the kernel does), so no mapped path
// leaves the root; a trailing "/" is kept. "/proc/meminfo" is the host's own
// unless the root holds "proc/meminfo"; every other "/proc" file, such as
// "/proc/partitions" and "/proc/driver/udc", is the root's only (missing
// when the root has none). Relative paths come back unchanged
// (they are relative to the application directory, the working directory).
// Target: the path unchanged.
std::string sysPath(std::string_view path);

// Host: sets the panel root (made absolute against the working directory);
// an empty dir (or "/") returns to the default, "sysroot" under the working
// directory at the next use. Tests set it before they start threads. Target: ignored.
void setPanelRoot(std::string_view dir);

// Host: the absolute panel root without a trailing "/". Target: "/".
std::string panelRoot();

}  // namespace board
