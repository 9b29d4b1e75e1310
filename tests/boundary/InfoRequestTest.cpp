/*
 * Checks what the info request reports about a document's page, first by calling it on host
 * records and then through the command-line program. Most request tests build a small file in
 * memory and pass it to a helper that fills the records, makes the call and copies the fields out,
 * so a test compares plain numbers. Expected image sizes come from a separate formula for padded
 * rows. The later tests run the built program in a shell, to save files for the request to read or
 * to compare its printed answer, including for files larger than 32-bit positions can reach.
 */
#include <gtest/gtest.h>

#include <array>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/HostRecords.h"
#include "base/OwnFileLayout.h"
#include "base/Result.h"
#include "boundary/Requests.h"
#include "host/kit/InfoRequestRecords.h"
#include "pdfread/PdfFileBuilder.h"
#include "support/HostFiles.h"
#include "support/ShellCommand.h"
#include "support/TestPaths.h"

namespace pdffilter {
namespace {

using test::bytesOf;
using test::PdfFileBuilder;

// A plain copy of the fields, needed because the host records they come from are destroyed when
// the helper returns.
struct Answer {
  std::int32_t result;
  std::int32_t format, width, height, bits, imageSize, currentPage, pageCount, xResolution, yResolution, word100;
  std::int32_t pageOption, optionFlags;
};

// The defaults make one point one pixel and request no depth. Tests name just the members they
// change, and C++ wants those in the order declared here.
struct Ask {
  std::int32_t page = 1;
  std::int32_t x = 72, y = 72;
  std::int32_t bits = 0;
  const char* password = "";
};

// Asks about bytes held as a host-managed file (so they are spooled to a
// temporary copy) and checks that the copy is gone afterwards.
Answer ask(const std::vector<std::uint8_t>& bytes, const Ask& a = {}) {
  // Declared first and so destroyed last: the folder outlives the file and the records that are
  // used with it.
  test::ScratchTempFolder temp;
  test::HostManagedFile file(u"asked.pdf", bytes);
  host::InfoRequestRecords records(file.name());
  records.setPage(a.page);
  records.setResolution(a.x, a.y);
  records.setRequestedBits(a.bits);
  records.setPassword(a.password);
  EXPECT_TRUE(records.open());
  // The fields are copied after a failure too, so a test has to look at result before it trusts
  // the others.
  Answer out{};
  out.result = infoRequest(records.request().data());
  const host::HostRecord& info = records.info();
  out.format = info.get<FileInfoRecord::format>();
  out.width = info.get<FileInfoRecord::width>();
  out.height = info.get<FileInfoRecord::height>();
  out.bits = info.get<FileInfoRecord::bitsPerPixel>();
  out.imageSize = info.get<FileInfoRecord::imageSize>();
  out.currentPage = info.get<FileInfoRecord::currentPage>();
  out.pageCount = info.get<FileInfoRecord::pageCount>();
  out.xResolution = info.get<FileInfoRecord::xResolution>();
  out.yResolution = info.get<FileInfoRecord::yResolution>();
  out.word100 = info.get<FileInfoRecord::word100>();
  // Read from the page options rather than the info record: the request writes the page it settled
  // on back to where the caller asked for it.
  out.pageOption = records.pageOptions().get<PageOptions::pageNumber>();
  out.optionFlags = records.request().get<FilterFileInfo::optionFlags>();
  EXPECT_TRUE(test::temporaryFiles("tmp").empty()) << "the temporary copy is removed";
  return out;
}

std::vector<std::uint8_t> pdf(const std::string& pageEntries, int pages = 1) {
  return bytesOf(test::simplePdf(pages, pageEntries));
}

// Bytes of a bitmap whose rows are padded to a multiple of four. Adding 31 bits before the shift
// and then clearing the two low bits rounds a row up. The arithmetic is 32-bit, so the helper
// suits only sizes whose row bits and total fit.
std::int32_t imageSize(std::int32_t bits, std::int32_t width, std::int32_t height) {
  return (((bits * width + 31) >> 3) & ~3) * height;
}

// A page of 612 by 792 points is 8.5 by 11 inches, so at 100 dots per inch it has 850 by 1100
// pixels before it is turned. Asking for page 2 of 3 keeps the current page distinct from both the
// default and the count.
TEST(InfoRequest, DescribesAPdfPage) {
  Answer a = ask(pdf("/MediaBox [0 0 612 792] /Rotate 90", 3), {.page = 2, .x = 100, .y = 100});
  ASSERT_EQ(a.result, 1);
  EXPECT_EQ(a.format, FileInfoRecord::kFormatPdf);
  EXPECT_EQ(a.width, 1100);  // rotated a quarter turn: width and height exchanged
  EXPECT_EQ(a.height, 850);
  EXPECT_EQ(a.bits, 24);
  EXPECT_EQ(a.imageSize, imageSize(24, 1100, 850));
  EXPECT_EQ(a.currentPage, 2);
  EXPECT_EQ(a.pageCount, 3);
  EXPECT_EQ(a.xResolution, 100);
  EXPECT_EQ(a.yResolution, 100);
  EXPECT_EQ(a.word100, 4);
  EXPECT_EQ(a.optionFlags & 1, 1);

  // A half turn leaves the sides where they are. 11 inches at 50 dots per inch give the height of
  // 550.
  Answer upright = ask(pdf("/MediaBox [0 0 612 792] /Rotate 180"), {.x = 100, .y = 50});
  EXPECT_EQ(upright.width, 850);
  EXPECT_EQ(upright.height, 550);
}

// A page turned a quarter either way is reported on its side; the reader
// brings -90 to 270 and 450 to 90 first.  Unequal resolutions show that the
// rounded sizes are exchanged, not the resolutions.
TEST(InfoRequest, QuarterTurnsExchangeWidthAndHeight) {
  // The upright page has 850 by 550 pixels. Exchanging the resolutions instead of the rounded
  // sizes would give a turned page 792 points at 100 and 612 at 50, that is 1100 by 425 rather
  // than 550 by 850. An angle of 45 is no quarter turn and counts as upright.
  struct Case {
    const char* rotate;
    std::int32_t width, height;
  } cases[] = {{"0", 850, 550},   {"90", 550, 850},  {"180", 850, 550}, {"270", 550, 850},
               {"-90", 550, 850}, {"450", 550, 850}, {"45", 850, 550}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rotate);
    Answer a = ask(pdf(std::string("/MediaBox [0 0 612 792] /Rotate ") + c.rotate), {.x = 100, .y = 50});
    ASSERT_EQ(a.result, 1);
    EXPECT_EQ(a.width, c.width);
    EXPECT_EQ(a.height, c.height);
    EXPECT_EQ(a.imageSize, imageSize(24, c.width, c.height));
  }
}

TEST(InfoRequest, RoundsAnExactHalfDown) {
  // The widths are text so that they reach the file exactly as written. At 72 dots per inch the
  // point value is the pixel value before rounding: 850.5 falls to 850, 850.51 rises to 851. A
  // width of zero is still answered with success.
  struct Case {
    const char* width;
    std::int32_t pixels;
  } cases[] = {{"850.5", 850}, {"850.51", 851}, {"850.49", 850}, {"0.6", 1}, {"0", 0}};
  for (const auto& c : cases) {
    Answer a = ask(pdf(std::string("/MediaBox [0 0 ") + c.width + " 100]"));
    ASSERT_EQ(a.result, 1);
    EXPECT_EQ(a.width, c.pixels) << c.width;
  }
}

// A page whose sides, rows, pixel count or image bytes the record's int32
// fields cannot hold is refused, never answered with a wrapped or held
// size; one just within them is answered.
TEST(InfoRequest, PagesTooLargeForTheRecordAreRefused) {
  const std::string ps = "%!PS-Adobe-3.0\n%%Pages: 1\n%%BoundingBox: 0 0 ";
  const std::string eps = "%!PS-Adobe-3.0 EPSF-3.0\n%%Pages: 1\n%%BoundingBox: 0 0 ";
  const std::string end = "\n%%EndComments\nshowpage\n" + std::string(40, ' ');
  // The PDF rows from "image bytes" on each meet one limit of 2147483647. 30000 pixels at 24 bits
  // make rows of 90000 bytes, and 30000 rows need 2700000000. 50000 by 50000 is 2500000000 pixels,
  // though at one bit the image takes just 312600000 bytes. A row of 2147483640 bits passes the
  // limit once 31 is added for padding.
  struct Case {
    const char* name;
    std::vector<std::uint8_t> file;
    std::int32_t bits;
    std::int32_t result, width, height;
  } cases[] = {
      {"pdf of 1e9 points", pdf("/MediaBox [0 0 1000000000 1000000000]"), 0, kPageTooLarge, 0, 0},
      {"ps box of int32 points", bytesOf(ps + "2147483647 2147483647" + end), 0, kPageTooLarge, 0, 0},
      {"eps box of int32 points", bytesOf(eps + "2147483647 2147483647" + end), 0, kPageTooLarge, 0, 0},
      {"image bytes", pdf("/MediaBox [0 0 30000 30000]"), 24, kPageTooLarge, 0, 0},
      {"pixel count", pdf("/MediaBox [0 0 50000 50000]"), 1, kPageTooLarge, 0, 0},
      {"row bits", pdf("/MediaBox [0 0 2147483640 1]"), 1, kPageTooLarge, 0, 0},
      {"one bit fits", pdf("/MediaBox [0 0 30000 30000]"), 1, 1, 30000, 30000},
      {"just fits", pdf("/MediaBox [0 0 16384 10922]"), 24, 1, 16384, 10922},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Answer a = ask(c.file, {.bits = c.bits});
    EXPECT_EQ(a.result, c.result);
    // For a refused page the return code is the whole answer; the zeros in its row are not
    // compared.
    if (c.result != 1) continue;
    EXPECT_EQ(a.width, c.width);
    EXPECT_EQ(a.height, c.height);
    EXPECT_EQ(a.imageSize, imageSize(a.bits, c.width, c.height));
  }
}

// A page past the end becomes the last one, zero or a negative page the first. The option is
// checked as well as the info record, so that a caller reading either sees the page that was
// described.
TEST(InfoRequest, ClampsThePageAndWritesItBack) {
  struct Case {
    std::int32_t asked, current;
  } cases[] = {{9, 4}, {4, 4}, {0, 1}, {-3, 1}};
  for (const auto& c : cases) {
    Answer a = ask(pdf("", 4), {.page = c.asked});
    ASSERT_EQ(a.result, 1);
    EXPECT_EQ(a.currentPage, c.current);
    EXPECT_EQ(a.pageOption, c.current);
  }
}

TEST(InfoRequest, RequestedDepthIsReported) {
  Answer a = ask(pdf("/MediaBox [0 0 1001 10]"), {.bits = 1});
  ASSERT_EQ(a.result, 1);
  EXPECT_EQ(a.bits, 1);
  // 1001 bits and 31 make 1032, or 129 bytes, cut to 128 as the next lower multiple of four; ten
  // rows take 1280.
  EXPECT_EQ(a.imageSize, 1280);
}

// A file as the module's writer lays it out: the tag line and the block
// whose recorded length is the file's, one page showing the image Im1.
std::vector<std::uint8_t> ownFile(const std::string& image, const std::string& procSet, int lengthDelta = 0) {
  // The fields behind the tag start as zeros and keep their place. The length can be filled in
  // later without moving an object, which would break the offsets in the cross-reference section.
  std::string block = std::string(OwnFileLayout::kHeader14) + OwnFileLayout::kWriterTag +
                      std::string(OwnFileLayout::kFieldsSize, '\0') + "\n";
  PdfFileBuilder b(block);
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.object(2, "<< /Type /Pages /Count 1 /Kids [3 0 R] >>");
  b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] /Resources << /ProcSet " + procSet +
                  " /XObject << /Im1 4 0 R >> >> /Contents 5 0 R >>");
  b.object(4, image + " stream\nxxxx\nendstream");
  b.object(5, "<< /Length 0 >> stream\n\nendstream");
  b.section("/Size 6 /Root 1 0 R");
  std::string bytes = b.bytes();
  // The length is known only once the last section is written. A lengthDelta other than zero
  // records a wrong one, as in a file that another program has extended.
  std::int32_t length = static_cast<std::int32_t>(bytes.size()) + lengthDelta;
  std::memcpy(&bytes[OwnFileLayout::kFileLengthAt], &length, 4);
  return bytesOf(bytes);
}

