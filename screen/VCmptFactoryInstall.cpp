// Creating a window's components from its entries and installing them by
// their row. Unlike the table, this side needs the window itself.
#include <cstdint>

#include "core/project/VGlobInfo.h"
#include "core/project/VHmiFile.h"
#include "screen/VCmptFactory.h"
#include "screen/VManageWindow.h"

namespace {

VCmptCtor frameMaker = nullptr;

// A record offset the constructor may read from: positive and inside the
// file. Anything else gets the placeholder, so no constructor is handed an
// offset that names nothing.
bool offsetFits(int32_t offset) {
  return offset > 0 && pfile != nullptr && static_cast<uint64_t>(offset) < pfile->size();
}

// The drawn target without addCmpt's frame dance (the group modes).
void drawAndList(VManageWindow& w, VUxWidget* c) {
  c->initObjMem();
  c->readyToRedraw();
  c->insert(&w.cmpList);
}

// Width and height of the frame as the local rectangle.
void resetLocalRect(VUxWidget* c) { c->localRect = VRect(0, 0, c->frame.width(), c->frame.height()); }

class Maker {
 public:
  Maker(const VCmptFactory::Row& row, const GlobalTypeOffset& e, const VCmptModel& m) : row_(row), e_(e), m_(m) {}

  VUxWidget* make(int part, int kind = 0, VUxWidget* with = nullptr) const {
    VCmptArgs a;
    a.type = e_.type;
    a.offset = e_.offset;
    a.className = VCmptFactory::className(e_.type, m_, part);
    a.part = part;
    a.kind = kind;
    a.with = with;
    return row_.make(a);
  }

