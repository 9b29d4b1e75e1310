/*
 * Checks FlateStream by decoding zlib-format data held in a DecoderTestSource and comparing the
 * result with the bytes that went in. Valid input comes from zlib itself, through compress and
 * compressInParts, over repeatable data made by sample. Input that zlib would not produce is
 * written bit by bit with BitWriter or made by damaging a valid stream. Damaged input is expected
 * to end the output early, leaving the bytes decoded before the fault, and not to report an error
 * in some other way.
 */
#include "pdfread/streams/FlateStream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "pdfread/streams/DecoderTestSource.h"

namespace pdffilter {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::DecoderTestSource;
using test::readAll;

// Compresses in a single deflate call. That works only because the buffer is sized from
// deflateBound: with Z_FINISH, zlib returns Z_STREAM_END only when all the output has fitted.
// Window bits of 15 also select the zlib wrapper, a two-byte header and a four-byte checksum,
// which other tests here rely on when they edit bytes by position.
Bytes compress(const Bytes& data, int level, int strategy) {
  // Zeroed so that the allocator fields are null, which tells zlib to use its own allocation
  // functions.
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, 15, 8, strategy), Z_OK);
  Bytes out(deflateBound(&z, data.size()) + 16);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

Bytes decode(const Bytes& encoded) {
  FlateStream stream(new DecoderTestSource(encoded));
  return readAll(stream);
}

// Random bytes, text-like data with repeats, and long runs: they drive zlib
// into stored, dynamic and fixed blocks and long back-references.
Bytes sample(std::size_t size, int flavour, unsigned seed) {
  // The generator is seeded by the caller, so the same arguments give the same bytes and a failure
  // can be repeated.
  std::mt19937 random(seed);
  Bytes data(size);
  const std::string words[] = {"stream ", "endobj\n", "/Filter ", "/FlateDecode ", "0 R ", "<< ", ">> ", "obj "};
  for (std::size_t i = 0; i < size;) {
    if (flavour == 0) {
      data[i++] = static_cast<std::uint8_t>(random());
    } else if (flavour == 1) {
      for (char c : words[random() % 8]) {
        // The last word is cut off at the requested size, so the result has exactly size bytes.
        if (i < size) data[i++] = static_cast<std::uint8_t>(c);
      }
    } else {
      std::uint8_t value = static_cast<std::uint8_t>(random());
      // A run has 0 to 599 bytes. A run of 0 adds nothing and the outer loop draws again; one
      // above 259 needs more than one back-reference, since a single one covers at most 258 bytes.
      for (std::size_t run = random() % 600; run > 0 && i < size; --run) data[i++] = value;
    }
  }
  return data;
}

// The block type of the first block: 0 stored, 1 fixed, 2 dynamic.
int firstBlockType(const Bytes& encoded) { return (encoded.at(2) >> 1) & 3; }

TEST(FlateStreamTest, DecodesWhatZlibCompressedAtEveryLevelAndStrategy) {
  const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
  // Size 0 gives a stream with no data bytes. 70000 is more than a stored block can hold (65535)
  // and more than the 32768-byte window, so blocks and window both have to roll over.
  const std::size_t sizes[] = {0, 1, 300, 70000, 400000};
  bool seen[3] = {};
  unsigned seed = 1;
  for (std::size_t size : sizes) {
    for (int flavour = 0; flavour < 3; ++flavour) {
      const Bytes data = sample(size, flavour, seed++);
      for (int level = 0; level <= 9; ++level) {
        for (int strategy : strategies) {
          SCOPED_TRACE("size " + std::to_string(size) + " flavour " + std::to_string(flavour) + " level " +
                       std::to_string(level) + " strategy " + std::to_string(strategy));
          const Bytes encoded = compress(data, level, strategy);
          // The index stays below 3 because zlib does not write the reserved block type 3.
          seen[firstBlockType(encoded)] = true;
          ASSERT_EQ(decode(encoded), data);
        }
      }
    }
  }
  // Guards the test itself: if the samples stopped producing one of the block types, the loop
  // above would still pass but cover less.
  EXPECT_TRUE(seen[0] && seen[1] && seen[2]);
}

