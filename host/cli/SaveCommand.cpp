// pdffilter save: reads PNG, JPEG or PNM images into bitmaps and saves them
// as the pages of a PDF file with fltSave, as a host does: the first as a
// new file (or added to a file that the module wrote), the others added to
// it by incremental update.  An existing file is replaced or added to only
// when the command says so.  Several images are saved into a copy that
// takes the file's place only when every page is in.
#include <sys/stat.h>
#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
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
#include "host/kit/PageFitting.h"
#include "host/kit/SaveRequestRecords.h"
#include "platform/FileSafety.h"
#include "platform/Platform.h"

namespace pdffilter::cli {

namespace {

struct Options {
  std::string output;
  std::int32_t bits = 0;
  std::int32_t text = static_cast<std::int32_t>(host::SaveText::Binary);
  std::string userPassword;
  std::string ownerPassword;
  bool use128 = false;
  std::int32_t encryption = -1;  // none given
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
  host::PageSize pageSize;  // width 0: none given
};

// Read in two directions: the option parser maps a name to a format, and compressionName maps a
// format back to its name. A format added here also needs its depths considered in depthProblem,
// where anything not listed as bilevel or JPEG counts as taking 1, 2, 4, 8 or 24 bits.
const std::vector<Choice> kCompressions = {
    {"none", kSavePdf},       {"g3", kSavePdfFaxG3OneD},     {"g3-2d", kSavePdfFaxG3TwoD},  {"g4", kSavePdfFaxG4},
    {"jpeg", kSavePdfJpeg},   {"jpeg-422", kSavePdfJpeg422}, {"jpeg-411", kSavePdfJpeg411}, {"lzw", kSavePdfLzw},
    {"jbig2", kSavePdfJbig2},
};

CommandSpec spec(Options* o) {
  Option output = outputFile("OUT.pdf", &o->output,
                             "the PDF file to write: a new file, a page an image, where\n"
                             "there is none; an existing file is kept unless one of these\n"
                             "is given");
  Option pageSize{"--pagesize", 0, "SIZE",
                  "page size, the image fitted inside and centred: A3, A4, A5,\n"
                  "Letter, Legal, or WxH with pt, mm, cm or in (210mmx297mm,\n"
                  "8.5x11in); rounded to whole points",
                  [o](const std::string& value) { return host::parsePageSize(value, &o->pageSize); }};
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
          "IMAGE... -o OUT.pdf [options]",
          "Writes PNG, JPEG or PNM images as the pages of a PDF file, in the order given\n"
          "(transparency laid over white).",
          {"IMAGE"},
          {
              output,
              flag("--force", &o->force, "replace an existing file with the new one"),
              flag("--append", &o->append,
                   "add the pages after the last page of a file pdffilter\n"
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
              oneOf("--encrypt", "METHOD",
                    {{"rc4-40", static_cast<std::int32_t>(host::SaveEncryption::Rc4With40)},
                     {"rc4-128", static_cast<std::int32_t>(host::SaveEncryption::Rc4With128)},
                     {"aes-128", static_cast<std::int32_t>(host::SaveEncryption::Aes128)},
                     {"aes-256", static_cast<std::int32_t>(host::SaveEncryption::Aes256)}},
                    &o->encryption,
                    "encryption with a password: aes-256 (the default), aes-128,\n"
                    "rc4-128 or rc4-40 (both weak); a page added to an encrypted\n"
                    "file takes the file's own method with AES"),
              flag("--128", &o->use128, "the same as --encrypt rc4-128"),
              permissions,
              pageSize,
              flag("--size-from-dpi", &o->sizeFromDpi,
                   "page size from the resolution (--dpi, or 150 dpi, where the\n"
                   "file records none).  Without this or --pagesize: from the\n"
                   "resolution the file records (PNG pHYs, JPEG JFIF density),\n"
                   "else 1 point per pixel"),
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
          "options apply to every image; with --insert or --replace the images go to\n"
          "pages N, N+1, ...  A file pdffilter did not write is never added to; a save\n"
          "that fails, at any of its images, leaves no new file and an existing file as\n"
          "it was\n",
          true};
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
  // Sorts the formats into three groups: fax and JBIG2 take 1 bit, JPEG takes 8 or 24, and the
  // rest take 1, 2, 4, 8 or 24. The bitmap passed in must be the one to be saved, after any --bits
  // conversion.
  const int bits = bitmap.bitsPerPixel;
  const std::string name = compressionName(format);
  const std::string depth = " (this one is " + std::to_string(bits) + "-bit)";
  const bool bilevel =
      format == kSavePdfFaxG3OneD || format == kSavePdfFaxG3TwoD || format == kSavePdfFaxG4 || format == kSavePdfJbig2;
  const bool jpeg = format == kSavePdfJpeg || format == kSavePdfJpeg422 || format == kSavePdfJpeg411;
  if (bilevel && bits != 1) {
    // Only a gray image can be brought to 1 bit, so --bits 1 is advised only where it can work: an
    // 8-bit gray image with g4 gets "g4 needs a 1-bit image (this one is 8-bit): add --bits 1",
    // while a 24-bit one is pointed to another compression.
    if (bits <= 8 && host::isGrayBitmap(bitmap)) return name + " needs a 1-bit image" + depth + ": add --bits 1";
    return name + " needs a 1-bit image" + depth +
           ", and --bits 1 makes one from a gray image only: use another --compression (none, lzw, jpeg)";
  }
  // The advice is 24 and not 8, since any image converts to 24 bits while a change to 8 needs gray
  // or a palette.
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
  // Zeroed from the start, because the destructor runs in any case: in runSave the second holder
  // stays unfilled when no conversion is needed.
  HostBitmap bitmap{};
  ~BitmapHolder() { hostBitmapRelease(&bitmap); }
};

// The page count of a file the module wrote, by the info request; 0 when
// it cannot be had.
int ownFilePages(const host::ModuleLoader& module, const std::string& path, const std::string& password) {
  host::InfoRequestRecords records(filePathName(path));
  records.setPassword(password.c_str());
  // A file that cannot be opened and one that fltInfo refuses, for instance over its password,
  // both end as 0, so callers may take only a positive count as an answer.
  if (!records.open() || module.info()(records.request().data()) != kSuccess) return 0;
  return records.info().get<FileInfoRecord::pageCount>();
}

// The message for a failed save: -13 has several causes, told apart by
// asking about the file the page was to go to.
std::string saveFailure(const host::ModuleLoader& module, const Options& options, const std::string& written, int page,
                        std::int32_t result) {
  const std::string& out = options.output;
  const bool adding = options.append || options.page != 0;
  const bool passwords = !options.userPassword.empty() || !options.ownerPassword.empty();
  if (result == kPasswordWrong && adding && !passwords) {
    return out + " is encrypted, and no password was given: give its passwords (--user-password, --owner-password)" +
           resultSuffix(result);
  }
  if (result == kBadRequest && options.replace) {
    const std::string& password = options.ownerPassword.empty() ? options.userPassword : options.ownerPassword;
    const int pages = ownFilePages(module, written, password);
    if (pages > 0 && page > pages) {
      return out + " has " + std::to_string(pages) + (pages == 1 ? " page" : " pages") + ": there is no page " +
             std::to_string(page) + " to replace" + resultSuffix(result);
    }
  }
  if (result == kBadRequest && adding && passwords && ownFilePages(module, written, "") > 0) {
    return out + " is not encrypted: add pages to it without passwords" + resultSuffix(result);
  }
  return out + ": " + resultMessage(Request::Save, result);
}

// The folder a path names, with its separator ("" for the current one).
std::string folderOf(const std::string& path) {
#ifdef _WIN32
  const std::size_t slash = path.find_last_of("/\\:");
#else
  const std::size_t slash = path.find_last_of('/');
#endif
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The staged file of a command with several images: ".pd<process
// id><number>.tmp" in the output's folder, so that one a killed command
// left is removed by a later save into the folder.
constexpr char16_t kStagedPrefix[] = u".pd";
constexpr char16_t kStagedSuffix[] = u".tmp";

// A new file of that name, made exclusively and readable by its owner
// only; false when the name is taken or the folder takes no file.
bool createExclusively(const std::u16string& name) {
#if defined(_WIN32)
  HANDLE file = CreateFileW(reinterpret_cast<const wchar_t*>(name.c_str()), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
#else
  char path[4 * platform::kMaxPath];
  if (platform::wideToCodePage(name.c_str(), path, sizeof path) == 0) return false;
  const int fd = ::open(path, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) return false;
  ::close(fd);
  return true;
#endif
}

// A copy of the output that the command's pages go to, in the output's
// folder, removed unless it is put in the output's place.  The module locks
// it while it writes a page; the command while it copies the file in.
class StagedOutput {
 public:
  ~StagedOutput() {
    if (!path_.empty()) platform::deleteFile(widen(path_).c_str());
  }
  const std::string& path() const { return path_; }

  // An empty file, or a copy of `from`; false after a message.
  bool create(const std::string& output, const std::string* from) {
    const std::u16string beside = widen(folderOf(output).empty() ? "./" + output : output);
    char16_t name[platform::kMaxPath];
    char text[4 * platform::kMaxPath];
    bool made = false;
    for (int attempt = 0; attempt < 64 && !made; ++attempt) {
      const auto ticks = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
      const auto number =
          static_cast<std::uint32_t>(ticks ^ (ticks >> 32)) * 2654435761u + static_cast<unsigned>(attempt);
      made = platform::stagedFileName(beside.c_str(), kStagedPrefix, kStagedSuffix, number, name) &&
             platform::wideToCodePage(name, text, sizeof text) != 0 && createExclusively(name);
    }
    if (!made) {
      std::fprintf(stderr, "pdffilter save: cannot create a file in the folder of %s\n", output.c_str());
      return false;
    }
    path_ = text;
    if (from == nullptr) {
      // The module makes the new file under the name, as it makes any new
      // file (with a new file's permissions, and no file of the name to be
      // replaced, which on some file systems would cost a flush to disk).
      platform::deleteFile(widen(path_).c_str());
      return true;
    }
    platform::FileLock lock;
    if (lock.acquire(name, 0) != platform::FileLock::Outcome::Locked) {
      std::fprintf(stderr, "pdffilter save: cannot lock %s\n", path_.c_str());
      return false;
    }
    return copy(*from);
  }

  // Puts the copy in the output's place; false after a message.
  bool commit(const std::string& output) {
    if (!platform::replaceFile(widen(path_).c_str(), widen(output).c_str())) {
      std::fprintf(stderr, "pdffilter save: cannot put the new file in the place of %s: %s\n", output.c_str(),
                   std::strerror(errno));
      return false;
    }
    path_.clear();
    return true;
  }

 private:
  bool copy(const std::string& from) {
    std::FILE* in = std::fopen(from.c_str(), "rb");
    std::FILE* out = in != nullptr ? std::fopen(path_.c_str(), "wb") : nullptr;
    bool ok = in != nullptr && out != nullptr;
    std::vector<char> block(1 << 20);
    while (ok) {
      const std::size_t got = std::fread(block.data(), 1, block.size(), in);
      if (got > 0 && std::fwrite(block.data(), 1, got, out) != got) ok = false;
      if (got < block.size()) {
        ok = ok && !std::ferror(in);
        break;
      }
    }
    if (in != nullptr) std::fclose(in);
    if (out != nullptr && std::fclose(out) != 0) ok = false;
    if (!ok) std::fprintf(stderr, "pdffilter save: cannot copy %s beside itself\n", from.c_str());
    return ok;
  }

  std::string path_;
};

// The images of a save of several, each read (decoded) on a thread of its
// own while the module saves the one before: inflating a scanned page's
// PNG data takes about as long as saving the page.  The module is called
// from the command's thread only; the reader fills the kit's bitmaps, one
// image ahead at most, so that no more than two images are held at once
// (the one being saved, with what is made of it, and the next).  A read
// that fails ends the reading: its image is the last one handed out.
class ImageReadAhead {
 public:
  explicit ImageReadAhead(const std::vector<std::string>& paths) : paths_(paths) {
    try {
      reader_ = std::thread([this] { readAll(); });
    } catch (const std::system_error&) {
      // No thread to be had: each image is read when it is asked for.
    }
  }
  ImageReadAhead(const ImageReadAhead&) = delete;
  ImageReadAhead& operator=(const ImageReadAhead&) = delete;
  // A command that ends early waits for the read under way, which cannot
  // be cut short, and lets go of what it read.
  ~ImageReadAhead() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopped_ = true;
    }
    changed_.notify_all();
    if (reader_.joinable()) reader_.join();
  }

  // The next image in order, waiting for it; false with the reader's
  // message when it could not be read.
  bool next(HostBitmap* out, std::string* error) {
    if (!reader_.joinable()) return host::readImageFile(paths_[taken_++], out, error);
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return full_; });
    *out = ready_.bitmap;
    ready_.bitmap = HostBitmap{};
    *error = std::move(readError_);
    full_ = false;
    lock.unlock();
    changed_.notify_all();
    return out->pixels != nullptr;
  }

