// The communication server's block read (command 19) of a registered, fresh
// range over real TCP, through a raw client and through the panel's own link
// exchange, beside a plain loopback ping-pong with the same request and answer
// sizes: raw minus ping-pong is the server's share, link minus raw the
// client's polling. plcgate starts once per run on its own segment with the
// simulated plug-in.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/BenchRatio.h"
#include "core/base/VBytes.h"
#include "core/link/VIpMapTable.h"
#include "core/link/VLinkFrame.h"
#include "core/link/VSocketObj.h"
#include "core/project/VGlobInfo.h"
#include "core/project/VHmiTables.h"
#include "testkit/PlcgateFixture.h"
#include "testkit/RawFrameClient.h"

namespace {

using testkit::Bytes;
using testkit::RawFrameClient;

constexpr size_t kRequestBytes = 29;  // head, 19, n = 1, one record, sum
constexpr uint8_t kOwn = 3;           // the panel's own station, served by this plcgate

VRegAddr plcWords(int words) {
  VRegAddr a{};
  a.station = kOwn;
  a.addr_unit = 2;
  a.reg_type = 2;
  a.reg_id = 5;
  a.reg_addr_start = 0;
  a.reg_data_width = static_cast<int16_t>(words);
  return a;
}

size_t answerBytes(int dataBytes) { return 18 + static_cast<size_t>(dataBytes); }

// The server, started at the first use and kept for the run.
testkit::PlcgateFixture* gate() {
  static std::unique_ptr<testkit::PlcgateFixture> g = [] {
    auto f = std::make_unique<testkit::PlcgateFixture>();
    testkit::PlcgateFixture::Options o;
    o.program = PLCGATE_BIN;
    o.plugin = PLCSIM_PLAIN_SO;
    o.records = {testkit::PlcgateFixture::serialRecord(0)};
    o.config = "port_stagger_ms = 0\n";
    o.plcsim_log = false;
    std::string err;
    if (!f->start(o, &err) || !f->waitListening()) {
      std::fprintf(stderr, "plcgate did not start: %s\n", err.c_str());
      f.reset();
    }
    return f;
  }();
  return g.get();
}

// A connection whose block read answers with data (registered and fresh).
bool connectFresh(RawFrameClient& c, const Bytes& req, size_t want) {
  if (!gate() || !c.connect("127.0.0.1", gate()->port())) return false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < end) {
    if (!c.send(req)) return false;
    if (c.recvFrame().size() == want) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// The panel's station table: one entry, its own station at the server above.
bool ownStationTable() {
  static const bool ok = [] {
    if (!gate()) return false;
    static VIpMapRecord rec{};
    rec.raw[0] = kOwn;
    vbytes::storeU16Le(rec.raw + 2, gate()->port());
    vbytes::storeU32Le(rec.raw + 4, 0x7F000001);
    local_ip_info.station = kOwn;
    pIpMapRecords = &rec;
    map_tab_len = 1;
    return VIpMapTable::initIpMapTab() == 1 && VIpMapTable::FindObj(kOwn) != nullptr;
  }();
  return ok;
}

// One exchange as the block-read thread makes it: the slot's descriptor from
// the station table, then the request sent and the answer read in 20 ms poll
// waits. The answer length, or <= 0 (the slot is then reset).
int linkExchange(const VRegAddr& a, const Bytes& req, unsigned char* ans) {
  VSocketObj* link = VSocketObj::Instance();
  const int fd = link->getDescriptor(a, VIpMapTable::kSlotBlock);
  if (fd < 0) return -1;
  const int n = link->dataCom(fd, req.data(), static_cast<int>(req.size()), ans, a.station);
  if (n <= 0) link->restartDescriptor(fd);
  return n;
}

void BM_PlcgateBlockRead(benchmark::State& state) {
  const int bytes = static_cast<int>(state.range(0));
  const Bytes req = RawFrameClient::addrList(19, {plcWords(bytes / 2)});
  RawFrameClient c;
  if (!connectFresh(c, req, answerBytes(bytes))) {
    state.SkipWithError("no fresh answer from plcgate");
    return;
  }
  // The same socket option and calls as the ping-pong's client: no send
  // delay, one send, one whole receive.
  const int on = 1;
  setsockopt(c.fd(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  Bytes ans(answerBytes(bytes));
  const auto want = static_cast<ssize_t>(ans.size());
  for (auto _ : state) {
    if (send(c.fd(), req.data(), req.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(req.size()) ||
        recv(c.fd(), ans.data(), ans.size(), MSG_WAITALL) != want) {
      state.SkipWithError("block read failed");
      break;
    }
    benchmark::DoNotOptimize(ans.data());
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_LinkBlockRead(benchmark::State& state) {
  const int bytes = static_cast<int>(state.range(0));
  const VRegAddr a = plcWords(bytes / 2);
  const Bytes req = RawFrameClient::addrList(19, {a});
  const int want = static_cast<int>(answerBytes(bytes));
  std::vector<unsigned char> ans(VLinkFrame::kBufBytes);
  bool fresh = false;
  if (ownStationTable()) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fresh && std::chrono::steady_clock::now() < end) {
      fresh = linkExchange(a, req, ans.data()) == want;
      if (!fresh) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  if (!fresh) {
    state.SkipWithError("no fresh answer through the link");
    return;
  }
  for (auto _ : state) {
    // A failed exchange would time the reconnect countdown instead.
    if (linkExchange(a, req, ans.data()) != want) {
      state.SkipWithError("link exchange failed");
      break;
    }
    benchmark::DoNotOptimize(ans.data());
  }
  state.SetItemsProcessed(state.iterations());
}

// --- Baseline: a loopback server that answers every request of the same size.
struct PingPongServer {
  int listener = -1;
  uint16_t port = 0;
  PingPongServer() {
    listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, 64) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      return;
    port = ntohs(a.sin_port);
    std::thread([this] {
      for (;;) {
        const int fd = accept(listener, nullptr, nullptr);
        if (fd < 0) return;
        std::thread([fd] {
          uint8_t size[2];
          if (recv(fd, size, 2, MSG_WAITALL) != 2) return (void)close(fd);
          const size_t answer = size[0] | size[1] << 8;
          std::vector<uint8_t> buf(kRequestBytes), out(answer, 0);
          while (recv(fd, buf.data(), buf.size(), MSG_WAITALL) == static_cast<ssize_t>(buf.size()))
            if (send(fd, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size())) break;
          close(fd);
        }).detach();
      }
    }).detach();
  }
};

PingPongServer& pingPong() {
  static PingPongServer s;
  return s;
}

int pingPongConnect(size_t answer) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(pingPong().port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  const uint8_t size[2] = {static_cast<uint8_t>(answer), static_cast<uint8_t>(answer >> 8)};
  send(fd, size, 2, MSG_NOSIGNAL);
  return fd;
}

void BM_PingPongBaseline(benchmark::State& state) {
  const size_t answer = answerBytes(static_cast<int>(state.range(0)));
  const int fd = pingPongConnect(answer);
  if (fd < 0) {
    state.SkipWithError("no ping-pong server");
    return;
  }
  std::vector<uint8_t> req(kRequestBytes, 1), ans(answer);
  for (auto _ : state) {
    send(fd, req.data(), req.size(), MSG_NOSIGNAL);
    recv(fd, ans.data(), ans.size(), MSG_WAITALL);
  }
  state.SetItemsProcessed(state.iterations());
  close(fd);
}

constexpr int kClientCounts[] = {1, 2, 4, 8};

// Every subject runs beside its baseline: a repetition is a round of all
// rows, each subject next to its baseline and the order of the two swapped
// from one round to the next, so a machine whose load changes during the
// run weighs on both alike (repetitions of one row back to back would time
// the subject and its baseline seconds apart). Per data size the raw client,
// the link and the ping-pong; then cached reads with 1, 2, 4 and 8 clients,
// each on its own connection, beside ping-pongs of the same counts, in real
// time per read over all clients, so the reads per second are its inverse.
void registerRounds(int rounds) {
  for (int round = 0; round < rounds; ++round) {
    const bool swapped = round % 2 != 0;
    for (int bytes : {2, 64, 512}) {
      auto subjects = [bytes] {
        benchmark::RegisterBenchmark("BM_PlcgateBlockRead", BM_PlcgateBlockRead)->Arg(bytes);
        benchmark::RegisterBenchmark("BM_LinkBlockRead", BM_LinkBlockRead)->Arg(bytes);
      };
      if (!swapped) subjects();
      benchmark::RegisterBenchmark("BM_PingPongBaseline", BM_PingPongBaseline)->Arg(bytes);
      if (swapped) subjects();
    }
    for (int n : kClientCounts) {
      auto subject = [n] {
        benchmark::RegisterBenchmark("BM_PlcgateClients", BM_PlcgateBlockRead)->Arg(64)->Threads(n)->UseRealTime();
      };
      if (!swapped) subject();
      benchmark::RegisterBenchmark("BM_PingPongClients", BM_PingPongBaseline)->Arg(64)->Threads(n)->UseRealTime();
      if (swapped) subject();
    }
  }
}

// The rounds asked for with --benchmark_repetitions=N, taken out of the
// arguments: each round runs every row once.
int takeRounds(int& argc, char** argv) {
  constexpr std::string_view kFlag = "--benchmark_repetitions=";
  int rounds = 1;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a.substr(0, kFlag.size()) == kFlag) {
      rounds = std::max(1, std::atoi(argv[i] + kFlag.size()));
      continue;
    }
    argv[kept++] = argv[i];
  }
  argc = kept;
  argv[argc] = nullptr;
  return rounds;
}

std::string clientsRow(const char* name, int n) {
  return std::string(name) + "/64/real_time/threads:" + std::to_string(n);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<benchratio::Pair> pairs;
  for (int bytes : {2, 64, 512}) {
    const std::string b = std::to_string(bytes);
    pairs.push_back({"blockread" + b + "/pingpong", "BM_PlcgateBlockRead/" + b, "BM_PingPongBaseline/" + b});
  }
  for (int n : kClientCounts) {
    const std::string c = std::to_string(n);
    pairs.push_back(
        {"clients" + c + "/pingpong" + c, clientsRow("BM_PlcgateClients", n), clientsRow("BM_PingPongClients", n)});
  }
  // Time per read at 4 clients over that at 8: the reads per second at 8
  // over those at 4, so below 1 means fewer reads with more clients.
  pairs.push_back({"clients8/clients4", clientsRow("BM_PlcgateClients", 4), clientsRow("BM_PlcgateClients", 8)});

  const int rounds = takeRounds(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  registerRounds(rounds);
  benchratio::Collector c;
  benchmark::RunSpecifiedBenchmarks(&c);
  benchratio::printRatios(c, pairs);
  // Share of linear scaling, not a time ratio: the reads per second of n
  // clients over n times those of one, t(1) / (n * t(n)) of the median times
  // per read; 1 is linear. The ping-pong's share is the machine's own ceiling.
  for (const char* name : {"BM_PlcgateClients", "BM_PingPongClients"}) {
    const double one = c.median(clientsRow(name, 1)), eight = c.median(clientsRow(name, 8));
    if (one <= 0 || eight <= 0) continue;
    std::printf("ratio %s8/linear %.2f\n", std::strcmp(name, "BM_PlcgateClients") == 0 ? "clients" : "pingpong",
                one / (8 * eight));
  }
  std::fflush(stdout);
  benchmark::Shutdown();
  return 0;
}