TEST(FlateStreamTest, DecodesSeveralMegabytes) {
  Bytes data = sample(3 << 20, 1, 77);
  const Bytes noise = sample(1 << 20, 0, 78);
  // The noise goes in after the first megabyte of text, so the decoder meets text, noise and text
  // again, four megabytes in all.
  data.insert(data.begin() + (1 << 20), noise.begin(), noise.end());
  for (int level : {0, 1, 9}) {
    SCOPED_TRACE(level);
    EXPECT_EQ(decode(compress(data, level, Z_DEFAULT_STRATEGY)), data);
  }
}

TEST(FlateStreamTest, IgnoresTheChecksumAndAnythingAfterTheFinalBlock) {
  const Bytes data = sample(5000, 1, 5);
  Bytes encoded = compress(data, 6, Z_DEFAULT_STRATEGY);
  // The last four bytes are the Adler-32 checksum, so this makes the checksum wrong and leaves the
  // compressed data whole.
  encoded[encoded.size() - 1] ^= 0xFF;
  EXPECT_EQ(decode(encoded), data);
  // Removes the whole checksum, including the byte changed above; the insertion below then puts
  // unrelated bytes where it stood.
  encoded.resize(encoded.size() - 4);
  EXPECT_EQ(decode(encoded), data);
  encoded.insert(encoded.end(), {1, 2, 3, 4, 5, 6, 7});
  EXPECT_EQ(decode(encoded), data);
}

TEST(FlateStreamTest, RefusesBadZlibHeaders) {
  // The body is valid, so an empty result can only come from the two header bytes replaced below.
  // Each pair breaks one rule: 0x789D is 31 * 996 + 1, while 0x78BB (31 * 997) and 0x7918 (31 *
  // 1000) pass the check and fail on the dictionary bit and the method.
  const Bytes body = compress(sample(100, 1, 9), 6, Z_DEFAULT_STRATEGY);
  struct Case {
    const char* what;
    std::uint8_t cmf, flg;
  } cases[] = {
      {"check not a multiple of 31", 0x78, 0x9D},
      {"preset dictionary", 0x78, 0xBB},
      {"method other than deflate", 0x79, 0x18},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes encoded = body;
    encoded[0] = c.cmf;
    encoded[1] = c.flg;
    EXPECT_TRUE(decode(encoded).empty());
  }
  // Input that ends before the two header bytes are complete gives no data either.
  EXPECT_TRUE(decode({}).empty());
  EXPECT_TRUE(decode({0x78}).empty());
}

// Writes DEFLATE bit fields: plain values least significant bit first,
// Huffman codes most significant bit first.
class BitWriter {
 public:
  void bits(unsigned value, int count) {
    for (int i = 0; i < count; ++i) put((value >> i) & 1);
  }
  void code(unsigned value, int length) {
    for (int i = length - 1; i >= 0; --i) put((value >> i) & 1);
  }
  // A literal/length symbol of the fixed code.
  void fixed(int symbol) {
    // The four ranges follow the fixed code table. 'a' (97) becomes 0x30 + 97 = 0x91 in 8 bits,
    // 256 becomes 0 in 7 bits, and 285 becomes 0xC5 in 8 bits. 286 and 287 also get codes, 0xC6
    // and 0xC7, which the forbidden-code cases need.
    if (symbol < 144)
      code(0x30 + symbol, 8);
    else if (symbol < 256)
      code(0x190 + symbol - 144, 9);
    else if (symbol < 280)
      code(symbol - 256, 7);
    else
      code(0xC0 + symbol - 280, 8);
  }
  // Puts a valid zlib header in front (0x7801 is 31 * 991) and adds no checksum. Unused bits of
  // the last byte stay zero.
  Bytes finish() {
    Bytes out = {0x78, 0x01};
    out.insert(out.end(), bytes_.begin(), bytes_.end());
    return out;
  }

 private:
  void put(unsigned bit) {
    // A new byte starts at each multiple of eight bits, and the first bit written lands in its
    // lowest position.
    if (count_ % 8 == 0) bytes_.push_back(0);
    bytes_.back() |= static_cast<std::uint8_t>(bit << (count_ % 8));
    ++count_;
  }
  Bytes bytes_;
  int count_ = 0;
};

