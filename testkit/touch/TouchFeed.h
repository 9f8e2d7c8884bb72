// The touch tool's pieces: screen points turned into raw samples through the
// inverse of a panel root's calibration record and touch driver state, and
// records written into the root's touch FIFO.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "board/PanelTouch.h"
#include "core/dev/VTouchCalib.h"

namespace testkit {

// The 40-byte identity record of a w x h screen: edges (0, 0) and (w, h),
// matrix {1, 0, 0, 0, 1, 0, 1}, the byte sum.
std::vector<uint8_t> identityCalibRecord(int w, int h);
// Writes it at byte 96 of the current panel root's EEPROM stand-in (created
// as 256 zero bytes when missing) and of its SRAM stand-in (which must exist).
// False when one of them cannot be written.
bool writeIdentityCalibration(int w, int h);
// Makes the touch FIFO "<root>/dev/ads7846" (mode 0600) unless it exists.
bool makeTouchFifo();

// What the runtime maps with: the matrix of the record at SRAM 96 (else the
// EEPROM's; divider 0 without either) and the driver state of the root.
struct TouchMapping {
  VMatrix matrix;
  board::TouchDriverState driver;

  static TouchMapping load(const std::string& root);
  // A raw sample point as gui sees it on the screen.
  VCalibPoint forward(VCalibPoint raw) const;
  // A raw point whose forward image is screen (the nearest such one when
  // truncation makes several); the best estimate when none maps exactly.
  VCalibPoint inverse(VCalibPoint screen) const;
};

// Writes records into "<root>/dev/ads7846". open fails at once (message in
// error) without a reader or without the FIFO.
class TouchFeed {
 public:
  ~TouchFeed();
  bool open(const std::string& root, std::string* error);
  bool send(const board::TouchRecord& r);

 private:
  int fd_ = -1;
};

}  // namespace testkit
