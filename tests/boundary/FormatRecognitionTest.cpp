/*
 * Checks how a file's kind is told from its first 80 bytes, how files with two picture tokens are
 * turned away, and how a file the module wrote is known by its tag and recorded length. Cases are
 * written as text and turned into bytes. For the first and last check the bytes go into a
 * host-managed file and are read through the host's handle, while the picture check takes them
 * from memory.
 */
#include "boundary/FormatRecognition.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/HostRecords.h"
#include "base/OwnFileLayout.h"
#include "base/Result.h"
#include "support/HostFiles.h"

namespace pdffilter {
namespace {

using test::bytesOf;

// Cuts as well as fills: a text longer than size loses its end.
std::vector<std::uint8_t> padded(std::string text, std::size_t size = 200, char fill = ' ') {
  text.resize(size, fill);
  return bytesOf(text);
}

struct Recognised {
  std::int32_t result;
  FileKind kind;
};

// The info record is zero except for the hint. Kind starts as Pdf, so it says something about the
// file only when result is 1.
Recognised recognise(const std::vector<std::uint8_t>& bytes, std::int32_t hint = 0) {
  test::HostManagedFile file(u"probe.bin", bytes);
  test::OpenHostFile open(file.name());
  std::vector<std::uint8_t> info(256, 0);
  writeField<FileInfoRecord::formatHint>(info.data(), hint);
  Recognised out{0, FileKind::Pdf};
  out.result = recognizeFormat(open.handle(), nullptr, info.data(), &out.kind);
  return out;
}

TEST(FormatRecognition, SortsFilesBySignature) {
  std::string pjl = "\x1b%-12345X@PJL ENTER LANGUAGE = POSTSCRIPT\n%!PS-Adobe-3.0 EPSF-3.0\n";
  std::vector<std::uint8_t> binaryEps = padded("\xC5\xD0\xD3\xC6 and then binary", 200, '\x01');
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    FileKind kind;
  } cases[] = {
      {"pdf", padded("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n"), FileKind::Pdf},
      {"pdf after junk", padded(std::string(40, 'x') + "%PDF-1.7\n"), FileKind::Pdf},
      {"pdf wins over ps", padded("%!PS-Adobe-3.0\n%PDF-1.3\n"), FileKind::Pdf},
      {"pjl then epsf", padded(pjl), FileKind::Eps},
      {"dsc", padded("%!PS-Adobe-3.0\n%%Pages: 1\n"), FileKind::DscPostScript},
      {"doubled percent", padded("%%!PS-Adobe-2.0\n"), FileKind::DscPostScript},
      {"epsf only early", padded("%!PS-Adobe-EPSF\n"), FileKind::DscPostScript},
      {"epsf from 15", padded("%!PS-Adobe-3.0 EPSF-3.0\n"), FileKind::Eps},
      {"binary eps", binaryEps, FileKind::Eps},
      {"plain", padded("%!\n/inch {72 mul} def\n"), FileKind::PlainPostScript},
      {"zero bytes become spaces", padded(std::string("\0\0%PDF-1.2", 11)), FileKind::Pdf},
      {"pdf 2.0", padded("%PDF-2.0\n%\xE2\xE3\xCF\xD3\n"), FileKind::Pdf},
      {"any major version", padded("%PDF-3.1\n"), FileKind::Pdf},
      {"later mark has the digit", padded("%PDF-x\n%PDF-2.0\n"), FileKind::Pdf},
  };
  for (const auto& c : cases) {
    Recognised got = recognise(c.bytes);
    EXPECT_EQ(got.result, 1) << c.name;
    EXPECT_EQ(got.kind, c.kind) << c.name;
  }
}

TEST(FormatRecognition, ShortFilesAndUnknownTextAreRefused) {
  EXPECT_EQ(recognise(padded("%PDF-1.4\n", 79)).result, kReadFailed);
  EXPECT_EQ(recognise(padded("%PDF-1.4\n", 80)).result, 1);
  std::vector<std::uint8_t> text = padded("just some words without a signature", 80, 'w');
  EXPECT_EQ(recognise(text).result, kNotRecognized);
  // The same bytes that were just refused are now taken as plain PostScript: the hint decides
  // where no signature is found.
  Recognised hinted = recognise(text, FileInfoRecord::kHintPostScript);
  EXPECT_EQ(hinted.result, 1);
  EXPECT_EQ(hinted.kind, FileKind::PlainPostScript);
  // A signature beyond the first 80 bytes is not seen.
  EXPECT_EQ(recognise(padded(std::string(80, 'a') + "%PDF-1.4")).result, kNotRecognized);
  // The version needs its digit and dot; a mark whose dot lies beyond the
  // 80 bytes is no header.
  EXPECT_EQ(recognise(padded("%PDF-x.0 %PDF-.1 %PDF-22")).result, kNotRecognized);
  // 74 letters put the percent sign at offset 74, the digit at 79 and the dot at 80, one past the
  // last byte examined.
  EXPECT_EQ(recognise(padded(std::string(74, 'a') + "%PDF-2.0")).result, kNotRecognized);
}

// A token must match whole, and the two may be the same one twice. A single match or three leave
// the file accepted.
TEST(FormatRecognition, PictureFilesAreRejectedByExactlyTwoTokens) {
  struct Case {
    std::string text;
    bool rejected;
  } cases[] = {
      {"/dopic /picstr\n", false},  // the first token never counts
      {"%!\n/dopic /picstr\n", true},
      {"%! /dopic\n/dopic\nx", true},
      {"%! /dopic /picstr /dopic\n", false},  // three
      {"%! /dopic\n", false},
      {"%!\t/dopic\t/picstr\n", false},      // tabs stay inside tokens
      {"%!\n/dopic\r\n/picstr\r\n", false},  // so do carriage returns
      {"%!\n/dopic /picstrXY", false},
      {"%! /dopic /picstr", false},  // the last byte read is cut off
      {"%! /dopic /picstr ", true},
      {"", false},
  };
  for (const auto& c : cases) {
    auto bytes = bytesOf(c.text);
    EXPECT_EQ(isRejectedPicture(bytes.data(), static_cast<std::int32_t>(bytes.size())), c.rejected) << c.text;
  }
  // The length 27 keeps the text from ending at its zero byte. If the zero stayed part of its
  // token as a tab does, /dopic would not match, the two /picstr would make the count exactly two,
  // and the file would be rejected.
  std::string withZero = std::string("%! /dopic\0 /picstr /picstr ", 27);
  auto bytes = bytesOf(withZero);
  EXPECT_FALSE(isRejectedPicture(bytes.data(), static_cast<std::int32_t>(bytes.size())));
}

// The text is stretched to size before the length goes in, since the header text alone may end
// before that field. A recordedLength other than size gives a file that was extended after it was
// written.
std::vector<std::uint8_t> ownFile(const std::string& header, std::int32_t recordedLength, std::size_t size) {
  std::vector<std::uint8_t> bytes = bytesOf(header);
  bytes.resize(size, '\n');
  std::memcpy(bytes.data() + OwnFileLayout::kFileLengthAt, &recordedLength, 4);
  return bytes;
}

const std::string kOwn12 = std::string(OwnFileLayout::kHeader12) + OwnFileLayout::kWriterTag;
const std::string kOwn14 = std::string(OwnFileLayout::kHeader14) + OwnFileLayout::kWriterTag;

TEST(FormatRecognition, OwnFilesCarryTheTagAndTheirLength) {
  std::string otherTag = kOwn12;
  // Changing the character in place keeps every offset and the recorded length right, so the tag
  // alone makes this file foreign.
  ++otherTag[OwnFileLayout::kSignatureSize - 2];  // the tag's last character
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool own;
  } cases[] = {
      {"1.2", ownFile(kOwn12, 300, 300), true},
      {"1.4", ownFile(kOwn14, 300, 300), true},
      {"extended elsewhere", ownFile(kOwn12, 300, 420), false},
      {"other version", ownFile(std::string("%PDF-1.3\n") + OwnFileLayout::kWriterTag, 300, 300), false},
      {"other tag", ownFile(otherTag, 300, 300), false},
      {"too short", bytesOf(kOwn12.substr(0, OwnFileLayout::kHeaderSize + 5)), false},
  };
  for (const auto& c : cases) {
    test::HostManagedFile file(u"own.pdf", c.bytes);
    test::OpenHostFile open(file.name());
    EXPECT_EQ(isOwnPdf(open.handle()), c.own) << c.name;
  }
}

TEST(FormatRecognition, OwnFileCheckRestoresThePosition) {
  test::HostManagedFile file(u"own.pdf", ownFile(kOwn12, 100, 100));
  test::OpenHostFile open(file.name());
  ASSERT_TRUE(isOwnPdf(open.handle()));
  // Seeking by 0 from the current position reports it without moving. The check leaves the file
  // just behind the signature, so code that then wants the file from its beginning must seek
  // there.
  EXPECT_EQ(HostFileSeek(open.handle(), 0, kSeekCurrent), static_cast<std::int32_t>(OwnFileLayout::kSignatureSize));
}

}  // namespace
}  // namespace pdffilter