TEST(FlateStreamTest, DistanceOneRepeatsTheLastByte) {
  BitWriter w;
  w.bits(1, 1);  // final
  w.bits(1, 2);  // fixed codes
  w.fixed('a');
  // The copy source overlaps its own output: only one 'a' exists when the copy of 258 starts, so
  // each byte has to be written before the next is read. Copying the range as one block would pick
  // up bytes not yet produced.
  w.fixed(285);  // length 258
  w.code(0, 5);  // distance 1
  w.fixed('b');
  w.fixed(256);
  // One literal and 258 copied bytes make 259.
  Bytes expected(259, 'a');
  expected.push_back('b');
  EXPECT_EQ(decode(w.finish()), expected);
}

TEST(FlateStreamTest, ForbiddenCodesEndTheStreamAfterTheBytesBefore) {
  // Each case: the literals "xy", then something the format forbids, then a
  // literal that must not appear.
  struct Case {
    const char* what;
    void (*write)(BitWriter&);
  } cases[] = {
      {"length symbol 286", [](BitWriter& w) { w.fixed(286); }},
      {"length symbol 287", [](BitWriter& w) { w.fixed(287); }},
      {"distance before the first byte",
       [](BitWriter& w) {
         w.fixed(257);  // length 3
         w.code(2, 5);  // distance 3, two bytes produced
       }},
      {"distance symbol 30",
       [](BitWriter& w) {
         w.fixed(257);
         // Five bits can express 32 distance symbols, but the format gives a distance only to 0
         // through 29.
         w.code(30, 5);
         w.bits(0, 10);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BitWriter w;
    w.bits(1, 1);
    w.bits(1, 2);
    w.fixed('x');
    w.fixed('y');
    c.write(w);
    w.fixed('z');
    w.fixed(256);
    EXPECT_EQ(decode(w.finish()), (Bytes{'x', 'y'}));
  }
}

TEST(FlateStreamTest, BadBlockHeadersEndTheStream) {
  // A first stored block "ok" then a second block whose header fails.
  struct Case {
    const char* what;
    void (*write)(BitWriter&);
  } cases[] = {
      {"block type 3", [](BitWriter& w) { w.bits(7, 3); }},
      {"32 distance codes",
       [](BitWriter& w) {
         w.bits(1, 1);
         w.bits(2, 2);
         w.bits(0, 5);
         // The count field holds one less than the number of codes, so 31 declares 32.
         w.bits(31, 5);
         w.bits(15, 4);
       }},
      {"code-length repeat past the end",
       [](BitWriter& w) {
         // HLIT 257, HDIST 1, four code-length codes (16, 17, 18, 0) of
         // lengths 3, 3, 2, 1: 0 is "0", 18 "10", 16 "110", 17 "111".
         // One 0, then 18 repeating 138 zeros twice passes 258 lengths.
         w.bits(1, 1);
         w.bits(2, 2);
         w.bits(0, 5);
         w.bits(0, 5);
         w.bits(0, 4);
         w.bits(3, 3);
         w.bits(3, 3);
         w.bits(2, 3);
         w.bits(1, 3);
         w.code(0b0, 1);
         w.code(0b10, 2);
         // Symbol 18 repeats 11 plus its seven extra bits, here 11 + 127 = 138. The total becomes
         // 1 + 138 + 138 = 277, beyond the 258 declared.
         w.bits(127, 7);
         w.code(0b10, 2);
         w.bits(127, 7);
       }},
      {"end of data in the header", [](BitWriter& w) { w.bits(5, 3); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BitWriter w;
    // Three header bits and five bits of padding fill one byte, then come the length 2 and its
    // complement 0xFFFD. The block ends on a byte boundary, so the header under test starts at the
    // lowest bit of a byte.
    w.bits(0, 3);
    w.bits(0, 5);
    w.bits(2, 16);
    w.bits(0xFFFD, 16);
    w.bits('o', 8);
    w.bits('k', 8);
    c.write(w);
    EXPECT_EQ(decode(w.finish()), (Bytes{'o', 'k'}));
  }
}

TEST(FlateStreamTest, StoredBlocksAreReadInPiecesOfTheWindow) {
  const Bytes data = sample(70000, 0, 21);
  Bytes encoded = {0x78, 0x01};
  // Two stored blocks: 65535 bytes (the most one can hold), then the rest.
  for (std::size_t start = 0; start < data.size(); start += 65535) {
    const std::size_t n = std::min<std::size_t>(65535, data.size() - start);
    // This one byte holds the final flag, the stored type 0 and the padding.
    encoded.push_back(start + n == data.size() ? 1 : 0);
    // Length and complement go low byte first. For the last block, 4465 is 0x1171, so the bytes
    // are 0x71, 0x11, 0x8E, 0xEE.
    encoded.push_back(static_cast<std::uint8_t>(n));
    encoded.push_back(static_cast<std::uint8_t>(n >> 8));
    encoded.push_back(static_cast<std::uint8_t>(~n));
    encoded.push_back(static_cast<std::uint8_t>(~n >> 8));
    encoded.insert(encoded.end(), data.begin() + start, data.begin() + start + n);
  }
  // The pointer is kept so that the test can ask how much input has been consumed while the stream
  // reads.
  auto* source = new DecoderTestSource(encoded);
  FlateStream stream(source);
  stream.restart();
  // After each piece's first byte: header, block header and the piece read.
  const std::size_t pieceEnds[] = {2 + 5 + 32768, 2 + 5 + 65535, 2 + 5 + 65535 + 5 + 4465};
  // The first block is split at the 32768-byte window, which leaves 32767 bytes for its second
  // piece; the second block's 4465 bytes form the third.
  const std::size_t pieceStarts[] = {0, 32768, 65535};
  Bytes out;
  int piece = 0;
  for (int c; (c = stream.readByte()) >= 0;) {
    if (piece < 3 && out.size() == pieceStarts[piece]) {
      // An exact match shows that a piece is fetched whole when its first byte is asked for, and
      // that nothing beyond it is read.
      EXPECT_EQ(source->consumed(), pieceEnds[piece]) << "piece " << piece;
      ++piece;
    }
    out.push_back(static_cast<std::uint8_t>(c));
  }
  // Without this, a stream that ended early would skip the remaining position checks unnoticed.
  EXPECT_EQ(piece, 3);
  EXPECT_EQ(out, data);
}

TEST(FlateStreamTest, TruncatedDataGivesAPrefixThatGrowsWithTheInput) {
  const Bytes data = sample(3000, 1, 31);
  for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED}) {
    const Bytes encoded = compress(data, 9, strategy);
    std::size_t previous = 0;
    for (std::size_t n = 0; n <= encoded.size(); ++n) {
      const Bytes out = decode(Bytes(encoded.begin(), encoded.begin() + n));
      // Has to come before the comparison below, which reads as many bytes of data as out holds
      // and would run past its end if out were longer.
      ASSERT_LE(out.size(), data.size());
      ASSERT_TRUE(std::equal(out.begin(), out.end(), data.begin())) << "prefix " << n;
      ASSERT_GE(out.size(), previous) << "prefix " << n;
      previous = out.size();
    }
    EXPECT_EQ(previous, data.size());
  }
}

TEST(FlateStreamTest, CorruptedDataEndsWithoutHarm) {
  std::mt19937 random(99);
  const Bytes data = sample(20000, 1, 41);
  for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED, Z_HUFFMAN_ONLY}) {
    const Bytes encoded = compress(data, 6, strategy);
    for (int round = 0; round < 300; ++round) {
      Bytes broken = encoded;
      for (int flips = 1 + random() % 4; flips > 0; --flips) {
        // The two header bytes are spared so that the damage reaches the block decoder. The XOR
        // value is 1 to 255, never 0, so each step does change a byte.
        broken[2 + random() % (broken.size() - 2)] ^= static_cast<std::uint8_t>(1 + random() % 255);
      }
      // A back-reference gives at most 258 bytes for two bits of input, so
      // the limit only tells a decoder that never ends.
      const std::size_t limit = 1100 * broken.size() + 1000;
      FlateStream stream(new DecoderTestSource(broken));
      EXPECT_LT(readAll(stream, limit).size(), limit);
    }
  }
}

