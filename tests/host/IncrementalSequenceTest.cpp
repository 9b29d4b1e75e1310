// Long random sequences of appends, inserts, replacements and deletions on
// one file, through the module's exports and the command-line host, plain
// and encrypted.  After every step the file must pass qpdf's check and show
// the pages of a model the test keeps, in its order, to qpdf, to the
// module's own fltInfo and to Ghostscript, which renders every page.  Each
// page's size and colour tell which page it is.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "base/HostRecords.h"
#include "host/kernel/HostBitmap.h"
#include "host/kernel/HostKernelControl.h"
#include "host/kit/HostRecord.h"
#include "host/kit/ImageFile.h"
#include "host/kit/InfoRequestRecords.h"
#include "host/kit/ModuleLoader.h"
#include "host/kit/SaveRequestRecords.h"
#include "support/BuildFlavour.h"
#include "support/HostFiles.h"
#include "support/ShellCommand.h"
#include "support/TestPaths.h"

namespace pdffilter {
namespace {

using Output = test::CommandOutput;

std::string shellQuoted(const std::string& text) { return "'" + text + "'"; }

// What page `id` looks like: its size in pixels (and points) and colour.
struct Look {
  int width, height;
  unsigned char rgb[3];
};

Look lookOf(int id) {
  Look look{3 + id % 17, 2 + id / 17, {}};
  look.rgb[0] = static_cast<unsigned char>(id * 37 + 11);
  look.rgb[1] = static_cast<unsigned char>(id * 101 + 3);
  look.rgb[2] = static_cast<unsigned char>(id * 53 + 7);
  return look;
}

struct Bitmap {
  HostBitmap bitmap{};
  ~Bitmap() { hostBitmapRelease(&bitmap); }
};

// A bitmap of one colour: a palette image whose every pixel is entry 5, or
// a colour image; stored top row first or bottom row first.
bool makePage(Bitmap& out, int id, int bits, int rowOrder) {
  const Look look = lookOf(id);
  if (!hostBitmapCreate(&out.bitmap, look.width, look.height, bits, rowOrder)) return false;
  for (int y = 0; y < look.height; ++y) {
    std::uint8_t* row = out.bitmap.pixels + static_cast<std::ptrdiff_t>(y) * out.bitmap.bytesPerLine;
    for (int x = 0; x < look.width; ++x) {
      if (bits == 8) {
        row[x] = 5;
      } else {
        for (int c = 0; c < 3; ++c) row[3 * x + c] = look.rgb[2 - c];
      }
    }
  }
  if (bits == 8) {
    out.bitmap.colorCount = 256;
    for (int c = 0; c < 3; ++c) out.bitmap.colors[4 * 5 + c] = look.rgb[2 - c];
  }
  return true;
}

struct Variant {
  const char* name;
  const char* user;
  const char* owner;
  host::SaveEncryption method;
  unsigned seed;
};

enum class Op { Append, Insert, Replace, Delete };

class IncrementalSequence : public ::testing::TestWithParam<Variant> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(module_.load(test::binPath("libpdffilter.so"))) << module_.error();
    path_ = folder_.file("sequence.pdf");
    name_ = test::widen(path_);
  }
  void TearDown() override { hostKernelFailWritesAfter(-1); }

  const Variant& variant() const { return GetParam(); }
  bool encrypted() const { return variant().user != nullptr; }

  std::int32_t saveByExports(int id, int bits, int rowOrder, host::SaveText text, std::int32_t page,
                             std::int32_t flag) {
    Bitmap image;
    if (!makePage(image, id, bits, rowOrder)) return -999;
    host::SaveRequestRecords records(name_, &image.bitmap);
    records.setText(text);
    records.setPasswords(variant().user, variant().owner);
    records.setEncryption(variant().method);
    records.setPage(page);
    if (flag != 0) records.setOptionFlag(flag, true);
    return module_.save()(records.request().data());
  }

