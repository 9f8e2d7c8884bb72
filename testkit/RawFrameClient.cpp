/*
 * Builds request frames and exchanges them over one blocking TCP socket, with time limits on
 * connecting and reading. The static builders only return bytes, so a test can join, damage or
 * split a frame before sending it. Received bytes gather in rx_, since one read may hold part of a
 * frame or several; recvFrame takes one frame from the front and leaves the rest for the next
 * call. Closing or reconnecting drops both the descriptor and those leftovers.
 */
#include "testkit/RawFrameClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "core/link/VLinkFrame.h"

namespace testkit {

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0 because a negative time-out would make poll wait forever.
int msLeft(Clock::time_point end) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

RawFrameClient::~RawFrameClient() { close(); }

// Can be called repeatedly: fd_ becomes -1 after the first call. Clearing rx_ keeps bytes of an
// old connection out of the next one.
void RawFrameClient::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  rx_.clear();
}

bool RawFrameClient::connect(const std::string& host, uint16_t port, int timeoutMs) {
  close();
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  if (inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1) return false;
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd_ < 0) return false;
  // The socket starts non-blocking so that poll can bound the wait. Being writable only means the
  // attempt has ended; SO_ERROR tells whether it succeeded.
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    pollfd p{fd_, POLLOUT, 0};
    int err = 0;
    socklen_t len = sizeof err;
    if (errno != EINPROGRESS || poll(&p, 1, timeoutMs) != 1 || getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) != 0 ||
        err != 0) {
      close();
      return false;
    }
  }
  // Back to blocking mode, so that send waits for buffer space instead of failing with EAGAIN.
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
  return true;
}

bool RawFrameClient::send(const Bytes& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // The kernel may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer
    // into an error return, not a SIGPIPE that would end the test process.
    const ssize_t k = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    done += static_cast<size_t>(k);
  }
  return true;
}

bool RawFrameClient::sendSplit(const Bytes& bytes, const std::vector<size_t>& cuts) {
  size_t from = 0;
  for (size_t cut : cuts) {
    // Skips cuts that would give an empty piece or go backwards. Ten bytes with cuts 3, 3, 7 are
    // sent as pieces of 3, 4 and 3.
    if (cut <= from || cut >= bytes.size()) continue;
    if (!send(Bytes(bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(cut)))) return false;
    from = cut;
  }
  return send(Bytes(bytes.begin() + static_cast<long>(from), bytes.end()));
}

// The deadline is fixed once, so a peer that trickles bytes cannot extend the wait. Buffered data
// is checked before polling, so a frame that is already complete returns at once.
Bytes RawFrameClient::recvFrame(int timeoutMs) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (rx_.size() >= VLinkFrame::kHeadBytes) {
      const int size = VLinkFrame::frameSize(rx_.data(), rx_.size());
      // The rejected bytes stay in rx_, so later calls also return empty until the connection is
      // closed.
      if (size < 0) return {};
      if (rx_.size() >= static_cast<size_t>(size)) {
        Bytes f(rx_.begin(), rx_.begin() + size);
        rx_.erase(rx_.begin(), rx_.begin() + size);
        return f;
      }
    }
    pollfd p{fd_, POLLIN, 0};
    if (fd_ < 0 || poll(&p, 1, msLeft(end)) != 1) return {};
    uint8_t buf[4096];
    const ssize_t k = recv(fd_, buf, sizeof buf, 0);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return {};
    rx_.insert(rx_.end(), buf, buf + k);
  }
}

bool RawFrameClient::waitClosed(int timeoutMs, Bytes* before) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    pollfd p{fd_, POLLIN, 0};
    if (fd_ < 0 || poll(&p, 1, msLeft(end)) != 1) return false;
    uint8_t buf[4096];
    const ssize_t k = recv(fd_, buf, sizeof buf, 0);
    if (k < 0 && errno == EINTR) continue;
    // A reset counts as closed too; other errors do not.
    if (k < 0) return errno == ECONNRESET;
    if (k == 0) return true;
    if (before) before->insert(before->end(), buf, buf + k);
  }
}

// The buffer starts at the codec's full size and is then cut to the length that build returns; the
// three builders below work the same way.
Bytes RawFrameClient::frame(uint8_t cmd, const Bytes& body) {
  Bytes out(VLinkFrame::kBufBytes);
  out.resize(VLinkFrame::build(cmd, body.data(), body.size(), out.data(), out.size()));
  return out;
}

Bytes RawFrameClient::addrList(uint8_t cmd, const std::vector<VRegAddr>& addrs) {
  Bytes out(VLinkFrame::kBufBytes);
  out.resize(VLinkFrame::buildAddrList(cmd, addrs.data(), static_cast<int>(addrs.size()), out.data(), out.size()));
  return out;
}

Bytes RawFrameClient::addrRequest(uint8_t cmd, const VRegAddr& a) {
  Bytes out(VLinkFrame::kBufBytes);
  out.resize(VLinkFrame::buildAddrRequest(cmd, a, out.data(), out.size()));
  return out;
}

Bytes RawFrameClient::write(const VRegAddr& a, const Bytes& data) {
  Bytes out(VLinkFrame::kBufBytes);
  out.resize(VLinkFrame::buildWrite(a, data.data(), data.size(), out.data(), out.size()));
  return out;
}

// The body is the address in the first 16 bytes, then the operation.
Bytes RawFrameClient::rmw(uint8_t cmd, const VRegAddr& a, const rw_operation& op) {
  Bytes body(16 + rw_operation::kBytes);
  a.store(body.data());
  op.store(body.data() + 16);
  return frame(cmd, body);
}

Bytes RawFrameClient::merged(std::initializer_list<Bytes> frames) {
  Bytes out;
  for (const Bytes& f : frames) out.insert(out.end(), f.begin(), f.end());
  return out;
}

// Adding one always changes the last byte, as FF wraps to 00. An empty frame is returned as it is.
Bytes RawFrameClient::wrongSum(Bytes f) {
  if (!f.empty()) f.back() = static_cast<uint8_t>(f.back() + 1);
  return f;
}

// The length sits in bytes 8 and 9, low byte first: 0x0102 is stored as 02 01. The check byte is
// not recomputed, and input shorter than a head is left alone.
Bytes RawFrameClient::withLength(Bytes f, uint16_t L) {
  if (f.size() >= VLinkFrame::kHeadBytes) {
    f[8] = static_cast<uint8_t>(L);
    f[9] = static_cast<uint8_t>(L >> 8);
  }
  return f;
}

Bytes RawFrameClient::unknownCommand(uint8_t cmd) { return frame(cmd, Bytes{0, 1, 2}); }

}  // namespace testkit
