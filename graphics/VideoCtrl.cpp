/*
 * Selects a video controller for the hardware model and turns changes of channel, picture settings
 * and display rectangle into decoder register writes and device requests. The update methods only
 * store a value and set a bit in the shared updateVideoSign; a later playing() sends what is
 * pending and clears the bits. The base controller serves a single-input decoder, the derived one
 * a four-channel decoder that can also show its inputs together. init() must come first, since it
 * sets the channel count that channel numbers are checked against.
 */
#include "graphics/VideoCtrl.h"

#include <cstdio>

#include "board/PanelI2c.h"
#include "board/PanelVideo.h"
#include "core/base/VPanelSleep.h"
#include "core/base/VTimer.h"
#include "core/dev/VHwInfo.h"
#include "core/dev/VModelTables.h"
#include "core/project/VGlobInfo.h"
#include "graphics/VScreenTrans.h"

VideoCtrl* videoCtl = nullptr;
int VideoCtrl::curVideoChs = 0;
int VideoCtrl::updateVideoSign = 0;

namespace {

// One access: open the bus, select the slave, the writes, an optional
// one-byte read, close. 1 (or the byte read) done, -1 failed.
int i2cAccess(int slave, const uint8_t* const* writes, const int* sizes, int nWrites, bool read) {
  const int fd = board::i2cOpen();
  if (fd < 0) return -1;
  // rc drops to -1 at the first failed step, which ends the writes and skips the read, while the
  // close below still runs. A short write counts as a failure.
  int rc = board::i2cSetSlave(fd, slave) == 0 ? 1 : -1;
  for (int i = 0; i < nWrites && rc >= 0; ++i)
    if (board::i2cWrite(fd, writes[i], sizes[i]) != sizes[i]) rc = -1;
  if (rc >= 0 && read) {
    uint8_t b = 0;
    // The byte comes back as 0 to 255, so 0 is a valid reading and callers must test for a
    // negative result.
    rc = board::i2cRead(fd, &b, 1) == 1 ? b : -1;
  }
  board::i2cClose(fd);
  return rc;
}

uint8_t u8(int v) { return static_cast<uint8_t>(v); }

// One request on the model's decoder device; 1 done.
int decoderRequest(unsigned long request, const void* block, size_t n) {
  const char* path = videoDecoderPath(hwModel());
  const int fd = board::videoOpen(path);
  if (fd < 0) {
    std::printf("open %s failed\n", path);
    return 0;
  }
  const int rc = board::videoRequest(fd, request, block, n);
  board::videoClose(fd);
  if (rc != 0) {
    std::printf("%s request %lu failed\n", path, request);
    return 0;
  }
  return 1;
}

// One switch register per channel on page 1, 8 apart. In normal display channel i's register holds
// 0x80 + i.
constexpr int kQuadSwitchRegs[4] = {0x10, 0x18, 0x20, 0x28};

// Channel switch step 1: the four switch registers' bits 4-5 := 01. 0 when a
// read failed.
int holdSwitch() {
  for (int reg : kQuadSwitchRegs) {
    const int v = tw2835i2c_read(1, reg);
    if (v < 0) {
      std::printf("tw2835: read of page 1 register 0x%02x failed, switch ended\n", reg);
      return 0;
    }
    // Only bits 4-5 change and the rest of the register is kept: 0x82 becomes 0x92.
    tw2835i2c_write(1, reg, (v & ~0x30) | 0x10);
  }
  return 1;
}

}  // namespace

// ---- the controller

VideoCtrl::VideoCtrl() = default;

void VideoCtrl::init() {
  // Once per process in gui; a repeated start-up (tests, render) replaces it.
  delete videoCtl;
  videoCtl = nullptr;
  curVideoChs = videoChannels[hwModel()];
  updateVideoSign = 0;
  // A model without video channels leaves videoCtl null, so users of the pointer have to allow for
  // that.
  if (curVideoChs == 0) return;
  if (hasQuadDecoder(hwModel()))
    videoCtl = new ZelVideoCtrl;
  else
    videoCtl = new VideoCtrl;
}

