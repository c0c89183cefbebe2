// Cost of column-name normalisation, and proof that names needing no change
// cost no allocation. Every operator new in this binary is counted; each
// benchmark reports the allocations per call it made inside its timed loop.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

#include "columns/names.h"

namespace {
// Counts every call to the global operator new in the process, the benchmark library's included.
// Relaxed order is enough because only the total is read.
std::atomic<long long> g_allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  // A zero-size request asks malloc for 1 byte, because new must return a non-null pointer even
  // for size 0.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// The array and sized forms all route to the one counter and to free, so no allocation escapes the
// count and malloc memory is always released by free.
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

// Snapshots the count after setup, so the copy into name and the empty scratch are not counted.
// Report divides by iterations: 2,000,000 allocations over 1,000,000 iterations gives 2.0.
class AllocationCounter {
 public:
  AllocationCounter() : start_(g_allocations.load()) {}
  void Report(benchmark::State& state) const {
    const auto n = static_cast<double>(g_allocations.load() - start_);
    state.counters["allocs_per_call"] =
        benchmark::Counter(n / static_cast<double>(state.iterations()));
  }

 private:
  long long start_;
};

// Long enough that a copy could not hide in a small-string buffer.
constexpr std::string_view kSafe = "awsAccountId_of_the-requesting-principal_2";

void BM_NormalizeName_Safe(benchmark::State& state) {
  std::string name(kSafe);
  AllocationCounter allocs;
  for (auto _ : state) {
    // The string moves in and back out each iteration. If it needed no change, its buffer comes
    // back with no allocation, which allocs_per_call 0 shows.
    name = columns::NormalizeName(std::move(name));
    benchmark::DoNotOptimize(name.data());
  }
  allocs.Report(state);
}
BENCHMARK(BM_NormalizeName_Safe);

void BM_NormalizeNameTo_Safe(benchmark::State& state) {
  // scratch lives across iterations, so any capacity it gains is reused.
  std::string scratch;
  AllocationCounter allocs;
  for (auto _ : state) {
    std::string_view out = columns::NormalizeNameTo(kSafe, scratch);
    benchmark::DoNotOptimize(out.data());
  }
  allocs.Report(state);
}
BENCHMARK(BM_NormalizeNameTo_Safe);

void BM_NormalizeName_Symbols(benchmark::State& state) {
  const std::string name = "@metadata.request-id:user@host/path";
  AllocationCounter allocs;
  for (auto _ : state) {
    std::string out = columns::NormalizeName(name);
    benchmark::DoNotOptimize(out.data());
  }
  allocs.Report(state);
}
BENCHMARK(BM_NormalizeName_Symbols);

void BM_NormalizeNameTo_Symbols(benchmark::State& state) {
  std::string scratch;
  AllocationCounter allocs;
  for (auto _ : state) {
    std::string_view out = columns::NormalizeNameTo("@metadata.request-id:user@host/path", scratch);
    benchmark::DoNotOptimize(out.data());
  }
  allocs.Report(state);
}
BENCHMARK(BM_NormalizeNameTo_Symbols);

void BM_NormalizeName_Transliterated(benchmark::State& state) {
  // The escaped bytes are non-ASCII UTF-8 input, measuring the path that rewrites such characters.
  const std::string name = "utilisateur_cr\xc3\xa9\xc3\xa9_\xe6\x97\xa5\xe6\x9c\xac";
  AllocationCounter allocs;
  for (auto _ : state) {
    std::string out = columns::NormalizeName(name);
    benchmark::DoNotOptimize(out.data());
  }
  allocs.Report(state);
}
BENCHMARK(BM_NormalizeName_Transliterated);

}  // namespace

BENCHMARK_MAIN();