  // The same through the command-line host, from an image file (colour:
  // the command keeps a colour image's depth).  1, or -1 for any failure.
  std::int32_t saveByCli(int id, host::SaveText text, std::int32_t page, std::int32_t flag) {
    Bitmap image;
    if (!makePage(image, id, 24, 1)) return -999;
    const std::string input = folder_.file("page.ppm");
    std::string error;
    if (!host::writeImageFile(input, image.bitmap, &error)) return -999;
    std::string command =
        shellQuoted(test::binPath("pdffilter")) + " save " + shellQuoted(input) + " -o " + shellQuoted(path_);
    // The command adds to a file only when told how: pages from 1.
    if (flag == 0 || page == -1) {
      command += " --append";
    } else {
      command += " --page " + std::to_string(page < 1 ? 1 : page);
      command += flag == kOptionInsertBefore ? " --insert" : " --replace";
    }
    if (text == host::SaveText::Ascii85) command += " --text ascii85";
    if (text == host::SaveText::AsciiHex) command += " --text hex";
    if (encrypted()) {
      command += " --user-password " + std::string(variant().user) + " --owner-password " + variant().owner;
      // The command's default, AES-256, takes an RC4 file's own method.
      if (variant().method == host::SaveEncryption::Rc4With128) command += " --128";
      if (variant().method == host::SaveEncryption::Aes128) command += " --encrypt aes-128";
    }
    if (fileSizeLimit_ < 0) return test::runShell(command).status == 0 ? 1 : -1;
    // Under a real file-size limit, in a child process of its own.
    test::ChildSettings limits;
    limits.fileSizeLimit = fileSizeLimit_;
    return test::runChild({"/bin/sh", "-c", command}, limits).status == 0 ? 1 : -1;
  }

  std::int32_t save(bool cli, int id, int bits, int rowOrder, host::SaveText text, std::int32_t page,
                    std::int32_t flag) {
    return cli ? saveByCli(id, text, page, flag) : saveByExports(id, bits, rowOrder, text, page, flag);
  }

  std::int32_t deleteByExports(const std::u16string& name, std::int32_t page) {
    host::HostRecord record(host::kDeleteRequestSize);
    record.set<FilterDeleteParams::fileName>(name.c_str());
    record.set<FilterDeleteParams::pageNumber>(page);
    return module_.deletePage()(record.data());
  }

  // The command-line host's exit status: 0 on success.
  int deleteByCli(std::int32_t page) {
    const std::string command =
        shellQuoted(test::binPath("pdffilter")) + " delete " + shellQuoted(path_) + " --page " + std::to_string(page);
    if (fileSizeLimit_ < 0) return test::runShell(command).status;
    test::ChildSettings limits;
    limits.fileSizeLimit = fileSizeLimit_;
    return test::runChild({"/bin/sh", "-c", command}, limits).status;
  }

  std::string fileBytes(const std::string& path) const {
    std::vector<std::uint8_t> bytes = test::readWholeFile(path);
    return {bytes.begin(), bytes.end()};
  }

  std::string qpdf(const std::string& arguments) const {
    std::string password = encrypted() ? "--password=" + std::string(variant().owner) + " " : "";
    return test::runShell("qpdf " + password + arguments + " " + shellQuoted(path_)).text;
  }

  // qpdf's view: the size of each page's image, in page order.
  std::vector<std::pair<int, int>> qpdfImageSizes() const {
    const std::string json = qpdf("--json --json-key=pages");
    std::vector<std::pair<int, int>> sizes;
    for (std::size_t at = json.find("\"images\""); at != std::string::npos; at = json.find("\"images\"", at + 1)) {
      const std::size_t height = json.find("\"height\": ", at);
      const std::size_t width = json.find("\"width\": ", at);
      sizes.emplace_back(std::atoi(json.c_str() + width + 9), std::atoi(json.c_str() + height + 10));
    }
    return sizes;
  }

