// Which source the module takes compressed data from, and what it hands
// each: a copy of the module in a folder of its own, with stand-ins for the
// sibling modules beside it (or none) and recording doubles of the host's
// save operations in the save record.
#include <gtest/gtest.h>

#include <fstream>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/HostOperations.h"
#include "base/HostRecords.h"
#include "fakes/FakeCompressionState.h"
#include "host/Oracles.h"
#include "host/OwnedBitmap.h"
#include "host/kit/HostCompression.h"
#include "host/kit/ModuleLoader.h"
#include "host/kit/SaveRequestRecords.h"
#include "platform/Platform.h"
#include "support/HostFiles.h"
#include "support/TestPaths.h"

namespace pdffilter::host {
namespace {

using fake::fakeCompression;
using test::OwnedBitmap;

// A conversion that returns 0 gives an empty string, so a name that could not be converted fails
// the callers' prefix checks instead of reading an unset buffer.
std::string narrow(const char16_t* wide) {
  char out[4 * platform::kMaxPath];
  return platform::wideToCodePage(wide, out, sizeof out) != 0 ? out : "";
}

bool exists(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file != nullptr) std::fclose(file);
  return file != nullptr;
}

// What the host's save operations were asked, and how they answer.
struct SaveToFileCall {
  // The name and the bytes of colours and options are held by value, because the module may free,
  // delete or restore the originals once the host operation returns. The bitmap pointer is kept
  // just to compare identity and must not be followed later.
  std::string name;
  bool fileExisted;
  HostBitmap* bitmap;
  std::int32_t format;
  std::int32_t arguments[6];
  std::uint8_t colors[8];
  std::uint8_t options[kSaveOptionsRecordSize];
};
struct SaveToMemoryCall {
  HostBitmap* bitmap;
  std::int32_t format, bitsPerPixel, quality, reserved, rowOrder;
};
// A result below 1 makes both doubles fail after recording the call and before producing any data.
// The default data is four bytes that a test can look for in the finished PDF.
struct HostDoubles {
  std::vector<SaveToFileCall> toFile;
  std::vector<SaveToMemoryCall> toMemory;
  std::int32_t result = 1;
  bool removeFile = false;  // as if the file could not be read back
  std::vector<std::uint8_t> data = {9, 8, 7, 6};
};
// The recorders are passed to the module as bare function pointers with no context argument, so
// their state has to be global. A test that saves in a loop resets it each round to keep the call
// counts at one.
HostDoubles doubles;

std::int32_t PF_WINAPI recordSaveToFile(const char16_t* name, HostBitmap* bitmap, std::int32_t format, std::int32_t a0,
                                        std::int32_t a1, std::int32_t a2, std::int32_t a3, std::int32_t a4,
                                        std::int32_t a5) {
  SaveToFileCall call{narrow(name), false, bitmap, format, {a0, a1, a2, a3, a4, a5}, {}, {}};
  // This must be asked before the double writes the file below, or it would be true whatever the
  // module did.
  call.fileExisted = exists(call.name);
  std::memcpy(call.colors, bitmap->colors, sizeof call.colors);
  // The options are read during the call because the JBIG2 save changes them just for its
  // duration. Reading them after the save would show the host's own values again.
  getSaveOptions(call.options, kSaveOptionsRecordSize);
  doubles.toFile.push_back(call);
  if (doubles.result < 1) return doubles.result;
  test::writeWholeFile(call.name, doubles.data);
  // The file goes after it was written, and the double still reports success, so the module meets
  // the failure when it reads the data back.
  if (doubles.removeFile) platform::deleteFile(call.name.c_str());
  return doubles.result;
}

// Plays the host's in-memory save. On success the block is allocated here and its handle passes to
// the module through the out parameter; on failure neither handle nor length is touched.
std::int32_t PF_WINAPI recordSaveToMemory(void** handle, HostBitmap* bitmap, std::int32_t format,
                                          std::int32_t bitsPerPixel, std::int32_t quality, std::int32_t* length,
                                          std::int32_t reserved) {
  // The row order is copied at the time of the call, which shows whether the module had turned the
  // bitmap before calling and not merely by the time the save ended.
  doubles.toMemory.push_back({bitmap, format, bitsPerPixel, quality, reserved, bitmap->rowOrder});
  if (doubles.result < 1) return doubles.result;
  *handle = platform::globalAlloc(doubles.data.size());
  std::memcpy(platform::globalLock(*handle), doubles.data.data(), doubles.data.size());
  platform::globalUnlock(*handle);
  *length = static_cast<std::int32_t>(doubles.data.size());
  return doubles.result;
}

class CompressionRoutes : public ::testing::Test {
 protected:
  // Both sets of recordings outlive a test object, so they are cleared here to keep one test's
  // calls and answers out of the next.
  void SetUp() override {
    fake::resetFakeCompression();
    doubles = HostDoubles{};
  }

