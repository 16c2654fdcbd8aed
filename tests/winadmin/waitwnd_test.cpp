// Window thunks, tool windows and the wait window, on the virtual display.
#include "winadmin/waitwnd.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "diagnostics/exceptions.h"
#include "diagnostics/language.h"
#include "winadmin_test.h"

using namespace winutil;
using namespace winutil::test;

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

// Stands in for a real message handler: the thunk is made from one of its static functions plus
// the Recorder's address. The Recorder must outlive every call through the thunk, because the
// thunk holds only the pointer.
struct Recorder {
  std::vector<TWndMessage> seen;
  LRESULT answer = 0;
  static void Handle(void* object, TWndMessage& m) {
    auto* self = static_cast<Recorder*>(object);
    // The copy is taken before the answer is set, so seen shows the Result that the thunk passed
    // in, not the one it returned.
    self->seen.push_back(m);
    m.Result = self->answer;
  }
  static void Throw(void*, TWndMessage&) { throw std::runtime_error("from the handler"); }
};

// Copies the bytes because the operands inside the generated code are not aligned for a 32-bit
// read, for example the one at block + 6.
uint32_t Get32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
// Clearing the low bits gives the block's start only while blocks are aligned to their size and
// that size is a power of two.
uintptr_t BlockOf(WNDPROC thunk) { return reinterpret_cast<uintptr_t>(thunk) & ~uintptr_t(kThunkBlockSize - 1); }

TEST(WindowThunks, RouteMessagesToTheHandler) {
  Recorder r;
  r.answer = 77;
  WNDPROC thunk = MakeWindowThunk({&Recorder::Handle, &r});
  EXPECT_TRUE(IsWindowThunk(reinterpret_cast<void*>(thunk)));
  EXPECT_EQ(thunk(reinterpret_cast<HWND>(0x1234), WM_USER + 5, 0xAABBCCDD, -3), 77);
  ASSERT_EQ(r.seen.size(), 1u);
  EXPECT_EQ(r.seen[0].Msg, static_cast<UINT>(WM_USER + 5));
  EXPECT_EQ(r.seen[0].WParam, static_cast<WPARAM>(0xAABBCCDD));
  EXPECT_EQ(r.seen[0].LParam, -3);
  EXPECT_EQ(r.seen[0].Result, 0) << "the record starts with result 0";
  FreeWindowThunk(thunk);
  // Freeing a null thunk has to be harmless.
  FreeWindowThunk(nullptr);
}

TEST(WindowThunks, AHandlerExceptionWaitsForTheDispatcher) {
  WNDPROC thunk = MakeWindowThunk({&Recorder::Throw, nullptr});
  // The exception does not come out of the window procedure. The call answers 0, and the exception
  // is kept until RethrowWindowHandlerException throws it.
  EXPECT_EQ(thunk(nullptr, WM_USER, 0, 0), 0);
  EXPECT_THROW(RethrowWindowHandlerException(), std::runtime_error);
  EXPECT_NO_THROW(RethrowWindowHandlerException()) << "taken up once";
  FreeWindowThunk(thunk);
}

TEST(WindowThunks, FreeThunksAreReusedLastInFirstOut) {
  Recorder r;
  WNDPROC a = MakeWindowThunk({&Recorder::Handle, &r});
  WNDPROC b = MakeWindowThunk({&Recorder::Handle, &r});
  FreeWindowThunk(a);
  FreeWindowThunk(b);
  // b was freed last, so it is handed out first, and a follows.
  EXPECT_EQ(MakeWindowThunk({&Recorder::Handle, &r}), b);
  EXPECT_EQ(MakeWindowThunk({&Recorder::Handle, &r}), a);
  FreeWindowThunk(a);
  FreeWindowThunk(b);
}

