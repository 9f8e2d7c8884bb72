/*
 * Draws a scene script, compares the picture with its stored PNG and returns a gtest result. A
 * difference or an unreadable reference leaves the actual picture in the working directory; a
 * match deletes one left there earlier.
 */
#include "testkit/SceneCheck.h"

#include <filesystem>

#include "testkit/DrawScript.h"
#include "testkit/PngFile.h"

namespace testkit {

std::string sourcePath(const std::string& rel) { return std::string(PANEL_SOURCE_DIR) + "/" + rel; }

::testing::AssertionResult sceneMatchesReference(const std::string& name) {
  const std::string script = sourcePath("tests/graphics/scenes/" + name + ".txt");
  const std::string ref = sourcePath("tests/graphics/ref/" + name + ".png");
  DrawScript ds;
  std::string err;
  if (!ds.runFile(script, err)) return ::testing::AssertionFailure() << script << ": " << err;
  PngImage actual, expected;
  if (!ds.target() || !pngFromMemory(*ds.target(), actual, &err))
    return ::testing::AssertionFailure() << script << ": " << (ds.target() ? err : "no memory drawn");
  const bool haveRef = readPng(ref, expected, &err);
  // -1 stands for an unreadable reference, and differing sizes give a negative result as well;
  // haveRef tells the two apart below.
  const long diff = haveRef ? comparePng(actual, expected) : -1;
  const std::string out = (std::filesystem::current_path() / (name + ".actual.png")).string();
  if (diff == 0) {
    // With an error code, remove does not throw; a missing file is the usual case.
    std::error_code ec;
    std::filesystem::remove(out, ec);  // a picture left by an earlier mismatch
    return ::testing::AssertionSuccess();
  }
  // Kept apart from err, which still holds why the reference could not be read.
  std::string werr;
  const bool written = writePng(out, actual, &werr);
  auto fail = ::testing::AssertionFailure();
  if (!haveRef)
    fail << err;
  else if (diff < 0)
    fail << name << ": size " << actual.width << "x" << actual.height << " differs from the reference "
         << expected.width << "x" << expected.height;
  else
    fail << name << ": " << diff << " pixels differ from " << ref;
  if (written)
    fail << "; actual picture for review: " << out;
  else
    fail << "; " << werr;
  return fail;
}

}  // namespace testkit
