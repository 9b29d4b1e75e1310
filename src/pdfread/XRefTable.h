#pragma once

// Where every indirect object of an open file starts, the trailer and the
// catalog's reference.  Reads the cross-reference sections from the newest
// back through /Prev, or rebuilds the table by scanning the file for object
// headers.  While it is usable it is its thread's current table, through
// which references are resolved.
#include <cstdint>

#include "pdfread/PdfObject.h"

namespace pdffilter {

class PdfString;
class RootStream;

// Where one indirect object starts, relative to the document's window start.
struct XRefEntry {
  std::int32_t offset;  // -1: not known
  std::int32_t generation;
  std::int32_t inUse;  // 1 for n (or found by a rebuild), 0 for f
};

class XRefTable;

// The table through which references resolve on the calling thread while a
// document is open there, or none.  The reader keeps it in a host thread
// slot of its own; when no slot can be had, one process-wide value stands in.
XRefTable* currentXRef();
void setCurrentXRef(XRefTable* table);
// At a thread's end: destroys the table of a document left open on it.
void releaseThreadXRef();

class XRefTable {
 public:
  // Object numbers from this on are refused: a table for them cannot be had
  // in a 32-bit address space (and files never come close).
  static constexpr std::int32_t kMaxObjects = 8388608;
  // Nested loads deeper than this (a stream whose /Length is in a stream
  // whose /Length ...) give null.
  static constexpr std::int32_t kMaxLoadDepth = 32;

  // A table in zeroed movable global memory, as the document keeps it; none
  // when the memory cannot be had.  Passwords, rights flag and required
  // revision go to the password check.
  static XRefTable* create(RootStream* stream, const PdfString* ownerPassword, const PdfString* userPassword,
                           std::int32_t rightsFlag, std::int32_t requiredRevision);
  static void destroy(XRefTable* table);

  XRefTable(const XRefTable&) = delete;
  XRefTable& operator=(const XRefTable&) = delete;

  // The object with this number and generation, or null.
  void loadObject(std::int32_t num, std::int32_t gen, PdfObject* out);

  bool ok() const { return ok_ != 0; }
  bool encrypted() const { return encrypted_ != 0; }
  std::int32_t rootNum() const { return rootNum_; }
  std::int32_t rootGen() const { return rootGen_; }
  std::int32_t size() const { return size_; }
  std::int32_t keyLength() const { return keyLength_; }
  const PdfObject& trailer() const { return trailer_; }
  // Entries of the block (numbers 0 to entryCount - 1).
  std::int32_t entryCount() const { return entryCount_; }
  const XRefEntry& entry(std::int32_t num) const { return entries_[num]; }

 private:
  XRefTable(RootStream* stream, const PdfString* ownerPassword, const PdfString* userPassword, std::int32_t rightsFlag,
            std::int32_t requiredRevision);
  ~XRefTable();

  // The offset of the newest section, or 0.
  std::int32_t readTrailer();
  // Reads one section; false when it is malformed.  *previous is the Prev
  // offset, or -1 when the chain ends.
  bool readSection(std::int32_t offset, std::int32_t* previous);
  bool readSubsection(std::int32_t first, std::int64_t count);
  bool rebuild();
  void noteHeader(const char* line, std::int32_t position);
  bool allocateEntries(std::int32_t count);
  bool growEntries(std::int32_t count);
  // The object at the offset; the number of bytes its reading spanned.
  std::int64_t parseObject(std::int32_t num, std::int32_t gen, std::int32_t offset, PdfObject* out);
  void releaseEntries();
  // Refused or not.
  bool securityRefuses(const PdfString* ownerPassword, const PdfString* userPassword, std::int32_t rightsFlag,
                       std::int32_t requiredRevision);
  // A parser on a new window at an absolute offset (unbounded for a negative
  // length); none when the offset is out of range or memory runs out.
  class PdfParser* parserAt(std::int64_t absoluteOffset, std::int64_t length = -1, RootStream** window = nullptr);

  RootStream* stream_;
  std::int32_t start_;
  XRefEntry* entries_ = nullptr;
  std::int32_t entryCount_ = 0;
  std::int32_t entryCapacity_ = 0;
  std::int32_t size_ = 0;
  std::int32_t rootNum_ = 0;
  std::int32_t rootGen_ = 0;
  std::int32_t ok_ = 0;
  PdfObject trailer_;
  std::int32_t encrypted_ = 0;
  std::int32_t keyLength_ = 0;
  // Objects being loaded, innermost last, and how often a load was refused
  // because its object was already being loaded.
  std::int32_t loading_[kMaxLoadDepth] = {};
  std::int32_t loadDepth_ = 0;
  std::int32_t refusedLoads_ = 0;
  // The small objects loaded last, by number: an object that many
  // references name (one page listed a million times in Kids) is parsed
  // once.
  static constexpr std::int32_t kRecentObjects = 64;
  static constexpr std::int64_t kRecentObjectSpan = 4096;
  struct RecentObject {
    std::int32_t num = -1;
    std::int32_t gen = 0;
    PdfObject object;
  };
  RecentObject recent_[kRecentObjects];
};

}  // namespace pdffilter
