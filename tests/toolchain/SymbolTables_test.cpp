// No two static libraries of the tree define one global name: a program that
// links both would get whichever the link order picks. Reads each library's
// symbol table with nm; weak and inline definitions (W, V, u) are shared by
// design and left out.
#include <cxxabi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Library {
  std::string name;
  std::string path;
};

// name=path|name=path (set by CMake).
std::vector<Library> libraries() {
  std::vector<Library> out;
  std::istringstream in(PANEL_STATIC_LIBS);
  for (std::string item; std::getline(in, item, '|');) {
    const size_t eq = item.find('=');
    if (eq != std::string::npos) out.push_back({item.substr(0, eq), item.substr(eq + 1)});
  }
  return out;
}

std::string readCommand(const std::string& cmd) {
  std::string out;
  if (std::FILE* p = popen(cmd.c_str(), "r")) {
    char buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// The external symbols the library defines strongly.
std::set<std::string> globalDefinitions(const std::string& path) {
  std::set<std::string> out;
  std::istringstream in(readCommand(std::string(PANEL_NM) + " -g --defined-only -P '" + path + "' 2>/dev/null"));
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string name, type;
    if (!(words >> name >> type) || type.size() != 1) continue;  // "lib.a[member.o]:" lines
    if (std::string("TDBRGS").find(type[0]) == std::string::npos) continue;
    // The sanitizer's twin of a global: the global itself is reported.
    if (name.rfind("__odr_asan", 0) == 0) continue;
    out.insert(name);
  }
  return out;
}

std::string demangled(const std::string& name) {
  int status = 0;
  char* d = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
  std::string out = status == 0 && d ? d : name;
  std::free(d);
  return out;
}

// "name  lib lib ..." for every name defined in more than one library.
std::vector<std::string> duplicates(const std::vector<std::pair<std::string, std::set<std::string>>>& tables) {
  std::map<std::string, std::vector<std::string>> owners;
  for (const auto& [lib, names] : tables) {
    for (const std::string& n : names) owners[n].push_back(lib);
  }
  std::vector<std::string> out;
  for (const auto& [n, libs] : owners) {
    if (libs.size() < 2) continue;
    const std::string d = demangled(n);
    std::string line = d == n ? n + ":" : d + " (" + n + "):";
    for (const std::string& l : libs) line += " " + l;
    out.push_back(line);
  }
  return out;
}

class SymbolTables : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (const Library& l : libraries()) tables_.emplace_back(l.name, globalDefinitions(l.path));
  }
  static inline std::vector<std::pair<std::string, std::set<std::string>>> tables_;
};

TEST_F(SymbolTables, EveryLibraryIsRead) {
  ASSERT_GE(tables_.size(), 8u) << PANEL_STATIC_LIBS;
  for (const auto& [lib, names] : tables_) EXPECT_FALSE(names.empty()) << lib << ": nm gave no global definition";
}

TEST_F(SymbolTables, NoGlobalNameIsDefinedInTwoLibraries) {
  std::string report;
  for (const std::string& line : duplicates(tables_)) report += line + "\n";
  EXPECT_TRUE(report.empty()) << "defined in more than one library:\n" << report;
}

TEST_F(SymbolTables, ALibraryListedTwiceIsAllDuplicates) {
  ASSERT_FALSE(tables_.empty());
  const auto& [lib, names] = tables_.front();
  EXPECT_EQ(duplicates({{lib, names}, {lib + "-copy", names}}).size(), names.size());
}

}  // namespace
