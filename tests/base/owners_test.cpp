#include "base/owners.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace winutil;

namespace {

// --- the close that may raise ------------------------------------------------------------------

// A checked close that records each call and raises when told to.
struct RecordingClose {
  std::vector<int>* closed;
  bool fails;
  void operator()(int handle) const {
    closed->push_back(handle);
    if (fails) throw std::runtime_error("close " + std::to_string(handle) + " failed");
  }
};
using RaisingOwner = UniqueRaisingClose<int, RecordingClose>;

// What reaches the caller of a scope that holds handle 7, given how the close and the work end.
TEST(UniqueRaisingClose, TheFirstFailureIsTheOneTheCallerSees) {
  const struct Case {
    const char* name;
    bool closeFails;
    bool workFails;
    const char* seen;  // the message the caller catches; "" when nothing is raised
  } cases[] = {
      {"both succeed", false, false, ""},
      {"the close fails on the normal way out", true, false, "close 7 failed"},
      {"the work fails, the close succeeds", false, true, "work failed"},
      {"the close fails while the work's failure is on its way", true, true, "work failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> closed;
    std::string seen;
    try {
      RaisingOwner owner(7, RecordingClose{&closed, c.closeFails});
      EXPECT_EQ(owner.get(), 7);
      if (c.workFails) throw std::runtime_error("work failed");
    } catch (const std::runtime_error& e) {
      seen = e.what();
    }
    EXPECT_EQ(seen, c.seen);
    EXPECT_EQ(closed, std::vector<int>{7}) << "closed once on every way out";
  }
}

// An owner made while an exception is already on its way (in a destructor run by the unwinding)
// still passes its own failure on when it is left normally: only a failure that would meet a
// newer exception is dropped.
TEST(UniqueRaisingClose, AnOwnerMadeDuringUnwindingReportsItsOwnFailure) {
  struct CloseInUnwinding {
    std::string* seen;
    std::vector<int>* closed;
    ~CloseInUnwinding() {
      try {
        RaisingOwner owner(3, RecordingClose{closed, true});
      } catch (const std::runtime_error& e) {
        *seen = e.what();
      }
    }
  };
  std::string seen;
  std::vector<int> closed;
  try {
    CloseInUnwinding inner{&seen, &closed};
    throw std::logic_error("outer");
  } catch (const std::logic_error&) {
  }
  EXPECT_EQ(seen, "close 3 failed");
  EXPECT_EQ(closed, std::vector<int>{3});
}

TEST(UniqueRaisingClose, NoHandleIsNotClosed) {
  std::vector<int> closed;
  { RaisingOwner owner(0, RecordingClose{&closed, true}); }
  EXPECT_TRUE(closed.empty());
}

// --- the last error ----------------------------------------------------------------------------

TEST(LastErrorKeeper, SideWorkLeavesTheCallersLastError) {
  SetLastError(ERROR_ACCESS_DENIED);
  {
    LastErrorKeeper keep;
    EXPECT_EQ(keep.saved(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // Side work that fails and sets an error of its own.
    EXPECT_EQ(GetFileAttributesA("Z:\\no such folder\\no such file"), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  }
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

  try {
    LastErrorKeeper keep;
    SetLastError(ERROR_FILE_NOT_FOUND);
    throw std::runtime_error("side work failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << "restored on the way out by an exception";
}

// The keeper sets the error back only when it has changed: the logged wrappers it can be given
// write an entry for every set.
DWORD g_fakeError = 0;
int g_sets = 0;
DWORD FakeGet() { return g_fakeError; }
void FakeSet(DWORD code) {
  ++g_sets;
  g_fakeError = code;
}

TEST(LastErrorKeeper, SetsBackOnlyWhatChanged) {
  using Keeper = BasicLastErrorKeeper<&FakeGet, &FakeSet>;
  const struct Case {
    const char* name;
    DWORD before;
    DWORD sideWork;  // the error the side work leaves
    int sets;
  } cases[] = {
      {"unchanged", 5, 5, 0},
      {"changed", 5, 87, 1},
      {"cleared", 2, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_fakeError = c.before;
    g_sets = 0;
    {
      Keeper keep;
      g_fakeError = c.sideWork;
    }
    EXPECT_EQ(g_fakeError, c.before);
    EXPECT_EQ(g_sets, c.sets);
  }
}

// --- the scope's clean-up ----------------------------------------------------------------------

TEST(ScopeExit, RunsOnceOnEveryWayOut) {
  int runs = 0;
  { ScopeExit done([&] { ++runs; }); }
  EXPECT_EQ(runs, 1);

  runs = 0;
  try {
    ScopeExit done([&] { ++runs; });
    throw std::runtime_error("failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(runs, 1);

  // Clean-ups of one scope run last made first, as the locals they stand for are destroyed.
  std::string order;
  {
    ScopeExit first([&] { order += "1"; });
    ScopeExit second([&] { order += "2"; });
  }
  EXPECT_EQ(order, "21");
}

// --- the mutex hold ----------------------------------------------------------------------------

// Whether another thread can take the mutex at once; it releases it again when it could.
bool FreeForAnotherThread(HANDLE mutex) {
  bool taken = false;
  std::thread([&] {
    const DWORD r = WaitForSingleObject(mutex, 0);
    taken = r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
    if (taken) ReleaseMutex(mutex);
  }).join();
  return taken;
}

TEST(UniqueMutexHold, ReleasesTheMutexOnEveryWayOut) {
  UniqueHandle mutex(CreateMutexA(nullptr, FALSE, nullptr));
  ASSERT_TRUE(mutex.valid());
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "left by an exception" : "left normally");
    try {
      ASSERT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_OBJECT_0);
      UniqueMutexHold hold(mutex.get());
      EXPECT_FALSE(FreeForAnotherThread(mutex.get())) << "held while the owner lives";
      if (fails) throw std::runtime_error("failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(FreeForAnotherThread(mutex.get()));
  }
}

TEST(UniqueMutexHold, ClosingAMutexNotHeldReportsTheFailure) {
  UniqueHandle mutex(CreateMutexA(nullptr, FALSE, nullptr));
  ASSERT_TRUE(mutex.valid());
  UniqueMutexHold held;
  EXPECT_TRUE(held.Close()) << "holding nothing, there is nothing to release";
  ASSERT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_OBJECT_0);
  held.reset(mutex.get());
  EXPECT_TRUE(held.Close());
  UniqueMutexHold notHeld(mutex.get());
  EXPECT_FALSE(notHeld.Close()) << "ReleaseMutex refuses a mutex the thread does not own";
  EXPECT_FALSE(notHeld.valid());
}

}  // namespace
