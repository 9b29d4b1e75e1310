#pragma once

// Where every indirect object of an open file starts, the trailer and the
// catalog's reference.  Reads the cross-reference sections from the newest
// back through /Prev, or rebuilds the table by scanning the file for object
// headers.  The containers read from the file resolve their references
// through it (TableLink), once it is usable.
#include <cstdint>
#include <memory>
#include <vector>

#include "pdfread/DocumentCipher.h"
#include "pdfread/PdfObject.h"
#include "pdfread/ReaderWarnings.h"
#include "pdfread/XRefEntryStore.h"

namespace pdffilter {

class PdfDocument;
class PdfParser;
class PdfString;
class RootStream;
class SharedBytes;
class TableLink;
struct ThreadTables;

// The tables open on the calling thread: those of its documents and those
// opened on their own.  The reader keeps their list in a host thread slot of
// its own; when no slot can be had, one process-wide list stands in.
std::int32_t openTablesOnThisThread();
// At a thread's end: closes every document the thread opened and left open
// (its file, its streams and its table), and destroys every table it opened
// on its own.
void releaseThreadDocuments();
// As the module is unloaded: gives the reader's thread slot back.
void releaseReaderSlot();

class XRefTable {
  friend void releaseThreadDocuments();
  friend struct ThreadTables;

 public:
  static constexpr std::int32_t kMaxObjects = XRefEntryStore::kMaxObjects;
  // Nested loads deeper than this (a stream whose /Length is in a stream
  // whose /Length ...) give null.
  static constexpr std::int32_t kMaxLoadDepth = 32;
  // An object loaded while another is parsed (a stream's indirect Length or
  // filter parameters, an object stream's own stream) is parsed on top of
  // that parse's nesting: from the second load on the stack, each may nest
  // only this deep, so that all loads together stay within a few times one
  // parse's nesting.  Such objects are numbers and small dictionaries.
  static constexpr std::int32_t kNestedLoadNesting = 8;
  // Cross-reference stream rows: fields of at most 8 bytes, rows of at
  // most 32.
  static constexpr std::int32_t kMaxFieldWidth = 8;
  static constexpr std::int32_t kMaxRowWidth = 32;
  // Decoded object streams kept at once.
  static constexpr std::int32_t kCachedObjectStreams = 8;
  // Entries are made as the file lists them, at most one for every two
  // bytes of the file and a fixed allowance, whatever it claims as its
  // size or numbers.
  static constexpr std::int64_t kFileBytesPerEntry = 2;
  static constexpr std::int64_t kEntryAllowance = 131072;
  // Object streams remembered as refused for decoding past the allowance,
  // so that their objects are null at once.
  static constexpr std::size_t kMaxRefusedObjectStreams = 1024;

  // A table on the calling thread's list until it is destroyed; none when
  // memory runs out.  Passwords, rights flag and required revision go to the
  // password check.
  static XRefTable* create(RootStream* stream, const PdfString* ownerPassword, const PdfString* userPassword,
                           std::int32_t rightsFlag, std::int32_t requiredRevision);
  static void destroy(XRefTable* table);

  XRefTable(const XRefTable&) = delete;
  XRefTable& operator=(const XRefTable&) = delete;

  // The object with this number and generation, or null.
  PdfObject loadObject(std::int32_t num, std::int32_t gen);
  // For a reference of this table's document, the object it names (or
  // null); anything else as it is.
  PdfObject resolve(const PdfObject& object) {
    return object.isRef() ? loadObject(object.refNum(), object.refGen()) : object;
  }
  // What the document's containers hold to resolve through this table.
  TableLink* link() const { return link_; }

  bool ok() const { return ok_ != 0; }
  bool encrypted() const { return encrypted_ != 0; }
  std::int32_t rootNum() const { return rootNum_; }
  std::int32_t rootGen() const { return rootGen_; }
  std::int32_t size() const { return size_; }
  std::int32_t keyLength() const { return keyLength_; }
  const PdfObject& trailer() const { return trailer_; }
  // The numbers the table may hold are 0 to entryCount - 1; the entry of a
  // number the file does not list is unknown (offset -1).
  std::int32_t entryCount() const { return entries_.count(); }
  XRefEntry entry(std::int32_t num) const { return entries_.get(num); }
  // Deciphers the streams of an encrypted file opened with its password.
  const DocumentCipher& cipher() const { return cipher_; }
  // The document the table belongs to, closed with it when its thread ends.
  void setDocument(PdfDocument* document) { document_ = document; }
  // What the reading repaired or passed over.  A stage that decodes the
  // file's streams adds its own (a filter limit) here.
  const ReaderWarnings& warnings() const { return warnings_; }
  ReaderWarnings& warnings() { return warnings_; }
  // The table was rebuilt by scanning the file, at its opening or later.
  bool rebuilt() const { return rebuilt_ != 0; }
  // Rebuilds a table that was read intact but points at the wrong bytes,
  // once per document: the trailer read stands, the objects found in the
  // file stand over the entries read, and the warning is kept.  False when
  // the table was rebuilt before.
  bool rebuildLate(ReaderWarningKind why, std::int32_t num, std::int32_t gen, std::int64_t detail);

 private:
  XRefTable(TableLink* link, RootStream* stream, const PdfString* ownerPassword, const PdfString* userPassword,
            std::int32_t rightsFlag, std::int32_t requiredRevision);
  ~XRefTable();

  // The table joins and leaves the list of the thread that made it.
  void noteOpened();
  void noteClosed();

