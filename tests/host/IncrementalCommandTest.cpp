// pdffilter save --page/--insert/--replace and pdffilter delete, run as a
// user runs them: where a page goes, what the commands refuse, and the
// files checked with qpdf.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host/kernel/HostBitmap.h"
#include "host/kernel/HostKernelControl.h"
#include "host/kit/ImageFile.h"
#include "support/HostFiles.h"
#include "support/ShellCommand.h"
#include "support/TestPaths.h"

namespace pdffilter {
namespace {

using Output = test::CommandOutput;

class IncrementalCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // Images of widths 3 to 8: a page's width tells which it is.
    for (int width = 3; width <= 8; ++width) {
      HostBitmap image{};
      ASSERT_TRUE(hostBitmapCreate(&image, width, 2, 24, 1));
      std::string error;
      ASSERT_TRUE(host::writeImageFile(image_(width), image, &error)) << error;
      hostBitmapRelease(&image);
    }
  }
  std::string image_(int width) const { return folder_.file("w" + std::to_string(width) + ".ppm"); }

  // The paths are quoted for the shell but the options are not, so "--page 2 --insert" reaches the
  // command as three arguments and an empty string adds none.
  Output save(int width, const std::string& options = "") {
    return test::runShell("'" + test::binPath("pdffilter") + "' save '" + image_(width) + "' -o '" + pdf_ + "' " +
                          options);
  }
  Output remove(const std::string& options) {
    return test::runShell("'" + test::binPath("pdffilter") + "' delete '" + pdf_ + "' " + options);
  }

  // The page widths in page order, as qpdf reads the file.
  std::vector<int> widths() const {
    const Output json = test::runShell("qpdf --json --json-key=pages '" + pdf_ + "'");
    std::vector<int> out;
    // A plain text scan, not a JSON parser: each "images" key opens a page, and the first width
    // after it is taken as that page's. The 9 skips the characters of the searched key, its colon
    // and its space, and atoi stops at the first character after the number. This holds as long as
    // each page has an image, since a page without one would be given the next page's width.
    for (std::size_t at = json.text.find("\"images\""); at != std::string::npos;
         at = json.text.find("\"images\"", at + 1)) {
      out.push_back(std::atoi(json.text.c_str() + json.text.find("\"width\": ", at) + 9));
    }
    return out;
  }

  test::ScratchFolder folder_;
  // Declared after folder_ because its initialiser calls folder_.file, and members are initialised
  // in the order of their declaration.
  std::string pdf_ = folder_.file("doc.pdf");
};

