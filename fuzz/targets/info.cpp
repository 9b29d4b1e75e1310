// The info request as a host makes it, in the 32-bit build: the kit's real
// records (request, file information, page options, the host's open handle)
// handed to fltInfo, linked in with the module's entries.  An input of odd
// length is a host-managed file (spooled to a temporary copy by the module),
// one of even length a file named by its path; bits of the length also
// choose the page and the PostScript base, so one input is tried once.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "base/HostRecords.h"
#include "base/Result.h"
#include "host/kernel/HostKernelControl.h"
#include "host/kit/InfoRequestRecords.h"
#include "platform/CallingConvention.h"

extern "C" std::int32_t PF_WINAPI fltInfo(void* request);

using namespace pdffilter;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::u16string name;
  if (size % 2 == 1) {
    name = u"fuzzinput";
    hostKernelRegisterFile(name.c_str(), data, size, (size & 4) != 0);
  } else {
    for (const char* p = fuzz::writeInputFile(data, size); *p != 0; ++p) name += static_cast<char16_t>(*p);
  }
  {
    host::InfoRequestRecords records(name);
    records.setPage((size & 2) != 0 ? 2 : 1);
    records.setOptionFlags((size & 8) != 0 ? FilterFileInfo::kBase72 : 0);
    if (!records.open()) std::abort();
    const std::int32_t result = fltInfo(records.request().data());
    if (result > 1) std::abort();  // results are 1, 0 or negative codes
  }
  if (size % 2 == 1) hostKernelForgetFiles();
  if (hostKernelOpenFiles() != 0) std::abort();  // no handle left open
  return 0;
}
