// What only Windows shows: code pages that lack characters, the loader's
// search order, movable memory handles and calling conventions.  The suite
// runs under Wine once per code page (1252 and 1251).
#if defined(_WIN32)
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/Platform.h"
#include "support/TestPaths.h"

namespace pdffilter::platform {
namespace {

TEST(PlatformWindows, GlobalHandleIsTheSystemsHandleOfTheBlock) {
  GlobalHandle handle = globalAlloc(64);
  ASSERT_NE(handle, nullptr);
  void* locked = globalLock(handle);
  ASSERT_NE(locked, nullptr);
  // A movable block's address is not its handle; freeing by address would
  // leave the handle allocated for good.
  EXPECT_NE(locked, handle);
  EXPECT_EQ(globalHandle(locked), handle);
  globalUnlock(handle);
  EXPECT_EQ(GlobalFlags(handle) & GMEM_LOCKCOUNT, 0u);
  globalFree(handle);
}

TEST(PlatformWindows, ManyMovableBlocksComeAndGoWithoutUsingUpHandles) {
  // The system's handle table holds 65,535 movable blocks.
  for (int i = 0; i < 70000; ++i) {
    GlobalHandle handle = globalAlloc(16);
    ASSERT_NE(handle, nullptr) << i;
    void* locked = globalLock(handle);
    GlobalHandle found = globalHandle(locked);
    globalUnlock(found);
    globalFree(found);
  }
}

struct CodePageCase {
  const char16_t* text;
  const char* in1252;  // null: refused
  const char* in1251;
};

TEST(PlatformWindows, ConversionIsExactOrRefusedInEitherCodePage) {
  const UINT codePage = GetACP();
  ASSERT_TRUE(codePage == 1252 || codePage == 1251) << "the suite runs under code page 1252 or 1251, not " << codePage;
  const char16_t loneHigh[] = {u'a', 0xD800, u'b', 0};
  const char16_t loneLow[] = {u'a', 0xDC00, 0};
  const CodePageCase cases[] = {
      {u"plain.pdf", "plain.pdf", "plain.pdf"},
      {u"caf\u00e9.pdf", "caf\xe9.pdf", nullptr},    // best fit would give "cafe.pdf"
      {u"na\u00efve.pdf", "na\xefve.pdf", nullptr},  // and "naive.pdf"
      {u"\u0434\u043e\u043a.pdf", nullptr, "\xe4\xee\xea.pdf"},
      {u"\u4e2d.pdf", nullptr, nullptr},
      {u"\U0001F600.pdf", nullptr, nullptr},
      {loneHigh, nullptr, nullptr},
      {loneLow, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    const char* expected = codePage == 1252 ? c.in1252 : c.in1251;
    char out[kMaxPath] = "x";
    std::size_t n = wideToCodePage(c.text, out, sizeof out);
    if (expected == nullptr) {
      EXPECT_EQ(n, 0u) << out;
    } else {
      EXPECT_EQ(n, std::strlen(expected));
      EXPECT_STREQ(out, expected);
      char16_t back[kMaxPath];
      ASSERT_GT(codePageToWide(out, back, kMaxPath), 0u);
      EXPECT_EQ(std::u16string(back), std::u16string(c.text));
    }
  }
}

std::string moduleFolder() {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string text(path, n);
  return text.substr(0, text.find_last_of("\\/") + 1);
}

TEST(PlatformWindows, ABareLibraryNameIsNeverTakenFromTheCurrentFolder) {
  // The kit's kernel lies beside this program, which holds the platform
  // code as the module does.
  const std::string kernel = moduleFolder() + "QTKRN14NU.DLL";
  test::ScratchFolder planted;
  std::filesystem::copy_file(kernel, planted.file("plantedlib.dll"));
  char previous[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, previous);
  ASSERT_TRUE(SetCurrentDirectoryA(planted.path().c_str()));
  LibraryHandle fromCurrentFolder = loadLibrary("plantedlib.dll");
  LibraryHandle beside = loadLibrary("QTKRN14NU.DLL");
  SetCurrentDirectoryA(previous);
  EXPECT_EQ(fromCurrentFolder, nullptr);
  freeLibrary(fromCurrentFolder);
  ASSERT_NE(beside, nullptr);
  EXPECT_NE(findSymbol(beside, "hostKernelOpenFiles"), nullptr);
  freeLibrary(beside);
  // A full path is taken as it is.
  LibraryHandle byPath = loadLibrary(planted.file("plantedlib.dll").c_str());
  EXPECT_NE(byPath, nullptr);
  freeLibrary(byPath);
}

// The same sum in both conventions, with enough arguments that a wrong
// stack shows.
std::int32_t __cdecl sumC(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
  return a + 10 * b + 100 * c + 1000 * d;
}
std::int32_t __stdcall sumStd(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
  return a + 10 * b + 100 * c + 1000 * d;
}

TEST(PlatformWindows, CallsKeepTheStackWhicheverConventionTheCalleeUses) {
  const std::uintptr_t args[] = {1, 2, 3, 4};
  for (int i = 0; i < 100000; ++i) {
    std::int32_t popped = -1;
    ASSERT_EQ(callKeepingStack(reinterpret_cast<const void*>(sumC), args, 4, &popped), 4321);
    ASSERT_EQ(popped, 0);
    ASSERT_EQ(callKeepingStack(reinterpret_cast<const void*>(sumStd), args, 4, &popped), 4321);
    ASSERT_EQ(popped, 16);
  }
}

// Owned temporary files: named for their owner and held open with no
// sharing for deletion, so that a sweep tells a live owner's from one that
// a process which ended left.
TEST(PlatformWindows, AnOwnedTemporaryFileGoesOnlyOnceItsOwnerIsGone) {
  test::ScratchFolder scratch;
  const std::string folder = scratch.path() + "\\";
  // The id of a process that has ended: this program, started to list its
  // cases.
  wchar_t program[MAX_PATH];
  ASSERT_NE(GetModuleFileNameW(nullptr, program, MAX_PATH), 0u);
  std::wstring commandLine = L"x --gtest_list_tests";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  ASSERT_NE(CreateProcessW(program, commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                           &startup, &child),
            0);
  WaitForSingleObject(child.hProcess, INFINITE);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  const auto gone = static_cast<unsigned>(child.dwProcessId);
  auto named = [&](unsigned pid, const char* rest) {
    char name[64];
    std::snprintf(name, sizeof name, "tmp%08X%s", pid, rest);
    return folder + name;
  };
  auto touch = [](const std::string& path) { std::fclose(std::fopen(path.c_str(), "wb")); };
  auto exists = [](const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; };

  char mine[kMaxPath * 4];
  ASSERT_TRUE(createOwnedTempFile(folder.c_str(), "tmp", mine, sizeof mine));
  EXPECT_EQ(std::string(mine).substr(0, folder.size() + 11), named(static_cast<unsigned>(GetCurrentProcessId()), ""));
  // Held, this process's own cannot be deleted by anyone else.
  EXPECT_EQ(DeleteFileA(mine), 0);
  // One the ended process left, unheld; one of its id still held open as an
  // owner holds it (a process whose id is used again); a file of a live
  // owner that is not held (one being deleted); names of other shapes.
  const std::string left = named(gone, "0001.tmp");
  touch(left);
  const std::string held = named(gone, "0002.tmp");
  touch(held);
  HANDLE hold = CreateFileA(held.c_str(), FILE_READ_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(hold, INVALID_HANDLE_VALUE);
  const std::string unheldLive = named(static_cast<unsigned>(GetCurrentProcessId()), "0003.tmp");
  touch(unheldLive);
  const std::string otherShape = folder + "tmpA1B2.tmp";
  touch(otherShape);
  const std::string otherPrefix = named(gone, "0004.tmp").replace(folder.size(), 3, "jpg");
  touch(otherPrefix);

  EXPECT_EQ(removeAbandonedTempFiles(folder.c_str(), "tmp"), 1u);
  EXPECT_FALSE(exists(left));
  for (const std::string& kept : {std::string(mine), held, unheldLive, otherShape, otherPrefix}) {
    EXPECT_TRUE(exists(kept)) << kept;
  }
  // Its hold gone, the file of the ended process's id goes too.
  CloseHandle(hold);
  EXPECT_EQ(removeAbandonedTempFiles(folder.c_str(), "tmp"), 1u);
  EXPECT_FALSE(exists(held));
  EXPECT_TRUE(deleteOwnedTempFile(mine));
  EXPECT_FALSE(exists(mine));
  EXPECT_FALSE(deleteOwnedTempFile(mine));
}

}  // namespace
}  // namespace pdffilter::platform
#endif
