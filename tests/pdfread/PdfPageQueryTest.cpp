#include "pdfread/PdfPageQuery.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "pdfread/PdfFileBuilder.h"
#include "pdfread/XRefTable.h"
#include "support/HostFiles.h"
#include "support/TestPaths.h"

namespace pdffilter {
namespace {

using test::PdfFileBuilder;
using test::ScratchFolder;

struct Query {
  std::int32_t result;
  PdfPageInfo info;
};

Query query(const std::string& path, std::int32_t page = 1, std::int32_t rx = 72, std::int32_t ry = 72,
            bool crop = false, const char* password = nullptr, std::int32_t bits = 0) {
  Query q{};
  q.info.bitsPerPixel = bits;
  q.result = queryPdfPage(path.c_str(), &q.info, rx, ry, page, password, crop);
  EXPECT_EQ(openTablesOnThisThread(), 0) << "the query closes its document";
  return q;
}

TEST(PdfPageQuery, MeasuresThePageAtTheResolutions) {
  ScratchFolder files;
  std::string letter = files.write("letter.pdf", test::simplePdf(1, "/MediaBox [0 0 612 792]"));
  // 612 points are 8.5 inches and 792 are 11, so 8.5 * 200 = 1700 and 11 * 100 = 1100. Unequal
  // resolutions would expose an exchange of the axes.
  Query q = query(letter, 1, 200, 100);
  ASSERT_EQ(q.result, 1);
  EXPECT_EQ(q.info.pageCount, 1);
  EXPECT_FLOAT_EQ(q.info.width, 1700);
  EXPECT_FLOAT_EQ(q.info.height, 1100);
  EXPECT_EQ(q.info.rotation, 0);

  // Corners given in reverse still yield a positive size. The rotation is reported but not
  // applied: a swapped page would measure 2200 by 850 here.
  std::string reversed = files.write("reversed.pdf", test::simplePdf(1, "/MediaBox [612 792 0 0] /Rotate 90"));
  q = query(reversed, 1, 200, 100);
  ASSERT_EQ(q.result, 1);
  EXPECT_FLOAT_EQ(q.info.width, 1700);
  EXPECT_FLOAT_EQ(q.info.height, 1100);
  EXPECT_EQ(q.info.rotation, 90);  // no swap here
}

TEST(PdfPageQuery, CropBoxGivesTheSizeOnlyWhenAskedButAlwaysTheOrigin) {
  ScratchFolder files;
  std::string path = files.write("crop.pdf", test::simplePdf(1, "/MediaBox [0 0 612 792] /CropBox [36 36 576 756]"));
  // The crop box measures 576 - 36 = 540 by 756 - 36 = 720.
  Query cropped = query(path, 1, 72, 72, true);
  ASSERT_EQ(cropped.result, 1);
  EXPECT_FLOAT_EQ(cropped.info.width, 540);
  EXPECT_FLOAT_EQ(cropped.info.height, 720);
  EXPECT_FLOAT_EQ(cropped.info.cropOriginX, 36);
  EXPECT_FLOAT_EQ(cropped.info.cropOriginY, 36);
  Query media = query(path, 1, 72, 72, false);
  EXPECT_FLOAT_EQ(media.info.width, 612);
  EXPECT_FLOAT_EQ(media.info.height, 792);
  EXPECT_FLOAT_EQ(media.info.cropOriginX, 36);

  // A crop box flat in one direction leaves that direction to the media box.
  std::string flat = files.write("flat.pdf", test::simplePdf(1, "/MediaBox [0 0 612 792] /CropBox [0 10 100 10]"));
  // The box [0 10 100 10] is 100 wide and 0 high, so the width comes from it and the height from
  // the media box, while its lower edge still sets the origin.
  Query partial = query(flat, 1, 72, 72, true);
  EXPECT_FLOAT_EQ(partial.info.width, 100);
  EXPECT_FLOAT_EQ(partial.info.height, 792);
  EXPECT_FLOAT_EQ(partial.info.cropOriginY, 10);
}

TEST(PdfPageQuery, ClampsThePageNumber) {
  ScratchFolder files;
  PdfFileBuilder b;
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.object(2, "<< /Type /Pages /Count 3 /Kids [3 0 R 4 0 R 5 0 R] >>");
  // The pages are 100, 200 and 300 wide, so the width tells which page was measured.
  for (int i = 0; i < 3; ++i)
    b.object(3 + i, "<< /Type /Page /MediaBox [0 0 " + std::to_string(100 * (i + 1)) + " 72] >>");
  b.section("/Size 6 /Root 1 0 R");
  std::string path = files.write("three.pdf", b.bytes());
  // Numbers below 1 select the first page and numbers past the count the last: -5 gives width 100
  // and 9 gives 300.
  struct Case {
    std::int32_t page;
    float width;
  } cases[] = {{0, 100}, {-5, 100}, {1, 100}, {2, 200}, {3, 300}, {9, 300}};
  for (const auto& c : cases) {
    Query q = query(path, c.page);
    ASSERT_EQ(q.result, 1);
    EXPECT_EQ(q.info.pageCount, 3);
    EXPECT_FLOAT_EQ(q.info.width, c.width) << c.page;
  }
}

// A one-page file whose only XObject is the given image dictionary. The stream data is always the
// four bytes xyzw, so the dictionary has to say Length 4. They are not valid deflate data either,
// so the depth in the filtered case has to come from the dictionary.
std::string imagePage(const std::string& imageDictionary, const std::string& procSet) {
  PdfFileBuilder b;
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.object(2, "<< /Type /Pages /Count 1 /Kids [3 0 R] >>");
  b.object(3, "<< /Type /Page /Resources << /XObject << /Im1 4 0 R >> /ProcSet " + procSet + " >> >>");
  b.object(4, imageDictionary + " stream\nxyzw\nendstream");
  b.section("/Size 5 /Root 1 0 R");
  return b.bytes();
}

TEST(PdfPageQuery, DetectsTheDepthOfASingleImageOnlyWhenAsked) {
  ScratchFolder files;
  struct Case {
    const char* name;
    std::string image, procSet;
    std::int32_t in, out;
  } cases[] = {
      {"colour", "<< /Length 4 /BitsPerComponent 8 >>", "[/PDF /ImageC]", -1, 24},
      {"gray", "<< /Length 4 /BitsPerComponent 8 >>", "[/PDF /ImageB]", -1, 8},
      {"one bit", "<< /Length 4 /BitsPerComponent 1 >>", "[/PDF /ImageB]", -1, 1},
      {"two bits colour", "<< /Length 4 /BitsPerComponent 2 >>", "[/PDF /ImageC]", -1, 2},
      {"filtered", "<< /Length 4 /BitsPerComponent 4 /Filter /FlateDecode >>", "[/PDF]", -1, 4},
      {"no BitsPerComponent", "<< /Length 4 >>", "[/PDF /ImageC]", -1, -1},
      {"not asked", "<< /Length 4 /BitsPerComponent 8 >>", "[/PDF /ImageC]", 0, 0},
      {"LZW image", "<< /Length 4 /BitsPerComponent 8 /Filter /LZWDecode >>", "[/PDF /ImageC]", -1, 24},
      {"JBIG2 image", "<< /Length 4 /BitsPerComponent 1 /Filter /JBIG2Decode >>", "[/PDF /ImageB]", -1, 1},
      {"ImageC first", "<< /Length 4 /BitsPerComponent 8 >>", "[/ImageC]", -1, 8},
  };
  for (const auto& c : cases) {
    std::string path = files.write("image.pdf", imagePage(c.image, c.procSet));
    Query q = query(path, 1, 72, 72, false, nullptr, c.in);
    ASSERT_EQ(q.result, 1) << c.name;
    EXPECT_EQ(q.info.bitsPerPixel, c.out) << c.name;
  }
}

TEST(PdfPageQuery, FileFaultsGiveTheirCodes) {
  ScratchFolder files;
  PdfPageInfo info{};
  // Called directly, since query can pass neither a null path nor a null info.
  EXPECT_EQ(queryPdfPage(nullptr, &info, 72, 72, 1, nullptr, false), -13);
  EXPECT_EQ(queryPdfPage("x.pdf", nullptr, 72, 72, 1, nullptr, false), -13);
  EXPECT_EQ(query(files.file("missing.pdf")).result, -728);
  EXPECT_EQ(query(files.write("text.pdf", std::string(2000, 'x'))).result, -728);
  EXPECT_EQ(query(files.write("empty.pdf", "")).result, -728);
  // A page tree without pages has no page to measure.
  PdfFileBuilder b;
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.object(2, "<< /Type /Pages /Count 0 /Kids [] >>");
  b.section("/Size 3 /Root 1 0 R");
  // The info starts zeroed, so the count of 0 below holds whether the query wrote it or left it
  // alone.
  Query none = query(files.write("nopages.pdf", b.bytes()));
  EXPECT_EQ(none.result, -728);
  EXPECT_EQ(none.info.pageCount, 0);
}

TEST(PdfPageQuery, JunkBeforeTheHeaderAndNameSpellings) {
  ScratchFolder files;
  std::string body = test::simplePdf(1, "/MediaBox [0 0 144 72]");
  // 600 bytes of junk leave the header within the searched kilobyte. The builder counted its
  // offsets from the header, so each is 600 short of the object's place in the file.
  Query junk = query(files.write("junk.pdf", std::string(600, '\n') + body));
  ASSERT_EQ(junk.result, 1);
  EXPECT_FLOAT_EQ(junk.info.width, 144);
  // The header beyond the searched kilobyte: offsets count from the first
  // byte and are all wrong, so the rebuild serves the file.
  Query late = query(files.write("late.pdf", std::string(1019, ' ') + body));
  ASSERT_EQ(late.result, 1);
  EXPECT_FLOAT_EQ(late.info.width, 144);

  // Names relative to the working folder, as the whole name changes case.
  files.write("lower.pdf", body);
  // One name is all lower case and the other all upper, so on a case-sensitive file system the
  // mixed spelling LoWeR.pdf is found only by lowering the whole name, and upper.pdf only by
  // raising it.
  files.write("UPPER.PDF", body);
  // The working folder belongs to the whole process and must be put back before the scratch folder
  // goes. The checks in between are EXPECTs, as a failing ASSERT would return before the restore.
  std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(files.path());
  EXPECT_EQ(query("LoWeR.pdf").result, 1);
  EXPECT_EQ(query("upper.pdf").result, 1);
  EXPECT_EQ(query("Other.pdf").result, -728);
  std::filesystem::current_path(before);
}

// A null password means none was given and yields -721 where one is needed; an empty string counts
// as a given password and yields -722 if it does not fit.
struct EncryptedCase {
  const char* file;
  const char* password;
  std::int32_t result;
};

// A crop box that reaches beyond the media box is cut to it, as pages are
// shown; one inside it stands as given, reversed or not.
TEST(PdfPageQuery, CropBoxesAreCutToTheMediaBox) {
  // At 100 per inch a point is 100/72 of a pixel, so 36 becomes 50. The second box runs from -36
  // to 300 and is cut to 0 to 300. The origin is the first corner as written: the reversed box
  // gives 576 * 100 / 72 = 800 and 756 * 100 / 72 = 1050, not its lower left.
  struct Case {
    const char* boxes;
    float width, height, originX, originY;
  } cases[] = {
      {"/MediaBox [0 0 460 345] /CropBox [0 0 460.799561 345.60022]", 460 * 100 / 72.0f, 345 * 100 / 72.0f, 0, 0},
      {"/MediaBox [0 0 612 792] /CropBox [-36 -36 300 900]", 300 * 100 / 72.0f, 792 * 100 / 72.0f, 0, 0},
      {"/MediaBox [0 0 612 792] /CropBox [36 36 576 756]", 540 * 100 / 72.0f, 720 * 100 / 72.0f, 50, 50},
      {"/MediaBox [0 0 612 792] /CropBox [576 756 36 36]", 540 * 100 / 72.0f, 720 * 100 / 72.0f, 800, 1050},
  };
  ScratchFolder files;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.boxes);
    Query q = query(files.write("crop.pdf", test::simplePdf(1, c.boxes)), 1, 100, 100, true);
    ASSERT_EQ(q.result, 1);
    EXPECT_NEAR(q.info.width, c.width, 1e-3);
    EXPECT_NEAR(q.info.height, c.height, 1e-3);
    EXPECT_NEAR(q.info.cropOriginX, c.originX, 1e-3);
    EXPECT_NEAR(q.info.cropOriginY, c.originY, 1e-3);
  }
}

