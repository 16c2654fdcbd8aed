// The main of every test program: GoogleTest's, run in a temporary directory of the process's
// own. Test programs run side by side (several CTest tests of one program among them, and the
// native builds of two trees at once), and the library names its debug log, object trace and
// markers after the module's base name alone: in a shared temporary directory one program's
// set-up would delete the files another is writing, its own children's included. Here each
// process, and every child it starts, has a folder of its own, removed at the end; under Wine
// a failed run keeps it to look into (the prefix is made afresh by the next run).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#ifdef _WIN32
#include <windows.h>

#include "tests/common/tempdir.h"
#else
#include <stdlib.h>

#include <filesystem>
#include <optional>
#endif

namespace {

#ifdef _WIN32
std::string ProgramBaseName() {
  char buf[MAX_PATH];
  std::string path(buf, GetModuleFileNameA(nullptr, buf, MAX_PATH));
  path.erase(0, path.find_last_of('\\') + 1);
  return path.substr(0, path.rfind('.'));
}

int RunInOwnTempDir() {
  // Named after the process id: one folder per process at a time (OwnTempDir takes another
  // name should a dead process have left one).
  winutil::test::OwnTempDir temp(ProgramBaseName() + "-" + std::to_string(GetCurrentProcessId()));
  const int result = RUN_ALL_TESTS();
  if (result != 0) {
    temp.Keep();
    std::printf("The temporary directory of this run is kept: %s\n", temp.path().c_str());
  }
  return result;
}
#else
// TMPDIR, which std::filesystem::temp_directory_path reads, names a fresh folder made by
// mkdtemp while the tests run.
int RunInOwnTempDir(const char* argv0) {
  const char* given = std::getenv("TMPDIR");
  const std::optional<std::string> saved = given ? std::optional<std::string>(given) : std::nullopt;
  const std::string base = saved && !saved->empty() ? *saved : "/tmp";
  std::string dir = base + "/" + std::filesystem::path(argv0).filename().string() + "-XXXXXX";
  if (!mkdtemp(dir.data())) {
    std::perror(("mkdtemp " + dir).c_str());
    return 1;
  }
  setenv("TMPDIR", dir.c_str(), 1);
  const int result = RUN_ALL_TESTS();
  if (saved) setenv("TMPDIR", saved->c_str(), 1);
  else unsetenv("TMPDIR");
  // Removed even after a failure: /tmp outlives the run (the planted faults alone fail the
  // native programs dozens of times a run), and the cases here remove their files themselves.
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return result;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
#ifdef _WIN32
  return RunInOwnTempDir();
#else
  return RunInOwnTempDir(argc > 0 ? argv[0] : "test");
#endif
}
