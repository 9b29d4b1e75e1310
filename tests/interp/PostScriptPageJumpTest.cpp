// The page jump of the PostScript run through the load request: every later
// page of the real producers' documents is rendered from the prolog, the
// setup and that page alone, byte for byte the page of the whole-file run;
// documents whose comments cannot be trusted, or whose cut run fails, are
// run whole and render as they always did.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "RenderSupport.h"
#include "base/HostRecords.h"
#include "boundary/Requests.h"
#include "host/kit/InfoRequestRecords.h"
#include "interp/PostScriptPageCut.h"
#include "support/HostFiles.h"
#include "support/TestPaths.h"

namespace pdffilter {
namespace {

struct Rendered {
  std::int32_t result = 0;
  std::int32_t width = 0, height = 0, bytesPerLine = 0, colorCount = 0;
  std::string pixels, colors;
  bool jumped = false;
};

// The info request's page count and size, then the load of one page.
Rendered render(const std::string& path, std::int32_t page, std::int32_t bits, int dpi, bool jump) {
  host::InfoRequestRecords info(test::widen(path));
  info.setResolution(dpi, dpi);
  EXPECT_TRUE(info.open());
  EXPECT_EQ(infoRequest(info.request().data()), 1);

  test::PageSetup s;
  s.path = path;
  s.page = page;
  s.pageCount = info.info().get<FileInfoRecord::pageCount>();
  s.width = info.info().get<FileInfoRecord::width>();
  s.height = info.info().get<FileInfoRecord::height>();
  s.bits = bits;
  s.xResolution = s.yResolution = dpi;
  s.loadFlags = FilterLoadParams::kNoCieColor;
  s.defaultFonts = 1;
  s.alphaBits = bits >= 8 ? 4 : 1;
  auto records = test::makeLoad(s);
  Rendered r;
  if (records == nullptr) {
    ADD_FAILURE() << "no records";
    return r;
  }
  setPostScriptPageJump(jump);
  const std::uint32_t before = postScriptPageJumps();
  r.result = test::runLoad(*records);
  r.jumped = postScriptPageJumps() != before;
  setPostScriptPageJump(true);
  const HostBitmap& b = records->bitmap();
  r.width = b.width;
  r.height = b.height;
  r.bytesPerLine = b.bytesPerLine;
  r.colorCount = b.colorCount;
  // The pixels of each row; the bits that pad a row to its line length
  // are no part of the page.
  const std::size_t rowBits = static_cast<std::size_t>(b.width) * static_cast<std::size_t>(b.bitsPerPixel);
  for (std::int32_t y = 0; b.pixels != nullptr && y < b.height; ++y) {
    const auto* row = b.pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(b.bytesPerLine);
    r.pixels.append(reinterpret_cast<const char*>(row), rowBits / 8);
    if (rowBits % 8 != 0) r.pixels += static_cast<char>(row[rowBits / 8] & (0xFF00 >> (rowBits % 8)));
  }
  if (b.colors != nullptr) r.colors.assign(reinterpret_cast<const char*>(b.colors), 4u * b.colorCount);
  return r;
}

std::int32_t pageCountOf(const std::string& path) {
  host::InfoRequestRecords info(test::widen(path));
  info.setResolution(72, 72);
  EXPECT_TRUE(info.open());
  EXPECT_EQ(infoRequest(info.request().data()), 1);
  return info.info().get<FileInfoRecord::pageCount>();
}

// Not a white page: some byte of it differs from the first.
bool hasInk(const Rendered& r) {
  return r.pixels.find_first_not_of(r.pixels.empty() ? '\0' : r.pixels[0]) != std::string::npos;
}

void expectSame(const Rendered& cut, const Rendered& whole) {
  EXPECT_EQ(cut.result, 1);
  EXPECT_EQ(whole.result, 1);
  EXPECT_EQ(cut.width, whole.width);
  EXPECT_EQ(cut.height, whole.height);
  EXPECT_EQ(cut.colors, whole.colors);
  EXPECT_TRUE(cut.pixels == whole.pixels) << "the pixels differ";
  EXPECT_TRUE(hasInk(whole));
}

TEST(PostScriptPageJump, EveryLaterPageOfRealProducersIsTheWholeRunsPage) {
  const struct {
    const char* file;
    std::int32_t bits;
    int dpi;
  } cases[] = {
      {"groff-pages.ps", 24, 50}, {"man-page.ps", 8, 60},     {"enscript-a4.ps", 24, 40}, {"enscript-color.ps", 24, 40},
      {"a2ps-pages.ps", 1, 72},   {"dvips-pages.ps", 24, 50}, {"dvips-pages.ps", 4, 50},
  };
  for (const auto& c : cases) {
    const std::string path = test::fixturePath(std::string("dsc/producers/") + c.file);
    const std::int32_t pages = pageCountOf(path);
    ASSERT_GE(pages, 2) << c.file;
    for (std::int32_t page = 2; page <= pages; ++page) {
      SCOPED_TRACE(std::string(c.file) + " page " + std::to_string(page) + " at " + std::to_string(c.bits) + " bits");
      Rendered cut = render(path, page, c.bits, c.dpi, true);
      Rendered whole = render(path, page, c.bits, c.dpi, false);
      EXPECT_TRUE(cut.jumped);
      EXPECT_FALSE(whole.jumped);
      expectSame(cut, whole);
    }
  }
}

// Three pages that each show their number; each case breaks the trust in
// another way (or, the last two, only the cut run finds out).
std::string document(const std::string& header, const std::string& prolog, const std::string& page1,
                     const std::string& page2) {
  return "%!PS-Adobe-3.0\n" + header + "%%EndComments\n" + prolog +
         "%%BeginSetup\n/Helvetica findfont 40 scalefont setfont\n%%EndSetup\n" + "%%Page: 1 1\n" + page1 +
         "%%Page: 2 2\n" + page2 + "%%Page: 3 3\nsave 72 600 moveto (three) show restore showpage\n" +
         "%%Trailer\n%%EOF\n";
}

TEST(PostScriptPageJump, UntrustedDocumentsRenderAsTheWholeRun) {
  const std::string prolog = "%%BeginProlog\n/P { save exch 72 600 moveto show restore showpage } def\n%%EndProlog\n";
  const std::string noEnd = "%%BeginProlog\n/P { save exch 72 600 moveto show restore showpage } def\n";
  const std::string pages = "%%Pages: 3\n";
  const struct {
    const char* what;
    std::string text;
    std::int32_t page;
  } cases[] = {
      {"no %%EndProlog", document(pages, noEnd, "(one) P\n", "(two) P\n"), 2},
      {"wrong %%Pages", document("%%Pages: 2\n", prolog, "(one) P\n", "(two) P\n"), 3},
      {"special order", document(pages + "%%PageOrder: Special\n", prolog, "(one) P\n", "(two) P\n"), 2},
      {"resource of page 1 used by page 2",
       document(pages, prolog, "%%BeginResource: procset Q 1 0\n/Q { (from one) P } def\n%%EndResource\n(one) P\n",
                "Q\n"),
       2},
      {"global memory written by page 1",
       document(pages, prolog, "true setglobal /G (global) def false setglobal (one) P\n", "G P\n"), 2},
      // Only the cut run shows that the page leans on another: the name is
      // undefined there, and the whole file is run instead.
      {"definition of page 1 used by page 3",
       document(pages, prolog, "/Msg (said on one) def (one) P\n", "(two) P\n") + "", 3},
      {"page without showpage", document(pages, prolog, "(one) P\n", "72 600 moveto (two) show\n"), 2},
  };
  test::ScratchFolder folder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = c.text;
    if (std::strcmp(c.what, "definition of page 1 used by page 3") == 0) {
      const std::string three = "(three) show";
      text.replace(text.find(three), three.size(), "Msg show");
    }
    const std::string path = folder.write("doc.ps", text);
    Rendered tried = render(path, c.page, 24, 36, true);
    Rendered whole = render(path, c.page, 24, 36, false);
    EXPECT_FALSE(tried.jumped);
    expectSame(tried, whole);
  }
}

}  // namespace
}  // namespace pdffilter
