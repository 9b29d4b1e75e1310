// The interpreter a thread keeps from one load to the next, through the
// module's exports with the real interpreter: every page it renders must be
// the page a new instance renders, whatever came before, and it must never
// stand in the way of the file or read what an earlier load named.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "base/HostRecords.h"
#include "base/Result.h"
#include "host/kit/LoadRequestRecords.h"
#include "host/kit/ModuleLoader.h"
#include "support/HostFiles.h"
#include "support/TestPaths.h"

namespace pdffilter {
namespace {

struct Request {
  std::string path;
  int page = 1;
  int dpi = 72;
  int bits = 24;
  std::string password;
  int refuseAtRow = -1;  // the host stops the delivery at this row
};

struct Rendered {
  std::int32_t result = 0;
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
  bool operator==(const Rendered&) const = default;
};

Request at(const std::string& path, int page, int dpi, int bits) {
  Request r;
  r.path = path;
  r.page = page;
  r.dpi = dpi;
  r.bits = bits;
  return r;
}

std::string describe(const Request& r) {
  return r.path.substr(r.path.rfind('/') + 1) + " p" + std::to_string(r.page) + " " + std::to_string(r.dpi) + " dpi " +
         std::to_string(r.bits) + " bits" + (r.password.empty() ? "" : " pw " + r.password);
}

// fltInfo, a bitmap of its answer, fltLoad: as a host shows a page.
Rendered render(const host::ModuleLoader& module, const Request& r) {
  host::LoadRequestRecords records(test::widen(r.path));
  records.setPage(r.page);
  records.setResolution(r.dpi, r.dpi);
  records.setPassword(r.password.c_str());
  records.infoRequest().set<FilterFileInfo::requestedBits>(r.bits);
  Rendered out;
  if (!records.openForInfo()) {
    out.result = kCannotOpen;
    return out;
  }
  out.result = module.info()(records.infoRequest().data());
  if (out.result != 1) return out;
  // A host may ask for a page the file does not have.
  records.setPage(r.page);
  if (!records.allocateBitmap(1)) {
    out.result = kOutOfMemory;
    return out;
  }
  records.loadRequest().set<FilterLoadParams::textAlphaBits>(4);
  records.loadRequest().set<FilterLoadParams::graphicsAlphaBits>(4);
  records.delivery().refuseAtRow = r.refuseAtRow;
  out.result = module.loadPage()(records.loadRequest().data());
  // The pixels of each row; the bits that pad a row to its length are
  // nobody's.
  const HostBitmap& bitmap = records.bitmap();
  out.width = bitmap.width;
  out.height = bitmap.height;
  const std::size_t bits = static_cast<std::size_t>(bitmap.width) * static_cast<std::size_t>(bitmap.bitsPerPixel);
  for (int y = 0; y < bitmap.height; ++y) {
    const std::uint8_t* row = bitmap.pixels + static_cast<std::size_t>(y) * bitmap.bytesPerLine;
    out.pixels.insert(out.pixels.end(), row, row + bits / 8);
    if (bits % 8 != 0) out.pixels.push_back(row[bits / 8] & static_cast<std::uint8_t>(0xFF00 >> (bits % 8)));
  }
  return out;
}

// The same request on a thread of its own: a new instance, let go when the
// thread ends.
Rendered renderFresh(const host::ModuleLoader& module, const Request& r) {
  Rendered out;
  std::thread thread([&] { out = render(module, r); });
  thread.join();
  return out;
}

class KeptInterpreter : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(module_.load(test::binPath("libpdffilter.so"))) << module_.error(); }

  std::string copyFixture(const char* fixture, const char* name) {
    const std::string path = folder_.file(name);
    test::writeWholeFile(path, test::readWholeFile(test::fixturePath(fixture)));
    return path;
  }

  host::ModuleLoader module_;
  test::ScratchFolder folder_;
};

// A PostScript page that shows one word when the failing program raises
// an error and another when it does not.
std::string wordPage(const std::string& attempt) {
  return "%!PS-Adobe-3.0\n%%BoundingBox: 0 0 200 60\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\n"
         "/Helvetica findfont 24 scalefont setfont 10 20 moveto\n{ " +
         attempt + " } stopped { (refused) } { (read) } ifelse show\nshowpage\n%%EOF\n";
}