TEST(WindowThunks, ALiveThunkPastABlocksWorthTakesAnotherBlock) {
  Recorder r;
  std::vector<WNDPROC> live;
  // All of these stay live and there is one more than a block holds, so at least two blocks are in
  // use whatever earlier tests left free in the pool.
  for (uint32_t i = 0; i < kThunksPerBlock + 1; ++i) live.push_back(MakeWindowThunk({&Recorder::Handle, &r}));
  std::set<uintptr_t> blocks;
  for (WNDPROC t : live) blocks.insert(BlockOf(t));
  EXPECT_GE(blocks.size(), 2u);

  // A new block hands out its thunks from the highest address down.
  size_t fresh = 0;
  // Slots left free in an older block may be used up first, so the switch has no fixed index. The
  // loop keeps the last index at which the block changes.
  for (size_t i = 1; i < live.size(); ++i)
    if (BlockOf(live[i]) != BlockOf(live[i - 1])) fresh = i;
  ASSERT_GT(fresh, 0u);
  const auto* block = reinterpret_cast<const uint8_t*>(BlockOf(live[fresh]));
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(live[fresh]),
            block + kFirstThunkOffset + (kThunksPerBlock - 1) * kThunkSize);
  // The next thunk is comparable only if it exists and comes from the same block; it must then lie
  // exactly one slot lower.
  if (fresh + 1 < live.size() && BlockOf(live[fresh + 1]) == BlockOf(live[fresh])) {
    EXPECT_EQ(reinterpret_cast<uintptr_t>(live[fresh]) - reinterpret_cast<uintptr_t>(live[fresh + 1]), kThunkSize);
  }

  // Its layout: link to the block before it, the stub, and thunks that call the stub.
  const uint32_t previous = Get32(block);
  EXPECT_NE(previous, 0u) << "the pool already had a block";
  EXPECT_TRUE(IsWindowThunk(reinterpret_cast<const void*>(static_cast<uintptr_t>(previous) + kFirstThunkOffset)));
  EXPECT_EQ(block[4], 0x59);
  EXPECT_EQ(block[5], 0xE9);
  // A relative displacement counts from the byte after its own four bytes. The field at offset 6
  // plus the address of offset 10 therefore gives the target.
  EXPECT_EQ(Get32(block + 6) + static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block + 10)),
            static_cast<uint32_t>(reinterpret_cast<uintptr_t>(CommonWindowProcAddress())));
  for (uint32_t i = 0; i < kThunksPerBlock; ++i) {
    const uint8_t* t = block + kFirstThunkOffset + i * kThunkSize;
    ASSERT_EQ(t[0], 0xE8) << i;
    // Same sum for each slot, with the stub at block + 4 as the target. The slots lie above the
    // stub, so the displacement is negative, and the unsigned 32-bit addition wraps to the right
    // address.
    ASSERT_EQ(Get32(t + 1) + static_cast<uint32_t>(reinterpret_cast<uintptr_t>(t + 5)),
              static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block + 4)))
        << i;
  }
  MEMORY_BASIC_INFORMATION mbi;
  ASSERT_NE(VirtualQuery(block, &mbi, sizeof mbi), 0u);
  // The pages must be executable for the thunks to run, and writable because a handler is stored
  // in a slot when it is handed out.
  EXPECT_EQ(mbi.Protect, static_cast<DWORD>(PAGE_EXECUTE_READWRITE));

  // Every thunk of both blocks still reaches its own handler.
  Recorder other;
  live.push_back(MakeWindowThunk({&Recorder::Handle, &other}));
  // One message through each thunk: r must see exactly its own kThunksPerBlock + 1 and the other
  // recorder just one, so no slot was overwritten by a neighbour.
  for (WNDPROC t : live) t(nullptr, WM_USER, 0, 0);
  EXPECT_EQ(r.seen.size(), kThunksPerBlock + 1);
  EXPECT_EQ(other.seen.size(), 1u);
  for (WNDPROC t : live) FreeWindowThunk(t);
  // An address inside a block is not enough to count as a thunk; it must be the start of a slot.
  // This one is a byte off.
  EXPECT_FALSE(IsWindowThunk(reinterpret_cast<const void*>(block + kFirstThunkOffset + 1)));
}

// Behaves like DefWindowProcA but has another address, so the test can tell whether the class
// registration was replaced.
LRESULT WINAPI ForeignProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcA(w, m, wp, lp); }

