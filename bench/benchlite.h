// The part of Google Benchmark's interface the bench programs use, for the win32 build, where
// the library is not available: the same sources then build as Windows programs and run under
// Wine. Runs each benchmark long enough (--benchmark_min_time, seconds), then all of them again
// by turns in slices (see RunRegistered), and prints the results as the console table or, with
// --benchmark_format=json, as Google Benchmark's JSON (name, iterations, real_time, cpu_time,
// time_unit, label, counters), which scripts/bench.sh reads from both builds alike. --benchmark_filter takes a regular expression.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace benchmark {

enum TimeUnit { kNanosecond, kMicrosecond, kMillisecond, kSecond };

struct Counter {
  double value = 0;
  Counter(double v = 0) : value(v) {}  // NOLINT: used as Google Benchmark's counter is
};

class State {
 public:
  // `for (auto _ : state)` runs the timed body iterations() times; the clock runs from the
  // loop's start to its end.
  struct Value {
    Value() {}  // user-provided, so that the unused loop variable draws no warning
    ~Value() {}
  };
  struct Iterator {
    State* state;
    int64_t left;
    Value operator*() const { return {}; }
    Iterator& operator++() {
      --left;
      return *this;
    }
    bool operator!=(const Iterator&) {
      if (left > 0) return true;
      state->StopClock();
      return false;
    }
  };
  Iterator begin() {
    StartClock();
    return {this, iterations_};
  }
  Iterator end() { return {this, 0}; }

  int64_t range(size_t i = 0) const { return i < args_.size() ? args_[i] : 0; }
  int64_t iterations() const { return iterations_; }
  void SetLabel(const std::string& label) { label_ = label; }
  void SetItemsProcessed(int64_t items) { items_ = items; }
  int64_t itemsProcessed() const { return items_; }
  void SkipWithError(const char* message) {
    error_ = message;
    iterations_ = 0;
  }

  std::map<std::string, Counter> counters;

  // The runner's side.
  State(int64_t iterations, std::vector<int64_t> args) : iterations_(iterations), args_(std::move(args)) {}
  double seconds() const { return seconds_; }
  const std::string& label() const { return label_; }
  const std::string& error() const { return error_; }

 private:
  void StartClock();
  void StopClock();
  int64_t iterations_;
  std::vector<int64_t> args_;
  std::string label_, error_;
  double start_ = 0, seconds_ = 0;
  int64_t items_ = 0;
};

template <class T>
inline void DoNotOptimize(const T& value) {
  __asm__ __volatile__("" : : "r,m"(value) : "memory");
}
template <class T>
inline void DoNotOptimize(T& value) {
  __asm__ __volatile__("" : "+r,m"(value) : : "memory");
}
inline void ClobberMemory() { __asm__ __volatile__("" : : : "memory"); }

class Benchmark {
 public:
  Benchmark(std::string name, std::function<void(State&)> fn) : name_(std::move(name)), fn_(std::move(fn)) {}
  Benchmark* Unit(TimeUnit unit) {
    unit_ = unit;
    return this;
  }
  Benchmark* Arg(int64_t a) { return Args({a}); }
  Benchmark* Args(const std::vector<int64_t>& a) {
    argSets_.push_back(a);
    return this;
  }
  Benchmark* Apply(void (*fn)(Benchmark*)) {
    fn(this);
    return this;
  }
  Benchmark* Iterations(int64_t n) {
    fixedIterations_ = n;
    return this;
  }

 private:
  friend int RunRegistered(int argc, char** argv);
  friend class Runner;
  std::string name_;
  std::function<void(State&)> fn_;
  TimeUnit unit_ = kNanosecond;
  std::vector<std::vector<int64_t>> argSets_;
  int64_t fixedIterations_ = 0;
};

Benchmark* RegisterBenchmark(const char* name, std::function<void(State&)> fn);
template <class F, class... A>
Benchmark* RegisterBenchmark(const char* name, F fn, A... args) {
  return RegisterBenchmark(name, std::function<void(State&)>([=](State& s) { fn(s, args...); }));
}
int RunRegistered(int argc, char** argv);

}  // namespace benchmark

#define PK_BENCH_JOIN2(a, b) a##b
#define PK_BENCH_JOIN(a, b) PK_BENCH_JOIN2(a, b)
#define BENCHMARK(fn) \
  [[maybe_unused]] static ::benchmark::Benchmark* PK_BENCH_JOIN(pk_bench_, __LINE__) = ::benchmark::RegisterBenchmark(#fn, fn)
#define BENCHMARK_CAPTURE(fn, tag, ...)                                               \
  [[maybe_unused]] static ::benchmark::Benchmark* PK_BENCH_JOIN(pk_bench_, __LINE__) = \
      ::benchmark::RegisterBenchmark(#fn "/" #tag, fn, __VA_ARGS__)
#define BENCHMARK_MAIN() \
  int main(int argc, char** argv) { return ::benchmark::RunRegistered(argc, argv); }