TEST(FlateStreamTest, PeekDoesNotAdvanceAndRestartStartsOver) {
  const Bytes data = sample(1000, 1, 3);
  FlateStream stream(new DecoderTestSource(compress(data, 6, Z_DEFAULT_STRATEGY)));
  stream.restart();
  EXPECT_EQ(stream.peekByte(), data[0]);
  EXPECT_EQ(stream.peekByte(), data[0]);
  EXPECT_EQ(stream.readByte(), data[0]);
  EXPECT_EQ(stream.readByte(), data[1]);
  // The whole data is expected although two bytes were already read, and again once the stream has
  // reached its end.
  EXPECT_EQ(readAll(stream), data);
  EXPECT_EQ(readAll(stream), data);
}

// One zlib stream of parts each deflated at its own level: a level change
// ends the block, so stored blocks come between compressed ones.
Bytes compressInParts(const std::vector<std::pair<Bytes, int>>& parts) {
  z_stream z{};
  EXPECT_EQ(deflateInit(&z, parts.front().second), Z_OK);
  std::size_t total = 0;
  for (const auto& part : parts) total += part.first.size();
  // The bound is worked out for the first level only, so 64 bytes per part are added for the extra
  // block ends that level changes cause.
  Bytes out(deflateBound(&z, total) + 64 * parts.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) {
      // Called before the next part is attached, so input zlib still holds is compressed at the
      // old level and the new level starts with the new part.
      EXPECT_EQ(deflateParams(&z, parts[i].second, Z_DEFAULT_STRATEGY), Z_OK);
    }
    z.next_in = const_cast<Bytef*>(parts[i].first.data());
    z.avail_in = static_cast<uInt>(parts[i].first.size());
    EXPECT_EQ(deflate(&z, i + 1 == parts.size() ? Z_FINISH : Z_NO_FLUSH), i + 1 == parts.size() ? Z_STREAM_END : Z_OK);
  }
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

