/*
 * Drives the DSC parser for the tests and turns its outcome into values they can compare.
 * newDocument() ties a document to a probe, whose address comes back to the two callbacks as
 * caller data, so the probe has to outlive the parsing. parseText() feeds the input to DscScan
 * block by block, keeps the results and then lets DscFinish close the document. Messages and
 * queries raised on the way collect in the probe, and describe() prints the finished document as
 * text.
 */
#include "dsc/DscTestHarness.h"

#include <sstream>

#include "dsc/DscFinish.h"
#include "dsc/DscScan.h"

namespace pdffilter::test {

namespace {

void sink(void* callerData, const char* text) { static_cast<DscProbe*>(callerData)->messages += text; }

// Records the query before it looks up the answer, so queries without a prepared answer are seen
// as well and get 1. The text is taken by its length, not up to a terminating zero; a null text
// has to come with length 0.
std::int32_t policy(void* callerData, DscDocument*, std::int32_t code, const char* text, std::uint32_t length) {
  auto* probe = static_cast<DscProbe*>(callerData);
  probe->queries.push_back({code, std::string(text != nullptr ? text : "", length)});
  auto found = probe->answers.find(code);
  return found != probe->answers.end() ? found->second : 1;
}

void text(std::ostringstream& out, const char* name, const char* value) {
  // Quotes keep an empty string, printed as "", apart from a null one, printed as a bare dash.
  out << name << '=' << (value != nullptr ? std::string("\"") + value + "\"" : std::string("-")) << '\n';
}

void box(std::ostringstream& out, const char* name, const DscBBox* value) {
  out << name << '=';
  if (value == nullptr) {
    out << "-\n";
  } else {
    out << value->llx << ' ' << value->lly << ' ' << value->urx << ' ' << value->ury << '\n';
  }
}

void matrix(std::ostringstream& out, const char* name, const DscMatrix* value) {
  out << name << '=';
  if (value == nullptr) {
    out << "-\n";
  } else {
    out << value->xx << ' ' << value->xy << ' ' << value->yx << ' ' << value->yy << '\n';
  }
}

// Compares pointers, not names: a medium that equals a declared one in name but lies outside the
// document's array is printed as "paper:" and its name.
std::string mediumName(const DscDocument* document, const DscMedia* medium) {
  if (medium == nullptr) return "-";
  for (std::uint32_t i = 0; i < document->mediaCount; ++i) {
    if (document->media[i] == medium) return "media[" + std::to_string(i) + "]";
  }
  return std::string("paper:") + (medium->name != nullptr ? medium->name : "?");
}

}  // namespace

std::vector<std::int32_t> DscProbe::codes() const {
  std::vector<std::int32_t> result;
  for (const auto& query : queries) result.push_back(query.code);
  return result;
}

int DscProbe::count(std::int32_t code) const {
  int n = 0;
  // The comparison adds 1 for a match and 0 otherwise.
  for (const auto& query : queries) n += query.code == code;
  return n;
}

DscDocumentPtr newDocument(DscProbe* probe) {
  DscDocumentPtr document(DscNew(probe));
  // Without a probe the callbacks stay as DscNew left them, since sink() and policy() would
  // dereference the null caller data.
  if (document && probe != nullptr) {
    document->messageSink = sink;
    document->policy = policy;
  }
  return document;
}

Parsed parseText(const std::string& input, DscProbe* probe, FeedOptions options) {
  Parsed parsed;
  parsed.document = newDocument(probe);
  DscDocument* document = parsed.document.get();
  // Block size 0 means one call with the whole text. For an empty input the step is then 0 as
  // well, but the loop below does not start, so DscScan is not called.
  std::size_t block = options.blockSize == 0 ? input.size() : options.blockSize;
  for (std::size_t at = 0; at < input.size(); at += block) {
    // The last block may be shorter: 40 bytes in blocks of 16 go in as 16, 16 and 8.
    std::size_t n = std::min(block, input.size() - at);
    std::int32_t result = DscScan(document, input.data() + at, static_cast<std::uint32_t>(n));
    parsed.results.push_back(result);
    // A negative result ends the feeding in every case. A stop ends it only if the caller asked
    // for that; otherwise the next block is offered to the stopped document.
    if (result < 0 || (result == kDscIdStopped && !options.resumeAfterStop)) break;
  }
  // Runs after an early break too, so a test that wants the state as the scan left it has to
  // switch finish off.
  if (options.finish) parsed.finishResult = DscFinish(document);
  return parsed;
}

std::string describe(const DscDocument* d) {
  std::ostringstream out;
  out << "flags dsc=" << d->isDsc << " ctrlD=" << d->hasCtrlD << " pjl=" << d->hasPjl << " eps=" << d->isEps
      << " pdf=" << d->isPdf << '\n';
  text(out, "version", d->versionLine);
  out << "level=" << d->languageLevel << " data=" << d->documentData << '\n';
  out << "comments=" << d->commentsBegin << ',' << d->commentsEnd << " preview=" << d->previewBegin << ','
      << d->previewEnd << " defaults=" << d->defaultsBegin << ',' << d->defaultsEnd << " prolog=" << d->prologBegin
      << ',' << d->prologEnd << " setup=" << d->setupBegin << ',' << d->setupEnd << " trailer=" << d->trailerBegin
      << ',' << d->trailerEnd << '\n';
  out << "pages=" << d->pageCount << " declared=" << d->pagesDeclared << " order=" << d->pageOrder
      << " orientation=" << d->orientation << '\n';
  // Pages and media are printed in array order with their count ahead of them, so a missing, extra
  // or swapped entry changes the text.
  for (std::uint32_t i = 0; i < d->pageCount; ++i) {
    const DscPage& page = d->pages[i];
    out << " page " << page.ordinal << " (" << (page.label != nullptr ? page.label : "-") << ") " << page.begin << ','
        << page.end << " o=" << page.orientation << " media=" << mediumName(d, page.media) << '\n';
    box(out, "  bbox", page.bbox);
    matrix(out, "  view", page.viewingOrientation);
  }
  matrix(out, "view", d->viewingOrientation);
  out << "media=" << d->mediaCount << " default=" << mediumName(d, d->defaultMedia) << '\n';
  for (std::uint32_t i = 0; i < d->mediaCount; ++i) {
    const DscMedia* m = d->media[i];
    out << " medium " << (m->name != nullptr ? m->name : "-") << ' ' << m->width << 'x' << m->height << " w"
        << m->weight << " c=" << (m->colour != nullptr ? m->colour : "-")
        << " t=" << (m->type != nullptr ? m->type : "-") << '\n';
  }
  box(out, "bbox", d->bbox);
  box(out, "defaultPageBBox", d->defaultPageBBox);
  // This line appears only for a file with a binary header; the other absent values are printed as
  // a dash.
  if (d->binaryHeader != nullptr) {
    out << "binary " << d->binaryHeader->psBegin << ' ' << d->binaryHeader->psLength << " end=" << d->binaryEnd << '\n';
  }
  text(out, "title", d->title);
  text(out, "creator", d->creator);
  text(out, "creationDate", d->creationDate);
  text(out, "for", d->forName);
  // With the scanner's state and line number included, two parses of one text in different blocks
  // compare equal only if the scanner also ended alike.
  out << "state=" << static_cast<int>(d->scanState) << " line=" << d->lineNumber << '\n';
  return out.str();
}

}  // namespace pdffilter::test
