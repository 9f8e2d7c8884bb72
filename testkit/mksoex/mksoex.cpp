// mksoex DESC.json OUT: a driver container from its description
// (testkit/mksoex.md). A bad description names its path; exit 1, nothing
// written. A wrong command line: exit 2.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "testkit/DescJson.h"
#include "testkit/SoexBuilder.h"

namespace {

using namespace testkit::desc;
using testkit::SoexBuilder;
using Bytes = SoexBuilder::Bytes;

// A u32: a JSON integer or a "0x..." string.
uint32_t u32(const Node& n) {
  const std::string range = "expected an integer 0..4294967295";
  // Parsed JSON holds a non-negative integer as unsigned, so those leave through this branch and a
  // signed one, such as -1, falls to the next test and fails on range.
  if (n.j.is_number_unsigned()) {
    const uint64_t v = n.j.get<uint64_t>();
    if (v > UINT32_MAX) fail(n.path, range);
    return static_cast<uint32_t>(v);
  }
  if (n.j.is_number_integer()) fail(n.path, range);
  if (n.j.is_string()) {
    const std::string s = n.j.get<std::string>();
    // "0x" plus one to eight digits is 3 to 10 characters, so "0xFFFFFFFF" just fits.
    if (s.size() > 2 && s.size() <= 10 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
      size_t used = 0;
      try {
        const unsigned long v = std::stoul(s.substr(2), &used, 16);
        // stoul stops at the first character that is no hex digit. For "0x12g4" it reads 2 of 4
        // characters, so the string ends in the failure below.
        if (used == s.size() - 2 && v <= UINT32_MAX) return static_cast<uint32_t>(v);
      } catch (const std::exception&) {
      }
    }
  }
  fail(n.path, range + " (or a \"0x...\" string)");
}

// Turns the parsed description into a builder. The dir argument is empty or ends in a slash, and
// relative file names are appended to it. Any bad value leaves through fail before main has
// written output.
SoexBuilder describe(const json& doc, const std::string& dir) {
  const Node top{doc, ""};
  onlyKeys(top, {"version", "count", "items"});
  SoexBuilder b;
  if (doc.contains("version")) b.version(u32(top.key("version")));
  if (doc.contains("items")) {
    const Node items = top.key("items");
    if (!items.j.is_array()) fail(items.path, "expected an array");
    for (size_t i = 0; i < items.j.size(); ++i) {
      const Node it = items.at(i);
      onlyKeys(it, {"type", "version", "file", "hex", "text", "size", "offset"});
      if (!it.j.contains("type")) fail(it.path, "missing key \"type\"");
      // Each contains() adds 0 or 1: "file" with "hex" gives 2 and none gives 0, and both are
      // refused.
      const int kinds = it.j.contains("file") + it.j.contains("hex") + it.j.contains("text");
      if (kinds != 1) fail(it.path, "expected one of \"file\", \"hex\" and \"text\"");
      const uint32_t type = u32(it.key("type"));
      const uint32_t version = it.j.contains("version") ? u32(it.key("version")) : 0;
      if (it.j.contains("file")) {
        const Node f = it.key("file");
        if (!f.j.is_string() || f.j.get<std::string>().empty()) fail(f.path, "expected a file name");
        const std::string name = f.j.get<std::string>();
        // With the description at a/b/desc.json, "x.bin" becomes a/b/x.bin, whatever the working
        // directory.
        const std::string path = name[0] == '/' ? name : dir + name;
        if (!b.addFile(type, version, path)) fail(f.path, "cannot read " + path);
      } else if (it.j.contains("hex")) {
        b.add(type, version, hexBytes(it.key("hex")));
      } else {
        const Node t = it.key("text");
        if (!t.j.is_string()) fail(t.path, "expected a string");
        const std::string s = t.j.get<std::string>();
        b.add(type, version, Bytes(s.begin(), s.end()));
      }
      // Each pass adds one item before these calls, so index i names the item just added.
      if (it.j.contains("size")) b.itemSize(i, u32(it.key("size")));
      if (it.j.contains("offset")) b.itemOffset(i, u32(it.key("offset")));
    }
  }
  // Set after the loop, so no add follows an explicit count.
  if (doc.contains("count")) b.count(u32(top.key("count")));
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: mksoex <desc.json> <out>\n", stderr);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "mksoex: %s: cannot open\n", argv[1]);
    return 1;
  }
  SoexBuilder b;
  try {
    const json doc = json::parse(in);
    const std::string desc = argv[1];
    const size_t slash = desc.rfind('/');
    // The slash is kept in the prefix. A bare file name has none and gives an empty prefix,
    // meaning the working directory.
    b = describe(doc, slash == std::string::npos ? "" : desc.substr(0, slash + 1));
  } catch (const DescError& e) {
    std::fprintf(stderr, "mksoex: %s\n", e.what());
    // A description error carries its own JSON path. The handler below covers malformed JSON and
    // puts the file name in front instead.
    return 1;
  } catch (const json::exception& e) {
    std::fprintf(stderr, "mksoex: %s: %s\n", argv[1], e.what());
    return 1;
  }
  if (!b.write(argv[2])) {
    std::fprintf(stderr, "mksoex: %s: cannot write\n", argv[2]);
    return 1;
  }
  return 0;
}
