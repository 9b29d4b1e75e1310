// pdffilter save with several images, page sizes and the image's own
// resolution, and render's JPEG and TIFF outputs, run as a user runs them
// and read back with the independent tools: qpdf, mutool, Ghostscript,
// ImageMagick's identify and convert, libtiff's tiffinfo.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/ImageFixtures.h"
#include "host/kernel/HostBitmap.h"
#include "host/kernel/HostKernelControl.h"
#include "host/kit/ImageFile.h"
#include "support/HostFiles.h"
#include "support/ShellCommand.h"
#include "support/TestPaths.h"

namespace pdffilter {
namespace {

std::string quoted(const std::string& text) { return "'" + text + "'"; }

struct Bitmap {
  HostBitmap bitmap{};
  Bitmap() = default;
  Bitmap(const Bitmap&) = delete;
  ~Bitmap() { hostBitmapRelease(&bitmap); }
};

bool readImage(const std::string& path, Bitmap* out) {
  std::string error;
  const bool ok = host::readImageFile(path, &out->bitmap, &error);
  EXPECT_TRUE(ok) << path << ": " << error;
  return ok;
}

// The largest difference of one sample between two images of one size,
// and the mean; a size that differs is a failure.
struct Difference {
  int largest = 0;
  double mean = 0;
};
Difference compare(const HostBitmap& a, const HostBitmap& b) {
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  Difference d;
  if (a.width != b.width || a.height != b.height) return {255, 255};
  double sum = 0;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      unsigned char p[3], q[3];
      host::pixelColor(a, x, y, p);
      host::pixelColor(b, x, y, q);
      for (int c = 0; c < 3; ++c) {
        const int delta = std::abs(p[c] - q[c]);
        d.largest = std::max(d.largest, delta);
        sum += delta;
      }
    }
  }
  d.mean = sum / (3.0 * a.width * a.height);
  return d;
}

// The folder of a test, with the program and the images it saves.
class SaveImages : public ::testing::Test {
 protected:
  test::CommandOutput cli(const std::string& arguments) {
    return test::runShell("cd " + quoted(folder_.path()) + " && " + quoted(test::binPath("pdffilter")) + " " +
                          arguments);
  }
  std::string file(const std::string& name) const { return folder_.file(name); }
  std::string read(const std::string& name) const { return test::readText(folder_.file(name)); }

  // Ten images of every kind the command reads, each of its own size, so
  // that a page's size tells which image it holds.
  std::vector<std::string> tenImages() {
    std::vector<std::string> names;
    const char* kinds[] = {"gray8", "palette4", "rgb8", "rgba8", "palette1"};
    for (int i = 0; i < 5; ++i) {
      for (const test::PngKind& kind : test::pngKinds()) {
        if (std::string(kind.name) != kinds[i]) continue;
        names.push_back("i" + std::to_string(i) + ".png");
        test::writePngFixture(file(names.back()), kind, 30 + i, 20 + i);
      }
    }
    names.push_back("i5.jpg");
    test::writeJpegFixture(file(names.back()), 3, 35, 25);
    names.push_back("i6.jpg");
    test::writeJpegFixture(file(names.back()), 1, 36, 26);
    // PNM of colour, gray and black and white.
    const int depths[] = {24, 8, 1};
    const char* extensions[] = {".ppm", ".pgm", ".pbm"};
    for (int k = 0; k < 3; ++k) {
      Bitmap b;
      EXPECT_TRUE(hostBitmapCreate(&b.bitmap, 37 + k, 27 + k, depths[k], 1));
      for (int y = 0; y < b.bitmap.height; ++y) {
        for (int x = 0; x < b.bitmap.bytesPerLine; ++x) {
          b.bitmap.pixels[y * b.bitmap.bytesPerLine + x] = static_cast<std::uint8_t>(x * 29 + y * 13);
        }
      }
      if (depths[k] <= 8) {
        const int count = 1 << depths[k];
        for (int c = 0; c < count; ++c) {
          const auto level = static_cast<std::uint8_t>(c * 255 / (count - 1));
          for (int j = 0; j < 3; ++j) b.bitmap.colors[4 * c + j] = level;
        }
        b.bitmap.colorCount = count;
      }
      names.push_back("i" + std::to_string(7 + k) + extensions[k]);
      std::string error;
      EXPECT_TRUE(host::writeImageFile(file(names.back()), b.bitmap, &error)) << error;
    }
    return names;
  }

