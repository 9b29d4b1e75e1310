#pragma once

// What the reader repaired or passed over while it read a file: a table
// rebuilt, an object found elsewhere than its table said, a hidden section
// skipped, an object stream refused.  Each document keeps its own, a fixed
// number of them and a count of the rest, so that a file damaged everywhere
// costs no more than one damaged once.
#include <cstdint>

namespace pdffilter {

enum class ReaderWarningKind : std::uint8_t {
  // The table was rebuilt by scanning the file: startxref or its trailer
  // could not be used.
  RebuiltNoTrailer,
  // The table was rebuilt: a section of it could not be read.
  RebuiltBrokenSection,
  // No header with the object's number at the offset the table gives
  // (detail: the offset); the table was rebuilt.
  ObjectNotAtOffset,
  // The catalog the trailer names is no dictionary; the table was rebuilt.
  RootNotFound,
  // A free entry of a section whose hidden cross-reference stream was
  // skipped was asked for; the table was rebuilt.
  ObjectOnlyInSkippedSection,
  // A classic section's XRefStm (detail: its offset) is no readable
  // cross-reference stream; the section was read without it.
  HiddenSectionSkipped,
  // A first subsection numbered from 1 was read as numbered from 0.
  SubsectionRenumbered,
  // A cross-reference stream's data ends before the rows it lists (detail:
  // the rows read); the missing ones are unknown.
  RowsCut,
  // An object stream decodes to more than the file may still decode
  // (detail: that allowance); its objects are null.
  ObjectStreamRefused,
  // A stream's decoding stopped at a limit of the filter pipeline (detail:
  // the pipeline's own figure).
  FilterLimit,
};

struct ReaderWarning {
  // The object concerned, or -1 for the file as a whole.
  std::int32_t object = -1;
  std::int32_t generation = 0;
  ReaderWarningKind kind = ReaderWarningKind::RebuiltNoTrailer;
  std::int64_t detail = 0;
};

class ReaderWarnings {
 public:
  // Warnings kept; later ones are only counted.
  static constexpr std::int32_t kMaxKept = 100;

  // One equal to a warning kept is not added again.
  void add(ReaderWarningKind kind, std::int32_t object = -1, std::int32_t generation = 0, std::int64_t detail = 0);

  std::int32_t count() const { return count_; }
  const ReaderWarning& at(std::int32_t i) const { return kept_[i]; }
  // Warnings past kMaxKept, counted but not kept.
  std::int64_t dropped() const { return dropped_; }

 private:
  ReaderWarning kept_[kMaxKept];
  std::int32_t count_ = 0;
  std::int64_t dropped_ = 0;
};

// The words for a warning, without its object: "not at the offset the
// table gives; table rebuilt".
const char* describeReaderWarning(ReaderWarningKind kind);

}  // namespace pdffilter
