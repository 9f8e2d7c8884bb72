// Matrices of full-range 12-bit panels against the exact rational solution
// of touch_calib_exact.py (Python fractions): coefficients, divider, refusal
// of coefficients beyond 32 bits and the mapping of further raw points.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/dev/VTouchCalib.h"

namespace {

struct Case {
  VCalibPoint screen[3];
  VCalibPoint raw[3];
  std::vector<VCalibPoint> probes;
};

// A resistive panel on a w x h screen: edges at raw lo..hi per axis, axes
// maybe inverted or swapped, a little shear, and reading noise at the targets.
Case panelCase(std::mt19937& gen) {
  static const int kScreens[][2] = {{320, 240}, {480, 272}, {800, 480}, {800, 600}, {1024, 768}};
  const auto& s = kScreens[gen() % 5];
  const int w = s[0], h = s[1];
  // Both ends are included: uni(0, 400) takes the remainder by 401.
  auto uni = [&gen](int lo, int hi) { return lo + static_cast<int>(gen() % static_cast<unsigned>(hi - lo + 1)); };
  const int xlo = uni(0, 400), xhi = uni(3700, 4095), ylo = uni(0, 400), yhi = uni(3700, 4095);
  const bool invX = gen() % 3 == 0, invY = gen() % 3 == 0, swap = gen() % 4 == 0;
  const int shear = uni(-60, 60);
  auto rawOf = [&](VCalibPoint p) {
    // Linear in whole numbers: with edges 100 and 3900 on a width of 800, x = 400 gives 100 + 3800
    // * 400 / 800 = 2000.
    int rx = xlo + (xhi - xlo) * p.x / w;
    int ry = ylo + (yhi - ylo) * p.y / h;
    // Mirrors within the same edges, so 100 and 3900 change places.
    if (invX) rx = xhi + xlo - rx;
    if (invY) ry = yhi + ylo - ry;
    rx += shear * p.y / h + uni(-25, 25);
    ry += uni(-25, 25);
    if (swap) std::swap(rx, ry);
    return VCalibPoint(rx, ry);
  };
  Case c;
  for (int i = 0; i < 3; ++i) {
    c.screen[i] = calibTargetPoint(i, w, h);
    c.raw[i] = rawOf(c.screen[i]);
  }
  for (int k = 0; k < 5; ++k) c.probes.push_back(rawOf(calibVerifyPoint(k, w, h)));
  // The raw corners and one random point test the mapping away from the calibrated targets as
  // well.
  c.probes.push_back(VCalibPoint(0, 0));
  c.probes.push_back(VCalibPoint(4095, 4095));
  c.probes.push_back(VCalibPoint(uni(0, 4095), uni(0, 4095)));
  return c;
}

// Writes one case as a line of 28 numbers: three screen points, three raw points and eight probes,
// x before y.
std::string line(const Case& c) {
  std::ostringstream o;
  for (const auto& p : c.screen) o << p.x << ' ' << p.y << ' ';
  for (const auto& p : c.raw) o << p.x << ' ' << p.y << ' ';
  for (const auto& p : c.probes) o << p.x << ' ' << p.y << ' ';
  return o.str();
}

// Renders our result as the same text the script prints, so one string comparison covers
// coefficients, divider and mapped probes.
std::string ours(const Case& c) {
  VMatrix m{1, 2, 3, 4, 5, 6, 7};
  const VMatrix before = m;
  if (setCalibrationMatrix(c.screen, c.raw, m) == 0) {
    // setCalibrationMatrix returns 0 for both refusals. The divider starts at 7, so a 0 can only
    // have been written by the call and marks collinear points; overflow must leave all seven
    // values alone.
    if (m.divider == 0) {
      VMatrix want = before;
      want.divider = 0;
      return m == want ? "collinear" : "collinear, wrote more than the divider";
    }
    return m == before ? "overflow" : "overflow, wrote the matrix";
  }
  std::ostringstream o;
  o << m.an << ' ' << m.bn << ' ' << m.cn << ' ' << m.dn << ' ' << m.en << ' ' << m.fn << ' ' << m.divider;
  for (const auto& p : c.probes) {
    VCalibPoint q;
    calibrateCoord(q, p, m);
    o << ' ' << q.x << ' ' << q.y;
  }
  return o.str();
}

TEST(VTouchCalibExact, AgreesWithTheRationalSolution) {
  if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "/usr/bin/python3 missing";
  // The fixed seed repeats the sequence on each run, which the counts at the end rely on.
  std::mt19937 gen(1612);
  std::vector<Case> cases;
  for (int i = 0; i < 400; ++i) cases.push_back(panelCase(gen));
  // Collinear raw points, and points across the whole 16-bit range.
  Case flat = cases[0];
  // Mirroring the first raw point about the second puts the third exactly on their line.
  flat.raw[2] = VCalibPoint(2 * flat.raw[1].x - flat.raw[0].x, 2 * flat.raw[1].y - flat.raw[0].y);
  cases.push_back(flat);
  for (int i = 0; i < 100; ++i) {
    Case c = cases[static_cast<size_t>(i)];
    for (auto& p : c.raw) p = VCalibPoint(static_cast<int16_t>(gen()), static_cast<int16_t>(gen()));
    cases.push_back(c);
  }

  // mkstemp fills in the X characters in place, so the path has to be a writable array.
  char path[] = "/tmp/touch_calib_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  FILE* f = fdopen(fd, "w");
  for (const Case& c : cases) std::fprintf(f, "%s\n", line(c).c_str());
  // Closing flushes the buffered lines; the script started next would otherwise read an incomplete
  // file.
  std::fclose(f);
  const std::string cmd = std::string("/usr/bin/python3 ") + PANEL_TOUCH_EXACT_SCRIPT + " " + path;
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::vector<std::string> exact;
  char buf[4096];
  while (std::fgets(buf, sizeof buf, p) != nullptr) {
    std::string s(buf);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    exact.push_back(s);
  }
  const int rc = pclose(p);
  // Removed before the checks below, which may leave the test early.
  unlink(path);
  ASSERT_EQ(rc, 0);
  // The loop indexes both lists together, so a missing or split output line must stop the test
  // here.
  ASSERT_EQ(exact.size(), cases.size());

  int solved = 0, overflow = 0, collinear = 0;
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(ours(cases[i]), exact[i]) << "case " << i << ": " << line(cases[i]);
    solved += exact[i] != "overflow" && exact[i] != "collinear";
    overflow += exact[i] == "overflow";
    collinear += exact[i] == "collinear";
  }
  // Both outcomes of full-range panels occur (inverted axes overflow).
  EXPECT_GT(solved, 150);
  EXPECT_GT(overflow, 50);
  // Only the case built with points on one line may be collinear; none of the random ones is.
  EXPECT_EQ(collinear, 1);
}

}  // namespace