  // The MediaBox of every page, as qpdf reads the file: "0 0 W H" each.
  std::vector<std::string> mediaBoxes(const std::string& pdf) {
    const test::CommandOutput json = test::runShell("qpdf --json=1 --json-key=objects " + quoted(file(pdf)));
    EXPECT_EQ(json.status, 0) << json.text;
    std::vector<std::string> boxes;
    const test::CommandOutput pages = test::runShell("qpdf --show-pages " + quoted(file(pdf)));
    for (std::size_t at = pages.text.find("page "); at != std::string::npos; at = pages.text.find("\npage ", at + 1)) {
      const std::size_t colon = pages.text.find(": ", at);
      const std::string object = pages.text.substr(colon + 2, pages.text.find(" R", colon) - colon - 2);
      const std::string key = "\"" + object + " R\": {";
      const std::size_t entry = json.text.find(key);
      const std::size_t box = json.text.find("\"/MediaBox\": [", entry);
      if (entry == std::string::npos || box == std::string::npos) return {};
      std::string numbers;
      for (std::size_t i = box + 14; i < json.text.size() && json.text[i] != ']'; ++i) {
        const char c = json.text[i];
        if (c == ',') continue;
        if (c == ' ' || c == '\n') {
          if (!numbers.empty() && numbers.back() != ' ') numbers += ' ';
          continue;
        }
        numbers += c;
      }
      while (!numbers.empty() && numbers.back() == ' ') numbers.pop_back();
      while (!numbers.empty() && numbers.front() == ' ') numbers.erase(0, 1);
      boxes.push_back(numbers);
    }
    return boxes;
  }

  // Names in the folder that the command may have left beside its output.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
      const std::string name = entry.path().filename().string();
      if (name.find(".tmp") != std::string::npos) names.push_back(name);
    }
    return names;
  }

  test::ScratchFolder folder_;
};

TEST_F(SaveImages, TenImagesMakeOneFileReadPageByPageByQpdfMutoolAndGhostscript) {
  const std::vector<std::string> images = tenImages();
  std::string list;
  for (const std::string& name : images) list += name + " ";
  const test::CommandOutput saved = cli("save " + list + "-o ten.pdf");
  ASSERT_EQ(saved.status, 0) << saved.text;
  ASSERT_EQ(test::runShell("qpdf --check " + quoted(file("ten.pdf"))).status, 0);
  EXPECT_EQ(test::runShell("qpdf --show-npages " + quoted(file("ten.pdf"))).text, "10\n");
  // One point a pixel: each page is the size of its image.
  const std::vector<std::string> boxes = mediaBoxes("ten.pdf");
  ASSERT_EQ(boxes.size(), 10u);
  // Every page at 72 dpi by both renderers is its image.
  ASSERT_EQ(test::runShell("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw -r72 -o " + quoted(file("gs-%d.ppm")) +
                           " " + quoted(file("ten.pdf")))
                .status,
            0);
  const bool mutool = test::runShell("command -v mutool").status == 0;
  if (mutool) {
    ASSERT_EQ(test::runShell("mutool draw -q -r 72 -c rgb -o " + quoted(file("mu-%d.ppm")) + " " +
                             quoted(file("ten.pdf")) + " 2>&1")
                  .status,
              0);
  }
  for (std::size_t i = 0; i < images.size(); ++i) {
    Bitmap source;
    ASSERT_TRUE(readImage(file(images[i]), &source));
    EXPECT_EQ(boxes[i], "0 0 " + std::to_string(source.bitmap.width) + " " + std::to_string(source.bitmap.height))
        << images[i];
    for (const std::string& renderer : mutool ? std::vector<std::string>{"gs", "mu"} : std::vector<std::string>{"gs"}) {
      Bitmap page;
      ASSERT_TRUE(readImage(file(renderer + "-" + std::to_string(i + 1) + ".ppm"), &page));
      const Difference d = compare(source.bitmap, page.bitmap);
      EXPECT_LE(d.largest, 1) << images[i] << " by " << renderer;
    }
  }
}

