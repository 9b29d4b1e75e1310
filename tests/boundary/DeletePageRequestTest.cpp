// The page deletion request as a host makes it: the delete record's file
// name and page number, a host-managed file, and the module's export.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/HostRecords.h"
#include "boundary/Requests.h"
#include "host/kernel/HostBitmap.h"
#include "host/kernel/HostKernelControl.h"
#include "host/kit/HostRecord.h"
#include "host/kit/ModuleLoader.h"
#include "host/kit/SaveRequestRecords.h"
#include "support/HostFiles.h"
#include "support/TestPaths.h"

namespace pdffilter {
namespace {

// Builds PDF files through saveRequest, removes pages with deletePageRequest and checks which
// pages remain. makeFile gives every page its own width, so the list that widths reads from the
// file's bytes shows both which pages survived and their order. The bytes come from disk or, for a
// host-managed file, through a host handle. The last test sends the deletion through the loaded
// module's export instead of the directly linked function.
struct Bitmap {
  HostBitmap bitmap{};
  ~Bitmap() { hostBitmapRelease(&bitmap); }
};

class DeletePageRequest : public ::testing::Test {
 protected:
  void TearDown() override { hostKernelForgetFiles(); }

  // Saves pages of distinct widths (3, 4, 5, ...) into a file; each page's
  // width tells which it is.
  void makeFile(const std::u16string& name, int pages) {
    for (int k = 0; k < pages; ++k) {
      Bitmap image;
      ASSERT_TRUE(hostBitmapCreate(&image.bitmap, 3 + k, 2, 8, 1));
      host::SaveRequestRecords records(name, &image.bitmap);
      // The first save passes page 0 and each later one -1; the tests rely on the latter adding
      // its page at the end.
      records.setPage(k == 0 ? 0 : -1);
      ASSERT_EQ(saveRequest(records.request().data()), 1) << k;
    }
  }

  static host::HostRecord deleteRecord(const std::u16string& name, std::int32_t page) {
    host::HostRecord record(host::kDeleteRequestSize);
    record.set<FilterDeleteParams::fileName>(name.c_str());
    record.set<FilterDeleteParams::pageNumber>(page);
    return record;
  }

  // The widths of the pages, in page order, from the page list's objects.
  static std::vector<int> widths(const std::string& file) {
    std::vector<int> out;
    // Searches from the end, so the last page list in the file counts if there are several.
    const std::size_t kids = file.rfind("/Kids [");
    std::size_t at = kids + 7;
    while (file[at] != ']') {
      const std::size_t end = file.find(" 0 R ", at);
      // The object's header at the start of a line (the last one written).
      const std::string head = file.substr(at, end - at) + " 0 obj\n";
      std::size_t object = file.rfind(head);
      // A match inside a longer number is skipped: the header of object 2 also occurs within that
      // of object 12, where a digit and not a line end precedes it.
      while (object != std::string::npos && object > 0 && file[object - 1] != '\n' && file[object - 1] != '\r') {
        object = file.rfind(head, object - 1);
      }
      const std::size_t box = file.find("/MediaBox [ 0 0 ", object);
      // 16 is the length of the searched text, so the conversion starts at the width and stops at
      // the space after it.
      out.push_back(std::atoi(file.c_str() + box + 16));
      at = end + 5;
    }
    return out;
  }

  test::ScratchFolder folder_;
};

TEST_F(DeletePageRequest, TheRecordNamesTheFileAndThePage) {
  const std::string path = folder_.file("pages.pdf");
  const std::u16string name = test::widen(path);
  makeFile(name, 4);
  host::HostRecord record = deleteRecord(name, 2);
  // The count of open files is compared after the request, so a handle left open would show.
  const std::int32_t open = hostKernelOpenFiles();
  ASSERT_EQ(deletePageRequest(record.data()), 1);
  EXPECT_EQ(hostKernelOpenFiles(), open);
  std::vector<std::uint8_t> bytes = test::readWholeFile(path);
  // Page numbers start at 1: of widths 3, 4, 5, 6, page 2 is the one of width 4.
  EXPECT_EQ(widths({bytes.begin(), bytes.end()}), (std::vector<int>{3, 5, 6}));

  // Beyond the last page: the last one goes.
  record.set<FilterDeleteParams::pageNumber>(7);
  // Three pages are left at this point, so page 7 removes the one of width 6.
  ASSERT_EQ(deletePageRequest(record.data()), 1);
  bytes = test::readWholeFile(path);
  EXPECT_EQ(widths({bytes.begin(), bytes.end()}), (std::vector<int>{3, 5}));
}

TEST_F(DeletePageRequest, AHostManagedFile) {
  const std::u16string name = u"managed.pdf";
  // Must come before makeFile, so that the saves already find the name registered with the host.
  hostKernelRegisterFile(name.c_str(), nullptr, 0, false);
  makeFile(name, 3);
  host::HostRecord record = deleteRecord(name, 1);
  ASSERT_EQ(deletePageRequest(record.data()), 1);

  // Read the kernel's copy back through its handle.
  test::OpenHostFile file(name.c_str());
  // Seeking to the end yields the length; the position must go back to the start before the read.
  const std::int32_t length = HostFileSeek(file.handle(), 0, kSeekEnd);
  ASSERT_GT(length, 0);
  std::string bytes(static_cast<std::size_t>(length), '\0');
  HostFileSeek(file.handle(), 0, kSeekStart);
  ASSERT_EQ(HostFileRead(file.handle(), bytes.data(), length), length);
  EXPECT_EQ(widths(bytes), (std::vector<int>{4, 5}));
}

TEST_F(DeletePageRequest, Refusals) {
  const std::u16string missing = test::widen(folder_.file("missing.pdf"));
  host::HostRecord record = deleteRecord(missing, 1);
  // A file that does not exist and a null name give the same code.
  EXPECT_EQ(deletePageRequest(record.data()), -14);
  record.set<FilterDeleteParams::fileName>(nullptr);
  EXPECT_EQ(deletePageRequest(record.data()), -14);

  const std::string path = folder_.file("one.pdf");
  const std::u16string name = test::widen(path);
  makeFile(name, 1);
  const std::vector<std::uint8_t> before = test::readWholeFile(path);
  host::HostRecord only = deleteRecord(name, 1);
  // The only page cannot be deleted, and the refusal must leave the file byte for byte as it was.
  EXPECT_EQ(deletePageRequest(only.data()), -13);
  EXPECT_EQ(test::readWholeFile(path), before);
}

TEST_F(DeletePageRequest, ThroughTheModulesExport) {
  host::ModuleLoader module;
  ASSERT_TRUE(module.load(test::binPath("libpdffilter.so"))) << module.error();
  const std::string path = folder_.file("pages.pdf");
  const std::u16string name = test::widen(path);
  makeFile(name, 2);
  host::HostRecord record = deleteRecord(name, 1);
  EXPECT_EQ(module.deletePage()(record.data()), 1);
  const std::vector<std::uint8_t> bytes = test::readWholeFile(path);
  EXPECT_EQ(widths({bytes.begin(), bytes.end()}), std::vector<int>{4});
  // A null record gives the same code as the refusal to delete the only page.
  EXPECT_EQ(module.deletePage()(nullptr), -13);
}

}  // namespace
}  // namespace pdffilter
