// The base of every screen component: the per-pass scan (visibility, enable
// state, animation, register values, redraw decision), the press gate
// (minimum hold time, minimum interval, confirmation), painting with image
// and text alpha, the blinking focus frame and the forbid sign, and the
// drawing of a state's picture. Main thread only.
#pragma once
#include <cstdint>

#include "components/VCmpCodes.h"
#include "components/VOpConfirmCtrl.h"
#include "core/project/VHmiFile.h"
#include "graphics/VFont.h"
#include "graphics/VGeometry.h"
#include "graphics/VMemory.h"
#include "screen/VUxWidget.h"

class VImage;
class VText;
class VVectmap;

// One animated state picture: the state shown (-1 none), the frame delay in
// ticks (-1 not animated), the current frame, bit 0 of flags "runs", and the
// frame period handed to the picture (-1 its own delays).
struct VMulImgInf {
  static constexpr uint32_t kRuns = 0x1;

  int32_t state = -1;
  int32_t delay = -1;
  int32_t frame = 0;
  uint32_t flags = kRuns;
  int32_t period = -1;

  // Running, with a picture and a delay: asks the picture for the frame due
  // now; 1 (and stored) when it differs from the stored frame, else 0.
  int checkDelays(VImage* image);
};

// The alpha plane of a state picture: the picture is drawn into image
// through mask, and painted before the component's own memory.
struct VImgAlphaInf {
  static constexpr uint32_t kHasAlpha = 0x1;

  VImgAlphaInf() = default;
  ~VImgAlphaInf();
  VImgAlphaInf(const VImgAlphaInf&) = delete;
  VImgAlphaInf& operator=(const VImgAlphaInf&) = delete;

  // Creates the image memory (display depth) and the 8-bit alpha mask of
  // size when missing, and clears both; false when the heap refuses (both
  // then freed).
  bool createMem(const VSize& size);
  bool initData(const VSize& size) { return createMem(size); }
  bool initAlpha(const VSize& size) { return createMem(size); }
  bool hasAlpha() const { return (flags & kHasAlpha) != 0; }
  void freeMem();

  uint32_t flags = 0;
  VMemory* image = nullptr;
  VMemory* mask = nullptr;
};

// TrueType text drawn with alpha: the font colour word (0 none) and the
// 8-bit coverage memory of the component's size.
struct VTxtAlphaInf {
  // Bit 0: TrueType text is drawn with alpha. Set by the runtime core
  // (settings "alph", LB9162), never cleared; main thread.
  static inline uint32_t flag = 0;
  // LB9162 set: switches it on; a clear bit changes nothing.
  static void switchOn(bool on) {
    if (on) flag |= 0x1;
  }

  VTxtAlphaInf() = default;
  ~VTxtAlphaInf();
  VTxtAlphaInf(const VTxtAlphaInf&) = delete;
  VTxtAlphaInf& operator=(const VTxtAlphaInf&) = delete;

  // The 8-bit alpha memory of size when missing, cleared; false when the
  // heap refuses.
  bool createMem(const VSize& size);
  bool initMem(const VSize& size) { return createMem(size); }
  void freeMem();

  uint32_t colour = 0;
  VMemory* mem = nullptr;
};

class VCmpBase : public VUxWidget {
 public:
  static constexpr int kImgRecords = 2;
  static constexpr int kSpareRows = 4;  // initObjMem's rows beyond the height
  // Pending move message code of a press that a component took.
  static constexpr int32_t kMovMsgPressed = 266;
  // Print parts (print mask).
  static constexpr uint32_t kPrintText = 0x1, kPrintPicture = 0x8, kPrintVector = 0x10, kPrintDark = 0x20000;

  // Built in code: owner the window being built or operated.
  VCmpBase();
  explicit VCmpBase(VManageWindow* owner);
  // From the record at offset of pfile: its head gives the rectangle; the
  // record cursor stands behind the head for the classes to read on.
  explicit VCmpBase(int offset);
  ~VCmpBase() override;

  // --- VUxWidget slots ----------------------------------------------------------
  int isLocking() const override { return static_cast<int>(flags & vcmp::kFlagLocked); }
  // The off-screen memory once: width x (height + 4) at the display depth,
  // when the rectangle is valid and the component shown and not hidden.
  void initObjMem() override;
  int dealTouchMov() override;
  int swLibText() override;
  int offsetPlcAddr(int) override { return 0; }
  int scaning() override;
  void update() override {}
  void paint(VUxWidget* target) override;
  // The component rectangle for i <= 0, else none.
  const VRect* getDirtyRect(int i) const override { return i <= 0 ? &frame : nullptr; }
  // Print: mode masked by printMask; 0 prints nothing, else the off-screen
  // image (outputCmpPrintData) and 1.
  int collectPrintData(VMemory& dst, int mode) override;
  // The press gate; a double press nobody takes is a press (VUxWidget).
  bool buttonDowningCmp(int& result) override;