TEST_F(KeptInterpreter, LongMixedSequenceMatchesNewInstances) {
  // Four PDF files (one of them encrypted, one replaced twice under its
  // name) and four PostScript files, one of which fails in the interpreter.
  const std::string doc = copyFixture("render/letter2.pdf", "doc.pdf");
  const std::string replacement = copyFixture("pdf/gs-two-pages.pdf", "replacement.pdf");
  const std::string failing = folder_.write("failing.ps",
                                            "%!PS-Adobe-3.0\n%%BoundingBox: 0 0 100 100\n%%Pages: 1\n%%EndComments\n"
                                            "0 0 moveto 50 50 lineto stroke\n-1 array\nshowpage\n%%EOF\n");
  struct File {
    std::string path;
    int pages;
    const char* password;
  };
  const std::vector<File> files = {
      {doc, 2, ""},
      {test::fixturePath("pdf/gs-two-pages.pdf"), 2, ""},
      {test::fixturePath("render/rotated.pdf"), 1, ""},
      {test::fixturePath("render/encrypted.pdf"), 2, "secret"},
      {test::fixturePath("render/letter2.ps"), 2, ""},
      {test::fixturePath("render/groff.ps"), 1, ""},
      {test::fixturePath("render/a5land.ps"), 1, ""},
      {failing, 1, ""},
  };
  const int resolutions[] = {36, 54, 72};
  const int depths[] = {24, 8, 1, 32, 4, 16};

  std::mt19937 random(29);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  // The fresh renders, by request and by the version of doc.pdf.
  std::map<std::tuple<std::string, int, int, int, std::string, int, int>, Rendered> fresh;
  int docVersion = 0;
  int failures = 0;
  int refusals = 0;
  int pdfPages = 0;
  for (int step = 0; step < 60; ++step) {
    // The file is replaced between two loads, by another file renamed over
    // it and, later, rewritten in place.
    if (step == 20) {
      ASSERT_EQ(std::rename(replacement.c_str(), doc.c_str()), 0);
      ++docVersion;
    }
    if (step == 40) {
      test::writeWholeFile(doc, test::readWholeFile(test::fixturePath("render/letter2.pdf")));
      ++docVersion;
    }
    const File& file = files[static_cast<std::size_t>(pick(static_cast<int>(files.size())))];
    Request r;
    r.path = file.path;
    r.page = 1 + pick(file.pages);
    r.dpi = resolutions[pick(3)];
    r.bits = depths[pick(6)];
    r.password = file.password;
    // Now and then the host asks for a page the file lacks, or stops the
    // delivery after a few rows.
    const int odd = pick(10);
    if (odd == 0) r.page = file.pages + 1;
    if (odd == 1) r.refuseAtRow = 5;
    const auto key =
        std::make_tuple(r.path, r.page, r.dpi, r.bits, r.password, r.refuseAtRow, r.path == doc ? docVersion : 0);
    const Rendered kept = render(module_, r);
    auto known = fresh.find(key);
    if (known == fresh.end()) known = fresh.emplace(key, renderFresh(module_, r)).first;
    EXPECT_EQ(kept.result, known->second.result) << step << ": " << describe(r);
    EXPECT_TRUE(kept == known->second) << step << ": " << describe(r);
    failures += kept.result == kUnreadable ? 1 : 0;
    refusals += kept.result == kDeliveryStopped ? 1 : 0;
    pdfPages += kept.result == 1 && r.path.ends_with(".pdf") ? 1 : 0;
  }
  // The sequence held what it is meant to hold.
  EXPECT_GT(failures, 0);
  EXPECT_GT(refusals, 0);
  EXPECT_GT(pdfPages, 20);
}

