// A thread that ends with a PDF file still open leaves the file's
// cross-reference table on the thread's list in the reader's thread slot;
// releasing the thread's documents frees it, and closes the document it
// belongs to.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <malloc.h>
#endif

#include <string>
#include <thread>

#include <filesystem>

#include "pdfread/MemoryFile.h"
#include "pdfread/PdfDocument.h"
#include "pdfread/PdfFileBuilder.h"
#include "pdfread/PdfString.h"
#include "pdfread/XRefTable.h"
#include "pdfread/streams/FileStream.h"
#include "support/TestPaths.h"

namespace pdffilter {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kHeapFiguresKept = false;  // the leak checker watches instead
#elif defined(_WIN32)
constexpr bool kHeapFiguresKept = false;  // the C run-time keeps no such figures
#else
constexpr bool kHeapFiguresKept = true;
#endif

std::size_t heapInUse() {
#if defined(_WIN32)
  return 0;
#else
  struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

TEST(ThreadEnd, EndingAThreadThatOpenedAPdfFileAndNeverClosedItFreesTheTable) {
  // A section of 40,000 entries makes the table's block stand out in the
  // heap figures.
  std::string bytes = test::simplePdf(1);
  const std::size_t previous = std::stoul(bytes.substr(bytes.rfind("startxref\n") + 10));
  const std::size_t at = bytes.size();
  bytes += "xref\n4 39996\n";
  for (int i = 0; i < 39996; ++i) bytes += test::PdfFileBuilder::entry(0, 1, 'f');
  bytes += "trailer\n<< /Size 40000 /Root 1 0 R /Prev " + std::to_string(previous) + " >>\nstartxref\n" +
           std::to_string(at) + "\n%%EOF\n";
  test::MemoryFile file(bytes);

  std::size_t whileOpen = 0;
  auto request = [&](bool close) {
    FileStream stream(file.get(), 0, -1, PdfObject::makeNull());
    std::size_t before = heapInUse();
    XRefTable* table = XRefTable::create(&stream, nullptr, nullptr, -1, 0);
    ASSERT_TRUE(table->ok());
    ASSERT_EQ(openTablesOnThisThread(), 1);
    ASSERT_EQ(table->entryCount(), 40001);
    ASSERT_EQ(table->entry(39999).inUse, 0);
    ASSERT_EQ(table->entry(39999).offset, 0);
    whileOpen = heapInUse() - before;
    if (close) XRefTable::destroy(table);
    // Not closed: the table is left on the thread's list as the thread
    // ends, and the thread-end release is what frees it.
    releaseThreadDocuments();
  };

  std::thread warmUp(request, true);  // the thread's own heap comes and stays
  warmUp.join();
  std::size_t before = heapInUse();
  std::thread abandoned(request, false);
  abandoned.join();
  std::size_t after = heapInUse();
  if (kHeapFiguresKept) {
    constexpr std::size_t kTableBlock = 40001 * XRefEntryStore::kStoredEntrySize;
    EXPECT_GE(whileOpen, kTableBlock) << "the figures see the table";
    EXPECT_LT(after > before ? after - before : 0, kTableBlock / 4);
  }
}

std::size_t openDescriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

TEST(ThreadEnd, ADocumentLeftOpenIsClosedWholeWithItsTable) {
  test::ScratchFolder folder;
  const std::string path = folder.write("open.pdf", test::simplePdf(3));
  const std::size_t before = openDescriptors();
  std::size_t whileOpen = 0;
  std::thread abandoned([&] {
    // Never deleted here: the thread-end release is what closes it.
    auto* document = new PdfDocument(new PdfString(path.c_str()), nullptr, nullptr, -1, 0);
    ASSERT_TRUE(document->ok());
    ASSERT_EQ(openTablesOnThisThread(), 1);
    whileOpen = openDescriptors();
    releaseThreadDocuments();
    EXPECT_EQ(openTablesOnThisThread(), 0);
  });
  abandoned.join();
  EXPECT_EQ(whileOpen, before + 1) << "the document holds its file open";
  EXPECT_EQ(openDescriptors(), before);
}

}  // namespace
}  // namespace pdffilter
