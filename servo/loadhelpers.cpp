/*
 * Draws the load progress bar, checks servo versions, asks a driver plug-in for its information
 * word, and deletes numbered files from the working directory. The bar keeps its drawn width in
 * bar_filled between calls, so whoever clears the screen must call reset_load_bar before the next
 * draw. The deletions share names_with to find files by prefix.
 */
#include "servo/loadhelpers.h"

#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/VBytes.h"
#include "core/link/PlcDriverAbi.h"
#include "servo/ee.h"
#include "servo/fb.h"
#include "servo/servo.h"
#include "servo/state.h"

namespace servo {

namespace {

constexpr int kBarBorder = 0;
constexpr int kBarEmpty = 0xFFFF;
constexpr int kBarFill = 0;
constexpr int kServoZone = 5001;
constexpr int kServoVersionFloor = 1212;
constexpr int kEeServoVersion = kEeVersion + 8;

int bar_filled = -1;

void remove_servo_bak() { unlink("servo.bak"); }

// The names of the working directory's entries that start with prefix.
std::vector<std::string> names_with(const char* prefix) {
  // The names are gathered before the callers unlink, so the directory does not change while
  // readdir walks it.
  std::vector<std::string> names;
  DIR* d = opendir(".");
  if (d == nullptr) return names;
  const size_t n = std::strlen(prefix);
  while (const dirent* e = readdir(d)) {
    if (std::strncmp(e->d_name, prefix, n) == 0) names.emplace_back(e->d_name);
  }
  closedir(d);
  return names;
}

}  // namespace

void DrawLoadPrjBar(int percent) {
  const int room = bar_width - 2 > 0 ? bar_width - 2 : 0;
  // With bar_width 202 the room is 200, and 50 percent gives a width of 100. The clamps below take
  // in percentages under 0 and over 100.
  long long w = static_cast<long long>(percent) * room / 100;
  if (w < 0) w = 0;
  if (w > room) w = room;
  const int width = static_cast<int>(w);
  if (bar_filled < 0 || width == 0 || width < bar_filled) {
    drawRect(&fb, bar_x, bar_y, bar_width, bar_height, kBarBorder, kBarEmpty);
    bar_filled = 0;
  }
  if (width > bar_filled) {
    fillRect(&fb, bar_x + 1 + bar_filled, bar_y + 1, width - bar_filled, bar_height - 1, kBarFill);
    bar_filled = width;
  }
}

int load_bar_filled() { return bar_filled; }

void reset_load_bar() { bar_filled = -1; }

bool CheckServoVerZone(int v) {
  const int stored = vbytes::loadU16Le(eeprom_shadow + kEeServoVersion);
  // With 10000 stored, 15000 passes (5000 apart) and 15001 does not.
  if (std::abs(stored - v) < kServoZone) return true;
  remove_servo_bak();
  return false;
}

bool CheckServoVersion(int v) {
  const int id = servo_hardware_id();
  if (v > kServoVersionFloor || id < 128 || id > 229) return true;
  remove_servo_bak();
  return false;
}

uint32_t GetPlcDrvInf(const char* name) {
  if (name == nullptr) return 0;
  // Without a "/" dlopen would search the library paths instead of the working directory, hence
  // the "./".
  const std::string path = std::strchr(name, '/') ? std::string(name) : std::string("./") + name;
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) {
    std::printf("so not find\n");
    return 0;
  }
  uint32_t word = 0;
  const auto fn = reinterpret_cast<tn_plc_driver_info_fn>(dlsym(h, "tn_plc_driver_info"));
  if (fn == nullptr) {
    std::printf("didn't find tn_plc_driver_info\n");
  } else {
    fn(&word);
  }
  dlclose(h);
  return word;
}

int Number(const char* name) {
  if (name == nullptr) return 0;
  const char* p = name;
  while (*p && (*p < '0' || *p > '9')) ++p;
  long long v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    v = v * 10 + (*p - '0');
    // Clamping after each digit keeps the next multiplication by 10 far inside long long, however
    // many digits follow.
    if (v > INT_MAX) v = INT_MAX;
  }
  return static_cast<int>(v);
}

int DelFiles(const char* prefix) {
  int failed = 0;
  for (const std::string& n : names_with(prefix)) {
    std::printf("delete macro_name: %s\n", n.c_str());
    if (unlink(n.c_str()) != 0) ++failed;
  }
  return failed;
}

int DelXPlcFiles(int lowest) {
  int failed = 0;
  for (const char* prefix : {"drv_p", "sim_drv_p"}) {
    for (const std::string& n : names_with(prefix)) {
      // "sim_drv_p12.so" gives 12 and goes when lowest is 12 or less; a name without digits counts
      // as 0.
      if (Number(n.c_str()) < lowest) continue;
      std::printf("delete plc_name: %s\n", n.c_str());
      if (unlink(n.c_str()) != 0) ++failed;
    }
  }
  return failed;
}

}  // namespace servo
