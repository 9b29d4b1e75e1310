/*
 * Turns a result code into a sentence for the user, ending with the number itself. The wording
 * that depends on the request is tried first, and the general wording is the fallback, so every
 * code yields some text. For password failures, encryptionMessage first searches the raw bytes of
 * the file for its encryption dictionary, because a handler or revision that cannot be opened
 * would otherwise be reported as a password problem. Whatever that search cannot find or make out
 * leads back to the ordinary message.
 */
#include "host/cli/ResultMessages.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/Result.h"
#include "host/cli/HostFileReader.h"

namespace pdffilter::cli {

namespace {

// The meaning of a code in the request's terms; null where the code has
// the same meaning for every request.
const char* requestMeaning(Request request, std::int32_t code) {
  // Info and Load read the user's input, while the other requests work on an existing file, so the
  // same code needs different words.
  const bool reading = request == Request::Info || request == Request::Load;
  switch (code) {
    case kFailure:
      return reading ? "the file's name cannot be handed to the reader, and a temporary copy of it could not be made"
                     : "the request failed";
    case kReadFailed:
      return reading ? "the file is too short or cannot be read: it is not a PDF, PostScript or EPS file"
                     : "reading the existing file failed";
    case kBadRequest:
      switch (request) {
        case Request::Save:
          return "the save was refused: the compression does not take the image's depth, the page is not in the "
                 "file, or the file is too large to add to (2 GiB or more, past the host's file operations)";
        case Request::Delete:
          return "the file is too large to change (2 GiB or more, past the host's file operations), or the only "
                 "page of a file cannot be deleted";
        case Request::Info:
        case Request::Load:
          return "the page or the file is too large: a page's size in pixels at this resolution and depth must "
                 "fit the host's image fields (try a lower resolution or depth); a PDF file must be shorter "
                 "than 1 TiB, and one that only the host's own file operations reach shorter than 2 GiB";
        default: return "the request was refused";
      }
    case kPasswordMissing:
      // Save takes two passwords through options of its own, so the advice must name those instead
      // of --password.
      return request == Request::Save ? "the file is encrypted: give its passwords (--user-password, --owner-password)"
                                      : "the file is encrypted: give its password with --password";
    case kPasswordWrong:
      return request == Request::Save ? "the passwords given do not open the file"
                                      : "the password given does not open the file";
    case kUnreadable:
      switch (request) {
        case Request::Info: return "the PDF file is damaged or cannot be read";
        case Request::Load:
          return "the interpreter stopped with an error: the file is damaged or uses something it cannot render";
        default: return "the existing file cannot be read as a PDF file";
      }
    // Null sends resultMessage on to meaning(), so a code handled above needs no entry there.
    default: return nullptr;
  }
}

// The wording for codes that mean the same whatever the request. The default keeps the result from
// ever being null, which resultMessage relies on when it builds a string from it.
const char* meaning(std::int32_t code) {
  switch (code) {
    case kOutOfMemory: return "out of memory";
    case kShortWrite: return "writing the file failed: the disk is full, or the file would grow past its size limit";
    case kNoFileName: return "the rendering run received no file name";
    case kNotRecognized:
      return "the file is not a PDF, PostScript or EPS file (or it is a PostScript picture file, which is not "
             "supported)";
    case kCannotOpen: return "the file cannot be opened for reading";
    case kCannotCreate:
      return "the file cannot be created or opened for writing: check that its folder exists and is writable";
    case kLoadRefused: return "the load options refuse loading";
    case kDeliveryStopped: return "rendering stopped: the host refused the rows";
    case kInterpreterUnboundPs:
      return "the interpreter library (Ghostscript) cannot be loaded for the PostScript run: is Ghostscript "
             "installed?";
    case kFaxModuleMissing:
      return "the fax compression module QFFAX14NU.DLL, or its entry, is missing beside the module";
    case kJpegEntryMissing: return "the JPEG compression module QFCMP14NU.DLL lacks its entry fltSaveBuffer";
    case kDscFailed: return "the PostScript file's structuring comments cannot be read";
    case kNoFontsFolder: return "no fonts folder was found for the interpreter";
    case kNotOwnFile:
      return "the file was not written by pdffilter, or was changed since: only such files take added pages and "
             "deletions";
    case kInterpreterRefused:
      return "the interpreter library (Ghostscript) cannot be loaded, or it refused the page's settings";
    case kJpegModuleMissing: return "the JPEG compression module QFCMP14NU.DLL cannot be loaded";
    default: return "the request failed with an unexpected result";
  }
}

// The null byte is included because PDF counts it as white space.
bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == 0; }

// The text after `key` in a dictionary's text, white space skipped; empty
// when the key is not there as a whole name.
std::string_view valueAfter(std::string_view dict, std::string_view key) {
  // Steps through the matches until one is the whole key: for "/R", "/Recipients" is passed over
  // and "/R 6" yields "6" and what follows it. The view returned points into `dict`, so that text
  // must stay alive and unchanged while the view is used.
  for (std::size_t at = dict.find(key); at != std::string_view::npos; at = dict.find(key, at + 1)) {
    std::size_t end = at + key.size();
    // A slash may follow the key directly, since it starts the next name: "/Filter/Standard"
    // yields "/Standard".
    if (end < dict.size() && !isSpace(dict[end]) && dict[end] != '/' && !(dict[end] >= '0' && dict[end] <= '9')) {
      continue;  // a longer name
    }
    while (end < dict.size() && isSpace(dict[end])) ++end;
    return dict.substr(end);
  }
  return {};
}

// How a file is encrypted when that is something the module cannot open
// at all, e.g. "the security handler /Adobe.PubSec"; empty when it looks
// like the standard handler, whose password is then missing or wrong.
std::string unsupportedEncryption(const std::u16string& fileName) {
  HostFileReader file(fileName);
  // An empty answer also stands for "could not tell", here and at the later early returns, so the
  // user then gets the plain password message.
  if (!file.open()) return {};
  // The newest trailer's /Encrypt: a dictionary in place, or a reference
  // to an object (which is never inside an object stream).
  const std::int32_t entry = file.lastTokens("/Encrypt");
  if (entry < 0) return {};
  // The 8 is the length of "/Encrypt", so the text starts right after the key.
  std::string value = file.bytesAt(entry + 8, 64);
  std::size_t at = 0;
  while (at < value.size() && isSpace(value[at])) ++at;
  std::string dict;
  if (value.compare(at, 2, "<<") == 0) {
    dict = file.bytesAt(entry, 4096);
  } else {
    char* end = nullptr;
    // For "/Encrypt 12 0 R" this reads 12, and the next call goes on from where it stopped and
    // reads 0, so the header looked for is "12 0 obj". Text without digits gives 0 and is turned
    // away below, as no object that can be referred to has that number.
    const long number = std::strtol(value.c_str() + at, &end, 10);
    const long generation = std::strtol(end, &end, 10);
    if (number <= 0 || generation < 0) return {};
    const std::string header = std::to_string(number) + " " + std::to_string(generation) + " obj";
    // The last match is taken because an updated PDF appends newer copies of an object after the
    // older ones.
    const std::int32_t object = file.lastTokens(header);
    if (object < 0) return {};
    dict = file.bytesAt(object, 4096);
  }
  // The fixed-size read can run on into the next object, whose keys must not be taken for this
  // one's. Without an "endobj" the whole text is kept.
  dict = dict.substr(0, dict.find("endobj"));
  std::string_view filter = valueAfter(dict, "/Filter");
  if (!filter.empty() && filter[0] == '/') {
    // Starts past the name's own slash, which would otherwise end it at once. "/Standard/V 4" is
    // cut to "/Standard".
    std::size_t end = 1;
    while (end < filter.size() && !isSpace(filter[end]) && std::strchr("/<>[]()%", filter[end]) == nullptr) ++end;
    const std::string_view name = filter.substr(0, end);
    if (name != "/Standard") return "the security handler " + std::string(name);
  }
  const std::string_view revision = valueAfter(dict, "/R");
  // The view is not null-terminated, so a short copy goes to atoi, which stops at the first
  // character that is no digit: "6/Length" gives 6. A missing /R gives 0 and passes as supported.
  const int r = std::atoi(std::string(revision.substr(0, 8)).c_str());
  if (r > 6) return "revision " + std::to_string(r) + " of the standard security handler";
  return {};
}

}  // namespace

// Starts with a space so that it can be appended directly to a message.
std::string resultSuffix(std::int32_t code) { return " (result " + std::to_string(code) + ")"; }

std::string resultMessage(Request request, std::int32_t code) {
  const char* text = requestMeaning(request, code);
  return std::string(text != nullptr ? text : meaning(code)) + resultSuffix(code);
}

// Meant for the password codes: the handler's name replaces the advice about passwords, since no
// password would help there. Otherwise the wording is that of Info, which speaks of --password.
std::string encryptionMessage(const std::u16string& fileName, std::int32_t code) {
  const std::string handler = unsupportedEncryption(fileName);
  if (handler.empty()) return resultMessage(Request::Info, code);
  return "the file is encrypted with " + handler + ", which pdffilter cannot open" + resultSuffix(code);
}

}  // namespace pdffilter::cli
