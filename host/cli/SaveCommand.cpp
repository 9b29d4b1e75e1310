// pdffilter save: reads a PNG, JPEG or PNM image into a bitmap and saves it as a
// one-page PDF file with fltSave, as a host does, or adds it as a page to a
// file that the module wrote.  An existing file is replaced or added to
// only when the command says so.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/HostRecords.h"
#include "base/OwnFileLayout.h"
#include "base/Result.h"
#include "host/cli/CommandLine.h"
#include "host/cli/Commands.h"
#include "host/cli/ResultMessages.h"
#include "host/kernel/HostBitmap.h"
#include "host/kernel/HostKernelControl.h"
#include "host/kit/DepthConversion.h"
#include "host/kit/ImageFile.h"
#include "host/kit/InfoRequestRecords.h"
#include "host/kit/ModuleLoader.h"
#include "host/kit/SaveRequestRecords.h"

namespace pdffilter::cli {

namespace {

struct Options {
  std::string output;
  std::int32_t bits = 0;
  std::int32_t text = static_cast<std::int32_t>(host::SaveText::Binary);
  std::string userPassword;
  std::string ownerPassword;
  bool use128 = false;
  std::int32_t permissions = 0;
  bool sizeFromDpi = false;
  int xDpi = 0;
  int yDpi = 0;
  std::int32_t format = kSavePdf;
  int quality = 27;
  bool viaHost = false;
  int page = 0;  // 0: none given
  bool insert = false;
  bool replace = false;
  bool append = false;
  bool force = false;
};

const std::vector<Choice> kCompressions = {
    {"none", kSavePdf},       {"g3", kSavePdfFaxG3OneD},     {"g3-2d", kSavePdfFaxG3TwoD},  {"g4", kSavePdfFaxG4},
    {"jpeg", kSavePdfJpeg},   {"jpeg-422", kSavePdfJpeg422}, {"jpeg-411", kSavePdfJpeg411}, {"lzw", kSavePdfLzw},
    {"jbig2", kSavePdfJbig2},
};

CommandSpec spec(Options* o) {
  Option output = outputFile("OUT.pdf", &o->output,
                             "the PDF file to write: a new one-page file where there is\n"
                             "none; an existing file is kept unless one of these is given");
  Option permissions{"--permissions", 0, "BITS", "permission bits (decimal or 0x hexadecimal)",
                     [o](const std::string& value) {
                       char* end = nullptr;
                       const unsigned long long bits = std::strtoull(value.c_str(), &end, 0);
                       if (value.empty() || *end != 0 || value[0] == '-' || bits > 0xFFFFFFFFull) {
                         return std::string("is not a number from 0 to 0xFFFFFFFF");
                       }
                       o->permissions = static_cast<std::int32_t>(static_cast<std::uint32_t>(bits));
                       return std::string();
                     }};
  return {"save",
          "IMAGE -o OUT.pdf [options]",
          "Writes a PNG, JPEG or PNM image as a PDF page (transparency laid over white).",
          {"IMAGE"},
          {
              output,
              flag("--force", &o->force, "replace an existing file with the new one-page file"),
              flag("--append", &o->append,
                   "add the page after the last page of a file pdffilter\n"
                   "wrote (a new file when there is none)"),
              wholeNumber("--page", "N", 1, 1000000, &o->page,
                          "with --insert: insert the page before page N of a file\n"
                          "pdffilter wrote (after its last page when N is past it);\n"
                          "with --replace: replace page N of such a file"),
              flag("--insert", &o->insert, "see --page"),
              flag("--replace", &o->replace, "see --page"),
              oneOf("--bits", "B", {{"1", 1}, {"2", 2}, {"4", 4}, {"8", 8}, {"24", 24}}, &o->bits,
                    "depth to save (1, 2, 4, 8, 24); default the image's own.  Possible\n"
                    "changes: anything to 24, gray or palette to a deeper palette,\n"
                    "gray to 1"),
              oneOf("--text", "ENCODING",
                    {{"binary", static_cast<std::int32_t>(host::SaveText::Binary)},
                     {"ascii85", static_cast<std::int32_t>(host::SaveText::Ascii85)},
                     {"hex", static_cast<std::int32_t>(host::SaveText::AsciiHex)}},
                    &o->text, "text encoding of the stream data: binary (default), ascii85, hex"),
              text("--user-password", "P", &o->userPassword, "password to open the file (encrypts it)"),
              text("--owner-password", "P", &o->ownerPassword, "password for full rights (encrypts it)"),
              flag("--128", &o->use128, "128-bit encryption instead of 40-bit"),
              permissions,
              flag("--size-from-dpi", &o->sizeFromDpi, "page size from the resolution instead of 1 point per pixel"),
              resolution("--dpi", &o->xDpi, &o->yDpi, "the image's resolution when the file records none"),
              oneOf("--compression", "NAME", kCompressions, &o->format,
                    "image compression: none (default), g3, g3-2d, g4, jbig2 (1-bit\n"
                    "images), jpeg, jpeg-422, jpeg-411 (8 or 24 bits), lzw (any depth)"),
              wholeNumber("--quality", "Q", 1, 1000000, &o->quality,
                          "JPEG quality factor: 2 is the best, larger numbers compress\n"
                          "more (default 27)"),
              flag("--via-host", &o->viaHost,
                   "fax and JPEG data from the host's file save instead of the\n"
                   "kit's fax and JPEG modules"),
          },
          "a file pdffilter did not write is never added to; a save that fails leaves\n"
          "the file as it was\n"};
}

const char* compressionName(std::int32_t format) {
  for (const Choice& c : kCompressions) {
    if (c.value == format) return c.name;
  }
  return "this compression";
}

// What keeps the compression from taking the bitmap, with what to do about
// it; empty when it takes it.  The module refuses the same with -13, later
// and without saying why.
std::string depthProblem(std::int32_t format, const HostBitmap& bitmap) {
  const int bits = bitmap.bitsPerPixel;
  const std::string name = compressionName(format);
  const std::string depth = " (this one is " + std::to_string(bits) + "-bit)";
  const bool bilevel =
      format == kSavePdfFaxG3OneD || format == kSavePdfFaxG3TwoD || format == kSavePdfFaxG4 || format == kSavePdfJbig2;
  const bool jpeg = format == kSavePdfJpeg || format == kSavePdfJpeg422 || format == kSavePdfJpeg411;
  if (bilevel && bits != 1) {
    if (bits <= 8 && host::isGrayBitmap(bitmap)) return name + " needs a 1-bit image" + depth + ": add --bits 1";
    return name + " needs a 1-bit image" + depth +
           ", and --bits 1 makes one from a gray image only: use another --compression (none, lzw, jpeg)";
  }
  if (jpeg && bits != 8 && bits != 24) return name + " needs an 8-bit or 24-bit image" + depth + ": add --bits 24";
  if (!bilevel && !jpeg && bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 24) {
    return name + " takes 1, 2, 4, 8 or 24 bits" + depth + ": add --bits 24";
  }
  return {};
}

enum class Target { Missing, Own, Other, Folder, Special };

// What stands at the output path: nothing, a file that starts with the
// header and tag line of the module's own files, or anything else.  Only a
// regular file is opened: opening a FIFO may wait for ever.
Target targetKind(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return Target::Folder;
  if (notRegularKind(path) != nullptr) return Target::Special;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return errno == ENOENT ? Target::Missing : Target::Other;
  char head[OwnFileLayout::kSignatureSize];
  const bool own = std::fread(head, 1, sizeof head, file) == sizeof head && hasOwnSignature(head);
  std::fclose(file);
  return own ? Target::Own : Target::Other;
}

// The page number the request carries; false after a refusal on stderr:
// nothing is written over or added to a file unless the options ask for it.
bool placement(const Options& options, int* page) {
  // --force goes with neither, and makes a new file as 0 does.
  const bool pageGiven = options.page != 0;
  *page = options.append ? -1 : options.page;
  const char* out = options.output.c_str();
  const bool adding = options.append || pageGiven;
  switch (targetKind(options.output)) {
    case Target::Folder: std::fprintf(stderr, "pdffilter save: %s is a directory\n", out); return false;
    case Target::Special:
      std::fprintf(stderr, "pdffilter save: %s is %s: only regular files are written\n", out,
                   notRegularKind(options.output));
      return false;
    case Target::Missing:
      if (!pageGiven) return true;  // --append starts a new file
      std::fprintf(stderr, "pdffilter save: cannot add a page to %s: there is no such file\n", out);
      return false;
    case Target::Own:
      if (options.force || adding) return true;
      std::fprintf(stderr,
                   "pdffilter save: %s exists; give --append (or --page N with --insert or --replace) to add the "
                   "page to it, or --force to replace it\n",
                   out);
      return false;
    case Target::Other:
      if (options.force) return true;
      if (adding) {
        std::fprintf(stderr,
                     "pdffilter save: cannot add a page to %s: it is not a PDF file that pdffilter wrote, and only "
                     "those take added pages; --force replaces it\n",
                     out);
      } else {
        std::fprintf(
            stderr, "pdffilter save: %s exists and is not a PDF file that pdffilter wrote; --force replaces it\n", out);
      }
      return false;
  }
  return false;
}

// Releases a kit bitmap at the end of the scope.
struct BitmapHolder {
  HostBitmap bitmap{};
  ~BitmapHolder() { hostBitmapRelease(&bitmap); }
};

// The page count of a file the module wrote, by the info request; 0 when
// it cannot be had.
int ownFilePages(const host::ModuleLoader& module, const std::string& path, const std::string& password) {
  host::InfoRequestRecords records(filePathName(path));
  records.setPassword(password.c_str());
  if (!records.open() || module.info()(records.request().data()) != kSuccess) return 0;
  return records.info().get<FileInfoRecord::pageCount>();
}

// The message for a failed save: -13 has several causes, told apart by
// asking about the file the page was to go to.
std::string saveFailure(const host::ModuleLoader& module, const Options& options, std::int32_t result) {
  const std::string& out = options.output;
  const bool adding = options.append || options.page != 0;
  const bool passwords = !options.userPassword.empty() || !options.ownerPassword.empty();
  if (result == kBadRequest && options.replace) {
    const std::string& password = options.ownerPassword.empty() ? options.userPassword : options.ownerPassword;
    const int pages = ownFilePages(module, out, password);
    if (pages > 0 && options.page > pages) {
      return out + " has " + std::to_string(pages) + (pages == 1 ? " page" : " pages") + ": there is no page " +
             std::to_string(options.page) + " to replace" + resultSuffix(result);
    }
  }
  if (result == kBadRequest && adding && passwords && ownFilePages(module, out, "") > 0) {
    return out + " is not encrypted: add pages to it without passwords" + resultSuffix(result);
  }
  return out + ": " + resultMessage(Request::Save, result);
}

}  // namespace

int runSave(int argc, char** argv) {
  Options options;
  const CommandSpec command = spec(&options);
  std::vector<std::string> operands;
  if (int status = exitStatus(parseCommandLine(command, argc, argv, &operands)); status != -1) return status;
  // One way to treat an existing file: --page N with one of --insert and
  // --replace, --append, or --force.
  const bool placed = options.insert || options.replace;
  if (options.insert && options.replace) return usageError("save", "--insert and --replace do not go together");
  if (placed && options.page == 0) return usageError("save", "--insert and --replace need --page N");
  if (!placed && options.page != 0) return usageError("save", "--page N needs --insert or --replace");
  if (int{placed} + int{options.append} + int{options.force} > 1) {
    return usageError("save", "give one of --append, --page N with --insert or --replace, and --force");
  }
  const std::string& input = operands[0];
  if (!checkInputFile("save", input)) return 1;

  BitmapHolder image;
  std::string error;
  if (!host::readImageFile(input, &image.bitmap, &error)) {
    std::fprintf(stderr, "pdffilter save: cannot read %s: %s\n", input.c_str(), error.c_str());
    return 1;
  }
  if (image.bitmap.xResolution == 0 && image.bitmap.yResolution == 0) {
    image.bitmap.xResolution = options.xDpi;
    image.bitmap.yResolution = options.yDpi;
  }
  BitmapHolder converted;
  HostBitmap* bitmap = &image.bitmap;
  if (options.bits != 0 && options.bits != image.bitmap.bitsPerPixel) {
    if (!host::convertDepth(image.bitmap, options.bits, &converted.bitmap, &error)) return usageError("save", error);
    bitmap = &converted.bitmap;
  }
  if (const std::string problem = depthProblem(options.format, *bitmap); !problem.empty()) {
    return usageError("save", problem);
  }

  int page = 0;
  if (!placement(options, &page)) return 1;
  host::ModuleLoader module;
  if (!loadModule("save", &module)) return 1;
  host::SaveRequestRecords records(filePathName(options.output), bitmap);
  records.setText(static_cast<host::SaveText>(options.text));
  records.setPasswords(options.userPassword.c_str(), options.ownerPassword.c_str());
  records.set128Bit(options.use128);
  records.setPermissions(options.permissions);
  records.setSizeFromResolution(options.sizeFromDpi);
  records.setFormat(options.format, bitmap->bitsPerPixel);
  records.setQualityFactor(options.quality);
  records.setOptionFlag(kOptionCompressThroughHost, options.viaHost);
  records.setPage(page);
  records.setOptionFlag(kOptionInsertBefore, options.insert);
  records.setOptionFlag(kOptionReplacePage, options.replace);
  std::int32_t result = module.save()(records.request().data());
  if (result != kSuccess) {
    std::fprintf(stderr, "pdffilter save: %s\n", saveFailure(module, options, result).c_str());
    return 1;
  }
  return 0;
}

}  // namespace pdffilter::cli