TEST_F(IncrementalCommands, WhereThePageGoes) {
  struct Step {
    int width;
    const char* options;
    std::vector<int> pages;
  };
  // The steps share one file, so each expected list builds on the one before and the order
  // matters. Inserting puts the new page before the one named: 6 at page 2 of {3, 4, 5} gives {3,
  // 6, 4, 5}. Replacing keeps the count: 7 at page 1 then gives {7, 6, 4, 5}.
  const Step steps[] = {
      {3, "", {3}},  // a new file
      {4, "--append", {3, 4}},
      {5, "--append", {3, 4, 5}},
      {6, "--page 2 --insert", {3, 6, 4, 5}},
      {7, "--page 1 --replace", {7, 6, 4, 5}},
      {8, "--page 9 --insert", {7, 6, 4, 5, 8}},  // past the last page: after it
      {3, "--page 1 --insert", {3, 7, 6, 4, 5, 8}},
      {4, "--force", {4}},  // a new file in its place
  };
  for (const Step& step : steps) {
    const Output out = save(step.width, step.options);
    // Fatal, because after a failed save the lists of all later steps would be wrong too.
    ASSERT_EQ(out.status, 0) << step.options << ": " << out.text;
    EXPECT_EQ(widths(), step.pages) << step.options;
    EXPECT_EQ(test::runShell("qpdf --check '" + pdf_ + "'").status, 0) << step.options;
  }

  // An existing file is neither replaced nor added to unasked; another
  // program's file is never added to, and replaced only with --force.
  const Output kept = save(5);
  // The last step left one page of width 4. A save without options must fail, name the option that
  // would add to the file, and leave that page as it was.
  EXPECT_EQ(kept.status, 1);
  EXPECT_NE(kept.text.find("--append"), std::string::npos) << kept.text;
  EXPECT_EQ(widths(), std::vector<int>{4});
  const std::string foreign = "%PDF-1.4\nnot the module's\n";
  test::writeWholeFile(pdf_, test::bytesOf(foreign));
  // The plain save is refused with the same message as the three that add or replace pages, and
  // the bytes are compared after each, so no refusal may touch the file.
  for (const char* options : {"", "--append", "--page 1 --insert", "--page 1 --replace"}) {
    const Output out = save(5, options);
    EXPECT_EQ(out.status, 1) << options;
    EXPECT_NE(out.text.find("not a PDF file that pdffilter wrote"), std::string::npos) << out.text;
    EXPECT_NE(out.text.find("--force"), std::string::npos) << out.text;
    EXPECT_TRUE(test::readText(pdf_) == foreign) << options;
  }
  ASSERT_EQ(save(5, "--force").status, 0);
  EXPECT_EQ(widths(), std::vector<int>{5});
  ASSERT_EQ(save(6, "--page 1 --replace").status, 0);
  EXPECT_EQ(widths(), std::vector<int>{6});
  // With no file there is no page to insert before, so --insert fails where --append starts a new
  // file. Had the failed insert left a file behind, the append would show two widths instead of
  // {7}.
  std::remove(pdf_.c_str());
  EXPECT_EQ(save(6, "--page 1 --insert").status, 1);
  EXPECT_EQ(save(7, "--append").status, 0);  // a new file
  EXPECT_EQ(widths(), std::vector<int>{7});
}

TEST_F(IncrementalCommands, Deleting) {
  for (int width : {3, 4, 5, 6}) ASSERT_EQ(save(width, "--append").status, 0);
  ASSERT_EQ(remove("--page 2").status, 0);
  EXPECT_EQ(widths(), (std::vector<int>{3, 5, 6}));
  // Pages the file lacks are refused and the file left as it is: the
  // module would take them for the last page.
  for (const char* page : {"--page 0", "--page -1", "--page 4"}) {
    const Output refused = remove(page);
    EXPECT_EQ(refused.status, 1) << page;
    EXPECT_NE(refused.text.find("out of range: the file has 3 pages"), std::string::npos) << refused.text;
  }
  EXPECT_EQ(widths(), (std::vector<int>{3, 5, 6}));
  ASSERT_EQ(remove("--page 3").status, 0);
  EXPECT_EQ(widths(), (std::vector<int>{3, 5}));
  ASSERT_EQ(remove("--page 1").status, 0);
  const Output last = remove("--page 1");
  EXPECT_EQ(last.status, 1);
  EXPECT_NE(last.text.find("the only page of a file cannot be deleted (result -13)"), std::string::npos) << last.text;
  EXPECT_EQ(widths(), std::vector<int>{5});
  EXPECT_EQ(test::runShell("qpdf --check '" + pdf_ + "'").status, 0);
}

