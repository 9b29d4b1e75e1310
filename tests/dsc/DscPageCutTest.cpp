// The decision to render a page from the text before the first page and the
// page's own section: which comments are trusted, which refused, and the
// ranges of a trusted cut.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dsc/DscPageCut.h"
#include "host/kernel/HostKernelControl.h"

namespace pdffilter::test {
namespace {

// A document in parts, each changed by the cases below.
struct Doc {
  // Left unchanged, the parts join into a conforming document of three pages, so a case has to
  // spoil just what it is about.
  std::string first = "%!PS-Adobe-3.0\n";
  std::string header = "%%Pages: 3\n%%PageOrder: Ascend\n%%EndComments\n";
  std::string prolog = "%%BeginProlog\n/S { save } def\n/R { restore showpage } def\n%%EndProlog\n";
  std::string setup = "%%BeginSetup\n/Times-Roman findfont 12 scalefont setfont\n%%EndSetup\n";
  // Each page opens with an 11-character page comment, label then ordinal, which the cases
  // overwrite in place with replace(0, 11, ...). S and R come from the prolog, so a page needs the
  // prefix to run.
  std::vector<std::string> pages = {
      "%%Page: 1 1\nS 72 700 moveto (one) show R\n",
      "%%Page: 2 2\nS 72 700 moveto (two) show R\n",
      "%%Page: 3 3\nS 72 700 moveto (three) show R\n",
  };
  std::string trailer = "%%Trailer\n%%EOF\n";

