/*
 * Answers what a component type code stands for: its class name, its way of installation and the
 * registered row that makes it. Names and install kinds come from a constant table, while rows are
 * entered at run time through registerRow and kept in a separate array. The two are independent,
 * so a type can have a name and no row, or a row and no name. className also takes the model
 * values, which currentModel collects, because some types change class with them.
 */
#include "screen/VCmptFactory.h"

#include "core/project/VHmiTables.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VSysRegs.h"
#include "screen/VWinServices.h"

namespace {

// The type codes the project files and the runtime share: the class each
// stands for and how it is installed. Variant rows name their other class
// in className.
struct TableRow {
  int32_t type;
  const char* name;
  VCmptInstall install;
};

// The codes have gaps and are found by comparison, not used as an index, so the order of the rows
// carries no meaning. A code should appear once, as the first match wins.
constexpr TableRow kTable[] = {
    {0x101, "VCmpPolyLine", VCmptInstall::Listed},
    {0x102, "VCmpArc", VCmptInstall::Listed},
    {0x103, "VCmpRect", VCmptInstall::Listed},
    {0x104, "VCmpPolyg", VCmptInstall::Listed},
    {0x105, "VCmpPie", VCmptInstall::Listed},
    {0x106, "VCmpElips", VCmptInstall::Listed},
    {0x107, "VCmpVectmap", VCmptInstall::Listed},
    {0x108, "VCmpPicture", VCmptInstall::Listed},
    {0x109, "VCmpStaticText", VCmptInstall::Prepared},
    {0x10A, "VCmpLinearScale", VCmptInstall::Listed},
    {0x10B, "VCmpCurveScale", VCmptInstall::Listed},
    {0x201, "VCmpBitmodeDisp", VCmptInstall::Prepared},
    {0x202, "VCmpMultimodeDispEx", VCmptInstall::Prepared},
    {0x203, "VCmpDigitDispEx", VCmptInstall::Prepared},
    {0x204, "VCmpTextDispEx", VCmptInstall::Prepared},
    {0x205, "VCmpMove", VCmptInstall::Prepared},
    {0x206, "VCmpAnimate", VCmptInstall::Prepared},
    {0x207, "VCmpPointer", VCmptInstall::Prepared},
    {0x208, "VCmpBar", VCmptInstall::Bar},
    {0x209, "VCmpWordScrollLamp", VCmptInstall::Prepared},
    {0x20A, "VCmpBitScrollLamp", VCmptInstall::Prepared},
    {0x20B, "VCmpDateTimeDisp", VCmptInstall::Prepared},
    {0x20C, "VCmpTouchTrig", VCmptInstall::Prepared},
    {0x20D, "VCmpDispMem", VCmptInstall::Prepared},
    {0x20E, "VCmpDynGraph", VCmptInstall::Listed},
    {0x20F, "VCmpOperLogDisp", VCmptInstall::Form},
    {0x210, "VCmpEvtCsvDisp", VCmptInstall::Form},
    {0x211, "VCmpUserInfDisp", VCmptInstall::Form},
    {0x212, "VCmpUsbVideo", VCmptInstall::Prepared},
    {0x213, "VCmpDynGif", VCmptInstall::Prepared},
    {0x301, "VCmpBitmodeSet", VCmptInstall::Prepared},
    {0x302, "VCmpMultimodeSet", VCmptInstall::Prepared},
    {0x303, "VCmpBitmodeSwitch", VCmptInstall::Prepared},
    {0x304, "VCmpMultimodeSwitch", VCmptInstall::Prepared},
    {0x305, "VCmpFunction", VCmptInstall::Prepared},
    {0x306, "VCmpDigitSet", VCmptInstall::Input},
    {0x307, "VCmpTextSet", VCmptInstall::Input},
    {0x308, "VCmpRP", VCmptInstall::Prepared},
    {0x309, "VCmpScrollBar", VCmptInstall::Listed},
    {0x30A, "VCmpMsgBoard", VCmptInstall::Prepared},
    {0x30B, "VCmpNotepad", VCmptInstall::Input},
    {0x30C, "VCmpVideo", VCmptInstall::Listed},
    {0x30D, "VCmpFolderList", VCmptInstall::Browser},
    {0x30E, "VCmpDataTranEx", VCmptInstall::Prepared},
    {0x30F, "VCmpSetList", VCmptInstall::List},
    {0x310, "VCmpDropList", VCmptInstall::DropList},
    {0x311, "VCmpTabCtl", VCmptInstall::Prepared},
    {0x312, "VCmpMultiOper", VCmptInstall::Prepared},
    {0x501, "VCmpAlarmDisp", VCmptInstall::History},
    {0x502, "VCmpAlarmBar", VCmptInstall::Prepared},
    {0x503, "VCmpEventDisp", VCmptInstall::History},
    {0x504, "VCmpTide", VCmptInstall::Prepared},
    {0x505, "VCmpOscillograph", VCmptInstall::Prepared},
    {0x506, "VCmpXY", VCmptInstall::Prepared},
    {0x507, "VCmpTrackXY", VCmptInstall::Prepared},
    {0x508, "VCmpTrendXY", VCmptInstall::Prepared},
    {0x509, "VCmpSampDataList", VCmptInstall::Form},
    {0x50A, "VCmpEvtBar", VCmptInstall::Prepared},
    {0x601, "VCmpIndirectWindow", VCmptInstall::Listed},
    {0x602, "VCmpDirectWindow", VCmptInstall::Listed},
    {0xFF01, "VCmpDataTranTimer", VCmptInstall::Listed},
    {0xFF02, "VCmpMacroCodeTimer", VCmptInstall::Listed},
    {0xFF03, "VCmpModeSetTimer", VCmptInstall::Listed},
};

const TableRow* tableRow(int32_t type) {
  for (const TableRow& r : kTable)
    if (r.type == type) return &r;
  return nullptr;
}

// Only the first rowCount rows are valid, and a type occurs at most once among them because
// registerRow overwrites a match.
VCmptFactory::Row rows[VCmptFactory::kMaxRows];
int rowCount = 0;

}  // namespace