TEST_F(IncrementalCommands, WhatTheCommandsRefuse) {
  ASSERT_EQ(save(3).status, 0);
  // Kept as a string so that it can be compared with the file later and extended by one byte for
  // the changed-file check.
  const std::string before = [&] {
    std::vector<std::uint8_t> bytes = test::readWholeFile(pdf_);
    return std::string(bytes.begin(), bytes.end());
  }();
  struct Case {
    const char* what;
    Output out;
    int status;
    const char* message;
  };
  // The commands run while this array is initialised, in the order written and all on the same
  // one-page file. Status 2 goes with options that are wrong whatever the file holds, status 1
  // with a well-formed request that this file can't meet: "--page 5 --replace" is valid in itself,
  // but the file has one page.
  const Case cases[] = {
      {"--insert without --page", save(4, "--insert"), 2, "--insert and --replace need --page N"},
      {"--insert and --replace", save(4, "--page 1 --insert --replace"), 2, "do not go together"},
      {"a page number that is not one", save(4, "--page x"), 2, "--page: \"x\" is not a whole number"},
      {"replacing a page the file lacks", save(4, "--page 5 --replace"), 1,
       "has 1 page: there is no page 5 to replace (result -13)"},
      {"passwords for a plain file", save(4, "--append --user-password u"), 1,
       "is not encrypted: add pages to it without passwords (result -13)"},
      {"--page without --insert or --replace", save(4, "--page 1"), 2, "--page N needs --insert or --replace"},
      {"--append and --force", save(4, "--append --force"), 2, "give one of --append"},
      {"delete without --page", remove(""), 2, "--page N is missing"},
      {"the only page", remove("--page 1"), 1, "(result -13)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.out.status, c.status) << c.what << ": " << c.out.text;
    EXPECT_NE(c.out.text.find(c.message), std::string::npos) << c.what << ": " << c.out.text;
  }
  std::vector<std::uint8_t> after = test::readWholeFile(pdf_);
  // One comparison covers all the cases above: had any of them written to the file, it would show
  // here.
  EXPECT_TRUE(std::string(after.begin(), after.end()) == before);

  // A file changed by another program is refused and left as it is.
  test::writeWholeFile(pdf_, test::bytesOf(before + " "));
  const Output changed = save(4, "--append");
  EXPECT_EQ(changed.status, 1);
  EXPECT_NE(changed.text.find("-727"), std::string::npos) << changed.text;
  const Output deleted = remove("--page 1");
  EXPECT_NE(deleted.text.find("-727"), std::string::npos) << deleted.text;
  after = test::readWholeFile(pdf_);
  // The added space must still be there, so the refusal neither repairs the file nor cuts it back.
  EXPECT_TRUE(std::string(after.begin(), after.end()) == before + " ");
}

// An own file made longer than 2 GiB (a hole after it) lies past what the
// host's 32-bit file operations reach, through which pages are added and
// deleted: every change is refused as too large before anything is
// written, and the file stays as it was, byte for byte where it has bytes.
TEST_F(IncrementalCommands, FilesPastTheHostsPositionsAreRefusedUnchanged) {
  constexpr std::int64_t kGiB = std::int64_t{1} << 30;
  if (const std::string why = test::sparseFilesRefused(folder_); !why.empty()) GTEST_SKIP() << why;
  for (const std::int64_t length : {2 * kGiB + 1, 4 * kGiB + 3000}) {
    SCOPED_TRACE(length);
    std::remove(pdf_.c_str());
    ASSERT_EQ(save(3).status, 0);
    ASSERT_EQ(save(4, "--append").status, 0);
    const std::vector<std::uint8_t> own = test::readWholeFile(pdf_);
    ASSERT_TRUE(test::extendSparse(pdf_, length));
    for (const Output& refused :
         {save(5, "--append"), save(5, "--page 1 --insert"), save(5, "--page 2 --replace"), remove("--page 1")}) {
      EXPECT_EQ(refused.status, 1) << refused.text;
      EXPECT_NE(refused.text.find("too large to "), std::string::npos) << refused.text;
      EXPECT_NE(refused.text.find("(result -13)"), std::string::npos) << refused.text;
    }
    std::FILE* file = std::fopen(pdf_.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    std::vector<std::uint8_t> head(own.size());
    EXPECT_EQ(std::fread(head.data(), 1, head.size(), file), own.size());
    std::fclose(file);
    EXPECT_EQ(head, own);
    EXPECT_EQ(std::filesystem::file_size(pdf_), static_cast<std::uintmax_t>(length));
  }
}

}  // namespace
}  // namespace pdffilter
