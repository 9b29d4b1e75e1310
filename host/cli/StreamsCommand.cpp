// pdffilter streams: lists the stream objects of a PDF file as the reader
// sees them (filters, declared length, bytes its decoder chain delivers and
// whether that is all of the data), and the objects stored inside object
// streams, and writes the decoded bytes of chosen objects to files.  It
// drives the reader directly: the module's entries do not reach stream
// data.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/cli/CommandLine.h"
#include "host/cli/Commands.h"
#include "host/cli/ReaderWarningLines.h"
#include "host/cli/StopSignals.h"
#include "pdfread/PdfArray.h"
#include "pdfread/PdfDict.h"
#include "pdfread/PdfDocument.h"
#include "pdfread/PdfObject.h"
#include "pdfread/PdfString.h"
#include "pdfread/XRefTable.h"
#include "pdfread/streams/FilterPipeline.h"
#include "pdfread/streams/PdfStream.h"

namespace pdffilter::cli {

namespace {

// An object of -1 means no filter; the option accepts numbers from 0 up, so -1 cannot come from
// the command line.
struct Options {
  int object = -1;
  std::string out;
  std::string password;
  bool hasPassword = false;
};

CommandSpec spec(Options* o) {
  // A password given, even an empty one, is tried.
  Option password{"--password", 0, "P",
                  "the user or owner password of an encrypted file; its streams\n"
                  "are then decrypted before they are decoded",
                  [o](const std::string& value) {
                    o->password = value;
                    o->hasPassword = true;
                    return std::string();
                  }};
  return {"streams",
          "FILE [options]",
          "Lists the stream objects of a PDF file: object number, generation, filters,\n"
          "the declared /Length, the number of bytes the reader's filter chain decodes,\n"
          "and whether that is the whole stream: 'decoded', 'decoded in part (why)'\n"
          "or 'not decoded (why)', with '-' for the bytes; then the objects stored\n"
          "inside object streams, each with its containing stream.",
          {"FILE"},
          {
              wholeNumber("--object", "N", 0, XRefTable::kMaxObjects - 1, &o->object, "only object N"),
              text("--out", "DIR", &o->out,
                   "also write each listed stream's decoded bytes to DIR/N.bin\n"
                   "(none for a stream that is not decoded)"),
              password,
          }};
}

// More names than a chain may have are cut short.
constexpr std::int32_t kNamesShown = FilterPipeline::kMaxStages;

// The Filter (or F) entry as the file names it: "/A /B", or "none"; a
// longer list than a chain may have as its first names and its length.
std::string filterNames(const PdfDict* dict) {
  if (dict == nullptr) return "none";
  PdfObject filter = dict->find("Filter");
  if (filter.isNull()) filter = dict->find("F");
  std::string names;
  auto add = [&](const PdfObject& element) {
    if (!names.empty()) names += ' ';
    names += element.kind() == ObjectKind::Name ? "/" + std::string(element.text()) : "?";
  };
  if (filter.kind() == ObjectKind::Name) {
    add(filter);
  } else if (filter.isArray()) {
    const std::int32_t count = filter.array()->length();
    for (std::int32_t i = 0; i < count && i < kNamesShown; ++i) {
      add(filter.array()->at(i));
    }
    if (count > kNamesShown) names += " ... (" + std::to_string(count) + " filters)";
  }
  return names.empty() ? "none" : names;
}

std::string declaredLength(const PdfDict* dict) {
  if (dict == nullptr) return "-";
  const PdfObject length = dict->find("Length");
  return length.isInt() ? std::to_string(length.wideInteger()) : "-";
}

// Reads the chain from its start; the bytes go to out when it is open.
// False when writing failed.
bool decode(PdfStream* stream, std::FILE* out, long long* count) {
  std::vector<std::uint8_t> block(65536);
  *count = 0;
  stream->restart();
  for (;;) {
    const std::int32_t got = stream->readBlock(block.data(), static_cast<std::int32_t>(block.size()));
    if (got <= 0) break;
    *count += got;
    if (out != nullptr &&
        std::fwrite(block.data(), 1, static_cast<std::size_t>(got), out) != static_cast<std::size_t>(got))
      return false;
  }
  return true;
}

// How much of the stream the bytes are, and why they end where they do.
struct Outcome {
  bool decoded;  // any of its bytes are the stream's
  std::string text;
};

Outcome outcomeOf(PdfStream* stream, long long count) {
  const StreamStatus status = stream->status();
  if (status == StreamStatus::EndOfData || status == StreamStatus::Ok) return {true, "decoded"};
  if (status == StreamStatus::LimitReached) {
    return {false, "not decoded (more than " + std::to_string(FilterPipeline::kMaxStages) + " filters)"};
  }
  const auto* pipeline = dynamic_cast<const FilterPipeline*>(stream);
  const FilterStream* failed = pipeline != nullptr ? pipeline->failedStage() : nullptr;
  const char* name = failed != nullptr ? failed->filterName() : nullptr;
  const std::string filter = name != nullptr ? "/" + std::string(name) : "a filter that is not a name";
  if (status == StreamStatus::UnsupportedFilter) return {false, "not decoded (unsupported: " + filter + ")"};
  const std::string why = std::string(streamStatusText(status)) + " in " + filter;
  if (count == 0) return {false, "not decoded (" + why + ")"};
  return {true, "decoded in part (" + why + ")"};
}

}  // namespace

int runStreams(int argc, char** argv) {
  Options options;
  const CommandSpec command = spec(&options);
  std::vector<std::string> operands;
  if (int status = exitStatus(parseCommandLine(command, argc, argv, &operands)); status != -1) return status;
  const std::string& input = operands[0];
  if (!checkInputFile("streams", input)) return 1;
  if (!options.out.empty()) {
    std::error_code error;
    std::filesystem::create_directories(options.out, error);
    if (error) {
      std::fprintf(stderr, "pdffilter streams: cannot make folder '%s': %s\n", options.out.c_str(),
                   error.message().c_str());
      return 1;
    }
  }

  PdfString password(options.password.c_str());
  const PdfString* given = options.hasPassword ? &password : nullptr;
  // The listing needs no page: one is kept, the others only checked.
  PdfDocument document(new PdfString(input.c_str()), given, given, 0, 0, 1);
  XRefTable* xref = document.xref();
  if (xref == nullptr) {
    if (document.encrypted()) {
      std::fprintf(stderr, "pdffilter streams: '%s' is encrypted and %s\n", input.c_str(),
                   given != nullptr ? "the password is wrong" : "needs a password (--password)");
    } else {
      std::fprintf(stderr, "pdffilter streams: cannot read '%s' as a PDF file\n", input.c_str());
    }
    return 1;
  }

  std::printf("%8s %5s  %-32s %10s %10s  %s\n", "object", "gen", "filters", "length", "decoded", "result");
  int listed = 0;
  int stored = 0;
  for (std::int32_t num = 0; num < xref->entryCount() && stopSignal() == 0; ++num) {
    if (options.object >= 0 && num != options.object) continue;
    const XRefEntry& entry = xref->entry(num);
    if (!entry.inUse || entry.offset < 0) continue;
    if (entry.container >= 0) {
      ++stored;
      continue;
    }
    const PdfObject object = xref->loadObject(num, entry.generation);
    if (!object.isStream()) continue;
    PdfStream* stream = object.stream();
    const PdfDict* dict = stream->dictionary();

    std::FILE* out = nullptr;
    std::string path;
    if (!options.out.empty()) {
      path = (std::filesystem::path(options.out) / (std::to_string(num) + ".bin")).string();
      out = std::fopen(path.c_str(), "wb");
      if (out == nullptr) {
        std::fprintf(stderr, "pdffilter streams: cannot write '%s': %s\n", path.c_str(), std::strerror(errno));
        return 1;
      }
    }
    long long count = 0;
    const bool written = decode(stream, out, &count);
    if (out != nullptr && (std::fclose(out) != 0 || !written)) {
      std::fprintf(stderr, "pdffilter streams: writing '%s' failed\n", path.c_str());
      return 1;
    }
    const Outcome outcome = outcomeOf(stream, count);
    // No file stands for data that is not the stream's.
    if (out != nullptr && !outcome.decoded && std::remove(path.c_str()) != 0) {
      std::fprintf(stderr, "pdffilter streams: cannot remove '%s': %s\n", path.c_str(), std::strerror(errno));
      return 1;
    }
    std::printf("%8d %5d  %-32s %10s %10s  %s\n", num, entry.generation, filterNames(dict).c_str(),
                declaredLength(dict).c_str(), outcome.decoded ? std::to_string(count).c_str() : "-",
                outcome.text.c_str());
    ++listed;
  }

  if (stored > 0) {
    std::printf("\n%8s %8s %6s  %s\n", "object", "stream", "index", "kind");
    for (std::int32_t num = 0; num < xref->entryCount() && stopSignal() == 0; ++num) {
      if (options.object >= 0 && num != options.object) continue;
      const XRefEntry& entry = xref->entry(num);
      if (!entry.inUse || entry.container < 0) continue;
      const PdfObject object = xref->loadObject(num, entry.generation);
      std::printf("%8d %8d %6d  %s\n", num, entry.container, static_cast<int>(entry.offset),
                  objectKindName(object.kind()));
      ++listed;
    }
  }
  printReaderWarnings("streams", input, xref->warnings());
  if (options.object >= 0 && listed == 0) {
    std::fprintf(stderr, "pdffilter streams: object %d is neither a stream object nor stored in an object stream\n",
                 options.object);
    return 1;
  }
  return 0;
}

}  // namespace pdffilter::cli
