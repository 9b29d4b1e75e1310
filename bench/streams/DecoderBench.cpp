// Decoded bytes per second of the Flate and DCT decoders, each beside the
// reference library on the same data: zlib's inflate and libjpeg-turbo's
// decoder.  The decoders are read one byte per virtual call, as the lexer
// reads them, and also by block, as the reader reads object streams and
// images.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <jpeglib.h>

#include "pdfread/streams/DctStream.h"
#include "pdfread/streams/DecoderTestSource.h"
#include "pdfread/streams/FlateStream.h"
#include "pdfread/streams/MemoryStream.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using pdffilter::DctStream;
using pdffilter::FlateStream;
using pdffilter::test::DecoderTestSource;

constexpr int kImageWidth = 1600;
constexpr int kImageHeight = 1200;

// A photograph-like picture: gradients, edges and sensor noise.
Bytes picture(int channels) {
  std::mt19937 random(5);
  Bytes pixels(static_cast<std::size_t>(kImageWidth) * kImageHeight * channels);
  std::size_t at = 0;
  for (int y = 0; y < kImageHeight; ++y) {
    for (int x = 0; x < kImageWidth; ++x) {
      for (int c = 0; c < channels; ++c) {
        int v = (x / 7 + y / 5 + c * 40) % 256;
        if (((x / 64) ^ (y / 48)) & 1) v = 255 - v;
        v += static_cast<int>(random() % 9) - 4;
        pixels[at++] = static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
      }
    }
  }
  return pixels;
}

// About 4 MB of what Flate streams of PDF files hold: page content
// operators with text, then an RGB image's rows.
const Bytes& flateData() {
  static const Bytes data = [] {
    std::mt19937 random(3);
    std::string text;
    const char* words[] = {"the", "filter", "module", "renders", "pages", "of", "files", "at", "a", "resolution"};
    auto pick = [&random](unsigned n) { return static_cast<unsigned>(random() % n); };
    while (text.size() < 2'000'000) {
      char line[160];
      unsigned font = pick(4), x = pick(600), xFraction = pick(10), y = pick(800), yFraction = pick(10);
      const char* first = words[pick(10)];
      const char* second = words[pick(10)];
      const char* third = words[pick(10)];
      std::snprintf(line, sizeof line, "BT /F%u 11 Tf %u.%u %u.%u Td (%s %s %s) Tj ET\n", font, x, xFraction, y,
                    yFraction, first, second, third);
      text += line;
    }
    Bytes bytes(text.begin(), text.end());
    const Bytes image = picture(1);
    bytes.insert(bytes.end(), image.begin(), image.end());
    return bytes;
  }();
  return data;
}

Bytes deflate(const Bytes& data) {
  uLongf size = compressBound(data.size());
  Bytes out(size);
  compress2(out.data(), &size, data.data(), data.size(), 6);
  out.resize(size);
  return out;
}

const Bytes& flateEncoded() {
  static const Bytes encoded = deflate(flateData());
  return encoded;
}

// The grey picture with PNG row prediction, the tags None, Sub, Up, Average
// and Paeth taking turns row by row, deflated.
const Bytes& predictedEncoded() {
  static const Bytes encoded = [] {
    const Bytes pixels = picture(1);
    const std::size_t width = kImageWidth;
    Bytes rows;
    rows.reserve((width + 1) * kImageHeight);
    for (int y = 0; y < kImageHeight; ++y) {
      const std::uint8_t* row = pixels.data() + y * width;
      const std::uint8_t* up = y > 0 ? row - width : nullptr;
      const int tag = y % 5;
      rows.push_back(static_cast<std::uint8_t>(tag));
      for (std::size_t x = 0; x < width; ++x) {
        const int a = x > 0 ? row[x - 1] : 0, b = up != nullptr ? up[x] : 0;
        const int c = x > 0 && up != nullptr ? up[x - 1] : 0;
        int guess = 0;
        if (tag == 1) guess = a;
        if (tag == 2) guess = b;
        if (tag == 3) guess = (a + b) / 2;
        if (tag == 4) {
          const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
          guess = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        }
        rows.push_back(static_cast<std::uint8_t>(row[x] - guess));
      }
    }
    return deflate(rows);
  }();
  return encoded;
}

