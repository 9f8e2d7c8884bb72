// mkpkg <desc.json> <out.pkg>: a project package from a JSON description of
// what PackageBuilder writes (format in testkit/mkpkg.md). A key the format
// does not have, a value of the wrong type or range, or a member file that
// cannot be read is an error naming the key's path; nothing is written then.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testkit/DescJson.h"
#include "testkit/PackageBuilder.h"

namespace {

using namespace testkit::desc;
using testkit::PackageBuilder;
using Bytes = PackageBuilder::Bytes;

// Loop conditions call this on each turn, so a value of another type fails before any row is read
// instead of passing for an empty list.
const json& array(const Node& n) {
  if (!n.j.is_array()) fail(n.path, "expected an array");
  return n.j;
}

uint64_t integer(const Node& n, uint64_t max) {
  uint64_t v = 0;
  // Negative numbers and fractions are not unsigned in the parsed JSON and end in the last branch.
  // A string needs at least one character after 0x, so a bare 0x ends there too.
  if (n.j.is_number_unsigned()) {
    v = n.j.get<uint64_t>();
  } else if (n.j.is_string() && n.j.get<std::string>().rfind("0x", 0) == 0 && n.j.get<std::string>().size() > 2) {
    const std::string s = n.j.get<std::string>();
    // used tells how many characters stoull took, since it stops without an error at the first one
    // it cannot use. For 0x1F it takes 2 of 2 and gives 31; for 0x1G it takes 1 of 2 and the
    // comparison below fails. No usable digit, or a value above 64 bits, throws and gives the same
    // message.
    size_t used = 0;
    try {
      v = std::stoull(s.substr(2), &used, 16);
    } catch (const std::exception&) {
      fail(n.path, "expected hex digits");
    }
    if (used != s.size() - 2) fail(n.path, "expected hex digits");
  } else {
    fail(n.path, "expected a non-negative integer");
  }
  if (v > max) fail(n.path, "above " + std::to_string(max));
  return v;
}

// A member: a file name (relative to the description's folder), {"text"} or
// {"hex"}.
Bytes member(const Node& n, const std::string& dir) {
  if (n.j.is_string()) {
    const std::string name = n.j.get<std::string>();
    // dir ends in a slash or is empty, so plain joining is enough; a name that starts with a slash
    // is taken as it is.
    const std::string file = !name.empty() && name[0] == '/' ? name : dir + name;
    std::ifstream in(file, std::ios::binary);
    if (!in) fail(n.path, "cannot read " + file);
    Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The open succeeded, but a read can still fail part way; without this test a cut-off member
    // would go into the package.
    if (in.bad()) fail(n.path, "cannot read " + file);
    return b;
  }
  onlyKeys(n, {"text", "hex"});
  // text and hex are alternatives, and after onlyKeys a size of 1 means exactly one of them, so
  // the last line can read hex without asking.
  if (n.j.size() != 1) fail(n.path, "expected one of text, hex");
  if (n.j.contains("text")) {
    const Node t = n.key("text");
    if (!t.j.is_string()) fail(t.path, "expected a string");
    const std::string s = t.j.get<std::string>();
    return Bytes(s.begin(), s.end());
  }
  return hexBytes(n.key("hex"));
}

std::vector<PackageBuilder::Numbered> numbered(const Node& n, const std::string& dir) {
  std::vector<PackageBuilder::Numbered> rows;
  for (size_t i = 0; i < array(n).size(); ++i) {
    const Node r = n.at(i);
    onlyKeys(r, {"number", "file"});
    // The cast loses nothing because integer has already refused numbers above 0xFFFF. Rows keep
    // the order of the list; equal numbers are not looked for here.
    rows.push_back({static_cast<uint16_t>(integer(r.key("number"), 0xFFFF)), member(r.key("file"), dir)});
  }
  return rows;
}

PackageBuilder::Project project(const Node& n, const std::string& dir) {
  onlyKeys(n, {"description", "hmi", "header", "drivers", "macros", "lpt_drv", "uncompile", "fonts", "freetype"});
  PackageBuilder::Project p;
  // hmi is the one member a project must name. The others stay as PackageBuilder's Project starts
  // them when their key is absent.
  if (!n.j.contains("hmi")) fail(n.path + ".hmi", "required");
  p.hmi = member(n.key("hmi"), dir);
  if (n.j.contains("description")) {
    const Node d = n.key("description");
    if (!d.j.is_string()) fail(d.path, "expected a string");
    p.description = d.j.get<std::string>();
  }
  if (n.j.contains("header")) {
    p.header = hexBytes(n.key("header"));
    if (p.header.size() != 8) fail(n.path + ".header", "expected 8 bytes");
  }
  if (n.j.contains("drivers")) {
    const Node a = n.key("drivers");
    for (size_t i = 0; i < array(a).size(); ++i) {
      const Node r = a.at(i);
      onlyKeys(r, {"port", "driver", "simulator"});
      PackageBuilder::Driver d;
      d.port = static_cast<uint32_t>(integer(r.key("port"), 0xFFFFFFFF));
      if (r.j.contains("driver")) d.driver = member(r.key("driver"), dir);
      if (r.j.contains("simulator")) d.simulator = member(r.key("simulator"), dir);
      p.drivers.push_back(std::move(d));
    }
  }
  if (n.j.contains("macros")) p.macros = numbered(n.key("macros"), dir);
  if (n.j.contains("fonts")) p.fonts = numbered(n.key("fonts"), dir);
  if (n.j.contains("lpt_drv")) p.lptDrv = member(n.key("lpt_drv"), dir);
  if (n.j.contains("uncompile")) p.uncompile = member(n.key("uncompile"), dir);
  if (n.j.contains("freetype")) p.freetype = member(n.key("freetype"), dir);
  return p;
}

uint32_t itemType(const Node& n) {
  if (n.j.is_string()) {
    const std::string s = n.j.get<std::string>();
    if (s == "gui") return PackageBuilder::kGui;
    if (s == "plcgate") return PackageBuilder::kPlcgate;
    if (s == "servo.bak") return PackageBuilder::kServoBak;
    // Only a string that starts with 0x may go on to integer, so that a misspelt name gets the
    // list of names rather than a complaint about integers.
    if (s.rfind("0x", 0) != 0) fail(n.path, "expected gui, plcgate, servo.bak or a number");
  }
  return static_cast<uint32_t>(integer(n, 0xFFFFFFFF));
}

PackageBuilder describe(const json& doc, const std::string& dir) {
  const Node top{doc, ""};
  onlyKeys(top, {"extension", "projects"});
  PackageBuilder b;
  if (!doc.contains("projects")) fail("projects", "required");
  const Node ps = top.key("projects");
  // array(ps) is checked here once, so the loop can use ps.j directly. The projects are all read
  // before build runs, which is why a bad one leaves no output.
  if (array(ps).empty()) fail(ps.path, "expected at least one project");
  for (size_t i = 0; i < ps.j.size(); ++i) b.addProject(project(ps.at(i), dir));
  if (doc.contains("extension")) {
    const Node e = top.key("extension");
    onlyKeys(e, {"version", "items"});
    if (!e.j.contains("version")) fail(e.path + ".version", "required");
    const auto version = static_cast<uint32_t>(integer(e.key("version"), 0xFFFFFFFF));
    std::vector<PackageBuilder::Item> items;
    if (e.j.contains("items")) {
      const Node a = e.key("items");
      if (array(a).size() > 8) fail(a.path, "at most 8 items");
      for (size_t i = 0; i < a.j.size(); ++i) {
        const Node it = a.at(i);
        onlyKeys(it, {"type", "version", "file"});
        if (!it.j.contains("type")) fail(it.path + ".type", "required");
        if (!it.j.contains("file")) fail(it.path + ".file", "required");
        PackageBuilder::Item item;
        item.type = itemType(it.key("type"));
        item.version = it.j.contains("version") ? static_cast<uint32_t>(integer(it.key("version"), 0xFFFF)) : 0;
        item.data = member(it.key("file"), dir);
        items.push_back(std::move(item));
      }
    }
    b.setExtension(version, std::move(items));
  }
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: mkpkg <desc.json> <out.pkg>\n", stderr);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "mkpkg: %s: cannot open\n", argv[1]);
    return 1;
  }
  try {
    const json doc = json::parse(in);
    const std::string desc = argv[1];
    const size_t slash = desc.rfind('/');
    // For a/b/desc.json this is a/b/ with the slash; for a bare file name it is empty and members
    // are looked up in the working directory.
    const std::string dir = slash == std::string::npos ? "" : desc.substr(0, slash + 1);
    const Bytes file = describe(doc, dir).build();
    if (file.size() > UINT32_MAX) fail("", "package beyond 4 GiB");
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    // Closing first flushes the buffer, so a full disk shows in the stream state tested next and
    // the partial file is removed.
    out.close();
    if (!out) {
      std::fprintf(stderr, "mkpkg: %s: cannot write\n", argv[2]);
      std::remove(argv[2]);
      return 1;
    }
  } catch (const json::parse_error& e) {
    // parse_error is a json::exception too, so it has to be caught ahead of the general handler.
    std::fprintf(stderr, "mkpkg: %s: not JSON: %s\n", argv[1], e.what());
    return 1;
  } catch (const DescError& e) {
    std::fprintf(stderr, "mkpkg: %s: %s\n", argv[1], e.what());
    return 1;
  } catch (const json::exception& e) {
    std::fprintf(stderr, "mkpkg: %s: %s\n", argv[1], e.what());
    return 1;
  }
  return 0;
}
