#pragma once

// The pieces every section appended to one of the writer's own files
// shares, with carriage returns for line ends: object 1 rewritten, the
// Pages object with its page list, the start of the cross-reference
// section and its 20-byte entries.
#include <cstdint>

#include "base/Result.h"

namespace pdffilter {

class WriterOutput;

// Object 1 as every section begins with it, at the file's old end: what
// tells a section that was cut short from bytes anything else appended.
constexpr char kSectionInfoObject[] = "1 0 obj\r<< \r/Producer ()\r>> \rendobj\r";
constexpr std::uint32_t kSectionInfoObjectSize = sizeof kSectionInfoObject - 1;

Result writeSectionInfoObject(WriterOutput& out);

// "3 0 obj" with /Count and the /Kids list: the entries in order, with
// `inserted` written before entry `insertAt` (0-based; at the end when it
// equals the count) unless it is 0, and entry `omitted` (0-based) left out
// unless it is -1.
Result writeSectionPagesObject(WriterOutput& out, const std::int32_t* entries, std::int32_t count,
                               std::int32_t inserted, std::int32_t insertAt, std::int32_t omitted);

// "xref", the subsection of objects 0 and 1 with object 1 at infoOffset.
Result writeSectionXrefStart(WriterOutput& out, std::int32_t infoOffset);

// One entry: "%010d 00000 n\r\n".
Result writeSectionXrefEntry(WriterOutput& out, std::int32_t offset);

// The entry of an object freed with generation 1.
Result writeSectionFreeEntry(WriterOutput& out);

// The end of the file's trailer before the section, "\rstartxref\r%d\r%%EOF\r":
// what a section's blocks carry as their guard, and what the tail of a
// section that cannot be cut off ends in, so that readers, which look for
// the last startxref, find the file as it was.  Returns its length.
constexpr std::uint32_t kPreviousEndSize = 32;
std::uint32_t formatPreviousEnd(std::int32_t previousXref, char out[kPreviousEndSize]);
// Sets that text as the output's guard for the blocks of a section.
void guardWithPreviousEnd(WriterOutput& out, std::int32_t previousXref);

}  // namespace pdffilter
