// A fresh panel root per test: created under the build tree's temporary
// folder, set as the board's root, removed after a passing test and kept
// (its path printed) after a failing one.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

class PanelRootFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The panel root, absolute, without a trailing "/".
  const std::string& root() const { return root_; }
  // The host path of rel inside the root ("disk/sd" or "/disk/sd").
  std::string path(std::string_view rel) const;
  // Writes data to rel, creating missing folders; a failure fails the test.
  void writeFile(std::string_view rel, std::string_view data) const;
  // The content of rel; empty when it cannot be read.
  std::string readFile(std::string_view rel) const;
  bool exists(std::string_view rel) const;
  // The identity touch calibration record of a w x h screen at byte 96 of the
  // EEPROM and SRAM stand-ins (testkit::writeIdentityCalibration, which e2e
  // roots call themselves); the SRAM stand-in must exist. A failure fails the test.
  void writeIdentityCalibration(int w, int h) const;

  // mkproject on the description json, written to d.json in the root, into
  // d.hmi; its exit code (its standard error in *err).
  int makeProject(const std::string& json, std::string* err) const;
  // Builds <fixtures>/<name>.json (a folder of the source tree) into
  // <name>.hmi with mkproject and runs render on it in the root with the
  // script <fixtures>/<name>.txt and the extra arguments; render's standard
  // output. A missing tool or a failing step fails the test.
  std::string renderFixture(const std::string& fixtures, const std::string& name,
                            const std::vector<std::string>& extra = {});
  // The picture rel of the root equals the reference (a path of the source
  // tree) pixel for pixel, read here; and read by Pillow in Debian's Python.
  void expectPictureEquals(std::string_view rel, const std::string& reference) const;
  void expectPillowSeesPictureEquals(std::string_view rel, const std::string& reference) const;

 private:
  std::string root_;
};