TEST(InfoRequest, OwnFilesReportTheDepthOfTheirImage) {
  const std::string image = "<< /Type /XObject /Subtype /Image /Length 4 /Width 1 /Height 1 /BitsPerComponent ";
  // With nothing requested, the image's bits and the procedure set decide: 8 bits are 24 for
  // ImageC and 8 for ImageB. Two bits are reported as 4, and 16 bits as 24. A requested depth goes
  // before the image's own. Where the recorded length is wrong or the image names no depth, the
  // answer is 24 as for a foreign PDF.
  struct Case {
    const char* name;
    std::vector<std::uint8_t> file;
    std::int32_t requested, bits;
  } cases[] = {
      {"colour", ownFile(image + "8 >>", "[/PDF /ImageC]"), 0, 24},
      {"gray", ownFile(image + "8 >>", "[/PDF /ImageB]"), 0, 8},
      {"two bits", ownFile(image + "2 >>", "[/PDF /ImageB]"), 0, 4},
      {"four bits", ownFile(image + "4 >>", "[/PDF /ImageB]"), 0, 4},
      {"one bit", ownFile(image + "1 >>", "[/PDF /ImageB]"), 0, 1},
      {"sixteen bits", ownFile(image + "16 >>", "[/PDF /ImageB]"), 0, 24},
      {"depth requested", ownFile(image + "1 >>", "[/PDF /ImageB]"), 8, 8},
      {"extended elsewhere", ownFile(image + "1 >>", "[/PDF /ImageB]", 5), 0, 24},
      {"no depth", ownFile("<< /Length 4 >>", "[/PDF /ImageB]"), 0, 24},
  };
  for (const auto& c : cases) {
    Answer a = ask(c.file, {.bits = c.requested});
    ASSERT_EQ(a.result, 1) << c.name;
    EXPECT_EQ(a.bits, c.bits) << c.name;
  }
  // A file from elsewhere with the same page is not asked for its depth.
  std::vector<std::uint8_t> foreign = ownFile(image + "1 >>", "[/PDF /ImageB]");
  // The tag is replaced by as many bytes, so the object offsets and the recorded length still hold
  // and the tag alone decides. The same image in a file with the right tag is reported as 1 bit.
  std::memcpy(foreign.data() + OwnFileLayout::kHeaderSize, "%other-file-xx", OwnFileLayout::kTagSize);
  EXPECT_EQ(ask(foreign).bits, 24);
}

