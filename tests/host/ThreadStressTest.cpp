// A host with a pool of threads: sixteen of them at once describe and
// render PDF (plain, AES-256, object streams), PostScript and EPS pages and
// save pages to and delete pages from copies of their own, all through the
// module's exports, with the real interpreter.  Threads end and new ones
// take their place (so that thread ends, their deferred library releases
// and fresh thread records come among the requests).  Every answer and
// every bitmap must be the one a single thread had, byte for byte.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/HostRecords.h"
#include "base/Result.h"
#include "host/kernel/HostBitmap.h"
#include "host/kernel/HostKernelControl.h"
#include "host/kit/HostRecord.h"
#include "host/kit/InfoRequestRecords.h"
#include "host/kit/LoadRequestRecords.h"
#include "host/kit/ModuleLoader.h"
#include "host/kit/SaveRequestRecords.h"
#include "support/HostFiles.h"
#include "support/TestPaths.h"

namespace pdffilter {
namespace {

// What a page is asked for with; a low resolution, so that the devices
// open and close often.
struct Page {
  std::string path;
  std::int32_t page;
  std::int32_t bits;  // requested; 0 lets the module choose
  const char* password;
};

constexpr std::int32_t kDpi = 36;

// A bitmap as the host received it, with its colour table.
struct Raster {
  std::int32_t result = kFailure;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t bits = 0;
  std::vector<std::uint8_t> pixels;
  std::vector<std::uint8_t> colors;
  bool operator==(const Raster&) const = default;
};

std::string describe(const host::ModuleLoader& module, const Page& page) {
  host::InfoRequestRecords records(test::widen(page.path));
  records.setPage(page.page);
  records.setResolution(kDpi, kDpi);
  records.setRequestedBits(page.bits);
  records.setPassword(page.password);
  if (!records.open()) return "cannot open";
  const std::int32_t result = module.info()(records.request().data());
  return std::to_string(result) + " " + records.infoJson();
}

Raster render(const host::ModuleLoader& module, const Page& page) {
  host::LoadRequestRecords records(test::widen(page.path));
  records.setPage(page.page);
  records.setResolution(kDpi, kDpi);
  records.setPassword(page.password);
  records.infoRequest().set<FilterFileInfo::requestedBits>(page.bits);
  Raster out;
  if (!records.openForInfo()) return out;
  out.result = module.info()(records.infoRequest().data());
  if (out.result != kSuccess) return out;
  if (!records.allocateBitmap(1)) {
    out.result = kOutOfMemory;
    return out;
  }
  records.loadRequest().set<FilterLoadParams::textAlphaBits>(4);
  records.loadRequest().set<FilterLoadParams::graphicsAlphaBits>(4);
  out.result = module.loadPage()(records.loadRequest().data());
  const HostBitmap& bitmap = records.bitmap();
  out.width = bitmap.width;
  out.height = bitmap.height;
  out.bits = bitmap.bitsPerPixel;
  // The pixels of each row; the bytes that pad it to its stride are the
  // device's own and left as they come.
  const auto bits = static_cast<std::size_t>(bitmap.width) * static_cast<std::size_t>(bitmap.bitsPerPixel);
  for (std::int32_t y = 0; y < bitmap.height; ++y) {
    const std::uint8_t* row = bitmap.pixels + static_cast<std::size_t>(y) * bitmap.bytesPerLine;
    out.pixels.insert(out.pixels.end(), row, row + bits / 8);
    if (bits % 8 != 0) out.pixels.push_back(static_cast<std::uint8_t>(row[bits / 8] & (0xFF00 >> (bits % 8))));
  }
  if (bitmap.bitsPerPixel <= 8) out.colors.assign(bitmap.colors, bitmap.colors + 4 * bitmap.colorCount);
  return out;
}

// The page every thread saves: a small colour image.
struct SavedImage {
  SavedImage() {
    hostBitmapCreate(&bitmap, 40, 30, 24, 1);
    bitmap.xResolution = bitmap.yResolution = 72;
    for (std::int32_t y = 0; y < bitmap.height; ++y) {
      for (std::int32_t x = 0; x < bitmap.bytesPerLine; ++x) {
        bitmap.pixels[y * bitmap.bytesPerLine + x] = static_cast<std::uint8_t>(x * 11 + y * 5);
      }
    }
  }
  ~SavedImage() { hostBitmapRelease(&bitmap); }
  SavedImage(const SavedImage&) = delete;
  SavedImage& operator=(const SavedImage&) = delete;
  HostBitmap bitmap{};
};

// page: 0 a new file, -1 appended.
std::int32_t save(const host::ModuleLoader& module, const std::string& path, HostBitmap* bitmap, std::int32_t page) {
  host::SaveRequestRecords records(test::widen(path), bitmap);
  records.setPage(page);
  return module.save()(records.request().data());
}

std::int32_t deletePage(const host::ModuleLoader& module, const std::string& path, std::int32_t page) {
  const std::u16string name = test::widen(path);
  host::HostRecord record(host::kDeleteRequestSize);
  record.set<FilterDeleteParams::fileName>(name.c_str());
  record.set<FilterDeleteParams::pageNumber>(page);
  return module.deletePage()(record.data());
}

// The answers of one thread, taken before any other runs.
struct Expected {
  std::vector<Page> pages;
  std::vector<std::string> infos;
  std::vector<Raster> rasters;
  std::string ownFile;  // two pages of the saved image
  Raster ownPage;
};

// One place in the pool: the threads that take it in turn keep its copy of
// the own file and know how many pages it has.
struct PoolPlace {
  std::string copy;
  std::int32_t pages = 0;
  std::mt19937 random;
  std::int64_t requests = 0;
};

class Failures {
 public:
  void add(const std::string& what) {
    std::lock_guard<std::mutex> hold(lock_);
    ++count_;
    if (first_.size() < 20) first_.push_back(what);
  }
  std::string report() const {
    std::string text = std::to_string(count_) + " wrong answers";
    for (const std::string& line : first_) text += "\n  " + line;
    return text;
  }
  int count() const { return count_; }

