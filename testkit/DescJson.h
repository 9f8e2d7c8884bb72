// The pieces the description tools (mkproject, mkpkg, mksoex) share: a value
// of the JSON description with its path ("items[1].type"), the error that
// names that path, the key check of an object and hex byte strings.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace testkit::desc {

using json = nlohmann::ordered_json;

struct DescError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] inline void fail(const std::string& path, const std::string& what) {
  throw DescError((path.empty() ? std::string("(top)") : path) + ": " + what);
}

struct Node {
  const json& j;
  std::string path;

  Node key(const char* k) const { return {j.at(k), path.empty() ? k : path + "." + k}; }
  Node at(size_t i) const { return {j.at(i), path + "[" + std::to_string(i) + "]"}; }
};

// An object whose keys are all in allowed.
inline void onlyKeys(const Node& n, std::initializer_list<const char*> allowed) {
  if (!n.j.is_object()) fail(n.path, "expected an object");
  for (auto it = n.j.begin(); it != n.j.end(); ++it) {
    bool known = false;
    for (const char* a : allowed) known = known || it.key() == a;
    if (!known) fail(n.path.empty() ? it.key() : n.path + "." + it.key(), "unknown key");
  }
}

// "00 1f a0": hex digit pairs, spaces between pairs.
inline std::vector<uint8_t> hexBytes(const Node& n) {
  if (!n.j.is_string()) fail(n.path, "expected a hex string");
  std::vector<uint8_t> out;
  int hi = -1;
  for (char c : n.j.get<std::string>()) {
    if (c == ' ') {
      if (hi >= 0) fail(n.path, "odd number of hex digits before a space");
      continue;
    }
    const int d = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                         : -1;
    if (d < 0) fail(n.path, "expected hex digits");
    if (hi < 0) {
      hi = d;
    } else {
      out.push_back(static_cast<uint8_t>(hi << 4 | d));
      hi = -1;
    }
  }
  if (hi >= 0) fail(n.path, "odd number of hex digits");
  return out;
}

}  // namespace testkit::desc
