#pragma once

// Helpers of the DSC parser tests: a probe that records messages and
// queries and answers them, feeding a text in blocks, and a full
// description of a document for comparisons.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dsc/DscDocument.h"

namespace pdffilter::test {

struct DscQueryRecord {
  std::int32_t code;
  std::string text;
};

struct DscProbe {
  std::string messages;
  std::vector<DscQueryRecord> queries;
  std::map<std::int32_t, std::int32_t> answers;  // default answer 1

  std::vector<std::int32_t> codes() const;
  int count(std::int32_t code) const;
};

struct DscDocumentDeleter {
  void operator()(DscDocument* document) const { DscFree(document); }
};
using DscDocumentPtr = std::unique_ptr<DscDocument, DscDocumentDeleter>;

// A new document with the probe as its message sink and policy (or none).
DscDocumentPtr newDocument(DscProbe* probe);

struct FeedOptions {
  std::size_t blockSize = 0;  // 0: the whole text in one call
  bool resumeAfterStop = true;
  bool finish = true;
};

struct Parsed {
  DscDocumentPtr document;
  std::vector<std::int32_t> results;  // every DscScan result
  std::int32_t finishResult = 0;
};

Parsed parseText(const std::string& text, DscProbe* probe = nullptr, FeedOptions options = {});

// Every field that the parser fills, texts, pages and media included.
std::string describe(const DscDocument* document);

}  // namespace pdffilter::test
