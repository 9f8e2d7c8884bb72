// The render kit and the macros' drawing: without a display, passes and the
// script line idle draw the queued requests into the screen memory; idle
// waits for the macro runtime and rejects a bad time-out.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "graphics/VDraw.h"
#include "graphics/VPen.h"
#include "screen/VMacroGraph.h"
#include "testkit/ProjectBuilder.h"
#include "testkit/SramFixture.h"
#include "testkit/render/Render.h"

namespace {

using B = testkit::ProjectBuilder;

constexpr uint32_t kGrey = 0x8410, kPenRed = 0xF800, kFillGreen = 0x07E0;
constexpr uint32_t kSolid1 = kPenSolid | 1u << 16;

class RenderMacroTest : public SramFixture {
 protected:
  void SetUp() override {
    SramFixture::SetUp();
    B b(26);
    b.settings().setStartWindow(0);
    B::Window w;
    // The far edges are inclusive, so 319 and 239 fill the whole 320 x 240 screen with grey, the
    // colour under every pixel read below.
    w.right = 319;
    w.bottom = 239;
    w.brushStyle = 1;
    w.brushColor1 = kGrey;
    b.addWindow(w);
    bytes_ = b.build().bytes();
    std::string err;
    ASSERT_TRUE(r_->openImage(bytes_.data(), bytes_.size(), {}, &err)) << err;
    // The request list is global and outlives a test, so it is emptied here and again in TearDown;
    // a leftover request could otherwise draw into the next test's picture.
    discardMacroRequests();
  }
  void TearDown() override {
    discardMacroRequests();
    r_.reset();
    SramFixture::TearDown();
  }
  // The message is copied out on success too, so err never keeps text from an earlier line.
  bool line(const std::string& l, std::string* err = nullptr) {
    std::string e;
    const bool ok = r_->runLine(l, out_, &e);
    if (err != nullptr) *err = e;
    return ok;
  }

  B::Bytes bytes_;
  std::unique_ptr<testkit::Render> r_ = std::make_unique<testkit::Render>();
  std::ostringstream out_;
};

TEST_F(RenderMacroTest, IdleAndPassesDrawTheQueuedRequestsIntoTheScreenMemory) {
  ASSERT_TRUE(line("pass 1"));
  ASSERT_EQ(r_->pixel(20, 20), kGrey);
  // 30 and 20 are a width and a height: the frame spans x 10 to 39 and y 10 to 29, so (20, 20) is
  // fill and (45, 20) stays background.
  ASSERT_EQ(VDraw::ScrDrawRectFunc(10, 10, 30, 20, kSolid1, kPenRed, kBrushSolid, kFillGreen, 0), 1);
  ASSERT_TRUE(line("idle"));
  EXPECT_TRUE(graphPrmList.empty());
  EXPECT_EQ(r_->pixel(10, 10), kPenRed);
  EXPECT_EQ(r_->pixel(20, 20), kFillGreen);
  EXPECT_EQ(r_->pixel(45, 20), kGrey);

  ASSERT_EQ(VDraw::ScrDrawLineFunc(50, 100, 90, 100, kSolid1, kPenRed), 1);
  ASSERT_TRUE(line("pass 1"));
  EXPECT_EQ(r_->pixel(70, 100), kPenRed);
  EXPECT_EQ(r_->pixel(20, 20), kFillGreen);  // nothing repainted it
}

TEST_F(RenderMacroTest, IdleTakesABoundedTimeOut) {
  EXPECT_TRUE(line("idle 50"));
  // Zero, negative, not a number, one argument too many: each must fail and leave a message.
  for (const char* bad : {"idle 0", "idle -5", "idle x", "idle 1 2"}) {
    std::string err;
    EXPECT_FALSE(line(bad, &err)) << bad;
    EXPECT_FALSE(err.empty()) << bad;
  }
}

}  // namespace