// The password opens a file as its user's or its owner's; a wrong one is
// refused even where none is needed.
TEST(PdfPageQuery, EncryptedFilesNeedTheirPassword) {
  EncryptedCase cases[] = {
      {"tree-r2.pdf", nullptr, -721},      {"tree-r2.pdf", "wrong", -722},      {"tree-r2.pdf", "user", 1},
      {"tree-r2.pdf", "owner", 1},         {"tree-r2.pdf", "", -722},           {"tree-r3.pdf", nullptr, -721},
      {"tree-r3.pdf", "wrong", -722},      {"tree-r3.pdf", "user", 1},          {"tree-r3.pdf", "owner", 1},
      {"tree-r2-open.pdf", nullptr, 1},    {"tree-r3-open.pdf", nullptr, 1},    {"tree-r3-open.pdf", "owner", 1},
      {"tree-r3-open.pdf", "wrong", -722}, {"tree-r3-nomodify.pdf", "user", 1},
  };
  for (const auto& c : cases) {
    Query q = query(test::fixturePath(std::string("pdf/") + c.file), 2, 72, 72, false, c.password);
    EXPECT_EQ(q.result, c.result) << c.file << " " << (c.password ? c.password : "(none)");
    if (c.result == 1) {
      EXPECT_EQ(q.info.pageCount, 4);
      EXPECT_EQ(q.info.rotation, 90);
    }
  }
}

