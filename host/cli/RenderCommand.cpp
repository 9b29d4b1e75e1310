// pdffilter render: describes each page with fltInfo, allocates the bitmap
// from the answer and renders it with fltLoad, as a host does, then writes
// the bitmap as an image file.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/HostRecords.h"
#include "base/Result.h"
#include "host/cli/CommandLine.h"
#include "host/cli/Commands.h"
#include "host/cli/PageSelection.h"
#include "host/cli/ResultMessages.h"
#include "host/cli/StopSignals.h"
#include "host/cli/SupervisedRun.h"
#include "host/kit/ImageFile.h"
#include "host/kit/LoadOperations.h"
#include "host/kit/LoadRequestRecords.h"
#include "host/kit/ModuleLoader.h"
#include "platform/Platform.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#ifdef _WIN32
#include <io.h>
#include <process.h>
#else
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace pdffilter::cli {

namespace {

struct Options {
  std::string output;
  PageSelection pages;
  int xDpi = kDefaultDpi;
  int yDpi = kDefaultDpi;
  int quality = 85;
  std::int32_t bits = 0;
  std::string password;
  std::int32_t textAlpha = 1;
  std::int32_t graphicsAlpha = 1;
  std::string resources;
  bool quiet = false;
  int timeout = 0;  // seconds; 0: none
};

const std::vector<Choice> kAlphaBits = {{"1", 1}, {"2", 2}, {"4", 4}};

static_assert(kDefaultDpi == 150, "the help names the default resolution");

CommandSpec spec(Options* o) {
  Option output = outputFile("OUT", &o->output,
                             "the image: PNG (.png), JPEG (.jpg .jpeg), PNM (.pnm .ppm\n"
                             ".pgm .pbm) or TIFF (.tif .tiff) by extension, or - for PNG\n"
                             "on standard output.  %d or %03d in the name stand for the\n"
                             "page number; several pages without them go to OUT-1.png ...\n"
                             "or OUT-01.png ..., padded to the width of the file's page\n"
                             "count.  A TIFF file holds every page selected, in order");
  Option page{"--page", 0, "PAGES",
              "pages to render (default 1): N, a range (2-5, 5-), a list\n"
              "(1-3,7) or all; once each, in ascending order",
              [o](const std::string& value) {
                return parsePageSelection(value, &o->pages)
                           ? std::string()
                           : std::string("is not a page selection: N, a range (2-5, 5-), a list (1-3,7) or all");
              }};
  return {
      "render",
      "FILE -o OUT [options]",
      "Renders pages of a PDF, PostScript or EPS file into image files.",
      {"FILE"},
      {
          output,
          page,
          resolution("--dpi", &o->xDpi, &o->yDpi,
                     "resolution in dots per inch (default 150, as for info),\n"
                     "recorded in PNG, JPEG and TIFF files"),
          oneOf("--bits", "B", {{"1", 1}, {"4", 4}, {"8", 8}, {"16", 16}, {"24", 24}, {"32", 32}}, &o->bits,
                "bits per pixel: 1, 4, 8, 16, 24 or 32 (default: the module's choice)"),
          text("--password", "P", &o->password, "password of an encrypted PDF file"),
          oneOf("--text-alpha", "N", kAlphaBits, &o->textAlpha,
                "anti-aliasing bits for text: 1, 2 or 4 (used from 8 bits up)"),
          oneOf("--graphics-alpha", "N", kAlphaBits, &o->graphicsAlpha, "anti-aliasing bits for graphics (likewise)"),
          text("--resources", "DIR", &o->resources, "folder holding the interpreter's Lib, Fonts and Resource folders"),
          wholeNumber("--quality", "Q", 1, 100, &o->quality, "JPEG quality, 1 to 100 (default 85)"),
          flag("--quiet", &o->quiet, "no progress line (shown only when stderr is a terminal)"),
          wholeNumber("--timeout", "SECONDS", 1, 1000000, &o->timeout,
                      "stop a rendering that takes longer than this (default: no\n"
                      "limit); the images already written stay"),
      }};
}

// One page described and rendered into the records' bitmap.
struct Rendering {
  explicit Rendering(const std::string& input) : records(filePathName(input)) {}
  host::LoadRequestRecords records;
  std::int32_t described = kFailure;  // fltInfo's result
  std::int32_t rendered = kFailure;   // fltLoad's result, when the bitmap was had
  bool allocated = false;
};

// Works in stages that depend on each other: fltInfo answers with the page's size, the bitmap is
// allocated from that answer, and fltLoad draws into it. A failure returns at once, and what out
// holds by then tells renderFailure which stage stopped. The resolution is an argument of its own
// and is not taken from options, so that renderFailure can repeat a page at a lower one.
void render(const host::ModuleLoader& module, const Options& options, int page, int xDpi, int yDpi, Rendering* out) {
  host::LoadRequestRecords& records = out->records;
  records.setPage(page);
  records.setResolution(xDpi, yDpi);
  records.setPassword(options.password.c_str());
  records.infoRequest().set<FilterFileInfo::requestedBits>(options.bits);
  if (!records.openForInfo()) {
    // No request was made, so kCannotOpen takes the place of fltInfo's result and is worded like
    // one.
    out->described = kCannotOpen;
    return;
  }
  out->described = module.info()(records.infoRequest().data());
  if (out->described != kSuccess) return;
  out->allocated = records.allocateBitmap(1);
  if (!out->allocated) return;
  host::HostRecord& load = records.loadRequest();
  load.set<FilterLoadParams::textAlphaBits>(options.textAlpha);
  load.set<FilterLoadParams::graphicsAlphaBits>(options.graphicsAlpha);
  out->rendered = module.loadPage()(load.data());
}

// The failure of a page's rendering (page 0: of the page count's query) in
// the user's terms.  A load that ran out of memory or was refused by the
// interpreter is tried again at a low resolution: when that one renders,
// the page was too large.
std::string renderFailure(const host::ModuleLoader& module, const Options& options, const std::string& input, int page,
                          Rendering& failed) {
  const std::string prefix = page > 0 ? "page " + std::to_string(page) + ": " : "";
  if (failed.described != kSuccess) {
    if (failed.described == kPasswordMissing || failed.described == kPasswordWrong) {
      return encryptionMessage(filePathName(input), failed.described);
    }
    return prefix + resultMessage(Request::Info, failed.described);
  }
  const host::HostRecord& info = failed.records.info();
  const std::string size = std::to_string(info.get<FileInfoRecord::width>()) + " x " +
                           std::to_string(info.get<FileInfoRecord::height>()) + " pixels";
  const std::string tooLarge = prefix + "too large to render at " + std::to_string(options.xDpi) +
                               (options.xDpi == options.yDpi ? "" : "," + std::to_string(options.yDpi)) + " dpi (" +
                               size + "): try a lower --dpi";
  if (!failed.allocated) return tooLarge;
  if (failed.rendered == kInterpreterRefused || failed.rendered == kOutOfMemory) {
    constexpr int kProbeDpi = 10;
    Rendering probe(input);
    render(module, options, page, kProbeDpi, kProbeDpi, &probe);
    if (probe.rendered == kSuccess) return tooLarge + resultSuffix(failed.rendered);
  }
  return prefix + resultMessage(Request::Load, failed.rendered);
}

bool isTerminal(std::FILE* stream) {
#ifdef _WIN32
  return _isatty(_fileno(stream)) != 0;
#else
  return isatty(fileno(stream)) != 0;
#endif
}

// The progress line on a terminal, rewritten for each page.
class Progress {
 public:
  explicit Progress(bool shown) : shown_(shown) {}
  void page(int page, int index, int count) {
    if (!shown_) return;
    // The carriage return goes back to the start of the line, so each page overwrites the last.
    // The text has no newline and is flushed so that it shows before the page is rendered.
    std::fprintf(stderr, "\rpdffilter render: page %d (%d of %d)   ", page, index, count);
    std::fflush(stderr);
    started_ = true;
  }
  // Ends the line, before a message or at the end.
  void end() {
    // A newline is due only when a progress line stands unfinished, so this may be called twice in
    // a row or with the display off.
    if (started_) std::fputc('\n', stderr);
    started_ = false;
  }

 private:
  bool shown_;
  bool started_ = false;
};

int processId() {
#ifdef _WIN32
  return _getpid();
#else
  return static_cast<int>(::getpid());
#endif
}

// Where a page's image is written before it takes the output's name:
// beside it, hidden, named by the process, with the output's extension
// (which chooses the format): "dir/.out.png.<pid>.tmp.png".  The name
// without the process id, in its two parts.
struct StagingName {
  std::string head;  // "dir/.out.png."
  std::string tail;  // ".tmp.png"
};

StagingName stagingParts(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  const std::size_t leaf = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = path.rfind('.');
  const std::string extension = dot != std::string::npos && dot > leaf ? path.substr(dot) : "";
  return {path.substr(0, leaf) + "." + path.substr(leaf) + ".", ".tmp" + extension};
}

std::string stagingName(const std::string& path) {
  const StagingName parts = stagingParts(path);
  return parts.head + std::to_string(processId()) + parts.tail;
}

// Removes the images that killed renderings left beside this output: the
// process their name holds is gone.
void removeAbandonedStaging(const std::string& path) {
#ifdef _WIN32
  (void)path;
#else
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  StagingName parts = stagingParts(path);
  const std::string head = parts.head.substr(slash == std::string::npos ? 0 : slash + 1);
  const std::string& tail = parts.tail;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() <= head.size() + tail.size() || name.compare(0, head.size(), head) != 0 ||
        name.compare(name.size() - tail.size(), tail.size(), tail) != 0) {
      continue;
    }
    const std::string digits = name.substr(head.size(), name.size() - head.size() - tail.size());
    if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9) continue;
    const pid_t owner = static_cast<pid_t>(std::stol(digits));
    if (owner > 0 && ::kill(owner, 0) != 0 && errno == ESRCH) ::unlinkat(::dirfd(dir), name.c_str(), 0);
  }
  ::closedir(dir);
