#include "servo/usb.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "board/PanelPath.h"

namespace {

bool haveFrame = false;
std::string lastFrame;

}  // namespace

int is_suspend() {
  const int fd = open(board::sysPath("/proc/driver/udc").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::printf("Proc File open error\n");
    std::fflush(stdout);
    return 0;
  }
  char buf[256];
  size_t got = 0;
  while (got < sizeof buf) {
    const ssize_t n = read(fd, buf + got, sizeof buf - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  // The frame number: 5 characters from 5 bytes after "ufnr". A text without
  // a whole one tells nothing: active, and the stored number stays.
  const std::string_view text(buf, got);
  const size_t at = text.find("ufnr");
  if (at == std::string_view::npos || at + 10 > got) return 0;
  const std::string_view frame = text.substr(at + 5, 5);
  if (haveFrame && frame == lastFrame) return 1;
  haveFrame = true;
  lastFrame = std::string(frame);
  return 0;
}

void reset_is_suspend() {
  haveFrame = false;
  lastFrame.clear();
}
