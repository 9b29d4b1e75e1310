// The runs and the display delivery against the stand-in interpreter
// library, which records what it is asked and delivers a synthetic image.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "RenderSupport.h"
#include "base/HostRecords.h"
#include "base/Result.h"
#include "fakes/FakeInterpreterState.h"
#include "host/kernel/HostKernelControl.h"
#include "host/kit/LoadOperations.h"
#include "interp/DisplayDevice.h"
#include "interp/InterpreterApi.h"
#include "interp/ThreadState.h"
#include "support/HostFiles.h"
#include "support/TestPaths.h"

namespace pdffilter {
namespace {

using fake::fakeImageByte;
using fake::fakeState;

// The flags deliverRows sees on the first, a middle and the last block, and
// on a page delivered in one block.
constexpr std::int32_t kFirstRow = kDeliverAlways | kDeliverFirstRow;
constexpr std::int32_t kMiddleRow = kDeliverAlways;
constexpr std::int32_t kLastRow = kDeliverAlways | kDeliverLastRow;
// Both marks together, so one vector element equal to this value shows that the page came in
// exactly one delivery call.
constexpr std::int32_t kWholePage = kFirstRow | kLastRow;

class FakeInterpreter : public ::testing::Test {
 protected:
  void SetUp() override { useLibrary("libfakegs.so"); }
  // These settings outlive the fixture object. A library left bound, a resource folder or a
  // pending allocation failure would otherwise reach the next test in the same process.
  void TearDown() override {
    unbindInterpreter(getThreadState()->interpreter);
    setInterpreterLibraryName(nullptr);
    host::setResourceFolder(u"");
    hostKernelFailAllocationsAfter(-1);
  }

  // Unbinding comes first because a bound library is kept from one run to the next; a new name
  // alone would leave the old library in use. A test may call this again in its middle to change
  // libraries, which also clears the recorded state.
  void useLibrary(const char* name) {
    unbindInterpreter(getThreadState()->interpreter);
    library_ = test::binPath(name);
    setInterpreterLibraryName(library_.c_str());
    fake::resetFakeState();
  }

  // A PostScript load of a real file into a bitmap of the given layout.
  test::PageSetup setup(int width, int height, int bits) {
    test::PageSetup s;
    s.path = test::fixturePath("render/letter2.ps");
    s.width = width;
    s.height = height;
    s.bits = bits;
    s.rowOrder = 0;  // row r of the bitmap is delivered row r
    return s;
  }

  // The arguments after the program name.
  std::vector<std::string> arguments() const {
    // The empty case is taken apart because begin() + 1 on an empty vector is undefined. The
    // result is a copy, so callers may pop elements from it without touching the recorded
    // arguments.
    const auto& all = fakeState().arguments;
    return all.empty() ? all : std::vector<std::string>(all.begin() + 1, all.end());
  }