TEST(FlateStreamTest, RunsOfAnySizeGiveWhatReadByteGives) {
  const Bytes text = sample(300000, 1, 51);
  const Bytes noise = sample(90000, 0, 52);
  const Bytes runs = sample(80000, 2, 53);
  Bytes mixedData;
  for (const Bytes* part : {&text, &noise, &runs, &noise, &text})
    mixedData.insert(mixedData.end(), part->begin(), part->end());
  // The parts stand in the same order as in mixedData, which is what this stream has to decode to.
  const Bytes mixed = compressInParts({{text, 6}, {noise, 0}, {runs, 1}, {noise, 0}, {text, 9}});
  Bytes corruptTail = compress(text, 6, Z_DEFAULT_STRATEGY);
  std::mt19937 random(54);
  for (std::size_t i = corruptTail.size() / 2; i < corruptTail.size(); ++i)
    corruptTail[i] = static_cast<std::uint8_t>(random());
  Bytes flipped = mixed;
  for (int flip = 0; flip < 6; ++flip) flipped[2 + random() % (flipped.size() - 2)] ^= 0x10;
  struct Case {
    const char* what;
    Bytes encoded;
    const Bytes* data;  // what it decodes to, when it is whole
  } cases[] = {
      {"dynamic blocks", compress(text, 6, Z_DEFAULT_STRATEGY), &text},
      {"stored blocks", compress(noise, 0, Z_DEFAULT_STRATEGY), &noise},
      {"fixed codes and long runs", compress(runs, 9, Z_FIXED), &runs},
      {"stored blocks between compressed ones", mixed, &mixedData},
      {"cut in the middle", Bytes(mixed.begin(), mixed.begin() + static_cast<std::ptrdiff_t>(mixed.size() * 3 / 5)),
       nullptr},
      {"corrupt second half", corruptTail, nullptr},
      {"flipped bits", flipped, nullptr},
  };
  // Includes runs of zero bytes, 258 (the longest back-reference), 32769 (one more than the
  // window) and 100000 (more than a stored block holds).
  const std::vector<std::int32_t> runSizes[] = {{1}, {3, 0, 7}, {258, 0, 0}, {4093}, {32769, 1}, {100000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FlateStream stream(new DecoderTestSource(c.encoded));
    // For the damaged inputs no expected data is known, so this result is the only yardstick: runs
    // have to stop at the same byte.
    const Bytes byBytes = readAll(stream);
    if (c.data != nullptr) {
      EXPECT_EQ(byBytes, *c.data);
    }
    for (const auto& sizes : runSizes) {
      SCOPED_TRACE(testing::Message() << "first run " << sizes.front());
      ASSERT_EQ(test::readAllInRuns(stream, sizes), byBytes);
    }
  }
}

TEST(FlateStreamTest, DescribesItselfAsAFlateDecoderWithoutChainText) {
  // The source is empty and nothing is read, so the answers cannot depend on decoded data.
  FlateStream stream(new DecoderTestSource({}));
  EXPECT_EQ(stream.kind(), StreamKind::Flate);
  EXPECT_EQ(stream.filterChainText("  "), nullptr);
  EXPECT_TRUE(stream.isBinaryData(false));
}

}  // namespace
}  // namespace pdffilter
