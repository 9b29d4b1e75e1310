// Decoder chains built from arbitrary stream dictionaries: the first line of
// the input is the dictionary's entries (say "/Filter [/AHx /Fl]
// /DecodeParms [null << /Predictor 12 /Columns 5 >>]"), the rest is the
// stream's data.  The chain is built as the parser builds it and read; a
// chain read to its end says why it ended, and one that decodes nothing for
// a filter it does not decode (or too many filters) delivers nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "FuzzSupport.h"
#include "pdfread/PdfLexer.h"
#include "pdfread/PdfObject.h"
#include "pdfread/PdfParser.h"
#include "pdfread/PdfString.h"
#include "pdfread/streams/FilterFactory.h"
#include "pdfread/streams/RootStream.h"

using namespace pdffilter;

namespace {

// Named, so that each finding shows by its frame.
[[noreturn]] void endedWithoutAReason() { std::abort(); }
[[noreturn]] void undecodedChainGaveBytes() { std::abort(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto* newline = static_cast<const std::uint8_t*>(std::memchr(data, '\n', size));
  const std::size_t lineLength = newline != nullptr ? static_cast<std::size_t>(newline - data) : size;
  const std::string text = "<<" + std::string(reinterpret_cast<const char*>(data), lineLength) + "\n>>";
  const std::uint8_t* streamData = newline != nullptr ? newline + 1 : data + size;
  const std::size_t streamSize = static_cast<std::size_t>(data + size - streamData);

  PdfObject dictionary;
  {
    RootStream* textWindow = fuzz::memoryWindow(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    if (textWindow == nullptr) return 0;
    PdfObject textObject = PdfObject::makeStream(textWindow);
    PdfParser parser(new PdfLexer(std::move(textObject)));
    dictionary = parser.nextObject();
  }
  if (!dictionary.isDict()) return 0;

  // The window holds the dictionary and the chain reads its filters from
  // there, as for a stream object of a file.
  RootStream* window = fuzz::memoryWindow(streamData, streamSize, std::move(dictionary));
  if (window == nullptr) return 0;
  const PdfObject filters = window->dictionaryObject();
  PdfStream* chain = makeFilterChain(window, filters);
  if (chain == nullptr) return 0;
  PdfObject chainObject = PdfObject::makeStream(chain);
  const std::int64_t decoded = fuzz::drain(chain);
  if (decoded < fuzz::kDrainLimit) {
    chain->restart();
    std::uint8_t block[4096];
    std::int64_t count = 0;
    for (std::int32_t got; (got = chain->readBlock(block, sizeof block)) > 0;) count += got;
    const StreamStatus status = chain->status();
    if (status == StreamStatus::Ok) endedWithoutAReason();
    if ((status == StreamStatus::UnsupportedFilter || status == StreamStatus::LimitReached) && count > 0) {
      undecodedChainGaveBytes();
    }
  }
  (void)chain->isBinaryData(false);
  if (PdfString* description = chain->filterChainText("  ")) delete description;
  return 0;
}
