// The interpreter instance a thread keeps outlives the thread: the thread's
// end, reported under the loader's lock on Windows, only puts it aside, and
// the next call from any thread, or the module's unload, stops it.  Built
// for Linux (the real interpreter, instances stopped on other threads than
// their own while those keep rendering) and, in the Windows test build, for
// the real DLL under Wine with the stand-in interpreter, whose exit waits
// for a thread of its own as a library with threads does.
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/HostRecords.h"
#include "base/Result.h"
#include "host/kit/LoadRequestRecords.h"
#include "host/kit/ModuleLoader.h"
#include "support/HostFiles.h"
#include "support/TestPaths.h"

#if defined(_WIN32)
#include "fakes/FakeInterpreterState.h"
#endif

namespace pdffilter {
namespace {

struct Page {
  std::int32_t result = 0;
  std::vector<std::uint8_t> pixels;
  bool operator==(const Page&) const = default;
};

// fltInfo, a bitmap of its answer, fltLoad of a page at 36 dpi.
Page render(const host::ModuleLoader& module, const std::string& path, int page) {
  host::LoadRequestRecords records(test::widen(path));
  records.setPage(page);
  records.setResolution(36, 36);
  records.infoRequest().set<FilterFileInfo::requestedBits>(24);
  Page out;
  if (!records.openForInfo()) return {kCannotOpen, {}};
  out.result = module.info()(records.infoRequest().data());
  if (out.result != 1) return out;
  records.setPage(page);
  records.loadRequest().set<FilterLoadParams::textAlphaBits>(4);
  records.loadRequest().set<FilterLoadParams::graphicsAlphaBits>(4);
  if (!records.allocateBitmap(1)) return {kOutOfMemory, {}};
  out.result = module.loadPage()(records.loadRequest().data());
  const HostBitmap& bitmap = records.bitmap();
  for (int y = 0; y < bitmap.height; ++y) {
    const std::uint8_t* row = bitmap.pixels + static_cast<std::size_t>(y) * bitmap.bytesPerLine;
    out.pixels.insert(out.pixels.end(), row, row + 3 * static_cast<std::size_t>(bitmap.width));
  }
  return out;
}

// An info request alone: a call that starts no instance.
std::int32_t askInfo(const host::ModuleLoader& module, const std::string& path) {
  host::LoadRequestRecords records(test::widen(path));
  if (!records.openForInfo()) return kCannotOpen;
  return module.info()(records.infoRequest().data());
}

#if !defined(_WIN32)

// The descriptors of this process open on the file: an instance holds the
// document it keeps open.
int openings(const std::string& path) {
  const std::string wanted = std::filesystem::canonical(path).string();
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    char target[4096];
    const ssize_t n = ::readlink(entry.path().c_str(), target, sizeof target - 1);
    if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == wanted) ++count;
  }
  return count;
}

TEST(EndingThreads, InstancesOfEndedThreadsGoWithTheNextCallOrTheUnload) {
  auto module = std::make_unique<host::ModuleLoader>();
  ASSERT_TRUE(module->load(test::binPath(test::kModuleFile))) << module->error();
  test::ScratchFolder folder;
  const std::string doc = folder.file("doc.pdf");
  const std::string other = folder.file("other.pdf");
  test::writeWholeFile(doc, test::readWholeFile(test::fixturePath("render/letter2.pdf")));
  test::writeWholeFile(other, test::readWholeFile(test::fixturePath("pdf/gs-two-pages.pdf")));
  // Each page as an instance of a thread of its own renders it.
  Page expected[2][2];
  for (int page = 1; page <= 2; ++page) {
    std::thread([&] {
      expected[0][page - 1] = render(*module, doc, page);
      expected[1][page - 1] = render(*module, other, page);
    }).join();
    ASSERT_EQ(expected[0][page - 1].result, 1);
    ASSERT_EQ(expected[1][page - 1].result, 1);
  }

  // Threads that keep rendering, and so stop the instances the ending
  // threads leave, while more threads end.
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::atomic<int> rendered{0};
  std::vector<std::thread> steady;
  for (int t = 0; t < 2; ++t) {
    steady.emplace_back([&, t] {
      for (int i = 0; !stop.load(); ++i) {
        const int page = 1 + (i + t) % 2;
        if (!(render(*module, other, page) == expected[1][page - 1])) ++wrong;
        ++rendered;
      }
    });
  }
  for (int wave = 0; wave < 4; ++wave) {
    std::vector<std::thread> ending;
    for (int t = 0; t < 3; ++t) {
      ending.emplace_back([&] {
        // The second page through the instance the first one left.
        for (int page = 1; page <= 2; ++page) {
          if (!(render(*module, doc, page) == expected[0][page - 1])) ++wrong;
        }
      });
    }
    for (std::thread& thread : ending) thread.join();
  }
  while (rendered.load() < 8) std::this_thread::yield();
  stop = true;
  for (std::thread& thread : steady) thread.join();
  EXPECT_EQ(wrong.load(), 0);

  // Every thread that rendered has ended; a call from this one, which never
  // rendered, stops what they left.
  EXPECT_EQ(askInfo(*module, doc), 1);
  EXPECT_EQ(openings(doc), 0);
  EXPECT_EQ(openings(other), 0);

  // One left with no call after it: the unload stops it.
  std::thread([&] { EXPECT_EQ(render(*module, doc, 2), expected[0][1]); }).join();
  EXPECT_EQ(openings(doc), 1) << "the ended thread's instance holds its document until a call or the unload";
  module.reset();
  EXPECT_EQ(openings(doc), 0);
}

