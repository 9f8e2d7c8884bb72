// The information window: the panel's own message box, 240 x 60 pixels in the
// middle of the screen, that shows the newest status code. It is opened
// hidden at start-up; the status-code logic of core shows, hides and writes
// it through the sink bound with bindStatusWindow. It also holds the
// project's texts for the status codes (VSysInfTxt).
#pragma once
#include <cstdint>

#include "core/base/VPLCErrInfo.h"
#include "graphics/VGeometry.h"
#include "screen/VManageWindow.h"

class VLabeltext;
class VSysInfTxt;
class VText;

class VInfoMWin : public VManageWindow {
 public:
  static constexpr int kWidth = 240, kHeight = 60;
  static constexpr int kTextWidth = 224, kTextHeight = 44;
  static constexpr uint8_t kFrameByte = 8;
  static constexpr uint32_t kFrameColour = 0xFFFF;
  static constexpr uint32_t kTextColour = 0x001F;
  static constexpr int kTextSize = 16;
  // Units of the shown text: code 0's with the refusal after it.
  static constexpr int kMaxUnits = 256;

  // The components of the window, made by the folders that own their classes
  // (registered at start-up). Without a maker the placeholder stands in.
  // The text component draws text (not owned) in its frame.
  using TextCmpMaker = VUxWidget* (*)(const VText* text, const VRect& frame);
  using SpellItemMaker = VUxWidget* (*)(const VRect& frame);
  static void setMakers(TextCmpMaker text, SpellItemMaker spell);

  // The process-wide window, created on first use; null when the heap
  // refuses.
  static VInfoMWin* Instance();
  // Deletes the instance (end of the runtime and tests); unbinds the sink.
  static void destroyInstance();
  // Makes the instance the status codes' window: the sink of VPLCErrInfo and
  // its project-text hook.
  static void bindStatusWindow();
  // While held (the project file was refused), the window stays up with the
  // refusal (code 0's text) when no status code is listed, instead of
  // hiding. Code 0's text always carries the refusal.
  static void holdRefusal(bool on);

  ~VInfoMWin() override;

  // Builds the window hidden, centred on the screen; the number is ignored.
  // Reads the project's status texts (format 26 and later). Returns 1.
  int open(int number) override;
  void move(int dx, int dy) override { moving(dx, dy); }

  // The project's text for a status code, or null.
  VText* getInfTxt(int code) const;
  // The project's text of code as units: at most cap written, their number;
  // -1 when the project has none or it holds no units (a picture text).
  int copyInfTxt(int code, char16_t* buf, int cap) const;

  // The label the window shows; written by setInfoText.
  VLabeltext* labelText() const { return label_; }
  VSysInfTxt* sysInfTxt() const { return texts_; }
  VUxWidget* textCmp() const;

 private:
  VInfoMWin() = default;

  // The sink of VPLCErrInfo.
  class Sink : public VErrInfoSink {
   public:
    explicit Sink(VInfoMWin& w) : w_(w) {}
    void setInfoText(const char16_t* text, int len, uint16_t colour, const VBrushVal& brush) override;
    void minimize() override;
    void maximize() override { w_.maximize(); }

   private:
    VInfoMWin& w_;
  };

  void release();

  Sink sink_{*this};
  VLabeltext* label_ = nullptr;
  VSysInfTxt* texts_ = nullptr;
};
