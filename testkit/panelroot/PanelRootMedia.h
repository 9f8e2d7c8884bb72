// panelroot DIR media insert sd|usb1|usb2 [--blocks N] [--free N],
// media remove NAME, media busy NAME [--off]: plugs the panel root's
// stand-in media in and out (board/PanelMount.h) while gui runs.
#pragma once
#include <string>
#include <vector>

namespace testkit {

// args: the words after "media". Exit code: 0 done, 1 the root could not be
// written, 2 bad arguments (the usage on stderr).
int mediaCommand(const std::string& appDir, const std::vector<std::string>& args);

}  // namespace testkit
