// The N-state component base: per state a picture, a vector symbol and a
// text, drawn in layers into the component's own memory; the state comes
// from the major register's value by default.
//
// Part at R+24: u16 state count N, u8 text kind (1 label, 2 library, 3
// picture), u8 key code, u32 symbol id list, u32 picture id list (0 none),
// N u32 text ids (0 none). The derived part starts at R+36+4N. When those
// bytes are not in the file N is 0 and the component is never shown.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "components/VCmpMessage.h"
#include "components/VVectmap.h"

class VImage;
class VText;

class VCmpMultimode : public VCmpMessage {
 public:
  static constexpr int kFixedBytes = 12;

  explicit VCmpMultimode(int offset);
  ~VCmpMultimode() override;
  VCmpMultimode(const VCmpMultimode&) = delete;
  VCmpMultimode& operator=(const VCmpMultimode&) = delete;

  int isKeyMatch(int key) override { return key == keyCode ? 1 : 0; }
  // The last major value clamped to 0..N-1; -1 with no states.
  virtual int getDispState();
  // Draws state n (negative: 0); nothing for n >= N. 1 when a picture was drawn.
  int dispState(int n) override;
  // The picture of state n for the component rectangle; null outside 0..N-1,
  // without a picture list or for id 0.
  VImage* getImageBuf(int n) override;
  int dispImage(int n);
  void remodifyVects(const VRect& r);

  bool validState(int n) const { return n >= 0 && n < states; }
  const VText* text(int n) const { return validState(n) ? texts[static_cast<size_t>(n)] : nullptr; }
  VVectmap* vect(int n) const { return validState(n) && vects ? &vects[static_cast<size_t>(n)] : nullptr; }
  uint32_t pictureId(int n) const {
    return validState(n) && !pictureIds.empty() ? pictureIds[static_cast<size_t>(n)] : 0;
  }

  // Fields.
  int states = 0;           // N
  bool neverShown = false;  // no faces, or the part was not in the file
  uint8_t textKind = 0;
  uint8_t keyCode = 0;
  std::unique_ptr<VVectmap[]> vects;  // N, or null without a symbol list
  std::vector<uint32_t> pictureIds;   // N, or empty without a picture list
  std::vector<VText*> texts;          // N, null for id 0
};
