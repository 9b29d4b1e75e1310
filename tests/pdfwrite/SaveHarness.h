#pragma once

// A save request driven from a test: an image in memory handed to the
// writer through test versions of the host's save operations, a target
// file in a scratch folder, and helpers that pick the written file apart.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/kernel/HostBitmap.h"
#include "pdfwrite/CompressedImageSource.h"
#include "pdfwrite/PdfWriter.h"
#include "pdfwrite/SaveRecord.h"
#include "pdfwrite/StreamSink.h"
#include "support/TestPaths.h"

namespace pdffilter::test {

struct TestImage {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t bitsPerPixel = 0;
  std::int32_t rowOrder = 1;  // of the bitmap's storage
  std::int32_t xResolution = 0;
  std::int32_t yResolution = 0;
  std::vector<std::uint8_t> rows;    // top row first, rowBytes() each
  std::uint8_t colors[256][3] = {};  // red, green, blue

  std::uint32_t rowBytes() const { return static_cast<std::uint32_t>((bitsPerPixel * width + 7) / 8); }
  std::vector<std::uint8_t> topRow(std::int32_t y) const;
};

// Random samples and a random colour table.
TestImage makeImage(std::int32_t width, std::int32_t height, std::int32_t bitsPerPixel, unsigned seed = 1);

// What the host's operations were asked and how they answer.
struct HostLog {
  int prepared = 0;
  int released = 0;
  int fetched = 0;
  std::int32_t flagsAtPrepare = 0;
  std::int32_t prepareResult = 1;
  std::int32_t reportedBytesPerLine = -1;  // -1: the row size
  bool omitRowBuffer = false;
  std::int32_t failFetchAtRow = -1;
  std::int32_t fetchFailure = 0;
  // Allocations the module may still make once prepareImage ran (-1: all).
  std::int64_t allocationsAfterPrepare = -1;
  std::vector<std::int32_t> fetchedRows;
  // Called at every row asked for, before it is answered.
  std::function<void(std::int32_t row)> onFetch;
};

class SaveHarness {
 public:
  explicit SaveHarness(const TestImage& image, std::int32_t format = kSavePdf);
  SaveHarness(const SaveHarness&) = delete;
  SaveHarness& operator=(const SaveHarness&) = delete;
  ~SaveHarness();

  SaveRecord& record() { return record_; }
  HostLog& log() { return log_; }
  const TestImage& image() const { return image_; }
  // The description the host handed out, as the writer left it.
  const ImageDescription& imageDescription() const { return imageDescription_; }
  const std::string& path() const { return path_; }
  const std::string& folder() const { return folder_.path(); }

  void setText(TextEncoding text);
  void setPasswords(const char* user, const char* owner, bool use128 = false, std::int32_t permissions = 0);
  void setTarget(const std::string& path);

  // Runs the save; the file's bytes afterwards (empty when there is none).
  std::int32_t save(const CompressedImageSource* compressed = nullptr);
  std::string file() const;
  bool fileExists() const;

 private:
  TestImage image_;
  HostBitmap bitmap_{};
  SaveRecord record_;
  HostLog log_;
  ImageDescription imageDescription_;
  std::vector<std::uint8_t> rowBuffer_;
  std::vector<std::uint8_t> colorTable_;
  ScratchFolder folder_;
  std::string path_;
  std::u16string widePath_;

  friend struct HarnessOperations;
};

// Runs fn over a stream sink on a scratch file and returns what reached
// the file.
std::string captureStream(const std::function<void(StreamSink&)>& fn);

// The text of object n ("n 0 obj" through "endobj\n"), its offset, and the
// data between "stream\n" and the end-of-line before "endstream".
std::string objectText(const std::string& file, std::int32_t n);
std::size_t objectOffset(const std::string& file, std::int32_t n);
std::string streamData(const std::string& file, std::int32_t n);

// An independent ASCII85 decoder ("~>" ends the data, white space ignored).
std::vector<std::uint8_t> decodeAscii85(const std::string& text);
std::vector<std::uint8_t> decodeHex(const std::string& text);

std::string bytesText(const std::vector<std::uint8_t>& bytes);

}  // namespace pdffilter::test