  // Kept as a member so that the pointer given to setInterpreterLibraryName stays valid through
  // the test; TearDown withdraws the name before this string is destroyed.
  std::string library_;
};

// The fonts folder is named through a map of the module's own, after the
// interpreter's map; the map lists the folder's fonts.
void expectFontMapOf(const std::string& folder, const std::string& argument) {
  const std::string opening = "-sFONTMAP=Fontmap.GS:";
  // A failed ASSERT leaves only this helper, not the calling test. It still has to be an ASSERT,
  // since the path read next is whatever follows the opening.
  ASSERT_EQ(argument.rfind(opening, 0), 0u) << argument;
  const auto bytes = test::readWholeFile(argument.substr(opening.size()));
  const std::string map(bytes.begin(), bytes.end());
  EXPECT_EQ(map.rfind("% pdffilter font map", 0), 0u) << argument;
  // Looks for the file part of a map entry, such as "/Name (/usr/share/fonts/x.ttf) ;". It needs
  // at least one usable font below the folder on the machine that runs the test.
  EXPECT_NE(map.find(" (" + folder + "/"), std::string::npos) << map.substr(0, 200);
}

// The bitmap is a letter page in pixels: 1700 / 200 * 72 = 612 points wide and 2200 / 200 * 72 =
// 792 points high, the two media sizes expected below.
TEST_F(FakeInterpreter, PostScriptArgumentsForALetterPageAt200Dpi) {
  test::PageSetup s = setup(1700, 2200, 24);
  s.xResolution = s.yResolution = 200;
  s.alphaBits = 4;
  fakeState().width = 1700;
  fakeState().height = 2200;
  auto records = test::makeLoad(s);
  ASSERT_EQ(test::runLoad(*records), 1);

  EXPECT_EQ(fakeState().arguments.at(0), "pdffilter");
  std::vector<std::string> expected = {"-dNOPLATFONTS",
                                       "-dDisplayFormat=198660",
                                       "-dTextAlphaBits=4",
                                       "-dGraphicsAlphaBits=4",
                                       "-dFIXEDRESOLUTION",
                                       "-dDEVICEXRESOLUTION=200",
                                       "-dDEVICEYRESOLUTION=200",
                                       "-dUseCIEColor",
                                       "-dDEVICEWIDTHPOINTS=612",
                                       "-dDEVICEHEIGHTPOINTS=792",
                                       "-dEPSCrop",
                                       "-dBitsPerPixel=24",
                                       "-dNOPAUSE",
                                       "-dQUIET"};
  std::vector<std::string> given = arguments();
  ASSERT_FALSE(given.empty());
  // The font map is the last of the fifteen arguments and its path differs from run to run, so it
  // is checked by its contents and removed before the other fourteen are compared as a whole.
  expectFontMapOf("/usr/share/fonts", given.back());
  given.pop_back();
  EXPECT_EQ(given, expected);
  // The display device is the default, reading exactly the file is
  // permitted, the console is kept out, the callback table is version 3.0
  // (the one with rectangle requests).
  EXPECT_EQ(fakeState().defaultDevices, "display");
  EXPECT_EQ(fakeState().controlPaths, std::vector<std::string>{"0:" + s.path});
  EXPECT_TRUE(fakeState().stdioInstalled);
  EXPECT_EQ(fakeState().callbackSize, 64);
  EXPECT_EQ(fakeState().callbackMajor, 3);
  EXPECT_EQ(fakeState().callbackMinor, 0);
  EXPECT_TRUE(fakeState().callbacksComplete);
  // A one-page document gets no page selector.
  ASSERT_EQ(fakeState().runTexts.size(), 1u);
  EXPECT_NE(fakeState().runTexts[0].find("(" + s.path + ") run"), std::string::npos);
  EXPECT_EQ(fakeState().exits, 1);
  EXPECT_EQ(fakeState().deletes, 1);
}

TEST_F(FakeInterpreter, PostScriptArgumentsWithHostFontsFixedMediaAndResources) {
  test::PageSetup s = setup(100, 100, 1);
  // With the host's own fonts asked for, neither -dNOPLATFONTS nor the font map is given. Their
  // places, the first and the last, hold -dNOPAUSE instead, so the count stays fifteen and the
  // other arguments keep their positions.
  s.defaultFonts = 1;
  s.loadFlags = FilterLoadParams::kFixedMedia | FilterLoadParams::kNoCieColor;
  // Four alpha bits are asked for, yet the arguments expected at a depth of 1 bit say 1: the depth
  // overrides the request.
  s.alphaBits = 4;
  // The backslash is deliberate: the include path expected below has it as a forward slash, and
  // names three subfolders of this one.
  host::setResourceFolder(u"/opt/gs\\res");
  auto records = test::makeLoad(s);
  ASSERT_EQ(test::runLoad(*records), 1);
  std::vector<std::string> expected = {"-dNOPAUSE",
                                       "-dDisplayFormat=196865",
                                       "-dTextAlphaBits=1",
                                       "-dGraphicsAlphaBits=1",
                                       "-dFIXEDRESOLUTION",
                                       "-dDEVICEXRESOLUTION=72",
                                       "-dDEVICEYRESOLUTION=72",
                                       "-dNOPAUSE",
                                       "-dDEVICEWIDTHPOINTS=100",
                                       "-dDEVICEHEIGHTPOINTS=100",
                                       "-dFIXEDMEDIA",
                                       "-dBitsPerPixel=1",
                                       "-I/opt/gs/res/Lib;/opt/gs/res/Fonts;/opt/gs/res/Resource",
                                       "-dQUIET",
                                       "-dNOPAUSE"};
  EXPECT_EQ(arguments(), expected);
}

TEST_F(FakeInterpreter, ResourceFolderAnsweredEmptyGivesNoIncludePath) {
  host::setResourceFolder(u"", true);
  auto records = test::makeLoad(setup(16, 4, 24));
  ASSERT_EQ(test::runLoad(*records), 1);
  // Index 12 is the place of the include path, as in the list of the test before; with no folder
  // to name it is filled with -dNOPAUSE.
  EXPECT_EQ(arguments().at(12), "-dNOPAUSE");
}

TEST_F(FakeInterpreter, DisplayFormatsByDepth) {
  const std::pair<int, const char*> cases[] = {{32, "-dDisplayFormat=198788"}, {24, "-dDisplayFormat=198660"},
                                               {16, "-dDisplayFormat=204801"}, {8, "-dDisplayFormat=198657"},
                                               {4, "-dDisplayFormat=197633"},  {1, "-dDisplayFormat=196865"}};
  for (const auto& [bits, format] : cases) {
    fake::resetFakeState();
    auto records = test::makeLoad(setup(16, 4, bits));
    EXPECT_EQ(test::runLoad(*records), 1) << bits;
    // The display format is at index 1 whatever the other options are, because options that do not
    // apply are replaced and not dropped.
    EXPECT_EQ(arguments().at(1), format);
    EXPECT_EQ(records->delivery().rowsStored, 4) << bits;
  }
}

// Page 3 of five: the interpreter's page range after the fifteen arguments,
// and a selector that lets every showpage through to it and ends the run
// at the begin-page count 3.
TEST_F(FakeInterpreter, PageSelectorAndPageRange) {
  test::PageSetup s = setup(16, 4, 24);
  s.page = 3;
  s.pageCount = 5;
  auto records = test::makeLoad(s);
  ASSERT_EQ(test::runLoad(*records), 1);
  ASSERT_EQ(arguments().size(), 17u);
  EXPECT_EQ(arguments().at(15), "-dFirstPage=3");
  EXPECT_EQ(arguments().at(16), "-dLastPage=3");
  ASSERT_EQ(fakeState().runTexts.size(), 2u);
  // EndPage receives a page count and a reason code; "exch pop" drops the count, and reason 0, a
  // showpage, gives true, so the page is put out. BeginPage receives the number of pages shown so
  // far: it is 3 when a fourth page would begin, so page 3 is complete before the run quits.
  EXPECT_EQ(fakeState().runTexts[0],
            "<< /EndPage { exch pop 0 eq } bind\n/BeginPage { 3 eq { flush (%%[ pdffilter: page out ]%%) print "
            "flush quit } if } bind\n>> setpagedevice");

  // Page 0 is page 1.
  fake::resetFakeState();
  s.page = 0;
  records = test::makeLoad(s);
  ASSERT_EQ(test::runLoad(*records), 1);
  EXPECT_EQ(arguments().at(15), "-dFirstPage=1");
  EXPECT_NE(fakeState().runTexts[0].find("/BeginPage { 1 eq {"), std::string::npos);
}

// Bitmap row r (row 0 at the bottom) against device row r.
void expectRowsFromImage(const HostBitmap& bitmap, int rows, int bytes, int deviceRaster) {
  for (int r = 0; r < rows; ++r) {
    const std::uint8_t* row = bitmap.pixels + static_cast<std::size_t>(r) * bitmap.bytesPerLine;
    for (int i = 0; i < bytes; ++i) {
      ASSERT_EQ(row[i], fakeImageByte(r, i)) << "row " << r << " byte " << i << " raster " << deviceRaster;
    }
  }
}

TEST_F(FakeInterpreter, RowsAreTheDeviceRowsBottomFirst) {
  // 1275 pixels at 24 bits: 3828 bytes a row.
  fakeState().width = 1275;
  fakeState().height = 3;
  auto records = test::makeLoad(setup(1275, 3, 24));
  ASSERT_EQ(test::runLoad(*records), 1);
  EXPECT_EQ(records->bitmap().bytesPerLine, 3828);
  // 3825 bytes of pixels; the row's padding is white, whatever the
  // device's memory held there.
  expectRowsFromImage(records->bitmap(), 3, 3825, 3828);
  for (int r = 0; r < 3; ++r) {
    for (int i = 3825; i < 3828; ++i) EXPECT_EQ(records->bitmap().pixels[r * 3828 + i], 0xFF) << r << " " << i;
  }
  EXPECT_EQ(records->delivery().flags, std::vector<std::int32_t>{kWholePage});

  // 200 such rows come in blocks of the rows that fit the block size.
  fake::resetFakeState();
  fakeState().width = 1275;
  fakeState().height = 200;
  records = test::makeLoad(setup(1275, 200, 24));
  ASSERT_EQ(test::runLoad(*records), 1);
  expectRowsFromImage(records->bitmap(), 200, 3825, 3828);
  // Ties the expected flags to the block size: 200 rows go out as 68, 68 and 64, which makes one
  // first, one middle and one last block. If the constant changes so that this no longer holds,
  // the build stops here instead of the flags failing without a reason.
  static_assert(kDeliveryBlockBytes / 3828 == 68);
  EXPECT_EQ(records->delivery().flags, (std::vector<std::int32_t>{kFirstRow, kMiddleRow, kLastRow}));

  // 33 pixels at 1 bit from rows 12 bytes apart: 8 bytes of each, the
  // pixels' 33 bits as the device's and the rest white (0 bits).
  fake::resetFakeState();
  fakeState().width = 33;
  fakeState().height = 2;
  fakeState().raster = 12;
  records = test::makeLoad(setup(33, 2, 1));
  ASSERT_EQ(test::runLoad(*records), 1);
  // 33 bits need five bytes, rounded up to eight for the bitmap, while the device's rows lie 12
  // apart. Source and target must each be stepped by their own row size, or the second row would
  // be read from the wrong place.
  EXPECT_EQ(records->bitmap().bytesPerLine, 8);
  for (int r = 0; r < 2; ++r) {
    for (int i = 0; i < 4; ++i) EXPECT_EQ(records->bitmap().pixels[r * 8 + i], fakeImageByte(r, i));
    // The fifth byte holds just the 33rd pixel, in its top bit; the mask 0x80 expects the other
    // seven bits to be cleared whatever the device had there.
    EXPECT_EQ(records->bitmap().pixels[r * 8 + 4], fakeImageByte(r, 4) & 0x80);
    for (int i = 5; i < 8; ++i) EXPECT_EQ(records->bitmap().pixels[r * 8 + i], 0);
  }
}

TEST_F(FakeInterpreter, TopRowFirstBitmapReceivesTheBottomRowLast) {
  fakeState().width = 4;
  fakeState().height = 3;
  test::PageSetup s = setup(4, 3, 24);
  s.rowOrder = 1;
  auto records = test::makeLoad(s);
  ASSERT_EQ(test::runLoad(*records), 1);
  const HostBitmap& b = records->bitmap();
  // Delivered row 0, the bottom one, lands in the last bitmap row, 2, and delivered row 2 in
  // bitmap row 0. One byte of each row is enough to tell the rows apart here.
  for (int r = 0; r < 3; ++r) EXPECT_EQ(b.pixels[(2 - r) * b.bytesPerLine], fakeImageByte(r, 0));
}

TEST_F(FakeInterpreter, PageTallerThanTheBitmapLosesItsTopRows) {
  fakeState().width = 8;
  fakeState().height = 6;
  auto records = test::makeLoad(setup(8, 4, 24));
  ASSERT_EQ(test::runLoad(*records), 1);
  // The device has six rows and the bitmap four. Delivery starts at the bottom, so device rows 4
  // and 5 are the ones left out, and the block still carries the last-row mark because it fills
  // the bitmap.
  EXPECT_EQ(records->delivery().flags, std::vector<std::int32_t>{kWholePage});
  EXPECT_EQ(records->delivery().rowsStored, 4);
  expectRowsFromImage(records->bitmap(), 4, 24, 24);
}

TEST_F(FakeInterpreter, RowsAreCutOrPaddedToTheBitmapWidth) {
  // 100 pixels narrower: the first 300 bytes of every 600-byte row.
  fakeState().width = 200;
  fakeState().height = 2;
  auto records = test::makeLoad(setup(100, 2, 24));
  ASSERT_EQ(test::runLoad(*records), 1);
  expectRowsFromImage(records->bitmap(), 2, 300, 600);

  // Wider bitmap: the 30 bytes of the page, then 0xFF.
  fake::resetFakeState();
  fakeState().width = 10;
  fakeState().height = 2;
  records = test::makeLoad(setup(20, 2, 24));
  ASSERT_EQ(test::runLoad(*records), 1);
  expectRowsFromImage(records->bitmap(), 2, 30, 32);
  // The page's rows are 30 bytes of pixels in a raster of 32, the bitmap's rows 60. Starting at 30
  // and not 32 checks that the two bytes of device padding are not copied into the picture.
  for (int r = 0; r < 2; ++r) {
    for (int i = 30; i < 60; ++i) EXPECT_EQ(records->bitmap().pixels[r * 60 + i], 0xFF) << i;
  }

  // The padding is white in the palette formats too: index 0 at 1 bit and
  // the colour cube's white at 8 bits.
  const std::pair<int, int> palettes[] = {{1, 0x00}, {4, 0xFF}, {8, 63}};
  for (const auto& [bits, white] : palettes) {
    fake::resetFakeState();
    fakeState().width = 8;
    fakeState().height = 1;
    records = test::makeLoad(setup(64, 1, bits));
    ASSERT_EQ(test::runLoad(*records), 1);
    // Eight device pixels take exactly as many bytes as the depth has bits, so the padding starts
    // at that index. The 64 pixels of the bitmap row end at 8, 32 or 64 bytes.
    for (int i = bits; i < 64 * bits / 8; ++i) EXPECT_EQ(records->bitmap().pixels[i], white) << bits << " " << i;
  }
}

TEST_F(FakeInterpreter, ImageRowsShorterThanTheBitmapRowsArePadded) {
  // A 1-bit page into a 24-bit bitmap of the same width: the host reads a
  // whole 24-bit row from every delivered buffer.
  fakeState().width = 64;
  fakeState().height = 2;
  // 0x30101 is 196865, the display format the module asks for at 1 bit. The device thus answers
  // with another depth than the 24 bits requested.
  fakeState().format = 0x30101;
  auto records = test::makeLoad(setup(64, 2, 24));
  ASSERT_EQ(test::runLoad(*records), 1);
  expectRowsFromImage(records->bitmap(), 2, 8, 8);
  // A device row is 64 / 8 = 8 bytes and a bitmap row 64 * 3 = 192, so 184 bytes must be filled.
  // Copying a full bitmap row from the device would read past its row.
  for (int i = 8; i < 192; ++i) EXPECT_EQ(records->bitmap().pixels[i], 0xFF);
}

TEST_F(FakeInterpreter, PaletteBitmapsReceiveTheNativePalette) {
  auto records = test::makeLoad(setup(16, 4, 8));
  ASSERT_EQ(test::runLoad(*records), 1);
  const HostBitmap& b = records->bitmap();
  // The 96 entries are a cube of 4 * 4 * 4 = 64 colours followed by 32 greys, which begin at index
  // 64.
  ASSERT_EQ(b.colorCount, 96);
  // Palette entries are four bytes with blue first; the lambda turns them round to red, green,
  // blue.
  auto color = [&](int i) { return std::vector<int>{b.colors[4 * i + 2], b.colors[4 * i + 1], b.colors[4 * i]}; };
  // 5 is 0 * 16 + 1 * 4 + 1, so red is at level 0 and green and blue at level 1, each level being
  // worth 85.
  EXPECT_EQ(color(5), (std::vector<int>{0, 85, 85}));
  EXPECT_EQ(color(63), (std::vector<int>{255, 255, 255}));
  EXPECT_EQ(color(64), (std::vector<int>{0, 0, 0}));
  // The greys run from 0 to 255 in 31 steps of a little over 8, so the second one is 8.
  EXPECT_EQ(color(65), (std::vector<int>{8, 8, 8}));
  EXPECT_EQ(color(95), (std::vector<int>{255, 255, 255}));

  fake::resetFakeState();
  records = test::makeLoad(setup(16, 4, 4));
  ASSERT_EQ(test::runLoad(*records), 1);
  const HostBitmap& b4 = records->bitmap();
  ASSERT_EQ(b4.colorCount, 16);
  auto color4 = [&](int i) { return std::vector<int>{b4.colors[4 * i + 2], b4.colors[4 * i + 1], b4.colors[4 * i]}; };
  // The entries do not rise in brightness: index 7 is the lighter grey and index 8 the darker one.
  EXPECT_EQ(color4(7), (std::vector<int>{170, 170, 170}));
  EXPECT_EQ(color4(8), (std::vector<int>{85, 85, 85}));
  EXPECT_EQ(color4(12), (std::vector<int>{255, 0, 0}));
  EXPECT_EQ(color4(3), (std::vector<int>{0, 128, 128}));

  fake::resetFakeState();
  records = test::makeLoad(setup(16, 4, 1));
  ASSERT_EQ(test::runLoad(*records), 1);
  ASSERT_EQ(records->bitmap().colorCount, 2);
  // Index 0 is white and index 1 black, which is why padding at 1 bit is made of zero bits.
  EXPECT_EQ(records->bitmap().colors[0], 255);
  EXPECT_EQ(records->bitmap().colors[4], 0);
}

TEST_F(FakeInterpreter, HostRefusals) {
  auto records = test::makeLoad(setup(16, 4, 24));
  records->delivery().refuseAtRow = 0;
  EXPECT_EQ(test::runLoad(*records), kDeliveryStopped);
  EXPECT_EQ(records->delivery().flags.size(), 1u);

  // A refusal inside the second block ends the delivery there.
  fake::resetFakeState();
  fakeState().width = 1275;
  fakeState().height = 200;
  records = test::makeLoad(setup(1275, 200, 24));
  // Row 70 lies in the second block, rows 68 to 135. The first block is stored whole and nothing
  // of the second, hence two calls and 68 rows.
  records->delivery().refuseAtRow = 70;
  // The host's answer decides the result: refusing with 0 gives kUnreadable, where the refusal
  // above, with its value left as set up, gives kDeliveryStopped.
  records->delivery().refusal = 0;
  EXPECT_EQ(test::runLoad(*records), kUnreadable);
  EXPECT_EQ(records->delivery().flags.size(), 2u);
  EXPECT_EQ(records->delivery().rowsStored, 68);

  // No memory for the block that pads rows to a wider bitmap.
  fake::resetFakeState();
  records = test::makeLoad(setup(20, 4, 24));
  // Set after the records are made and lifted straight after the run, so that the failure falls on
  // the run's own allocations and not on the test's.
  hostKernelFailAllocationsAfter(0);
  EXPECT_EQ(test::runLoad(*records), kUnreadable);
  hostKernelFailAllocationsAfter(-1);
  EXPECT_EQ(records->delivery().rowsStored, 0);
}

TEST_F(FakeInterpreter, OnlyTheFirstPageOfARunIsDelivered) {
  // A one-page load sends no page selector, so nothing ends the run after the first page and all
  // three reach the display; the rows of one are stored.
  fakeState().pagesEmitted = 3;
  auto records = test::makeLoad(setup(16, 4, 24));
  ASSERT_EQ(test::runLoad(*records), 1);
  EXPECT_EQ(records->delivery().rowsStored, 4);
}

TEST_F(FakeInterpreter, APageNeverShownIsDeliveredWhenTheRunEnds) {
  // Reopening the device inside the run delivers nothing; the close that
  // ends the run delivers the page once.
  fakeState().pagesEmitted = 0;
  fakeState().reopenInRun = true;
  auto records = test::makeLoad(setup(16, 4, 24));
  ASSERT_EQ(test::runLoad(*records), 1);
  EXPECT_EQ(records->delivery().rowsStored, 4);
  EXPECT_EQ(records->delivery().flags, std::vector<std::int32_t>{kWholePage});
}

TEST_F(FakeInterpreter, InterpreterResults) {
  struct Case {
    int initResult;
    int runResult;
    std::int32_t expected;
    std::int32_t statusAfter;  // of a loadStatus of 1
  };
  // Three outcomes are told apart. Some run errors are tolerated: the load succeeds and the error
  // is left in the load status. Others fail the load and leave the status alone. An error on
  // starting up fails the load too, with a result of its own for -25.
  const Case cases[] = {
      {0, 0, 1, 1},
      {0, -101, 1, kUnreadable},
      {0, -21, 1, kUnreadable},
      {0, -12, 1, kUnreadable},
      {0, -18, 1, kUnreadable},
      {0, -20, kUnreadable, 1},
      {0, -100, kUnreadable, 1},
      {-25, 0, kOutOfMemory, 1},
      {-100, 0, kInterpreterRefused, 1},
  };
  for (const Case& c : cases) {
    fake::resetFakeState();
    fakeState().initResult = c.initResult;
    fakeState().runResult = c.runResult;
    test::PageSetup s = setup(16, 4, 24);
    // Starts at 1 so that a status the run has written can be told from one it left untouched.
    s.loadStatus = 1;
    auto records = test::makeLoad(s);
    EXPECT_EQ(test::runLoad(*records), c.expected) << c.initResult << " " << c.runResult;
    EXPECT_EQ(records->loadRequest().get<FilterLoadParams::loadStatus>(), c.statusAfter) << c.runResult;
    EXPECT_EQ(fakeState().exits, 1) << "the instance is always stopped";
  }
  // Creating the instance fails: nothing to stop.
  fake::resetFakeState();
  // No instance exists in this case, so an exit call would have nothing to act on; the count must
  // stay 0, unlike the failed starts above, which are still followed by one exit.
  fakeState().newInstanceResult = -1;
  auto records = test::makeLoad(setup(16, 4, 24));
  EXPECT_EQ(test::runLoad(*records), kInterpreterRefused);
  EXPECT_EQ(fakeState().exits, 0);
}

TEST_F(FakeInterpreter, LibraryLackingAnEntryIsNotBound) {
  useLibrary("libfakegs_norunend.so");
  auto records = test::makeLoad(setup(16, 4, 24));
  EXPECT_EQ(test::runLoad(*records), kInterpreterUnboundPs);
  EXPECT_EQ(getThreadState()->interpreter->library, nullptr);
  // RTLD_NOLOAD loads nothing and returns a handle only if the library is still in the process, so
  // a null result shows that the failed binding let it go.
  EXPECT_EQ(dlopen(library_.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "the library is freed again";
}

TEST_F(FakeInterpreter, PostScriptRunsKeepTheLibraryBound) {
  // Taken as a difference, so loads counted earlier do not matter. SetUp leaves the library
  // unbound: the first run loads it and the second finds it there.
  int before = fakeState().loads;
  for (int i = 0; i < 2; ++i) {
    auto records = test::makeLoad(setup(16, 4, 24));
    ASSERT_EQ(test::runLoad(*records), 1);
  }
  EXPECT_EQ(fakeState().loads - before, 1);
  EXPECT_NE(getThreadState()->interpreter->library, nullptr);
}

TEST_F(FakeInterpreter, FaultInsideTheRunIsCaught) {
  // Declared before the managed file so that it is destroyed after it, and in place before the run
  // makes its temporary copy.
  test::ScratchTempFolder temp;
  std::vector<std::uint8_t> bytes = test::readWholeFile(test::fixturePath("render/letter2.ps"));
  test::HostManagedFile managed(u"fault.ps", bytes);
  fakeState().faultInRun = true;
  test::PageSetup s = setup(16, 4, 24);
  s.path = "fault.ps";
  auto records = test::makeLoad(s);
  EXPECT_EQ(test::runLoad(*records), kUnreadable);
  // The instance is stopped even after a fault, and the copy removed: the clean-up must not depend
  // on the run returning normally.
  EXPECT_EQ(fakeState().exits, 1);
  EXPECT_TRUE(test::temporaryFiles("tmp").empty()) << "the copy is deleted";
  EXPECT_EQ(records->delivery().rowsStored, 0);
}

TEST_F(FakeInterpreter, FileNamesReachTheInterpreterAsThemselves) {
  test::ScratchFolder scratch;
  const std::string& folder = scratch.path();
  std::vector<std::uint8_t> bytes = test::readWholeFile(test::fixturePath("render/letter2.ps"));
  // Each name is paired with its form inside a PostScript string: parentheses and backslashes get
  // a backslash, control bytes and bytes above ASCII become three octal digits. A newline, 10, is
  // \012, and the bytes C3 A9 are \303\251. A space stays as it is.
  const std::pair<const char*, const char*> cases[] = {
      {"a)b)c.ps", "a\\)b\\)c.ps"},
      {"x(1)y.ps", "x\\(1\\)y.ps"},
      {"((.ps", "\\(\\(.ps"},
      {")(.ps", "\\)\\(.ps"},
      {"back\\slash.ps", "back\\\\slash.ps"},
      {"new\nline\r.ps", "new\\012line\\015.ps"},
      {"sp ace.ps", "sp ace.ps"},
      {"\xc3\xa9t\xc3\xa9.ps", "\\303\\251t\\303\\251.ps"},
  };
  for (const auto& [name, escaped] : cases) {
    fake::resetFakeState();
    std::string path = folder + "/" + name;
    test::writeWholeFile(path, bytes);
    test::PageSetup s = setup(16, 4, 24);
    s.path = path;
    auto records = test::makeLoad(s);
    ASSERT_EQ(test::runLoad(*records), 1) << name;
    EXPECT_NE(fakeState().runTexts.back().find("(" + folder + "/" + escaped + ") run"), std::string::npos)
        << fakeState().runTexts.back();
    // The read permission takes the name unescaped. It is a plain path and not PostScript text, so
    // escapes in it would name a different file.
    EXPECT_EQ(fakeState().controlPaths, std::vector<std::string>{"0:" + path});
  }
}

}  // namespace
}  // namespace pdffilter

namespace pdffilter {
namespace {

class FakePdfRun : public FakeInterpreter {
 protected:
  test::PageSetup pdf(int page, int bits, int dpi) {
    test::PageSetup s;
    s.path = test::fixturePath("render/letter2.pdf");
    s.format = FileInfoRecord::kFormatPdf;
    s.page = page;
    s.pageCount = 2;
    s.bits = bits;
    s.xResolution = s.yResolution = dpi;
    // Far smaller than the page on purpose: 16 pixels at 200 dpi are under 6 points, so the 612 by
    // 792 points expected of the arguments cannot have been worked out from the bitmap.
    s.width = 16;
    s.height = 4;
    s.alphaBits = 4;
    return s;
  }
};

TEST_F(FakePdfRun, ArgumentsForALetterPageAt200Dpi) {
  auto records = test::makeLoad(pdf(1, 24, 200));
  ASSERT_EQ(test::runLoad(*records), 1);
  std::vector<std::string> expected = {"-dNOPAUSE",
                                       "-dDisplayFormat=198660",
                                       "-dBitsPerPixel=24",
                                       "-dTextAlphaBits=4",
                                       "-dGraphicsAlphaBits=4",
                                       "-dDEVICEXRESOLUTION=200",
                                       "-dDEVICEYRESOLUTION=200",
                                       "-dUseCropBox",
                                       "-dDEVICEWIDTHPOINTS=612",
                                       "-dDEVICEHEIGHTPOINTS=792",
                                       "-sPDFPassword=",
                                       "-dUseCIEColor",
                                       "-dNOPAUSE",
                                       "-dQUIET"};
  std::vector<std::string> given = arguments();
  ASSERT_FALSE(given.empty());
  expectFontMapOf("/usr/share/fonts", given.back());
  given.pop_back();
  EXPECT_EQ(given, expected);
  // The document is opened, then its page shown, by the interpreter's own
  // PDF operators.
  ASSERT_EQ(fakeState().runTexts.size(), 2u);
  // The file is opened in one run text and the page shown in a second, so only the second depends
  // on the page number.
  EXPECT_EQ(fakeState().runTexts[0],
            "(" + test::fixturePath("render/letter2.pdf") + ") (r) file runpdfbegin process_trailer_attrs\n");
  EXPECT_EQ(fakeState().runTexts[1], "1 pdfgetpage pdfshowpage\n");
}

TEST_F(FakePdfRun, OneBitPageThreeWithPassword) {
  // The page number goes into the operator as given: 3 is expected in the run text although the
  // setup counts two pages.
  test::PageSetup s = pdf(3, 1, 72);
  s.password = "pw";
  s.loadFlags = FilterLoadParams::kNoCieColor;
  auto records = test::makeLoad(s);
  ASSERT_EQ(test::runLoad(*records), 1);
  std::vector<std::string> args = arguments();
  EXPECT_EQ(args.at(1), "-dDisplayFormat=196865");
  EXPECT_EQ(args.at(3), "-dTextAlphaBits=1");
  EXPECT_EQ(args.at(4), "-dGraphicsAlphaBits=1");
  EXPECT_EQ(args.at(10), "-sPDFPassword=pw");
  // Index 11 is the place of -dUseCIEColor; with kNoCieColor it is filled with -dNOPAUSE, and the
  // password keeps index 10.
  EXPECT_EQ(args.at(11), "-dNOPAUSE");
  ASSERT_FALSE(fakeState().runTexts.empty());
  EXPECT_EQ(fakeState().runTexts.back(), "3 pdfgetpage pdfshowpage\n");
}

TEST_F(FakePdfRun, PdfRunsKeepTheLibraryBound) {
  int before = fakeState().loads;
  for (int i = 0; i < 2; ++i) {
    auto records = test::makeLoad(pdf(1, 24, 72));
    ASSERT_EQ(test::runLoad(*records), 1);
    EXPECT_NE(getThreadState()->interpreter->library, nullptr);
  }
  EXPECT_EQ(fakeState().loads - before, 1);
}

TEST_F(FakePdfRun, NoPageEmittedIsAFailure) {
  // What the interpreter does with a PDF file it cannot open or whose
  // password it refuses: no page, no error.
  fakeState().pagesEmitted = 0;
  auto records = test::makeLoad(pdf(1, 24, 72));
  EXPECT_EQ(test::runLoad(*records), kUnreadable);
  EXPECT_EQ(records->delivery().rowsStored, 0);
}

TEST_F(FakePdfRun, ResultsAndBinding) {
  // The tolerated errors are not those of PostScript runs: -20 passes here and fails there, while
  // -21 fails here and passes there. The two lists must be kept apart.
  const std::pair<int, std::int32_t> cases[] = {{-101, 1}, {-12, 1}, {-20, 1}, {-8, 1}, {-21, kUnreadable}};
  for (const auto& [runResult, expected] : cases) {
    fake::resetFakeState();
    fakeState().runResult = runResult;
    test::PageSetup s = pdf(1, 24, 72);
    s.loadStatus = 1;
    auto records = test::makeLoad(s);
    EXPECT_EQ(test::runLoad(*records), expected) << runResult;
    bool tolerated = expected == 1;
    // A tolerated error shows only in the load status, since the result is 1; a failing one shows
    // in the result and leaves the status at 1.
    EXPECT_EQ(records->loadRequest().get<FilterLoadParams::loadStatus>(), tolerated ? kUnreadable : 1);
    EXPECT_NE(getThreadState()->interpreter->library, nullptr) << runResult;
  }
}

TEST_F(FakePdfRun, FaultAndMissingEntry) {
  test::ScratchTempFolder temp;
  test::HostManagedFile managed(u"fault.pdf", test::readWholeFile(test::fixturePath("render/letter2.pdf")));
  fakeState().faultInRun = true;
  test::PageSetup s = pdf(1, 24, 72);
  s.path = "fault.pdf";
  auto records = test::makeLoad(s);
  EXPECT_EQ(test::runLoad(*records), kUnreadable);
  EXPECT_EQ(fakeState().exits, 1);
  EXPECT_TRUE(test::temporaryFiles("tmp").empty());

  // Changing the library also resets the recorded state, so the fault asked for above does not
  // carry over into this second load.
  useLibrary("libfakegs_norunend.so");
  records = test::makeLoad(pdf(1, 24, 72));
  // The same incomplete library gives a PostScript load kInterpreterUnboundPs; a PDF load reports
  // it with the general refusal.
  EXPECT_EQ(test::runLoad(*records), kInterpreterRefused);
}

}  // namespace
}  // namespace pdffilter