const Bytes& jpegEncoded() {
  static const Bytes encoded = [] {
    const Bytes pixels = picture(3);
    jpeg_compress_struct c{};
    jpeg_error_mgr error{};
    c.err = jpeg_std_error(&error);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = kImageWidth;
    c.image_height = kImageHeight;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 85, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
      JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + c.next_scanline * kImageWidth * 3);
      jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
  }();
  return encoded;
}

std::size_t drain(pdffilter::PdfStream& stream) {
  std::size_t count = 0;
  std::uint32_t sum = 0;
  stream.restart();
  for (int c; (c = stream.readByte()) >= 0; ++count) sum += static_cast<std::uint32_t>(c);
  benchmark::DoNotOptimize(sum);
  return count;
}

std::size_t drainBlocks(pdffilter::PdfStream& stream, Bytes& block) {
  std::size_t count = 0;
  std::uint32_t sum = 0;
  stream.restart();
  const auto size = static_cast<std::int32_t>(block.size());
  for (std::int32_t got; (got = stream.readBlock(block.data(), size)) > 0;) {
    count += static_cast<std::size_t>(got);
    sum += block[static_cast<std::size_t>(got) - 1];
  }
  benchmark::DoNotOptimize(sum);
  return count;
}

void BM_FlateStream(benchmark::State& state) {
  const Bytes& encoded = flateEncoded();
  std::size_t decoded = 0;
  for (auto _ : state) {
    FlateStream stream(new DecoderTestSource(encoded));
    decoded = drain(stream);
  }
  if (decoded != flateData().size()) state.SkipWithError("wrong decoded size");
  state.SetBytesProcessed(static_cast<std::int64_t>(decoded) * state.iterations());
}
BENCHMARK(BM_FlateStream)->Unit(benchmark::kMillisecond);

// Read by readBlock in runs of the argument's size.
void BM_FlateStreamBlocks(benchmark::State& state) {
  const Bytes& encoded = flateEncoded();
  Bytes block(static_cast<std::size_t>(state.range(0)));
  std::size_t decoded = 0;
  for (auto _ : state) {
    FlateStream stream(new DecoderTestSource(encoded));
    decoded = drainBlocks(stream, block);
  }
  if (decoded != flateData().size()) state.SkipWithError("wrong decoded size");
  state.SetBytesProcessed(static_cast<std::int64_t>(decoded) * state.iterations());
}
BENCHMARK(BM_FlateStreamBlocks)->Arg(1000)->Arg(65536)->Unit(benchmark::kMillisecond);

// The predicted picture through the decoder's PNG predictor, by block.
void BM_FlatePredictorBlocks(benchmark::State& state) {
  const Bytes& encoded = predictedEncoded();
  Bytes block(65536);
  std::size_t decoded = 0;
  for (auto _ : state) {
    FlateStream stream(new DecoderTestSource(encoded), 15, kImageWidth, 1, 8);
    decoded = drainBlocks(stream, block);
  }
  if (decoded != std::size_t{kImageWidth} * kImageHeight) state.SkipWithError("wrong decoded size");
  state.SetBytesProcessed(static_cast<std::int64_t>(decoded) * state.iterations());
}
BENCHMARK(BM_FlatePredictorBlocks)->Unit(benchmark::kMillisecond);