 private:
  std::mutex lock_;
  int count_ = 0;
  std::vector<std::string> first_;
};

std::string rasterText(const Raster& raster) {
  return "result " + std::to_string(raster.result) + ", " + std::to_string(raster.width) + " x " +
         std::to_string(raster.height) + " x " + std::to_string(raster.bits);
}

// A short run of requests on one thread of the pool.
void serve(const host::ModuleLoader& module, const Expected& expected, PoolPlace& place, Failures& failures,
           int requests, std::chrono::steady_clock::time_point end) {
  SavedImage image;
  for (int n = 0; n < requests && std::chrono::steady_clock::now() < end; ++n, ++place.requests) {
    const int choice = static_cast<int>(place.random() % 10);
    if (choice < 5) {
      const std::size_t which = place.random() % expected.pages.size();
      const Page& page = expected.pages[which];
      const Raster raster = render(module, page);
      if (!(raster == expected.rasters[which])) {
        failures.add("render of " + page.path + " page " + std::to_string(page.page) + ": " + rasterText(raster));
      }
    } else if (choice < 7) {
      const std::size_t which = place.random() % expected.pages.size();
      const std::string info = describe(module, expected.pages[which]);
      if (info != expected.infos[which]) failures.add("info of " + expected.pages[which].path + ": " + info);
    } else if (choice == 7) {
      if (place.pages >= 4) continue;
      const std::int32_t result = save(module, place.copy, &image.bitmap, -1);
      if (result == kSuccess) {
        ++place.pages;
      } else {
        failures.add("append to " + place.copy + ": " + std::to_string(result));
      }
    } else if (choice == 8) {
      if (place.pages <= 1) continue;
      const auto page = static_cast<std::int32_t>(1 + place.random() % static_cast<unsigned>(place.pages));
      const std::int32_t result = deletePage(module, place.copy, page);
      if (result == kSuccess) {
        --place.pages;
      } else {
        failures.add("deletion from " + place.copy + ": " + std::to_string(result));
      }
    } else {
      const auto page = static_cast<std::int32_t>(1 + place.random() % static_cast<unsigned>(place.pages));
      const Raster raster = render(module, Page{place.copy, page, 0, ""});
      if (!(raster == expected.ownPage)) failures.add("render of " + place.copy + ": " + rasterText(raster));
      const std::string info = describe(module, Page{place.copy, 1, 0, ""});
      if (info.find("\"pageCount\": " + std::to_string(place.pages) + ",") == std::string::npos) {
        failures.add("info of " + place.copy + " (" + std::to_string(place.pages) + " pages): " + info);
      }
    }
  }
}

void runPool(std::chrono::seconds duration) {
  host::ModuleLoader module;
  ASSERT_TRUE(module.load(test::binPath("libpdffilter.so"))) << module.error();
  test::ScratchFolder folder;
  SavedImage image;

  Expected expected;
  expected.pages = {
      {test::fixturePath("render/letter2.pdf"), 1, 24, ""},
      {test::fixturePath("render/letter2.pdf"), 2, 8, ""},
      {test::fixturePath("pdf/letter2-aes256.pdf"), 2, 24, "user"},
      {test::fixturePath("pdf/letter2-aes256.pdf"), 1, 0, "owner"},
      {test::fixturePath("pdf/letter2-objstm.pdf"), 1, 1, ""},
      {test::fixturePath("render/letter2.ps"), 2, 24, ""},
      {test::fixturePath("render/groff.ps"), 1, 4, ""},
      {test::fixturePath("dsc/producers/gnuplot.eps"), 1, 24, ""},
  };
  for (const Page& page : expected.pages) {
    expected.infos.push_back(describe(module, page));
    expected.rasters.push_back(render(module, page));
    ASSERT_EQ(expected.rasters.back().result, kSuccess) << page.path << " page " << page.page;
    ASSERT_EQ(render(module, page), expected.rasters.back()) << page.path << ": not the same twice on one thread";
  }
  expected.ownFile = folder.file("own.pdf");
  ASSERT_EQ(save(module, expected.ownFile, &image.bitmap, 0), kSuccess);
  ASSERT_EQ(save(module, expected.ownFile, &image.bitmap, -1), kSuccess);
  expected.ownPage = render(module, Page{expected.ownFile, 2, 0, ""});
  ASSERT_EQ(expected.ownPage.result, kSuccess);
  const std::vector<std::uint8_t> ownBytes = test::readWholeFile(expected.ownFile);

  constexpr int kThreads = 16;
  std::vector<PoolPlace> places(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    places[t].copy = folder.file("copy" + std::to_string(t) + ".pdf");
    places[t].random.seed(static_cast<unsigned>(t + 1));
  }
  Failures failures;
  const auto end = std::chrono::steady_clock::now() + duration;
  std::vector<std::thread> pool;
  for (int t = 0; t < kThreads; ++t) {
    pool.emplace_back([&, t] {
      PoolPlace& place = places[t];
      while (std::chrono::steady_clock::now() < end) {
        // A copy grown past this starts again from the two-page file.
        std::error_code error;
        if (place.pages == 0 || std::filesystem::file_size(place.copy, error) > 256 * 1024) {
          test::writeWholeFile(place.copy, ownBytes);
          place.pages = 2;
        }
        const int requests = static_cast<int>(1 + place.random() % 24);
        std::thread worker([&] { serve(module, expected, place, failures, requests, end); });
        worker.join();
      }
    });
  }
  for (std::thread& thread : pool) thread.join();
  std::int64_t requests = 0;
  for (const PoolPlace& place : places) requests += place.requests;
  EXPECT_EQ(failures.count(), 0) << failures.report() << "\nof " << requests << " requests";
  EXPECT_GT(requests, kThreads) << "the pool served next to nothing";
}

TEST(ThreadStress, APoolOfSixteenThreadsHasTheAnswersOfOne) { runPool(std::chrono::seconds(3)); }

TEST(ThreadStress, APoolOfSixteenThreadsForMinutesHasTheAnswersOfOne) { runPool(std::chrono::seconds(120)); }

}  // namespace
}  // namespace pdffilter
