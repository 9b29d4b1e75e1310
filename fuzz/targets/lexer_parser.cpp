// The lexer and the parser on bytes in memory, as they read a file or a
// decoded content or object stream: every token to the end, then every
// object to the end (stream objects included, their chains read).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzSupport.h"
#include "pdfread/PdfLexer.h"
#include "pdfread/PdfObject.h"
#include "pdfread/PdfParser.h"
#include "pdfread/streams/RootStream.h"

using namespace pdffilter;

namespace {

// The lexer gives eof forever at the end; a bound on tokens guards against a
// lexer that stops advancing.
constexpr int kMaxTokens = 1 << 20;

bool lexerOn(const std::uint8_t* data, std::size_t size, PdfLexer** lexer) {
  RootStream* window = fuzz::memoryWindow(data, size);
  if (window == nullptr) return false;
  PdfObject streamObject = PdfObject::makeStream(window);
  *lexer = new PdfLexer(std::move(streamObject));
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  PdfLexer* lexer = nullptr;
  if (!lexerOn(data, size, &lexer)) return 0;
  int tokens = 0;
  for (;; ++tokens) {
    if (tokens > kMaxTokens || static_cast<std::size_t>(tokens) > size + 1) std::abort();  // no progress
    PdfObject token = lexer->nextToken();
    if (token.kind() == ObjectKind::Eof) break;
  }
  delete lexer;

  if (!lexerOn(data, size, &lexer)) return 0;
  PdfParser parser(lexer);
  for (int objects = 0;; ++objects) {
    if (static_cast<std::size_t>(objects) > size + 1) std::abort();
    PdfObject object = parser.nextObject();
    if (object.kind() == ObjectKind::Eof) break;
    if (object.isStream()) fuzz::drain(object.stream(), 1 << 16);
  }
  return 0;
}