  // A copy of the module beside the sibling modules named: each pair is
  // (name to give, stand-in library: "fakecompress" or
  // "fakecompress_noentry").
  // Installing again replaces the folder's modules.
  void install(const std::vector<std::pair<const char*, const char*>>& siblings) {
    module_ = std::make_unique<ModuleLoader>();
    // The wildcards stand outside the quotes so that the shell expands them, and -f lets the
    // command succeed in a folder that is still empty.
    ASSERT_TRUE(test::runCommand("rm -f '" + folder_.path() + "'/*.so '" + folder_.path() + "'/*.DLL"));
    // The counter gives module1.so, module2.so and so on, so a second install within a test never
    // reuses a path from which a library was already loaded.
    const std::string copy = folder_.file("module" + std::to_string(++installs_) + ".so");
    ASSERT_TRUE(test::runCommand("cp '" + test::binPath("libpdffilter.so") + "' '" + copy + "'"));
    for (const auto& [name, library] : siblings) {
      ASSERT_TRUE(test::runCommand("cp '" + test::binPath(std::string("lib") + library + ".so") + "' '" +
                                   folder_.file(name) + "'"));
    }
    // Loading comes last, when the siblings are already in place, so the module finds the same
    // folder whenever it looks for them.
    ASSERT_TRUE(module_->load(copy)) << module_->error();
  }

  // Save records for the bitmap, with the doubles as the host's saveToFile
  // and saveToMemory.
  std::unique_ptr<SaveRequestRecords> records(OwnedBitmap& image, std::int32_t format) {
    // The records point at the caller's bitmap and do not own it, so the image must outlive them.
    // Each save in a test goes to the same out.pdf.
    auto r = std::make_unique<SaveRequestRecords>(test::widen(pdf()), &image.bitmap);
    r->setFormat(format, image.bitmap.bitsPerPixel);
    r->request().set<FilterSaveParams::saveToFile>(reinterpret_cast<void*>(&recordSaveToFile));
    r->request().set<FilterSaveParams::saveToMemory>(reinterpret_cast<void*>(&recordSaveToMemory));
    return r;
  }
  std::int32_t save(SaveRequestRecords& r) { return module_->save()(r.request().data()); }
  std::string pdf() const { return folder_.file("out.pdf"); }
  std::string file() const {
    std::vector<std::uint8_t> bytes = test::readWholeFile(pdf());
    return std::string(bytes.begin(), bytes.end());
  }
  // The image stream's data (the group's object 7 of a new unencrypted file).
  std::string imageData() const {
    // A failed search yields npos, and searching on from npos fails too, so one check at the end
    // covers all three steps. With "stream\n" at 100 and "\rendstream" at 111, the result is the 4
    // bytes from 107. The text "(none)" makes a comparison fail readably where substr would throw.
    std::string text = file();
    std::size_t object = text.find("7 0 obj\n");
    std::size_t start = text.find("stream\n", object);
    std::size_t end = text.find("\rendstream", start);
    if (object == std::string::npos || start == std::string::npos || end == std::string::npos) return "(none)";
    return text.substr(start + 7, end - start - 7);
  }
  static std::string text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