  std::string text() const {
    std::string t = first + header + prolog + setup;
    for (const std::string& p : pages) t += p;
    return t + trailer;
  }
};

class PageCutTest : public ::testing::Test {
 protected:
  // Registers the bytes as a file, opens it by the same name, asks for the verdict and takes the
  // file away again, so a test can plan many documents under one name. A failed open is recorded
  // with EXPECT because gtest's ASSERT macros need a function that returns void.
  DscCutVerdict plan(const std::string& bytes, std::int32_t page, DscPageCut* cut) {
    hostKernelRegisterFile(u"cut-test.ps", reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), false);
    HostFile file = HostFileOpen(u"cut-test.ps", kOpenRead, kPermissionRead);
    EXPECT_GT(file, 0);
    DscCutVerdict verdict = DscPlanPageCut(file, page, cut);
    HostFileClose(file);
    hostKernelForgetFiles();
    return verdict;
  }
  // Runs after a failed assertion too, so neither the read failure set by FailedReadIsReported nor
  // a file left registered reaches the next test.
  void TearDown() override {
    hostKernelFailReadsAfter(-1);
    hostKernelForgetFiles();
  }
};

TEST_F(PageCutTest, ConformingDocumentIsCutToItsPrefixAndThePage) {
  const Doc doc;
  const std::string text = doc.text();
  for (std::int32_t page : {2, 3}) {
    SCOPED_TRACE(page);
    DscPageCut cut;
    ASSERT_EQ(plan(text, page, &cut), DscCutVerdict::kCut);
    const std::size_t firstPage = text.find("%%Page: 1 1");
    EXPECT_EQ(cut.prefixEnd, firstPage);
    // Pages count from 1 and the vector from 0. For page 3 the comparison below also proves that
    // the range stops before %%Trailer.
    const std::string wanted = doc.pages[static_cast<std::size_t>(page - 1)];
    EXPECT_EQ(text.substr(cut.pageBegin, cut.pageEnd - cut.pageBegin), wanted);
  }
}

// Deferred page counts (enscript, a2ps) are read from the trailer; a page
// that defines its own resource leaves the pages before it cuttable.
TEST_F(PageCutTest, TrailerCountAndResourcesOfLaterPagesAreAccepted) {
  Doc doc;
  doc.header = "%%Pages: (atend)\n%%EndComments\n";
  doc.trailer = "%%Trailer\n%%Pages: 3\n%%EOF\n";
  // The resource sits in page 3 itself: with page 3 planned the pages before it are 1 and 2, with
  // page 2 planned only page 1, and neither set holds it.
  doc.pages[2] = "%%Page: 3 3\n%%BeginResource: procset p 1 0\n/P { } def\n%%EndResource\nS R\n";
  DscPageCut cut;
  EXPECT_EQ(plan(doc.text(), 3, &cut), DscCutVerdict::kCut);
  EXPECT_EQ(plan(doc.text(), 2, &cut), DscCutVerdict::kCut);
}

TEST_F(PageCutTest, UntrustedCommentsAreRefused) {
  struct Case {
    const char* what;
    void (*change)(Doc&);
    // A leak matters in a page before this one, so a case that spoils pages[1] has to plan page 3.
    std::int32_t page;
    DscCutVerdict verdict;
  };
  const Case cases[] = {
      {"first page", [](Doc&) {}, 1, DscCutVerdict::kFirstPage},
      {"page beyond the count", [](Doc&) {}, 4, DscCutVerdict::kPageCount},
      {"no %%Pages", [](Doc& d) { d.header = "%%EndComments\n"; }, 2, DscCutVerdict::kPageCount},
      {"wrong %%Pages", [](Doc& d) { d.header = "%%Pages: 4\n%%EndComments\n"; }, 2, DscCutVerdict::kPageCount},
      {"deferred count never given", [](Doc& d) { d.header = "%%Pages: (atend)\n%%EndComments\n"; }, 2,
       DscCutVerdict::kPageCount},
      {"ordinal skipped", [](Doc& d) { d.pages[2].replace(0, 11, "%%Page: 3 4"); }, 2, DscCutVerdict::kOrdinals},
      {"ordinals from 0",
       [](Doc& d) {
         // The second number is the ordinal. The run 0, 1, 2 has no gap, yet it is refused because
         // ordinals must start from 1.
         d.pages[0].replace(0, 11, "%%Page: 1 0");
         d.pages[1].replace(0, 11, "%%Page: 2 1");
         d.pages[2].replace(0, 11, "%%Page: 3 2");
       },
       2, DscCutVerdict::kOrdinals},
      {"special order", [](Doc& d) { d.header = "%%Pages: 3\n%%PageOrder: Special\n%%EndComments\n"; }, 2,
       DscCutVerdict::kPageOrder},
      {"no %%EndProlog", [](Doc& d) { d.prolog = "%%BeginProlog\n/S { save } def\n/R { restore showpage } def\n"; }, 2,
       DscCutVerdict::kNoEndProlog},
      {"no prolog comments", [](Doc& d) { d.prolog = "/S { save } def\n/R { restore showpage } def\n"; }, 2,
       DscCutVerdict::kNoEndProlog},
      {"EPS first line", [](Doc& d) { d.first = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n"; }, 2,
       DscCutVerdict::kEps},
      {"not DSC", [](Doc& d) { d.first = "%!\n"; }, 2, DscCutVerdict::kNotPlainDsc},
      {"Ctrl-D first", [](Doc& d) { d.first = "\x04%!PS-Adobe-3.0\n"; }, 2, DscCutVerdict::kNotPlainDsc},
      {"resource in a page before", [](Doc& d) { d.pages[0] += "%%BeginResource: procset p 1 0\n%%EndResource\n"; }, 2,
       DscCutVerdict::kPageLeaks},
      {"font in a page before", [](Doc& d) { d.pages[1] += "%%BeginFont: F\n%%EndFont\n"; }, 3,
       DscCutVerdict::kPageLeaks},
      {"feature in a page before", [](Doc& d) { d.pages[0] += "%%BeginFeature: *Duplex\n%%EndFeature\n"; }, 3,
       DscCutVerdict::kPageLeaks},
      {"nested document in a page before", [](Doc& d) { d.pages[0] += "%%BeginDocument: x.eps\n%%EndDocument\n"; }, 2,
       DscCutVerdict::kPageLeaks},
      {"global memory in a page before", [](Doc& d) { d.pages[0] += "true setglobal /G 1 def false setglobal\n"; }, 2,
       DscCutVerdict::kPageLeaks},
      {"page device in a page before", [](Doc& d) { d.pages[1] += "<</PageSize[9 9]>>setpagedevice\n"; }, 3,
       DscCutVerdict::kPageLeaks},
      {"font defined in a page before", [](Doc& d) { d.pages[0] += "/F exch definefont pop\n"; }, 2,
       DscCutVerdict::kPageLeaks},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Doc doc;
    c.change(doc);
    DscPageCut cut;
    EXPECT_EQ(plan(doc.text(), c.page, &cut), c.verdict);
  }
}

// Names that merely contain a leaking operator's name are no leak; the
// operator itself after any delimiter is.
TEST_F(PageCutTest, LeakingNamesAreWholeTokens) {
  const struct {
    const char* line;
    bool leaks;
  } cases[] = {
      {"/mysetglobal 1 def\n", false}, {"/setglobalx 1 def\n", false}, {"{true setglobal}\n", true},
      {"[/setpagedevice]\n", true},    {"(x)definefont\n", true},      {"globaldict begin end\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Doc doc;
    doc.pages[0] += c.line;
    DscPageCut cut;
    // A line that is no leak must leave the document cuttable; a refusal for some other reason
    // would fail here as well.
    EXPECT_EQ(plan(doc.text(), 2, &cut), c.leaks ? DscCutVerdict::kPageLeaks : DscCutVerdict::kCut);
  }
}

// A keyword that straddles two of the scan's blocks (32 KB) is still found,
// wherever it is cut.
TEST_F(PageCutTest, LeakAcrossScanBlocksIsFound) {
  constexpr std::size_t kBlock = 32768;
  // The nine letters start at 32759 + into. With 0 the word ends on the last byte of the first
  // block, with 4 it splits into "setgl" and "obal", and with 9 it begins the second block.
  for (std::size_t into = 0; into <= 9; ++into) {
    SCOPED_TRACE(into);
    Doc doc;
    const std::size_t pageText = doc.text().find("%%Page: 1 1") + 12;
    const std::size_t word = kBlock - 9 + into;  // where "setglobal" starts
    // The 12 added to pageText steps over the page comment and its newline. Spaces then fill the
    // gap up to the word, less the 5 characters of "true " that stand before it.
    doc.pages[0] = "%%Page: 1 1\n" + std::string(word - pageText - 5, ' ') + "true setglobal S R\n";
    // Checks the arithmetic: a word at another offset would still be found, and the test would
    // pass without trying the boundary.
    ASSERT_EQ(doc.text().find("setglobal"), word);
    DscPageCut cut;
    EXPECT_EQ(plan(doc.text(), 2, &cut), DscCutVerdict::kPageLeaks);
  }
}

TEST_F(PageCutTest, FailedReadIsReported) {
  const std::string text = Doc().text();
  // Set before plan() so that it holds for the first read; registering and opening must still
  // succeed, as plan() expects a positive handle.
  hostKernelFailReadsAfter(0);
  DscPageCut cut;
  EXPECT_EQ(plan(text, 2, &cut), DscCutVerdict::kReadFailed);
}

}  // namespace
}  // namespace pdffilter::test
