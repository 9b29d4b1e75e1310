// Decoder chains built from arbitrary stream dictionaries: the first line of
// the input is the dictionary's entries (say "/Filter [/AHx /Fl]
// /DecodeParms [null << /Predictor 12 /Columns 5 >>]"), the rest is the
// stream's data.  The chain is built as the parser builds it and read.
#include <cstddef>
#include <cstdint>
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
  fuzz::drain(chain);
  (void)chain->isBinaryData(false);
  if (PdfString* description = chain->filterChainText("  ")) delete description;
  return 0;
}
