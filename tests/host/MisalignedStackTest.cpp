// A 32-bit Windows host owes its callees a stack aligned to 4 bytes only
// (what Microsoft's compiler keeps), where gcc's code assumes 16: the DLL
// that ships must work when each entry is called with the stack 4, 8 or 12
// bytes off.  The AES save is the call that needs it most (the processor's
// AES and SSE instructions spill 16-byte values to the stack).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "base/HostRecords.h"
#include "host/kernel/HostBitmap.h"
#include "host/kernel/HostKernelControl.h"
#include "host/kit/InfoRequestRecords.h"
#include "host/kit/ModuleLoader.h"
#include "host/kit/SaveRequestRecords.h"
#include "support/HostFiles.h"
#include "support/TestPaths.h"

#if defined(_WIN32) && defined(__i386__)

namespace pdffilter {
namespace {

// Calls entry(request) with the stack pointer `off` bytes (4, 8 or 12) past
// a 16-byte boundary at the call, where the 32-bit ABI of gcc wants it on
// one.
__attribute__((noinline)) std::int32_t callOff(host::FilterEntry entry, void* request, std::uint32_t off) {
  std::int32_t result;
  asm volatile(
      "mov %%esp, %%esi\n\t"
      "and $-16, %%esp\n\t"
      "sub %[pad], %%esp\n\t"
      "push %[request]\n\t"
      "call *%[entry]\n\t"
      "mov %%esi, %%esp\n\t"
      : "=a"(result)
      : [entry] "r"(entry), [request] "r"(request), [pad] "r"(16 - 4 - off)
      : "esi", "ecx", "edx", "memory", "cc");
  return result;
}

TEST(MisalignedStack, EveryEntryWorksWithTheStackOffItsBoundary) {
  host::ModuleLoader module;
  ASSERT_TRUE(module.load(test::binPath(test::kModuleFile))) << module.error();
  test::ScratchFolder folder;
  HostBitmap image{};
  ASSERT_TRUE(hostBitmapCreate(&image, 300, 200, 24, 1));
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.bytesPerLine; ++x) {
      image.pixels[static_cast<std::size_t>(y) * image.bytesPerLine + x] = static_cast<std::uint8_t>(x * 7 + y);
    }
  }
  for (const std::uint32_t off : {4u, 8u, 12u}) {
    for (const auto method : {host::SaveEncryption::Aes256, host::SaveEncryption::Aes128}) {
      SCOPED_TRACE("stack " + std::to_string(off) + " bytes off, method " + std::to_string(static_cast<int>(method)));
      const std::u16string name = test::widen(
          folder.file("off" + std::to_string(off) + "-" + std::to_string(static_cast<int>(method)) + ".pdf"));
      host::SaveRequestRecords save(name, &image);
      save.setPasswords("user", "owner");
      save.setEncryption(method);
      save.setPage(-1);
      // A new file, then a page added to it.
      EXPECT_EQ(callOff(module.save(), save.request().data(), off), 1);
      EXPECT_EQ(callOff(module.save(), save.request().data(), off), 1);

      host::InfoRequestRecords info(name);
      info.setPage(2);
      info.setResolution(72, 72);
      info.setPassword("user");
      ASSERT_TRUE(info.open());
      EXPECT_EQ(callOff(module.info(), info.request().data(), off), 1);
      EXPECT_EQ(info.info().get<FileInfoRecord::pageCount>(), 2);
      EXPECT_EQ(info.info().get<FileInfoRecord::width>(), 300);
    }
  }
  hostBitmapRelease(&image);
}

}  // namespace
}  // namespace pdffilter

#endif