 private:
  void readAll() {
    for (const std::string& path : paths_) {
      HostBitmap image{};
      std::string error;
      // A memory failure in the staging of a reader is its message.
      const bool ok = host::readImageFile(path, &image, &error);
      std::unique_lock<std::mutex> lock(mutex_);
      if (stopped_) {
        lock.unlock();
        hostBitmapRelease(&image);
        return;
      }
      ready_.bitmap = image;
      readError_ = std::move(error);
      full_ = true;
      changed_.notify_all();
      if (!ok) return;
      // The next is read only once this one is being saved, and the one
      // before it let go.
      changed_.wait(lock, [this] { return !full_ || stopped_; });
      if (stopped_) return;
    }
  }

  const std::vector<std::string>& paths_;
  std::size_t taken_ = 0;  // without a reader: the images read
  std::mutex mutex_;
  std::condition_variable changed_;
  BitmapHolder ready_;  // the image read and not yet taken, when full_
  std::string readError_;
  bool full_ = false;
  bool stopped_ = false;
  std::thread reader_;
};

// What becomes of one image, read into `image` (which it releases): 0
// saved, else the command's exit status after its message.
int saveImage(const host::ModuleLoader& module, const Options& options, BitmapHolder& image, const std::string& input,
              const std::string& written, int page, const std::string& label) {
  std::string error;
  // Without a page size or --size-from-dpi, a resolution the file records
  // sizes the page.
  const bool recorded = image.bitmap.xResolution > 0 && image.bitmap.yResolution > 0;
  if (!recorded) {
    image.bitmap.xResolution = options.xDpi;
    image.bitmap.yResolution = options.yDpi;
  }
  BitmapHolder converted;
  HostBitmap* bitmap = &image.bitmap;
  if (options.bits != 0 && options.bits != image.bitmap.bitsPerPixel) {
    if (!host::convertDepth(image.bitmap, options.bits, &converted.bitmap, &error)) {
      return usageError("save", label + error);
    }
    bitmap = &converted.bitmap;
  }
  if (const std::string problem = depthProblem(options.format, *bitmap); !problem.empty()) {
    return usageError("save", label + problem);
  }
  BitmapHolder fitted;
  if (options.pageSize.width != 0) {
    int dpi = 0;
    if (!host::fitOnPage(*bitmap, options.pageSize, &fitted.bitmap, &dpi, &error)) {
      std::fprintf(stderr, "pdffilter save: %s: %s\n", input.c_str(), error.c_str());
      return 1;
    }
    bitmap = &fitted.bitmap;
  }
  host::SaveRequestRecords records(filePathName(written), bitmap);
  records.setText(static_cast<host::SaveText>(options.text));
  records.setPasswords(options.userPassword.c_str(), options.ownerPassword.c_str());
  records.setEncryption(static_cast<host::SaveEncryption>(options.encryption));
  records.setPermissions(options.permissions);
  records.setSizeFromResolution(options.sizeFromDpi || options.pageSize.width != 0 || recorded);
  records.setFormat(options.format, bitmap->bitsPerPixel);
  records.setQualityFactor(options.quality);
  records.setOptionFlag(kOptionCompressThroughHost, options.viaHost);
  records.setPage(page);
  records.setOptionFlag(kOptionInsertBefore, options.insert);
  records.setOptionFlag(kOptionReplacePage, options.replace);
  std::int32_t result = module.save()(records.request().data());
  if (result != kSuccess) {
    std::fprintf(stderr, "pdffilter save: %s%s\n", label.c_str(),
                 saveFailure(module, options, written, page, result).c_str());
    return 1;
  }
  return 0;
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
  const auto rc4With128 = static_cast<std::int32_t>(host::SaveEncryption::Rc4With128);
  if (options.use128 && options.encryption != -1 && options.encryption != rc4With128) {
    return usageError("save", "--128 is --encrypt rc4-128 and goes with no other method");
  }
  if (options.encryption == -1) {
    options.encryption = options.use128 ? rc4With128 : static_cast<std::int32_t>(host::SaveEncryption::Aes256);
  }
  if (options.sizeFromDpi && options.pageSize.width != 0) {
    return usageError("save", "--pagesize and --size-from-dpi do not go together");
  }
  for (const std::string& input : operands) {
    if (!checkInputFile("save", input)) return 1;
  }
  int page = 0;
  if (!placement(options, &page)) return 1;
  if (!checkOutputFolder("save", options.output)) return 1;
  // What a killed command left in the folder goes first.
  platform::removeAbandonedStagedFiles(
      widen(folderOf(options.output).empty() ? "./" + options.output : options.output).c_str(), kStagedPrefix,
      kStagedSuffix);
  host::ModuleLoader module;
  if (!loadModule("save", &module)) return 1;
  if (operands.size() == 1) {
    BitmapHolder image;
    if (std::string error; !host::readImageFile(operands[0], &image.bitmap, &error)) {
      std::fprintf(stderr, "pdffilter save: cannot read %s: %s\n", operands[0].c_str(), error.c_str());
      return 1;
    }
    return saveImage(module, options, image, operands[0], options.output, page, "");
  }

#if defined(__GLIBC__)
  // What is made of each image on this thread (a converted or fitted
  // bitmap, the module's blocks) is the size of the last: kept on the heap
  // rather than mapped and unmapped for each, its pages are not faulted in
  // and zeroed by the system again for every image.  The reader's bitmaps
  // come from an arena of their own and are mapped for each image: that is
  // paid on the reader's thread, beside the save, and the heap never holds
  // a third image left between two others.
  mallopt(M_MMAP_THRESHOLD, 512 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
#endif
  // Several images: the pages go to a staged file, a copy of the file when
  // they are added to one, which takes the output's place when all are in.
  const bool adding = page != 0 && targetKind(options.output) == Target::Own;
  StagedOutput staged;
  if (!staged.create(options.output, adding ? &options.output : nullptr)) return 1;
  ImageReadAhead images(operands);
  for (std::size_t i = 0; i < operands.size(); ++i) {
    // The first page makes the file, or goes where the options say; the
    // others follow it.
    const int first = adding ? page : 0;
    const int at = first > 0 ? first + static_cast<int>(i) : i == 0 ? first : -1;
    const std::string label =
        operands[i] + " (image " + std::to_string(i + 1) + " of " + std::to_string(operands.size()) + "): ";
    BitmapHolder image;
    int status = 0;
    if (std::string error; !images.next(&image.bitmap, &error)) {
      std::fprintf(stderr, "pdffilter save: cannot read %s: %s\n", operands[i].c_str(), error.c_str());
      status = 1;
    } else {
      status = saveImage(module, options, image, operands[i], staged.path(), at, label);
    }
    if (status != 0) {
      // A usage error keeps its two lines.
      if (status == 1) {
        std::fprintf(stderr, "pdffilter save: %s\n",
                     (adding ? options.output + " is as it was" : options.output + " was not written").c_str());
      }
      return status;
    }
  }
  return staged.commit(options.output) ? 0 : 1;
}

}  // namespace pdffilter::cli
