// servodev ROOT CMD: one of servo's device routines on the panel root ROOT,
// the board model from the root's EEPROM (get_ee_shadow over the stand-ins).
//   text X Y STRING         8 x 8 text, white on black
//   gradient TOP BOTTOM     the vertical RGB565 gradient (16 bpp)
//   cross X Y               a white cross of size 10
//   clear COLOUR            every byte of the frame set to COLOUR
//   calibrate               the touch calibration, repeated until a run passes
//   flash logo|kernel FILE  FILE erased, written and verified into the
//   partition eeprom dump             the 256 bytes in hex gpio get|set N the
//   line's level / the line set serial PORT BITS STOP PARITY   set_Parity on
//   "/dev/PORT"
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "board/PanelEeprom.h"
#include "board/PanelFb.h"
#include "board/PanelPath.h"
#include "servo/calibscreen.h"
#include "servo/ee.h"
#include "servo/fb.h"
#include "servo/gpio.h"
#include "servo/mtd.h"
#include "servo/serial.h"
#include "servo/touchcal.h"

namespace {

using namespace servo;

int usage() {
  std::fputs(
      "usage: servodev ROOT text X Y STRING | gradient TOP BOTTOM | "
      "cross X Y | clear COLOUR | calibrate |\n"
      "                flash logo|kernel FILE | eeprom dump | gpio "
      "get|set N | serial PORT BITS STOP PARITY\n",
      stderr);
  return 2;
}

// Decimal, or hex with 0x.
bool number(const std::string& s, long lo, long hi, long& out) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(s.c_str(), &end, 0);
  if (s.empty() || *end != '\0' || errno != 0 || v < lo || v > hi) return false;
  out = v;
  return true;
}

class Screen {
 public:
  bool open() {
    if (fb_open(&h_) == 1) return true;
    std::fputs("servodev: no frame buffer\n", stderr);
    return false;
  }
  ~Screen() {
    if (h_.mem != reinterpret_cast<unsigned char*>(-1)) board::fbUnmap(h_.mem, h_.offset + h_.fix.smem_len);
    if (h_.fd >= 0) fb_close(&h_);
  }
  fb_handle* get() { return &h_; }

 private:
  fb_handle h_;
};

constexpr int kWhite = 0xFFFF;  // the top entry at 4 and 8 bpp

int draw(const std::string& cmd, const std::vector<std::string>& a) {
  long v[2] = {};
  const size_t want = cmd == "clear" ? 1 : 2;
  if (cmd == "text" ? a.size() != 3 : a.size() != want) return usage();
  for (size_t i = 0; i < want; ++i)
    if (!number(a[i], cmd == "gradient" || cmd == "clear" ? 0 : INT_MIN, cmd == "gradient" ? 0xFFFF : INT_MAX, v[i]))
      return usage();
  Screen s;
  if (!s.open()) return 1;
  const int x = static_cast<int>(v[0]), y = static_cast<int>(v[1]);
  if (cmd == "text") {
    draw_str(s.get(), x, y, a[2].c_str(), kWhite, 0);
  } else if (cmd == "cross") {
    draw_cross(s.get(), x, y, 10, kWhite);
  } else if (cmd == "clear") {
    clr_screen(s.get(), x);
  } else if (FillRect(s.get(), 0, static_cast<uint16_t>(v[0]), static_cast<uint16_t>(v[1])) != 1) {
    std::fputs("servodev: the gradient needs a 16 bpp screen\n", stderr);
    return 1;
  }
  return 0;
}

int calibrate() {
  Screen s;
  if (!s.open()) return 1;
  const TouchCalibScreen cs = fb_calib_screen(s.get(), eeprom_shadow[kEeModel]);
  const int r = touch_calibration(cs, static_cast<int>(s.get()->var.xres), static_cast<int>(s.get()->var.yres));
  std::fflush(stdout);
  return r == 1 ? 0 : 1;
}

int flash(const std::vector<std::string>& a) {
  if (a.size() != 2 || (a[0] != "logo" && a[0] != "kernel")) return usage();
  std::ifstream in(a[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "servodev: cannot read %s\n", a[1].c_str());
    return 1;
  }
  const std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const int r = flash_copy(data.data(), data.size(), a[0] == "logo" ? 1 : 2);
  std::fflush(stdout);
  return r == 0 ? 0 : 1;
}

int eepromDump() {
  for (int row = 0; row < kEeBytes; row += 16) {
    std::printf("%02x:", row);
    for (int i = 0; i < 16; ++i) std::printf(" %02x", eeprom_shadow[row + i]);
    std::printf("\n");
  }
  return 0;
}

int gpio(const std::vector<std::string>& a) {
  long n;
  if (a.size() != 2 || (a[0] != "get" && a[0] != "set") || !number(a[1], 0, INT_MAX, n)) return usage();
  if (a[0] == "set") {
    const int r = set_gpio(static_cast<int>(n));
    std::fflush(stdout);
    return r == 1 ? 0 : 1;
  }
  const int level = read_gpio(static_cast<int>(n));
  if (level < 0) {
    std::fprintf(stderr, "servodev: cannot read GPIO %ld\n", n);
    return 1;
  }
  std::printf("%d\n", level);
  return 0;
}

int serial(const std::vector<std::string>& a) {
  long bits, stop;
  if (a.size() != 4 || a[0].empty() || a[0].find('/') != std::string::npos || !number(a[1], 0, 99, bits) ||
      !number(a[2], 0, 9, stop) || a[3].size() != 1)
    return usage();
  const int fd = servo::OpenDev(("/dev/" + a[0]).c_str());
  if (fd < 0) return 1;
  const int r = servo::set_Parity(fd, static_cast<int>(bits), static_cast<int>(stop), a[3][0]);
  ::close(fd);
  std::fflush(stdout);
  return r == 1 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  const std::string root = argv[1];
  const std::string cmd = argv[2];
  const std::vector<std::string> args(argv + 3, argv + argc);
  const bool drawing = cmd == "text" || cmd == "gradient" || cmd == "cross" || cmd == "clear";
  const bool known = drawing || cmd == "calibrate" || cmd == "flash" || cmd == "eeprom" || cmd == "gpio" ||
                     cmd == "serial";
  if (!known || (cmd == "calibrate" && !args.empty()) || (cmd == "eeprom" && (args.size() != 1 || args[0] != "dump")))
    return usage();

  board::setPanelRoot(root);
  // get_ee_shadow probes the co-processor without limit: one of the two
  // EEPROM paths must be there.
  if (access(board::sysPath(board::kEepromDevice).c_str(), F_OK) != 0 &&
      access(board::sysPath("/dev/i2c").c_str(), F_OK) != 0) {
    std::fprintf(stderr, "servodev: %s has neither dev/eeprom nor dev/i2c\n", root.c_str());
    return 1;
  }
  if (get_ee_shadow() != 1) {
    std::fputs("servodev: the EEPROM could not be read\n", stderr);
    return 1;
  }
  std::fflush(stdout);
  if (drawing) return draw(cmd, args);
  if (cmd == "calibrate") return calibrate();
  if (cmd == "flash") return flash(args);
  if (cmd == "eeprom") return eepromDump();
  if (cmd == "gpio") return gpio(args);
  return serial(args);
}
