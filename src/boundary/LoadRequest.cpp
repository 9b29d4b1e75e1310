/*
 * Decides whether a file may be loaded and which renderer gets it. loadRequest honours the host's
 * refusal flag, has checkFile probe the first bytes, and then passes the whole request to
 * renderPdf or renderPostScript, whose result it returns.
 */
#include "boundary/Requests.h"

#include "base/HostKernel.h"
#include "base/HostRecords.h"
#include "base/Result.h"
#include "boundary/FormatRecognition.h"
#include "interp/RenderRuns.h"

namespace pdffilter {

namespace {

// The picture files that the module does not render are refused before
// any interpreter is started.
Result checkFile(const char16_t* fileName) {
  HostFile file = HostFileOpen(fileName, kOpenRead, kPermissionRead);
  if (file == kNoHostFile) return kCannotOpen;
  std::uint8_t first[kPictureProbeSize];
  std::int32_t count = HostFileRead(file, first, kPictureProbeSize);
  // Closed before the results are judged, so no return path leaks the handle and the file is not
  // held open by this probe during rendering.
  HostFileClose(file);
  if (count < 0) return kReadFailed;
  if (isRejectedPicture(first, count)) return kNotRecognized;
  return kSuccess;
}

}  // namespace

Result loadRequest(void* request) {
  if (void* options = readField<FilterLoadParams::loadOptions>(request)) {
    if ((readField<LoadOptions::loadOptionFlags>(options) & LoadOptions::kRefuseLoad) != 0) return kLoadRefused;
  }
  const char16_t* fileName = readField<FilterLoadParams::fileName>(request);
  if (fileName == nullptr) return kCannotOpen;
  Result checked = checkFile(fileName);
  if (checked != kSuccess) return checked;
  void* info = readField<FilterLoadParams::info>(request);
  // The choice rests on the format in the info record, not on the file's bytes; a missing record
  // or another format goes to the PostScript run.
  if (info != nullptr && readField<FileInfoRecord::format>(info) == FileInfoRecord::kFormatPdf) {
    return renderPdf(request);
  }
  return renderPostScript(request);
}

}  // namespace pdffilter
