// Writes the generated fuzz seeds: whole projects of a downloaded panel's
// size for the targets that take a project file, and full-size picture
// records. fuzzseeds OUT_DIR writes OUT_DIR/<corpus>/gen_<name>.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testkit/ProjectBuilder.h"
#include "testkit/fuzzseeds/FuzzProjects.h"

namespace {

using B = testkit::ProjectBuilder;

bool put(const std::filesystem::path& dir, const std::string& name, const B::Bytes& bytes) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  std::ofstream out(dir / ("gen_" + name), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return out.good();
}

// A picture of soft gradients and a few edges, as drawn screens hold.
B::Picture picture(uint16_t w, uint16_t h, uint8_t bpp, uint8_t compression) {
  B::Picture p;
  p.width = w;
  p.height = h;
  p.bpp = bpp;
  p.compression = compression;
  const size_t stride = ((size_t{w} * bpp + 31) >> 5) << 2;
  p.pixels.assign(stride * h, 0);
  for (uint16_t y = 0; y < h; ++y) {
    for (uint16_t x = 0; x < w; ++x) {
      const unsigned v = (x * 3 + y * 2) / 4 + ((x / 16 + y / 16) % 2) * 40;
      unsigned char* row = p.pixels.data() + stride * y;
      if (bpp == 16) {
        const unsigned rgb = ((v >> 3) & 0x1F) << 11 | ((y * 63 / h) & 0x3F) << 5 | ((x * 31 / w) & 0x1F);
        row[2 * x] = static_cast<unsigned char>(rgb);
        row[2 * x + 1] = static_cast<unsigned char>(rgb >> 8);
      } else if (bpp == 8) {
        row[x] = static_cast<unsigned char>(v);
      } else if (bpp == 4) {
        row[x / 2] |= static_cast<unsigned char>((v >> 4 & 0xF) << (x % 2 == 0 ? 4 : 0));
      }
    }
  }
  return p;
}

// The picture target's header (project and screen depth 16, the
// rectangle) and 4 bytes before the record.
B::Bytes pictureSeed(B::Picture p, int projectBits) {
  // A grey ramp in the project's colours.
  if (p.bpp < projectBits) {
    const unsigned n = 1u << p.bpp;
    for (unsigned i = 0; i < n; ++i) {
      const unsigned v = i * 255 / (n - 1);
      p.palette.push_back(projectBits == 16 ? ((v >> 3) << 11 | (v >> 2) << 5 | (v >> 3)) : v);
    }
  }
  const int depth = projectBits == 4 ? 0 : projectBits == 8 ? 1 : 2;
  B::Bytes b = {static_cast<unsigned char>(depth), 2, 64, 40, 0, 0, 0, 0};
  const B::Bytes r = B::pictureRecord(p, projectBits);
  b.insert(b.end(), r.begin(), r.end());
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT_DIR\n", argv[0]);
    return 2;
  }
  const std::filesystem::path out = argv[1];
  bool ok = true;
  for (auto s : testkit::fuzzprojects::seedShapes()) {
    const B::Bytes file = testkit::fuzzprojects::build(s.shape);
    for (const char* corpus : {"project", "servo_project"}) ok = put(out / corpus, s.name + ".hmi", file) && ok;
    // The window target draws every window pixel by pixel: the same
    // records on small windows keep it at many inputs a second.
    s.shape.width = 96;
    s.shape.height = 64;
    ok = put(out / "window_open", s.name + ".hmi", testkit::fuzzprojects::build(s.shape)) && ok;
  }
  // Pictures of a few kilobytes: each is decoded at every depth.
  ok = put(out / "pic_record", "raw16_64x40", pictureSeed(picture(64, 40, 16, 0), 16)) && ok;
  ok = put(out / "pic_record", "lzw8_64x48", pictureSeed(picture(64, 48, 8, 1), 16)) && ok;
  ok = put(out / "pic_record", "rle16_64x40", pictureSeed(picture(64, 40, 16, 2), 16)) && ok;
  ok = put(out / "pic_record", "lzw4_64x32", pictureSeed(picture(64, 32, 4, 1), 8)) && ok;
  if (!ok) {
    std::fprintf(stderr, "fuzzseeds: cannot write below %s\n", argv[1]);
    return 1;
  }
  return 0;
}
