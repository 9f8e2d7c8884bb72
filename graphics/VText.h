// The text objects of components: label texts (one string), library texts
// (one string and font per display language) and picture texts (a 1-bit
// bitmap rendered by the configuration editor), read from their project
// records, with the layout of their lines into drawObj's target.
//
// Records (little-endian, from the record offset o):
//   all:     +0 rect (4 x i16), +8 font (8 bytes)
//   label:   +16 u32 unit count n, +20 n units
//   library: +16 u32 bitmap-font text table, format > 24: +20 u32 TrueType
//            text table, +24 u32 font table (0 = none). A text table holds
//            {u32 count, u32 offset} per language, the font table one font.
//   picture: +16 u32 offset of {u32 byte length L, L bytes of bitmap}
//            (0 or negative = none)
// A damaged record leaves its text empty (nothing drawn), never a read past
// the file.
#pragma once
#include <cstdint>

#include "core/heap/VUxGui.h"
#include "graphics/VFont.h"
#include "graphics/VGeometry.h"
#include "graphics/VString.h"

class VText : public VUxGui {
 public:
  static constexpr int kFixedBytes = 16;

  VText() = default;
  // Reads rect and font from the first 16 bytes of the record at o; both
  // stay cleared when they cannot be read.
  explicit VText(int o);
  VText(const VText&) = delete;
  VText& operator=(const VText&) = delete;

  // Lays the text out in r; returns the height used.
  virtual int output(const VRect& r, int lineGap, int charGap, int fit) const = 0;
  virtual int parseExFmtStr() { return 0; }
  virtual int parseFormatString(uint16_t* /*backup*/) { return 0; }
  virtual void resumeFormatString(uint16_t* /*backup*/) {}
  virtual int dispHeight(int /*lineGap*/) const { return rect.height(); }
  virtual int loadText(uint16_t* /*dst*/) const { return 0; }
  virtual VRect dispRect(int /*lineGap*/, int /*charGap*/) const { return rect; }
  virtual ~VText() = default;
  virtual const VFont* getTextFont() const { return &font; }
  virtual void setTextFontColor(VColor c) { font.color = c; }
  // Bytes the backup buffer of parseFormatString must hold (length x 2).
  virtual int backupBytes() const { return 0; }

  VRect rect;
  VFont font;
};

// Texts drawn with fonts.
class VNonPictext : public VText {
 public:
  using VText::VText;

  // The line layout of s in r with this text's font (Algorithms of the
  // layout: fit centres vertically inside the own rect).
  int outputTextSpace(const VString& s, const VRect& r, int lineGap, int charGap, int fit) const;
  // One bitmap line of n units in r; cut replaces the tail by ".." when the
  // line does not fit.
  void dispOneLine(const VRect& r, const uint16_t* units, int n, int charGap, int cut) const;
  // TrueType lines of s in r from r.top + yOffset; returns y - r.top.
  int dispTtfText(const VString& s, const VRect& r, int lineGap, int yOffset, int charGap) const;

 protected:
  // The font the layout uses (library texts: the current language's).
  virtual const VFont& layoutFont() const { return font; }
  // 0 left, 1 right, 2 centred; other values act as 0.
  int alignment() const;
  int stringHeight(const VString& s, int lineGap) const;
};

class VLabeltext : public VNonPictext {
 public:
  explicit VLabeltext(int o);

  int output(const VRect& r, int lineGap, int charGap, int fit) const override;
  int parseExFmtStr() override { return str.prsExFmtStr(); }
  int parseFormatString(uint16_t* backup) override { return str.parseFormatStr(backup); }
  void resumeFormatString(uint16_t* backup) override { str.resume(backup); }
  int dispHeight(int lineGap) const override { return stringHeight(str, lineGap); }
  int loadText(uint16_t* dst) const override;
  VRect dispRect(int lineGap, int charGap) const override { return str.strRegion(font, lineGap, charGap); }
  int backupBytes() const override { return str.backupBytes(); }

  VString str;
};

class VLibtext : public VNonPictext {
 public:
  static constexpr int kMaxLanguages = 32;

  explicit VLibtext(int o);

  int output(const VRect& r, int lineGap, int charGap, int fit) const override;
  int parseExFmtStr() override { return cur().prsExFmtStr(); }
  int parseFormatString(uint16_t* backup) override { return cur().parseFormatStr(backup); }
  void resumeFormatString(uint16_t* backup) override { cur().resume(backup); }
  int dispHeight(int lineGap) const override { return stringHeight(cur(), lineGap); }
  int loadText(uint16_t* dst) const override;
  VRect dispRect(int lineGap, int charGap) const override { return cur().strRegion(curFont(), lineGap, charGap); }
  const VFont* getTextFont() const override { return &curFont(); }
  void setTextFontColor(VColor c) override { fonts[curLanguage()].color = c; }
  int backupBytes() const override { return cur().backupBytes(); }

  // The project's current language (settings +28) when it is below 32 and
  // below the language count (settings +30), else 0.
  static int curLanguage();
  // Languages held: the count of the settings, at most 32 (at least 1).
  static int languageCount();

  VString strs[kMaxLanguages];
  VFont fonts[kMaxLanguages];

 protected:
  const VFont& layoutFont() const override { return curFont(); }

 private:
  VString& cur() { return strs[curLanguage()]; }
  const VString& cur() const { return strs[curLanguage()]; }
  const VFont& curFont() const { return fonts[curLanguage()]; }
};

class VPictext : public VText {
 public:
  explicit VPictext(int o);
  ~VPictext() override;

  // Draws the bitmap in the font colour inside r (and the own rect when fit
  // is set), never beyond the own width and height nor the rows the block
  // holds; returns the own height.
  int output(const VRect& r, int lineGap, int charGap, int fit) const override;

  // Row bytes of the bitmap: ((width + 31) / 32) x 4.
  int rowBytes() const;

  uint8_t* bitmap = nullptr;
  uint32_t bitmapLen = 0;
};
