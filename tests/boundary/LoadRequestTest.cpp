// The load request's own checks and the frame shared by both runs.
#include <gtest/gtest.h>

#include <string>

#include "base/HostRecords.h"
#include "base/Result.h"
#include "boundary/Requests.h"
#include "host/kernel/HostKernelControl.h"
#include "host/kit/LoadRequestRecords.h"
#include "interp/PostScriptString.h"
#include "support/HostFiles.h"
#include "support/TestPaths.h"

namespace pdffilter {
namespace {

std::string escaped(const char* path) {
  char out[kEscapedPathSize];
  EXPECT_TRUE(escapeForString(path, out, sizeof out));
  return out;
}

TEST(LoadRequest, PathsBecomeStringBodiesThatReadBackAsThemselves) {
  // Backslashes and parentheses get a backslash, even when the parentheses balance. Control
  // characters and bytes above ASCII become three octal digits each, so the two bytes C3 A9 turn
  // into \303\251.
  const std::pair<const char*, const char*> cases[] = {
      {"D:\\a)b)c.pdf", "D:\\\\a\\)b\\)c.pdf"},
      {"D:\\x(1)\\y.pdf", "D:\\\\x\\(1\\)\\\\y.pdf"},
      {"/tmp/((x", "/tmp/\\(\\(x"},
      {"a\nb\rc\td", "a\\012b\\015c\\011d"},
      {"caf\xc3\xa9", "caf\\303\\251"},
      {"plain name.ps", "plain name.ps"},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(escaped(path), expected) << path;
  char small[4];
  // Two escaped parentheses take 4 bytes and the terminating zero a fifth, one more than the
  // buffer has.
  EXPECT_FALSE(escapeForString("((", small, sizeof small));
}

// Only a leading % or | is special, so "/a/%b" stays as it is. The last name has 15 characters and
// would just fit in 16 bytes, but not with "./" in front.
TEST(LoadRequest, DeviceAndPipeNamesDenoteTheFile) {
  char out[16];
  ASSERT_TRUE(interpreterFileName("%pipe%ls", out, sizeof out));
  EXPECT_STREQ(out, "./%pipe%ls");
  ASSERT_TRUE(interpreterFileName("|ls", out, sizeof out));
  EXPECT_STREQ(out, "./|ls");
  ASSERT_TRUE(interpreterFileName("/a/%b", out, sizeof out));
  EXPECT_STREQ(out, "/a/%b");
  EXPECT_FALSE(interpreterFileName("%0123456789abcd", out, sizeof out));
}

class LoadRequestChecks : public ::testing::Test {
 protected:
  // Builds new records for each call, with the format already set to PostScript, so no state
  // passes from one load to the next.
  std::int32_t load(const std::u16string& name, std::int32_t optionFlags = 0) {
    host::LoadRequestRecords records(name);
    records.loadOptions().set<LoadOptions::loadOptionFlags>(optionFlags);
    records.info().set<FileInfoRecord::format>(FileInfoRecord::kFormatPostScript);
    return loadRequest(records.loadRequest().data());
  }
};

TEST_F(LoadRequestChecks, RefusedBeforeTheFileIsOpened) {
  int open = hostKernelOpenFiles();
  // The file does not exist, so kLoadRefused instead of kCannotOpen proves that the flag is looked
  // at before the file is opened.
  EXPECT_EQ(load(u"/no/such/file.ps", LoadOptions::kRefuseLoad), kLoadRefused);
  EXPECT_EQ(load(u"/no/such/file.ps"), kCannotOpen);
  EXPECT_EQ(hostKernelOpenFiles(), open);
}

TEST_F(LoadRequestChecks, PictureFilesAndUnreadableFiles) {
  test::HostManagedFile picture(u"picture.ps", test::bytesOf("%!PS\n/dopic {} def\n/picstr 10 string def\n"));
  int open = hostKernelOpenFiles();
  // The file has only 41 bytes, yet it is refused as a picture and not as too short: the 80 bytes
  // the info request asks for are not needed here.
  EXPECT_EQ(load(u"picture.ps"), kNotRecognized);
  test::HostManagedFile text(u"text.ps", test::bytesOf("%!PS\n"));
  hostKernelFailReadsAfter(0);
  EXPECT_EQ(load(u"text.ps"), kReadFailed);
  hostKernelFailReadsAfter(-1);
  // Both refusals happen after the file was opened, so an unchanged count shows that each of them
  // closed it.
  EXPECT_EQ(hostKernelOpenFiles(), open);
}

}  // namespace
}  // namespace pdffilter