TEST(WindowThunks, ThreadsNeverShareAThunk) {
  constexpr int kThreads = 4, kEach = 400;  // together more than a block's worth
  std::vector<WNDPROC> taken[kThreads];
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        // The object is the thread's own vector, used only as a distinct address. These thunks
        // must not be called, since Handle would treat the vector as a Recorder.
        taken[t].push_back(MakeWindowThunk({&Recorder::Handle, &taken[t]}));
        // This happens at i = 2, 5, ... 398, which is 133 times, so each thread keeps 267 thunks
        // and all four together 1068.
        if (i % 3 == 2) {  // give some back on the way, as windows come and go
          FreeWindowThunk(taken[t].back());
          taken[t].pop_back();
        }
      }
    });
  for (auto& th : threads) th.join();
  std::set<WNDPROC> all;
  for (auto& list : taken)
    for (WNDPROC p : list) {
      EXPECT_TRUE(all.insert(p).second) << "handed out twice";
      // The object pointer sits nine bytes into a slot, cut to 32 bits. A slot given to two
      // threads at once could show the other thread's list here.
      EXPECT_EQ(Get32(reinterpret_cast<const uint8_t*>(p) + 9),
                static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&list)))
          << "each thunk keeps its own object";
    }
  for (auto& list : taken)
    for (WNDPROC p : list) FreeWindowThunk(p);
}

TEST(ToolWindows, AnEmptyClassNameUsesTheCommonClassRegisteredAnew) {
  // Leave the common class registered with a procedure of its own first.
  HINSTANCE instance = GetModuleHandleA(nullptr);
  // The result is ignored because the class may not be registered yet. The registration below
  // succeeds only if the name is free.
  UnregisterClassA(kCommonToolWndClass, instance);
  WNDCLASSA foreign{};
  foreign.lpfnWndProc = &ForeignProc;
  foreign.hInstance = instance;
  foreign.lpszClassName = kCommonToolWndClass;
  ASSERT_NE(RegisterClassA(&foreign), 0);

  Recorder r;
  r.answer = 5;
  HWND w = AllocateToolWindow("", "Tool title", {&Recorder::Handle, &r});
  ASSERT_NE(w, nullptr);
  WNDCLASSA now{};
  ASSERT_TRUE(GetClassInfoA(instance, kCommonToolWndClass, &now));
  EXPECT_EQ(now.lpfnWndProc, reinterpret_cast<WNDPROC>(&DefWindowProcA));
  char name[64];
  GetClassNameA(w, name, sizeof name);
  EXPECT_STREQ(name, kCommonToolWndClass);
  // Calls the default procedure directly, because a message sent to the window would go to the
  // Recorder, which answers 5 and copies no text.
  DefWindowProcA(w, WM_GETTEXT, sizeof name, reinterpret_cast<LPARAM>(name));
  EXPECT_STREQ(name, "Tool title");
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(w, GWL_EXSTYLE)) & WS_EX_TOOLWINDOW, static_cast<DWORD>(WS_EX_TOOLWINDOW));
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(w, GWL_STYLE)) & WS_POPUP, static_cast<DWORD>(WS_POPUP));
  EXPECT_FALSE(IsWindowVisible(w));
  // GetWindowLongA returns a signed value. Going through uint32_t keeps an address with the top
  // bit set from being sign-extended when it is widened to a pointer.
  auto proc = reinterpret_cast<WNDPROC>(static_cast<uintptr_t>(static_cast<uint32_t>(GetWindowLongA(w, GWL_WNDPROC))));
  EXPECT_TRUE(IsWindowThunk(reinterpret_cast<void*>(proc)));
  EXPECT_EQ(SendMessageA(w, WM_USER + 9, 1, 2), 5);
  ASSERT_FALSE(r.seen.empty());
  EXPECT_EQ(r.seen.back().Msg, static_cast<UINT>(WM_USER + 9));

  DeallocateToolWindow(w);
  EXPECT_FALSE(IsWindow(w));
  // The pool hands out the last freed thunk first, so getting the same address back shows that
  // deallocation released it.
  EXPECT_EQ(MakeWindowThunk({&Recorder::Handle, &r}), proc) << "the window's thunk went back to the pool";
  FreeWindowThunk(proc);
}

TEST(ToolWindows, WithoutAHandlerTheWindowKeepsTheClassProcedure) {
  HWND w = AllocateToolWindow("PkPlainToolWnd", "", {});
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(IsWindowThunk(reinterpret_cast<void*>(static_cast<uintptr_t>(
      static_cast<uint32_t>(GetWindowLongA(w, GWL_WNDPROC))))));
  DeallocateToolWindow(w);
  EXPECT_FALSE(IsWindow(w));
}

