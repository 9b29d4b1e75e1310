// The parsed document does not depend on how the input is cut into calls:
// one byte per call, blocks that split CR LF pairs, the whole file at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dsc/DscTestHarness.h"

namespace pdffilter::test {
namespace {

// Copies the text byte by byte and puts the given line end in place of each line feed. The
// documents below are written with a bare LF, so one text serves every style: "a\nb" with CR LF
// becomes the four bytes a, CR, LF, b.
std::string withLineEnds(const std::string& text, const std::string& end) {
  std::string result;
  for (char c : text) {
    if (c == '\n') {
      result += end;
    } else {
      result += c;
    }
  }
  return result;
}

// Builds a 30-byte binary EPS header and the filler after it; the caller appends the PostScript
// text. The offset goes to byte 4 and the length to byte 8, both low byte first, and the other
// fields stay zero. A gap of 11 gives the offset 41, stored as 29 00 00 00 in hex.
std::string binaryPrefix(std::uint32_t psLength, std::uint32_t gap) {
  std::string header(30, '\0');
  const unsigned char signature[] = {0xC5, 0xD0, 0xD3, 0xC6};
  for (int i = 0; i < 4; ++i) header[i] = static_cast<char>(signature[i]);
  std::uint32_t psBegin = 30 + gap;
  for (int i = 0; i < 4; ++i) header[4 + i] = static_cast<char>(psBegin >> (8 * i));
  for (int i = 0; i < 4; ++i) header[8 + i] = static_cast<char>(psLength >> (8 * i));
  return header + std::string(gap, '\xC5');
}

// A document that passes through every section, with hidden data, nested
// documents and oddities in the line ends.
const std::string kFullDocument =
    "%!PS-Adobe-3.0\n%%Title: (Property) test\n%%+ continued\n%%Creator: tests\n%%BoundingBox: (atend)\n"
    "%%Pages: (atend)\n%%DocumentMedia: Plain 612 792 75 white ()\n%%+ Other 100 200 0 () ()\n"
    "%%DocumentPaperColors: red\n%%LanguageLevel: 2\n%%Frob: unknown\n"
    "%%BeginPreview: 8 1 1 1\n%FF\n%%EndPreview\n\n"
    "%%BeginDefaults\n%%PageMedia: Other\n%%PageOrientation: Landscape\n%%EndDefaults\n"
    "%%BeginProlog\n%%BeginFont: F\n/F 1 def\n%%BeginData: 2 Hex Lines\n%%Page: hidden 1\n%%Trailer\n"
    "%%BeginData: 12\n%%Page: x 9\n%%BeginBinary: 3\nabc\n%%EndBinary\n%%EndProlog\n"
    "%%BeginSetup\n%%PaperSize: Legal\n%%BeginFeature: x\n%%EndSetup\nstray\n"
    "%%Page: 1 1\n%%PageBoundingBox: 0 0 100 100\n%%BeginDocument: inner.eps\n%!PS-Adobe-3.0 EPSF-3.0\n"
    "%%BeginDocument: deeper\n%%Page: no 1\n%%EndDocument\n%%Page: no 2\n%%EndDocument\nshowpage\n"
    "%%Page: () 2\ntext with a \x1a Ctrl-Z\n%%PageMedia: Plain\n"
    "%%Page: 3 4\n%%EOF\nafter eof\n"
    "%%Trailer\n%%BoundingBox: 0 0 612 792\n%%Pages: 3\n%%Page: 9 9\n%%EOF\n";

const std::string kHeaderDocument =
    "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n%%HiResBoundingBox: 0 0 9.5 9.6\n%%Pages: 1 -1\n"
    "%%Title: header only\n%%EndComments\n%%Page: 1 1\n%%Trailer\n%%Pages: 2\n";

struct Subject {
  const char* name;
  std::string input;
  bool resumeAfterStop;
};

std::vector<Subject> subjects() {
  std::vector<Subject> result;
  for (const char* end : {"\n", "\r\n", "\r"}) {
    std::string label = end[0] == '\n' ? "lf" : (end[1] == '\n' ? "crlf" : "cr");
    result.push_back({"full", withLineEnds(kFullDocument, end), true});
    result.push_back({"header", withLineEnds(kHeaderDocument, end), false});
  }
  std::string ctrlD = "\x04" + withLineEnds(kFullDocument, "\r\n");
  result.push_back({"ctrl-d", ctrlD, true});
  std::string eps = withLineEnds(kHeaderDocument, "\r\n");
  // The declared length is 20 bytes short of the text, so the PostScript part ends in the middle
  // of a line, right after the "%%T" of "%%Trailer". The cut-off rest and "tail" lie outside the
  // declared part.
  result.push_back({"binary eps", binaryPrefix(static_cast<std::uint32_t>(eps.size()) - 20, 11) + eps + "tail", false});
  result.push_back({"not dsc", "%!\n%%Pages: 3\n%%Page: 1 1\n", false});
  result.push_back({"pdf", "%PDF-1.4\r\n%\xE2\xE3\xCF\xD3\r\n1 0 obj\r\n", true});
  return result;
}

// Turns one parse into text, so that a single string comparison covers the document, the finish
// result, the messages and the policy queries in the order they were asked. The probe is new for
// each call, so nothing carries over between block sizes.
std::string snapshot(const Subject& subject, std::size_t blockSize) {
  DscProbe probe;
  Parsed parsed =
      parseText(subject.input, &probe, {.blockSize = blockSize, .resumeAfterStop = subject.resumeAfterStop});
  std::string text = describe(parsed.document.get());
  text += "finish=" + std::to_string(parsed.finishResult) + "\nmessages:\n" + probe.messages + "queries:\n";
  for (const auto& query : probe.queries) text += std::to_string(query.code) + " " + query.text + "\n";
  return text;
}

TEST(DscBlockSizePropertyTest, SameDocumentWhateverTheBlockSize) {
  std::vector<std::size_t> sizes;
  for (std::size_t n = 1; n <= 64; ++n) sizes.push_back(n);
  // Larger sizes lie on and just below powers of two, with some odd ones between, so that the cuts
  // fall at varied places in the lines.
  for (std::size_t n : {97, 127, 128, 255, 256, 511, 1000, 1023, 1024, 4095, 4096}) sizes.push_back(n);
  for (const Subject& subject : subjects()) {
    SCOPED_TRACE(subject.name);
    // Block size 0 hands over the input in one piece; this is the reference for the cuts below.
    std::string whole = snapshot(subject, 0);
    for (std::size_t size : sizes) {
      std::string cut = snapshot(subject, size);
      ASSERT_EQ(cut, whole) << "block size " << size;
    }
  }
}

TEST(DscBlockSizePropertyTest, FullDocumentIsReadAsIntended) {
  // Anchors the property: the whole-file parse is itself right.
  DscProbe probe;
  Parsed parsed = parseText(kFullDocument, &probe);
  const DscDocument* d = parsed.document.get();
  // The counted pages are "1 1", "() 2" and "3 4". The page lines inside data blocks, nested
  // documents and the trailer add none.
  ASSERT_EQ(d->pageCount, 3u);
  // An empty label is replaced by the page's ordinal.
  EXPECT_STREQ(d->pages[1].label, "2");
  // A "%%+" line replaces the title instead of adding to it.
  EXPECT_STREQ(d->title, "continued");
  ASSERT_NE(d->bbox, nullptr);
  EXPECT_EQ(d->bbox->ury, 792);
  EXPECT_EQ(d->pagesDeclared, 3u);
  EXPECT_EQ(d->mediaCount, 2u);
  // The defaults section names Other, but the later "%%PaperSize: Legal" in the setup wins. Legal
  // is not one of the two media counted above.
  EXPECT_STREQ(d->defaultMedia->name, "Legal");
  EXPECT_EQ(d->pages[1].media, d->media[0]);
  EXPECT_EQ(d->languageLevel, 2);
  EXPECT_EQ(probe.count(12), 2);  // the font in the prolog, the feature in the setup
  EXPECT_EQ(probe.count(4), 2);   // the empty label and the ordinal 4 after 2
  EXPECT_EQ(probe.count(3), 1);   // the page in the trailer
}

}  // namespace
}  // namespace pdffilter::test