  test::ScratchTempFolder temp_;
  test::ScratchFolder folder_;
  // Members are destroyed in reverse order, so the loader goes before the folder that holds the
  // library it loaded.
  std::unique_ptr<ModuleLoader> module_;
  int installs_ = 0;
};

TEST_F(CompressionRoutes, FaxGoesThroughTheFaxModuleIntoTheOutputFile) {
  install({{kFaxModuleName, "fakecompress"}});
  OwnedBitmap image(40, 20, 1);
  const std::pair<std::int32_t, std::int32_t> formats[] = {
      {kSavePdfFaxG3OneD, kFormatFaxG3OneD}, {kSavePdfFaxG3TwoD, kFormatFaxG3TwoD}, {kSavePdfFaxG4, kFormatFaxG4}};
  for (const auto& [saveFormat, faxFormat] : formats) {
    // Without this reset the second format would find two recorded calls and fail the size check.
    fake::resetFakeCompression();
    auto r = records(image, saveFormat);
    r->request().set<FilterSaveParams::saveFlags>(0x2);
    r->request().set<FilterSaveParams::passThrough1>(7);
    r->request().set<FilterSaveParams::passThrough2>(9);
    ASSERT_EQ(save(*r), 1) << saveFormat;
    ASSERT_EQ(fakeCompression().faxCalls.size(), 1u);
    const fake::FaxCall& call = fakeCompression().faxCalls[0];
    EXPECT_EQ(call.saveRecord, r->request().data());
    EXPECT_GT(call.output, 0);
    EXPECT_EQ(call.bitmap, &image.bitmap);
    EXPECT_EQ(call.bitsPerPixel, 1);
    EXPECT_EQ(call.format, faxFormat);
    EXPECT_EQ(call.saveFlags, 0x2);
    EXPECT_EQ(call.passThrough1, 7);
    EXPECT_EQ(call.passThrough2, 9);
    EXPECT_EQ(std::vector<std::int32_t>(call.reserved, call.reserved + 4), std::vector<std::int32_t>(4, 0));
    // It wrote where the image data begins, and that is the image data.
    EXPECT_EQ(file().substr(static_cast<std::size_t>(call.position) - 7, 7), "stream\n");
    EXPECT_EQ(imageData(), text(fakeCompression().data));
    EXPECT_TRUE(doubles.toFile.empty());
  }
}

TEST_F(CompressionRoutes, ThroughTheHostFaxAndJpegGoToTemporaryFiles) {
  // With no sibling modules in the folder, a save can succeed here just by way of the host.
  install({});
  struct Case {
    std::int32_t saveFormat, bits, quality;
    const char* prefix;
    std::int32_t format;
    std::int32_t arguments[6];
  };
  // The second argument carries the quality factor and the third is 1 for fax and 0 for JPEG. The
  // 8-bit kSavePdfJpeg row asks for 33 but expects the best quality, while the 24-bit row keeps
  // its 33.
  const Case cases[] = {
      {kSavePdfFaxG4, 1, 33, "fax", kFormatFaxG4, {0, 33, 1, 0, 0, 0}},
      {kSavePdfFaxG3OneD, 1, 0, "fax", kFormatFaxG3OneD, {0, 0, 1, 0, 0, 0}},
      {kSavePdfJpeg, 8, 33, "jpg", kFormatJpeg, {0, kBestQualityFactor, 0, 0, 0, 0}},
      {kSavePdfJpeg, 24, 33, "jpg", kFormatJpeg, {0, 33, 0, 0, 0, 0}},
      {kSavePdfJpeg422, 24, 40, "jpg", kFormatJpeg422, {0, 40, 0, 0, 0, 0}},
      {kSavePdfJpeg411, 8, 41, "jpg", kFormatJpeg411, {0, 41, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    doubles = HostDoubles{};
    OwnedBitmap image(30, 10, c.bits);
    auto r = records(image, c.saveFormat);
    r->setQualityFactor(c.quality);
    r->setOptionFlag(kOptionCompressThroughHost, true);
    ASSERT_EQ(save(*r), 1) << c.saveFormat << " " << c.bits;
    ASSERT_EQ(doubles.toFile.size(), 1u);
    const SaveToFileCall& call = doubles.toFile[0];
    // rfind with position 0 can match at the start alone, so this is a "starts with" test for the
    // temporary folder and the prefix.
    EXPECT_EQ(call.name.rfind(temp_.path() + "/" + c.prefix, 0), 0u) << call.name;
    // The module has to create the file before calling the host, which reserves the name; the
    // later check shows that it also deletes it.
    EXPECT_TRUE(call.fileExisted);
    EXPECT_EQ(call.bitmap, &image.bitmap);
    EXPECT_EQ(call.format, c.format);
    EXPECT_EQ(std::vector<std::int32_t>(call.arguments, call.arguments + 6),
              std::vector<std::int32_t>(c.arguments, c.arguments + 6))
        << c.saveFormat << " " << c.bits;
    EXPECT_FALSE(exists(call.name));
    EXPECT_EQ(imageData(), text(doubles.data));
  }
  EXPECT_TRUE(fakeCompression().faxCalls.empty() && fakeCompression().jpegCalls.empty());
}

TEST_F(CompressionRoutes, JpegRowsGoToTheJpegModuleWithTheFormatsQualityAndCode) {
  install({{kJpegModuleName, "fakecompress"}});
  struct Case {
    std::int32_t saveFormat, bits, rowOrder, quality, passedQuality, format;
  };
  const Case cases[] = {
      // 8-bit images of kSavePdfJpeg at the best quality.
      {kSavePdfJpeg, 8, 1, 40, kBestQualityFactor, kFormatJpeg},
      {kSavePdfJpeg, 8, 0, 0, kBestQualityFactor, kFormatJpeg},
      {kSavePdfJpeg, 24, 0, 40, 40, kFormatJpeg},
      {kSavePdfJpeg422, 24, 1, 33, 33, kFormatJpeg422},
      {kSavePdfJpeg411, 24, 0, 50, 50, kFormatJpeg411},
      {kSavePdfJpeg422, 8, 1, 60, 60, kFormatJpeg422},
  };
  for (const Case& c : cases) {
    fake::resetFakeCompression();
    OwnedBitmap image(33, 17, c.bits, c.rowOrder);
    // Stepping by 7 modulo 256 makes neighbouring bytes differ, so swapped channels or shifted
    // rows show up in the comparison below.
    for (int i = 0; i < image.bitmap.bytesPerLine * 17; ++i) image.bitmap.pixels[i] = static_cast<std::uint8_t>(i * 7);
    auto r = records(image, c.saveFormat);
    r->setQualityFactor(c.quality);
    ASSERT_EQ(save(*r), 1) << c.saveFormat << " " << c.bits;
    ASSERT_EQ(fakeCompression().jpegCalls.size(), 1u);
    const fake::JpegCall& call = fakeCompression().jpegCalls[0];
    EXPECT_EQ(call.quality, c.passedQuality);
    EXPECT_EQ(call.format, c.format);
    EXPECT_EQ(call.reserved1 | call.reserved2 | call.reserved3, 0);
    EXPECT_EQ(call.header.size, 40u);
    EXPECT_EQ(call.header.width, 33);
    // A negative height marks rows stored top first, as in a Windows bitmap header, so row order 1
    // gives -17 and row order 0 gives 17.
    EXPECT_EQ(call.header.height, c.rowOrder == 1 ? -17 : 17);
    EXPECT_EQ(call.header.bitCount, c.bits);
    EXPECT_EQ(call.header.planes | call.header.compression | call.header.sizeImage | call.header.colorsUsed |
                  call.header.colorsImportant,
              0u);
    EXPECT_EQ(call.header.xPelsPerMeter | call.header.yPelsPerMeter, 0);
    // The raw rows and room for the headers.
    EXPECT_EQ(call.capacity, 17 * image.bitmap.bytesPerLine + 4096);
    // The rows as fetched, in storage order (24-bit ones as red, green, blue).
    for (int y = 0; y < 17; ++y) {
      const std::uint8_t* stored = image.bitmap.pixels + y * image.bitmap.bytesPerLine;
      const std::uint8_t* passed = call.rows.data() + y * image.bitmap.bytesPerLine;
      // Stops at the last byte of pixels, 99 for 24-bit rows and 33 for 8-bit ones, so padding at
      // the end of a row is not compared.
      for (int x = 0; x < 33 * c.bits / 8; ++x) {
        // Mirrors the index within its group of three: bytes 3, 4 and 5 come from 5, 4 and 3. The
        // 8-bit rows hold palette indices and stay in place.
        int source = c.bits == 24 ? x - x % 3 + 2 - x % 3 : x;
        ASSERT_EQ(passed[x], stored[source]) << c.saveFormat << " row " << y << " byte " << x;
      }
    }
    EXPECT_EQ(imageData(), text(fakeCompression().data));
  }
}

TEST_F(CompressionRoutes, AJpegLargerThanTheBlockTakesASecondCallWithTwiceTheBlock) {
  install({{kJpegModuleName, "fakecompress"}});
  OwnedBitmap image(16, 8, 8);
  // With rows of 16 bytes the block is 8 * 16 + 4096 = 4224. Data of 4229 bytes overflows it but
  // fits the second block of 8448.
  const std::int32_t block = 8 * image.bitmap.bytesPerLine + 4096;
  fakeCompression().data.assign(static_cast<std::size_t>(block) + 5, 0x5A);
  auto r = records(image, kSavePdfJpeg);
  ASSERT_EQ(save(*r), 1);
  ASSERT_EQ(fakeCompression().jpegCalls.size(), 2u);
  EXPECT_EQ(fakeCompression().jpegCalls[0].capacity, block);
  EXPECT_EQ(fakeCompression().jpegCalls[1].capacity, 2 * block);
  EXPECT_EQ(imageData(), text(fakeCompression().data));

  fake::resetFakeCompression();
  // One byte more than the doubled block holds. The module gives up with -13 after the second call
  // and does not double again.
  fakeCompression().data.assign(static_cast<std::size_t>(2 * block) + 1, 0x5A);
  EXPECT_EQ(save(*r), -13);
  EXPECT_EQ(fakeCompression().jpegCalls.size(), 2u);
}

TEST_F(CompressionRoutes, MissingModulesAndEntries) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> siblings;
    std::int32_t saveFormat, bits, expected;
  };
  // A missing JPEG module (-824) and one without its entry (-724) are told apart, while both fax
  // failures give -723. The last row has both modules present and shows that the same setup can
  // succeed.
  const Case cases[] = {
      {{}, kSavePdfJpeg, 8, -824},
      {{{kJpegModuleName, "fakecompress_noentry"}}, kSavePdfJpeg, 24, -724},
      {{}, kSavePdfFaxG4, 1, -723},
      {{{kFaxModuleName, "fakecompress_noentry"}}, kSavePdfFaxG3OneD, 1, -723},
      {{{kFaxModuleName, "fakecompress"}, {kJpegModuleName, "fakecompress"}}, kSavePdfJpeg, 8, 1},
  };
  for (const Case& c : cases) {
    install(c.siblings);
    OwnedBitmap image(24, 6, c.bits);
    auto r = records(image, c.saveFormat);
    r->setQualityFactor(20);
    EXPECT_EQ(save(*r), c.expected) << c.saveFormat << " " << c.bits;
    if (c.expected < 1) {
      // Nothing of the unfinished file is left.
      EXPECT_FALSE(std::ifstream(pdf()).good()) << c.saveFormat;
    }
  }
}

TEST_F(CompressionRoutes, Jbig2SavesABlackThenWhiteCopyUnderTheJbig2Options) {
  install({});
  std::uint8_t host[kSaveOptionsRecordSize];
  // Gives the bytes distinct values, so one that was changed or moved can be recognised. The first
  // four are then replaced by the record's size, low byte first.
  for (int i = 0; i < kSaveOptionsRecordSize; ++i) host[i] = static_cast<std::uint8_t>(100 + i);
  host[0] = kSaveOptionsRecordSize;
  host[1] = host[2] = host[3] = 0;
  for (std::int32_t outcome : {1, -5}) {
    // Set again each round, so the second outcome starts from the host's values even if the first
    // round failed to restore them.
    ASSERT_EQ(setSaveOptions(host), 1);
    doubles = HostDoubles{};
    doubles.result = outcome;
    // The image starts with white as its first colour, so the module has to make a copy to offer
    // black first without altering the host's bitmap.
    OwnedBitmap image(50, 12, 1, 0, true);
    auto r = records(image, kSavePdfJbig2);
    EXPECT_EQ(save(*r), outcome);
    ASSERT_EQ(doubles.toFile.size(), 1u);
    const SaveToFileCall& call = doubles.toFile[0];
    EXPECT_EQ(call.name.rfind(temp_.path() + "/jb2", 0), 0u) << call.name;
    EXPECT_EQ(call.format, kFormatJbig2);
    EXPECT_EQ(std::vector<std::int32_t>(call.arguments, call.arguments + 6), std::vector<std::int32_t>(6, 0));
    EXPECT_NE(call.bitmap, &image.bitmap);
    const std::uint8_t blackThenWhite[8] = {0, 0, 0, 0, 255, 255, 255, 0};
    EXPECT_EQ(std::memcmp(call.colors, blackThenWhite, 8), 0);
    // The JBIG2 values in place; every other byte as the host had it.
    std::uint8_t expected[kSaveOptionsRecordSize];
    std::memcpy(expected, host, sizeof expected);
    const std::uint8_t set[21] = {
        kSaveOptionsRecordSize, 0, 0, 0, 0, 0, 0, 0, 3, 2, 255, host[11], 255, host[13], 255, host[15], 255};
    // The first 17 bytes come from the list, in which 11, 13 and 15 keep the host's values; the
    // next four are cleared. Bytes 74 to 77 then hold 15 as a little-endian 32-bit number.
    std::memcpy(expected, set, 17);
    std::memset(expected + 17, 0, 4);
    expected[74] = 15;
    expected[75] = expected[76] = expected[77] = 0;
    EXPECT_EQ(std::vector<std::uint8_t>(call.options, call.options + kSaveOptionsRecordSize),
              std::vector<std::uint8_t>(expected, expected + kSaveOptionsRecordSize));
    // Afterwards the host's own options are back, whatever the outcome, and
    // the temporary file is gone.
    std::uint8_t after[kSaveOptionsRecordSize];
    ASSERT_EQ(getSaveOptions(after, kSaveOptionsRecordSize), 1);
    EXPECT_EQ(std::memcmp(after, host, sizeof after), 0) << outcome;
    EXPECT_TRUE(test::temporaryFiles("jb2").empty());
    EXPECT_EQ(image.bitmap.colors[0], 255) << "the host's bitmap keeps its colours";
  }
  // The options are shared state that outlives this test, so a record that is zero apart from its
  // size replaces the pattern before other tests run.
  std::uint8_t defaults[kSaveOptionsRecordSize] = {kSaveOptionsRecordSize};
  setSaveOptions(defaults);
}

TEST_F(CompressionRoutes, NoTemporaryFileStaysBehindOnAnyPath) {
  install({});
  struct Case {
    std::int32_t saveFormat, bits;
    std::int32_t result;
    bool removeFile;
    std::int32_t expected;
    const char* prefix;
  };
  // Covers success, a failure reported by the host, which is passed on unchanged, and a host that
  // reports 1 but leaves no file to read, which becomes -14.
  const Case cases[] = {
      {kSavePdfFaxG4, 1, 1, false, 1, "fax"},   {kSavePdfFaxG4, 1, -7, false, -7, "fax"},
      {kSavePdfFaxG4, 1, 1, true, -14, "fax"},  {kSavePdfJpeg, 24, 1, false, 1, "jpg"},
      {kSavePdfJpeg, 24, -1, false, -1, "jpg"}, {kSavePdfJbig2, 1, 1, true, -14, "jb2"},
  };
  for (const Case& c : cases) {
    doubles = HostDoubles{};
    doubles.result = c.result;
    doubles.removeFile = c.removeFile;
    OwnedBitmap image(20, 4, c.bits);
    auto r = records(image, c.saveFormat);
    r->setQualityFactor(10);
    r->setOptionFlag(kOptionCompressThroughHost, true);
    EXPECT_EQ(save(*r), c.expected) << c.saveFormat << " " << c.result;
    // Exactly one call also shows that a failed save is not tried again.
    EXPECT_EQ(doubles.toFile.size(), 1u);
    EXPECT_TRUE(test::temporaryFiles(c.prefix).empty()) << c.saveFormat << " " << c.result;
  }
}

TEST_F(CompressionRoutes, LzwPutsTheBitmapTopRowFirstAndPassesTheHostsResult) {
  install({});
  for (std::int32_t outcome : {1, -1234}) {
    for (auto text : {SaveText::Binary, SaveText::Ascii85, SaveText::AsciiHex}) {
      doubles = HostDoubles{};
      doubles.result = outcome;
      OwnedBitmap image(20, 6, 4, 0);
      // With row order 0 the top row is stored last, so this byte starts out in the final row of
      // the pixels. Finding it at pixels[0] after the save proves that the rows themselves moved,
      // not just the flag.
      image.row(0)[0] = 0xAB;  // the top row
      auto r = records(image, kSavePdfLzw);
      r->setQualityFactor(12);
      r->setText(text);
      EXPECT_EQ(save(*r), outcome);
      ASSERT_EQ(doubles.toMemory.size(), 1u);
      const SaveToMemoryCall& call = doubles.toMemory[0];
      EXPECT_EQ(call.bitmap, &image.bitmap);
      EXPECT_EQ(call.format, kFormatLzw);
      EXPECT_EQ(call.bitsPerPixel, 4);
      EXPECT_EQ(call.quality, 12);
      EXPECT_EQ(call.reserved, 0);
      EXPECT_EQ(call.rowOrder, 1);
      // The host's own bitmap is turned in place and stays so after the save, for the failing
      // outcome as well.
      EXPECT_EQ(image.bitmap.rowOrder, 1);
      EXPECT_EQ(image.bitmap.pixels[0], 0xAB);
      // The text encodings change the bytes in the stream, so just the binary form can be compared
      // with the host's data directly.
      if (outcome == 1 && text == SaveText::Binary) {
        // The loop variable hides the fixture's text function, hence the explicit this.
        EXPECT_EQ(imageData(), this->text(doubles.data));
      }
    }
  }
}

}  // namespace
}  // namespace pdffilter::host