TEST_F(SaveImages, AFailureAtTheSecondOrFifthImageLeavesNoFileOrTheFileAsItWas) {
  const std::vector<std::string> images = tenImages();
  // A PNG cut short: its header is read, its rows are not.
  const std::string png = read(images[2]);
  folder_.write("cut.png", png.substr(0, png.size() - 40));
  const std::string five = images[0] + " " + images[1] + " " + images[2] + " " + images[3] + " ";
  struct Case {
    const char* what;
    std::string arguments;
    bool existing;  // the file is there before the command
    std::string message;
  };
  const Case cases[] = {
      {"a new file, an image that cannot be read", five + "cut.png -o out.pdf", false, "out.pdf was not written"},
      {"a new file, a depth the compression does not take",
       images[0] + " " + images[2] + " " + images[3] + " " + images[5] + " " + images[1] +
           " -o out.pdf --compression jpeg",
       false, "i1.png (image 5 of 5): jpeg needs an 8-bit or 24-bit image (this one is 4-bit)"},
      // In the middle, while the next image is being read.
      {"a new file, the second image cannot be read",
       images[0] + " cut.png " + images[2] + " " + images[3] + " -o out.pdf", false, "out.pdf was not written"},
      {"appended, the second image a depth the compression does not take",
       images[0] + " " + images[1] + " " + images[2] + " " + images[3] + " -o out.pdf --append --compression jpeg",
       true, "i1.png (image 2 of 4): jpeg needs an 8-bit or 24-bit image (this one is 4-bit)"},
      {"appended, an image that cannot be read", five + "cut.png -o out.pdf --append", true, "out.pdf is as it was"},
      // The module refuses the fifth replacement: the file has four pages.
      {"replaced, a page the file lacks", five + images[5] + " -o out.pdf --page 1 --replace", true,
       "out.pdf has 4 pages: there is no page 5 to replace (result -13)"},
      {"inserted, an image that cannot be read", five + "cut.png -o out.pdf --page 2 --insert", true,
       "out.pdf is as it was"},
  };
  for (const Case& c : cases) {
    std::remove(file("out.pdf").c_str());
    std::string before;
    if (c.existing) {
      ASSERT_EQ(cli("save " + images[6] + " " + images[7] + " " + images[8] + " " + images[9] + " -o out.pdf").status,
                0);
      before = read("out.pdf");
    }
    const test::CommandOutput run = cli("save " + c.arguments);
    EXPECT_NE(run.status, 0) << c.what;
    EXPECT_NE(run.text.find(c.message), std::string::npos) << c.what << ": " << run.text;
    if (c.existing) {
      EXPECT_EQ(read("out.pdf"), before) << c.what;
    } else {
      EXPECT_FALSE(std::filesystem::exists(file("out.pdf"))) << c.what;
    }
    EXPECT_EQ(leftovers(), std::vector<std::string>{}) << c.what;
  }
  // The same images without the faulty one are all added, in order, after
  // the four pages there.
  ASSERT_EQ(cli("save " + five + "-o out.pdf --append").status, 0);
  EXPECT_EQ(test::runShell("qpdf --show-npages " + quoted(file("out.pdf"))).text, "8\n");
  EXPECT_EQ(mediaBoxes("out.pdf")[4], "0 0 30 20");
  EXPECT_EQ(mediaBoxes("out.pdf")[7], "0 0 33 23");
}