#endif
}

// Something other than a file at the output (a device, a FIFO) is written
// to as it is: it cannot be replaced by a file.
bool replaceable(const std::string& path) {
#ifdef _WIN32
  (void)path;
  return true;
#else
  struct stat info {};
  return ::stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode);
#endif
}

// Writes the image beside the output and renames it into its place, so
// that a failed or stopped write leaves the output as it was.  An image
// that was there is swapped out rather than renamed over, and removed
// apart: a rename over it would make ext4 write the new image out to disk
// before the rename returns (auto_da_alloc), and its blocks take the file
// system milliseconds to free, neither of which the next page need wait
// for.  Like any new image, a swapped-in one is not forced to the disk.
bool writeImage(const std::string& path, const HostBitmap& bitmap, int quality, WorkReports& reports,
                std::string* error) {
  const host::ImageWriteOptions options{quality};
  if (path == "-" || !replaceable(path)) return host::writeImageFile(path, bitmap, error, options);
  // A link is followed, so that the file it names is replaced and the link
  // stays.
  std::string target = path;
  std::vector<char16_t> followed(4 * platform::kMaxPath);
  std::vector<char> bytes(4 * followed.size());
  if (platform::linkTarget(widen(path).c_str(), followed.data(), followed.size()) != 0 &&
      platform::wideToCodePage(followed.data(), bytes.data(), bytes.size()) != 0) {
    target = bytes.data();
  }
  removeAbandonedStaging(target);
  const std::string staged = stagingName(target);
  reports.writing(staged);
  bool ok = host::writeImageFile(staged, bitmap, error, options);  // removes what it wrote when it fails
  bool replacedLeft = false;
  if (ok && !platform::replaceFileLeavingOld(widen(staged).c_str(), widen(target).c_str(), &replacedLeft)) {
    *error = std::string("cannot put the image in its place: ") + std::strerror(errno);
    std::remove(staged.c_str());
    ok = false;
  }
  if (replacedLeft) {
    reports.replaced(staged);
  } else {
    reports.written();
  }
  return ok;
}

