/*
 * Turns screen points into raw touch samples and writes them to a panel root's FIFO.
 * TouchMapping::load reads the calibration matrix and the driver state; forward applies driver
 * scaling and then the matrix, while inverse estimates the way back and checks candidates against
 * forward. TouchFeed owns its descriptor, and open must succeed before send. The calibration
 * writer and makeTouchFifo find paths through board::sysPath, whereas load and open take the root
 * as an argument.
 */
#include "testkit/touch/TouchFeed.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "board/PanelEeprom.h"
#include "board/PanelPath.h"
#include "testkit/SramFixture.h"

namespace testkit {
namespace {

// A file that cannot be opened reads as an empty string, so matrixFrom rejects it by its size.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool writeAt(const std::string& path, long offset, const std::vector<uint8_t>& bytes) {
  // Without O_CREAT a missing file fails here; without O_TRUNC the bytes around the record
  // survive.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const ssize_t n = pwrite(fd, bytes.data(), bytes.size(), offset);
  ::close(fd);
  return n == static_cast<ssize_t>(bytes.size());
}

// The record's matrix from a stand-in file, when it holds the bytes.
bool matrixFrom(const std::string& path, VMatrix& m) {
  const std::string b = readFile(path);
  // The whole record must be present although only its matrix is read: 40 bytes at 96 need a file
  // of 136. On false m is untouched, so load can try the next file.
  if (b.size() < VTpInfo::kOffset + VTpInfo::kCalibSize) return false;
  m = VTpInfo::loadMatrix(reinterpret_cast<const uint8_t*>(b.data()) + VTpInfo::kOffset + VTpInfo::kMatrixAt);
  return true;
}

}  // namespace

std::vector<uint8_t> identityCalibRecord(int w, int h) {
  VTpInfo rec;
  rec.edge1 = VCalibPoint(0, 0);
  rec.edge2 = VCalibPoint(w, h);
  rec.matrix = VMatrix{1, 0, 0, 0, 1, 0, 1};
  std::vector<uint8_t> bytes(VTpInfo::kCalibSize);
  rec.storeCalib(bytes.data());
  return bytes;
}

bool writeIdentityCalibration(int w, int h) {
  const std::vector<uint8_t> rec = identityCalibRecord(w, h);
  const std::string eeprom = board::sysPath(board::kEepromDevice);
  struct stat st;
  if (stat(eeprom.c_str(), &st) != 0) {
    // The temporary stream closes at the end of this statement, before writeAt opens the file. A
    // failed creation surfaces as a failed writeAt.
    std::ofstream(eeprom, std::ios::binary) << std::string(256, '\0');
  }
  // Both writes are attempted even when the first fails.
  const bool ee = writeAt(eeprom, VTpInfo::kOffset, rec);
  const bool sram = writeAt(sramPath(), VTpInfo::kOffset, rec);
  return ee && sram;
}

bool makeTouchFifo() {
  const std::string path = board::sysPath("/dev/ads7846");
  struct stat st;
  // Something else at the path, such as a regular file, gives false and is left in place.
  if (stat(path.c_str(), &st) == 0) return S_ISFIFO(st.st_mode);
  return mkfifo(path.c_str(), 0600) == 0;
}

TouchMapping TouchMapping::load(const std::string& root) {
  TouchMapping t;
  if (!matrixFrom(root + "/dev/sram-mmap", t.matrix)) matrixFrom(root + "/dev/eeprom", t.matrix);
  board::TouchDriverState::parse(readFile(root + "/dev/ads7846.state"), t.driver);
  return t;
}

VCalibPoint TouchMapping::forward(VCalibPoint raw) const {
  int x = raw.x, y = raw.y;
  driver.scale(x, y);
  VCalibPoint out;
  calibrateCoord(out, VCalibPoint(x, y), matrix);
  return out;
}