TEST_F(KeptInterpreter, PagesOfOneFileInAnyOrderAtAnyResolution) {
  const std::string doc = test::fixturePath("pdf/gs-two-pages.pdf");
  const std::vector<Request> sequence = {at(doc, 2, 72, 24), at(doc, 1, 72, 24), at(doc, 2, 72, 24), at(doc, 2, 36, 24),
                                         at(doc, 1, 36, 8),  at(doc, 1, 72, 24), at(doc, 2, 72, 1)};
  for (const Request& r : sequence) {
    const Rendered kept = render(module_, r);
    ASSERT_EQ(kept.result, 1) << describe(r);
    EXPECT_TRUE(kept == renderFresh(module_, r)) << describe(r);
  }
}

TEST_F(KeptInterpreter, TheFileCanBeDeletedRenamedAndReplacedBetweenLoads) {
  const std::string doc = copyFixture("render/letter2.pdf", "doc.pdf");
  const std::string moved = folder_.file("moved.pdf");
  const Request first = at(doc, 2, 36, 24);
  const Rendered letterPage = render(module_, first);
  ASSERT_EQ(letterPage.result, 1);

  // Renamed away: the name no longer opens; the new name renders.
  ASSERT_EQ(std::rename(doc.c_str(), moved.c_str()), 0);
  EXPECT_EQ(render(module_, first).result, kCannotOpen);
  EXPECT_TRUE(render(module_, at(moved, 2, 36, 24)) == letterPage);

  // Deleted, and another file put under the name: its own page.
  ASSERT_EQ(std::remove(moved.c_str()), 0);
  EXPECT_EQ(render(module_, at(moved, 2, 36, 24)).result, kCannotOpen);
  test::writeWholeFile(moved, test::readWholeFile(test::fixturePath("pdf/gs-two-pages.pdf")));
  const Request other = at(moved, 2, 36, 24);
  const Rendered otherPage = render(module_, other);
  EXPECT_EQ(otherPage.result, 1);
  EXPECT_TRUE(otherPage == renderFresh(module_, other));
  EXPECT_FALSE(otherPage == letterPage);

  // Rewritten in place, the same file: the new content.
  test::writeWholeFile(moved, test::readWholeFile(test::fixturePath("render/letter2.pdf")));
  EXPECT_TRUE(render(module_, other) == letterPage);
}

TEST_F(KeptInterpreter, APostScriptPageCannotReadTheFileOfTheLoadBefore) {
  // The interpreter lets every job read its temporary folder: that is put
  // aside, away from the files of the loads.
  const std::string temporary = folder_.file("tmp");
  ASSERT_EQ(mkdir(temporary.c_str(), 0700), 0);
  const char* oldTemporary = std::getenv("TMPDIR");
  const std::string restore = oldTemporary != nullptr ? oldTemporary : "";
  setenv("TMPDIR", temporary.c_str(), 1);
  struct Restore {
    std::string value;
    bool had;
    ~Restore() { had ? setenv("TMPDIR", value.c_str(), 1) : unsetenv("TMPDIR"); }
  } restoreAtEnd{restore, oldTemporary != nullptr};

  const std::string previous = copyFixture("render/letter2.pdf", "previous.pdf");
  ASSERT_EQ(render(module_, at(previous, 1, 36, 24)).result, 1);

  // The page tries to read the file the load before named, then its own.
  const std::string reader = folder_.file("reader.ps");
  test::writeWholeFile(reader, {});
  const std::string readsPrevious = wordPage("(" + previous + ") (r) file pop");
  const std::string readsItself = wordPage("(" + reader + ") (r) file pop");
  const std::string refusedWord = wordPage("(/nonexistent/file.pdf) (r) file pop");
  auto renderText = [&](const std::string& text) {
    folder_.write("reader.ps", text);
    return render(module_, at(reader, 1, 72, 24));
  };
  const Rendered refused = renderText(refusedWord);
  const Rendered ownFile = renderText(readsItself);
  ASSERT_EQ(refused.result, 1);
  ASSERT_EQ(ownFile.result, 1);
  ASSERT_FALSE(refused == ownFile) << "the two words look alike";

  ASSERT_EQ(render(module_, at(previous, 1, 36, 24)).result, 1);
  EXPECT_TRUE(renderText(readsPrevious) == refused);
}

}  // namespace
}  // namespace pdffilter
