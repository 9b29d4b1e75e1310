#include "pdfread/streams/FilterFactory.h"

#include <cstring>
#include <new>

#include "pdfread/PdfArray.h"
#include "pdfread/PdfDict.h"
#include "pdfread/streams/Ascii85Stream.h"
#include "pdfread/streams/AsciiHexStream.h"
#include "pdfread/streams/DctStream.h"
#include "pdfread/streams/EofStream.h"
#include "pdfread/streams/FlateStream.h"
#include "pdfread/streams/RunLengthStream.h"

namespace pdffilter {

namespace {

bool named(const char* name, const char* full, const char* abbreviation) {
  return std::strcmp(name, full) == 0 || std::strcmp(name, abbreviation) == 0;
}

std::int32_t integerEntry(const PdfDict* dict, const char* key, std::int32_t fallback) {
  const PdfObject value = dict->find(key);
  return value.isInt() ? value.integer() : fallback;
}

}  // namespace

FlateParameters flateParameters(const PdfObject& parameters) {
  FlateParameters result;
  if (!parameters.isDict()) return result;
  result.predictor = integerEntry(parameters.dict(), "Predictor", result.predictor);
  result.columns = integerEntry(parameters.dict(), "Columns", result.columns);
  result.colors = integerEntry(parameters.dict(), "Colors", result.colors);
  result.bitsPerComponent = integerEntry(parameters.dict(), "BitsPerComponent", result.bitsPerComponent);
  return result;
}

PdfStream* makeDecoder(const char* name, PdfStream* inner, const PdfObject& parameters) {
  if (named(name, "ASCIIHexDecode", "AHx")) return new (std::nothrow) AsciiHexStream(inner);
  if (named(name, "ASCII85Decode", "A85")) return new (std::nothrow) Ascii85Stream(inner);
  if (named(name, "LZWDecode", "LZW")) return nullptr;
  if (named(name, "RunLengthDecode", "RL")) return new (std::nothrow) RunLengthStream(inner);
  if (named(name, "CCITTFaxDecode", "CCF")) {
    // No fax decoder: a run-length decoder keeps the stream object valid and
    // its dictionary reachable; nothing reads the decoded bytes.
    return new (std::nothrow) RunLengthStream(inner);
  }
  if (named(name, "DCTDecode", "DCT")) return new (std::nothrow) DctStream(inner);
  // The data was deciphered below the chain, by the crypt filter named.
  if (std::strcmp(name, "Crypt") == 0) return inner;
  if (named(name, "FlateDecode", "Fl")) {
    FlateParameters flate = flateParameters(parameters);
    return new (std::nothrow) FlateStream(inner, flate.predictor, flate.columns, flate.colors, flate.bitsPerComponent);
  }
  return new (std::nothrow) EofStream(inner);
}

PdfStream* makeFilterChain(PdfStream* stream, const PdfObject& dictionaryObject) {
  if (!dictionaryObject.isDict()) return stream;
  const PdfDict* dict = dictionaryObject.dict();
  PdfObject filter = dict->find("Filter");
  if (filter.isNull()) filter = dict->find("F");
  PdfObject parameters = dict->find("DecodeParms");
  if (parameters.isNull()) parameters = dict->find("DP");

  PdfStream* top = stream;
  if (filter.kind() == ObjectKind::Name) {
    PdfStream* decoder = makeDecoder(filter.text(), top, parameters);
    if (decoder == nullptr) delete top;
    top = decoder;
  } else if (filter.isArray()) {
    for (std::int32_t i = 0; top != nullptr && i < filter.array()->length(); ++i) {
      const PdfObject element = filter.array()->at(i);
      const PdfObject elementParameters =
          parameters.isArray() && parameters.array()->length() > i ? parameters.array()->at(i) : PdfObject::makeNull();
      PdfStream* decoder = element.kind() == ObjectKind::Name ? makeDecoder(element.text(), top, elementParameters)
                                                              : new (std::nothrow) EofStream(top);
      if (decoder == nullptr) delete top;
      top = decoder;
    }
  }
  return top;
}

}  // namespace pdffilter