std::vector<std::uint8_t> fixture(const char* name) { return test::readWholeFile(test::fixturePath(name)); }

// The output is thrown away, so just the status tells how the program fared; 0 is success.
int runProgram(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// Pages written by the module's own writer (through the save command) show
// one image; the info request reports its depth as the bitmap's.
TEST(InfoRequest, DepthOfPagesWrittenByTheModule) {
  test::ScratchTempFolder temp;
  std::string folder = temp.path();
  test::writeWholeFile(folder + "/b.pbm", bytesOf(std::string("P4 8 2\n\x55\xAA", 9)));
  // The length is given, 11 header bytes and 4 samples, because the first sample is zero and would
  // otherwise end the text there.
  test::writeWholeFile(folder + "/g.pgm", bytesOf(std::string("P5 2 2 255\n\x00\x40\x80\xFF", 15)));
  test::writeWholeFile(folder + "/c.ppm", bytesOf("P6 2 1 255\n" + std::string("\x10\x20\x30\x40\x50\x60", 6)));
  struct Case {
    std::string image, options;
    std::int32_t bits;
  } cases[] = {
      {folder + "/b.pbm", "", 1},
      {test::fixturePath("pdf/gray2.png"), "", 4},
      {test::fixturePath("pdf/gray4.png"), "", 4},
      {folder + "/g.pgm", "", 8},
      {folder + "/c.ppm", "", 24},
      {folder + "/g.pgm", "--bits 24", 24},
      {folder + "/c.ppm", "--text ascii85 --owner-password o --128", 24},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.image + " " + c.options);
    std::string out = folder + "/saved.pdf";
    // A new file each time: the command adds pages to a file the module wrote.
    std::remove(out.c_str());
    // Paths stand in single quotes for the shell, and the closing space lets further options be
    // added directly.
    const std::string save = "'" + test::binPath("pdffilter") + "' save '" + c.image + "' -o '" + out + "' ";
    ASSERT_EQ(runProgram(save + c.options), 0);
    // The same image appended is a page of the same depth.
    const bool encrypted = c.options.find("password") != std::string::npos;
    // The encrypted file is saved once and not appended to, which is why one page is expected of
    // it below and two of the others.
    if (!encrypted) {
      ASSERT_EQ(runProgram(save + "--append " + c.options), 0);
    }
    const int pages = encrypted ? 1 : 2;
    for (int page = 1; page <= pages; ++page) {
      // Fresh records for each page, so that nothing the first answer wrote can pass for the
      // second. No password is set, even for the file saved with an owner password: that file must
      // open without one.
      host::InfoRequestRecords records(test::widen(out));
      records.setPage(page);
      ASSERT_TRUE(records.open());
      ASSERT_EQ(infoRequest(records.request().data()), 1) << "page " << page;
      EXPECT_EQ(records.info().get<FileInfoRecord::bitsPerPixel>(), c.bits) << "page " << page;
      EXPECT_EQ(records.info().get<FileInfoRecord::pageCount>(), pages);
    }
  }
}

