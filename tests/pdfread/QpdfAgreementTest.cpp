// Files made by qpdf and Ghostscript, measured by the reader and described
// by qpdf: page counts, boxes and rotation agree.  Damaged copies of the
// same files are served by the rebuild or refused cleanly.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "pdfread/PageAttributes.h"
#include "pdfread/PdfCatalog.h"
#include "pdfread/PdfDocument.h"
#include "pdfread/PdfFileBuilder.h"
#include "pdfread/PdfPage.h"
#include "pdfread/PdfPageQuery.h"
#include "pdfread/PdfString.h"
#include "pdfread/XRefTable.h"
#include "support/HostFiles.h"
#include "support/TestPaths.h"

namespace pdffilter {
namespace {

// The command goes through the shell, so pipes and quoting work but paths must arrive quoted.
// Stderr and the exit status are dropped: a tool that is missing, or a pipe that cannot open,
// gives an empty string, which the tests read as "not installed".
std::string run(const std::string& command) {
  std::string out;
  if (std::FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
    char buffer[4096];
    // Appending by count keeps zero bytes, which matters when the output is a stream's binary
    // data.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

struct QpdfPage {
  // The defaults are part of the comparison: box() leaves them alone when a key is absent, so a
  // page without a CropBox is expected to report four zeros.
  std::array<double, 4> media{0, 0, 612, 792};
  std::array<double, 4> crop{0, 0, 0, 0};
  int rotate = 0;
};

// qpdf copies the pages into a new file, which pushes inherited attributes
// down to every page; each page's dictionary is then shown.
std::vector<QpdfPage> describe(const std::string& path, const std::string& password, const std::string& scratch) {
  std::string flat = scratch + "/flat.pdf";
  std::string pw = password.empty() ? "" : " --password=" + password;
  // Only the source needs the password. The flat copy starts from --empty, so the later commands
  // read it without one.
  run("qpdf --empty --pages '" + path + "'" + pw + " -- '" + flat + "'");
  std::vector<QpdfPage> pages;
  std::string list = run("qpdf --show-pages '" + flat + "'");
  std::regex pageLine(R"(page \d+: (\d+) 0 R)");
  auto show = [&](const std::string& num) { return run("qpdf --show-object=" + num + " '" + flat + "'"); };
  auto box = [&](const std::string& dict, const char* key, std::array<double, 4>& out) {
    std::smatch m;
    std::string text = dict;
    // A box may be held by reference: for "/MediaBox 7 0 R" the text searched becomes object 7
    // instead of the page's dictionary.
    if (std::regex_search(text, m, std::regex(std::string("/") + key + R"( (\d+) 0 R)"))) text = show(m[1]);
    // In the dictionary the key must stand before the array, or another box's numbers could match.
    // In a referenced object the array stands alone, so the key is left out.
    std::regex numbers(std::string(dict == text ? std::string("/") + key + " " : "") +
                       R"(\[ (-?[\d.]+) (-?[\d.]+) (-?[\d.]+) (-?[\d.]+) \])");
    if (std::regex_search(text, m, numbers)) {
      for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(i)] = std::stod(m[i + 1]);
    }
  };
  for (std::sregex_iterator it(list.begin(), list.end(), pageLine), end; it != end; ++it) {
    std::string dict = show((*it)[1]);
    QpdfPage page;
    box(dict, "MediaBox", page.media);
    box(dict, "CropBox", page.crop);
    std::smatch m;
    if (std::regex_search(dict, m, std::regex(R"(/Rotate (-?\d+))")))
      page.rotate = ((std::stoi(m[1]) % 360) + 360) % 360;
    pages.push_back(page);
  }
  return pages;
}

struct Fixture {
  const char* file;
  // An empty password means none: qpdf gets no --password option and the reader gets a null
  // pointer.
  const char* password;
  std::int32_t pages;
};

const Fixture kFixtures[] = {{"tree.pdf", "", 4},
                             {"tree-r2.pdf", "user", 4},
                             {"tree-r3.pdf", "user", 4},
                             {"tree-r3-open.pdf", "", 4},
                             {"gs-two-pages.pdf", "", 2}};

// The reader's pages of the file agree with qpdf's description of them.
void expectAgreement(const std::string& path, const std::string& password, std::int32_t pages,
                     const std::string& scratch) {
  std::string pw = password.empty() ? "" : " --password=" + password;
  // std::stoi stops at the line end and throws on empty output, so a qpdf that fails here cannot
  // pass for agreement.
  EXPECT_EQ(std::stoi(run("qpdf --show-npages" + pw + " '" + path + "'")), pages);
  std::vector<QpdfPage> expected = describe(path, password, scratch);
  // This guards the indexing of expected below. A failed ASSERT leaves only this function, and the
  // calling loop goes on to its next file.
  ASSERT_EQ(expected.size(), static_cast<std::size_t>(pages));

  // One password is offered as both the user's and the owner's, so callers may pass either kind.
  PdfString* user = password.empty() ? nullptr : new PdfString(password.c_str());
  {
    // The password stays the caller's to delete, so the inner scope ends the document before the
    // delete below.
    PdfDocument document(new PdfString(path.c_str()), user, user, -1, 0);
    ASSERT_TRUE(document.ok());
    ASSERT_EQ(document.catalog()->pageCount(), pages);
    // The catalog counts pages from 1, the vector from 0.
    for (std::int32_t i = 1; i <= pages; ++i) {
      const PageAttributes& got = document.catalog()->page(i).attributes();
      const QpdfPage& want = expected[static_cast<std::size_t>(i - 1)];
      for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(got.mediaBox[k], want.media[static_cast<std::size_t>(k)], 1e-9) << "page " << i;
        EXPECT_NEAR(got.cropBox[k], want.crop[static_cast<std::size_t>(k)], 1e-9) << "page " << i;
      }
      EXPECT_EQ(got.rotate, want.rotate) << "page " << i;
    }
  }
  delete user;
}

TEST(QpdfAgreement, PageCountsBoxesAndRotationAgree) {
  if (run("qpdf --version").empty()) GTEST_SKIP() << "qpdf is not installed";
  test::ScratchFolder scratch;
  for (const auto& f : kFixtures) {
    SCOPED_TRACE(f.file);
    expectAgreement(test::fixturePath(std::string("pdf/") + f.file), f.password, f.pages, scratch.path());
  }
}

// Files whose objects lie past 2 and 4 GiB, after a hole in a comment or in
// an image's data: the reader sees the pages qpdf sees.  (qpdf's copy of the
// pages would copy the image too: the file with the image is only counted.)
TEST(QpdfAgreement, FilesPastFourGibibytesAgree) {
  if (run("qpdf --version").empty()) GTEST_SKIP() << "qpdf is not installed";
  test::ScratchFolder scratch;
  if (const std::string why = test::sparseFilesRefused(scratch); !why.empty()) GTEST_SKIP() << why;
  using test::SparsePdf;
  constexpr std::int64_t kGiB = std::int64_t{1} << 30;
  const struct {
    // The offsets are chosen to show narrowing: 2 GiB + 7 does not fit a signed 32-bit number, and
    // 4 GiB + 1950 cut to 32 bits would become 1950, a plausible but wrong position.
    std::int64_t at;
    SparsePdf::Hole hole;
    SparsePdf::Section section;
  } cases[] = {
      {2 * kGiB + 7, SparsePdf::Hole::InComment, SparsePdf::Section::Classic},
      {4 * kGiB + 1950, SparsePdf::Hole::InComment, SparsePdf::Section::Classic},
      {5 * kGiB, SparsePdf::Hole::InComment, SparsePdf::Section::Stream},
      {4 * kGiB + 3, SparsePdf::Hole::InImage, SparsePdf::Section::Stream},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at);
    const SparsePdf pdf = SparsePdf::twoPages(c.at, c.hole, c.section);
    const std::string path = scratch.file("large.pdf");
    ASSERT_TRUE(test::writeSparse(path, pdf.head, pdf.tailAt, pdf.tail));
    if (c.hole == SparsePdf::Hole::InComment) {
      expectAgreement(path, "", 2, scratch.path());
    } else {
      EXPECT_EQ(run("qpdf --show-npages '" + path + "'"), "2\n");
      PdfDocument document(new PdfString(path.c_str()), nullptr, nullptr, -1, 0);
      ASSERT_TRUE(document.ok());
      EXPECT_EQ(document.catalog()->pageCount(), 2);
    }
  }
}

// Copies written by qpdf as the producers of today write: object streams,
// cross-reference streams, linearised, and encrypted by every method.
struct Variant {
  const char* name;
  const char* arguments;
  // Both repeat the passwords written in arguments and must change with them. An empty owner marks
  // a copy that is not encrypted; an empty user with an owner marks an encrypted copy that opens
  // without a password.
  const char* user;
  const char* owner;
};

// The arguments are pasted into a shell command, so '' is an empty argument, and the lone -- ends
// the list of encryption options.
const Variant kVariants[] = {
    {"object streams", "--object-streams=generate", "", ""},
    {"compressed and linearised", "--object-streams=generate --compress-streams=y --linearize", "", ""},
    {"RC4 by crypt filter", "--allow-weak-crypto --encrypt u o 128 --use-aes=n --force-V4 --", "u", "o"},
    {"AES-128", "--encrypt u o 128 --use-aes=y --", "u", "o"},
    {"AES-128, metadata in the clear", "--encrypt '' o 128 --use-aes=y --cleartext-metadata --", "", "o"},
    {"AES-256", "--encrypt u o 256 --", "u", "o"},
    {"AES-256, empty user password", "--encrypt '' o 256 --", "", "o"},
    {"AES-256 of revision 5", "--encrypt u o 256 --force-R5 --", "u", "o"},
};

// The password is handed on unchanged, so null (none given) stays a different case from an empty
// string.
std::int32_t queryWith(const std::string& path, const char* password) {
  PdfPageInfo info{};
  return queryPdfPage(path.c_str(), &info, 72, 72, 1, password, false);
}

// The bytes the reader decodes from object num of the open document.
std::string decoded(PdfDocument& document, std::int32_t num) {
  PdfObject object = document.xref()->loadObject(num, 0);
  std::string bytes;
  // An object that is no stream gives an empty string, the same as an empty stream does.
  if (!object.isStream()) return bytes;
  object.stream()->restart();
  // The byte is held in an int so that 0xFF is not taken for the negative value that ends the
  // data.
  for (int c; (c = object.stream()->readByte()) >= 0;) bytes += static_cast<char>(c);
  return bytes;
}

TEST(QpdfAgreement, ModernCopiesAgreeAndOpenWithEitherPassword) {
  if (run("qpdf --version").empty()) GTEST_SKIP() << "qpdf is not installed";
  // Without mutool only its own check is left out; the test still runs.
  const bool mutool = !run("command -v mutool").empty();
  test::ScratchFolder scratch;
  for (const char* source : {"tree.pdf", "gs-two-pages.pdf"}) {
    const std::int32_t pages = std::string(source) == "tree.pdf" ? 4 : 2;
    for (const auto& v : kVariants) {
      SCOPED_TRACE(std::string(source) + ", " + v.name);
      std::string copy = scratch.file("copy.pdf");
      // Without this, a qpdf run that fails would leave the previous variant's copy to be tested
      // under this one's name.
      std::remove(copy.c_str());
      run("qpdf --object-streams=generate " + std::string(v.arguments) + " '" +
          test::fixturePath(std::string("pdf/") + source) + "' '" + copy + "'");
      ASSERT_NE(test::readText(copy), "");
      expectAgreement(copy, *v.owner ? v.owner : "", pages, scratch.path());

      // The owner password decides, since the user's is empty in some encrypted variants.
      const bool encrypted = *v.owner != 0;
      // A plain file ignores the password given. An encrypted one refuses a wrong one even if its
      // user password is empty: that variant gives -722 here and 1 for null on the next line.
      EXPECT_EQ(queryWith(copy, "wrong"), encrypted ? -722 : 1);
      EXPECT_EQ(queryWith(copy, nullptr), encrypted && *v.user ? -721 : 1);
      if (encrypted) {
        EXPECT_EQ(queryWith(copy, v.owner), 1);
        if (*v.user) {
          EXPECT_EQ(queryWith(copy, v.user), 1);
        }
      }
      if (mutool) {
        std::string info = run("mutool info -p '" + std::string(v.owner) + "' '" + copy + "'");
        EXPECT_NE(info.find("Pages: " + std::to_string(pages)), std::string::npos) << info;
      }

      // The first page's contents, deciphered and decoded, are qpdf's.
      std::string pw = encrypted ? std::string(" --password=") + v.owner : "";
      // The match points into listing, which must therefore stay unchanged until m[1] is last used
      // below.
      std::smatch m;
      std::string listing = run("qpdf --show-pages" + pw + " '" + copy + "'");
      ASSERT_TRUE(std::regex_search(listing, m, std::regex(R"(content:\s+(\d+) 0 R)"))) << listing;
      std::string want =
          run("qpdf" + pw + " --show-object=" + std::string(m[1]) + " --filtered-stream-data '" + copy + "'");
      // The tree's pages are blank; the other file's draw.
      if (pages == 2) {
        // Guards against an empty agreement: if qpdf printed nothing and the reader decoded
        // nothing, the two would compare equal.
        ASSERT_GT(want.size(), 20u);
      }
      // Declared before the document, so it outlives the document that uses it.
      PdfString owner(v.owner);
      PdfDocument document(new PdfString(copy.c_str()), &owner, &owner, -1, 0);
      ASSERT_TRUE(document.ok());
      EXPECT_EQ(decoded(document, std::stoi(m[1])), want);
    }
  }
}

// Damaged copies: cut short, startxref wrong, the table garbled, junk in
// front.  Each is either served (by the rebuild where needed) with the
// right page count, or refused with -728; never anything else.
TEST(QpdfAgreement, DamagedCopiesAreServedOrRefusedCleanly) {
  // No qpdf is needed here: the copies are made in memory from the stored fixtures.
  test::ScratchFolder scratch;
  for (const auto& f : kFixtures) {
    std::string bytes = test::readText(test::fixturePath(std::string("pdf/") + f.file));
    ASSERT_FALSE(bytes.empty());
    // The newline in the pattern keeps the search off the "xref" inside "startxref", and + 1 steps
    // over it. With no match the sum wraps to 0.
    std::size_t xref = bytes.rfind("\nxref") + 1;
    std::size_t startxref = bytes.rfind("startxref");
    std::vector<std::pair<std::string, std::string>> copies;
    // The cuts leave a quarter, a half, the file up to 30 bytes past the start of "xref", and all
    // but the last ten bytes.
    for (std::size_t cut : {bytes.size() / 4, bytes.size() / 2, xref + 30, bytes.size() - 10}) {
      copies.emplace_back("cut at " + std::to_string(cut), bytes.substr(0, cut));
    }
    copies.emplace_back("startxref wrong", bytes.substr(0, startxref) + "startxref\n17\n%%EOF\n");
    copies.emplace_back("startxref huge", bytes.substr(0, startxref) + "startxref\n99999999999999\n%%EOF\n");
    std::string garbled = bytes;
    // Starting 5 bytes on leaves the word xref whole, so the damage is in the table's contents.
    // Every third byte is overwritten, 25 at most, and the length stays the same, so other offsets
    // still hold.
    for (std::size_t i = xref + 5; i < xref + 80 && i < garbled.size(); i += 3) garbled[i] = '#';
    copies.emplace_back("table garbled", garbled);
    copies.emplace_back("junk before", std::string(700, '\xAB') + bytes);
    copies.emplace_back("junk before, header beyond the search", std::string(1100, ' ') + bytes);
    std::string noEol = bytes;
    // Replacing one for one keeps every offset, but a PDF comment runs to the end of its line, so
    // the header's comment now has no end. Bytes inside binary streams change too.
    for (char& c : noEol) {
      if (c == '\n' || c == '\r') c = ' ';
    }
    copies.emplace_back("no line ends", noEol);
    for (const auto& [name, copy] : copies) {
      std::string path = scratch.write("damaged.pdf", copy);
      PdfPageInfo info{};
      std::int32_t result = queryPdfPage(path.c_str(), &info, 72, 72, 1, *f.password ? f.password : nullptr, false);
      EXPECT_TRUE(result == 1 || result == -728) << f.file << ": " << name << " gave " << result;
      if (result == 1) {
        EXPECT_EQ(info.pageCount, f.pages) << f.file << ": " << name;
      }
      // Checked after refusals as well: a table left open would also be counted against the copies
      // that follow.
      EXPECT_EQ(openTablesOnThisThread(), 0);
    }
  }
}

}  // namespace
}  // namespace pdffilter
