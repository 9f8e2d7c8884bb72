// A component double for window, factory and group tests, independent of the
// component classes. It reads its own record (ProjectBuilder::cmptDoubleRecord:
// rectangle, flags, press result, entry sequence number, register
// addresses with comm-buffer flags), answers the component operations from
// it and from knobs a test sets, and writes every call into one log shared
// by all doubles, so a test sees the order of calls across components.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "screen/VCmptFactory.h"
#include "screen/VUxWidget.h"

class VCommParts;

namespace testkit {

class RecordingCmpt : public VUxWidget {
 public:
  // The record's fixed head as read.
  struct Record {
    VRect rect;  // frame, window coordinates
    uint32_t flags = 0;
    int32_t pressResult = 0;
    int32_t entrySeq = 0;
    uint16_t color = 0;  // RGB565 fill of display and update
    uint16_t count = 0;  // address count as stored
  };

  // Reads the record at a.offset; a record whose head does not fit leaves
  // the double empty (empty frame, flags 0), an address list that does not
  // fit gives no addresses. Without an offset (a frame) it is shown, and a
  // non-empty a.rect is its frame.
  explicit RecordingCmpt(const VCmptArgs& a);
  ~RecordingCmpt() override;

  // The factory's constructor: new RecordingCmpt(a).
  static VUxWidget* make(const VCmptArgs& a);
  // Registers make for each type, with the table's installation mode (or
  // the one given), and ops that answer from the knobs below.
  static void registerFor(std::initializer_list<int32_t> types);
  static void registerAs(int32_t type, VCmptInstall install);

  // The shared log: "<id> <op>[ <arg>]" per call, id = creation number
  // from 0 (see resetLog). Other stand-ins add their own lines with note.
  static std::vector<std::string>& log();
  static void note(const std::string& line);
  // Clears the log and restarts the creation numbers.
  static void resetLog();
  // Doubles alive now.
  static int alive();

  // VUxWidget slots.
  VPen getFrame() const override { return pen; }
  void initObjMem() override;
  int scaning() override;
  void update() override;
  void paint(VUxWidget* target) override;
  const VRect* getDirtyRect(int i) const override;
  int dealButtonDown() override;
  int dealDblClick() override;
  int doUp() override { return key("doUp"); }
  int doDown() override { return key("doDown"); }
  int doNext() override { return key("doNext"); }
  int doPrev() override { return key("doPrev"); }
  int doExe() override { return key("doExe"); }
  int doEsc() override { return key("doEsc"); }
  int wheel(int n) override;
  int hotRects(VRect* out) const override;
  int offsetPlcAddr(int offset) override;
  int canOffsetReg() const override;
  int doOffsetReg() override;
  int swLibText() override;
  // Component operations.
  void display() override;
  int getCommServerID(unsigned int* ids) override;
  void setWinComBufIndex(VWinCommBuf* groups, int n) override;
  int isWinCtlBar() const override { return ctlBar ? 1 : 0; }
  int isEnable(int) const override { return enabled ? 1 : 0; }
  void insertSeqNd(VListHead* list) override;
  uint32_t seqNo() const override { return static_cast<uint32_t>(rec.entrySeq); }

  // What the factory handed over.
  int id;
  VCmptArgs args;
  std::string className;  // args.className kept
  bool recordRead = false;
  Record rec;
  // One per address of the record, with its comm-buffer flag.
  std::vector<VCommParts> refs;

  // Knobs.
  VPen pen{kPenSolid, 0, 0, 0};  // getFrame: forms take their frame width and colour from it
  int scanResult = 0;            // scaning's result
  uint32_t scanSetsFlags = 0;    // ORed into flags by the next scaning (0x20, 0x40), then 0
  int canOffset = 1;
  int wheelResult = 1;
  int keyResult = 0;  // doUp..doEsc
  bool enabled = true;
  bool ctlBar = false;
  std::vector<VRect> hot;    // hotRects, at most 4
  std::vector<VRect> dirty;  // getDirtyRect, own coordinates
  // Group knobs answered through VCmptOps.
  VUxWidget* scale = nullptr;  // the bar's scale part
  bool needsVBar = false;
  uint32_t formWords[8] = {};

  // Counters.
  int scans = 0;
  int presses = 0;
  int updates = 0;

 private:
  int key(const char* op);
  void logCall(const std::string& op) const;
};

}  // namespace testkit
