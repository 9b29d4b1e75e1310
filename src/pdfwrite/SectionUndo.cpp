#include "pdfwrite/SectionUndo.h"

#include "base/HostKernel.h"
#include "platform/Platform.h"

namespace pdffilter {

namespace {

// The host resolves a name without a folder to one of its own files first.
bool isBareName(const char16_t* name) {
  for (std::size_t i = 0; name[i] != 0; ++i) {
    if (name[i] == u'/' || name[i] == u'\\' || name[i] == u':') return false;
  }
  return true;
}

}  // namespace

void undoSection(const char16_t* fileName, const SectionUndo& undo) {
  if (!undo.armed || fileName == nullptr) return;
  // The fields go back first: the section may have reached them.  Failures
  // here have nothing left to fall back on; the request reports its own.
  HostFile file = HostFileOpen(fileName, kOpenReadWrite, kPermissionWrite);
  if (file != kNoHostFile) {
    if (HostFileSeek(file, WriterBlock::kPagesOffsetAt, kSeekStart) == WriterBlock::kPagesOffsetAt) {
      HostFileWrite(file, undo.fields, WriterBlock::kFieldsSize);
    }
    HostFileClose(file);
  }
  if (!isBareName(fileName)) platform::truncateFile(fileName, static_cast<std::uint32_t>(undo.length));
}

}  // namespace pdffilter
