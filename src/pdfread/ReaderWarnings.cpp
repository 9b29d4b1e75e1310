#include "pdfread/ReaderWarnings.h"

namespace pdffilter {

void ReaderWarnings::add(ReaderWarningKind kind, std::int32_t object, std::int32_t generation, std::int64_t detail) {
  // The same repair met again (an object loaded twice) is said once.
  for (std::int32_t i = 0; i < count_; ++i) {
    const ReaderWarning& kept = kept_[i];
    if (kept.kind == kind && kept.object == object && kept.generation == generation && kept.detail == detail) return;
  }
  if (count_ == kMaxKept) {
    ++dropped_;
    return;
  }
  kept_[count_++] = ReaderWarning{object, generation, kind, detail};
}

const char* describeReaderWarning(ReaderWarningKind kind) {
  switch (kind) {
    case ReaderWarningKind::RebuiltNoTrailer: return "no usable startxref or trailer; table rebuilt from the objects";
    case ReaderWarningKind::RebuiltBrokenSection:
      return "cross-reference section unreadable; table rebuilt from the objects";
    case ReaderWarningKind::ObjectNotAtOffset: return "not at the offset the table gives; table rebuilt";
    case ReaderWarningKind::RootNotFound: return "catalog not where the table says; table rebuilt";
    case ReaderWarningKind::ObjectOnlyInSkippedSection:
      return "free in a section whose XRefStm was skipped; table rebuilt";
    case ReaderWarningKind::HiddenSectionSkipped: return "XRefStm is no cross-reference stream; skipped";
    case ReaderWarningKind::SubsectionRenumbered: return "first subsection numbered from 1; read as from 0";
    case ReaderWarningKind::RowsCut: return "cross-reference stream ends before its rows; the rest unknown";
    case ReaderWarningKind::ObjectStreamRefused:
      return "object stream decodes past what the file may decode; its objects are null";
    case ReaderWarningKind::FilterLimit: return "decoding stopped at a limit of the filters";
  }
  return "repaired";
}

}  // namespace pdffilter
