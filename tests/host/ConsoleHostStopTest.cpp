// The Windows console host's rendering in a supervised worker, and the
// module's copies that name their owner, under Wine: a rendering that runs
// past --timeout is stopped with nothing left behind, and a copy that a
// killed process left goes with the next copy made while a live one's
// stays.  (A console's Ctrl-C cannot be raised under Wine: the console
// events are not tested here.)
#if defined(_WIN32)
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/HostRecords.h"
#include "host/kit/LoadRequestRecords.h"
#include "host/kit/ModuleLoader.h"
#include "support/HostFiles.h"
#include "support/TestPaths.h"

namespace pdffilter {
namespace {

// An environment variable for the length of a test.
class Setting {
 public:
  Setting(const wchar_t* name, const std::wstring& value) : name_(name) {
    had_ = GetEnvironmentVariableW(name, old_, 32767) != 0;
    SetEnvironmentVariableW(name, value.c_str());
  }
  ~Setting() { SetEnvironmentVariableW(name_, had_ ? old_ : nullptr); }

 private:
  const wchar_t* name_;
  wchar_t old_[32767] = {};
  bool had_ = false;
};

std::wstring wide(const std::string& text) {
  const std::u16string converted = test::widen(text);
  return std::wstring(converted.begin(), converted.end());
}

// The module's copies in a folder, by the process id in their names.
std::vector<DWORD> copyOwners(const std::string& folder) {
  std::vector<DWORD> owners;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.size() == 19 && name.rfind("tmp", 0) == 0 && name.substr(15) == ".tmp") {
      owners.push_back(static_cast<DWORD>(std::stoul(name.substr(3, 8), nullptr, 16)));
    }
  }
  return owners;
}

struct Started {
  HANDLE process = nullptr;
  DWORD id = 0;
};

// The console host with its arguments, in the folder.
Started startHost(const std::string& folder, const std::string& arguments) {
  const std::wstring program = wide(test::binPath("../host-bin/pdffilter-win.exe"));
  std::wstring commandLine = L"pdffilter-win " + wide(arguments);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, wide(folder).c_str(),
                     &startup, &process) == 0) {
    return {};
  }
  CloseHandle(process.hThread);
  return {process.hProcess, process.dwProcessId};
}

void kill(DWORD id) {
  if (HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id)) {
    TerminateProcess(process, 9);
    WaitForSingleObject(process, 10000);
    CloseHandle(process);
  }
}

class ConsoleHostStop : public ::testing::Test {
 protected:
  void SetUp() override {
    temporary_ = folder_.file("tmp");
    ASSERT_TRUE(std::filesystem::create_directory(temporary_));
    doc_ = folder_.file("doc.pdf");
    test::writeWholeFile(doc_, test::readWholeFile(test::fixturePath("render/letter2.pdf")));
  }

  test::ScratchFolder folder_;
  std::string temporary_;
  std::string doc_;
  // The hosts find the module, with the stand-in interpreter beside it, in
  // the tests' folder, and make their copies in the test's own.
  Setting module_{L"PDFFILTER_MODULE", wide(test::binPath("pdffilter.dll"))};
  // Seen by the hosts' interpreter alone: this process's C library read its
  // environment as it started.
  Setting slow_{L"FAKEGS_SECONDS", L"60"};
};

TEST_F(ConsoleHostStop, ARenderingPastItsTimeoutIsStoppedAndLeavesNothing) {
  Setting tmp(L"TMP", wide(temporary_ + "\\"));
  const auto start = std::chrono::steady_clock::now();
  Started host = startHost(folder_.path(), "render doc.pdf -o out.pnm --timeout 2");
  ASSERT_NE(host.process, nullptr);
  ASSERT_EQ(WaitForSingleObject(host.process, 40000), WAIT_OBJECT_0) << "the rendering was not stopped";
  DWORD code = 0;
  GetExitCodeProcess(host.process, &code);
  CloseHandle(host.process);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(code, 1u);
  EXPECT_LT(took, std::chrono::seconds(30));
  // No image, no staged image, no copy of the document.
  for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "doc.pdf" || name == "tmp") << name;
  }
  EXPECT_TRUE(copyOwners(temporary_).empty());
}

TEST_F(ConsoleHostStop, ACopyAKilledProcessLeftGoesWithTheNextCopyALiveOnesStays) {
  Setting tmp(L"TMP", wide(temporary_ + "\\"));
  // Each host's worker holds a copy of the document while its interpreter
  // renders.
  auto waitForCopies = [&](std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (copyOwners(temporary_).size() < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return copyOwners(temporary_);
  };
  Started killed = startHost(folder_.path(), "render doc.pdf -o killed.pnm");
  ASSERT_NE(killed.process, nullptr);
  const std::vector<DWORD> first = waitForCopies(1);
  ASSERT_EQ(first.size(), 1u);
  Started live = startHost(folder_.path(), "render doc.pdf -o live.pnm");
  ASSERT_NE(live.process, nullptr);
  std::vector<DWORD> owners = waitForCopies(2);
  ASSERT_EQ(owners.size(), 2u);
  if (owners[0] != first[0]) std::swap(owners[0], owners[1]);
  // The first host killed, then its worker: nobody is left to remove that
  // copy.
  TerminateProcess(killed.process, 9);
  WaitForSingleObject(killed.process, 10000);
  CloseHandle(killed.process);
  kill(owners[0]);
  ASSERT_EQ(copyOwners(temporary_).size(), 2u);

  // The next copy made in the folder: this process's kept document.
  {
    host::ModuleLoader module;
    ASSERT_TRUE(module.load(test::binPath("pdffilter.dll"))) << module.error();
    host::LoadRequestRecords records(test::widen(doc_));
    records.setPage(1);
    records.setResolution(36, 36);
    records.infoRequest().set<FilterFileInfo::requestedBits>(24);
    ASSERT_TRUE(records.openForInfo());
    ASSERT_EQ(module.info()(records.infoRequest().data()), 1);
    records.loadRequest().set<FilterLoadParams::textAlphaBits>(1);
    records.loadRequest().set<FilterLoadParams::graphicsAlphaBits>(1);
    ASSERT_TRUE(records.allocateBitmap(1));
    ASSERT_EQ(module.loadPage()(records.loadRequest().data()), 1);
    const std::vector<DWORD> after = copyOwners(temporary_);
    EXPECT_EQ(std::count(after.begin(), after.end(), owners[0]), 0) << "the killed worker's copy";
    EXPECT_EQ(std::count(after.begin(), after.end(), owners[1]), 1) << "the live worker's copy";
    EXPECT_EQ(std::count(after.begin(), after.end(), GetCurrentProcessId()), 1) << "this process's own";
  }
  TerminateProcess(live.process, 9);
  WaitForSingleObject(live.process, 10000);
  CloseHandle(live.process);
  kill(owners[1]);
}

}  // namespace
}  // namespace pdffilter
#endif