TEST(ServiceWaitTimeout, TicksWrapAndNonPositiveTimeoutsEndAtOnce) {
  // Elapsed time is now minus start in unsigned 32-bit arithmetic, and the limit itself counts as
  // over: 99 of 100 ticks is not, 100 is. In the last row 0x80000000 ticks have passed, which a
  // signed comparison would take for a negative number.
  const struct {
    int32_t timeout;
    uint32_t start, now;
    bool over;
  } cases[] = {
      {0, 1000, 1000, true},
      {-5, 1000, 1000, true},
      {100, 1000, 1099, false},
      {100, 1000, 1100, true},
      {100, 0xFFFFFFF0u, 0x10u, false},  // 32 ticks across the wrap
      {32, 0xFFFFFFF0u, 0x10u, true},
      {100, 0x10u, 0x0Fu, true},         // a clock that went back counts as nearly 2^32
      {0x7FFFFFFF, 0, 0x80000000u, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ServiceWaitTimedOut(c.timeout, c.start, c.now), c.over)
        << c.timeout << " " << c.start << " " << c.now;
}

// A wait window of the test thread and counters for its callbacks.
class WaitWnd : public ::testing::Test {
 protected:
  void SetUp() override {
    w_.reset(new TWaitWnd);
    ASSERT_NE(w_->Handle, nullptr);
    w_->OnWait = MethodCallback{this, &WaitWnd::CountWait};
  }
  static void CountWait(void* object, void* sender) {
    auto* self = static_cast<WaitWnd*>(object);
    EXPECT_EQ(sender, self->w_.get());
    // Counted before the hook runs, so a call whose hook throws is still included.
    ++self->waits_;
    if (self->onWait_) self->onWait_();
  }
  // Holds once enough OnWait calls have been counted. The count is not reset between waits, so a
  // second wait with the same needed_ ends at once.
  static int32_t AfterWaits(void* object, void*) {
    auto* self = static_cast<WaitWnd*>(object);
    return self->waits_ >= self->needed_;
  }
  static int32_t Never(void*) { return 0; }
  // KillTimer succeeds only for a timer that exists, so this query also stops the timer. Use it
  // only after a wait has ended.
  bool TimerRunning() { return KillTimer(w_->Handle, 1) != 0; }

  std::unique_ptr<TWaitWnd> w_;
  int waits_ = 0;
  int needed_ = 0;
  std::function<void()> onWait_;
};

TEST_F(WaitWnd, ACheckTrueAtOnceRunsNoMessageStep) {
  PostMessageA(w_->Handle, WM_USER + 1, 0, 0);
  // The check also needs a sender that is not null; with a null one it would never hold and the
  // wait would not end.
  w_->Wait([](void* sender) -> int32_t { return sender != nullptr; }, {});
  EXPECT_EQ(waits_, 0);
  MSG msg;
  EXPECT_TRUE(PeekMessageA(&msg, w_->Handle, WM_USER + 1, WM_USER + 1, PM_REMOVE)) << "the queue was not touched";
  EXPECT_FALSE(w_->Waiting);
  EXPECT_FALSE(TimerRunning());
}

TEST_F(WaitWnd, OnWaitRunsUntilTheCheckHolds) {
  needed_ = 4;
  const DWORD start = GetTickCount();
  w_->Wait(nullptr, MethodCallbackResult{this, &WaitWnd::AfterWaits});
  EXPECT_GE(waits_, 4);
  // Four calls have three gaps between them, about 150 ms in all; the bound of 100 leaves room for
  // timer inaccuracy.
  EXPECT_GE(GetTickCount() - start, 100u) << "about 50 ms between calls";
  EXPECT_FALSE(w_->Waiting);
  EXPECT_FALSE(TimerRunning());
  w_->Wait(nullptr, MethodCallbackResult{this, &WaitWnd::AfterWaits});  // one window, many waits
}

TEST_F(WaitWnd, CloseDestroyAndQuitFromAnotherThreadCancel) {
  const DWORD thread = GetCurrentThreadId();
  const struct {
    const char* what;
    bool allThreadMessages;
    std::function<void(HWND)> send;
  } cases[] = {
      {"WM_CLOSE", false, [](HWND h) { PostMessageA(h, WM_CLOSE, 0, 0); }},
      {"WM_DESTROY", false, [](HWND h) { PostMessageA(h, WM_DESTROY, 0, 0); }},
      {"WM_CLOSE, all thread messages", true, [](HWND h) { PostMessageA(h, WM_CLOSE, 0, 0); }},
      // A thread message is seen only when the loop takes every message of the thread.
      {"WM_QUIT", true, [thread](HWND) { PostThreadMessageA(thread, WM_QUIT, 0, 0); }},
  };
  for (const auto& c : cases) {
    w_->AllThreadMessages = c.allThreadMessages;
    // The delay lets Wait start its loop before the message is posted. The thread uses c and w_ by
    // reference, so it is joined before the next case begins.
    std::thread other([&] {
      Sleep(150);
      c.send(w_->Handle);
    });
    auto e = ExpectRaises<EWaitWndError>([&] { w_->Wait(&Never, {}); }, c.what);
    other.join();
    EXPECT_EQ(e.Message(), SErrWaitCanceled()) << c.what;
    // The wait takes the message as a cancellation and does not pass it on; the default procedure
    // would destroy the window on WM_CLOSE.
    EXPECT_TRUE(IsWindow(w_->Handle)) << c.what << ": the window survives";
    EXPECT_FALSE(w_->Waiting);
    EXPECT_FALSE(TimerRunning()) << c.what;
  }
}

TEST_F(WaitWnd, AQuitMessageOfTheThreadCancels) {
  // PostQuitMessage acts on the calling thread, which works here because OnWait runs on the thread
  // that is waiting.
  onWait_ = [] { PostQuitMessage(3); };
  auto e = ExpectRaises<EWaitWndError>([&] { w_->Wait(&Never, {}); }, "PostQuitMessage");
  EXPECT_EQ(e.Message(), SErrWaitCanceled());
  EXPECT_TRUE(IsWindow(w_->Handle));
}

TEST_F(WaitWnd, WithoutCancelOnCloseTheCloseReachesTheDefaultProcedure) {
  w_->CancelOnClose = false;
  HWND h = w_->Handle;
  PostMessageA(h, WM_CLOSE, 0, 0);
  // The default procedure destroys the window on a close.
  w_->Wait(nullptr, MethodCallbackResult{&h, [](void* object, void*) -> int32_t {
                                           return !IsWindow(*static_cast<HWND*>(object));
                                         }});
  EXPECT_FALSE(IsWindow(h));
  // The window no longer exists, so the object must not keep its handle when the fixture deletes
  // it.
  w_->Handle = nullptr;
}

TEST_F(WaitWnd, ANestedWaitIsRefused) {
  onWait_ = [this] { w_->Wait(&Never, {}); };
  // The error is raised by the inner Wait and passes through the outer one, which must still reset
  // Waiting and stop its timer on the way out.
  auto e = ExpectRaises<EWaitWndError>([&] { w_->Wait(&Never, {}); }, "nested");
  EXPECT_EQ(e.Message(), SErrEnclosedWait());
  EXPECT_FALSE(w_->Waiting);
  EXPECT_FALSE(TimerRunning());
}

TEST_F(WaitWnd, CancelFromOnWait) {
  onWait_ = [this] { w_->Cancel(); };
  auto e = ExpectRaises<EWaitWndError>([&] { w_->Wait(&Never, {}); }, "cancel");
  EXPECT_EQ(e.Message(), SErrWaitCanceled());
  // The cancellation takes effect before OnWait could be called a second time.
  EXPECT_EQ(waits_, 1);
}

TEST_F(WaitWnd, ExceptionsOfTheCheckEndTheWait) {
  auto check = [](void*) -> int32_t { throw std::runtime_error("status query failed"); };
  EXPECT_THROW(w_->Wait(check, {}), std::runtime_error);
  EXPECT_FALSE(w_->Waiting);
  EXPECT_FALSE(TimerRunning());
}

// A status source that reaches the target on its n-th query, or throws on it.
struct FakeService : IServiceStatusSource {
  uint32_t QueryServiceStatus(uint32_t handle) override {
    // Counted first, so reachAt = 3 means that the third query reports SERVICE_RUNNING. A throwAt
    // of 0 never throws, and a throw takes precedence over reaching the state.
    ++queries;
    lastHandle = handle;
    if (throwAt && queries == throwAt) throw std::runtime_error("query failed");
    return queries >= reachAt ? SERVICE_RUNNING : SERVICE_START_PENDING;
  }
  int queries = 0;
  int reachAt = 1 << 30;
  int throwAt = 0;
  uint32_t lastHandle = 0;
};

TEST_F(WaitWnd, ServiceWaits) {
  // The query bounds are exact where the outcome fixes them and loose for the 300 ms timeout,
  // which depends on the machine's speed. Running into the timeout is not an error: only the
  // failing query raises.
  const struct {
    const char* what;
    int32_t timeout;
    int reachAt, throwAt;
    int minQueries, maxQueries;
    bool raises;
  } cases[] = {
      {"timeout 0 asks nothing", 0, 1, 0, 0, 0, false},
      {"negative timeout asks nothing", -1, 1, 0, 0, 0, false},
      {"state reached on the third poll", 60000, 3, 0, 3, 3, false},
      {"state never reached", 300, 1 << 30, 0, 2, 100, false},
      {"failing query", 60000, 1 << 30, 2, 2, 2, true},
  };
  for (const auto& c : cases) {
    FakeService service;
    service.reachAt = c.reachAt;
    service.throwAt = c.throwAt;
    const DWORD start = GetTickCount();
    if (c.raises) {
      EXPECT_THROW(w_->WaitForService(c.timeout, &service, 0x5150, SERVICE_RUNNING), std::runtime_error) << c.what;
    } else {
      w_->WaitForService(c.timeout, &service, 0x5150, SERVICE_RUNNING);
    }
    EXPECT_GE(service.queries, c.minQueries) << c.what;
    EXPECT_LE(service.queries, c.maxQueries) << c.what;
    if (service.queries) {
      EXPECT_EQ(service.lastHandle, 0x5150u) << c.what;
    }
    // Only this row uses up its timeout; the 60000 ms rows end early, at the third query or at the
    // throw in the second.
    if (c.timeout == 300) {
      EXPECT_GE(GetTickCount() - start, 300u) << c.what;
    }
    // Params must be blank after every way out, the exception included. The service lives for one
    // pass of this loop, so a pointer left here would dangle.
    for (int32_t v : w_->Params.Integers) EXPECT_EQ(v, 0) << c.what << ": parameters cleared";
    EXPECT_EQ(w_->Params.Pointer, nullptr) << c.what;
    EXPECT_FALSE(w_->Waiting) << c.what;
  }
}

TEST_F(WaitWnd, AServiceWaitInsideAWaitIsRefused) {
  FakeService service;
  // A timeout of 0 would otherwise return at once without a query, so this shows that the nesting
  // check comes before the timeout check.
  onWait_ = [&] { w_->WaitForService(0, &service, 1, SERVICE_RUNNING); };
  auto e = ExpectRaises<EWaitWndError>([&] { w_->Wait(&Never, {}); }, "nested service wait");
  EXPECT_EQ(e.Message(), SErrEnclosedWait());
  EXPECT_EQ(service.queries, 0);
}

TEST(WaitWndLifetime, DestructionDestroysTheWindowAndReturnsItsThunk) {
  std::unique_ptr<TWaitWnd> w(new TWaitWnd);
  HWND h = w->Handle;
  char name[32];
  GetClassNameA(h, name, sizeof name);
  EXPECT_STREQ(name, "TWaitWnd");
  // Read while the window still exists; the address is compared below with the next thunk from the
  // pool, which is the last one freed.
  auto proc = reinterpret_cast<WNDPROC>(static_cast<uintptr_t>(static_cast<uint32_t>(GetWindowLongA(h, GWL_WNDPROC))));
  w.reset();
  EXPECT_FALSE(IsWindow(h));
  Recorder r;
  WNDPROC again = MakeWindowThunk({&Recorder::Handle, &r});
  EXPECT_EQ(again, proc);
  FreeWindowThunk(again);
}

}  // namespace