TEST(InfoRequest, FailuresLeaveNoTemporaryCopy) {
  // It begins like PostScript but holds exactly two picture tokens after its first one, so it is
  // refused with the same code as a file without a signature.
  std::vector<std::uint8_t> picture = bytesOf("%!PS\n/dopic { } def\n/picstr 10 string def\n" + std::string(100, ' '));
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* password;
    std::int32_t result;
  } cases[] = {
      {"encrypted, no password", fixture("pdf/tree-r3.pdf"), "", -721},
      {"encrypted, wrong password", fixture("pdf/tree-r2.pdf"), "guess", -722},
      {"encrypted, user password", fixture("pdf/tree-r2.pdf"), "user", 1},
      {"picture file", picture, "", -9},
      {"too short", bytesOf("%PDF-1.4\n"), "", -7},
      {"no signature", bytesOf(std::string(200, 'x')), "", -9},
      {"unreadable PDF", bytesOf("%PDF-1.4\n" + std::string(200, 'x')), "", -728},
  };
  // That no copy is left behind is checked inside the helper, for the failing cases as for the one
  // that succeeds.
  for (const auto& c : cases) {
    Answer a = ask(c.bytes, {.password = c.password});
    EXPECT_EQ(a.result, c.result) << c.name;
  }
}

TEST(InfoRequest, AFileGivenByPathIsReadInPlace) {
  test::ScratchTempFolder temp;
  std::string path = test::fixturePath("pdf/gs-two-pages.pdf");
  host::InfoRequestRecords records(test::widen(path));
  records.setPage(2);
  ASSERT_TRUE(records.open());
  ASSERT_EQ(infoRequest(records.request().data()), 1);
  EXPECT_EQ(records.info().get<FileInfoRecord::pageCount>(), 2);
  // 842 x 595 points at 150 dots per inch.
  EXPECT_EQ(records.info().get<FileInfoRecord::width>(), 1754);
  // No resolution is set, so the records' own 150 applies: 595 * 150 / 72 is 1239.58 and rounds
  // up, while 842 gives 1754.17 and rounds down.
  EXPECT_EQ(records.info().get<FileInfoRecord::height>(), 1240);
  EXPECT_TRUE(test::temporaryFiles("tmp").empty());
}

