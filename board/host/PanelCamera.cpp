// The V4L2 camera stand-in: a description file per device, faults used up as
// they apply, buffers in one memory file per open device as a driver keeps
// them, colour-bar frames and one log of both devices.
#include "board/PanelCamera.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <utility>

#include "board/FdWrite.h"
#include "board/PanelErrno.h"
#include "board/PanelPath.h"
#include "board/host/HostRoot.h"

namespace board {
namespace {

constexpr uint32_t kDefaultCaps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
constexpr uint32_t kMaxSide = 4096;
constexpr uint32_t kMaxBuffers = 64;
// With kMaxBuffers this bounds one memory file to 64 * 16 MiB = 1 GiB, so buffer offsets fit 32
// bits.
constexpr uint32_t kMaxBufLen = 16u << 20;
constexpr uint32_t kPage = 4096;
// Neither a positive errno value nor the -1 of a failed call, so the three can share one int.
constexpr int kTimeout = -2;  // a fault answer of select: no frame

// What the description file asks for, with defaults for what it leaves out. The has flags tell a
// value that was not given from a given 0, so a file can force a zero size, count or index.
struct Description {
  uint32_t caps = kDefaultCaps;
  uint32_t width = 0, height = 0;  // 0: as asked
  bool hasBpl = false, hasSize = false, hasBuffers = false, hasIndex = false, hasBytes = false;
  uint32_t bpl = 0, size = 0, buffers = 0, index = 0, bytes = 0;
  std::vector<uint32_t> buflen;
};

// offset is the place in the device's memory file and also the key by which cameraMap finds the
// buffer. queued is true exactly while the index stands in Device::queue; code that changes one
// must change the other.
struct Buffer {
  uint32_t length = 0;
  uint32_t offset = 0;
  bool queued = false;
};

// Settled in cameraOpen by which file exists. It decides the answer to a known request: kV4l2
// handles it, kV4l1 refuses with EINVAL, kPlain with ENOTTY.
enum class Kind { kV4l2, kV4l1, kPlain };

// State of one open camera, reached through devices under devMutex. It owns memFd and mem but has
// no destructor to free them, so releaseBuffers must run before an entry is dropped.
struct Device {
  std::string path;  // the system path, for the log
  std::string host;  // "<root>/dev/videoN"
  Kind kind = Kind::kPlain;
  Description d;
  // All zero until S_FMT. REQBUFS before that gives buffers of length 0 unless the description has
  // a buflen line.
  v4l2_pix_format fmt{};
  std::vector<Buffer> buffers;
  std::deque<uint32_t> queue;
  int memFd = -1;
  unsigned char* mem = nullptr;  // the driver's own view of every buffer
  size_t memLen = 0;
  bool streaming = false;
  uint32_t sequence = 0;
};

// Guards both maps and the devices in them. It is held for a whole call, the rewrite of the faults
// file included, so two threads of this program cannot take the same use of a fault.
std::mutex devMutex;
// Never destroyed: a thread may still close its camera at exit.
std::map<int, Device>& devices = *new std::map<int, Device>;
// Kept apart from devices because a mapping may outlive its camera: cameraUnmap gets no
// descriptor, yet needs the path for its faults and log lines.
std::map<void*, std::string>& mappings = *new std::map<void*, std::string>;  // address -> path

bool fileExists(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

void logLine(const std::string& path, const std::string& what) {
  const std::string dir = host::boardStateDir();
  if (dir.empty()) return;
  host::appendToLog(dir + "/camera.log", path + " " + what + "\n");
}

// The error names a faults file may use, and those the log shows. A fault line with another name
// is passed over; another error is logged as "E?".
const struct {
  const char* name;
  int value;
} kErrnos[] = {{"EINVAL", EINVAL}, {"EIO", EIO},       {"EAGAIN", EAGAIN}, {"EINTR", EINTR},
               {"ENOMEM", ENOMEM}, {"EBUSY", EBUSY},   {"EACCES", EACCES}, {"ENODEV", ENODEV},
               {"EBADF", EBADF},   {"ENOTTY", ENOTTY}, {"ENOENT", ENOENT}};

const char* errnoName(int e) {
  for (const auto& x : kErrnos)
    if (x.value == e) return x.name;
  return "E?";
}

// Base 0 takes decimal, hex and octal: "0x10" is 16 and "010" is 8. The test of the first byte
// refuses signs, since strtoull would accept "-1" and wrap it. Trailing bytes or a value above 32
// bits refuse the word too, and *out is then left alone.
bool parseNumber(const std::string& w, uint32_t* out) {
  if (w.empty() || w[0] < '0' || w[0] > '9') return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(w.c_str(), &end, 0);
  if (errno != 0 || *end != 0 || v > 0xFFFFFFFFull) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

// Takes one key and its numbers per line. Reading stops at the first word that is no number, so
// "size 640 480 wide" still counts as a size. Lines without a number, with an unknown key or with
// a size out of range are ignored, and a later line replaces an earlier one of the same key.
Description readDescription(const std::string& file) {
  Description d;
  std::istringstream in(host::readSmallFile(file));
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string word;
    if (!(words >> word)) continue;
    std::vector<uint32_t> v;
    for (std::string w; words >> w;) {
      uint32_t x = 0;
      if (!parseNumber(w, &x)) break;
      v.push_back(x);
    }
    if (v.empty()) continue;
    if (word == "caps") {
      d.caps = v[0];
    } else if (word == "size" && v.size() >= 2 && v[0] > 0 && v[0] <= kMaxSide && v[1] > 0 && v[1] <= kMaxSide) {
      d.width = v[0];
      d.height = v[1];
    } else if (word == "bytesperline") {
      d.hasBpl = true, d.bpl = v[0];
    } else if (word == "sizeimage") {
      d.hasSize = true, d.size = v[0];
    } else if (word == "buffers") {
      // "buffers 0" is kept as 0: REQBUFS then succeeds and grants none.
      d.hasBuffers = true, d.buffers = v[0] < kMaxBuffers ? v[0] : kMaxBuffers;
    } else if (word == "buflen") {
      for (uint32_t& x : v) x = x < kMaxBufLen ? x : kMaxBufLen;
      d.buflen = v;
    } else if (word == "dqindex") {
      d.hasIndex = true, d.index = v[0];
    } else if (word == "dqbytes") {
      d.hasBytes = true, d.bytes = v[0];
    }
  }
  return d;
}

// Takes one use of the first fault for what: its answer (an errno value or
// kTimeout), 0 when none is left.
int takeFault(const std::string& host, const char* what) {
  const std::string file = host + ".v4l2.faults";
  const std::string text = host::readSmallFile(file);
  if (text.empty()) return 0;
  std::istringstream in(text);
  std::string out;
  int answer = 0;
  // A line is a name, an error and an optional count or "always"; no count means one use. "DQBUF
  // EIO 2" answers EIO and is written back as "DQBUF EIO 1", and the next use removes it. Once an
  // answer is found the other lines are copied as they are, and a line that cannot be understood
  // is also kept.
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string name, value, count;
    words >> name >> value >> count;
    if (answer == 0 && name == what && !value.empty()) {
      // "timeout" has a meaning for select alone; for another name it stays 0 and the line is
      // passed over.
      int a = value == "timeout" && name == "select" ? kTimeout : 0;
      for (const auto& x : kErrnos)
        if (value == x.name) a = x.value;
      uint32_t n = 1;
      const bool always = count == "always";
      if (a != 0 && (always || count.empty() || (parseNumber(count, &n) && n > 0))) {
        answer = a;
        if (!always && --n == 0) continue;  // used up: the line goes
        if (!always) line = name + " " + value + " " + std::to_string(n);
      }
    }
    out += line + "\n";
  }
  if (answer != 0) {
    // Written beside the file and renamed over it, so a reader sees the old list or the new one,
    // never half of it. If that fails the old list stays, and the same fault applies again.
    const std::string tmp = file + ".tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
      const bool ok = writeAll(fd, out.data(), out.size());
      ::close(fd);
      if (!ok || ::rename(tmp.c_str(), file.c_str()) != 0) ::unlink(tmp.c_str());
    }
  }
  return answer;
}

// A fault for what on dev: -1 with errno set and a log line, else 0.
int fault(Device& dev, const char* what) {
  const int a = takeFault(dev.host, what);
  // kTimeout goes back as it is, with no errno and no log line. takeFault gives it for "select"
  // only, so cameraWait is the one caller that has to expect it.
  if (a == 0 || a == kTimeout) return a;
  logLine(dev.path, std::string(what) + " " + errnoName(a));
  errno = a;
  return -1;
}

// Sets errno after the log line, because the file calls of the logging may change it. The constant
// -1 lets a caller log, set errno and return in one statement.
int fail(const Device& dev, const char* what, int err) {
  logLine(dev.path, std::string(what) + " " + errnoName(err));
  errno = err;
  return -1;
}

// Copes with a device that has no buffers or only some of the steps done, so the failure paths of
// requestBuffers use it too. Mappings handed out by cameraMap stay valid: a shared mapping keeps
// the memory file alive after its descriptor is closed.
void releaseBuffers(Device& dev) {
  if (dev.mem != nullptr) ::munmap(dev.mem, dev.memLen);
  if (dev.memFd >= 0) ::close(dev.memFd);
  dev.mem = nullptr;
  dev.memLen = 0;
  dev.memFd = -1;
  dev.buffers.clear();
  dev.queue.clear();
  dev.streaming = false;
}

// The sum is made in 64 bits so it cannot wrap. 614400 is 150 pages and stays as it is, 614401
// becomes 618496, and 0 stays 0.
uint32_t pageRound(uint32_t n) { return static_cast<uint32_t>((uint64_t{n} + kPage - 1) / kPage * kPage); }

// The eight bars in YUYV, one row of width pixels.
std::vector<unsigned char> barRow(uint32_t width) {
  static const unsigned char kBars[8][3] = {{235, 128, 128}, {210, 16, 146}, {170, 166, 16}, {145, 54, 34},
                                            {106, 202, 222}, {81, 90, 240},  {41, 240, 110}, {16, 128, 128}};
  std::vector<unsigned char> row(size_t{width} * 2);
  // Two pixels share four bytes, hence the step of 2; with an odd width the last pixel stays zero.
  // The bar is x * 8 / width: at width 640, x = 80 starts bar 1 and x = 638 is still in bar 7, so
  // the index stays inside the table.
  for (uint32_t x = 0; x + 1 < width; x += 2) {
    const unsigned char* c = kBars[x * 8 / width];
    unsigned char* p = &row[size_t{x} * 2];
    p[0] = c[0], p[1] = c[1], p[2] = c[0], p[3] = c[2];
  }
  return row;
}

void fillFrame(Device& dev, const Buffer& b) {
  const size_t frame = size_t{dev.fmt.width} * dev.fmt.height * 2;
  // The shorter of buffer and picture, so a small buflen cuts the frame instead of writing into
  // the next buffer.
  const size_t n = b.length < frame ? b.length : frame;
  unsigned char* out = dev.mem + b.offset;
  const std::vector<unsigned char> row = barRow(dev.fmt.width);
  for (size_t done = 0; done < n && !row.empty(); done += row.size())
    std::memcpy(out + done, row.data(), n - done < row.size() ? n - done : row.size());
  const uint32_t seq = dev.sequence;
  // The frame number replaces the first four bytes, low byte first, so that frames with the same
  // bars can be told apart: frame 258 starts 02 01 00 00.
  for (size_t i = 0; i < 4 && i < n; ++i) out[i] = static_cast<unsigned char>(seq >> (8 * i));
}

int queryCap(Device& dev, v4l2_capability* cap) {
  std::memset(cap, 0, sizeof *cap);
  std::snprintf(reinterpret_cast<char*>(cap->driver), sizeof cap->driver, "standin");
  std::snprintf(reinterpret_cast<char*>(cap->card), sizeof cap->card, "camera stand-in");
  std::snprintf(reinterpret_cast<char*>(cap->bus_info), sizeof cap->bus_info, "host");
  cap->version = 0x00060100;
  cap->capabilities = dev.d.caps;
  // In V4L2 a program reads device_caps only when capabilities has V4L2_CAP_DEVICE_CAPS, and that
  // bit itself does not belong in device_caps.
  cap->device_caps = dev.d.caps & ~V4L2_CAP_DEVICE_CAPS;
  logLine(dev.path, "QUERYCAP");
  return 0;
}

// Changes the caller's structure in place, as a driver does, so the caller must read back what it
// was given. Buffers that exist keep their length; the new sizeimage counts from the next REQBUFS.
int setFormat(Device& dev, v4l2_format* f) {
  if (f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return fail(dev, "S_FMT", EINVAL);
  if (dev.streaming) return fail(dev, "S_FMT", EBUSY);
  v4l2_pix_format& p = f->fmt.pix;
  if (dev.d.width != 0) {
    p.width = dev.d.width;
    p.height = dev.d.height;
  }
  if (p.width == 0 || p.width > kMaxSide || p.height == 0 || p.height > kMaxSide) return fail(dev, "S_FMT", EINVAL);
  p.bytesperline = dev.d.hasBpl ? dev.d.bpl : p.width * 2;
  // 64 bits, because bytesperline can be any 32-bit number from the description; a product too
  // large is held at the maximum. 640x480 without overrides gives 1280 and 614400.
  const uint64_t size = uint64_t{p.bytesperline} * p.height;
  p.sizeimage = dev.d.hasSize ? dev.d.size : size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
  dev.fmt = p;
  logLine(dev.path, "S_FMT " + std::to_string(p.width) + "x" + std::to_string(p.height) + " bytesperline " +
                        std::to_string(p.bytesperline) + " sizeimage " + std::to_string(p.sizeimage));
  return 0;
}

int requestBuffers(Device& dev, v4l2_requestbuffers* r) {
  if (r->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || r->memory != V4L2_MEMORY_MMAP) return fail(dev, "REQBUFS", EINVAL);
  if (dev.streaming) return fail(dev, "REQBUFS", EBUSY);
  const uint32_t asked = r->count;
  // The old set goes before the new one is made, so a count of 0 just frees, and a request that
  // fails later leaves the device with no buffers.
  releaseBuffers(dev);
  // A described count replaces the one asked for and may be smaller or larger, so the caller has
  // to use the count it gets back.
  uint32_t count = asked == 0 ? 0 : dev.d.hasBuffers ? dev.d.buffers : asked;
  if (count > kMaxBuffers) count = kMaxBuffers;
  uint64_t total = 0;
  for (uint32_t i = 0; i < count; ++i) {
    Buffer b;
    // The last buflen value serves all further buffers. "buflen 4096 8192" with four buffers gives
    // lengths 4096, 8192, 8192, 8192 at offsets 0, 4096, 12288, 20480.
    if (dev.d.buflen.empty())
      b.length = dev.fmt.sizeimage < kMaxBufLen ? dev.fmt.sizeimage : kMaxBufLen;
    else
      b.length = dev.d.buflen[i < dev.d.buflen.size() ? i : dev.d.buflen.size() - 1];
    b.offset = static_cast<uint32_t>(total);
    // Adding whole pages keeps the next offset a multiple of the page size, which the mmap in
    // cameraMap requires.
    total += pageRound(b.length);
    dev.buffers.push_back(b);
  }
  // mmap refuses a length of 0, so a set of empty buffers has no memory file and mem stays null.
  if (total > 0) {
    dev.memFd = ::memfd_create("camera-standin", MFD_CLOEXEC);
    if (dev.memFd < 0 || ::ftruncate(dev.memFd, static_cast<off_t>(total)) != 0) {
      releaseBuffers(dev);
      return fail(dev, "REQBUFS", ENOMEM);
    }
    void* m = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, dev.memFd, 0);
    if (m == MAP_FAILED) {
      releaseBuffers(dev);
      return fail(dev, "REQBUFS", ENOMEM);
    }
    dev.mem = static_cast<unsigned char*>(m);
    dev.memLen = total;
  }
  r->count = count;
  logLine(dev.path, "REQBUFS " + std::to_string(asked) + " -> " + std::to_string(count));
  return 0;
}

int queryBuffer(Device& dev, v4l2_buffer* b) {
  if (b->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || b->index >= dev.buffers.size()) return fail(dev, "QUERYBUF", EINVAL);
  const Buffer& x = dev.buffers[b->index];
  b->memory = V4L2_MEMORY_MMAP;
  b->length = x.length;
  b->m.offset = x.offset;
  b->flags = x.queued ? V4L2_BUF_FLAG_QUEUED : 0;
  logLine(dev.path, "QUERYBUF " + std::to_string(b->index) + " length " + std::to_string(x.length) + " offset " +
                        std::to_string(x.offset));
  return 0;
}

// May come before STREAMON. Refusing a buffer that is already queued keeps an index from standing
// in the queue twice.
int queueBuffer(Device& dev, v4l2_buffer* b) {
  if (b->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || b->memory != V4L2_MEMORY_MMAP || b->index >= dev.buffers.size() ||
      dev.buffers[b->index].queued)
    return fail(dev, "QBUF", EINVAL);
  dev.buffers[b->index].queued = true;
  dev.queue.push_back(b->index);
  logLine(dev.path, "QBUF " + std::to_string(b->index));
  return 0;
}

// No thread or timer makes frames: the picture is drawn here, into the buffer queued longest, at
// the moment it is asked for. The buffer then stays with the caller until the next QBUF.
int dequeueBuffer(Device& dev, v4l2_buffer* b) {
  if (b->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || !dev.streaming) return fail(dev, "DQBUF", EINVAL);
  // Does not block when nothing is queued, as on a camera opened with O_NONBLOCK.
  if (dev.queue.empty()) return fail(dev, "DQBUF", EAGAIN);
  const uint32_t i = dev.queue.front();
  dev.queue.pop_front();
  Buffer& x = dev.buffers[i];
  x.queued = false;
  fillFrame(dev, x);
  std::memset(b, 0, sizeof *b);
  b->type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  b->memory = V4L2_MEMORY_MMAP;
  // The description can make the answer lie, in the index or in bytesused below, to try how a
  // program takes bad values from a driver. The frame still went into buffer i.
  b->index = dev.d.hasIndex ? dev.d.index : i;
  b->bytesused = dev.d.hasBytes ? dev.d.bytes : dev.fmt.sizeimage;
  b->length = x.length;
  b->m.offset = x.offset;
  b->sequence = dev.sequence;
  b->field = V4L2_FIELD_INTERLACED;
  logLine(dev.path, "DQBUF " + std::to_string(b->index) + " frame " + std::to_string(dev.sequence));
  ++dev.sequence;
  return 0;
}

int stream(Device& dev, const int* type, bool on) {
  const char* what = on ? "STREAMON" : "STREAMOFF";
  if (type == nullptr || *type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return fail(dev, what, EINVAL);
  if (on && dev.buffers.empty()) return fail(dev, what, EINVAL);
  dev.streaming = on;
  // Stopping takes the buffers out of the queue but keeps their memory, so they must be queued
  // again before the next start. The frame number goes on from where it was.
  if (!on) {
    for (Buffer& b : dev.buffers) b.queued = false;
    dev.queue.clear();
  }
  logLine(dev.path, what);
  return 0;
}

struct RequestName {
  unsigned long request;
  const char* name;
};
// The requests handle accepts, with the names used in the log and the faults file. A new request
// needs an entry here as well as a case in handle, or it is refused with ENOTTY.
const RequestName kRequests[] = {{VIDIOC_QUERYCAP, "QUERYCAP"}, {VIDIOC_CROPCAP, "CROPCAP"},
                                 {VIDIOC_S_CROP, "S_CROP"},     {VIDIOC_S_FMT, "S_FMT"},
                                 {VIDIOC_REQBUFS, "REQBUFS"},   {VIDIOC_QUERYBUF, "QUERYBUF"},
                                 {VIDIOC_QBUF, "QBUF"},         {VIDIOC_DQBUF, "DQBUF"},
                                 {VIDIOC_STREAMON, "STREAMON"}, {VIDIOC_STREAMOFF, "STREAMOFF"}};

int handle(Device& dev, unsigned long request, void* arg) {
  const char* name = nullptr;
  for (const RequestName& r : kRequests)
    if (r.request == request) name = r.name;
  if (name == nullptr) return fail(dev, ("request " + std::to_string(request)).c_str(), ENOTTY);
  if (dev.kind != Kind::kV4l2) return fail(dev, name, dev.kind == Kind::kV4l1 ? EINVAL : ENOTTY);
  if (arg == nullptr) return fail(dev, name, EFAULT);
  // Comes after the checks above, so a request refused there uses up no fault, and before the
  // handlers, so a fault hides an argument they would refuse.
  if (fault(dev, name) != 0) return -1;
  switch (request) {
    case VIDIOC_QUERYCAP: return queryCap(dev, static_cast<v4l2_capability*>(arg));
    case VIDIOC_CROPCAP: {
      auto* c = static_cast<v4l2_cropcap*>(arg);
      if (c->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return fail(dev, name, EINVAL);
      // Comes from the description or is 640x480; a size set by S_FMT has no effect here.
      const int32_t w = static_cast<int32_t>(dev.d.width != 0 ? dev.d.width : 640);
      const int32_t h = static_cast<int32_t>(dev.d.height != 0 ? dev.d.height : 480);
      c->bounds = c->defrect = {0, 0, static_cast<uint32_t>(w), static_cast<uint32_t>(h)};
      c->pixelaspect = {1, 1};
      logLine(dev.path, name);
      return 0;
    }
    // Accepted and logged only: neither the format nor the frames change.
    case VIDIOC_S_CROP: {
      const auto* c = static_cast<const v4l2_crop*>(arg);
      logLine(dev.path, std::string(name) + " " + std::to_string(c->c.width) + "x" + std::to_string(c->c.height));
      return 0;
    }
    case VIDIOC_S_FMT: return setFormat(dev, static_cast<v4l2_format*>(arg));
    case VIDIOC_REQBUFS: return requestBuffers(dev, static_cast<v4l2_requestbuffers*>(arg));
    case VIDIOC_QUERYBUF: return queryBuffer(dev, static_cast<v4l2_buffer*>(arg));
    case VIDIOC_QBUF: return queueBuffer(dev, static_cast<v4l2_buffer*>(arg));
    case VIDIOC_DQBUF: return dequeueBuffer(dev, static_cast<v4l2_buffer*>(arg));
    case VIDIOC_STREAMON: return stream(dev, static_cast<const int*>(arg), true);
    case VIDIOC_STREAMOFF: return stream(dev, static_cast<const int*>(arg), false);
    default: return fail(dev, name, ENOTTY);
  }
}

}  // namespace

// 1 when a description file stands beside the path, 0 when only the path itself exists, -1 with
// errno from stat when neither does. Opens nothing and uses up no fault.
int cameraNodeKind(const char* path) {
  if (path == nullptr) {
    errno = EINVAL;
    return -1;
  }
  const std::string host = sysPath(path);
  if (fileExists(host + ".v4l2") || fileExists(host + ".v4l1")) return 1;
  struct stat st {};
  if (::stat(host.c_str(), &st) != 0) return -1;
  return 0;
}

int cameraOpen(const char* path) {
  if (path == nullptr) {
    errno = EINVAL;
    return -1;
  }
  Device dev;
  dev.path = path;
  dev.host = sysPath(path);
  // A ".v4l2" file wins over a ".v4l1" one; with neither, the path itself is opened as a plain
  // file.
  std::string file = dev.host + ".v4l2";
  dev.kind = Kind::kV4l2;
  if (!fileExists(file)) {
    file = dev.host + ".v4l1";
    dev.kind = fileExists(file) ? Kind::kV4l1 : Kind::kPlain;
    if (dev.kind == Kind::kPlain) file = dev.host;
  }
  std::lock_guard<std::mutex> hold(devMutex);
  // Before the open, so a fault leaves no descriptor behind.
  if (fault(dev, "open") != 0) return -1;
  // The descriptor serves as the camera's handle: the system keeps its number unique while it is
  // open, which makes it a fit key for devices.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int e = errno;
    return fail(dev, "open", e);
  }
  // Read once per open, so a changed description counts from the next open, while the faults file
  // is read again at each chance for a fault.
  if (dev.kind == Kind::kV4l2) dev.d = readDescription(file);
  logLine(dev.path, "open");
  devices[fd] = std::move(dev);
  return fd;
}

void cameraClose(int fd) {
  std::lock_guard<std::mutex> hold(devMutex);
  const auto it = devices.find(fd);
  // A descriptor that cameraOpen did not give is left open.
  if (it == devices.end()) return;
  releaseBuffers(it->second);
  logLine(it->second.path, "close");
  // The entry goes before the descriptor is closed and its number can be given out again, all
  // under the lock, so a new camera with that number never meets the old state.
  devices.erase(it);
  ::close(fd);
}

int cameraRequest(int fd, unsigned long request, void* arg) {
  std::lock_guard<std::mutex> hold(devMutex);
  const auto it = devices.find(fd);
  if (it == devices.end()) {
    errno = EBADF;
    return -1;
  }
  return handle(it->second, request, arg);
}

void* cameraMap(int fd, size_t length, uint32_t offset) {
  std::lock_guard<std::mutex> hold(devMutex);
  const auto it = devices.find(fd);
  if (it == devices.end()) {
    errno = EBADF;
    return MAP_FAILED;
  }
  Device& dev = it->second;
  if (fault(dev, "mmap") != 0) return MAP_FAILED;
  const Buffer* b = nullptr;
  // The last match counts. Buffers of length 0 share their offset with the buffer after them, so
  // this finds the one that has pages.
  for (const Buffer& x : dev.buffers)
    if (x.offset == offset) b = &x;
  // The rounded length is the limit, so a buffer of 5000 bytes may be mapped with 8192.
  if (b == nullptr || length == 0 || length > pageRound(b->length)) {
    fail(dev, "mmap", EINVAL);
    return MAP_FAILED;
  }
  // A second view of the memory file behind dev.mem: what fillFrame writes shows up here without a
  // copy.
  void* m = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, dev.memFd, static_cast<off_t>(offset));
  if (m == MAP_FAILED) {
    const int e = errno;
    fail(dev, "mmap", e);
    return MAP_FAILED;
  }
  mappings[m] = dev.path;
  logLine(dev.path, "mmap " + std::to_string(offset) + " " + std::to_string(length));
  return m;
}