  // The offset of the newest section, or 0.
  std::int64_t readTrailer();
  // Reads one section; false when it is malformed.  *previous is the Prev
  // offset, or -1 when the chain ends.
  bool readSection(std::int64_t offset, std::int64_t* previous);
  // Notes the numbers of the entries it fills as free in freed.
  bool readSubsection(std::int32_t first, std::int64_t count, std::vector<std::int32_t>* freed);
  // A section that is a cross-reference stream.
  bool readStreamSection(std::int64_t offset, std::int64_t* previous);
  // The hidden section of a classic one (its XRefStm): its entries stand
  // over the classic section's free ones.
  bool readHiddenSection(std::int64_t offset, const std::vector<std::int32_t>& freed);
  // A hidden section that cannot be read: the classic section stands, and
  // its free entries, which the hidden one may have filled, send a load to
  // the rebuild.
  void skipHiddenSection(std::int64_t offset, const std::vector<std::int32_t>& freed);
  // A load of such a free entry rebuilds the table; true when it did.
  bool repairsUnlisted(std::int32_t num);
  // A direct entry whose offset holds no header with its number rebuilds
  // the table; true when it did.
  bool repairsMisplaced(std::int32_t num, std::int32_t gen, std::int64_t offset);
  // An "num gen obj" header at the offset, whatever its generation.
  bool headerNames(std::int32_t num, std::int64_t offset);
  // The cross-reference stream object at the offset, or null.
  PdfObject parseXRefStream(std::int64_t offset);
  // The stream's dictionary as the trailer; false without Size and Root.
  bool takeStreamTrailer(const PdfObject& xrefStream);
  // Fills unknown entries from a cross-reference stream's rows.
  bool readXRefRows(const PdfObject& xrefStream);
  // Rows listed but not in the data: warned of, the rows read standing.
  bool noteRowsCut(std::int64_t rowsRead);
  bool rebuild();
  // The trailer's Root reference as the catalog's; false when it has none.
  bool takeRoot();
  // The number of an object header line, or -1 when the line is none.
  std::int32_t noteHeader(const char* line, std::int64_t position);
  // Grows the block, as a rebuild does, to hold the number.
  bool reachEntry(std::int32_t num);
  // Object streams found by a rebuild lend their objects to entries not
  // found in the file after them.
  void noteObjectStream(std::int32_t num, std::int64_t position);
  // The object at the offset; the number of bytes its reading spanned.  A
  // negative num or gen takes whatever the header says.
  std::int64_t parseObject(std::int32_t num, std::int32_t gen, std::int64_t offset, PdfObject* out);
  // Object num at index of the object stream container; the bytes its
  // reading spanned.
  std::int64_t loadStoredObject(std::int32_t num, std::int32_t container, std::int32_t index, PdfObject* out);
  struct ObjectStream;
  // The decoded object stream with this number, kept among the last few;
  // none when it is not one or cannot be decoded.
  const ObjectStream* openObjectStream(std::int32_t num);
  // The nesting a parse for a load may have (kNestedLoadNesting), and the
  // refusal that its limit made, which keeps the object out of the cache.
  void limitNestedLoad(class PdfParser* parser) const;
  void noteNestingRefusal(const class PdfParser& parser);
  // A stream object whose filter chain was cut at the pipeline's stage
  // limit is kept among the warnings.
  void noteFilterLimit(const PdfObject& object, std::int32_t num, std::int32_t gen);
  void dropObjectStreams();
  bool refusedObjectStream(std::int32_t num) const;
  void refuseObjectStream(std::int32_t num);
  void dropRecentObjects();
  // Refused or not.
  bool securityRefuses(const PdfString* ownerPassword, const PdfString* userPassword, std::int32_t rightsFlag,
                       std::int32_t requiredRevision);
  // A parser on a new window at an absolute offset (unbounded for a negative
  // length), reading this document's objects; none when the offset is out
  // of range or memory runs out.
  std::unique_ptr<PdfParser> parserAt(std::int64_t absoluteOffset, std::int64_t length = -1);
  // The window of such a parser, as a stream object; null when the offset
  // is out of range or memory runs out.
  PdfObject windowAt(std::int64_t absoluteOffset, std::int64_t length);

  // Given up with the table: objects that outlive it resolve to null.
  TableLink* link_;
  // The list of the thread that made the table, and its place there.
  ThreadTables* threadTables_ = nullptr;
  XRefTable* previousOnThread_ = nullptr;
  XRefTable* nextOnThread_ = nullptr;
  RootStream* stream_;
  std::int64_t start_;
  // What decoding object streams may still produce: the file's read
  // budget, so a small stream cannot inflate without bound.
  std::int64_t decodeLeft_ = 0;
  XRefEntryStore entries_;
  std::int32_t size_ = 0;
  std::int32_t rootNum_ = 0;
  std::int32_t rootGen_ = 0;
  std::int32_t ok_ = 0;
  PdfObject trailer_;
  std::int32_t encrypted_ = 0;
  std::int32_t keyLength_ = 0;
  DocumentCipher cipher_;
  PdfDocument* document_ = nullptr;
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

  struct ObjectStream {
    std::int32_t num = -1;
    SharedBytes* bytes = nullptr;
    std::int32_t first = 0;
    // Object number and offset (from first) of each object, as listed.
    std::int32_t count = 0;
    std::int32_t* pairs = nullptr;
    std::uint32_t lastUse = 0;
  };
  ObjectStream objectStreams_[kCachedObjectStreams];
  std::uint32_t objectStreamClock_ = 0;

  ReaderWarnings warnings_;
  std::int32_t rebuilt_ = 0;
  // Free entries of sections whose hidden section was skipped, in order.
  std::vector<std::int32_t> unlistedFree_;
  // Object streams refused for their decoded size, by number and offset
  // (number << 40 | offset), in order.
  std::vector<std::int64_t> refusedObjectStreams_;
};

}  // namespace pdffilter
