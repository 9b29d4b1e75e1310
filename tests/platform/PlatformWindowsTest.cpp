// What only Windows shows: code pages that lack characters, the loader's
// search order, movable memory handles and calling conventions.  The suite
// runs under Wine once per code page (1252 and 1251).
#if defined(_WIN32)
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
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

}  // namespace
}  // namespace pdffilter::platform
#endif
