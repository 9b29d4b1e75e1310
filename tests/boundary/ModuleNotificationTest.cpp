// What DllMain's notifications release.
#include <gtest/gtest.h>

#include <thread>

#include "boundary/Requests.h"
#include "pdfread/MemoryFile.h"
#include "pdfread/PdfFileBuilder.h"
#include "pdfread/XRefTable.h"
#include "pdfread/streams/FileStream.h"

namespace pdffilter {
namespace {

constexpr std::int32_t kThreadEnd = 3;

TEST(ModuleNotification, AThreadsEndFreesTheTableOfADocumentLeftOpen) {
  test::MemoryFile file(test::simplePdf(1));
  std::thread thread([&] {
    // A document opened and never closed leaves its table on the thread's
    // list.
    FileStream stream(file.get(), 0, -1, PdfObject::makeNull());
    XRefTable* table = XRefTable::create(&stream, nullptr, nullptr, -1, 0);
    ASSERT_TRUE(table->ok());
    ASSERT_EQ(openTablesOnThisThread(), 1);

    EXPECT_EQ(moduleNotification(kThreadEnd), 1);
    // The table has left the list, and is freed: the sanitizer builds'
    // leak checker would see it otherwise.
    EXPECT_EQ(openTablesOnThisThread(), 0);
  });
  thread.join();
}

}  // namespace
}  // namespace pdffilter
