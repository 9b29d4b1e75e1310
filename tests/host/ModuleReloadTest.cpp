// A host that loads the module for each job: loading and unloading it many
// times, with a request each time, must not use up the process's thread
// slots (about a thousand on either system) or anything else.  Built for
// Linux and, in the Windows test build, for the real DLL under Wine.
#include <gtest/gtest.h>

#include <string>

#include "base/HostKernel.h"
#include "base/Result.h"
#include "host/kit/InfoRequestRecords.h"
#include "host/kit/ModuleLoader.h"
#include "support/HostFiles.h"
#include "support/TestPaths.h"

namespace pdffilter {
namespace {

// More cycles than the system has slots: 1,088 on Windows, 1,024 keys on
// glibc.  Under Wine a load takes milliseconds, so it does a few thousand.
#if defined(_WIN32)
constexpr int kCycles = 2500;
#else
constexpr int kCycles = 10000;
#endif

TEST(ModuleReload, ThousandsOfLoadsEachWithARequestNeverRunOut) {
  const std::u16string name = test::widen(test::fixturePath("render/letter2.pdf"));
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    host::ModuleLoader module;
    ASSERT_TRUE(module.load(test::binPath(test::kModuleFile))) << cycle << ": " << module.error();
    host::InfoRequestRecords records(name);
    records.setPage(2);
    ASSERT_TRUE(records.open());
    ASSERT_EQ(module.info()(records.request().data()), kSuccess) << cycle;
    ASSERT_EQ(records.info().get<FileInfoRecord::pageCount>(), 2) << cycle;
  }
  // The module still answers when slots run out (it falls back on a
  // process-wide record); what shows a leak is the host, which can have
  // none of its own.
  const std::int32_t slot = HostTlsAlloc();
  EXPECT_NE(slot, -1) << "the process has no thread slot left";
}

}  // namespace
}  // namespace pdffilter