#else

// The module's copies in the temporary folder: a kept instance reads a copy
// of its document.
std::size_t copiesIn(const std::string& folder) {
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("tmp", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".tmp") ++count;
  }
  return count;
}

// The temporary folder of the process for the length of a test.
class TemporaryFolder {
 public:
  explicit TemporaryFolder(const std::string& path) {
    had_ = GetEnvironmentVariableW(L"TMP", old_, MAX_PATH) != 0;
    SetEnvironmentVariableW(L"TMP", reinterpret_cast<const wchar_t*>(test::widen(path + "\\").c_str()));
  }
  ~TemporaryFolder() { SetEnvironmentVariableW(L"TMP", had_ ? old_ : nullptr); }

 private:
  wchar_t old_[MAX_PATH] = {};
  bool had_ = false;
};

fake::FakeInterpreterState* interpreterState() {
  HMODULE library = GetModuleHandleW(L"PdfDll32.dll");
  if (library == nullptr) return nullptr;
  using Accessor = fake::FakeInterpreterState* (*)();
  return reinterpret_cast<Accessor>(reinterpret_cast<void*>(GetProcAddress(library, "fakeInterpreterState")))();
}

struct ThreadWork {
  const host::ModuleLoader* module;
  std::string path;
  bool exitWaits;
  std::int32_t result;
};

DWORD WINAPI renderAndEnd(void* context) {
  auto* work = static_cast<ThreadWork*>(context);
  work->result = render(*work->module, work->path, 1).result;
  if (fake::FakeInterpreterState* state = interpreterState()) state->exitWaitsForThread = work->exitWaits;
  return 0;
}

// Runs the work on a thread of its own and waits for its end; a thread that
// does not end is one that waits under the loader's lock for a thread that
// cannot start, and the process could never end either.
void onEndingThread(ThreadWork* work) {
  HANDLE thread = CreateThread(nullptr, 0, renderAndEnd, work, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  if (WaitForSingleObject(thread, 30000) != WAIT_OBJECT_0) {
    std::fprintf(stderr, "EndingThreads: a thread's end waited for its interpreter under the loader's lock\n");
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 3);
  }
  CloseHandle(thread);
}

TEST(EndingThreads, AThreadEndsWithoutWaitingForItsInstance) {
  test::ScratchFolder folder;
  const std::string temporary = folder.file("tmp");
  ASSERT_TRUE(std::filesystem::create_directory(temporary));
  TemporaryFolder temporaryFolder(temporary);
  const std::string doc = folder.file("doc.pdf");
  test::writeWholeFile(doc, test::readWholeFile(test::fixturePath("render/letter2.pdf")));
  auto module = std::make_unique<host::ModuleLoader>();
  ASSERT_TRUE(module->load(test::binPath(test::kModuleFile))) << module->error();

  // The instance's exit would start a thread: under the loader's lock of
  // the thread's end it never could.
  ThreadWork waits{module.get(), doc, true, 0};
  onEndingThread(&waits);
  ASSERT_EQ(waits.result, 1);
  fake::FakeInterpreterState* state = interpreterState();
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(copiesIn(temporary), 1u) << "the instance's copy of its document";
  const int exitsBefore = state->exits;
  // The next call, on another thread, stops it outside the lock.
  EXPECT_EQ(askInfo(*module, doc), 1);
  EXPECT_EQ(state->exits, exitsBefore + 1);
  EXPECT_EQ(state->deletes, state->newInstances);
  EXPECT_EQ(copiesIn(temporary), 0u);
  state->exitWaitsForThread = false;

  // One left with no call after it: the unload stops it.
  ThreadWork plain{module.get(), doc, false, 0};
  onEndingThread(&plain);
  ASSERT_EQ(plain.result, 1);
  EXPECT_EQ(copiesIn(temporary), 1u);
  module.reset();
  EXPECT_EQ(copiesIn(temporary), 0u);
}

#endif

}  // namespace
}  // namespace pdffilter
