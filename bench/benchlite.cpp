#include "bench/benchlite.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <regex>

namespace benchmark {
namespace {

// A local static is built on first use, so static initialisers of other files can register in
// whatever order they run. Holding pointers keeps each Benchmark at its address when the vector
// grows, which the returned Benchmark* relies on.
std::vector<std::unique_ptr<Benchmark>>& Registry() {
  static std::vector<std::unique_ptr<Benchmark>> all;
  return all;
}

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

const char* UnitName(TimeUnit u) {
  switch (u) {
    case kMicrosecond: return "us";
    case kMillisecond: return "ms";
    case kSecond: return "s";
    default: return "ns";
  }
}

double UnitScale(TimeUnit u) {
  switch (u) {
    case kMicrosecond: return 1e6;
    case kMillisecond: return 1e3;
    case kSecond: return 1;
    default: return 1e9;
  }
}

std::string JsonString(const std::string& s) {
  std::string r = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') r += '\\';
    r += c;
  }
  return r + "\"";
}

// "--benchmark_format=json" yields "json"; a name without the equals sign yields null. arg[n] is
// read only after n characters matched, so it lies within the string.
const char* Option(const char* arg, const char* name) {
  const size_t n = std::strlen(name);
  return std::strncmp(arg, name, n) == 0 && arg[n] == '=' ? arg + n + 1 : nullptr;
}

}  // namespace

void State::StartClock() { start_ = Now(); }
void State::StopClock() { seconds_ = Now() - start_; }

Benchmark* RegisterBenchmark(const char* name, std::function<void(State&)> fn) {
  Registry().push_back(std::make_unique<Benchmark>(name, std::move(fn)));
  return Registry().back().get();
}

namespace {

// One benchmark with one set of arguments, as it is run and reported.
struct Entry {
  Benchmark* benchmark;
  std::vector<int64_t> args;
  std::string name;
  int64_t iterations = 1;          // the count that takes the wanted time
  std::unique_ptr<State> state;    // the run whose counters, label and error are reported
  std::vector<double> slices;      // seconds per iteration of each slice
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

}  // namespace

// Runs and reports the entries (a friend of Benchmark).
class Runner {
 public:
  // As Google Benchmark does: grow the count until a run takes a tenth of the wanted time, then
  // run once more with the count that should take all of it.
  static void Calibrate(Entry& e, double minTime);
  // One slice of the count, its time per iteration added to the entry's.
  static void Slice(Entry& e, int slices);
  static void Report(const Entry& e, bool json, bool first);
};

void Runner::Calibrate(Entry& e, double minTime) {
  Benchmark& b = *e.benchmark;
  int64_t n = b.fixedIterations_ ? b.fixedIterations_ : 1;
  for (;;) {
    e.state = std::make_unique<State>(n, e.args);
    b.fn_(*e.state);
    if (b.fixedIterations_ || !e.state->error().empty()) break;
    const double t = e.state->seconds();
    if (t >= minTime) break;
    const double grow = t < minTime / 10 ? 10.0 : minTime * 1.4 / t;
    n = static_cast<int64_t>(static_cast<double>(n) * (grow > 10 ? 10 : grow)) + 1;
  }
  e.iterations = n;
  e.slices.push_back(e.state->iterations() ? e.state->seconds() / static_cast<double>(e.state->iterations()) : 0);
}

void Runner::Slice(Entry& e, int slices) {
  if (e.benchmark->fixedIterations_ || !e.state->error().empty()) return;
  State state(std::max<int64_t>(1, e.iterations / slices), e.args);
  e.benchmark->fn_(state);
  if (state.error().empty() && state.iterations())
    e.slices.push_back(state.seconds() / static_cast<double>(state.iterations()));
}

void Runner::Report(const Entry& e, bool json, bool first) {
  const State& state = *e.state;
  const double perIteration = Median(e.slices);
  const double shown = perIteration * UnitScale(e.benchmark->unit_);
  const char* unit = UnitName(e.benchmark->unit_);
  if (json) {
    std::printf("%s\n    {\n      \"name\": %s,\n      \"run_type\": \"iteration\",\n      \"iterations\": %lld,\n"
                "      \"real_time\": %.6g,\n      \"cpu_time\": %.6g,\n      \"time_unit\": \"%s\"",
                first ? "" : ",", JsonString(e.name).c_str(), static_cast<long long>(state.iterations()), shown, shown,
                unit);
    // The items of one iteration at the reported time per iteration.
    if (state.itemsProcessed() && state.iterations() && perIteration > 0)
      std::printf(",\n      \"items_per_second\": %.6g",
                  static_cast<double>(state.itemsProcessed()) / static_cast<double>(state.iterations()) / perIteration);
    if (!state.label().empty()) std::printf(",\n      \"label\": %s", JsonString(state.label()).c_str());
    if (!state.error().empty())
      std::printf(",\n      \"error_occurred\": true,\n      \"error_message\": %s", JsonString(state.error()).c_str());
    for (const auto& [key, c] : state.counters) std::printf(",\n      %s: %.6g", JsonString(key).c_str(), c.value);
    std::printf("\n    }");
  } else {
    std::printf("%-50s %12.3f %s %12lld", e.name.c_str(), shown, unit, static_cast<long long>(state.iterations()));
    for (const auto& [key, c] : state.counters) std::printf(" %s=%g", key.c_str(), c.value);
    if (!state.label().empty()) std::printf(" %s", state.label().c_str());
    if (!state.error().empty()) std::printf(" ERROR: %s", state.error().c_str());
    std::printf("\n");
  }
  std::fflush(stdout);
}

// Every benchmark is first run once for its count; then the benchmarks take turns, each
// running that count again in kSlices slices, and the time reported is the median of the
// calibrating run and the slices. Taking turns puts a pair's two sides into the same moments,
// so that the machine's slow and quick spells (a disk that writes back, another process) fall
// on both: for calls into the file system a spell lasts longer than one benchmark's run. The
// slices are many and short, so that a spell spoils few of a benchmark's and the median passes
// over them.
int RunRegistered(int argc, char** argv) {
  constexpr int kSlices = 16;
  double minTime = 0.5;
  bool json = false;
  std::regex filter(".*");
  for (int i = 1; i < argc; ++i) {
    if (const char* v = Option(argv[i], "--benchmark_min_time")) minTime = std::atof(v);
    else if (const char* f = Option(argv[i], "--benchmark_format")) json = std::strcmp(f, "json") == 0;
    else if (const char* r = Option(argv[i], "--benchmark_filter")) filter = std::regex(r);
  }
  // The header first: a program that stops on the way leaves a result that does not parse,
  // which the table reports, rather than an empty one.
  if (json) std::printf("{\n  \"benchmarks\": [");
  std::fflush(stdout);
  std::vector<Entry> entries;
  for (const auto& b : Registry()) {
    std::vector<std::vector<int64_t>> argSets = b->argSets_;
    if (argSets.empty()) argSets.push_back({});
    for (const auto& args : argSets) {
      std::string name = b->name_;
      for (int64_t a : args) name += "/" + std::to_string(a);
      if (std::regex_search(name, filter)) entries.push_back(Entry{b.get(), args, name});
    }
  }
  for (Entry& e : entries) Runner::Calibrate(e, minTime);
  for (int slice = 0; slice < kSlices; ++slice)
    for (Entry& e : entries) Runner::Slice(e, kSlices);
  for (size_t i = 0; i < entries.size(); ++i) Runner::Report(entries[i], json, i == 0);
  if (json) std::printf("\n  ]\n}\n");
  return 0;
}

}  // namespace benchmark
