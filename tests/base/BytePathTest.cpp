// A path whose characters the system code page lacks still reaches the
// reader as the same file: its exact byte form, its short name, or a copy
// through the host's handle; never a best-fit name of another file.  Under
// Wine the suite runs with code pages 1252 and 1251.
#include <gtest/gtest.h>
#if defined(_WIN32)
#include <windows.h>
#endif

#include <filesystem>
#include <fstream>
#include <string>

#include "base/InputSpooling.h"
#include "base/Result.h"
#include "support/HostFiles.h"
#include "support/TestPaths.h"

namespace pdffilter {
namespace {

TEST(BytePath, ANameOutsideTheCodePageStillNamesItsOwnFile) {
  test::ScratchFolder folder;
  // The names a best-fit conversion would turn "café", "naïve" and the
  // Cyrillic name into hold other bytes.
  const char16_t* const names[] = {u"caf\u00e9.pdf", u"na\u00efve.pdf", u"\u0434\u043e\u043a.pdf", u"\u4e2d.pdf"};
  test::writeWholeFile(folder.file("cafe.pdf"), test::bytesOf("decoy"));
  test::writeWholeFile(folder.file("naive.pdf"), test::bytesOf("decoy"));
  const std::u16string base = test::widen(folder.path()) + u"/";
  int index = 0;
  for (const char16_t* leaf : names) {
    const std::u16string name = base + leaf;
    const std::string content = "file " + std::to_string(index++);
    {
      // Made by its wide name, as the host names it.
      std::ofstream out(std::filesystem::path(name), std::ios::binary);
      out << content;
      ASSERT_TRUE(out.good()) << index;
    }
    char path[kPathTextSize] = {};
    bool spooled = false;
    Result result = spoolInput(name.c_str(), kNoHostFile, path, SpoolFrom::FileName, &spooled);
    ASSERT_TRUE(result == kSpoolInPlace || result == kSpoolCopied) << result;
    EXPECT_EQ(test::readText(path), content);
    if (spooled) removeSpooledCopy(path);
  }
}

#if defined(_WIN32)
// The temporary folder is asked for in wide text and handed on in a byte
// form: a Cyrillic name, which code page 1252 cannot spell, by its short
// form there and by itself under 1251; a Chinese one by its short form
// under either.
TEST(BytePath, ACopyIsMadeInATemporaryFolderTheCodePageCannotSpell) {
  test::ScratchFolder scratch;
  wchar_t previousTmp[MAX_PATH + 1] = {};
  wchar_t previousTemp[MAX_PATH + 1] = {};
  GetEnvironmentVariableW(L"TMP", previousTmp, MAX_PATH + 1);
  GetEnvironmentVariableW(L"TEMP", previousTemp, MAX_PATH + 1);
  const std::vector<std::uint8_t> bytes = test::bytesOf("%PDF-1.4 a host-managed file");
  for (const wchar_t* leaf : {L"\u0412\u0440\u0435\u043c\u044f", L"\u4e2d\u6587"}) {
    const std::wstring folder = std::filesystem::path(scratch.path()).wstring() + L"\\" + leaf;
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    SetEnvironmentVariableW(L"TMP", folder.c_str());
    SetEnvironmentVariableW(L"TEMP", folder.c_str());
    {
      test::HostManagedFile file(u"managed.pdf", bytes);
      char path[kPathTextSize] = {};
      bool spooled = false;
      EXPECT_EQ(spoolInput(file.name(), kNoHostFile, path, SpoolFrom::FileName, &spooled), kSpoolCopied);
      EXPECT_TRUE(spooled);
      // The byte path reaches the copy, which lies in that folder.
      if (spooled) {
        EXPECT_EQ(test::readWholeFile(path), bytes) << path;
      }
      WIN32_FIND_DATAW found{};
      HANDLE search = FindFirstFileW((folder + L"\\tmp*.tmp").c_str(), &found);
      EXPECT_NE(search, INVALID_HANDLE_VALUE);
      if (search != INVALID_HANDLE_VALUE) FindClose(search);
      if (spooled) removeSpooledCopy(path);
      search = FindFirstFileW((folder + L"\\*.tmp").c_str(), &found);
      EXPECT_EQ(search, INVALID_HANDLE_VALUE) << "the copy is removed";
      if (search != INVALID_HANDLE_VALUE) FindClose(search);
    }
    SetEnvironmentVariableW(L"TMP", previousTmp[0] != 0 ? previousTmp : nullptr);
    SetEnvironmentVariableW(L"TEMP", previousTemp[0] != 0 ? previousTemp : nullptr);
    RemoveDirectoryW(folder.c_str());
  }
}
#endif

}  // namespace
}  // namespace pdffilter
