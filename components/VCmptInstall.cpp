#include "components/VCmptInstall.h"

#include "components/VBrowseBar.h"
#include "components/VCmpAnimate.h"
#include "components/VCmpBar.h"
#include "components/VCmpBase.h"
#include "components/VCmpBitmodeDisp.h"
#include "components/VCmpBitmodeSet.h"
#include "components/VCmpBitmodeSwitch.h"
#include "components/VCmpDateTimeDisp.h"
#include "components/VCmpDigitDisp.h"
#include "components/VCmpDigitSet.h"
#include "components/VCmpFrame.h"
#include "components/VCmpFunction.h"
#include "components/VCmpGraphicShapes.h"
#include "components/VCmpMove.h"
#include "components/VCmpMsgBoard.h"
#include "components/VCmpMultimodeDisp.h"
#include "components/VCmpNormList.h"
#include "components/VCmpPicture.h"
#include "components/VCmpPointer.h"
#include "components/VCmpScales.h"
#include "components/VCmpScrollLamp.h"
#include "components/VCmpSpellItem.h"
#include "components/VCmpStaticText.h"
#include "components/VCmpTextSet.h"
#include "components/VCmpTimer.h"
#include "components/VCmpWindow.h"
#include "core/link/VExComObj.h"
#include "core/project/VGlobInfo.h"
#include "core/regs/VSysRegHooks.h"
#include "core/services/VAuthUserInf.h"
#include "screen/VCmptFactory.h"
#include "screen/VMWinKinds.h"
#include "screen/VSysRegHooksScreen.h"
#include "screen/VUxHmiScr.h"

namespace {

template <class T>
VUxWidget* make(const VCmptArgs& a) {
  return new T(a.offset);  // VUxGui::operator new gives null when out of memory
}

void addRow(int32_t type, VCmptCtor ctor) {
  VCmptFactory::Row row;
  row.type = type;
  row.make = ctor;
  row.install = VCmptFactory::tableInstall(type);
  VCmptFactory::registerRow(row);
}

// --- Data entry: numeric entry rows, the keyboard and the confirmation hooks.
void registerEntryRows() {
  addRow(VCmpDigitSet::kType, [](const VCmptArgs& a) { return makeDigitSet(a.offset, a.className); });
  VOpConfirmCtrl::inputEnter = inputConfirmEnter;
  VOpConfirmCtrl::inputEsc = inputConfirmEsc;
  setInputServices(&VCmpInputServices::instance());
}

void registerEntryHooks() {
  sysRegHooks().restartBaseWinEntry = [] {
    if (VBaseMWin* b = VBaseMWin::Instance(); b != nullptr) b->initEnterInput();
  };
  sysRegHooks().restartScreenEntry = [] { UxHmiObj.initEnterInput(); };
}
// --- end data entry

// The gauges: the bar graph with its scale part, the dial meter.
void registerGaugeRows() {
  VCmptFactory::Row bar;
  bar.type = VCmpBar::kType;
  bar.make = make<VCmpBar>;
  bar.install = VCmptFactory::tableInstall(VCmpBar::kType);
  bar.ops.scalePart = VCmpBar::scalePartOf;
  VCmptFactory::registerRow(bar);
  addRow(VCmpPointer::kType, make<VCmpPointer>);
}

}  // namespace

void registerComponentRows() {
  addRow(VCmpBitmodeDisp::kType, make<VCmpBitmodeDisp>);
  addRow(VCmpBitmodeSet::kType, make<VCmpBitmodeSet>);
  addRow(VCmpBitmodeSwitch::kType, make<VCmpBitmodeSwitch>);
  addRow(VCmpPolyLine::kType, make<VCmpPolyLine>);
  addRow(VCmpArc::kType, make<VCmpArc>);
  addRow(VCmpRect::kType, make<VCmpRect>);
  addRow(VCmpPolyg::kType, make<VCmpPolyg>);
  addRow(VCmpPie::kType, make<VCmpPie>);
  addRow(VCmpElips::kType, make<VCmpElips>);
  addRow(VCmpMsgBoard::kType, make<VCmpMsgBoard>);
  // The straight and curved tick scales.
  addRow(VCmpLinearScale::kType, make<VCmpLinearScale>);
  addRow(VCmpCurveScale::kType, make<VCmpCurveScale>);
  // Value and clock displays; 0x203/0x204 build the legacy class up to format 7, the Ex from 8.
  addRow(VCmpDigitDisp::kType, [](const VCmptArgs& a) { return makeDigitDisplayEx(a.offset, a.className); });
  addRow(VCmpTextDisp::kType, [](const VCmptArgs& a) { return makeTextDisplayEx(a.offset, a.className); });
  addRow(VCmpDateTimeDisp::kType, make<VCmpDateTimeDisp>);
  addRow(VCmpMultimodeDispEx::kType, make<VCmpMultimodeDispEx>);
  // The scrolling lamps.
  addRow(VCmpBitScrollLamp::kType, make<VCmpBitScrollLamp>);
  addRow(VCmpWordScrollLamp::kType, make<VCmpWordScrollLamp>);
  // Pictures moved or jumped by register values.
  addRow(VCmpMove::kType, make<VCmpMove>);
  addRow(VCmpAnimate::kType, make<VCmpAnimate>);
  registerInfoTextCmp();
  registerSpellItems();
  // Window components: sub-windows chosen by a register or a control bit.
  addRow(VCmpIndirectWindow::kType, make<VCmpIndirectWindow>);
  addRow(VCmpDirectWindow::kType, make<VCmpDirectWindow>);
  // Timers: their rows, the tick step and the mode-set thread's owner check
  // and direction sink.
  addRow(VCmpDataTranTimer::kType, make<VCmpDataTranTimer>);
  addRow(VCmpMacroCodeTimer::kType, make<VCmpMacroCodeTimer>);
  addRow(VCmpModeSetTimer::kType, make<VCmpModeSetTimer>);
  VCmpTimer::registerServices();
  // Static items: vector map, picture and text; the frame around forms.
  addRow(VCmpVectmap::kType, make<VCmpVectmap>);
  addRow(VCmpPicture::kType, make<VCmpPicture>);
  addRow(VCmpStaticText::kType, make<VCmpStaticText>);
  // Text entry and notepad.
  registerTextEntryRows();
  VCmptFactory::setFrameMaker(makeFormFrame);
  registerEntryRows();
  registerGaugeRows();
  // Lists: the browse bars and arrows every browsable widget gets, the
  // list input and the drop-down list.
  registerBrowseBars();
  registerListRows();
}

void registerSysRegServices() {
  registerSysRegHooks();
  registerEntryHooks();
  sysRegHooks().setTextAlpha = VTxtAlphaInf::switchOn;
  appendGlobHooks().setTxtAlpha = [] { VTxtAlphaInf::switchOn(true); };
  appendGlobHooks().clearPlcMask = [] { VExComObj::PlcMask.init(); };
  appendGlobHooks().loadPlcMask = [] { VExComObj::PlcMask.load(); };
  VAuthUserInf::installHooks();
}
