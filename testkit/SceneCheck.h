// Reference pictures: a scene script under tests/graphics/scenes/ drawn and
// compared pixel for pixel with its PNG under tests/graphics/ref/.
#pragma once
#include <gtest/gtest.h>

#include <string>

namespace testkit {

// rel resolved against the source tree.
std::string sourcePath(const std::string& rel);

// Draws scenes/<name>.txt and compares the target with ref/<name>.png. On a
// mismatch the result names the differing pixel count and the actual
// picture is written as <name>.actual.png in the working directory.
::testing::AssertionResult sceneMatchesReference(const std::string& name);

}  // namespace testkit
