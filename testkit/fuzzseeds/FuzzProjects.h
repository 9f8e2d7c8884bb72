// Projects of the size and shape a panel is downloaded with, for fuzz seeds
// and the fixed projects of fuzz targets: links of each kind, stations and
// maps, accounts, macros, a font segment, status texts, a task bar and a
// dozen windows of components, written through ProjectBuilder.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "testkit/ProjectBuilder.h"

namespace testkit::fuzzprojects {

struct Shape {
  int32_t version = 26;
  int windows = 12;          // base windows 0..windows-1 (pop-ups among them)
  int entriesPerWindow = 8;  // component entries of each window
  int16_t width = 320, height = 240;
  bool taskBar = true;
  bool shortBar = false;
  uint32_t checksum = 0x5EED0026;
};

// The file of a shape.
ProjectBuilder::Bytes build(const Shape& s);

// The shapes of the seeds: name and shape.
struct Named {
  std::string name;
  Shape shape;
};
std::vector<Named> seedShapes();

}  // namespace testkit::fuzzprojects
