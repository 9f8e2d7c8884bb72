/*
 * Builds the message box as a hidden window and lets the status-code logic drive it through Sink.
 * A text comes in at setInfoText, is stored in the label and is then drawn by the text component,
 * which was made with a pointer to that label. The other way round, projectText hands the
 * project's own wording for a code to VPLCErrInfo. One instance in g_instance serves both
 * directions. Makers have to be set before open, which otherwise uses placeholders, and
 * setInfoText does nothing until open has made the label.
 */
#include "screen/VInfoMWin.h"

#include "core/base/VSystemInfo.h"
#include "core/heap/VMemCtrl.h"
#include "core/project/VGlobInfo.h"
#include "core/project/VHmiFile.h"
#include "graphics/VString.h"
#include "graphics/VText.h"
#include "screen/VCmptFactory.h"
#include "screen/VSysInfTxt.h"

namespace {

VInfoMWin* g_instance = nullptr;
VInfoMWin::TextCmpMaker g_textMaker = nullptr;
VInfoMWin::SpellItemMaker g_spellMaker = nullptr;
bool g_bound = false;  // the instance is VPLCErrInfo's sink
bool g_holdRefusal = false;

constexpr int kStatusSystemError = 0;

// ": FILE", a row break and the reason, after code 0's own text.
int appendRefusal(char16_t* buf, int len, int cap) {
  const char* file = hmiRefusalFile();
  const char* reason = hmiRefusalReason();
  // Without a reason nothing is appended, not even the file name.
  if (reason[0] == 0) return len;
  const auto put = [&](const char* s) {
    // Going through unsigned char keeps a byte of 0x80 or above at 0x0080..0x00FF; a signed char
    // would widen to 0xFF80 and up. The cap is checked for each unit, so a long reason is cut
    // short.
    for (; *s != 0 && len < cap; ++s) buf[len++] = static_cast<char16_t>(static_cast<unsigned char>(*s));
  };
  if (file[0] != 0) {
    put(": ");
    put(file);
  }
  if (len < cap) buf[len++] = static_cast<char16_t>(VString::kCr);
  put(reason);
  return len;
}

int projectText(int code, char16_t* buf, int cap) {
  // A plain function, because the hook carries no object; it looks the instance up on each call
  // and gives -1 once that is gone.
  return g_instance != nullptr ? g_instance->copyInfTxt(code, buf, cap) : -1;
}

// The placeholder where a component class has not registered.
VUxWidget* placeholder(const VRect& frame) {
  VUxWidget* c = new VCmpDummy();
  if (c != nullptr) c->frame = frame;
  return c;
}

}  // namespace

void VInfoMWin::setMakers(TextCmpMaker text, SpellItemMaker spell) {
  g_textMaker = text;
  g_spellMaker = spell;
}

VInfoMWin* VInfoMWin::Instance() {
  if (g_instance == nullptr) g_instance = new VInfoMWin();
  return g_instance;
}

void VInfoMWin::destroyInstance() {
  delete g_instance;
  g_instance = nullptr;
  // The destructor does the unbinding but leaves this flag alone; cleared here, it does not carry
  // over to the next instance.
  g_holdRefusal = false;
}

void VInfoMWin::bindStatusWindow() {
  VInfoMWin* w = Instance();
  if (w == nullptr) return;
  VPLCErrInfo::setInfoSink(&w->sink_);
  g_bound = true;
  // The hook table is copied, changed in one entry and set back, so the other hooks survive.
  VErrInfoHooks h = VPLCErrInfo::hooks();
  h.getInfTxt = projectText;
  VPLCErrInfo::setHooks(h);
}

VInfoMWin::~VInfoMWin() {
  // Still true during destroyInstance, which sets the pointer to null only after the delete. The
  // sink is a member of this object, so VPLCErrInfo must let go of it before the memory goes.
  if (g_instance == this) {
    g_instance = nullptr;
    if (g_bound) VPLCErrInfo::setInfoSink(nullptr);
    g_bound = false;
    VErrInfoHooks h = VPLCErrInfo::hooks();
    // Cleared only while it is still this window's function; a hook set by someone else since then
    // stays.
    if (h.getInfTxt == projectText) {
      h.getInfTxt = nullptr;
      VPLCErrInfo::setHooks(h);
    }
  }
  release();
}

// The components first: the text component points at the label.
void VInfoMWin::release() {
  while (!cmpList.isEmpty()) delete ofCmpNode(cmpList.next);
  // The pointers go back to null because release runs both at the start of open and in the
  // destructor.
  delete label_;
  label_ = nullptr;
  delete texts_;
  texts_ = nullptr;
}