// Error output is joined to the normal output so that tests can search the failure message. If the
// pipe cannot be opened, status keeps the caller's value, so one set to -1 beforehand reads as a
// failure. The status is what pclose returns, not a bare exit code, and is good for comparing with
// zero.
std::string runCli(const std::string& arguments, int* status) {
  std::string out;
  std::string command = "'" + test::binPath("pdffilter") + "' info " + arguments + " 2>&1";
  if (std::FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[1024];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    *status = pclose(pipe);
  }
  return out;
}

TEST(InfoCommand, PrintsTheRecordAsJsonOrTheFailure) {
  int status = -1;
  std::string tree = test::fixturePath("pdf/tree.pdf");
  std::string out = runCli("'" + tree + "' --page 2 --dpi 100,50", &status);
  EXPECT_EQ(status, 0);
  // The whole text is compared, so the order of the fields and the spacing are fixed too. A row of
  // 550 pixels at 24 bits has 1650 bytes, padded to 1652, and 850 rows make 1404200.
  EXPECT_EQ(out,
            "{\"format\": " + std::to_string(FileInfoRecord::kFormatPdf) +
                ", \"kind\": \"pdf\", \"width\": 550, \"height\": 850, \"bitsPerPixel\": 24, \"imageSize\": 1404200, "
                "\"currentPage\": 2, \"pageCount\": 4, \"xResolution\": 100, \"yResolution\": 50, \"encryption\": "
                "\"none\"}\n");
  out = runCli("'" + test::fixturePath("pdf/tree-r3.pdf") + "'", &status);
  EXPECT_NE(status, 0);
  EXPECT_NE(out.find("-721"), std::string::npos) << out;
  out = runCli("'" + test::fixturePath("pdf/tree-r3.pdf") + "' --password user --bits 8", &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(out.find("\"bitsPerPixel\": 8,"), std::string::npos) << out;
  EXPECT_NE(out.find("\"width\": 1240,"), std::string::npos) << out;  // 595.3 points at 150

  test::ScratchFolder folder;
  const std::string huge = folder.write("huge.pdf", test::simplePdf(1, "/MediaBox [0 0 1000000000 1000000000]"));
  out = runCli("'" + huge + "'", &status);
  EXPECT_NE(status, 0);
  EXPECT_NE(out.find("too large"), std::string::npos) << out;
  // A refused page must not print a partial record next to its message.
  EXPECT_EQ(out.find("imageSize"), std::string::npos) << out;
}

// Files past 2 and 4 GiB (holes, so that they cost nothing): a PDF file is
// read whole, named by its path or by a name in the current folder, and a
// page whose objects lie past 4 GiB renders; a PostScript file is measured
// from its comments, as the interpreter reads it.
TEST(InfoCommand, FilesPastTwoAndFourGibibytesAreReadWhole) {
  // Held in 64 bits because the multiples below do not fit a 32-bit int.
  constexpr std::int64_t kGiB = std::int64_t{1} << 30;
  test::ScratchFolder folder;
  if (const std::string why = test::sparseFilesRefused(folder); !why.empty()) GTEST_SKIP() << why;
  const std::string pdfPath = folder.write("big.pdf", test::simplePdf(2, "/MediaBox [0 0 300 400]"));
  ASSERT_TRUE(test::extendSparse(pdfPath, 2 * kGiB + 200 * 1000 * 1000));
  // Here the hole lies between the head and the tail, so the tail's objects have offsets too large
  // for 32 bits. In big.pdf the content comes first and the hole follows it.
  const test::SparsePdf far =
      test::SparsePdf::twoPages(4 * kGiB + 1950, test::SparsePdf::Hole::InComment, test::SparsePdf::Section::Classic);
  ASSERT_TRUE(test::writeSparse(folder.file("far.pdf"), far.head, far.tailAt, far.tail));
  const std::vector<std::uint8_t> psBytes = test::readWholeFile(test::fixturePath("render/letter2.ps"));
  const std::string ps(psBytes.begin(), psBytes.end());
  const std::string psPath = folder.write("big.ps", ps);
  ASSERT_TRUE(test::extendSparse(psPath, 4 * kGiB + static_cast<std::int64_t>(ps.size())));
  // Changing to the folder first lets the bare file names be found; the paths work from there as
  // well.
  const std::string cli = "cd '" + folder.path() + "' && '" + test::binPath("pdffilter") + "' ";
  for (const std::string& name : {pdfPath, std::string("big.pdf"), std::string("far.pdf")}) {
    test::CommandOutput out = test::runShell(cli + "info '" + name + "' --dpi 72 2>&1");
    EXPECT_EQ(out.status, 0) << name << ": " << out.text;
    EXPECT_NE(out.text.find("\"width\": 300, \"height\": 400,"), std::string::npos) << name << ": " << out.text;
    EXPECT_NE(out.text.find("\"pageCount\": 2,"), std::string::npos) << name << ": " << out.text;
  }
  // The first page of far.pdf fills the square from 50 to 150 points.
  test::CommandOutput render = test::runShell(cli + "render far.pdf --dpi 72 --bits 24 -o far.ppm 2>&1");
  ASSERT_EQ(render.status, 0) << render.text;
  const std::vector<std::uint8_t> image = test::readWholeFile(folder.file("far.ppm"));
  const std::string header = "P6\n300 400\n255\n";
  ASSERT_GT(image.size(), header.size());
  // The pixel offsets below count from the end of this header, so a header of another form has to
  // stop the test here.
  ASSERT_EQ(std::string(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(header.size())), header);
  // Rows run from the top, three bytes to a pixel without padding. Row 300 of 400 is therefore 100
  // points above the bottom edge, inside the square, and row 100 is 300 points above it, outside.
  auto pixel = [&](int x, int y) {
    const std::size_t at = header.size() + 3 * (static_cast<std::size_t>(y) * 300 + static_cast<std::size_t>(x));
    return std::array<int, 3>{image[at], image[at + 1], image[at + 2]};
  };
  EXPECT_EQ(pixel(100, 300), (std::array<int, 3>{0, 0, 255})) << "inside the square";
  EXPECT_EQ(pixel(200, 100), (std::array<int, 3>{255, 255, 255})) << "outside it";
  for (const std::string& name : {psPath, std::string("big.ps")}) {
    test::CommandOutput measured = test::runShell(cli + "info '" + name + "' --dpi 72 2>&1");
    EXPECT_EQ(measured.status, 0) << measured.text;
    EXPECT_NE(measured.text.find("\"width\": 612, \"height\": 792,"), std::string::npos) << measured.text;
    EXPECT_NE(measured.text.find("\"pageCount\": 2,"), std::string::npos) << measured.text;
  }
  // One whose header leaves its pages and box to a trailer past what the
  // host's 32-bit positions reach is refused, not measured as a letter page
  // of one.
  const std::string deferredHead =
      "%!PS-Adobe-3.0\n%%Pages: (atend)\n%%BoundingBox: (atend)\n%%EndComments\n%%Page: 1 1\nshowpage\n";
  const std::string deferredTail = "\n%%Trailer\n%%Pages: 3\n%%BoundingBox: 0 0 200 100\n%%EOF\n";
  ASSERT_TRUE(test::writeSparse(folder.file("deferred.ps"), deferredHead, 4 * kGiB + 10, deferredTail));
  test::CommandOutput deferred = test::runShell(cli + "info deferred.ps --dpi 72 2>&1");
  EXPECT_NE(deferred.status, 0) << deferred.text;
  EXPECT_NE(deferred.text.find("too large"), std::string::npos) << deferred.text;
  // Below 2 GiB the trailer is read.
  ASSERT_TRUE(test::writeSparse(folder.file("near.ps"), deferredHead, 100000, deferredTail));
  test::CommandOutput reached = test::runShell(cli + "info near.ps --dpi 72 2>&1");
  EXPECT_EQ(reached.status, 0) << reached.text;
  // The head holds a single page comment, so a count of 3 can only have come from the trailer.
  EXPECT_NE(reached.text.find("\"pageCount\": 3,"), std::string::npos) << reached.text;
}

// The answer names the file's encryption as the reader finds it: files of
// every revision, qpdf's AES files among them.
TEST(InfoCommand, NamesTheEncryptionMethod) {
  test::ScratchFolder folder;
  struct Case {
    std::string file;
    const char* password;
    const char* method;
  };
  std::vector<Case> cases = {
      {test::fixturePath("pdf/tree.pdf"), "", "none"},
      {test::fixturePath("pdf/tree-r2.pdf"), "user", "rc4-40"},
      {test::fixturePath("pdf/tree-r3.pdf"), "owner", "rc4-128"},
  };
  // The AES files are made on the spot, and without qpdf those two cases are left out while the
  // fixtures are still checked.
  if (test::runShell("command -v qpdf").status == 0) {
    for (const auto& [how, method] : {std::pair{"128 --use-aes=y", "aes-128"}, std::pair{"256", "aes-256"}}) {
      const std::string file = folder.file(std::string(method) + ".pdf");
      const auto made = test::runShell("qpdf --encrypt u o " + std::string(how) + " -- '" +
                                       test::fixturePath("pdf/tree.pdf") + "' '" + file + "'");
      ASSERT_EQ(made.status, 0) << made.text;
      cases.push_back({file, "u", method});
    }
  }
  for (const Case& c : cases) {
    int status = -1;
    const std::string out = runCli("'" + c.file + "' --password '" + c.password + "'", &status);
    EXPECT_EQ(status, 0) << out;
    // The closing brace is part of the text searched for, which makes the encryption the last
    // field. The fixtures open with a user password in one case and an owner password in another,
    // so either kind has to serve.
    EXPECT_NE(out.find(std::string(", \"encryption\": \"") + c.method + "\"}"), std::string::npos) << out;
  }
}

}  // namespace
}  // namespace pdffilter
