#include "dsc/DscPageCut.h"

#include <cstring>
#include <string_view>

#include "dsc/DscFinish.h"
#include "dsc/DscScan.h"

namespace pdffilter {

namespace {

// Blocks of at most this many bytes are always taken whole by one DscScan
// call, so that a call that stops at "%%EndComments" loses nothing.
constexpr std::uint32_t kParseBlock = 4096;
constexpr std::uint32_t kScanBlock = 32768;

// Comments at the start of a line of a page that bring something into the
// document that may be meant to stay: resources, features, nested files.
constexpr std::string_view kLeakingComments[] = {
    "%%BeginResource",  "%%BeginFont",     "%%BeginProcSet",    "%%BeginFeature",
    "%%IncludeFeature", "%%BeginDocument", "%%BeginExitServer",
};

// Operators and dictionaries whose effect outlives a page's save and
// restore: global and shared memory, resources, the device, the job, the
// interpreter's parameters.
constexpr std::string_view kLeakingNames[] = {
    "setpagedevice",   "setglobal",        "setshared",       "definefont",     "undefinefont",
    "defineresource",  "undefineresource", "exitserver",      "startjob",       "setuserparams",
    "setsystemparams", "setdevparams",     "globaldict",      "shareddict",     "serverdict",
    "setpacking",      "setobjectformat",  "setucacheparams", "setvmthreshold", "vmreclaim",
};

constexpr std::string_view kEndProlog = "%%EndProlog";
constexpr std::size_t kCarry = 32;  // longer than every keyword

bool isLineEnd(unsigned char c) { return c == '\n' || c == '\r'; }

// PostScript's white space and delimiters, which end a name.
bool isDelimiter(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == 0 || c == '(' || c == ')' || c == '<' ||
         c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' || c == '%';
}

struct ScanFinds {
  bool endProlog = false;  // before the first page
  bool leak = false;       // from the first page on
};

// Looks for the keywords in a window of the file that starts at offset
// `at`; `startsText` when the window starts at offset 0.  Matches that
// begin before the window's last kCarry bytes are complete; the window's
// end is taken as a delimiter, which may report a leak that is none.
void scanWindow(const unsigned char* bytes, std::size_t count, std::uint32_t at, bool startsText,
                std::uint32_t firstPage, ScanFinds* finds) {
  const std::string_view text(reinterpret_cast<const char*>(bytes), count);
  auto lineStart = [&](std::size_t i) { return i == 0 ? startsText : isLineEnd(bytes[i - 1]); };
  auto offsetOf = [&](std::size_t i) { return at + static_cast<std::uint32_t>(i); };
  for (std::size_t i = text.find("%%"); i != std::string_view::npos; i = text.find("%%", i + 1)) {
    if (!lineStart(i)) continue;
    const std::string_view rest = text.substr(i);
    if (offsetOf(i) < firstPage) {
      if (rest.starts_with(kEndProlog)) finds->endProlog = true;
      continue;
    }
    for (std::string_view comment : kLeakingComments) {
      if (rest.starts_with(comment)) finds->leak = true;
    }
  }
  for (std::string_view name : kLeakingNames) {
    for (std::size_t i = text.find(name); i != std::string_view::npos; i = text.find(name, i + 1)) {
      if (offsetOf(i) < firstPage) continue;
      const bool before = i == 0 || isDelimiter(bytes[i - 1]);
      const std::size_t after = i + name.size();
      if (before && (after == count || isDelimiter(bytes[after]))) finds->leak = true;
    }
  }
}

// Scans [0, end) of the file in windows that overlap by kCarry bytes.
bool scanBefore(std::uint32_t end, std::uint32_t firstPage, DscByteReader read, void* context, ScanFinds* finds) {
  static_assert(kCarry < kScanBlock);
  unsigned char window[kCarry + kScanBlock];
  std::size_t carried = 0;
  std::uint32_t at = 0;  // file offset of window[carried]
  while (at < end) {
    const std::uint32_t wanted = end - at < kScanBlock ? end - at : kScanBlock;
    std::int32_t got = read(context, at, window + carried, wanted);
    if (got <= 0 || static_cast<std::uint32_t>(got) > wanted) return false;
    const std::size_t count = carried + static_cast<std::size_t>(got);
    const std::uint32_t windowStart = at - static_cast<std::uint32_t>(carried);
    scanWindow(window, count, windowStart, windowStart == 0, firstPage, finds);
    at += static_cast<std::uint32_t>(got);
    carried = count < kCarry ? count : kCarry;
    std::memmove(window, window + count - carried, carried);
  }
  return true;
}

// The first line as the interpreter's own test sees it: an EPS file is one
// whose first 23 bytes hold "EPSF".
bool namesEps(const char* versionLine) {
  if (versionLine == nullptr) return false;
  const std::string_view line(versionLine, strnlen(versionLine, 23));
  return line.find("EPSF") != std::string_view::npos;
}

struct HostReader {
  HostFile file;
};

std::int32_t readHostAt(void* context, std::uint32_t offset, unsigned char* buffer, std::uint32_t count) {
  const HostFile file = static_cast<HostReader*>(context)->file;
  if (offset > 0x7FFFFFFFu || count > 0x7FFFFFFFu) return -1;
  if (HostFileSeek(file, static_cast<std::int32_t>(offset), kSeekStart) != static_cast<std::int32_t>(offset)) {
    return -1;
  }
  std::int32_t got = HostFileRead(file, buffer, static_cast<std::int32_t>(count));
  return got < 0 || static_cast<std::uint32_t>(got) > count ? -1 : got;
}

// Feeds the whole file; false when a read fails or the parser does.
DscCutVerdict parseWhole(HostFile file, std::uint32_t length, DscDocument* document) {
  if (HostFileSeek(file, 0, kSeekStart) != 0) return DscCutVerdict::kReadFailed;
  unsigned char block[kParseBlock];
  std::uint32_t fed = 0;
  while (fed < length) {
    const std::uint32_t wanted = length - fed < kParseBlock ? length - fed : kParseBlock;
    std::int32_t got = HostFileRead(file, block, static_cast<std::int32_t>(wanted));
    if (got <= 0 || static_cast<std::uint32_t>(got) > wanted) return DscCutVerdict::kReadFailed;
    // A stop at "%%EndComments" leaves the rest of the block buffered, and
    // the next call reads on from there.
    std::int32_t result = DscScan(document, block, static_cast<std::uint32_t>(got));
    if (result < 0) return DscCutVerdict::kOutOfMemory;
    if (result == kDscIdStopped && !document->isDsc) return DscCutVerdict::kNotPlainDsc;
    fed += static_cast<std::uint32_t>(got);
  }
  // The closing call clears a stop of the last block, so that the fix-ups
  // run.
  if (DscScan(document, nullptr, 0) < 0 || DscFinish(document) < 0) return DscCutVerdict::kOutOfMemory;
  return DscCutVerdict::kCut;
}

}  // namespace

DscCutVerdict DscJudgePageCut(const DscDocument* document, std::uint32_t fileLength, std::int32_t page,
                              DscByteReader read, void* context, DscPageCut* cut) {
  if (page <= 1) return DscCutVerdict::kFirstPage;
  if (!document->isDsc || document->hasCtrlD || document->hasPjl || document->isPdf ||
      document->binaryHeader != nullptr || document->commentsBegin != 0) {
    return DscCutVerdict::kNotPlainDsc;
  }
  if (document->isEps || document->epsVersionLine || namesEps(document->versionLine)) return DscCutVerdict::kEps;
  const std::uint32_t count = document->pageCount;
  if (count < 2 || document->pagesDeclared != count || static_cast<std::uint32_t>(page) > count) {
    return DscCutVerdict::kPageCount;
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    if (document->pages[i].ordinal != static_cast<std::int32_t>(i + 1)) return DscCutVerdict::kOrdinals;
  }
  if (document->pageOrder == 3) return DscCutVerdict::kPageOrder;

  const DscPage* pages = document->pages;
  for (std::uint32_t i = 0; i < count; ++i) {
    const bool ordered = pages[i].begin < pages[i].end && pages[i].end <= fileLength;
    const bool follows = i + 1 == count || pages[i].end == pages[i + 1].begin;
    if (!ordered || !follows) return DscCutVerdict::kLayout;
  }
  const std::uint32_t firstPage = pages[0].begin;
  if (firstPage == 0) return DscCutVerdict::kLayout;

  const DscPage& wanted = pages[page - 1];
  ScanFinds finds;
  if (!scanBefore(wanted.begin, firstPage, read, context, &finds)) return DscCutVerdict::kReadFailed;
  if (!finds.endProlog) return DscCutVerdict::kNoEndProlog;
  if (finds.leak) return DscCutVerdict::kPageLeaks;

  cut->prefixEnd = firstPage;
  cut->pageBegin = wanted.begin;
  cut->pageEnd = wanted.end;
  return DscCutVerdict::kCut;
}

DscCutVerdict DscPlanPageCut(HostFile file, std::int32_t page, DscPageCut* cut) {
  if (page <= 1) return DscCutVerdict::kFirstPage;
  std::int32_t length = HostFileSeek(file, 0, kSeekEnd);
  if (length <= 0 || length == kUnknownLength) return DscCutVerdict::kReadFailed;
  DscDocument* document = DscNew(nullptr);
  if (document == nullptr) return DscCutVerdict::kOutOfMemory;
  DscCutVerdict verdict = parseWhole(file, static_cast<std::uint32_t>(length), document);
  if (verdict == DscCutVerdict::kCut) {
    HostReader reader{file};
    verdict = DscJudgePageCut(document, static_cast<std::uint32_t>(length), page, readHostAt, &reader, cut);
  }
  DscFree(document);
  return verdict;
}

}  // namespace pdffilter