// zlib on the predicted picture: the rows with their tags, not undone.
void BM_ZlibInflatePredicted(benchmark::State& state) {
  const Bytes& encoded = predictedEncoded();
  Bytes out(std::size_t{kImageWidth + 1} * kImageHeight);
  for (auto _ : state) {
    uLongf size = out.size();
    uncompress(out.data(), &size, encoded.data(), encoded.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(std::size_t{kImageWidth} * kImageHeight) * state.iterations());
}
BENCHMARK(BM_ZlibInflatePredicted)->Unit(benchmark::kMillisecond);

void BM_ZlibInflate(benchmark::State& state) {
  const Bytes& encoded = flateEncoded();
  Bytes out(flateData().size());
  for (auto _ : state) {
    uLongf size = out.size();
    uncompress(out.data(), &size, encoded.data(), encoded.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(out.size()) * state.iterations());
}
BENCHMARK(BM_ZlibInflate)->Unit(benchmark::kMillisecond);

// The encoded picture as the reader's chains see their data: a window that
// hands out its bytes in runs.
pdffilter::PdfStream* jpegSource() {
  static pdffilter::SharedBytes* const bytes = [] {
    const Bytes& encoded = jpegEncoded();
    auto* copy = static_cast<std::uint8_t*>(std::malloc(encoded.size()));
    std::copy(encoded.begin(), encoded.end(), copy);
    return pdffilter::SharedBytes::adopt(copy, static_cast<std::int32_t>(encoded.size()));
  }();
  return new pdffilter::MemoryStream(bytes, 0, -1, pdffilter::PdfObject::makeNull());
}

constexpr std::size_t kJpegDecodedSize = std::size_t{kImageWidth} * kImageHeight * 3;

void BM_DctStream(benchmark::State& state) {
  std::size_t decoded = 0;
  for (auto _ : state) {
    DctStream stream(jpegSource());
    decoded = drain(stream);
  }
  if (decoded != kJpegDecodedSize) state.SkipWithError("wrong decoded size");
  state.SetBytesProcessed(static_cast<std::int64_t>(decoded) * state.iterations());
}
BENCHMARK(BM_DctStream)->Unit(benchmark::kMillisecond);

// The same through readBlock, 64 KB at a time.
void BM_DctStreamBlock(benchmark::State& state) {
  Bytes block(65536);
  std::size_t decoded = 0;
  for (auto _ : state) {
    DctStream stream(jpegSource());
    decoded = drainBlocks(stream, block);
  }
  if (decoded != kJpegDecodedSize) state.SkipWithError("wrong decoded size");
  state.SetBytesProcessed(static_cast<std::int64_t>(decoded) * state.iterations());
}
BENCHMARK(BM_DctStreamBlock)->Unit(benchmark::kMillisecond);

// libjpeg-turbo decides once per thread, at its first use there, whether
// to use SIMD, reading JSIMD_FORCENONE from the environment.  So each
// setting has a thread of its own, started with the variable set or
// removed and kept for every decode of that setting (its caches stay warm
// as the decoder's do on the benchmark's thread); only the decode is timed.
class LibjpegThread {
 public:
  explicit LibjpegThread(bool simd) {
    if (simd) {
      unsetenv("JSIMD_FORCENONE");
    } else {
      setenv("JSIMD_FORCENONE", "1", 1);
    }
    worker_ = std::thread([this] { serve(); });
    // The first decode fixes the thread's choice; then the variable goes.
    decodeSeconds(false);
    unsetenv("JSIMD_FORCENONE");
  }
  ~LibjpegThread() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    worker_.join();
  }

  double decodeSeconds(bool replicate) {
    std::unique_lock<std::mutex> lock(mutex_);
    replicate_ = replicate;
    pending_ = true;
    wake_.notify_all();
    wake_.wait(lock, [this] { return !pending_; });
    return seconds_;
  }

 private:
  void serve() {
    Bytes pixels(kJpegDecodedSize);
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return pending_ || stop_; });
      if (stop_) return;
      seconds_ = decode(replicate_, pixels);
      pending_ = false;
      wake_.notify_all();
    }
  }

  static double decode(bool replicate, Bytes& pixels) {
    const Bytes& encoded = jpegEncoded();
    const auto start = std::chrono::steady_clock::now();
    jpeg_decompress_struct d{};
    jpeg_error_mgr error{};
    d.err = jpeg_std_error(&error);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, encoded.data(), static_cast<unsigned long>(encoded.size()));
    jpeg_read_header(&d, TRUE);
    d.dct_method = JDCT_ISLOW;
    d.do_fancy_upsampling = replicate ? FALSE : TRUE;
    jpeg_start_decompress(&d);
    while (d.output_scanline < d.output_height) {
      JSAMPROW row = pixels.data() + d.output_scanline * kImageWidth * 3;
      jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    benchmark::DoNotOptimize(pixels.data());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }

  std::thread worker_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool replicate_ = false;
  bool pending_ = false;
  bool stop_ = false;
  double seconds_ = 0;
};

// libjpeg-turbo with the accurate integer transform; replicate 1 with plain
// replication of the chroma, as the DCT decoder does, 0 with its smooth
// upsampling; simd 0 with SIMD turned off.
void BM_LibjpegDecode(benchmark::State& state) {
  static LibjpegThread withoutSimd(false);
  static LibjpegThread withSimd(true);
  LibjpegThread& thread = state.range(1) != 0 ? withSimd : withoutSimd;
  for (auto _ : state) state.SetIterationTime(thread.decodeSeconds(state.range(0) != 0));
  state.SetBytesProcessed(static_cast<std::int64_t>(kJpegDecodedSize) * state.iterations());
}
BENCHMARK(BM_LibjpegDecode)
    ->ArgNames({"replicate", "simd"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