// A security handler the reader does not know, or a revision after those it
// knows: a password is asked for, and any given is refused.  The file
// otherwise opens with no password.
TEST(PdfPageQuery, UnknownSecurityHandlersAreRefused) {
  const std::string open = test::readText(test::fixturePath("pdf/tree-r3-open.pdf"));
  // The unchanged file opens without a password, so the refusals below come from the replaced
  // bytes.
  ASSERT_EQ(query(test::fixturePath("pdf/tree-r3-open.pdf")).result, 1);
  ScratchFolder files;
  // Each replacement is as long as the text it replaces, which keeps the offsets in the
  // cross-reference table right.
  for (auto [from, to] : {std::pair{"/Filter /Standard", "/Filter /Custom12"}, std::pair{"/R 3", "/R 7"}}) {
    SCOPED_TRACE(to);
    std::string bytes = open;
    // If the text is not in the fixture, find returns npos and replace throws, so the test fails
    // instead of querying an unchanged file.
    bytes.replace(bytes.find(from), std::string(from).size(), to);
    std::string path = files.write("locked.pdf", bytes);
    EXPECT_EQ(query(path).result, -721);
    EXPECT_EQ(query(path, 1, 72, 72, false, "secret").result, -722);
  }
}

// Files past 2 and 4 GiB are read whole, never as the part a 32-bit
// position reaches or the length it wraps to: a two-page file followed by a
// hole (no startxref at the end: the table is rebuilt, the hole stepped
// over without being read), and files whose objects, section and trailer
// lie past a hole, in a comment or in an image's data (a Length past
// 4 GiB), listed by a classic section or a stream.  A file beyond the
// reader's offsets (1 TiB) is refused as too large.
TEST(PdfPageQuery, FilesPastTwoAndFourGibibytesAreReadWhole) {
  constexpr std::int64_t kGiB = std::int64_t{1} << 30;
  ScratchFolder files;
  if (const std::string why = test::sparseFilesRefused(files); !why.empty()) GTEST_SKIP() << why;
  using test::SparsePdf;
  const std::string pages = test::simplePdf(2, "/MediaBox [0 0 500 200]");
  auto padded = [&](std::int64_t length) {
    return [&pages, length](const std::string& path) {
      std::FILE* file = std::fopen(path.c_str(), "wb");
      const bool written = file != nullptr && std::fwrite(pages.data(), 1, pages.size(), file) == pages.size();
      return file != nullptr && std::fclose(file) == 0 && written && test::extendSparse(path, length);
    };
  };
  auto tail = [](std::int64_t at, SparsePdf::Hole hole, SparsePdf::Section section) {
    return [=](const std::string& path) {
      const SparsePdf pdf = SparsePdf::twoPages(at, hole, section);
      return test::writeSparse(path, pdf.head, pdf.tailAt, pdf.tail);
    };
  };
  struct Case {
    const char* name;
    std::function<bool(const std::string&)> make;
    std::int32_t result;
    float firstWidth;
    std::int32_t firstDepth;  // the first page's image, as the load asks for it
    bool padded = false;      // zeros after the pages: the rebuild scans them
  } cases[] = {
      {"zeros past 2 GiB", padded(2 * kGiB + 200 * 1000 * 1000), 1, 500, -1, true},
      {"zeros to 4 GiB and a little", padded(4 * kGiB + 1950), 1, 500, -1, true},
      {"zeros past 4 GiB by 1 MiB", padded(4 * kGiB + (1 << 20)), 1, 500, -1, true},
      {"objects past 2 GiB", tail(2 * kGiB + 100, SparsePdf::Hole::InComment, SparsePdf::Section::Classic), 1, 300, -1},
      {"objects past 4 GiB", tail(4 * kGiB + 100, SparsePdf::Hole::InComment, SparsePdf::Section::Classic), 1, 300, -1},
      {"objects after a 4 GiB image", tail(4 * kGiB + 3, SparsePdf::Hole::InImage, SparsePdf::Section::Classic), 1, 300,
       8},
      {"a stream section past 4 GiB", tail(5 * kGiB, SparsePdf::Hole::InComment, SparsePdf::Section::Stream), 1, 300,
       -1},
      {"zeros to 1 TiB", padded(1024 * kGiB + 1), kFileTooLarge, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
#if defined(_WIN32)
    // Where the system cannot tell holes (Wine), a rebuild reads the zeros:
    // of the padded files only the one a 32-bit length wraps to 1,950 bytes.
    if (c.padded && std::string(c.name) != "zeros to 4 GiB and a little") continue;
#endif
    const std::string path = files.file("large.pdf");
    ASSERT_TRUE(c.make(path));
    for (std::int32_t page : {1, 2}) {
#if defined(_WIN32)
      if (c.padded && page == 1) continue;  // each opening reads 4 GiB there
#endif
      Query q = query(path, page, 72, 72, false, nullptr, -1);
      ASSERT_EQ(q.result, c.result);
      if (c.result != 1) break;
      EXPECT_EQ(q.info.pageCount, 2);
      EXPECT_EQ(q.info.bitsPerPixel, page == 1 ? c.firstDepth : -1);
      EXPECT_FLOAT_EQ(q.info.width, page == 1 ? c.firstWidth : 500);
      EXPECT_FLOAT_EQ(q.info.height, page == 1 && c.firstWidth == 300 ? 400 : 200);
    }
    std::filesystem::remove(path);
  }
}

}  // namespace
}  // namespace pdffilter