int cameraUnmap(void* addr, size_t length) {
  std::lock_guard<std::mutex> hold(devMutex);
  const auto it = mappings.find(addr);
  if (it == mappings.end()) {
    errno = EINVAL;
    return -1;
  }
  // A temporary device with just the path and host that fault and fail need. It never enters
  // devices and owns nothing to release.
  Device dev;
  dev.path = it->second;
  dev.host = sysPath(dev.path);
  // A fault leaves the mapping in place and in the table, so the caller can try again.
  if (fault(dev, "munmap") != 0) return -1;
  if (::munmap(addr, length) != 0) {
    const int e = errno;
    return fail(dev, "munmap", e);
  }
  mappings.erase(it);
  logLine(dev.path, "munmap " + std::to_string(length));
  return 0;
}

// Does not wait: the second argument is unused and the answer comes at once. 1 means DQBUF has a
// buffer to fill, 0 stands for a timeout, -1 for an error. A camera that streams with nothing
// queued gives 0 until a QBUF.
int cameraWait(int fd, int) {
  std::lock_guard<std::mutex> hold(devMutex);
  const auto it = devices.find(fd);
  if (it == devices.end()) {
    errno = EBADF;
    return -1;
  }
  Device& dev = it->second;
  const int f = fault(dev, "select");
  if (f == -1) return -1;
  const bool ready = f != kTimeout && dev.streaming && !dev.queue.empty();
  logLine(dev.path, ready ? "select ready" : "select timeout");
  return ready ? 1 : 0;
}

// Writes the description where cameraOpen looks for it, making missing directories and replacing
// an older file. err may be null. The text is not checked here; readDescription later skips lines
// it cannot use.
int createCameraStandIn(const std::string& path, const std::string& description, std::string* err) {
  const std::string host = sysPath(path);
  const size_t slash = host.rfind('/');
  if (slash != std::string::npos && !host::makeDirs(host.substr(0, slash))) {
    if (err) *err = "cannot make " + host.substr(0, slash);
    return -1;
  }
  const std::string file = host + ".v4l2";
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (err) *err = file + ": " + errnoText(errno);
    return -1;
  }
  const bool ok = writeAll(fd, description.data(), description.size());
  ::close(fd);
  if (!ok) {
    if (err) *err = file + ": short write";
    return -1;
  }
  return 0;
}

// Gives the lines of both cameras, oldest first, or an empty list when there is no log. The log
// keeps a bounded tail, so after a long run the first lines may be gone.
std::vector<std::string> cameraLog() {
  std::vector<std::string> out;
  std::ifstream in(sysPath("/board/camera.log"));
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

}  // namespace board
