#include "servo/usb.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "servo/storage.h"

namespace servo {

namespace {

bool haveFrame = false;
std::string lastFrame;

}  // namespace

int is_suspend() {
  char buf[256];
  const int n = read_system_file("/proc/driver/udc", buf, sizeof buf);
  if (n < 0) {
    std::printf("Proc File open error\n");
    std::fflush(stdout);
    return 0;
  }
  const size_t got = static_cast<size_t>(n);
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

}  // namespace servo
