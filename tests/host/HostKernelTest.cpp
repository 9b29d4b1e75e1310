/*
 * Calls the host kernel directly: files by path and by bare name, forced failures, thread slots,
 * and bitmaps with their palettes. The failure limits stay in force until they are set to -1, so
 * the test that uses them lifts each one before it goes on. The bitmap test changes a copy and
 * checks the source, to show that the two share no pixels.
 */
#include "base/HostKernel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/kernel/HostBitmap.h"
#include "host/kernel/HostKernelControl.h"
#include "platform/Platform.h"
#include "support/HostFiles.h"
#include "support/TestPaths.h"

namespace pdffilter {
namespace {

TEST(HostKernel, FilesOpenReadSeekAndWriteByPathAndByBareName) {
  test::ScratchFolder folder;
  std::string path = folder.file("k.bin");
  std::u16string name = test::widen(path);
  // Opening for reading doesn't create a missing file.
  EXPECT_EQ(HostFileOpen(name.c_str(), kOpenRead, kPermissionRead), -1);
  HostFile created = HostFileOpen(name.c_str(), kOpenCreate, kPermissionWrite);
  ASSERT_NE(created, -1);
  EXPECT_EQ(HostFileWrite(created, "hello world", 11), 11);
  EXPECT_EQ(HostFileSeek(created, 0, kSeekEnd), 11);
  EXPECT_EQ(HostFileSeek(created, 6, kSeekStart), 6);
  char buffer[16] = {};
  // Sixteen bytes are asked for, but only 5 remain after position 6. The zeroed buffer supplies
  // the end of the string.
  EXPECT_EQ(HostFileRead(created, buffer, 16), 5);
  EXPECT_STREQ(buffer, "world");
  HostFileClose(created);
  // Creating again empties the file.
  created = HostFileOpen(name.c_str(), kOpenCreate, kPermissionWrite);
  EXPECT_EQ(HostFileSeek(created, 0, kSeekEnd), 0);
  HostFileClose(created);

  test::HostManagedFile managed(u"m.pdf", test::bytesOf("0123456789"), true);
  test::OpenHostFile open(managed.name());
  ASSERT_NE(open.handle(), -1);
  // This file won't tell its length, yet it can still be rewound and read, so callers can't count
  // on a seek to the end for a size.
  EXPECT_EQ(HostFileSeek(open.handle(), 0, kSeekEnd), kUnknownLength);
  EXPECT_EQ(HostFileSeek(open.handle(), 0, kSeekStart), 0);
  EXPECT_EQ(HostFileRead(open.handle(), buffer, 4), 4);
  EXPECT_EQ(HostFileSeek(open.handle(), 0, kSeekCurrent), 4);
  EXPECT_EQ(HostFileRead(-5, buffer, 4), -1);
}

TEST(HostKernel, WritesAndReadsFailOnRequest) {
  test::HostManagedFile managed(u"w.pdf", {});
  test::OpenHostFile open(managed.name(), kOpenReadWrite);
  // The limit counts bytes across calls: 8 of the 10 go first, then 2 of the next 8, then none. A
  // write cut off this way returns a short count, whereas the read below returns -1.
  hostKernelFailWritesAfter(10);
  EXPECT_EQ(HostFileWrite(open.handle(), "12345678", 8), 8);
  EXPECT_EQ(HostFileWrite(open.handle(), "12345678", 8), 2);
  EXPECT_EQ(HostFileWrite(open.handle(), "1", 1), 0);
  hostKernelFailWritesAfter(-1);
  EXPECT_EQ(HostFileWrite(open.handle(), "1", 1), 1);
  HostFileSeek(open.handle(), 0, kSeekStart);
  char buffer[8];
  hostKernelFailReadsAfter(4);
  EXPECT_EQ(HostFileRead(open.handle(), buffer, 4), 4);
  EXPECT_EQ(HostFileRead(open.handle(), buffer, 1), -1);
  hostKernelFailReadsAfter(-1);
  // This limit counts allocations and not bytes: one call for 10 bytes succeeds and the next gets
  // null.
  hostKernelFailAllocationsAfter(1);
  void* first = HostMemAlloc(10);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(HostMemAlloc(10), nullptr);
  hostKernelFailAllocationsAfter(-1);
  HostMemFree(first);
}

TEST(HostKernel, ThreadSlotsHoldOneValuePerThread) {
  std::int32_t slot = HostTlsAlloc();
  ASSERT_NE(slot, -1);
  int mine = 1, theirs = 2;
  HostTlsSet(slot, &mine);
  // Starts out non-null, so a null afterwards must have come from the other thread's read.
  void* seenThere = &mine;
  std::thread other([&] {
    seenThere = HostTlsGet(slot);
    HostTlsSet(slot, &theirs);
  });
  other.join();
  EXPECT_EQ(seenThere, nullptr);
  EXPECT_EQ(HostTlsGet(slot), &mine);
}

TEST(HostKernel, BitmapsCopyFlipAndTakePalettes) {
  HostBitmap source{}, copy{};
  ASSERT_TRUE(hostBitmapCreate(&source, 3, 3, 8, 0));
  for (int y = 0; y < 3; ++y) std::memset(source.pixels + y * source.bytesPerLine, y + 1, 3);
  ASSERT_EQ(HostBitmapCopy(&copy, &source, kHostBitmapRecordSize), 1);
  EXPECT_NE(copy.pixels, source.pixels);
  EXPECT_EQ(copy.pixels[0], 1);
  // Changing the row order moves the rows themselves: those filled with 1, 2, 3 now stand as 3, 2,
  // 1.
  ASSERT_EQ(HostBitmapSetRowOrder(nullptr, &copy, kHostBitmapRecordSize, 1), 1);
  EXPECT_EQ(copy.rowOrder, 1);
  EXPECT_EQ(copy.pixels[0], 3);
  EXPECT_EQ(copy.pixels[2 * copy.bytesPerLine], 1);
  EXPECT_EQ(source.pixels[0], 1);

  const std::uint8_t blackWhite[] = {0, 0, 0, 0, 255, 255, 255, 0};
  ASSERT_EQ(HostBitmapPutColors(&copy, blackWhite, 2), 1);
  EXPECT_EQ(copy.colorCount, 2);
  EXPECT_EQ(copy.colors[4], 255);

  // The palette takes red first and the bitmap stores blue first, so 10, 20, 30 is kept as 30, 20,
  // 10. The new palette also replaces the count of 2 with 1.
  const std::uint8_t rgb[] = {10, 20, 30, 0};
  platform::PaletteHandle palette = platform::createPalette(rgb, 1);
  ASSERT_EQ(HostBitmapSetPalette(&copy, palette), 1);
  // Deleted before the colours are read, so the bitmap must hold its own copy of them.
  platform::deletePalette(palette);
  EXPECT_EQ(copy.colorCount, 1);
  EXPECT_EQ(copy.colors[0], 30);  // blue first
  EXPECT_EQ(copy.colors[2], 10);
  HostBitmapFree(&copy);
  EXPECT_EQ(copy.pixels, nullptr);
  hostBitmapRelease(&source);
}

}  // namespace
}  // namespace pdffilter
