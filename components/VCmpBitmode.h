// The two-state component base: an OFF face (state 0) and an ON face
// (state 1), each drawn in layers (picture, vector symbol, text) into the
// component's own memory, plus the hardware key code that operates it.
// Never built on its own; the lamps and buttons derive from it.
//
// Class part at C (behind the record head and the major register):
//   C+0 u16 text kind (1 label, 2 library, 3 picture; other: no texts)
//   C+2 u8 unused, C+3 u8 key code
//   C+4 u32 offset of the vector-symbol id list (0 none)
//   C+8 u32 offset of the picture id list (0 none)
//   C+12 u32 text id of state 0, C+16 u32 text id of state 1 (0 none)
// The derived part starts at C+20.
#pragma once
#include <cstdint>

#include "components/VCmpMessage.h"
#include "components/VVectmap.h"

class VImage;
class VText;

class VCmpBitmode : public VCmpMessage {
 public:
  static constexpr int kPartSize = 20;
  static constexpr uint32_t kImageKeyBit = 0x80000000u;

  // Built in code: no faces.
  VCmpBitmode() = default;
  // VCmpMessage(offset), then the class part at R+24; the record cursor ends
  // at C+20 for the derived part.
  explicit VCmpBitmode(int offset);
  ~VCmpBitmode() override;
  VCmpBitmode(const VCmpBitmode&) = delete;
  VCmpBitmode& operator=(const VCmpBitmode&) = delete;

  // Reads the class part at pos (faces cleared first); returns pos + 20
  // whatever lists were followed.
  int init(int pos);

  int isKeyMatch(int key) override { return key == keyCode ? 1 : 0; }
  // The face of state & 1; the result of the picture step.
  int dispState(int state) override;
  // The picture of state 0 or 1 prepared for the component rectangle; null
  // for another state or a picture id 0.
  VImage* getImageBuf(int state) override;
  // Only the picture step of the face.
  int dispImage(int state);

  // A single-value register as the derived classes read it: item 0 of the
  // buffered major value (an item wider than 4 bytes gives its low 4 bytes);
  // false when not valid (readMajorAddressData's rules).
  bool readMajorValue(int32_t* value);

  const VText* text(int state) const { return state >= 0 && state < 2 ? texts[state] : nullptr; }

  // Fields.
  uint16_t textKind = 0;
  uint8_t keyCode = 0;
  VVectmap vects[2];
  uint32_t pictureIds[2] = {0, 0};
  VText* texts[2] = {nullptr, nullptr};

 private:
  void clearFaces();
};