// The pages rendered and written, in the worker process.
int renderPages(const Options& options, const std::string& input, const OutputName& output, bool numbered,
                WorkReports& reports) {
  const bool paged = host::imageOutputHoldsPages(options.output);
#if defined(__GLIBC__)
  // Each page's bitmap is mostly the size of the last: kept on the heap
  // rather than mapped and unmapped for each, its memory is not faulted in
  // and zeroed by the system again for every page.
  mallopt(M_MMAP_THRESHOLD, 512 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
#endif
  host::ModuleLoader module;
  if (!loadModule("render", &module)) return 1;
  if (!options.resources.empty()) host::setResourceFolder(widen(options.resources));

  // The page count first, as info reports it, to refuse pages the file
  // lacks: the module would render its first or last page instead.
  Rendering first(input);
  host::LoadRequestRecords& counted = first.records;
  counted.setResolution(options.xDpi, options.yDpi);
  counted.setPassword(options.password.c_str());
  first.described = counted.openForInfo() ? module.info()(counted.infoRequest().data()) : kCannotOpen;
  if (first.described != kSuccess) {
    std::fprintf(stderr, "pdffilter render: %s\n", renderFailure(module, options, input, 0, first).c_str());
    return 1;
  }
  const int pageCount = counted.info().get<FileInfoRecord::pageCount>();
  std::vector<int> pages;
  if (std::string problem = selectPages(options.pages, pageCount, &pages); !problem.empty()) {
    std::fprintf(stderr, "pdffilter render: %s\n", problem.c_str());
    return 1;
  }

  const int width = static_cast<int>(std::to_string(pageCount).size());
  host::PagedImageFile pagedFile;
  if (std::string error; paged && !pagedFile.open(options.output, static_cast<int>(pages.size()), &error)) {
    std::fprintf(stderr, "pdffilter render: cannot write %s: %s\n", options.output.c_str(), error.c_str());
    return 1;
  }
  Progress progress(!options.quiet && isTerminal(stderr));
  for (std::size_t i = 0; i < pages.size() && stopSignal() == 0; ++i) {
    const int page = pages[i];
    reports.page(page);
    progress.page(page, static_cast<int>(i + 1), static_cast<int>(pages.size()));
    Rendering rendering(input);
    render(module, options, page, options.xDpi, options.yDpi, &rendering);
    if (stopSignal() != 0) break;
    if (rendering.rendered != kSuccess) {
      progress.end();
      std::fprintf(stderr, "pdffilter render: %s\n", renderFailure(module, options, input, page, rendering).c_str());
      return 1;
    }
    const std::string path = numbered ? pageFileName(output, page, width) : output.literal;
    std::string error;
    const HostBitmap& bitmap = rendering.records.bitmap();
    if (paged ? !pagedFile.addPage(bitmap, &error) : !writeImage(path, bitmap, options.quality, reports, &error)) {
      progress.end();
      std::fprintf(stderr, "pdffilter render: cannot write %s: %s\n", path.c_str(), error.c_str());
      return 1;
    }
  }
  progress.end();
  if (stopSignal() != 0) return 1;
  if (std::string error; paged && !pagedFile.finish(&error)) {
    std::fprintf(stderr, "pdffilter render: cannot write %s: %s\n", options.output.c_str(), error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int runRender(int argc, char** argv) {
  Options options;
  const CommandSpec command = spec(&options);
  std::vector<std::string> operands;
  if (int status = exitStatus(parseCommandLine(command, argc, argv, &operands)); status != -1) return status;
  const std::string& input = operands[0];
  OutputName output;
  if (std::string problem = checkOutputName(options.output, &output); !problem.empty()) {
    return usageError("render", "-o: \"" + options.output + "\" " + problem);
  }
  // A TIFF file takes every page; other formats a file a page.
  const bool paged = host::imageOutputHoldsPages(options.output);
  if (paged && output.patterned) {
    return usageError("render", "-o: \"" + options.output + "\": a TIFF file holds every page, and takes no %d");
  }
  const bool numbered = !paged && (output.patterned || !options.pages.single);
  if (options.output == "-" && !options.pages.single) {
    return usageError("render", "-o -: standard output takes one page, and --page selects several");
  }
  if (options.output == "-" && isTerminal(stdout)) {
    return usageError("render", "-o -: standard output is a terminal: redirect it to a file or a pipe");
  }
  if (!host::imageOutputSupported(numbered ? pageFileName(output, 1, 1) : options.output)) {
    return usageError("render", "-o: \"" + options.output + "\": the image format comes from the extension: " +
                                    host::imageOutputExtensions() + " (or - for PNG on standard output)");
  }
  if (filePathName(input).empty()) {
    std::fprintf(stderr, "pdffilter render: cannot use the name %s\n", input.c_str());
    return 1;
  }
  if (!checkInputFile("render", input)) return 1;
  if (options.output != "-" && !checkOutputFolder("render", options.output)) return 1;
  if (options.timeout > 0 && !timeLimitsAvailable()) {
    return usageError("render", "--timeout: this build cannot stop a rendering");
  }
  const RunEnd end = runSupervised(
      options.timeout, [&](WorkReports& reports) { return renderPages(options, input, output, numbered, reports); });
  const std::string where = end.page > 0 ? "page " + std::to_string(end.page) : input;
  switch (end.kind) {
    case RunEnd::Kind::Finished: return end.status;
    case RunEnd::Kind::TimedOut:
      std::fprintf(stderr, "pdffilter render: %s: not done after %d second%s (--timeout): stopped\n", where.c_str(),
                   options.timeout, options.timeout == 1 ? "" : "s");
      return 1;
    case RunEnd::Kind::Stopped: return 1;  // the program ends by the signal
    case RunEnd::Kind::Died:
      std::fprintf(stderr, "pdffilter render: %s: the rendering ended abnormally (signal %d)\n", where.c_str(),
                   end.signal);
      return 1;
  }
  return 1;
}

}  // namespace pdffilter::cli
