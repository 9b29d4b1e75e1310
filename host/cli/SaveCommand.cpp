// pdffilter save: reads a PNG or PNM image into a bitmap and saves it as a
// one-page PDF file with fltSave, as a host does, or adds it as a page to a
// file that the module wrote.  An existing file is replaced or added to
// only when the command says so.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/OwnFileLayout.h"
#include "base/Result.h"
#include "host/cli/CommandLine.h"
#include "host/cli/Commands.h"
#include "host/kernel/HostBitmap.h"
#include "host/kernel/HostKernelControl.h"
#include "host/kit/DepthConversion.h"
#include "host/kit/ImageFile.h"
#include "host/kit/ModuleLoader.h"
#include "host/kit/SaveRequestRecords.h"

namespace pdffilter::cli {

namespace {

constexpr char kUsage[] =
    "usage: pdffilter save IMAGE -o OUT.pdf [options]\n"
    "  IMAGE                PNG or PNM image (1, 2, 4, 8-bit gray or palette, or colour)\n"
    "  -o OUT.pdf           the PDF file to write: a new one-page file where there is\n"
    "                       none; an existing file is kept unless one of these is given\n"
    "  --force              replace an existing file with the new one-page file\n"
    "  --append             add the page after the last page of a file the module\n"
    "                       wrote (a new file when there is none)\n"
    "  --page N --insert    insert the page before page N of a file the module wrote\n"
    "                       (after its last page when N is past it)\n"
    "  --page N --replace   replace page N of a file the module wrote\n"
    "                       a file the module did not write is never added to; a save\n"
    "                       that fails leaves the file as it was\n"
    "  --bits 1|2|4|8|24    depth to save; default the image's own.  Possible changes:\n"
    "                       anything to 24, gray or palette to a deeper palette, gray to 1\n"
    "  --text binary|ascii85|hex  text encoding of the stream data (default binary)\n"
    "  --user-password P    password to open the file (encrypts it)\n"
    "  --owner-password P   password for full rights (encrypts it)\n"
    "  --128                128-bit encryption instead of 40-bit\n"
    "  --permissions BITS   permission bits (decimal or 0x hexadecimal)\n"
    "  --size-from-dpi      page size from the resolution instead of 1 point per pixel\n"
    "  --dpi X[,Y]          the image's resolution when the file records none\n"
    "  --compression none|g3|g3-2d|g4|jpeg|jpeg-422|jpeg-411|lzw|jbig2\n"
    "                       image compression (default none); g3, g3-2d, g4 and jbig2\n"
    "                       take 1-bit images, jpeg 8 or 24 bits, lzw any depth\n"
    "  --quality Q          JPEG quality factor: 2 is the best, larger numbers compress\n"
    "                       more (default 27)\n"
    "  --via-host           fax and JPEG data from the host's file save instead of the\n"
    "                       kit's fax and JPEG modules\n";

struct Options {
  std::string input;
  std::string output;
  int bits = 0;
  host::SaveText text = host::SaveText::Binary;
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
  int page = 0;
  bool pageGiven = false;
  bool insert = false;
  bool replace = false;
  bool append = false;
  bool force = false;
};

struct Compression {
  const char* name;
  std::int32_t format;
};
constexpr Compression kCompressions[] = {
    {"none", kSavePdf},       {"g3", kSavePdfFaxG3OneD},     {"g3-2d", kSavePdfFaxG3TwoD},  {"g4", kSavePdfFaxG4},
    {"jpeg", kSavePdfJpeg},   {"jpeg-422", kSavePdfJpeg422}, {"jpeg-411", kSavePdfJpeg411}, {"lzw", kSavePdfLzw},
    {"jbig2", kSavePdfJbig2},
};

bool parseCompression(const char* text, std::int32_t* format) {
  for (const Compression& c : kCompressions) {
    if (std::strcmp(text, c.name) == 0) {
      *format = c.format;
      return true;
    }
  }
  return false;
}

bool parsePermissions(const char* text, std::int32_t* out) {
  char* end = nullptr;
  unsigned long value = std::strtoul(text, &end, 0);
  if (end == text || *end != 0 || value > 0xFFFFFFFFul) return false;
  *out = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
  return true;
}

// 0 when parsed, -1 after help, else 2 with a message.
int parse(int argc, char** argv, Options* options) {
  for (OptionReader in(argc, argv); in.next();) {
    const std::string& arg = in.arg();
    const char* v = nullptr;
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return -1;
    } else if (arg == "-o" || arg == "--output") {
      if (!in.value(&v)) return 2;
      options->output = v;
    } else if (arg == "--bits") {
      if (!in.value(&v) || !parseInt(v, 1, 1000000, &options->bits)) return 2;
      int b = options->bits;
      if (b != 1 && b != 2 && b != 4 && b != 8 && b != 24) return 2;
    } else if (arg == "--text") {
      if (!in.value(&v)) return 2;
      if (std::strcmp(v, "binary") == 0) {
        options->text = host::SaveText::Binary;
      } else if (std::strcmp(v, "ascii85") == 0) {
        options->text = host::SaveText::Ascii85;
      } else if (std::strcmp(v, "hex") == 0) {
        options->text = host::SaveText::AsciiHex;
      } else {
        return 2;
      }
    } else if (arg == "--user-password") {
      if (!in.value(&v)) return 2;
      options->userPassword = v;
    } else if (arg == "--owner-password") {
      if (!in.value(&v)) return 2;
      options->ownerPassword = v;
    } else if (arg == "--128") {
      options->use128 = true;
    } else if (arg == "--permissions") {
      if (!in.value(&v) || !parsePermissions(v, &options->permissions)) return 2;
    } else if (arg == "--size-from-dpi") {
      options->sizeFromDpi = true;
    } else if (arg == "--dpi") {
      if (!in.value(&v) || !parseDpi(v, &options->xDpi, &options->yDpi)) return 2;
    } else if (arg == "--compression") {
      if (!in.value(&v) || !parseCompression(v, &options->format)) return 2;
    } else if (arg == "--quality") {
      if (!in.value(&v) || !parseInt(v, 1, 1000000, &options->quality)) return 2;
    } else if (arg == "--via-host") {
      options->viaHost = true;
    } else if (arg == "--page") {
      if (!in.value(&v) || !parseInt(v, 1, 1000000, &options->page)) return 2;
      options->pageGiven = true;
    } else if (arg == "--append") {
      options->append = true;
    } else if (arg == "--force") {
      options->force = true;
    } else if (arg == "--insert") {
      options->insert = true;
    } else if (arg == "--replace") {
      options->replace = true;
    } else if (!arg.empty() && arg[0] == '-') {
      return 2;
    } else if (options->input.empty()) {
      options->input = arg;
    } else {
      return 2;
    }
  }
  // One way to treat an existing file: --page N with one of --insert and
  // --replace, --append, or --force.
  const bool placed = options->insert || options->replace;
  if (placed != options->pageGiven || (options->insert && options->replace)) return 2;
  if (int{placed} + int{options->append} + int{options->force} > 1) return 2;
  return options->input.empty() || options->output.empty() ? 2 : 0;
}

enum class Target { Missing, Own, Other };

// What stands at the output path: nothing, a file that starts with the
// header and tag line of the module's own files, or anything else.
Target targetKind(const std::string& path) {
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
  *page = options.append ? -1 : options.pageGiven ? options.page : 0;
  const char* out = options.output.c_str();
  const bool adding = options.append || options.pageGiven;
  switch (targetKind(options.output)) {
    case Target::Missing:
      if (!options.pageGiven) return true;  // --append starts a new file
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

}  // namespace

int runSave(int argc, char** argv) {
  Options options;
  int status = afterParse(parse(argc, argv, &options), kUsage);
  if (status != -1) return status;

  BitmapHolder image;
  std::string error;
  if (!host::readImageFile(options.input, &image.bitmap, &error)) {
    std::fprintf(stderr, "pdffilter save: cannot read %s: %s\n", options.input.c_str(), error.c_str());
    return 1;
  }
  if (image.bitmap.xResolution == 0 && image.bitmap.yResolution == 0) {
    image.bitmap.xResolution = options.xDpi;
    image.bitmap.yResolution = options.yDpi;
  }
  BitmapHolder converted;
  HostBitmap* bitmap = &image.bitmap;
  if (options.bits != 0 && options.bits != image.bitmap.bitsPerPixel) {
    if (!host::convertDepth(image.bitmap, options.bits, &converted.bitmap, &error)) {
      std::fprintf(stderr, "pdffilter save: %s\n", error.c_str());
      return 2;
    }
    bitmap = &converted.bitmap;
  }

  int page = 0;
  if (!placement(options, &page)) return 1;
  host::ModuleLoader module;
  if (!loadModule("save", &module)) return 1;
  host::SaveRequestRecords records(filePathName(options.output), bitmap);
  records.setText(options.text);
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
  if (result != 1) {
    std::fprintf(stderr, "pdffilter save: fltSave failed with %d: %s\n", result, resultMeaning(result));
    return 1;
  }
  return 0;
}

}  // namespace pdffilter::cli