TEST_F(SaveImages, KilledAtAnyMomentTheOutputIsWholeOrAsItWas) {
  // Five images on a slow disk, the command killed at moments across the
  // time it takes whole.
  const std::vector<std::string> images = tenImages();
  std::string five;
  for (int i = 0; i < 5; ++i) five += images[i] + " ";
  ASSERT_EQ(cli("save " + images[8] + " " + images[9] + " -o own.pdf").status, 0);
  const std::string before = read("own.pdf");
  test::ChildSettings slow;
  slow.writeDelayMicroseconds = 3000;
  auto command = [&](const std::string& out, bool appending) {
    std::vector<std::string> argv{test::binPath("pdffilter"), "save"};
    for (int i = 0; i < 5; ++i) argv.push_back(file(images[i]));
    argv.insert(argv.end(), {"-o", file(out)});
    if (appending) argv.push_back("--append");
    return argv;
  };
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(test::waitChild(test::startChild(command("timed.pdf", false), slow)), 0);
  const auto whole = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  std::mt19937 random(3131);
  for (const bool appending : {true, false}) {
    for (int round = 0; round < 6; ++round) {
      const int after = static_cast<int>(random() % static_cast<unsigned>(whole.count() + 1));
      SCOPED_TRACE(std::string(appending ? "appending" : "a new file") + ", killed after " + std::to_string(after) +
                   " ms");
      const std::string out = appending ? "own.pdf" : "new.pdf";
      std::remove(file("new.pdf").c_str());
      folder_.write("own.pdf", before);
      const int pid = test::startChild(command(out, appending), slow);
      ASSERT_GT(pid, 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(after));
      ::kill(pid, SIGKILL);
      test::waitChild(pid);
      // Whole (every page in), or as it was: the file before the command,
      // or none.
      const bool there = std::filesystem::exists(file(out));
      const std::string pages =
          there ? test::runShell("qpdf --show-npages " + quoted(file(out))).text : std::string("none");
      if (appending) {
        EXPECT_TRUE(read(out) == before || pages == "7\n") << pages;
      } else {
        EXPECT_TRUE(!there || pages == "5\n") << pages;
      }
      if (there) {
        EXPECT_EQ(test::runShell("qpdf --check " + quoted(file(out))).status, 0);
      }
      // A killed command leaves its staged copy (.pdXXXX.tmp, or the
      // module's own staged new file), and nothing else.
      for (const std::string& name : leftovers()) {
        EXPECT_TRUE(name.rfind(".pd", 0) == 0 || name.rfind("~pdf", 0) == 0) << name;
        std::remove(file(name).c_str());
      }
    }
  }
}

