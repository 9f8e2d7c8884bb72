// Runtime heap against the C library's allocator: alloc-free pairs and
// batches of live blocks, on one and four threads. Each heap row is followed
// by its malloc row; the small sizes get a ratio line each.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench/BenchRatio.h"
#include "core/heap/VMemCtrl.h"

namespace {

struct HeapOps {
  static void* alloc(size_t n) { return VMallocSysHeap(n); }
  static void release(void* p, size_t n) { VFreeSysHeap(p, n); }
};
struct MallocOps {
  static void* alloc(size_t n) { return std::malloc(n); }
  static void release(void* p, size_t) { std::free(p); }
};

template <class Ops>
void allocFreePairs(benchmark::State& state, size_t n) {
  for (auto _ : state) {
    void* p = Ops::alloc(n);
    benchmark::DoNotOptimize(p);
    Ops::release(p, n);
  }
  state.SetItemsProcessed(state.iterations());
}

// 1000 live blocks shared among the threads, so the slabs and large blocks
// of a batch stay below the 1024-record pool.
template <class Ops>
void liveBatches(benchmark::State& state, size_t n) {
  std::vector<void*> blocks(static_cast<size_t>(1000 / state.threads()));
  for (auto _ : state) {
    for (void*& p : blocks) {
      p = Ops::alloc(n);
      benchmark::DoNotOptimize(p);
    }
    for (void* p : blocks) Ops::release(p, n);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(blocks.size()));
}

constexpr size_t kSizes[] = {16, 32, 64, 128, 256, 512, 4096, 65536};
constexpr int kThreadCounts[] = {1, 4};

void registerAll() {
  for (int threads : kThreadCounts) {
    for (size_t n : kSizes) {
      const std::string tail = "/" + std::to_string(n);
      benchmark::RegisterBenchmark(("heap_pair" + tail).c_str(), [n](benchmark::State& s) {
        allocFreePairs<HeapOps>(s, n);
      })->Threads(threads);
      benchmark::RegisterBenchmark(("malloc_pair" + tail).c_str(), [n](benchmark::State& s) {
        allocFreePairs<MallocOps>(s, n);
      })->Threads(threads);
    }
    for (size_t n : kSizes) {
      const std::string tail = "/" + std::to_string(n);
      benchmark::RegisterBenchmark(("heap_batch1000" + tail).c_str(), [n](benchmark::State& s) {
        liveBatches<HeapOps>(s, n);
      })->Threads(threads);
      benchmark::RegisterBenchmark(("malloc_batch1000" + tail).c_str(), [n](benchmark::State& s) {
        liveBatches<MallocOps>(s, n);
      })->Threads(threads);
    }
  }
}

// "heap/malloc_pair_16_t1": heap_pair/16 over malloc_pair/16 on one thread.
std::vector<benchratio::Pair> smallBlockRatios() {
  std::vector<benchratio::Pair> pairs;
  for (int threads : kThreadCounts)
    for (const char* kind : {"pair", "batch1000"})
      for (size_t n : kSizes) {
        if (n > 512) continue;  // large blocks are the C heap's own
        const std::string tail = std::string(kind) + "/" + std::to_string(n) + "/threads:" + std::to_string(threads);
        pairs.push_back({"heap/malloc_" + std::string(kind) + "_" + std::to_string(n) + "_t" + std::to_string(threads),
                         "heap_" + tail, "malloc_" + tail});
      }
  return pairs;
}

}  // namespace

int main(int argc, char** argv) {
  registerAll();
  return benchratio::runWithRatios(argc, argv, smallBlockRatios());
}
