// The scan loop: type sniffing, line splitting, hidden data and nested
// documents.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dsc/DscFinish.h"
#include "dsc/DscScan.h"
#include "dsc/DscTestHarness.h"

namespace pdffilter::test {
namespace {

// Exercises DscScan on raw bytes: recognising the file type, cutting lines, skipping hidden data
// and nested documents, and limiting the scan to the PostScript part of a binary EPS file. Tests
// that care about return codes or about where a block ends call this helper themselves, because
// the document carries unfinished lines and scan state from one call to the next. The others use
// parseText, which feeds the input in blocks of a chosen size and closes it. Pages serve as the
// witness throughout: a %%Page line that was hidden or lost leaves no label behind.
std::int32_t scan(DscDocument* document, const std::string& bytes) {
  return DscScan(document, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

// Records the page lines the page handler saw, by their labels.
std::vector<std::string> labels(const DscDocument* document) {
  std::vector<std::string> result;
  for (std::uint32_t i = 0; i < document->pageCount; ++i) result.emplace_back(document->pages[i].label);
  return result;
}

struct SniffCase {
  const char* name;
  std::string input;
  // Return value of the single DscScan call: 200 after a DSC version line, 1 for a first line that
  // is not DSC, 0 for the pdf row.
  std::int32_t result;
  int isDsc, isEps, isPdf, hasCtrlD;
  const char* versionLine;
};

TEST(DscScanTest, SniffsTheFileTypeFromTheFirstLine) {
  // The stored version line drops its terminator, a leading Ctrl-D and leading blanks, but keeps
  // the blanks and tabs inside it. The pdf row has no line end and is recognised all the same,
  // whereas a "%!" line has to be complete first, as the next test shows.
  const SniffCase cases[] = {
      {"dsc", "%!PS-Adobe-3.0\n", 200, 1, 0, 0, 0, "%!PS-Adobe-3.0"},
      {"eps", "%!PS-Adobe-3.0 EPSF-3.0\n", 200, 1, 1, 0, 0, "%!PS-Adobe-3.0 EPSF-3.0"},
      {"eps after tabs", "%!PS-Adobe-3.0\t \tEPSF-3.0\r\n", 200, 1, 1, 0, 0, "%!PS-Adobe-3.0\t \tEPSF-3.0"},
      {"plain", "%!\n", 1, 0, 0, 0, 0, "%!"},
      {"not postscript", "hello\n", 1, 0, 0, 0, 0, "hello"},
      // The sniffer's own result; the line is then read as a header comment.
      {"pdf", "%PDF-1.4", 0, 0, 0, 1, 0, nullptr},
      {"ctrl-d", "\x04%!PS-Adobe-2.0\n", 200, 1, 0, 0, 1, "%!PS-Adobe-2.0"},
      {"short version line", "%!PS-Adobe\n", 200, 1, 0, 0, 0, "%!PS-Adobe"},
      {"leading blanks are trimmed", " \t%!PS\n", 1, 0, 0, 0, 0, "%!PS"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DscDocumentPtr document = newDocument(nullptr);
    EXPECT_EQ(scan(document.get(), c.input), c.result);
    EXPECT_EQ(document->isDsc, c.isDsc);
    EXPECT_EQ(document->isEps, c.isEps);
    EXPECT_EQ(document->isPdf, c.isPdf);
    EXPECT_EQ(document->hasCtrlD, c.hasCtrlD);
    if (c.versionLine == nullptr) {
      EXPECT_EQ(document->versionLine, nullptr);
    } else {
      ASSERT_NE(document->versionLine, nullptr);
      EXPECT_STREQ(document->versionLine, c.versionLine);
    }
    EXPECT_EQ(document->scanState, ScanState::Comments);
  }
}

TEST(DscScanTest, UnterminatedFirstLineIsNeverSniffed) {
  DscDocumentPtr document = newDocument(nullptr);
  EXPECT_EQ(scan(document.get(), "%!PS-Adobe-3.0"), 0);
  // A null buffer of length 0 closes the input; even then the held 14 bytes are not examined.
  EXPECT_EQ(DscScan(document.get(), nullptr, 0), 0);
  EXPECT_EQ(document->isDsc, 0);
  EXPECT_EQ(document->scanState, ScanState::Type);
}

TEST(DscScanTest, PjlPrefixIsSkippedOneCommandLinePerCall) {
  DscDocumentPtr document = newDocument(nullptr);
  EXPECT_EQ(scan(document.get(), "\x1b%-12345X@PJL JOB\r\n"), 0);
  EXPECT_EQ(document->hasPjl, 1);
  EXPECT_EQ(document->scanState, ScanState::Type);
  EXPECT_EQ(scan(document.get(), "@PJL ENTER LANGUAGE = POSTSCRIPT\r\n"), 0);
  EXPECT_EQ(document->scanState, ScanState::Type);
  // The result belongs to the last line read: 203 for %%Pages, where a version line alone gives
  // 200.
  EXPECT_EQ(scan(document.get(), "%!PS-Adobe-3.0\r\n%%Pages: 2\r\n"), 203);
  EXPECT_EQ(document->isDsc, 1);
  EXPECT_EQ(document->pagesDeclared, 2u);
  EXPECT_STREQ(document->versionLine, "%!PS-Adobe-3.0");
}

TEST(DscScanTest, PdfFirstLineIsReadAsAHeaderComment) {
  DscProbe probe;
  DscDocumentPtr document = newDocument(&probe);
  EXPECT_EQ(scan(document.get(), "%PDF-1.4\n%%Pages: 3\n"), 203);
  EXPECT_EQ(document->isPdf, 1);
  EXPECT_EQ(document->isDsc, 0);
  EXPECT_EQ(document->pagesDeclared, 3u);
  EXPECT_NE(probe.messages.find("%PDF-1.4"), std::string::npos);
}

TEST(DscScanTest, EndCommentsStopsTheCallWithTheHeaderRead) {
  DscDocumentPtr document = newDocument(nullptr);
  // The %%Page line lies in the same buffer but is not read in this call. It is held, so the next
  // call adds two pages while passing only one.
  EXPECT_EQ(scan(document.get(), "%!PS-Adobe-3.0\n%%Pages: 4\n%%EndComments\n%%Page: 1 1\n"), 1);
  EXPECT_EQ(document->pagesDeclared, 4u);
  EXPECT_EQ(document->pageCount, 0u);
  // The next call resumes with the lines after "%%EndComments".
  EXPECT_EQ(scan(document.get(), "%%Page: 2 2\n"), 700);
  EXPECT_EQ(document->pageCount, 2u);
}

struct LineCase {
  const char* name;
  std::string body;  // after the version line
  std::vector<std::string> labels;
};

TEST(DscScanTest, SplitsLinesAtLfCrLfAndCr) {
  // A final line with LF, CR LF or CR counts, while one without any terminator is dropped when the
  // input closes, so "b" is missing from the last row.
  const LineCase cases[] = {
      {"lf", "%%Page: a 1\n%%Page: b 2\n", {"a", "b"}},
      {"cr lf", "%%Page: a 1\r\n%%Page: b 2\r\n", {"a", "b"}},
      {"cr", "%%Page: a 1\r%%Page: b 2\r", {"a", "b"}},
      {"cr cr is an empty line", "%%Page: a 1\r\r%%Page: b 2\r", {"a", "b"}},
      {"mixed", "%%Page: a 1\n%%Page: b 2\r%%Page: c 3\r\n%%Page: d 4\n", {"a", "b", "c", "d"}},
      {"last line without terminator is not parsed", "%%Page: a 1\n%%Page: b 2", {"a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Parsed parsed = parseText("%!PS-Adobe-3.0\n" + c.body);
    EXPECT_EQ(labels(parsed.document.get()), c.labels);
  }
}

TEST(DscScanTest, CrLfSplitBetweenCallsEndsOneLine) {
  DscDocumentPtr document = newDocument(nullptr);
  // Both blocks break between CR and LF. The lines end at 16, 29, 42 and 53; taking each late LF
  // for an empty line would raise the line number to 6 and leave the trailer end at 52.
  scan(document.get(), "%!PS-Adobe-3.0\r\n%%Page: a 1\r");
  scan(document.get(), "\n%%Page: b 2\r\n%%Trailer\r");
  scan(document.get(), "\n");
  ASSERT_EQ(document->pageCount, 2u);
  EXPECT_EQ(document->pages[1].begin, 29u);
  // The trailer line ends after its whole CR LF terminator.
  EXPECT_EQ(document->trailerBegin, 42u);
  EXPECT_EQ(document->trailerEnd, 53u);
  EXPECT_EQ(document->lineNumber, 4u);
}

TEST(DscScanTest, LastLineEndingInCrIsReadWhenTheInputCloses) {
  // A CR at the end of the held bytes may be the first half of CR LF, so the trailer line is
  // settled only when the input closes.
  Parsed parsed = parseText("%!PS-Adobe-3.0\r%%Page: a 1\r%%Trailer\r");
  EXPECT_EQ(parsed.document->trailerBegin, 27u);
  EXPECT_EQ(parsed.document->trailerEnd, 37u);
}

TEST(DscScanTest, LongLineIsSplitOnceEnoughBytesAreHeld) {
  // A 5004-byte comment line fed in blocks of 1000: after the fifth block
  // 5000 bytes without terminator are held, and they form one line.
  std::string body = "%%X" + std::string(5000, 'x') + "\n";
  DscDocumentPtr document = newDocument(nullptr);
  scan(document.get(), "%!PS-Adobe-3.0\n");
  for (std::size_t at = 0; at < 4000; at += 1000) scan(document.get(), body.substr(at, 1000));
  EXPECT_EQ(document->commentsEnd, 0u);
  scan(document.get(), body.substr(4000, 1000));
  // The version line fills the first 15 bytes, so the split falls at 5015. The "xxx" left over
  // does not start with a percent sign, and therefore begins the prolog at that offset.
  EXPECT_EQ(document->commentsEnd, 15u + 5000u);
  EXPECT_EQ(document->scanState, ScanState::Comments);
  // The rest of the line is a line of its own, which ends the header.
  scan(document.get(), body.substr(5000));
  EXPECT_EQ(document->prologBegin, 15u + 5000u);
  EXPECT_EQ(document->scanState, ScanState::Prolog);
}

TEST(DscScanTest, BeginDataHidesLinesOrBytes) {
  // Hidden lines are labelled x, y or z and the one that must survive is a. A count without a unit
  // means bytes, and line ends are included in it. A missing, zero, negative or unreadable count
  // hides nothing, so the line right after it is read.
  const LineCase cases[] = {
      {"three lines", "%%BeginData: 3 Hex Lines\n%%Page: x 1\n%%Page: y 1\n%%Page: z 1\n%%Page: a 1\n", {"a"}},
      {"unit in any case", "%%BeginData: 1 Hex lInEs\n%%Page: x 1\n%%Page: a 1\n", {"a"}},
      {"ten bytes with line ends",
       "%%BeginData: 10\n%%Page: x\n%%Page: a 1\n",  // "%%Page: x\n" is ten bytes
       {"a"}},
      {"bytes unit", "%%BeginData: 10 Binary Bytes\n%%Page: x\n%%Page: a 1\n", {"a"}},
      {"binary", "%%BeginBinary: 10\n%%Page: x\n%%EndBinary\n%%Page: a 1\n", {"a"}},
      {"no count hides nothing", "%%BeginData:\n%%Page: a 1\n", {"a"}},
      {"zero count", "%%BeginData: 0 Hex Lines\n%%Page: a 1\n", {"a"}},
      {"not a number", "%%BeginData: many Hex Lines\n%%Page: a 1\n", {"a"}},
      {"negative count hides nothing", "%%BeginData: -5\n%%Page: a 1\n", {"a"}},
      {"negative binary count", "%%BeginBinary: -2147483648\n%%Page: a 1\n", {"a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Parsed parsed = parseText("%!PS-Adobe-3.0\n%%Pages: 1\n" + c.body);
    EXPECT_EQ(labels(parsed.document.get()), c.labels);
  }
}

TEST(DscScanTest, BeginDataWithoutCountRaisesQuery15AndAStopAnswerStops) {
  DscProbe probe;
  Parsed parsed = parseText("%!PS-Adobe-3.0\n%%BeginData:\n%%Page: a 1\n", &probe);
  EXPECT_EQ(probe.codes(), std::vector<std::int32_t>({15}));
  EXPECT_EQ(parsed.document->pageCount, 1u);

  DscProbe stopping;
  // Answer 2 ends the call at the %%BeginData line with result 1, so the page line behind it in
  // the same buffer is not reached.
  stopping.answers[15] = 2;
  DscDocumentPtr document = newDocument(&stopping);
  EXPECT_EQ(scan(document.get(), "%!PS-Adobe-3.0\n%%BeginData:\n%%Page: a 1\n"), 1);
  EXPECT_EQ(document->pageCount, 0u);
}

TEST(DscScanTest, HugeDataCountsSkipToTheEndWithoutHanging) {
  // The counts are the largest signed 32-bit number, one too large even for 64 bits, and the
  // former in lines. Each exceeds the 2000 lines, or 24000 bytes, that follow, so the skip has to
  // end with the input.
  const char* counts[] = {"2147483647", "99999999999999999999", "2147483647 Hex Lines"};
  for (const char* count : counts) {
    SCOPED_TRACE(count);
    std::string input = std::string("%!PS-Adobe-3.0\n%%BeginData: ") + count + "\n";
    for (int i = 0; i < 2000; ++i) input += "%%Page: x 1\n";
    Parsed parsed = parseText(input, nullptr, {.blockSize = 700});
    EXPECT_EQ(parsed.document->pageCount, 0u);
  }
}

TEST(DscScanTest, NestedDocumentsAreSkippedToTheirMatchingEnd) {
  // The first %%EndDocument closes only b.eps, so page z is still inside a.eps and hidden; the
  // second one brings the scan back to the outer document.
  Parsed parsed = parseText(
      "%!PS-Adobe-3.0\n%%Pages: 2\n%%EndProlog\n%%Page: 1 1\n%%BeginDocument: a.eps\n%%Page: x 1\n"
      "%%BeginDocument: b.eps\n%%Page: y 1\n%%EndDocument\n%%Page: z 1\n%%EndDocument\n%%Page: 2 2\n");
  EXPECT_EQ(labels(parsed.document.get()), std::vector<std::string>({"1", "2"}));
}

TEST(DscScanTest, ThousandsOfNestedDocumentsNeitherCrashNorLeakIntoThePage) {
  std::string input = "%!PS-Adobe-3.0\n%%Page: 1 1\n";
  // After 5000 openings and 4999 ends one level is still open, so the first "2 2" page is hidden.
  // The last end brings the counter to 0 and the second "2 2" is read.
  for (int i = 0; i < 5000; ++i) input += "%%BeginDocument: x\n";
  for (int i = 0; i < 4999; ++i) input += "%%EndDocument\n";
  input += "%%Page: 2 2\n%%EndDocument\n%%Page: 2 2\n";
  Parsed parsed = parseText(input, nullptr, {.blockSize = 333});
  EXPECT_EQ(labels(parsed.document.get()), std::vector<std::string>({"1", "2"}));
  EXPECT_EQ(parsed.document->nestedDocuments, 0);
}

TEST(DscScanTest, CtrlZMarksTheLineEndedWithoutEndingIt) {
  // The literal is broken after \x1a because a following b would be taken as another hex digit of
  // the escape.
  Parsed parsed = parseText(
      "%!PS-Adobe-3.0\n%%Title: a\x1a"
      "b\n%%For: c\n");
  EXPECT_STREQ(parsed.document->title,
               "a\x1a"
               "b");
  EXPECT_STREQ(parsed.document->forName, "c");
}

// Builds a binary EPS file: a 30-byte header, then the gap, the PostScript text and whatever
// follows. Start and length are stored at bytes 4 and 8, lowest byte first, so 37 becomes 25 00 00
// 00 in hex. They are not checked against the real layout, which lets tests pass false values.
std::string binaryEps(std::uint32_t psBegin, std::uint32_t psLength, const std::string& gap, const std::string& ps,
                      const std::string& after) {
  std::string header(30, '\0');
  auto put = [&header](int at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) header[at + i] = static_cast<char>(value >> (8 * i));
  };
  header[0] = static_cast<char>(0xC5);
  header[1] = static_cast<char>(0xD0);
  header[2] = static_cast<char>(0xD3);
  header[3] = static_cast<char>(0xC6);
  put(4, psBegin);
  put(8, psLength);
  return header + gap + ps + after;
}

TEST(DscScanTest, BinaryEpsHeaderIsReadAndScanningEndsWithThePostScriptPart) {
  std::string ps = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 20\n%%Pages: 1\n%%Page: 1 1\n";
  std::string gap(7, '\xC5');  // bytes between header and text that look like another header
  std::string input = binaryEps(37, static_cast<std::uint32_t>(ps.size()), gap, ps,
                                "%%Page: 2 2\n%%Trailer\n" + std::string(100, '\x01'));
  // The text starts at 37, 30 header bytes plus 7 of gap. Blocks of 1 and 5 bytes cut both the
  // header and the gap, so the skipping has to continue across calls.
  for (std::size_t block : {std::size_t{0}, std::size_t{1}, std::size_t{5}, std::size_t{64}}) {
    SCOPED_TRACE(block);
    Parsed parsed = parseText(input, nullptr, {.blockSize = block});
    const DscDocument* d = parsed.document.get();
    ASSERT_NE(d->binaryHeader, nullptr);
    EXPECT_EQ(d->binaryHeader->psBegin, 37u);
    EXPECT_EQ(d->binaryEnd, 37u + ps.size());
    EXPECT_EQ(d->isDsc, 1);
    EXPECT_EQ(d->isEps, 1);
    EXPECT_EQ(d->commentsBegin, 37u);
    // The second page and the trailer lie beyond the stated length and must not be read, although
    // they are valid comments.
    EXPECT_EQ(d->pageCount, 1u);
    EXPECT_EQ(d->trailerBegin, 0u);
  }
}

TEST(DscScanTest, HostileBinaryHeadersAreHandledSafely) {
  std::string ps = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 20\n";
  struct Case {
    const char* name;
    std::string input;
    int isDsc;
  };
  // A start beyond the input leaves no text to examine, hence isDsc 0. In the overflow row 30 plus
  // 0xFFFFFFF0 would wrap to 14 in 32 bits, an end before the text begins; the end is held at
  // 0xFFFFFFFF instead and the page is still read. The truncated row passes its length because the
  // literal contains NUL bytes.
  const Case cases[] = {
      // Below 30 the text is taken to start right after the header.
      {"offset inside the header", binaryEps(4, 100, "", ps, ""), 1},
      {"offset zero", binaryEps(0, 0, "", ps, ""), 1},
      {"offset beyond the input", binaryEps(0x7FFFFFF0u, 10, "", ps, ""), 0},
      {"offset and length overflow", binaryEps(30, 0xFFFFFFF0u, "", ps, "%%Page: 1 1\n"), 1},
      {"offset at the top", binaryEps(0xFFFFFFFFu, 0xFFFFFFFFu, "", ps, ""), 0},
      {"truncated header", std::string("\xC5\xD0\xD3\xC6\x1e\0\0", 7), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::size_t block : {std::size_t{0}, std::size_t{3}}) {
      Parsed parsed = parseText(c.input, nullptr, {.blockSize = block});
      EXPECT_EQ(parsed.document->isDsc, c.isDsc);
    }
  }
  Parsed overflow = parseText(binaryEps(30, 0xFFFFFFF0u, "", ps, "%%Page: 1 1\n"));
  EXPECT_EQ(overflow.document->binaryEnd, 0xFFFFFFFFu);
  EXPECT_EQ(overflow.document->pageCount, 1u);
}

TEST(DscScanTest, ClosedInputIgnoresFurtherCalls) {
  DscDocumentPtr document = newDocument(nullptr);
  scan(document.get(), "%!PS-Adobe-3.0\n");
  EXPECT_EQ(DscScan(document.get(), nullptr, 0), 0);
  EXPECT_EQ(document->closed, 1);
  // Once closed, a document returns 0 for more input and leaves its fields alone; a null document
  // gives -1.
  EXPECT_EQ(scan(document.get(), "%%Pages: 3\n"), 0);
  EXPECT_EQ(document->pagesDeclared, 0u);
  EXPECT_EQ(DscScan(nullptr, "x", 1), -1);
}

TEST(DscScanTest, InputOfOnlyCrBytesOrNulBytesEndsCleanly) {
  // CR and LF make 20000 empty lines, while NUL never ends a line, so those bytes pile up until
  // the scanner cuts them by length.
  for (char byte : {'\r', '\0', '\n'}) {
    SCOPED_TRACE(static_cast<int>(byte));
    for (std::size_t block : {std::size_t{0}, std::size_t{1}, std::size_t{1000}}) {
      Parsed parsed = parseText(std::string(20000, byte), nullptr, {.blockSize = block});
      EXPECT_EQ(parsed.document->isDsc, 0);
      EXPECT_EQ(parsed.document->pageCount, 0u);
    }
  }
  // NUL bytes inside a DSC file are ordinary bytes of their lines.
  std::string withNul = std::string("%!PS-Adobe-3.0\n%%Title: a\0b\n%%Pages: 2\n", 39);
  Parsed parsed = parseText(withNul);
  EXPECT_EQ(parsed.document->pagesDeclared, 2u);
  // Read as a C string the title stops at the NUL, although the line ran on to its LF, as the
  // correctly read %%Pages after it shows.
  EXPECT_STREQ(parsed.document->title, "a");
}

}  // namespace
}  // namespace pdffilter::test