TEST_F(SaveImages, WhatAKilledCommandStagedGoesWithTheNextSaveIntoTheFolder) {
  const std::vector<std::string> images = tenImages();
  test::ChildSettings slow;
  slow.writeDelayMicroseconds = 3000;
  std::vector<std::string> argv{test::binPath("pdffilter"), "save"};
  for (int i = 0; i < 5; ++i) argv.push_back(file(images[i]));
  argv.insert(argv.end(), {"-o", file("new.pdf")});
  const int pid = test::startChild(argv, slow);
  ASSERT_GT(pid, 0);
  // Killed once its staged file holds a page (the command makes the name,
  // and the module the file under it).
  auto staged = [&] {
    for (const std::string& name : leftovers()) {
      std::error_code error;
      if (name.rfind(".pd", 0) == 0 && std::filesystem::file_size(file(name), error) > 0 && !error) return name;
    }
    return std::string();
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (staged().empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ::kill(pid, SIGKILL);
  test::waitChild(pid);
  const std::string left = staged();
  ASSERT_FALSE(left.empty()) << "the command ended before its staged file was seen";
  char own[32];
  std::snprintf(own, sizeof own, "%08x", static_cast<unsigned>(pid));
  EXPECT_EQ(left.substr(3, 8), own) << left << ": the name carries its owner";
  EXPECT_FALSE(std::filesystem::exists(file("new.pdf")));

  // Beside it, the staged file of a live command (this process's id) and
  // one of a name no command makes.
  char live[64];
  std::snprintf(live, sizeof live, ".pd%08x0000abcd.tmp", static_cast<unsigned>(::getpid()));
  folder_.write(live, "in use");
  folder_.write(".pd12ab.tmp", "not ours");

  // A save of one image into the folder, to another file.
  ASSERT_EQ(cli("save " + images[8] + " -o other.pdf").status, 0);
  EXPECT_FALSE(std::filesystem::exists(file(left))) << left;
  EXPECT_TRUE(std::filesystem::exists(file(live)));
  EXPECT_TRUE(std::filesystem::exists(file(".pd12ab.tmp")));
  for (const std::string& name : leftovers()) {
    EXPECT_TRUE(name == live || name == ".pd12ab.tmp") << name;
  }
}

TEST_F(SaveImages, PageSizesAndTheImagesOwnResolution) {
  // A black bar of 300 x 100 pixels.
  Bitmap bar;
  ASSERT_TRUE(hostBitmapCreate(&bar.bitmap, 300, 100, 24, 1));
  std::string error;
  ASSERT_TRUE(host::writeImageFile(file("bar.ppm"), bar.bitmap, &error)) << error;
  // The same at 200 dpi, recorded in PNG and JPEG.
  bar.bitmap.xResolution = bar.bitmap.yResolution = 200;
  ASSERT_TRUE(host::writeImageFile(file("bar.png"), bar.bitmap, &error)) << error;
  ASSERT_TRUE(host::writeImageFile(file("bar.jpg"), bar.bitmap, &error)) << error;
  struct Case {
    std::string arguments;
    std::string box;
  };
  const Case cases[] = {
      {"bar.ppm --pagesize A4", "0 0 595 842"},
      {"bar.ppm --pagesize letter", "0 0 612 792"},
      {"bar.ppm --pagesize Legal", "0 0 612 1008"},
      {"bar.ppm --pagesize A3", "0 0 842 1191"},
      {"bar.ppm --pagesize a5", "0 0 420 595"},
      {"bar.ppm --pagesize 210mmx297mm", "0 0 595 842"},
      {"bar.ppm --pagesize 8.5x11in", "0 0 612 792"},
      {"bar.ppm --pagesize 10cmx5cm", "0 0 283 142"},
      {"bar.ppm --pagesize 100ptx400pt", "0 0 100 400"},
      // A page larger than the image at more than 72 dpi: no enlargement.
      {"bar.png --pagesize 2x2in", "0 0 144 144"},
      // Without a page size: the resolution the file records, else a
      // point a pixel; --size-from-dpi takes --dpi where none is recorded.
      {"bar.png", "0 0 108 36"},
      {"bar.jpg", "0 0 108 36"},
      {"bar.ppm", "0 0 300 100"},
      {"bar.ppm --dpi 100", "0 0 300 100"},
      {"bar.ppm --dpi 100 --size-from-dpi", "0 0 216 72"},
      {"bar.png --dpi 100 --size-from-dpi", "0 0 108 36"},
  };
  for (const Case& c : cases) {
    const test::CommandOutput run = cli("save " + c.arguments + " -o sized.pdf --force");
    ASSERT_EQ(run.status, 0) << c.arguments << ": " << run.text;
    const std::vector<std::string> boxes = mediaBoxes("sized.pdf");
    ASSERT_EQ(boxes.size(), 1u) << c.arguments;
    EXPECT_EQ(boxes[0], c.box) << c.arguments;
  }
  // Fitted and centred: the bar spans the width of an A4 page, with equal
  // white margins above and below it, as Ghostscript draws the page.
  ASSERT_EQ(cli("save bar.ppm -o a4.pdf --pagesize A4").status, 0);
  ASSERT_EQ(test::runShell("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw -r72 -o " + quoted(file("a4.ppm")) + " " +
                           quoted(file("a4.pdf")))
                .status,
            0);
  Bitmap page;
  ASSERT_TRUE(readImage(file("a4.ppm"), &page));
  ASSERT_EQ(page.bitmap.width, 595);
  ASSERT_EQ(page.bitmap.height, 842);
  auto dark = [&](int x, int y) {
    unsigned char rgb[3];
    host::pixelColor(page.bitmap, x, y, rgb);
    return rgb[0] < 128;
  };
  int top = 0, bottom = page.bitmap.height - 1, left = 0, right = page.bitmap.width - 1;
  while (top < page.bitmap.height && !dark(297, top)) ++top;
  while (bottom > 0 && !dark(297, bottom)) --bottom;
  while (left < page.bitmap.width && !dark(left, 421)) ++left;
  while (right > 0 && !dark(right, 421)) --right;
  EXPECT_LE(std::abs(top - (page.bitmap.height - 1 - bottom)), 2) << top << " " << bottom;
  EXPECT_LE(left, 2);
  EXPECT_GE(right, page.bitmap.width - 3);
  // 300 x 100 pixels over 595 points: about 198 points high.
  EXPECT_NEAR(bottom - top + 1, 198, 3);
}

TEST_F(SaveImages, RenderedImagesKeepTheirResolutionAndTiffHoldsEveryPage) {
  if (!test::haveConvert()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  const std::string letter = quoted(test::fixturePath("render/letter2.pdf"));
  ASSERT_EQ(cli("render " + letter + " --page all --dpi 40 -o p.png").status, 0);
  ASSERT_EQ(cli("render " + letter + " --page all --dpi 40 -o p.jpg --quality 95").status, 0);
  ASSERT_EQ(cli("render " + letter + " --page all --dpi 40 -o all.tif").status, 0);
  ASSERT_EQ(cli("render " + letter + " --page all --dpi 40 --bits 1 -o fax.tiff").status, 0);
  ASSERT_EQ(cli("render " + letter + " --page 2 --dpi 40 --bits 1 -o p2.png").status, 0);
  // identify's view: the resolution of each, the pages and compression of
  // the TIFF files.
  struct Case {
    std::string name;
    std::string format;  // identify's %m
    std::string compression;
    int pages;
  };
  const Case cases[] = {
      {"p-1.png", "PNG", "Zip", 1},
      {"p-2.jpg", "JPEG", "JPEG", 1},
      {"all.tif", "TIFF", "LZW", 2},
      {"fax.tiff", "TIFF", "Group4", 2},
  };
  for (const Case& c : cases) {
    const test::CommandOutput id = test::runShell(
        "identify -units PixelsPerInch -format '%m %C %[fx:round(resolution.x)] "
        "%[fx:round(resolution.y)] %w %h\\n' " +
        quoted(file(c.name)));
    ASSERT_EQ(id.status, 0) << id.text;
    std::string expected;
    for (int i = 0; i < c.pages; ++i) expected += c.format + " " + c.compression + " 40 40 340 440\n";
    EXPECT_EQ(id.text, expected) << c.name;
  }
  const test::CommandOutput verbose = test::runShell("identify -verbose " + quoted(file("all.tif")));
  EXPECT_NE(verbose.text.find("Resolution: 40x40"), std::string::npos) << verbose.text.substr(0, 2000);
  // Pixel for pixel: the TIFF pages are the PNG pages, the JPEG within
  // its loss.
  for (int page = 1; page <= 2; ++page) {
    const std::string n = std::to_string(page);
    ASSERT_EQ(test::runShell("convert " + quoted(file("all.tif") + "[" + std::to_string(page - 1) + "]") + " " +
                             quoted(file("t" + n + ".ppm")))
                  .status,
              0);
    Bitmap png, tiff, jpeg;
    ASSERT_TRUE(readImage(file("p-" + n + ".png"), &png));
    ASSERT_TRUE(readImage(file("t" + n + ".ppm"), &tiff));
    ASSERT_TRUE(readImage(file("p-" + n + ".jpg"), &jpeg));
    EXPECT_EQ(compare(png.bitmap, tiff.bitmap).largest, 0) << page;
    const Difference lossy = compare(png.bitmap, jpeg.bitmap);
    EXPECT_LT(lossy.mean, 2.0) << page;
  }
  ASSERT_EQ(test::runShell("convert " + quoted(file("fax.tiff") + "[1]") + " " + quoted(file("f2.ppm"))).status, 0);
  Bitmap bilevel, fax;
  ASSERT_TRUE(readImage(file("p2.png"), &bilevel));
  ASSERT_TRUE(readImage(file("f2.ppm"), &fax));
  EXPECT_EQ(compare(bilevel.bitmap, fax.bitmap).largest, 0);
  // Every depth the module renders at, as its own kind of TIFF page (a
  // palette, 5-5-5 and 32-bit pages as RGB), is the PNG page.
  for (const char* bits : {"4", "8", "16", "32"}) {
    const std::string b = bits;
    ASSERT_EQ(cli("render " + letter + " --page 2 --dpi 40 --bits " + b + " -o d" + b + ".png").status, 0) << b;
    ASSERT_EQ(cli("render " + letter + " --page 2 --dpi 40 --bits " + b + " -o d" + b + ".tif").status, 0) << b;
    ASSERT_EQ(test::runShell("convert " + quoted(file("d" + b + ".tif")) + " " + quoted(file("d" + b + ".ppm"))).status,
              0);
    Bitmap png, tiff;
    ASSERT_TRUE(readImage(file("d" + b + ".png"), &png));
    ASSERT_TRUE(readImage(file("d" + b + ".ppm"), &tiff));
    EXPECT_EQ(compare(png.bitmap, tiff.bitmap).largest, 0) << b;
  }
  // tiffinfo, libtiff's own reader, finds both pages and nothing wrong.
  const test::CommandOutput info = test::runShell("tiffinfo " + quoted(file("fax.tiff")) + " 2>&1");
  EXPECT_EQ(info.status, 0) << info.text;
  EXPECT_NE(info.text.find("Page Number: 1-2"), std::string::npos) << info.text;
}

}  // namespace
}  // namespace pdffilter
