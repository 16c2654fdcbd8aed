// The trace report over a large file: a generated trace of many runs (PK_TRACE_BENCH_MB, 1024 by
// default), each with thousands of objects made and freed and a few left alive, as a month of
// logging leaves it. The report reads it as a stream, so the process's peak memory stays within
// a bound set by the live objects, not by the file: the counter "peak MB" is the process's
// peak, which scripts/bench.sh reports against the limit of 64 MB in the benchmark's label.
#ifdef _WIN32
#include <windows.h>
#include <psapi.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/benchsupport.h"
#include "tracereader/tracereport.h"

using namespace winutil;

namespace {

double PeakMegabytes() {
#ifdef _WIN32
  PROCESS_MEMORY_COUNTERS c{};
  c.cb = sizeof c;
  GetProcessMemoryInfo(GetCurrentProcess(), &c, sizeof c);
  return static_cast<double>(c.PeakWorkingSetSize) / (1024.0 * 1024.0);
#else
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;  // kilobytes
#endif
}

std::string Record(int ms, const char* action, unsigned address) {
  char line[160];
  std::snprintf(line, sizeof line,
                "24.12.2026,03:35:06.%03d(0000000000)\tSYS\tOBJC%s\tKDIFSTRL\t0000000016\t%08Xh\tTStringListDbg\r\n",
                ms % 1000, action, address);
  return line;
}

// One run: 5000 objects made and freed, three left alive, the unload's summary.
std::string OneRun() {
  std::string run;
  for (int i = 0; i < 5000; ++i) {
    run += Record(i, "INIT", 0x01000000u + 16u * static_cast<unsigned>(i));
    run += Record(i, "FREE", 0x01000000u + 16u * static_cast<unsigned>(i));
  }
  for (int i = 0; i < 3; ++i) run += Record(i, "INIT", 0x02000000u + 16u * static_cast<unsigned>(i));
  run += "24.12.2026,03:35:06.472(0000000000)\tSYS\tAPPLFREE\tKGLBINFN\t0000000000\t00000000h\t"
         "0,0;0,0;0,0;3,48;0,0;0,0;0,0;0,0;0,0;0,0;MEMLEAK\r\n";
  return run;
}

std::string MakeTrace() {
  const char* mb = std::getenv("PK_TRACE_BENCH_MB");
  const long long bytes = (mb ? std::atoll(mb) : 1024) * 1024 * 1024;
  // Named after the process: two benchmark runs at once (two trees) share the temporary folder.
#ifdef _WIN32
  const unsigned long pid = GetCurrentProcessId();
#else
  const unsigned long pid = static_cast<unsigned long>(getpid());
#endif
  const std::string file =
      (std::filesystem::temp_directory_path() / ("tracereport_bench_" + std::to_string(pid) + ".log")).string();
  std::FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) return {};
  const std::string run = OneRun();
  for (long long written = 0; written < bytes; written += static_cast<long long>(run.size()))
    std::fwrite(run.data(), 1, run.size(), f);
  std::fclose(f);
  return file;
}

void BM_TraceReportOfALargeFile_PeakMemory(benchmark::State& state) {
  const std::string file = MakeTrace();
  if (file.empty()) {
    state.SkipWithError("cannot write the trace file");
    return;
  }
  std::string out, err;
  for (auto _ : state) {
    out.clear();
    err.clear();
    benchmark::DoNotOptimize(TraceReportMain({file}, out, err));
  }
  std::error_code ec;
  const double size = static_cast<double>(std::filesystem::file_size(file, ec)) / (1024.0 * 1024.0);
  std::filesystem::remove(file, ec);
  const double peak = PeakMegabytes();
  state.counters["file MB"] = benchmark::Counter(size);
  state.counters["peak MB"] = benchmark::Counter(peak);
  // bench.sh holds the peak against this limit; it finds the program by the name's _PeakMemory.
  state.SetLabel("mix " + std::to_string(static_cast<long long>(size + 0.5)) +
                 " MB trace, runs of 5000 objects made and freed, 3 left alive each; limit 64 MB of peak memory");
  if (!err.empty() || out.empty()) state.SkipWithError("the report failed");
}
BENCHMARK(BM_TraceReportOfALargeFile_PeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
