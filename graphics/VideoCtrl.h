// The analog video input: the controller that keeps the wanted channel,
// picture values and overlay rectangle and applies their changes from the
// main loop, and the decoders' register access over I2C (the four-channel
// decoder at 0x42, the single-input one at 0x5C) and device requests.
// Main-loop thread only.
#pragma once
#include <array>
#include <cstdint>

#include "core/heap/VUxGui.h"
#include "graphics/VGeometry.h"

class VideoCtrl : public VUxGui {
 public:
  // Pending changes (updateVideoSign).
  static constexpr int kSignRect = 0x01;
  static constexpr int kSignBrightness = 0x02;
  static constexpr int kSignContrast = 0x04;
  static constexpr int kSignColor = 0x08;
  static constexpr int kSignChannel = 0x10;
  // Picture entries: 0..3 the channels, 4 the quad picture.
  static constexpr int kEntries = 5;
  static constexpr int kQuadEntry = 4;

  VideoCtrl();
  // Applies the pending changes, once per main-loop pass.
  virtual void playing();
  // ch below the channel count becomes current when it differs.
  virtual void updateChannel(int ch);
  virtual ~VideoCtrl() = default;

  // At start: curVideoChs from the model; on a model with video the
  // controller of its decoder in videoCtl (left null otherwise).
  static void init();
  // Programs the decoder (its start sequence); 1 when every write went out.
  int initDevice();
  // A different rectangle is stored and marked.
  void updateDispRect(const VRect& rect);
  // The current channel's entry; ignored while no channel is current.
  void updateBrightness(int v);
  void updateContrast(int v);
  void updateColor(int v);

  static int curVideoChs;
  static int updateVideoSign;

  int curCh = -1;
  VRect rect = VRect::corners(-1, -1, -2, -2);  // empty, at (-1, -1)
  std::array<int, kEntries> brightness{224, 224, 224, 224, 224};
  std::array<int, kEntries> contrast{32, 32, 32, 32, 32};
  std::array<int, kEntries> color{72, 72, 72, 72, 72};

 protected:
  void setEntry(std::array<int, kEntries>& entries, int v, int sign);
  // The rectangle step: an empty rectangle clears the bit unsent.
  void applyRect();
};

// The four-channel decoder: channel 4 is the quad picture; channel switches
// at most one per kSwitchTicks + 1 ticks.
class ZelVideoCtrl : public VideoCtrl {
 public:
  static constexpr uint32_t kSwitchTicks = 10;
  void playing() override;
  void updateChannel(int ch) override;

  uint32_t switchTick = 0;  // tick of the last channel switch
};

// Null when the model has no video; made once at start, never freed.
extern VideoCtrl* videoCtl;

// ---- Decoder device requests ("/dev/tw2835" or "/dev/5150a" by model).
// The TV standard (request 3); 1 done, 0 when the device cannot be opened or
// refuses.
int setVideoTeleMode(int standard);
// The overlay rectangle record (request 0), turned back to unrotated screen
// coordinates on a portrait project; 1 done.
int adjustVideoRect(const VRect& rect);
// Stops the overlay (request 2); 1 done.
int finishVideo();
// The 12-byte record of rect as sent: u16 top, left, bottom, right, 30, 10
// (-1 becomes 0xFFFF); rect already in screen coordinates.
std::array<uint8_t, 12> videoRectRecord(const VRect& rect);
// A portrait project's rectangle in unrotated screen coordinates.
VRect videoRectUnrotated(const VRect& rect);

// ---- Single-input decoder (slave 0x5C). Writes: 1 done, 0 failed; reads:
// the byte, or -1.
int write_5150a(int reg, int value);
int read_5150a(int reg);
int initVideo();
int adjustVideoBringhtness(int v);
int adjustVideoContrast(int v);
int adjustVideoColor(int v);
int adjustVideoChannel(int ch);

// ---- Four-channel decoder (slave 0x42).
int tw2835i2c_write(int page, int reg, int value);
int tw2835i2c_read(int page, int reg);
// n bytes into the registers from firstReg on; 1 when all went out.
int WriteTable(int page, int firstReg, const uint8_t* bytes, int n);
int init_tw2835();
int adjustZelVideoColor(int ch, int v);
int adjustZelVideoContrast(int ch, int v);
int adjustZelVideoBright(int ch, int v);
// One channel full size (ch 0..3): 1 done; 0 refused, or a failed read or
// kQuadPollMax polls of page 1 register 0x04 without its low nibble at 0
// ended the switch (a console line says which).
inline constexpr int kQuadPollMax = 100;
int OnlyOneCh(int ch);
// The quad picture: 1 done, 0 when a read failed.
int AllCh();

// The start tables of the four-channel decoder (VideoTables.cpp).
namespace tw2835 {
extern const std::array<uint8_t, 15> kCommon;
extern const std::array<uint8_t, 16> kScaler;
extern const std::array<uint8_t, 21> kFirst21;
extern const std::array<uint8_t, 21> kSecond21;
extern const std::array<uint8_t, 11> kTable11;
extern const std::array<uint8_t, 16> kQuadWindow;
extern const std::array<uint8_t, 16> kPicture;
extern const std::array<uint8_t, 16> kEncoder;
extern const std::array<uint8_t, 47> kXTable;
extern const std::array<uint8_t, 80> kYTable;
}  // namespace tw2835