  // --- Component slots 31..50 ---------------------------------------------------
  virtual void inverseDispMemEx(VMemory&) {}
  // getCommServerID, setWinComBufIndex, display, isKeyMatch, isWinCtlBar,
  // isEnable and isShow are the VUxWidget component slots.
  virtual int updateVideoCmp(int) { return 0; }
  virtual int zoomCmpRect(const VRect&, const VRect&) { return 1; }
  virtual int hasForbidSign() const { return 0; }
  virtual int minPressTime() const { return 0; }
  virtual int maxConfirmTime() const { return 0; }
  virtual int minOpTmVal() const { return 0; }
  virtual int runMultiImg();
  virtual int dispState(int) { return 0; }
  virtual VImage* getImageBuf(int) { return nullptr; }
  virtual int isRefreshCmp() { return 0; }
  virtual int checkRegOffset() { return 0; }
  // Last tick 0, maxConfirmTime() x 10 ticks, mode 0, the owner's number,
  // this component, the current message's first word.
  virtual VOpConfirmCtrl getOpCnfmInf();

  // --- Operations -----------------------------------------------------------------
  bool isCmpDataValid() const { return frame.x2 >= frame.x1 && frame.y2 >= frame.y1; }
  // Hold counter 0, then dealButtonUp.
  int buttonUpingCmp();
  int touchMovingCmp() { return dealTouchMov(); }
  // Scan steps on their own (same flag rules as the scan).
  void updateShowTag(int shown);
  void updateEnabTag();
  void checkCondCtrl();
  // Step 4a: 1 (state 0x300 set) when focused, the tick a multiple of 4
  // and the drawing state 0.
  int updateFocusFlashtime();

  // State picture of record k drawn into the drawing target (size the
  // picture's rectangle); 0 without a picture (the state stored).
  int doImgDisp(VImage* image, const VSize& size, int state, int record);
  // The picture's alpha plane: the record's memory pair, created once; null
  // when the picture has none or no pair was asked for.
  VMemory** doImgAlpha(const VImage* image, VMemory** pair, const VSize& size, int record);
  // With text alpha on and a TrueType font: the cleared coverage memory of
  // rect's size becomes drawObj's alpha target, 1; else 0.
  int doTtfAlpha(const VFont& font, const VRect& rect);
  // Image alpha of record (rop 201), then src with rop 1, over area.
  int doAlphaPaint(const VMemory& src, VMemory& dst, const VRect& area, const VRect& cmpRect, int record);

  // Print output. The print memory is in screen coordinates: the component
  // lands at its rectangle moved by the owner window's top-left corner,
  // clipped to the print memory; colour 0 stays transparent. A temporary
  // memory the scratch heap refuses leaves its part out (0 for it).
  //
  // The off-screen image; binarised first while curPrintFunc has 0x10000
  // (threshold 255 with flags 0x20000, else automatic). 1 when copied.
  int outputCmpPrintData(VMemory& print, int flags);
  // src (r's size) through image-alpha record k, binarised with flags
  // 0x10000, at r moved by the window corner. 1 when copied.
  int mem2PrintData(VMemory& print, int flags, const VMemory& src, const VRect& r, int k);
  // A face rendered afresh: picture (0x8), vector symbol (0x10), text (0x1)
  // as asked by flags, each binarised with 0x10000. 1 when a part printed.
  int outputBmpVectTextPrintData(VMemory& print, int flags, VImage* picture, const VVectmap* symbol, const VText* text);
  // The owner window's top-left corner ((0, 0) without an owner).
  VPoint printOrigin() const;

  // The square of the forbid sign in component coordinates.
  static VRect forbidSignRect(int width, int height);
  // Focus frame colour for a tick: 1 when bit 2 is set, else 0xFFFF.
  static uint32_t focusColour(uint32_t tick) { return (tick & 0x4) != 0 ? 1u : 0xFFFFu; }

  // The window's drawing state field.
  uint32_t drawState() const { return vcmp::drawState(flags); }
  void setDrawState(uint32_t s) { flags = vcmp::withDrawState(flags, s); }
  // Drawing state 0x300 when it is 0.
  void markRepaint();

  // Fields beyond VUxWidget's (recordOffset is the id, holdCount the hold
  // counter, idleCount the ticks since the last operation: 32-bit,
  // saturating).
  uint32_t lastTick = 0;
  VMulImgInf mulImg[kImgRecords];
  VImgAlphaInf imgAlpha[kImgRecords];
  VTxtAlphaInf txtAlpha;
  uint32_t printMask = 0;

 protected:
  // The record reader: behind the head after VCmpBase(offset), at R+24
  // after VCmpMessage(offset); failed when the record does not fit.
  VHmiFile::Cursor& recCursor() { return rec_; }
  // paint's gate: a target, shown and not hidden, isShow.
  bool paintsInto(const VUxWidget* target) const;
  // The picture paint copies: the memory, or when focused or disabled a copy
  // of it in marked with markFocus and the forbid sign.
  const VMemory* markedPicture(VMemory& marked);
  // The focus on the copy (drawObj draws into it): inverseDispMemEx and a
  // dashed frame.
  virtual void markFocus(VMemory& marked);

 private:
  // Step 4b/4c of the scan at a new tick.
  void tickStep();
  VHmiFile::Cursor rec_{nullptr, 0};
};

namespace vcmp {

// A palette picture (1, 4 or 8 bits) on a memory of whole bytes per pixel
// and a greater depth cannot be copied as it is.
bool needsExpansion(int bpp, int depth);
// Fills out (allocated, at most the picture's size) with the low bytes of
// the palette word of each pixel; a word of 0 stays the transparency key.
// False without pixels, palette or room in out.
bool expandPalette(const VImage& image, VMemory& out);

}  // namespace vcmp
