/*
 * Builds the records of a load request from a PageSetup, runs the request, and has the gs command
 * draw the same page for comparison. A test calls makeLoad, then runLoad, and passes the resulting
 * bitmap with the one from referenceRaster to compareRasters. The one PageSetup feeds both sides,
 * so page, resolution and alpha bits agree.
 */
#include "RenderSupport.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/HostRecords.h"
#include "boundary/Requests.h"
#include "host/kernel/HostKernelControl.h"
#include "host/kit/ImageFile.h"
#include "support/HostFiles.h"
#include "support/TestPaths.h"

namespace pdffilter::test {

// Returns null when the bitmap cannot be allocated. The allocation is given only the row order, so
// the size and depth must already stand in the info record.
std::unique_ptr<host::LoadRequestRecords> makeLoad(const PageSetup& setup) {
  auto records = std::make_unique<host::LoadRequestRecords>(widen(setup.path));
  records->setPage(setup.page);
  records->setResolution(setup.xResolution, setup.yResolution);
  records->setPassword(setup.password.c_str());
  host::HostRecord& info = records->info();
  info.set<FileInfoRecord::format>(setup.format);
  info.set<FileInfoRecord::width>(setup.width);
  info.set<FileInfoRecord::height>(setup.height);
  info.set<FileInfoRecord::bitsPerPixel>(setup.bits);
  info.set<FileInfoRecord::pageCount>(setup.pageCount);
  info.set<FileInfoRecord::currentPage>(setup.page);
  host::HostRecord& load = records->loadRequest();
  load.set<FilterLoadParams::loadFlags>(setup.loadFlags);
  load.set<FilterLoadParams::defaultFonts>(setup.defaultFonts);
  // Text and graphics share one value, as they do in the command of referenceRaster.
  load.set<FilterLoadParams::textAlphaBits>(setup.alphaBits);
  load.set<FilterLoadParams::graphicsAlphaBits>(setup.alphaBits);
  load.set<FilterLoadParams::loadStatus>(setup.loadStatus);
  if (!records->allocateBitmap(setup.rowOrder)) return nullptr;
  return records;
}

std::int32_t runLoad(host::LoadRequestRecords& records) { return loadRequest(records.loadRequest().data()); }

// Returns false when gs cannot be run, exits with an error or leaves no readable image. After true
// the caller releases the bitmap with hostBitmapRelease. The image is read before the scratch
// folder goes out of scope.
bool referenceRaster(const PageSetup& setup, const std::string& device, const std::string& extra, HostBitmap* out) {
  ScratchFolder folder;
  std::string file = folder.file("reference.pnm");
  char command[4096];
  std::snprintf(command, sizeof command,
                "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=%s -r%dx%d -dTextAlphaBits=%d -dGraphicsAlphaBits=%d "
                "-dFirstPage=%d -dLastPage=%d %s -o '%s' '%s' </dev/null >/dev/null 2>&1",
                device.c_str(), setup.xResolution, setup.yResolution, setup.alphaBits, setup.alphaBits, setup.page,
                setup.page, extra.c_str(), file.c_str(), setup.path.c_str());
  int status = std::system(command);
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  std::string error;
  return host::readImageFile(file, out, &error, 1);
}

RasterDifference compareRasters(const HostBitmap& rendered, const HostBitmap& reference, int block, int noise) {
  RasterDifference result;
  result.sameSize = rendered.width == reference.width && rendered.height == reference.height;
  // With no samples counted, share() gives 1.0, so bitmaps of different sizes also fail a check of
  // the share alone.
  if (!result.sameSize) return result;
  // Only whole blocks are compared: with blocks of 8, a width of 20 gives blocks at 0 and 8, and
  // the last 4 columns are left out.
  for (int by = 0; by + block <= rendered.height; by += block) {
    for (int bx = 0; bx + block <= rendered.width; bx += block) {
      int a[3] = {0, 0, 0};
      int b[3] = {0, 0, 0};
      for (int y = by; y < by + block; ++y) {
        for (int x = bx; x < bx + block; ++x) {
          unsigned char ca[3];
          unsigned char cb[3];
          host::pixelColor(rendered, x, y, ca);
          host::pixelColor(reference, x, y, cb);
          for (int c = 0; c < 3; ++c) {
            a[c] += ca[c];
            b[c] += cb[c];
          }
        }
      }
      for (int c = 0; c < 3; ++c) {
        // The sums are subtracted before the absolute value is taken, so dither dots that merely
        // sit elsewhere in the block cancel out. Sums of 6400 and 3840 over 64 pixels differ by
        // 2560 / 64 = 40, which is still within a noise of 40.
        int d = std::abs(a[c] - b[c]) / (block * block);
        ++result.samples;
        if (d > noise) ++result.differing;
        if (d > result.largest) result.largest = d;
      }
    }
  }
  return result;
}

}  // namespace pdffilter::test
