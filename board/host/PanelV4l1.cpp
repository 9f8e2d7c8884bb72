/*
 * Imitates a Video4Linux 1 capture device in memory. Opening reads a description of the steps that
 * should fail and stores a Device under the descriptor; requests and mappings then work on that
 * entry under one mutex. To get a picture, a caller maps the buffer, asks for a frame and then
 * syncs on it. The frame is drawn while it is being asked for, so the sync only checks and clears
 * a mark.
 */
#include "board/PanelV4l1.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "board/PanelPath.h"
#include "board/host/HostRoot.h"

namespace board {
namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kFrames = 2;
constexpr size_t kFrameBytes = size_t{kWidth} * kHeight * 2;

struct Device {
  // Step names from lines such as "fail sync"; a name that no check looks up has no effect.
  std::set<std::string> fails;
  v4l1::video_picture picture{32768, 32768, 32768, 32768, 32768, 16, v4l1::kPaletteRgb565};
  // Frames asked for and not yet synced.
  bool asked[kFrames] = {};
  // Wraps to 0 after 65535, so successive frames differ but don't always count upward.
  uint16_t captures = 0;
  uint8_t* map = nullptr;
  size_t mapBytes = 0;
};

std::mutex devMutex;
std::map<int, Device> devices;  // by descriptor

// Eight vertical bars; the first pixel holds the capture count.
void fillFrame(uint8_t* frame, uint16_t count) {
  static const uint16_t kBars[8] = {0xFFFF, 0xFFE0, 0x07FF, 0x07E0, 0xF81F, 0xF800, 0x001F, 0x0000};
  auto* px = reinterpret_cast<uint16_t*>(frame);
  // x * 8 / 320 picks the bar: pixels 0 to 39 use bar 0, pixel 40 starts bar 1 and pixel 319 falls
  // in bar 7.
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) px[y * kWidth + x] = kBars[x * 8 / kWidth];
  px[0] = count;
}

bool readDescription(const std::string& file, Device* d) {
  std::ifstream in(file);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string kind, what;
    if (words >> kind >> what && kind == "fail") d->fails.insert(what);
  }
  return true;
}

}  // namespace

int v4l1Open(const std::string& path) {
  const std::string host = sysPath(path);
  Device d;
  // The description is required, though it may be empty; without it the path doesn't open.
  if (!readDescription(host + ".v4l1", &d)) return -1;
  const int fd = ::open(host.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return -1;
  std::lock_guard<std::mutex> lock(devMutex);
  devices[fd] = std::move(d);
  return fd;
}

void v4l1Close(int fd) {
  {
    std::lock_guard<std::mutex> lock(devMutex);
    // A descriptor not in the table is left alone, so a repeated close can't hit a reused number.
    // A mapping outlives this call and still needs v4l1Unmap.
    if (devices.erase(fd) == 0) return;
  }
  ::close(fd);
}

int v4l1Request(int fd, unsigned long request, void* arg) {
  std::lock_guard<std::mutex> lock(devMutex);
  const auto it = devices.find(fd);
  if (it == devices.end() || arg == nullptr) return -1;
  Device& d = it->second;
  const auto fails = [&](const char* what) { return d.fails.count(what) != 0; };
  if (request == v4l1::VIDIOCGCAP) {
    if (fails("cap")) return -1;
    v4l1::video_capability c{};
    std::strncpy(c.name, "v4l1 stand-in", sizeof c.name - 1);
    c.type = v4l1::kCaptureType;
    c.channels = 1;
    c.maxwidth = kWidth;
    c.maxheight = kHeight;
    c.minwidth = 32;
    c.minheight = 24;
    std::memcpy(arg, &c, sizeof c);
    return 0;
  }
  if (request == v4l1::VIDIOCGPICT) {
    if (fails("picture")) return -1;
    std::memcpy(arg, &d.picture, sizeof d.picture);
    return 0;
  }
  if (request == v4l1::VIDIOCSPICT) {
    if (fails("setpicture")) return -1;
    std::memcpy(&d.picture, arg, sizeof d.picture);
    return 0;
  }
  if (request == v4l1::VIDIOCGMBUF) {
    if (fails("mbuf")) return -1;
    v4l1::video_mbuf m{};
    m.size = static_cast<int>(kFrameBytes * kFrames);
    m.frames = kFrames;
    // Frames lie back to back. Each takes 320 * 240 * 2 = 153600 bytes, so frame 1 starts at
    // 153600 and the whole buffer is 307200.
    for (int i = 0; i < kFrames; ++i) m.offsets[i] = static_cast<int>(kFrameBytes * static_cast<size_t>(i));
    std::memcpy(arg, &m, sizeof m);
    return 0;
  }
  if (request == v4l1::VIDIOCMCAPTURE) {
    v4l1::video_mmap m;
    std::memcpy(&m, arg, sizeof m);
    if (fails("capture") || m.frame >= kFrames || m.width > kWidth || m.height > kHeight) return -1;
    d.asked[m.frame] = true;
    ++d.captures;
    // Draws only if the mapping reaches the end of this frame; with 153600 bytes mapped, frame 1
    // is accepted but not drawn.
    if (d.map != nullptr && d.mapBytes >= kFrameBytes * (m.frame + 1))
      fillFrame(d.map + kFrameBytes * m.frame, d.captures);
    return 0;
  }
  if (request == v4l1::VIDIOCSYNC) {
    int frame = 0;
    std::memcpy(&frame, arg, sizeof frame);
    if (fails("sync") || frame < 0 || frame >= kFrames || !d.asked[frame]) return -1;
    // One capture satisfies one sync; a second sync fails until the frame is asked for again.
    d.asked[frame] = false;
    return 0;
  }
  return -1;
}

void* v4l1Map(int fd, size_t n) {
  std::lock_guard<std::mutex> lock(devMutex);
  const auto it = devices.find(fd);
  if (it == devices.end() || it->second.fails.count("map") != 0 || n == 0 || n > kFrameBytes * kFrames ||
      it->second.map != nullptr)
    return nullptr;
  // Anonymous memory, as the pixels come from fillFrame and not from the device file; it reads as
  // zeros until a capture.
  void* p = ::mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  it->second.map = static_cast<uint8_t*>(p);
  it->second.mapBytes = n;
  return p;
}

void v4l1Unmap(void* p, size_t n) {
  if (p == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(devMutex);
    // The pointer is cleared before the memory is released, so a capture on another thread can't
    // draw into unmapped pages.
    for (auto& [fd, d] : devices)
      if (d.map == p) d.map = nullptr, d.mapBytes = 0;
  }
  ::munmap(p, n);
}

int createV4l1StandIn(const std::string& path, const std::string& description) {
  const std::string host = sysPath(path);
  const size_t slash = host.rfind('/');
  if (slash != std::string::npos && !host::makeDirs(host.substr(0, slash))) return -1;
  std::ofstream dev(host, std::ios::trunc);
  std::ofstream desc(host + ".v4l1", std::ios::trunc);
  desc << description;
  return dev && desc ? 0 : -1;
}

}  // namespace board
