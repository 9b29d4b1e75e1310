/*
 * Turns the Filter entry of a stream dictionary into decoders stacked on the raw data.
 * makeFilterChain hands the stream to a FilterPipeline; then makeDecoder builds each decoder to
 * read from topOf, and addStage pushes it as the new top. For [ASCII85Decode FlateDecode], the
 * first reads the source and the second reads the first, so the pipeline gives inflated bytes. The
 * pipeline owns the stream and each stage pushed, so giving up takes one delete.
 */
#include "pdfread/streams/FilterFactory.h"

#include <cstring>
#include <new>

#include "pdfread/PdfArray.h"
#include "pdfread/PdfDict.h"
#include "pdfread/streams/Ascii85Stream.h"
#include "pdfread/streams/AsciiHexStream.h"
#include "pdfread/streams/DctStream.h"
#include "pdfread/streams/FilterPipeline.h"
#include "pdfread/streams/FlateStream.h"
#include "pdfread/streams/LzwStream.h"
#include "pdfread/streams/RunLengthStream.h"
#include "pdfread/streams/UndecodedStream.h"

namespace pdffilter {

namespace {

bool named(const char* name, const char* full, const char* abbreviation) {
  return std::strcmp(name, full) == 0 || std::strcmp(name, abbreviation) == 0;
}

// An entry that is missing or not an integer gives the fallback.
std::int32_t integerEntry(const PdfDict* dict, const char* key, std::int32_t fallback) {
  const PdfObject value = dict->find(key);
  return value.isInt() ? value.integer() : fallback;
}

PdfStream* topOf(const FilterPipeline& pipeline) {
  const std::int32_t count = pipeline.stageCount();
  return count > 0 ? pipeline.stage(count - 1) : pipeline.source();
}

// A decoder that makeDecoder made on the pipeline's top, or that top itself
// for Crypt; false when memory ran out.
bool addStage(FilterPipeline* pipeline, PdfStream* decoder) {
  if (decoder == nullptr) return false;
  return decoder == topOf(*pipeline) || pipeline->push(static_cast<FilterStream*>(decoder));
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
  if (named(name, "LZWDecode", "LZW")) {
    const FlateParameters rows = flateParameters(parameters);
    // On unless the dictionary holds the integer 0: no dictionary, no entry or an entry of another
    // type leaves it on.
    const bool early = !parameters.isDict() || integerEntry(parameters.dict(), "EarlyChange", 1) != 0;
    return new (std::nothrow) LzwStream(inner, early, rows.predictor, rows.columns, rows.colors, rows.bitsPerComponent);
  }
  if (named(name, "RunLengthDecode", "RL")) return new (std::nothrow) RunLengthStream(inner);
  if (named(name, "DCTDecode", "DCT")) return new (std::nothrow) DctStream(inner);
  // The data was deciphered below the chain, by the crypt filter named.
  if (std::strcmp(name, "Crypt") == 0) return inner;
  if (named(name, "FlateDecode", "Fl")) {
    FlateParameters flate = flateParameters(parameters);
    return new (std::nothrow) FlateStream(inner, flate.predictor, flate.columns, flate.colors, flate.bitsPerComponent);
  }
  // CCITT fax, JBIG2, JPEG 2000 and any name not known.
  return new (std::nothrow) UndecodedStream(inner, name);
}

PdfStream* makeFilterChain(PdfStream* stream, const PdfObject& dictionaryObject) {
  if (!dictionaryObject.isDict()) return stream;
  const PdfDict* dict = dictionaryObject.dict();
  PdfObject filter = dict->find("Filter");
  if (filter.isNull()) filter = dict->find("F");
  // An empty array, or an object of another type, counts as no filter and leaves the stream as it
  // came.
  if (filter.kind() != ObjectKind::Name && !(filter.isArray() && filter.array()->length() > 0)) return stream;

  auto* pipeline = new (std::nothrow) FilterPipeline(stream);
  if (pipeline == nullptr) {
    // No pipeline exists yet to own the stream, so it is deleted here; further down, deleting the
    // pipeline frees it.
    delete stream;
    return nullptr;
  }
  PdfObject parameters = dict->find("DecodeParms");
  if (parameters.isNull()) parameters = dict->find("DP");

  bool built = true;
  if (filter.kind() == ObjectKind::Name) {
    // A lone Crypt leaves a pipeline without stages, which reads straight from the source. An
    // array of parameters counts as none here, as makeDecoder looks for a dictionary.
    built = addStage(pipeline, makeDecoder(filter.text(), stream, parameters));
  } else if (filter.array()->length() > FilterPipeline::kMaxStages) {
    // Nothing of such a chain is decoded, nor its names read.
    built = addStage(pipeline, new (std::nothrow) UndecodedStream(stream, nullptr, StreamStatus::LimitReached));
  } else {
    // Nothing is decoded above a filter that is not.
    for (std::int32_t i = 0; built && topOf(*pipeline)->kind() != StreamKind::Eof && i < filter.array()->length();
         ++i) {
      const PdfObject element = filter.array()->at(i);
      // Parameters pair with filters by index. Filters past the end of the array get null and so
      // the defaults, as do all of them when a single dictionary stands beside a filter array.
      const PdfObject elementParameters =
          parameters.isArray() && parameters.array()->length() > i ? parameters.array()->at(i) : PdfObject::makeNull();
      PdfStream* top = topOf(*pipeline);
      // An element that is not a name still takes a stage, an UndecodedStream without a name;
      // passing over it would feed the next decoder data still encoded.
      PdfStream* decoder = element.kind() == ObjectKind::Name ? makeDecoder(element.text(), top, elementParameters)
                                                              : new (std::nothrow) UndecodedStream(top, nullptr);
      built = addStage(pipeline, decoder);
    }
  }
  if (!built) {
    // Destroys the stages pushed so far and stream with them, so the caller must not free it
    // again.
    delete pipeline;
    return nullptr;
  }
  return pipeline;
}

}  // namespace pdffilter
