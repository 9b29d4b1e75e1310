#pragma once

// The byte source that every read of the PDF reader goes through: the file,
// windows on parts of it, and decoders stacked on a window.
#include <cstdint>

namespace pdffilter {

// What a stream in a chain is; 5 is not used by any class.  Eof is a
// filter that is not decoded.
enum class StreamKind : std::int32_t {
  File = 0,
  AsciiHex = 1,
  Ascii85 = 2,
  Lzw = 3,
  RunLength = 4,
  Dct = 6,
  Flate = 7,
  Eof = 8,
  Memory = 9,
  Decrypt = 10,
};

class PdfObject;
// Why the data of a stream ended, or that it has not.
enum class StreamStatus : std::uint8_t {
  // Nothing has gone wrong; the data may go on.
  Ok,
  // Every byte was delivered: the data ended where its format ends it.
  EndOfData,
  // The encoded data broke its format's rules, or broke off before its
  // end: the bytes before were delivered, those after are not known.
  CorruptData,
  // A filter the reader does not decode: nothing was delivered.
  UnsupportedFilter,
  // More filters than a chain may have: nothing was delivered.
  LimitReached,
  // A decoder's working memory could not be had.
  OutOfMemory,
};

// "ok", "end of data", "corrupt data", ... for messages.
const char* streamStatusText(StreamStatus status);

class PdfString;
class PdfDict;
class RootStream;

class PdfStream {
 public:
  PdfStream() = default;
  PdfStream(const PdfStream&) = delete;
  PdfStream& operator=(const PdfStream&) = delete;
  virtual ~PdfStream() = default;

  virtual StreamKind kind() const = 0;
  // Back to the first byte; restarting the top of a chain restarts all of it.
  virtual void restart() = 0;
  // The next byte 0..255, or -1 at the end.
  virtual int readByte() = 0;
  virtual int peekByte() = 0;
  virtual int readRawByte() { return -1; }
  // Up to size bytes into out; the number copied, fewer only at the end
  // of the data.  Streams that hold their bytes in runs hand them out
  // whole; this one reads them one at a time.
  virtual std::int32_t readBlock(std::uint8_t* out, std::int32_t size);
  // The bytes held ready from the position on, to be read in place and
  // then consumed with consumeRun; none when this stream holds no run
  // (its bytes come from readByte alone) or its data has ended.
  virtual const std::uint8_t* heldRun(std::int32_t* size) {
    *size = 0;
    return nullptr;
  }
  virtual void consumeRun(std::int32_t) {}
  // One line into buffer (at most size - 1 bytes, the line end not stored,
  // zero-terminated); none at the end of the data.
  virtual char* readLine(char* buffer, int size);
  // Positions are file offsets, 64-bit whatever the build.
  virtual std::int64_t position() = 0;
  virtual void seek(std::int64_t offset) = 0;
  // A description of the chain, one line per decoder; none when a stream
  // of the chain cannot describe itself.
  virtual PdfString* filterChainText(const char* indent);
  virtual bool isBinaryData(bool last) = 0;
  virtual RootStream* rootStream() = 0;
  // The stream dictionary at the bottom of the chain, or none.
  virtual const PdfDict* dictionary() = 0;
  virtual bool isEncoderStream() { return false; }
  // Asked after a read that gave less than asked: why the data ended.  A
  // stream that is no decoder ends at the end of its bytes.
  virtual StreamStatus status();

 private:
  friend class PdfObject;
  // Counted by the stream objects that hold the stream (1 at construction).
  std::int32_t holders_ = 1;
};

}  // namespace pdffilter
