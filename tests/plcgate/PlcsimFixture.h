// A working directory holding copies of the simulated driver plug-in, with
// readers for its call log and writers for its control file and memory.
#pragma once
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/project/VGlobInfo.h"
#include "plcgate/driver_loader.h"
#include "testkit/PanelRootFixture.h"
#include "testkit/PlcsimMemory.h"
#include "testkit/plcsim/plcsim_mem.h"

// One line of the plug-in's call log.
struct SimCall {
  std::string entry;
  std::map<std::string, std::string> f;  // key=value fields (the last item only)
  std::vector<std::string> items;        // every item=... in order

  const std::string& at(const std::string& key) const {
    static const std::string none = "<missing>";
    auto it = f.find(key);
    return it == f.end() ? none : it->second;
  }
};

class PlcsimFixture : public PanelRootFixture {
 protected:
  void SetUp() override {
    PanelRootFixture::SetUp();
    if (HasFatalFailure()) return;
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(root());
  }

  void TearDown() override {
    for (auto& p : ports_) unload_port_driver(*p);
    ports_.clear();
    for (auto& m : maps_) munmap(m.first, m.second);
    maps_.clear();
    if (!old_cwd_.empty()) std::filesystem::current_path(old_cwd_);
    PanelRootFixture::TearDown();
  }

  // Copies a built plug-in into the working directory as name: a new file,
  // never rewriting one that may still be mapped.
  void install(const char* built, const std::string& name) {
    namespace fs = std::filesystem;
    fs::remove(name);
    fs::copy_file(built, name, fs::copy_options::overwrite_existing);
    fs::permissions(name, fs::perms(0755));
    // The call log is on for the tests that read it.
    int port = -1;
    if (std::sscanf(name.c_str(), "drv_p%d.so", &port) == 1 || std::sscanf(name.c_str(), "sim_drv_p%d.so", &port) == 1)
      if (!fs::exists(portFile(PLCSIM_CTL_NAME, port))) control(port, "");
  }

  // A driver state that the fixture unloads at the end.
  port_driver& newPort() {
    ports_.push_back(std::make_unique<port_driver>());
    return *ports_.back();
  }

  static std::string portFile(const char* fmt, int port) {
    char name[40];
    std::snprintf(name, sizeof name, fmt, port);
    return name;
  }

  std::vector<SimCall> calls(int port) const {
    std::vector<SimCall> out;
    std::ifstream in(portFile(PLCSIM_LOG_NAME, port));
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      SimCall c;
      words >> c.entry;
      std::string w;
      while (words >> w) {
        const auto eq = w.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = w.substr(0, eq), value = w.substr(eq + 1);
        if (key == "item") c.items.push_back(value);
        c.f[key] = value;
      }
      out.push_back(std::move(c));
    }
    return out;
  }

  std::vector<std::string> entryNames(int port) const {
    std::vector<std::string> names;
    for (const SimCall& c : calls(port)) names.push_back(c.entry);
    return names;
  }

  // Replaces the control file in one step, so the plug-in never reads half of
  // it. The call log stays on.
  void control(int port, const std::string& text) {
    const std::string name = portFile(PLCSIM_CTL_NAME, port);
    {
      std::ofstream out(name + ".new", std::ios::trunc);
      out << "log 1\n" << text;
    }
    std::filesystem::rename(name + ".new", name);
  }

  // The PLC memory of a port, created when missing and mapped shared.
  unsigned char* memory(int port) {
    unsigned char* p = testkit::mapPlcsimMemory(portFile(PLCSIM_MEM_NAME, port));
    if (p != nullptr) maps_.emplace_back(p, PLCSIM_MEM_BYTES);
    return p;
  }

  static unsigned char* space(unsigned char* mem, unsigned plc_id, unsigned reg_id) {
    return mem + plcsim_space_offset(plc_id, reg_id);
  }

 private:
  std::filesystem::path old_cwd_;
  std::vector<std::unique_ptr<port_driver>> ports_;
  std::vector<std::pair<void*, size_t>> maps_;
};

// The link record the loading tests start from: every field distinct.
inline VComInfo serialRecord(uint8_t port) {
  VComInfo r{};
  r.link_id = port;
  r.work_mode = 2;
  r.data_bits = 7;
  r.parity = 2;
  r.baud_or_ip = 19200;
  r.stop_bits = 1;
  r.slave = 0;
  r.driver_no = 7;
  r.drv_param[0] = 11;
  r.drv_param[1] = -22;
  r.drv_param[2] = 70000;
  r.slave_station = 5;
  r.max_words = 120;
  r.max_bits = 64;
  r.word_gap = 2;
  r.bit_gap = 16;
  return r;
}

inline VComInfo ethernetRecord(uint8_t port) {
  VComInfo r = serialRecord(port);
  r.work_mode = PLC_WORK_MODE_ETHERNET;
  r.data_bits = 0xF6;  // TCP port 502
  r.parity = 0x01;
  const uint8_t ip[4] = {192, 168, 1, 10};
  std::memcpy(&r.baud_or_ip, ip, 4);  // the record's bytes 4-7 as they stand
  r.stop_bits = 9;
  return r;
}