 private:
  const VCmptFactory::Row& row_;
  const GlobalTypeOffset& e_;
  const VCmptModel& m_;
};

void installForm(VManageWindow& w, VUxWidget* c, const VCmptFactory::Row& row) {
  const VPen pen = c->getFrame();
  const int width = pen.width;
  VUxWidget* frame = nullptr;
  if (frameMaker != nullptr) {
    VCmptArgs a;
    a.type = 0;
    a.className = "VCmpFrame";
    a.with = c;
    a.rect = c->frame + width;
    a.frameWidth = width;
    a.color1 = pen.color.value;
    a.color2 = row.ops.formPrm != nullptr ? row.ops.formPrm(c, 7) : 0;
    frame = frameMaker(a);
  }
  const int swd = AppendGlobInfo::loadSysScrBarWd();
  c->frame.x2 = static_cast<int16_t>(c->frame.x2 - swd);
  c->frame.y2 = static_cast<int16_t>(c->frame.y2 - swd);
  resetLocalRect(c);
  if (frame != nullptr) w.addCmpt(frame);
  w.addCmpt(c);
  c->installVScrollBar(&w.cmpList, 0);
  c->installHScrollBar(&w.cmpList, 0);
}

void installList(VManageWindow& w, VUxWidget* c, const VCmptFactory::Row& row) {
  drawAndList(w, c);
  if (row.ops.hasVBrows == nullptr || !row.ops.hasVBrows(c)) return;
  c->frame.x2 = static_cast<int16_t>(c->frame.x2 - AppendGlobInfo::loadSysScrBarWd());
  resetLocalRect(c);
  if (row.ops.remodifyVects != nullptr) row.ops.remodifyVects(c);
  c->installVScrollBar(&w.cmpList, 0);
}

void installDropList(VManageWindow& w, const Maker& mk, const VCmptFactory::Row& row) {
  VUxWidget* box = mk.make(0, 2);
  VUxWidget* popup = mk.make(1, 1);
  VUxWidget* button = box != nullptr ? mk.make(2, 0, box) : nullptr;
  if (box == nullptr || popup == nullptr || button == nullptr) {
    // All three or none: a half-built drop list would crash on its first press.
    delete button;
    delete popup;
    delete box;
    return;
  }
  box->setTrigExe(button);
  for (VUxWidget* c : {box, popup}) {
    drawAndList(w, c);
    if (row.ops.remodifyVects != nullptr) row.ops.remodifyVects(c);
  }
  popup->flags &= ~VUxWidget::kShown;
  popup->flags |= VUxWidget::kKeepPress;
  if (row.ops.hasVBrows != nullptr && row.ops.hasVBrows(popup))
    popup->installVScrollBar(&w.cmpList, VUxWidget::kBarKeepPress);
  w.addCmpt(button);
}

void installBrowser(VManageWindow& w, const Maker& mk) {
  VUxWidget* folders = mk.make(0);
  VUxWidget* files = folders != nullptr ? mk.make(1, 0, folders) : nullptr;
  VUxWidget* packages = files != nullptr ? mk.make(2, 0, files) : nullptr;
  if (packages == nullptr) {
    delete files;
    delete folders;
    return;
  }
  VUxWidget* const views[3] = {folders, files, packages};
  for (VUxWidget* c : views) drawAndList(w, c);
  for (VUxWidget* c : views) {
    c->installHScrollBar(&w.cmpList, 0);
    c->installVScrollBar(&w.cmpList, 0);
  }
}

void installOne(VManageWindow& w, const GlobalTypeOffset& e, const VCmptModel& m) {
  const VCmptFactory::Row* row = VCmptFactory::findRow(e.type);
  // Without a video control the video row has no class to build.
  if (e.type == 0x30C && !m.videoControl) row = nullptr;
  if (row == nullptr || !offsetFits(e.offset)) {
    // A record outside the file is damage, said unless the file was refused
    // already (windows reopen).
    if (row != nullptr && e.offset != 0 && hmiRefusalReason()[0] == 0) {
      refuseHmiFile(nullptr, "component record damaged", "window %d: component record (type 0x%x) at 0x%x past the end",
                    w.header.number, static_cast<unsigned>(e.type), static_cast<unsigned>(e.offset));
    }
    VUxWidget* d = new VCmpDummy();
    if (d != nullptr) d->insert(&w.cmpList);
    return;
  }
  const Maker mk(*row, e, m);
  switch (row->install) {
    case VCmptInstall::DropList: installDropList(w, mk, *row); return;
    case VCmptInstall::Browser: installBrowser(w, mk); return;
    default: break;
  }
  VUxWidget* c = mk.make(0, e.type == 0x506 ? 2 : 0);
  if (c == nullptr) return;  // out of memory: the allocator raised it
  switch (row->install) {
    case VCmptInstall::Listed: c->insert(&w.cmpList); break;
    case VCmptInstall::Prepared: w.addCmpt(c); break;
    case VCmptInstall::Input:
      c->insertSeqNd(&w.inputList);
      if (w.firstInput == nullptr) w.firstInput = c;
      w.addCmpt(c);
      break;
    case VCmptInstall::Bar: {
      w.addCmpt(c);
      VUxWidget* scale = row->ops.scalePart != nullptr ? row->ops.scalePart(c) : nullptr;
      if (scale != nullptr) {
        w.addCmpt(scale);
        scale->flags &= ~VUxWidget::kShown;
      }
      break;
    }
    case VCmptInstall::History:
      drawAndList(w, c);
      c->installHScrollBar(&w.cmpList, 0x10001);
      break;
    case VCmptInstall::Form: installForm(w, c, *row); break;
    case VCmptInstall::List: installList(w, c, *row); break;
    case VCmptInstall::DropList:
    case VCmptInstall::Browser: break;
  }
}

}  // namespace

void VCmptFactory::setFrameMaker(VCmptCtor make) { frameMaker = make; }

void VCmptFactory::install(VManageWindow& w, const GlobalTypeOffset* entries, int first, int last) {
  if (entries == nullptr || first < 0 || last <= first) return;
  const VCmptModel m = currentModel();
  for (int i = first; i < last; ++i) installOne(w, entries[i], m);
}

void VManageWindow::readCmpData(const GlobalTypeOffset* entries, int first, int last) {
  VCmptFactory::install(*this, entries, first, last);
}

VCmpDummy::VCmpDummy() { flags &= ~kShown; }
VCmpDummy::~VCmpDummy() = default;