bool VCmptFactory::registerRow(const Row& row) {
  if (row.make == nullptr) return false;
  // The search comes before the capacity test, so a known type can be replaced even when the array
  // is full.
  for (int i = 0; i < rowCount; ++i) {
    if (rows[i].type == row.type) {
      rows[i] = row;
      return true;
    }
  }
  if (rowCount >= kMaxRows) return false;
  rows[rowCount++] = row;
  return true;
}

// The old rows stay in memory but out of reach, since the searches stop at rowCount.
void VCmptFactory::clearRows() { rowCount = 0; }

// The pointer refers to the slot itself, so registering the type again changes what it shows.
const VCmptFactory::Row* VCmptFactory::findRow(int32_t type) {
  for (int i = 0; i < rowCount; ++i)
    if (rows[i].type == type) return &rows[i];
  return nullptr;
}

VCmptInstall VCmptFactory::tableInstall(int32_t type) {
  const TableRow* r = tableRow(type);
  // A type missing from the table counts as Listed, whether or not a row was registered for it.
  return r != nullptr ? r->install : VCmptInstall::Listed;
}

const char* VCmptFactory::className(int32_t type, const VCmptModel& m, int part) {
  const TableRow* r = tableRow(type);
  // Leaves before the switch, so the cases can use r without a test.
  if (r == nullptr) return "VCmpDummy";
  switch (type) {
    // Version 7 gives VCmpDigitDisp, version 8 the table's VCmpDigitDispEx.
    case 0x203: return m.version < 8 ? "VCmpDigitDisp" : r->name;
    case 0x204: return m.version < 8 ? "VCmpTextDisp" : r->name;
    // A keypad-only panel keeps the touch construction but behaves as the
    // keypad form; the name says which behaviour the object has.
    case 0x306: return m.touchThread ? r->name : "VCmpZelDigitSet";
    case 0x30C: return m.videoControl ? r->name : "VCmpDummy";
    case 0x30D: {
      static const char* const kParts[3] = {nullptr, "VCmpFileList", "VCmpPkgHmiList"};
      // Index 0 holds null and is not returned: part 0 goes on to the lb9152 test, as does 3 or
      // more, while a negative part gives the table name whatever that flag is.
      if (part == 1 || part == 2) return kParts[part];
      if (part < 0) return r->name;
      return m.lb9152 ? "VCmpFolderTree" : r->name;
    }
    case 0x310: {
      static const char* const kParts[3] = {"VCmpNormList", "VCmpSetList", "VCmpDropList"};
      // Any part outside 0 to 2, such as -1, gives the table name, which equals that of part 2.
      return part >= 0 && part < 3 ? kParts[part] : r->name;
    }
    default: return r->name;
  }
}

VCmptModel VCmptFactory::currentModel() {
  VCmptModel m;
  m.version = hmiVersion();
  m.touchThread = winServices().hasTouchThread();
  m.videoControl = winServices().hasVideo();
  VLwObj* lw = VLwObj::Instance();
  // Without a VLwObj the flag is false; the mask keeps only the lowest bit of what was read.
  m.lb9152 = lw != nullptr && (lw->readLBDat(sysreg::kLbBrowserTree, 1) & 1) != 0;
  return m;
}