// Undoes forward in reverse order, matrix first. With matrix {2, 0, 10, 0, 2, 20, 1} and no
// scaling, screen (110, 60) gives u = 100, v = 40, det = 4 and the estimate (50, 20).
VCalibPoint TouchMapping::inverse(VCalibPoint screen) const {
  // The estimate in doubles: the matrix inverted, then the driver's scaling.
  double sx = screen.x, sy = screen.y;
  const VMatrix& m = matrix;
  const double det = static_cast<double>(m.an) * m.en - static_cast<double>(m.bn) * m.dn;
  // A zero divider or determinant has no inverse; the screen point itself then serves as the
  // estimate.
  if (m.divider != 0 && det != 0) {
    const double u = static_cast<double>(screen.x) * m.divider - m.cn;
    const double v = static_cast<double>(screen.y) * m.divider - m.fn;
    sx = (m.en * u - m.bn * v) / det;
    sy = (m.an * v - m.dn * u) / det;
  }
  // Each axis is undone separately: edges 100 and 900 over width 400 turn 200 into 100 + 200 * 800
  // / 400 = 500. Equal edges or a zero size leave that axis alone.
  if (driver.scaling) {
    if (driver.edge1x != driver.edge2x && driver.width != 0)
      sx = driver.edge1x + sx * (driver.edge2x - driver.edge1x) / driver.width;
    if (driver.edge1y != driver.edge2y && driver.height != 0)
      sy = driver.edge1y + sy * (driver.edge2y - driver.edge1y) / driver.height;
  }
  const auto clamp16 = [](double v) {
    return static_cast<int>(std::lround(std::fmax(-32768.0, std::fmin(32767.0, v))));
  };
  const int ex = clamp16(sx), ey = clamp16(sy);
  // Truncation in both steps: look around the estimate for an exact image.
  constexpr int kReach = 16;
  VCalibPoint best(ex, ey);
  int bestDist = -1;
  for (int dy = -kReach; dy <= kReach; ++dy) {
    for (int dx = -kReach; dx <= kReach; ++dx) {
      const int x = ex + dx, y = ey + dy;
      if (x < -32768 || x > 32767 || y < -32768 || y > 32767) continue;
      if (!(forward(VCalibPoint(x, y)) == screen)) continue;
      const int d = dx * dx + dy * dy;
      // The strict comparison keeps the first of equally near points, the one with the lowest y,
      // then x.
      if (bestDist < 0 || d < bestDist) {
        bestDist = d;
        best = VCalibPoint(x, y);
      }
    }
  }
  return best;
}

TouchFeed::~TouchFeed() {
  if (fd_ >= 0) ::close(fd_);
}

bool TouchFeed::open(const std::string& root, std::string* error) {
  const std::string path = root + "/dev/ads7846";
  struct stat st;
  // A regular file would also open for writing and collect records nobody reads.
  if (stat(path.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) {
    if (error) *error = "no touch FIFO at " + path;
    return false;
  }
  // Non-blocking: without a reader the open fails (ENXIO) instead of waiting.
  fd_ = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) {
    if (error) {
      *error = errno == ENXIO ? "no reader on " + path + " (is gui running on this root?)"
                              : "cannot open " + path + ": " + std::strerror(errno);
    }
    return false;
  }
  // From here on a full FIFO is waited for.
  const int flags = fcntl(fd_, F_GETFL);
  if (flags >= 0) fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
  return true;
}

bool TouchFeed::send(const board::TouchRecord& r) {
  uint8_t b[board::TouchRecord::kBytes];
  r.store(b);
  // 12 bytes are below PIPE_BUF: the write is whole or fails.
  for (;;) {
    const ssize_t n = ::write(fd_, b, sizeof b);
    if (n == static_cast<ssize_t>(sizeof b)) return true;
    if (n < 0 && errno == EINTR) continue;
    // A vanished reader gets here as EPIPE only if the process ignores SIGPIPE; by default the
    // signal ends it first.
    return false;
  }
}

}  // namespace testkit
