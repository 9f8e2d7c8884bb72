// Writes project packages (".pkg") for tests, fuzz seeds and mkpkg: the
// project count and directory, the optional "PKGEXT" extension with its
// program items, and per project its description, its 12-byte record, the
// 148-byte parameter segment, the driver, macro and font row tables and the
// members. Written from the file layout alone (no code shared with servo's
// loader). layout() tells where every table went, so tests can damage a
// built package at a known place.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testkit {

class PackageBuilder {
 public:
  using Bytes = std::vector<unsigned char>;

  static constexpr size_t kDirEntrySize = 12;
  static constexpr size_t kRecordSize = 12;
  static constexpr size_t kParamSegSize = 148;
  static constexpr size_t kItemSize = 16;
  static constexpr size_t kDriverRowSize = 24;
  static constexpr size_t kMacroRowSize = 20;
  static constexpr size_t kFontRowSize = 12;

  // Program item types.
  enum ItemType : uint32_t { kGui = 1, kPlcgate = 2, kServoBak = 3 };

  struct Driver {
    uint32_t port = 0;
    Bytes driver;     // drv_p<port>.so
    Bytes simulator;  // sim_drv_p<port>.so
  };
  // A macro (macro_<n>.so) or a font (font_<n>.ttf).
  struct Numbered {
    uint16_t number = 0;
    Bytes data;
  };
  struct Project {
    std::string description;
    Bytes hmi;  // HMI0.hmi
    std::vector<Driver> drivers;
    std::vector<Numbered> macros;
    Bytes lptDrv;     // lpt_drv.so
    Bytes uncompile;  // "uncompile"
    std::vector<Numbered> fonts;
    Bytes freetype;  // libfreetype.so; empty: none (size 0)
    // Segment bytes 0..7, 80..95 and 112..115 (not read by the loader).
    Bytes header = Bytes(8);
  };
  struct Item {
    uint32_t type = kGui;
    uint32_t version = 0;
    Bytes data;
  };

  // Where a project's tables sit in the built package (absolute offsets).
  struct ProjectLayout {
    size_t dirEntry = 0, description = 0, record = 0, segment = 0;
    size_t driverRows = 0, macroRows = 0, fontRows = 0;
    size_t hmi = 0;  // the HMI0.hmi member, written last of the project
  };
  struct Layout {
    size_t extension = 0;  // the "PKGEXT" tag (0: none)
    size_t items = 0;      // the first item
    std::vector<size_t> itemData;
    std::vector<ProjectLayout> projects;
    size_t size = 0;
  };

  size_t addProject(Project p);
  // With the extension: its version (fonts load above 2) and items.
  void setExtension(uint32_t version, std::vector<Item> items);

  Bytes build() const;
  // The layout of what build() writes.
  Layout layout() const;

  // Damage helpers on built bytes.
  static void putU32(Bytes& b, size_t at, uint32_t v);
  static uint32_t getU32(const Bytes& b, size_t at);

 private:
  Bytes write(Layout* out) const;

  std::vector<Project> projects_;
  std::optional<uint32_t> extVersion_;
  std::vector<Item> items_;
};

}  // namespace testkit
