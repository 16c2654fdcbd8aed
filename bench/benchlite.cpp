/*
 * Keeps the registered benchmarks in one list and runs them in order of registration.
 * RegisterBenchmark fills the list, normally from static initialisers before main, and returns the
 * entry so that chained calls such as Unit or Arg can go on setting it up. RunRegistered then
 * reads the options, repeats each argument set that passes the filter until a run is long enough,
 * and prints the last run's State.
 */
#include "bench/benchlite.h"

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

int RunRegistered(int argc, char** argv) {
  double minTime = 0.5;
  bool json = false;
  std::regex filter(".*");
  for (int i = 1; i < argc; ++i) {
    if (const char* v = Option(argv[i], "--benchmark_min_time")) minTime = std::atof(v);
    else if (const char* f = Option(argv[i], "--benchmark_format")) json = std::strcmp(f, "json") == 0;
    else if (const char* r = Option(argv[i], "--benchmark_filter")) filter = std::regex(r);
  }
  if (json) std::printf("{\n  \"benchmarks\": [");
  bool first = true;
  for (const auto& b : Registry()) {
    // A copy, so that a benchmark without arguments can be given one empty set and still run once.
    std::vector<std::vector<int64_t>> argSets = b->argSets_;
    if (argSets.empty()) argSets.push_back({});
    for (const auto& args : argSets) {
      std::string name = b->name_;
      for (int64_t a : args) name += "/" + std::to_string(a);
      if (!std::regex_search(name, filter)) continue;
      // As Google Benchmark does: grow the count until a run takes a tenth of the wanted time,
      // then run once more with the count that should take all of it.
      int64_t n = b->fixedIterations_ ? b->fixedIterations_ : 1;
      std::unique_ptr<State> state;
      for (;;) {
        state = std::make_unique<State>(n, args);
        b->fn_(*state);
        if (b->fixedIterations_ || !state->error().empty()) break;
        const double t = state->seconds();
        if (t >= minTime) break;
        // With minTime 0.5, a run of 0.25 s gives 0.5 * 1.4 / 0.25 = 2.8, so n goes from 1000 to
        // about 2800. Runs under 0.05 s take the factor 10, which also keeps a t of zero out of
        // the division.
        const double grow = t < minTime / 10 ? 10.0 : minTime * 1.4 / t;
        n = static_cast<int64_t>(static_cast<double>(n) * (grow > 10 ? 10 : grow)) + 1;
      }
      // SkipWithError sets the iterations to zero, so such a result shows a time of 0 instead of
      // dividing by zero.
      const double per = state->iterations() ? state->seconds() / static_cast<double>(state->iterations()) : 0;
      const double shown = per * UnitScale(b->unit_);
      if (json) {
        std::printf("%s\n    {\n      \"name\": %s,\n      \"run_type\": \"iteration\",\n      \"iterations\": %lld,\n"
                    "      \"real_time\": %.6g,\n      \"cpu_time\": %.6g,\n      \"time_unit\": \"%s\"",
                    first ? "" : ",", JsonString(name).c_str(), static_cast<long long>(state->iterations()), shown,
                    shown, UnitName(b->unit_));
        if (state->itemsProcessed() && state->seconds() > 0)
          std::printf(",\n      \"items_per_second\": %.6g", static_cast<double>(state->itemsProcessed()) / state->seconds());
        if (!state->label().empty()) std::printf(",\n      \"label\": %s", JsonString(state->label()).c_str());
        if (!state->error().empty())
          std::printf(",\n      \"error_occurred\": true,\n      \"error_message\": %s", JsonString(state->error()).c_str());
        for (const auto& [key, c] : state->counters) std::printf(",\n      %s: %.6g", JsonString(key).c_str(), c.value);
        std::printf("\n    }");
      } else {
        std::printf("%-50s %12.3f %s %12lld", name.c_str(), shown, UnitName(b->unit_),
                    static_cast<long long>(state->iterations()));
        for (const auto& [key, c] : state->counters) std::printf(" %s=%g", key.c_str(), c.value);
        if (!state->label().empty()) std::printf(" %s", state->label().c_str());
        if (!state->error().empty()) std::printf(" ERROR: %s", state->error().c_str());
        std::printf("\n");
      }
      std::fflush(stdout);
      // Cleared only after something was printed, so filtered-out benchmarks leave no stray comma
      // in the JSON.
      first = false;
    }
  }
  if (json) std::printf("\n  ]\n}\n");
  return 0;
}

}  // namespace benchmark
