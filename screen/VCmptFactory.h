// The component factory: turns a window's component list entries into
// component objects and installs them into the window. The component classes
// live in higher folders, so the table starts empty and those folders fill it
// at start-up with {type code, constructor, installation mode}; an entry whose
// type has no row gets the placeholder VCmpDummy.
#pragma once
#include <cstddef>
#include <cstdint>

#include "graphics/VGeometry.h"
#include "screen/VManageWindow.h"
#include "screen/VUxWidget.h"

// How a new object goes into its window.
enum class VCmptInstall : uint8_t {
  Listed,    // inserted without being drawn
  Prepared,  // VManageWindow::addCmpt
  Input,     // input order (and first input), then prepared
  Bar,       // prepared, then its scale part prepared and hidden
  History,   // drawn target, inserted, a horizontal browse bar with 0x10001
  Form,      // a frame around it, shrunk by the scroll-bar width, two browse bars
  List,      // selection list, a vertical browse bar when it needs one
  DropList,  // box, hidden pop-up list, arrow button
  Browser,   // folder view, file list, package list and their six bars
};

// What a constructor is given. Groups build one object per part; part 0 is
// the object of the entry.
struct VCmptArgs {
  int32_t type = 0;
  int32_t offset = 0;               // record offset, positive and inside the file
  const char* className = nullptr;  // the class the row stands for on this panel
  int part = 0;  // drop list: 0 box, 1 pop-up list, 2 button; browser: 0 folders, 1 files, 2 packages
  int kind = 0;  // the constructor's kind argument (lists 2 box / 1 pop-up / 0; XY plot 2)
  VUxWidget* with =
      nullptr;  // the object it is built with (button: box, files: folders, packages: files, frame: owner)
  VRect rect;   // lists: the empty rectangle; frame: its rectangle
  // Frame only.
  int frameWidth = 0;
  uint32_t color1 = 0;
  uint32_t color2 = 0;
};

// Null when out of memory; the entry is then skipped.
using VCmptCtor = VUxWidget* (*)(const VCmptArgs&);

// The operations of the group modes that only the component classes know.
// A null operation reads as "none" (no scale part, no vertical bar needed,
// form word 0, nothing to re-lay).
struct VCmptOps {
  VUxWidget* (*scalePart)(VUxWidget* bar) = nullptr;
  bool (*hasVBrows)(VUxWidget* list) = nullptr;
  void (*remodifyVects)(VUxWidget* list) = nullptr;
  uint32_t (*formPrm)(const VUxWidget* form, int word) = nullptr;
};

// The facts that variant rows choose by.
struct VCmptModel {
  int32_t version = 0;        // project format version
  bool touchThread = false;   // the hardware model has a touch thread
  bool videoControl = false;  // start-up created a video control
  bool lb9152 = false;        // folder tree instead of folder list
};

class VCmptFactory {
 public:
  struct Row {
    int32_t type = 0;
    VCmptCtor make = nullptr;
    VCmptInstall install = VCmptInstall::Listed;
    VCmptOps ops;
  };
  static constexpr int kMaxRows = 128;

  // Adds or replaces the row of row.type; false (table unchanged) without a
  // constructor or when the table is full.
  static bool registerRow(const Row& row);
  static void clearRows();
  static const Row* findRow(int32_t type);
  // The frame that forms get; without one a form is built without frame.
  static void setFrameMaker(VCmptCtor make);

  // The installation mode of the type code table; Listed for an unknown code.
  static VCmptInstall tableInstall(int32_t type);
  // The class name the table gives the type (part as in VCmptArgs; -1 the
  // row's own name) on a panel of model m; "VCmpDummy" for an unknown code.
  static const char* className(int32_t type, const VCmptModel& m, int part = 0);

  // This panel's facts: the project's version, the touch-thread and video
  // answers of winServices(), LB9152.
  static VCmptModel currentModel();

  // Creates and installs the entries [first, last) into w, in entry order.
  static void install(VManageWindow& w, const GlobalTypeOffset* entries, int first, int last);
};

// The placeholder of an entry the factory cannot build: no record, not
// shown, the empty rectangle; it draws nothing and takes no input.
class VCmpDummy : public VUxWidget {
 public:
  VCmpDummy();
  ~VCmpDummy() override;
  void initObjMem() override {}
  int scaning() override { return 0; }
  void update() override {}
  void paint(VUxWidget*) override {}
  const VRect* getDirtyRect(int) const override { return nullptr; }
};