  // Every check of the file against the model.
  void verify(const std::vector<int>& model) {
    const std::string check = qpdf("--check");
    ASSERT_NE(check.find("No syntax or stream encoding errors"), std::string::npos) << check;
    ASSERT_EQ(check.find("WARNING"), std::string::npos) << check;

    const std::vector<std::pair<int, int>> sizes = qpdfImageSizes();
    ASSERT_EQ(sizes.size(), model.size());
    for (std::size_t i = 0; i < model.size(); ++i) {
      const Look look = lookOf(model[i]);
      ASSERT_EQ(sizes[i], std::make_pair(look.width, look.height)) << "qpdf, page " << i + 1;
    }

    // The module's own reader: at 72 dots per inch a page measures its
    // points, which are the image's pixels.
    for (std::size_t i = 0; i < model.size(); ++i) {
      host::InfoRequestRecords records(name_);
      records.setPage(static_cast<std::int32_t>(i + 1));
      records.setResolution(72, 72);
      if (encrypted()) records.setPassword(variant().user);
      ASSERT_TRUE(records.open());
      ASSERT_EQ(module_.info()(records.request().data()), 1);
      ASSERT_EQ(records.info().get<FileInfoRecord::pageCount>(), static_cast<std::int32_t>(model.size()));
      const Look look = lookOf(model[i]);
      ASSERT_EQ(records.info().get<FileInfoRecord::width>(), look.width) << "fltInfo, page " << i + 1;
      ASSERT_EQ(records.info().get<FileInfoRecord::height>(), look.height) << "fltInfo, page " << i + 1;
    }

    const std::string pages = folder_.file("rendered");
    test::runShell("rm -rf " + shellQuoted(pages) + " && mkdir " + shellQuoted(pages));
    std::string command = "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw -r72 ";
    if (encrypted()) command += "-sPDFPassword=" + std::string(variant().owner) + " ";
    const Output gs = test::runShell(command + "-o " + shellQuoted(pages + "/%d.ppm") + " " + shellQuoted(path_));
    ASSERT_EQ(gs.status, 0) << gs.text;
    ASSERT_EQ(gs.text.find("Error"), std::string::npos) << gs.text;
    for (std::size_t i = 0; i < model.size(); ++i) {
      Bitmap rendered;
      std::string error;
      ASSERT_TRUE(host::readImageFile(pages + "/" + std::to_string(i + 1) + ".ppm", &rendered.bitmap, &error))
          << "no page " << i + 1 << " from gs: " << error;
      const Look look = lookOf(model[i]);
      ASSERT_EQ(rendered.bitmap.width, look.width) << "gs, page " << i + 1;
      ASSERT_EQ(rendered.bitmap.height, look.height) << "gs, page " << i + 1;
      for (auto [x, y] : {std::pair{0, 0}, std::pair{look.width - 1, look.height - 1}}) {
        unsigned char rgb[3];
        host::pixelColor(rendered.bitmap, x, y, rgb);
        ASSERT_EQ(std::vector<int>(rgb, rgb + 3), std::vector<int>(look.rgb, look.rgb + 3)) << "gs, page " << i + 1;
      }
    }
    FILE* extra = std::fopen((pages + "/" + std::to_string(model.size() + 1) + ".ppm").c_str(), "rb");
    ASSERT_EQ(extra, nullptr) << "gs rendered more pages than the model has";
  }

  // Another program's change to the file (one byte appended, here on a
  // copy) makes the module refuse it and leave it as it is.
  void expectForeignChangeRefused() {
    const std::string copy = folder_.file("changed.pdf");
    std::string bytes = fileBytes(path_) + "\n";
    test::writeWholeFile(copy, test::bytesOf(bytes));
    const std::u16string copyName = test::widen(copy);
    Bitmap image;
    ASSERT_TRUE(makePage(image, 0, 24, 1));
    host::SaveRequestRecords records(copyName, &image.bitmap);
    records.setPasswords(variant().user, variant().owner);
    records.setEncryption(variant().method);
    records.setPage(-1);
    EXPECT_EQ(module_.save()(records.request().data()), -727);
    EXPECT_EQ(deleteByExports(copyName, 1), -727);
    EXPECT_TRUE(fileBytes(copy) == bytes);
  }

  host::ModuleLoader module_;
  long long fileSizeLimit_ = -1;  // for the command line's child processes
  test::ScratchFolder folder_;
  std::string path_;
  std::u16string name_;
};

