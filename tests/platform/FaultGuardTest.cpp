// The fault guard under threads, with real faults: a store into a page
// that allows no access, and an undefined instruction.  The host has a
// handler of its own for faults outside the guard (a signal handler on
// POSIX, a vectored exception handler on Windows) that jumps back into the
// test; it must see every fault of its own and none of the guarded calls',
// before, during and after guarded calls on other threads, whichever way
// those calls overlap.
#include <gtest/gtest.h>
#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <csetjmp>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/Platform.h"

namespace pdffilter::platform {
namespace {

enum class Fault { None, Store, Instruction };

void* noAccessPage() {
#if defined(_WIN32)
  static void* page = VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS);
#else
  static void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
#endif
  return page;
}

[[gnu::noinline]] void commit(Fault fault) {
  if (fault == Fault::Store) *static_cast<volatile int*>(noAccessPage()) = 1;
  if (fault == Fault::Instruction) __builtin_trap();
}

// The host's handler: counts the faults it is given and jumps back to the
// point its thread set, or ends the process when its thread set none (a
// fault it should never have had).
std::atomic<int> hostFaults{0};
#if defined(_WIN32)
thread_local std::jmp_buf* hostJump = nullptr;

LONG CALLBACK hostFilter(EXCEPTION_POINTERS* info) {
  const DWORD code = info->ExceptionRecord->ExceptionCode;
  if (code != EXCEPTION_ACCESS_VIOLATION && code != EXCEPTION_ILLEGAL_INSTRUCTION) return EXCEPTION_CONTINUE_SEARCH;
  hostFaults.fetch_add(1);
  if (hostJump == nullptr) std::_Exit(70);
  std::longjmp(*hostJump, 1);
}

void installHostHandler() {
  static PVOID handler = AddVectoredExceptionHandler(0, hostFilter);
  ASSERT_NE(handler, nullptr);
}

// Commits a fault outside any guard; true when the host's handler had it.
bool hostHasFault(Fault fault) {
  const int before = hostFaults.load();
  std::jmp_buf jump;
  if (setjmp(jump) == 0) {
    hostJump = &jump;
    commit(fault);
  }
  hostJump = nullptr;
  return hostFaults.load() == before + 1;
}
#else
thread_local sigjmp_buf* hostJump = nullptr;

void hostHandler(int, siginfo_t*, void*) {
  hostFaults.fetch_add(1);
  if (hostJump == nullptr) _exit(70);
  siglongjmp(*hostJump, 1);
}

// Set before the module's handler, as by a host that loads the module
// afterwards: an earlier case's guard is taken away first, as an unload
// does.
void installHostHandler() {
  releaseModuleResources();
  struct sigaction action {};
  action.sa_sigaction = hostHandler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_SIGINFO;
  ASSERT_EQ(sigaction(SIGSEGV, &action, nullptr), 0);
  ASSERT_EQ(sigaction(SIGILL, &action, nullptr), 0);
}

bool hostHasFault(Fault fault) {
  const int before = hostFaults.load();
  sigjmp_buf jump;
  if (sigsetjmp(jump, 1) == 0) {
    hostJump = &jump;
    commit(fault);
  }
  hostJump = nullptr;
  return hostFaults.load() == before + 1;
}
#endif

// A guarded call that commits a fault (or none) once `step` reaches `actAt`.
struct Script {
  std::atomic<int>* step;
  int enterAt;  // the step at which the call starts; it then moves the step on
  int actAt;
  Fault fault;
  bool worked = false;
};

void waitFor(const std::atomic<int>& step, int value) {
  while (step.load() != value) std::this_thread::yield();
}

void scripted(void* context) {
  auto* script = static_cast<Script*>(context);
  script->step->fetch_add(1);
  waitFor(*script->step, script->actAt);
  commit(script->fault);
  script->worked = true;
}

// Runs the script on this thread with the host's handler armed, so that a
// fault the guard missed shows as the host's rather than ending the test.
bool runScript(Script* script) {
  waitFor(*script->step, script->enterAt);
  bool guarded = false;
#if defined(_WIN32)
  std::jmp_buf jump;
  if (setjmp(jump) == 0) {
#else
  sigjmp_buf jump;
  if (sigsetjmp(jump, 1) == 0) {
#endif
    hostJump = &jump;
    guarded = callGuarded(scripted, script);
  }
  hostJump = nullptr;
  script->step->fetch_add(1);
  return guarded;
}

TEST(FaultGuard, TheHostsHandlerKeepsItsFaultsBeforeDuringAndAfterGuardedCallsOnManyThreads) {
  installHostHandler();
  EXPECT_TRUE(hostHasFault(Fault::Store)) << "before any guarded call";

  // Four threads make guarded calls, every other one faulting, while a
  // fifth commits faults of its own outside the guard.
  constexpr int kThreads = 4;
  constexpr int kCalls = 4000;
  std::atomic<int> running{kThreads};
  std::atomic<int> wrongResults{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int call = 0; call < kCalls; ++call) {
        const Fault fault =
            (call + t) % 2 == 0 ? Fault::None : ((call / 2) % 2 == 0 ? Fault::Store : Fault::Instruction);
        std::atomic<int> step{0};
        Script script{&step, 0, 1, fault};
        const bool normal = runScript(&script);
        if (normal != (fault == Fault::None) || script.worked != normal) wrongResults.fetch_add(1);
      }
      running.fetch_sub(1);
    });
  }
  int hostsOwn = 0;
  int missed = 0;
  while (running.load() > 0) {
    ++hostsOwn;
    if (!hostHasFault(hostsOwn % 2 == 0 ? Fault::Store : Fault::Instruction)) ++missed;
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrongResults.load(), 0);
  EXPECT_EQ(missed, 0) << "of " << hostsOwn << " faults outside the guard during the calls";
  EXPECT_EQ(hostFaults.load(), hostsOwn + 1) << "the host had a fault of a guarded call";

  EXPECT_TRUE(hostHasFault(Fault::Store)) << "after the calls";
  EXPECT_TRUE(hostHasFault(Fault::Instruction)) << "after the calls";
}

