// One background pass of the main loop over 1000 bit alarms and 200 events
// on local bits with nothing changing (the shared block read, then the alarm
// and event refreshes through the registered services), beside reading the
// same 1000 alarm bits one by one with VLwObj::readLBDat.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "bench/BenchRatio.h"
#include "core/base/VBuildConst.h"
#include "core/project/VHmiFile.h"
#include "core/project/VHmiTables.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VShareMem.h"
#include "history/VAlarmObj.h"
#include "history/VBackCmpBase.h"
#include "history/VBackCmpReg.h"
#include "history/VEventObj.h"
#include "screen/VServices.h"
#include "testkit/ProjectBuilder.h"

namespace {

// The program maps a zeroed register segment, builds a project image in memory and drives the
// alarm and event code through the table that services() returns. main runs setUp once and
// registers the rows only when it succeeded, so each row finds the lists already initialised. The
// rows share that state, and their own code sets no bit between passes.
constexpr int kAlarms = 1000;
constexpr int kEvents = 200;
// Alarms take LB 1000 to 1999 and events LB 2000 to 2199, so the two ranges do not overlap.
constexpr int kFirstBit = 1000;

// Static storage keeps the pointers given to mapShareMem and fromMemory valid while the benchmarks
// run; neither buffer may be resized after setUp.
std::vector<uint8_t> segment;
std::vector<unsigned char> project;

bool setUp() {
  segment.assign(build_const::kShmSize, 0);
  shm::writeHeader(segment.data(), build_const::kShmInfoSize);
  if (VLwObj::Instance()->mapShareMem(segment.data(), static_cast<uint32_t>(segment.size())) != 1) return false;
  testkit::ProjectBuilder pb(26);
  for (int i = 0; i < kAlarms; ++i) {
    testkit::ProjectBuilder::AlarmItem a;
    a.addr = testkit::ProjectBuilder::regAddr(0, VRegAddr::kLB, kFirstBit + i, 1, 0);
    a.label = u"Alarm";
    pb.addAlarm(a);
  }
  for (int i = 0; i < kEvents; ++i) {
    testkit::ProjectBuilder::EventItem e;
    e.addr = testkit::ProjectBuilder::regAddr(0, VRegAddr::kLB, kFirstBit + kAlarms + i, 1, 0);
    e.label = u"Event";
    pb.addEvent(e);
  }
  const testkit::ProjectBuilder::Image im = pb.build();
  project = im.bytes();
  pfile = VHmiFile::fromMemory(project.data(), project.size());
  if (pfile == nullptr) return false;
  glob_start_area.version_code = 26;
  registerBackgroundObjects();
  const VServices& s = services();
  // The list sizes are read from the built image: the event count at offset 8 of the count block,
  // the alarm count at 12. The return line then checks them against the constants.
  const uint64_t table = im.offsetOf(testkit::ProjectBuilder::Part::CountBlock);
  s.initEventList(static_cast<int>(im.u32At(table + 8)));
  s.initAlarmList(static_cast<int>(im.u32At(table + 12)));
  s.initBkCmpComBuf();
  return VAlarmObj::alarm_amount == kAlarms && VEventObj::event_list_amount == kEvents;
}

// A null entry of the service table is skipped, so it shortens the pass instead of crashing it.
void call(void (*fn)()) {
  if (fn != nullptr) fn();
}

void backgroundPass(benchmark::State& state) {
  const VServices& s = services();
  for (auto _ : state) {
    call(s.bkCmpBlockComm);
    call(s.refreshAlarmList);
    call(s.refreshEventRecord);
  }
  state.SetItemsProcessed(state.iterations() * (kAlarms + kEvents));
}

// Without bkCmpBlockComm: the gap to backgroundPass is the cost of the block read.
void refreshesOnly(benchmark::State& state) {
  const VServices& s = services();
  for (auto _ : state) {
    call(s.refreshAlarmList);
    call(s.refreshEventRecord);
  }
  state.SetItemsProcessed(state.iterations() * (kAlarms + kEvents));
}

void readBits(benchmark::State& state) {
  VLwObj* lw = VLwObj::Instance();
  for (auto _ : state) {
    int sum = 0;
    for (int i = 0; i < kAlarms; ++i) sum += lw->readLBDat(kFirstBit + i, 1);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kAlarms);
}

}  // namespace

int main(int argc, char** argv) {
  if (!setUp()) {
    std::fputs("bkobj_bench: set-up failed\n", stderr);
    return 1;
  }
  // The pairs below find their results by these exact names; a name changed in one place only
  // loses its ratio line without an error. The ratio is per pass, so 1200 items stand over 1000
  // bits.
  benchmark::RegisterBenchmark("bkobj_pass/1000_alarms_200_events", backgroundPass);
  benchmark::RegisterBenchmark("bkobj_refresh/1000_alarms_200_events", refreshesOnly);
  benchmark::RegisterBenchmark("readLBDat/1000_bits", readBits);
  return benchratio::runWithRatios(
      argc, argv,
      {{"bkobj_pass/readLBDat", "bkobj_pass/1000_alarms_200_events", "readLBDat/1000_bits"},
       {"bkobj_refresh/readLBDat", "bkobj_refresh/1000_alarms_200_events", "readLBDat/1000_bits"}});
}