int VInfoMWin::open(int) {
  release();
  memory.freeMem();

  const VRect screen(0, 0, system_info.width, system_info.height);
  VRect win(0, 0, kWidth, kHeight);
  win.moveCenter(VPoint((screen.x1 + screen.x2) / 2, (screen.y1 + screen.y2) / 2));
  VRect text(0, 0, kTextWidth, kTextHeight);
  // This centre is in window coordinates: (240 - 1) / 2 = 119 and (60 - 1) / 2 = 29. The window's
  // own centre above is in screen coordinates.
  text.moveCenter(VPoint((kWidth - 1) / 2, (kHeight - 1) / 2));

  for (int i = 0; i < errinfo::kShownCodes; ++i) VPLCErrInfo::sysInfoList[i].code = i;

  label_ = new VLabeltext(-1);
  if (label_ != nullptr) {
    label_->rect = VRect(0, 0, kTextWidth, kTextHeight);
    label_->font = VFont{};
    label_->font.color = VColor(kTextColour);
    label_->font.size = kTextSize;
    label_->str.reset();
  }

  header.frameByte = kFrameByte;
  header.frameColor = VColor(kFrameColour);
  header.brush = VBrush(static_cast<BrushStyle>(2), VColor(0xFFFF), VColor(0x0001));
  frame = win;
  replaceRect();
  header.count = 2;
  CurOperMWin(this);

  const VRect local(0, 0, text.width(), text.height());
  VUxWidget* c = g_textMaker != nullptr ? g_textMaker(label_, text) : placeholder(text);
  if (c != nullptr) {
    c->frame = text;
    c->localRect = local;
    c->initObjMem();
    c->insert(&cmpList);
  }
  VUxWidget* s = g_spellMaker != nullptr ? g_spellMaker(text) : placeholder(text);
  if (s != nullptr) {
    s->frame = text;
    s->localRect = local;
    s->insert(&cmpList);
  }

  initObjMem();
  addWindowFrame();
  minimize();

  const uint32_t at = glob_append_info.statusTexts();
  // An offset of 0 stands for no texts, and one above 0x7FFFFFFF would not fit the int. In both
  // cases texts_ stays null and copyInfTxt gives -1.
  if (at != 0 && at <= 0x7FFFFFFFu) texts_ = new VSysInfTxt(static_cast<int>(at));
  return 1;
}

VText* VInfoMWin::getInfTxt(int code) const { return texts_ != nullptr ? texts_->getTxt(code) : nullptr; }

int VInfoMWin::copyInfTxt(int code, char16_t* buf, int cap) const {
  const VText* t = getInfTxt(code);
  if (t == nullptr || buf == nullptr || cap <= 0) return -1;
  // The call without a buffer is made for the count alone, which decides where the units can go.
  const int n = t->loadText(nullptr);
  if (n <= 0) return -1;
  // loadText copies with memcpy, so the units may land in buf directly.
  if (n <= cap) {
    t->loadText(reinterpret_cast<uint16_t*>(buf));
    return n;
  }
  // loadText is given no limit, so a text longer than buf goes to a heap block first. With n = 300
  // and cap = 256, 600 bytes are taken and the first 256 units are kept.
  const size_t bytes = sizeof(uint16_t) * static_cast<size_t>(n);
  auto* units = static_cast<uint16_t*>(VMallocSysHeap(bytes));
  if (units == nullptr) return -1;
  t->loadText(units);
  const int shown = cap;
  for (int i = 0; i < shown; ++i) buf[i] = static_cast<char16_t>(units[i]);
  VFreeSysHeap(units, bytes);
  return shown;
}

// The first node is taken to be the text component, so the inserts in open must keep it in front.
VUxWidget* VInfoMWin::textCmp() const { return cmpList.isEmpty() ? nullptr : ofCmpNode(cmpList.next); }

void VInfoMWin::holdRefusal(bool on) { g_holdRefusal = on; }

void VInfoMWin::Sink::minimize() {
  if (!g_holdRefusal) {
    w_.minimize();
    return;
  }
  // Shown once; later passes find the text unchanged.
  VPLCErrInfo::setErrorInfoText(kStatusSystemError);
  w_.maximize();
}

void VInfoMWin::Sink::setInfoText(const char16_t* text, int len, uint16_t colour, const VBrushVal& brush) {
  VLabeltext* l = w_.label_;
  if (l == nullptr) return;
  // A local copy, because the refusal is appended to it and the caller's text is const.
  char16_t units[kMaxUnits];
  if (len < 0) len = 0;
  if (len > kMaxUnits) len = kMaxUnits;
  for (int i = 0; i < len; ++i) units[i] = text[i];
  // The length is already cut to kMaxUnits here, as appendRefusal relies on starting within its
  // cap. A code 0 text of 250 units leaves six for the refusal.
  if (VPLCErrInfo::errorInfoIdx == kStatusSystemError) len = appendRefusal(units, len, kMaxUnits);
  l->str.setUnits(reinterpret_cast<const uint16_t*>(units), len);
  l->setTextFontColor(VColor(colour));
  w_.header.brush = VBrush(static_cast<BrushStyle>(brush.style), VColor(brush.colour1), VColor(brush.colour2));
  VUxWidget* c = w_.textCmp();
  if (c == nullptr) return;
  // Label and brush are set before this point, since the component draws from the label; only then
  // is its area handed to the window.
  c->readyToRedraw();
  c->display();
  w_.updateInvalidRects(c);
}