int VideoCtrl::initDevice() { return hasQuadDecoder(hwModel()) ? init_tw2835() : initVideo(); }

void VideoCtrl::updateChannel(int ch) {
  if (ch < 0 || ch >= curVideoChs || ch == curCh) return;
  curCh = ch;
  updateVideoSign |= kSignChannel;
}

void VideoCtrl::updateDispRect(const VRect& r) {
  if (r == rect) return;
  rect = r;
  updateVideoSign |= kSignRect;
}

void VideoCtrl::setEntry(std::array<int, kEntries>& entries, int v, int sign) {
  // No channel yet: there is no entry to keep the value in.
  if (curCh < 0 || curCh >= kEntries) return;
  // An unchanged value raises no sign, so repeating a setting causes no bus traffic.
  if (entries[static_cast<size_t>(curCh)] == v) return;
  entries[static_cast<size_t>(curCh)] = v;
  updateVideoSign |= sign;
}

void VideoCtrl::updateBrightness(int v) { setEntry(brightness, v, kSignBrightness); }
void VideoCtrl::updateContrast(int v) { setEntry(contrast, v, kSignContrast); }
void VideoCtrl::updateColor(int v) { setEntry(color, v, kSignColor); }

void VideoCtrl::applyRect() {
  if ((updateVideoSign & kSignRect) == 0) return;
  // An empty rectangle sends no request, yet its sign is cleared, so it does not stay pending.
  if (!rect.isEmpty()) adjustVideoRect(rect);
  updateVideoSign &= ~kSignRect;
}

// The channel is switched before the picture settings go out, because the settings are taken from
// the entries of curCh. The rectangle comes last and does not depend on a channel being chosen.
void VideoCtrl::playing() {
  if (updateVideoSign == 0) return;
  if (updateVideoSign & kSignChannel) {
    adjustVideoChannel(curCh);
    updateVideoSign &= ~kSignChannel;
  }
  if (curCh >= 0) {
    const size_t e = static_cast<size_t>(curCh);
    if (updateVideoSign & kSignBrightness) adjustVideoBringhtness(brightness[e]);
    if (updateVideoSign & kSignContrast) adjustVideoContrast(contrast[e]);
    if (updateVideoSign & kSignColor) adjustVideoColor(color[e]);
  }
  updateVideoSign &= ~(kSignBrightness | kSignContrast | kSignColor);
  applyRect();
}

void ZelVideoCtrl::updateChannel(int ch) {
  // Unlike the base class this accepts ch equal to curVideoChs, which stands for all channels
  // together: with a count of 4, 0 to 3 select one input and 4 selects the joint picture.
  if (ch < 0 || ch > curVideoChs || ch == curCh) return;
  curCh = ch;
  updateVideoSign |= kSignChannel;
}

void ZelVideoCtrl::playing() {
  if (updateVideoSign == 0) return;
  if (updateVideoSign & kSignChannel) {
    const uint32_t now = timer_info.load();
    // Too soon after the last switch: it stays pending.
    if (now - switchTick > kSwitchTicks) {
      switchTick = now;
      if (curCh < curVideoChs)
        OnlyOneCh(curCh);
      else
        AllCh();
      updateVideoSign &= ~kSignChannel;
    }
  }
  if (curCh >= 0) {
    // The joint picture has one set of values, kept at kQuadEntry and written to each of channels
    // 0 to 3. For a single channel first and last are equal, so the loops below run once.
    const bool quad = curCh >= curVideoChs;
    const size_t e = static_cast<size_t>(quad ? kQuadEntry : curCh);
    const int first = quad ? 0 : curCh;
    const int last = quad ? 3 : curCh;
    if (updateVideoSign & kSignBrightness)
      for (int ch = first; ch <= last; ++ch) adjustZelVideoBright(ch, brightness[e]);
    if (updateVideoSign & kSignContrast)
      for (int ch = first; ch <= last; ++ch) adjustZelVideoContrast(ch, contrast[e]);
    if (updateVideoSign & kSignColor)
      for (int ch = first; ch <= last; ++ch) adjustZelVideoColor(ch, color[e]);
  }
  updateVideoSign &= ~(kSignBrightness | kSignContrast | kSignColor);
  applyRect();
}

