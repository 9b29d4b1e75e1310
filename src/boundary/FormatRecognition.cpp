/*
 * Sorts a file into PDF, EPS or PostScript from its first 80 bytes, and answers two narrower
 * questions about its content. recognizeFormat reads the bytes and leaves the decision to
 * recognizeSignature, which also works on bytes already in memory. isRejectedPicture examines
 * tokens in a buffer, while isOwnPdf reads the file itself. The file reads start at the current
 * position, so a caller that chains these tests must seek back to the start between them.
 */
#include "boundary/FormatRecognition.h"

#include <cstring>
#include <string_view>

#include "base/HostRecords.h"
#include "base/OwnFileLayout.h"
#include "base/Result.h"
#include "dsc/DscTypes.h"

namespace pdffilter {

namespace {

constexpr std::int32_t kSignatureBytes = 80;
// The fifteen characters of "%!PS-Adobe-3.0 " come first, so in "%!PS-Adobe-3.0 EPSF-3.0" the
// search begins exactly at EPSF.
constexpr std::size_t kEpsfSearchStart = 15;

bool contains(std::string_view text, std::string_view needle) { return text.find(needle) != std::string_view::npos; }

// "%PDF-" with a major version digit and its dot, of any version.
bool hasPdfHeader(std::string_view text) {
  constexpr std::string_view kMark = "%PDF-";
  // A mark without a version does not end the search; the next one is tried. The bound keeps both
  // the digit and the dot inside the text.
  for (std::size_t at = text.find(kMark); at != std::string_view::npos; at = text.find(kMark, at + 1)) {
    const std::size_t digit = at + kMark.size();
    if (digit + 1 < text.size() && text[digit] >= '0' && text[digit] <= '9' && text[digit + 1] == '.') return true;
  }
  return false;
}

}  // namespace

Result recognizeSignature(const std::uint8_t* first80, std::int32_t formatHint, FileKind* kind) {
  // Zero bytes become spaces so that the searches run over binary prefixes.
  char text[kSignatureBytes];
  for (std::int32_t i = 0; i < kSignatureBytes; ++i) text[i] = first80[i] == 0 ? ' ' : static_cast<char>(first80[i]);
  std::string_view view(text, kSignatureBytes);

  // The order settles mixed prefixes: a PDF header wins over a PostScript one, and the hint
  // matters only once the other signatures have failed. The binary test takes the raw bytes,
  // because the text has lost its zeros.
  if (hasPdfHeader(view)) {
    *kind = FileKind::Pdf;
  } else if (contains(view, "%!PS-Adobe")) {  // also finds "%%!PS-Adobe"
    *kind = contains(view.substr(kEpsfSearchStart), "EPSF") ? FileKind::Eps : FileKind::DscPostScript;
  } else if (isDscBinarySignature(first80)) {
    *kind = FileKind::Eps;
  } else if (contains(view, "%!") || formatHint == FileInfoRecord::kHintPostScript) {
    *kind = FileKind::PlainPostScript;
  } else {
    return kNotRecognized;
  }
  return kSuccess;
}

Result recognizeFormat(HostFile file, const void*, const void* info, FileKind* kind) {
  std::uint8_t bytes[kSignatureBytes];
  // A file shorter than 80 bytes ends here as a failed read, whatever it holds.
  if (HostFileRead(file, bytes, kSignatureBytes) != kSignatureBytes) return kReadFailed;
  std::int32_t hint = info != nullptr ? readField<FileInfoRecord::formatHint>(info) : 0;
  return recognizeSignature(bytes, hint, kind);
}

bool isRejectedPicture(const std::uint8_t* bytes, std::int32_t count) {
  if (bytes == nullptr || count <= 1) return false;
  // The last byte read gives way to the terminator: the text examined is one
  // byte shorter than what was read, and stops at an embedded zero.
  std::size_t length = static_cast<std::size_t>(count - 1);
  const void* zero = std::memchr(bytes, 0, length);
  if (zero != nullptr) length = static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - bytes);
  std::string_view text(reinterpret_cast<const char*>(bytes), length);

  int counted = 0;
  bool first = true;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t start = text.find_first_not_of("\n ", at);
    if (start == std::string_view::npos) break;
    std::size_t end = text.find_first_of("\n ", start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view token = text.substr(start, end - start);
    if (first) {
      first = false;
    } else if (token == "/dopic" || token == "/picstr") {
      ++counted;
    }
    at = end;
  }
  // Exactly two matches reject the file: "%! /dopic /picstr" followed by a line feed does, while a
  // third match lets it through.
  return counted == 2;
}

bool isOwnPdf(HostFile file) {
  constexpr auto kSignatureSize = static_cast<std::int32_t>(OwnFileLayout::kSignatureSize);
  char header[kSignatureSize];
  if (HostFileRead(file, header, kSignatureSize) != kSignatureSize || !hasOwnSignature(header)) return false;
  // This is the position just past the signature, and the one put back below, not the caller's
  // starting point.
  std::int32_t position = HostFileSeek(file, 0, kSeekCurrent);
  std::int32_t length = HostFileSeek(file, 0, kSeekEnd);
  bool matches = false;
  std::uint8_t recorded[4];
  if (position >= 0 && length >= 0 &&
      HostFileSeek(file, OwnFileLayout::kFileLengthAt, kSeekStart) == OwnFileLayout::kFileLengthAt &&
      HostFileRead(file, recorded, 4) == 4) {
    std::int32_t value;
    std::memcpy(&value, recorded, 4);
    // Bytes appended by another program change the length but not the recorded field, so the two
    // then differ.
    matches = value == length;
  }
  if (position >= 0) HostFileSeek(file, position, kSeekStart);
  return matches;
}

}  // namespace pdffilter
