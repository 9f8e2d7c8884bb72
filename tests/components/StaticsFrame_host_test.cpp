// The frame the factory builds around a form, with the probe component as
// the form: its fill and bevel around the probe, and both gone when the
// probe's visibility condition hides it. The window's pictures are compared
// pixel by pixel with the reference pictures, here and by Pillow.
#include <gtest/gtest.h>

#include <string>

#include "components/VCmpFrame.h"
#include "components/VCmptInstall.h"
#include "graphics/VBitBlt.h"
#include "testkit/PngFile.h"
#include "testkit/ProbeCmpt.h"
#include "tests/components/CmpWorld.h"

namespace {

using cmptest::CmpWorld;
using cmptest::Rec;
using B = testkit::ProjectBuilder;

constexpr uint32_t kGrey = 0x8410, kYellow = 0xFFE0, kBlue = 0x001F;

// The probe as a form: a frame of width 4 in blue, as a report table's pen
// would give it.
class FormProbe : public testkit::ProbeCmpt {
 public:
  using ProbeCmpt::ProbeCmpt;
  VPen getFrame() const override {
    VPen p;
    p.width = 4;
    p.color = kBlue;
    return p;
  }
};

class StaticsFrame : public CmpWorld {
 protected:
  void SetUp() override {
    CmpWorld::SetUp();
    registerComponentRows();
    VUxWidget::setBrowseBarKit(nullptr);  // the probe has no content to browse: no bars
    glob_append_info.setU32(AppendGlobInfo::kColorBits, 16);
    VCmptFactory::Row form;
    form.type = 0x20F;
    form.make = [](const VCmptArgs& a) -> VUxWidget* { return new FormProbe(a.offset); };
    form.install = VCmptInstall::Form;
    form.ops.formPrm = [](const VUxWidget*, int word) -> uint32_t { return word == 7 ? kYellow : 0; };
    ASSERT_TRUE(VCmptFactory::registerRow(form));
    B::CmpCtrl ctrl;
    B::CmpCond grade;
    grade.flags = vcmp::kCondGrade;
    grade.grade = 2;
    ctrl.visibility.block = grade;
    Rec r(26);
    r.head(40, 30, 119, 79).regAddr(cmptest::lwBytes(0)).u32(0x07E0).u32(0xF800).sound({}).ctrl(ctrl);
    B b(26);
    B::Window w = cmptest::window({});
    w.brushStyle = 1;
    w.brushColor1 = kGrey;
    w.entries.push_back(r.entry(0x20F));
    b.addWindow(w);
    const B::Image im = b.build();
    pfile = VHmiFile::fromMemory(im.bytes().data(), im.bytes().size());
    ASSERT_NE(pfile, nullptr);
    ASSERT_EQ(VUxHmiScr::readGlobalData(), 1);
    win = new VManageWindow();
    ASSERT_EQ(win->open(0), 1);
  }
  void TearDown() override {
    glob_append_info.setU32(AppendGlobInfo::kColorBits, 0);
    globSafeGrade = 0;
    CmpWorld::TearDown();
  }
  // Two passes at grade g, the whole window redrawn; its part (20, 10) of
  // 160 x 100 written as a PNG.
  std::string shot(int g, const char* name) {
    globSafeGrade = g;
    for (int i = 0; i < 2; ++i) {
      tick();
      win->scaning();
    }
    win->invalidCount = VManageWindow::kInvalidMax;
    win->update();
    VMemory part(160, 100, 16);
    bitBlt(win->memory, part, VPoint(20, 10), VPoint(0, 0), 160, 100, kRopCopy);
    std::string err;
    EXPECT_TRUE(testkit::writePng(path(name), part, &err)) << err;
    return name;
  }
  void expectEquals(const std::string& name, const char* ref) {
    const std::string reference = std::string("tests/components/ref/") + ref;
    expectPictureEquals(name, reference);
    expectPillowSeesPictureEquals(name, reference);
  }
};

TEST_F(StaticsFrame, FrameAroundTheProbeComesAndGoesWithIt) {
  auto* frame = dynamic_cast<VCmpFrame*>(VUxWidget::ofCmpNode(win->cmpList.next));
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->frame, VRect::corners(36, 26, 123, 83));
  const std::string shown = shot(2, "statics_frame.png");
  EXPECT_TRUE(frame->isShown());
  expectEquals(shown, "statics_frame.png");
  const std::string hidden = shot(0, "statics_frame_hidden.png");
  EXPECT_FALSE(frame->isShown());
  expectEquals(hidden, "statics_frame_hidden.png");
  expectEquals(shot(2, "statics_frame_again.png"), "statics_frame.png");
}

}  // namespace