// Two threads' guarded calls overlapping: the first starts, the second
// starts, then one of them acts (faults or returns) and ends, then the
// other.  Each call is guarded from its start to its end whatever the
// other does meanwhile.
struct Overlap {
  Fault first;
  Fault second;
  bool firstActsFirst;
};

class OverlappingCalls : public ::testing::TestWithParam<Overlap> {};

TEST_P(OverlappingCalls, EachCallIsGuardedWhateverTheOtherDoes) {
  installHostHandler();
  const Overlap overlap = GetParam();
  const int hostBefore = hostFaults.load();
  std::atomic<int> step{0};
  // Steps: 0 first enters, 1 second enters, 2 one acts and ends, 3 the other.
  Script first{&step, 0, overlap.firstActsFirst ? 2 : 3, overlap.first};
  Script second{&step, 1, overlap.firstActsFirst ? 3 : 2, overlap.second};
  bool firstNormal = false;
  bool secondNormal = false;
  std::thread a([&] { firstNormal = runScript(&first); });
  std::thread b([&] { secondNormal = runScript(&second); });
  a.join();
  b.join();
  EXPECT_EQ(firstNormal, overlap.first == Fault::None);
  EXPECT_EQ(secondNormal, overlap.second == Fault::None);
  EXPECT_EQ(first.worked, overlap.first == Fault::None);
  EXPECT_EQ(second.worked, overlap.second == Fault::None);
  EXPECT_EQ(hostFaults.load(), hostBefore) << "a guarded call's fault reached the host";
  EXPECT_TRUE(hostHasFault(Fault::Store)) << "the host's handler is gone";
}

INSTANTIATE_TEST_SUITE_P(
    FaultGuard, OverlappingCalls,
    ::testing::Values(Overlap{Fault::None, Fault::Store, true}, Overlap{Fault::None, Fault::Store, false},
                      Overlap{Fault::Store, Fault::None, true}, Overlap{Fault::Store, Fault::None, false},
                      Overlap{Fault::Store, Fault::Instruction, true}, Overlap{Fault::Instruction, Fault::Store, false},
                      Overlap{Fault::None, Fault::None, true}));

#if !defined(_WIN32)
// Without a handler of the host's, a fault outside the guard does what the
// disposition the host left says; a child process shows how it ends.
struct Disposition {
  void (*handler)(int);
  bool sent;     // kill(2) rather than a fault of the thread's own
  int killedBy;  // 0: the process lives on
};