TEST_P(IncrementalSequence, HundredsOfStepsKeepTheFileSound) {
  std::mt19937 random(variant().seed);
  auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const host::SaveText texts[] = {host::SaveText::Binary, host::SaveText::Ascii85, host::SaveText::AsciiHex};

  int nextId = 0;
  std::vector<int> model;
  ASSERT_EQ(saveByExports(nextId, 24, 1, host::SaveText::Binary, 0, 0), 1);
  model.push_back(nextId++);
  verify(model);

  constexpr int kSteps = test::kSanitizedBuild ? 50 : 200;
  for (int step = 1; step <= kSteps; ++step) {
    const int count = static_cast<int>(model.size());
    // Keep the file between a few and about two dozen pages.
    int pick = below(100);
    if (count >= 24) pick = 70 + below(30);
    const Op op = pick < 30 ? Op::Append : pick < 50 ? Op::Insert : pick < 70 ? Op::Replace : Op::Delete;
    const int bits = below(2) == 0 ? 8 : 24;
    const int rowOrder = below(2);
    const host::SaveText text = texts[below(3)];
    // Now and then the host's writes fail somewhere in the section; the
    // command line runs in a process of its own, without that fault.
    const bool fault = below(12) == 0;
    const bool cli = !fault && below(3) == 0;
    // And now and then the command line runs under a real file-size limit
    // somewhere in or past its section.
    const bool limited = cli && below(4) == 0;
    SCOPED_TRACE("step " + std::to_string(step) + ", op " + std::to_string(static_cast<int>(op)) +
                 (fault ? ", failing writes" : "") + (cli ? ", command line" : "") + (limited ? ", size limit" : ""));
    const std::string before = fileBytes(path_);
    if (fault) hostKernelFailWritesAfter(below(200));
    fileSizeLimit_ = limited ? static_cast<long long>(before.size()) + below(1500) : -1;

    std::vector<int> expected = model;
    std::int32_t result = 0;
    bool refused = false;
    switch (op) {
      case Op::Append: {
        const int page = below(2) == 0 ? -1 : 2 + below(count + 3);
        result = save(cli, nextId, bits, rowOrder, text, page, 0);
        expected.push_back(nextId);
        break;
      }
      case Op::Insert: {
        const int target = below(count + 4) - 1;  // -1 appends; 0 inserts first
        result = save(cli, nextId, bits, rowOrder, text, target, kOptionInsertBefore);
        if (target == -1 || target > count) {
          expected.push_back(nextId);
        } else {
          expected.insert(expected.begin() + (target < 1 ? 0 : target - 1), nextId);
        }
        break;
      }
      case Op::Replace: {
        const int target = below(8) == 0 ? count + 1 : 1 + below(count);
        result = save(cli, nextId, bits, rowOrder, text, target, kOptionReplacePage);
        if (target > count) {
          refused = true;
          EXPECT_EQ(result, cli ? -1 : -13);
        } else {
          expected[static_cast<std::size_t>(target - 1)] = nextId;
        }
        break;
      }
      case Op::Delete: {
        // Through the exports 0 and beyond the end delete the last page;
        // the command line refuses them (IncrementalCommands.Deleting).
        const int target = cli ? 1 + below(count) : below(count + 2);
        if (cli) {
          result = deleteByCli(target) == 0 ? 1 : -1;
        } else {
          result = deleteByExports(name_, target);
        }
        if (count == 1) {
          refused = true;
          EXPECT_NE(result, 1);
        } else {
          expected.erase(expected.begin() + (target < 1 || target > count ? count - 1 : target - 1));
        }
        break;
      }
    }
    hostKernelFailWritesAfter(-1);
    fileSizeLimit_ = -1;
    ++nextId;
    if (fault && !refused) {
      EXPECT_EQ(result, -5);
      refused = true;
    }
    // A limit past the section's end lets it through.
    if (limited && result != 1) refused = true;
    if (refused) {
      ASSERT_TRUE(fileBytes(path_) == before) << "a refused or failed request changed the file";
    } else {
      ASSERT_EQ(result, 1);
      model = expected;
    }
    verify(model);
    if (HasFatalFailure()) return;
    if (step % 40 == 0) expectForeignChangeRefused();
  }
}

INSTANTIATE_TEST_SUITE_P(Files, IncrementalSequence,
                         ::testing::Values(Variant{"plain", nullptr, nullptr, host::SaveEncryption::Rc4With40, 101},
                                           Variant{"rc4_40", "user", "owner", host::SaveEncryption::Rc4With40, 202},
                                           Variant{"rc4_128", "user", "owner", host::SaveEncryption::Rc4With128, 303},
                                           Variant{"aes_128", "user", "owner", host::SaveEncryption::Aes128, 404},
                                           Variant{"aes_256", "user", "owner", host::SaveEncryption::Aes256, 505}),
                         [](const ::testing::TestParamInfo<Variant>& info) { return info.param.name; });

}  // namespace
}  // namespace pdffilter