// ---- decoder device requests

int setVideoTeleMode(int standard) { return decoderRequest(board::kVideoSetStandard, &standard, sizeof standard); }

VRect videoRectUnrotated(const VRect& r) {
  // The corner that lands top left once turned: lower left, or upper right
  // on models whose turned screen runs the other way round.
  const VPoint corner = VertModes[hwModel()] == 1 ? VPoint(r.x2, r.y1) : VPoint(r.x1, r.y2);
  const VPoint p = tranVertToHorigCoord(corner);
  // Width and height change places with the turn: an area 200 wide and 100 high comes back 100
  // wide and 200 high.
  return VRect(p.x, p.y, r.height(), r.width());
}

std::array<uint8_t, 12> videoRectRecord(const VRect& r) {
  // Each corner is stored with y before x, and each word low byte first whatever the host's byte
  // order. An x1 of 300 (0x012C) puts 0x2C in byte 2 and 0x01 in byte 3.
  const uint16_t words[6] = {static_cast<uint16_t>(r.y1),
                             static_cast<uint16_t>(r.x1),
                             static_cast<uint16_t>(r.y2),
                             static_cast<uint16_t>(r.x2),
                             30,
                             10};
  std::array<uint8_t, 12> out{};
  for (size_t i = 0; i < 6; ++i) {
    out[2 * i] = static_cast<uint8_t>(words[i] & 0xFF);
    out[2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
  }
  return out;
}

int adjustVideoRect(const VRect& rect) {
  // The decoder works in unturned screen coordinates, so a portrait project's rectangle is
  // converted first.
  const VRect screen = glob_append_info.portrait() != 0 ? videoRectUnrotated(rect) : rect;
  const std::array<uint8_t, 12> record = videoRectRecord(screen);
  return decoderRequest(board::kVideoSetRect, record.data(), record.size());
}

int finishVideo() { return decoderRequest(board::kVideoStop, nullptr, 0); }

// ---- single-input decoder

int write_5150a(int reg, int value) {
  const uint8_t b[2] = {u8(reg), u8(value)};
  const uint8_t* w[1] = {b};
  const int n[1] = {2};
  if (i2cAccess(board::kSingleDecoderSlave, w, n, 1, false) < 0) {
    std::printf("5150a: write of register 0x%02x failed\n", reg & 0xFF);
    return 0;
  }
  return 1;
}

// Sends the register number, then reads one byte before the bus is closed. Returns 0 to 255, or -1
// on failure.
int read_5150a(int reg) {
  const uint8_t r = u8(reg);
  const uint8_t* w[1] = {&r};
  const int n[1] = {1};
  const int v = i2cAccess(board::kSingleDecoderSlave, w, n, 1, true);
  if (v < 0) std::printf("5150a: read of register 0x%02x failed\n", reg & 0xFF);
  return v;
}

int initVideo() {
  // Since each write returns 1 or 0, ok &= keeps a failure in the result while the remaining
  // writes are still attempted.
  int ok = write_5150a(0x05, 0x01);
  ok &= write_5150a(0x05, 0x00);
  // The decoder's reset settles.
  panelSleepMs(1);
  // Registers 0x09, 0x0A and 0x0C are the ones the brightness, colour and contrast functions write
  // later, so running this again replaces settings already sent.
  static const uint8_t kStart[][2] = {{0x03, 0x0D}, {0x04, 0xFC}, {0x0D, 0x40}, {0x09, 0xE0}, {0x0A, 0x48},
                                      {0x0B, 0x00}, {0x0C, 0x20}, {0x28, 0x00}, {0x1B, 0x14}};
  for (const auto& w : kStart) ok &= write_5150a(w[0], w[1]);
  return ok;
}

int adjustVideoBringhtness(int v) { return write_5150a(0x09, v); }
int adjustVideoContrast(int v) { return write_5150a(0x0C, v); }
int adjustVideoColor(int v) { return write_5150a(0x0A, v); }
// The channel number is shifted up by one bit: channel 1 writes 2 to register 0x00.
int adjustVideoChannel(int ch) { return write_5150a(0x00, ch * 2); }

// ---- four-channel decoder

int tw2835i2c_write(int page, int reg, int value) {
  // The page travels in the same message as register and value, so a write does not rely on a page
  // chosen by an earlier access.
  const uint8_t b[3] = {u8(page), u8(reg), u8(value)};
  const uint8_t* w[1] = {b};
  const int n[1] = {3};
  if (i2cAccess(board::kQuadDecoderSlave, w, n, 1, false) < 0) {
    std::printf("tw2835: write of page %d register 0x%02x failed\n", page, reg & 0xFF);
    return 0;
  }
  return 1;
}

int tw2835i2c_read(int page, int reg) {
  const uint8_t p = u8(page);
  const uint8_t r = u8(reg);
  // A read needs two separate one-byte writes, page and then register, within the same opening of
  // the bus.
  const uint8_t* w[2] = {&p, &r};
  const int n[2] = {1, 1};
  const int v = i2cAccess(board::kQuadDecoderSlave, w, n, 2, true);
  if (v < 0) std::printf("tw2835: read of page %d register 0x%02x failed\n", page, reg & 0xFF);
  return v;
}

int WriteTable(int page, int firstReg, const uint8_t* bytes, int n) {
  int ok = 1;
  // Bytes go to consecutive registers, one bus access each, and a failed one does not stop the
  // rest.
  for (int i = 0; i < n; ++i) ok &= tw2835i2c_write(page, firstReg + i, bytes[i]);
  return ok;
}

template <size_t N>
int writeTable(int page, int firstReg, const std::array<uint8_t, N>& t) {
  return WriteTable(page, firstReg, t.data(), static_cast<int>(N));
}

int init_tw2835() {
  using namespace tw2835;
  int ok = 1;
  // 1. Page 0: per channel the common and scaler tables, then the shared ones.
  for (int i = 0; i < 4; ++i) {
    // Each channel's block lies 16 registers above the previous one, so channel 2 uses 0x20
    // onwards and, for the scaler, 0xA0 onwards.
    const int b = 16 * i;
    ok &= writeTable(0, b, kCommon);
    // The channel number sits in the top two bits: the four values are 0x06, 0x46, 0x86 and 0xC6.
    ok &= tw2835i2c_write(0, b + 12, (64 * i + 6) & 0xC6);
    ok &= writeTable(0, 0x80 + b, kScaler);
    // Replaces the first byte of the scaler table just written. Bit 0 stays set while the other
    // tables load; step 3 writes the register again with it clear, so channel 1 goes from 65 to
    // 64.
    ok &= tw2835i2c_write(0, 0x80 + b, (64 * i) | 1);
  }
  ok &= writeTable(0, 0x40, kFirst21);
  ok &= writeTable(0, 0x60, kSecond21);
  ok &= writeTable(0, 0xC0, kTable11);
  // 2. Page 1: display tables.
  ok &= writeTable(1, 0x01, kXTable);
  ok &= writeTable(1, 0x50, kYTable);
  ok &= writeTable(1, 0x30, kQuadWindow);
  ok &= writeTable(1, 0x40, kPicture);
  ok &= writeTable(1, 0xA0, kEncoder);
  ok &= tw2835i2c_write(1, 0x00, 0x80);
  for (int i = 0; i < 4; ++i) {
    ok &= tw2835i2c_write(1, 0x59, i);
    ok &= tw2835i2c_write(1, 0x5A, i | 0x80);
  }
  // 3. Page 0: per-channel start values.
  static const int kPerChannel[][2] = {{0x01, 8}, {0x07, 128}, {0x08, 72}, {0x09, 32}, {0x0A, 224}};
  // The pair {0x0A, 224} writes 224 to 0x0A, 0x1A, 0x2A and 0x3A. The last three pairs set the
  // colour, contrast and brightness registers of the adjust functions below, so they return to
  // start values here.
  for (const auto& rv : kPerChannel)
    for (int i = 0; i < 4; ++i) ok &= tw2835i2c_write(0, rv[0] + 16 * i, rv[1]);
  for (int i = 0; i < 4; ++i) ok &= tw2835i2c_write(0, 0x80 + 16 * i, 64 * i);
  // 4. Page 1: the channels' switch registers.
  for (int i = 0; i < 4; ++i) ok &= tw2835i2c_write(1, kQuadSwitchRegs[i], 0x80 + i);
  return ok;
}

// Channel 2's colour is register 0x28 on page 0; the same number on page 1 is a switch register,
// so the page matters.
int adjustZelVideoColor(int ch, int v) { return tw2835i2c_write(0, 0x08 + 16 * ch, v); }
int adjustZelVideoContrast(int ch, int v) { return tw2835i2c_write(0, 0x09 + 16 * ch, v); }
int adjustZelVideoBright(int ch, int v) { return tw2835i2c_write(0, 0x0A + 16 * ch, v); }

int OnlyOneCh(int ch) {
  if (ch < 0 || ch > 3) return 0;
  if (!holdSwitch()) return 0;
  // 2. Wait for the decoder's switch (bounded).
  for (int poll = 0;; ++poll) {
    if (poll == kQuadPollMax) {
      std::printf("tw2835: channel %d switch not ready after %d polls, ended\n", ch, kQuadPollMax);
      return 0;
    }
    const int v = tw2835i2c_read(1, 0x04);
    if (v < 0) {
      std::printf("tw2835: channel %d switch ended\n", ch);
      return 0;
    }
    // The low four bits must all be zero before the channel's registers may be changed.
    if ((v & 0x0F) == 0) break;
  }
  tw2835i2c_write(0, 16 * ch + 0x81, 0xFF);
  tw2835i2c_write(0, 16 * ch + 0x83, 0xFF);
  static const uint8_t kFull[4] = {0x00, 0xB1, 0x00, 0x8F};
  WriteTable(1, 0x30 + 4 * ch, kFull, 4);
  // Only the chosen channel gets bit 7: for ch 2 the values are 0, 1, 0x82 and 3. They also clear
  // bits 4-5, which ends the hold set by holdSwitch.
  for (int i = 0; i < 4; ++i) tw2835i2c_write(1, kQuadSwitchRegs[i], i == ch ? i + 0x80 : i);
  return 1;
}

int AllCh() {
  if (!holdSwitch()) return 0;
  static const uint8_t kQuad[16][2] = {{0x30, 0},  {0x34, 90},  {0x38, 0},   {0x3C, 90}, {0x31, 89}, {0x35, 179},
                                       {0x39, 89}, {0x3D, 177}, {0x32, 0},   {0x36, 0},  {0x3A, 72}, {0x3E, 72},
                                       {0x33, 72}, {0x37, 72},  {0x3B, 143}, {0x3F, 143}};
  // Undoes the full window OnlyOneCh gave one channel. Channel i's four window registers start at
  // 0x30 + 4 * i, so the pairs for channel 1 are those at 0x34 to 0x37.
  for (const auto& w : kQuad) tw2835i2c_write(1, w[0], w[1]);
  for (int i = 0; i < 4; ++i) {
    tw2835i2c_write(0, 16 * i + 0x81, 0x7F);
    tw2835i2c_write(0, 16 * i + 0x83, 0x7F);
    // These are the kQuadSwitchRegs registers again, now with bit 7 set for all four channels, the
    // same values init_tw2835 leaves.
    tw2835i2c_write(1, 0x10 + 8 * i, i + 0x80);
  }
  return 1;
}