class GuardDisposition : public ::testing::TestWithParam<Disposition> {};

TEST_P(GuardDisposition, FaultsOutsideTheGuardGetWhatTheHostsDispositionSays) {
  const Disposition disposition = GetParam();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    releaseModuleResources();  // as installHostHandler
    signal(SIGSEGV, disposition.handler);
    if (callGuarded([](void*) { commit(Fault::Store); }, nullptr)) _exit(71);
    if (disposition.sent) {
      kill(getpid(), SIGSEGV);
    } else {
      commit(Fault::Store);
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  if (disposition.killedBy == 0) {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  } else {
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == disposition.killedBy) << status;
  }
}

// A fault cannot be ignored: the kernel ends the process all the same.
INSTANTIATE_TEST_SUITE_P(FaultGuard, GuardDisposition,
                         ::testing::Values(Disposition{SIG_DFL, false, SIGSEGV}, Disposition{SIG_DFL, true, SIGSEGV},
                                           Disposition{SIG_IGN, false, SIGSEGV}, Disposition{SIG_IGN, true, 0}));

// Deep enough for any stack; each frame is used by the next, so that the
// calls cannot become a loop.
[[gnu::noinline]] int descend(int depth, volatile char* above) {
  volatile char frame[256];
  frame[0] = static_cast<char>(above[0] + 1);
  if (depth == 1 << 30) return frame[0];
  return descend(depth + 1, frame) + frame[1];
}

void overflow(void*) {
  volatile char start[2] = {};
  descend(0, start);
}

void* overflowGuarded(void* result) {
  static char alternate[64 * 1024];
  stack_t stack{};
  stack.ss_sp = alternate;
  stack.ss_size = sizeof alternate;
  stack_t previous{};
  if (sigaltstack(&stack, &previous) != 0) return nullptr;
  *static_cast<int*>(result) = callGuarded(overflow, nullptr) ? 1 : 0;
  sigaltstack(&previous, nullptr);  // the thread's own, which a sanitizer frees at its end
  return nullptr;
}

// A host whose handler runs on an alternate stack can have a fault on a
// full stack handled: so can the guard, on a real 256 KB stack.
TEST(FaultGuard, AnOverflowingStackIsCaughtOnTheHostsAlternateStack) {
  releaseModuleResources();  // as installHostHandler
  struct sigaction action {};
  action.sa_sigaction = hostHandler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  ASSERT_EQ(sigaction(SIGSEGV, &action, nullptr), 0);
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 256 * 1024);
  int result = -1;
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attributes, overflowGuarded, &result), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  EXPECT_EQ(result, 0);
}

TEST(FaultGuard, UnloadingPutsTheHostsHandlerBackOnlyWhereTheModulesIsStillSet) {
  installHostHandler();
  EXPECT_FALSE(callGuarded([](void*) { commit(Fault::Store); }, nullptr));
  releaseModuleResources();
  struct sigaction current {};
  ASSERT_EQ(sigaction(SIGSEGV, nullptr, &current), 0);
  EXPECT_EQ(current.sa_sigaction, hostHandler);

  // Set again by the next guarded call; then the host sets a handler over
  // it, which unloading leaves as it is.
  EXPECT_FALSE(callGuarded([](void*) { commit(Fault::Store); }, nullptr));
  ASSERT_EQ(sigaction(SIGSEGV, nullptr, &current), 0);
  EXPECT_NE(current.sa_sigaction, hostHandler);
  struct sigaction later {};
  later.sa_handler = SIG_DFL;
  sigemptyset(&later.sa_mask);
  struct sigaction modules {};
  ASSERT_EQ(sigaction(SIGSEGV, &later, &modules), 0);
  releaseModuleResources();
  ASSERT_EQ(sigaction(SIGSEGV, nullptr, &current), 0);
  EXPECT_EQ(current.sa_handler, SIG_DFL);
  // The host passes its faults on to what it found: the guard still works.
  ASSERT_EQ(sigaction(SIGSEGV, &modules, nullptr), 0);
  EXPECT_FALSE(callGuarded([](void*) { commit(Fault::Store); }, nullptr));
  EXPECT_TRUE(hostHasFault(Fault::Store));
}
#endif

}  // namespace
}  // namespace pdffilter::platform
