// pdffilter streams: the listing and the decoded bytes of a file built
// here, checked against the bytes that went in and against qpdf, a
// Ghostscript-written file with DCT images checked against libjpeg, the
// module's own pages of every compression, and files made to deepen the
// reader, on a small stack.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "pdfread/PdfFileBuilder.h"
#include "support/HostFiles.h"
#include "support/HostilePdf.h"
#include "support/SmallStack.h"
#include "support/TestPaths.h"

namespace pdffilter {
namespace {

// The status stays -1 when the shell could not be started or the command was ended by a signal, so
// a crash never compares equal to the exit codes 0, 1 and 2 that the tests expect.
struct Outcome {
  int status = -1;
  std::string out;
};

// popen hands the command to a shell, so callers may use quotes, && and ulimit. Only standard
// output is collected; error messages are dropped and cannot be checked through this. The pipe is
// read to its end before pclose, since a command with more output than the pipe holds would
// otherwise never get to exit.
Outcome run(const std::string& command) {
  Outcome result;
  if (std::FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.out.append(buffer, n);
    int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  return result;
}

// The arguments go into the shell line as they are: callers put single quotes round each path, and
// a path must not hold one itself.
Outcome streams(const std::string& arguments) {
  return run("'" + test::binPath("pdffilter") + "' streams " + arguments);
}

struct Listed {
  std::string filters;
  std::string length;
  long decoded = -1;  // -1 for "-"
  std::string result;
};

// Object number to its line of the listing.
std::map<int, Listed> listing(const std::string& out) {
  std::map<int, Listed> rows;
  // The filter column may itself hold spaces, so it is matched lazily and the columns after it
  // settle where it ends. In "7 0  /FlateDecode /DCTDecode 500 384  decoded" the filters are both
  // names, the length 500 and the decoded length 384.
  const std::regex row(R"(^ *(\d+) +\d+  (.*?) +(\S+) +(\d+|-)  ((decoded|not decoded).*)$)");
  std::istringstream lines(out);
  std::string line;
  std::getline(lines, line);  // the heading
  while (std::getline(lines, line)) {
    std::smatch fields;
    // Objects that are not streams, such as those whose row ends in "dictionary", do not match and
    // are left out, so the size of the map is the number of streams listed.
    if (!std::regex_match(line, fields, row)) continue;
    Listed listed;
    listed.filters = fields[2];
    listed.length = fields[3];
    // The dash has to be caught first, because std::stol throws on text without a number.
    listed.decoded = fields[4] == "-" ? -1 : std::stol(fields[4]);
    listed.result = fields[5];
    rows[std::stoi(fields[1])] = listed;
  }
  return rows;
}

std::string zlibCompress(const std::string& data) {
  // compressBound gives the room for the worst case; compress2 then puts the true length into
  // size, and the string is cut to it.
  uLongf size = compressBound(data.size());
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()), data.size(), 9);
  out.resize(size);
  return out;
}

// Encodes a grey ramp with one component, so the decoded data is exactly width * height bytes: 24
// x 16 gives 384.
std::string jpegOf(int width, int height) {
  jpeg_compress_struct c{};
  jpeg_error_mgr error{};
  // The error manager has to be in place before the compressor is created, since creation reports
  // its own errors through it. The standard one ends the process on a fatal error.
  c.err = jpeg_std_error(&error);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // With a null buffer libjpeg allocates the memory itself and enlarges it as needed. The pointer
  // and size are final only after jpeg_finish_compress, and the caller frees the buffer.
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = static_cast<JDIMENSION>(width);
  c.image_height = static_cast<JDIMENSION>(height);
  c.input_components = 1;
  c.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&c);
  jpeg_start_compress(&c, TRUE);
  std::vector<unsigned char> row(static_cast<std::size_t>(width));
  while (c.next_scanline < c.image_height) {
    for (int x = 0; x < width; ++x) row[x] = static_cast<unsigned char>(x * 3 + c.next_scanline * 5);
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::string out(reinterpret_cast<char*>(buffer), size);
  std::free(buffer);
  return out;
}

// libjpeg's decoding with plain replication of subsampled components.
std::string libjpegDecode(const std::string& jpeg) {
  jpeg_decompress_struct d{};
  jpeg_error_mgr error{};
  d.err = jpeg_std_error(&error);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(jpeg.data()), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&d, TRUE);
  // These two settings belong between reading the header, which sets the defaults, and starting
  // the decompression, which fixes the method. The output dimensions used below are known only
  // after the start.
  d.dct_method = JDCT_ISLOW;
  d.do_fancy_upsampling = FALSE;
  jpeg_start_decompress(&d);
  const std::size_t stride = static_cast<std::size_t>(d.output_width) * d.output_components;
  std::string pixels(stride * d.output_height, '\0');
  while (d.output_scanline < d.output_height) {
    // Each scanline is decoded straight into its place in the string, with no row buffer between.
    JSAMPROW row = reinterpret_cast<JSAMPROW>(pixels.data() + d.output_scanline * stride);
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return pixels;
}

// /Length counts the data alone; the line end before endstream is not part of it. The size comes
// from the string, so binary data with zero bytes is counted in full.
std::string streamObject(const std::string& entries, const std::string& data) {
  return "<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// Builds the same twelve-object file anew for each test and keeps the plain bytes beside it, so
// that the command's output is compared with what went in. Objects 4 to 9, 11 and 12 are streams,
// each with a different way to be decoded or refused.
class StreamsCommandTest : public testing::Test {
 protected:
  void SetUp() override {
    content_ = "BT /F1 12 Tf 72 720 Td (Streams) Tj ET\n";
    // Four columns of grey, PNG Up on each row.
    predicted_ = std::string("\2\1\2\3\4\2\1\1\1\1", 10);
    // What the predictor must give back. The leading 2 of each five-byte row names the Up filter
    // and is dropped; the first row has zeros above it and stays 1 2 3 4, the second adds 1 to
    // each byte above and becomes 2 3 4 5.
    rows_ = std::string("\1\2\3\4\2\3\4\5", 8);
    jpeg_ = jpegOf(24, 16);

    test::PdfFileBuilder pdf;
    pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>");
    pdf.object(4, streamObject("/Filter /FlateDecode", zlibCompress(content_)));
    pdf.object(
        5, streamObject("/Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 4 >>", zlibCompress(predicted_)));
    pdf.object(6, streamObject("/Filter /DCTDecode", jpeg_));
    // The same JPEG as object 6 under a second filter, so both objects must decode to identical
    // bytes.
    pdf.object(7, streamObject("/Filter [/FlateDecode /DCTDecode]", zlibCompress(jpeg_)));
    pdf.object(8, streamObject("/Filter /JBIG2Decode", "abc"));
    // The length is a reference to object 10, which comes later in the file, so the reader has to
    // resolve it before it knows where the data ends.
    pdf.object(9, "<< /Length 10 0 R >>\nstream\nhello\nendstream");
    pdf.object(10, "5");
    // Its last block cut off, and a chain longer than a chain may be.
    const std::string deflated = zlibCompress(std::string(3000, 'z') + content_);
    // The twelve bytes cut off are the four of the zlib checksum and eight of compressed data. The
    // 3000 equal bytes in front make sure that some output comes before the break.
    pdf.object(11, streamObject("/Filter /FlateDecode", deflated.substr(0, deflated.size() - 12)));
    std::string tooMany;
    // Twenty-six is one more than the 25 filters allowed. The data is proper hex, so only the
    // number of filters can be the reason for the refusal.
    for (int i = 0; i < 26; ++i) tooMany += " /AHx";
    pdf.object(12, streamObject("/Filter [" + tooMany + "]", "41>"));
    // /Size is one more than the highest object number, 12.
    pdf.section("/Size 13 /Root 1 0 R");
    file_ = scratch_.file("built.pdf");
    // The temporary stream is closed at the end of this statement, so the whole file is on disk
    // before a test runs the command.
    std::ofstream(file_, std::ios::binary) << pdf.bytes();
  }

  test::ScratchFolder scratch_;
  std::string file_, content_, predicted_, rows_, jpeg_;
};

TEST_F(StreamsCommandTest, ListsEveryStreamObjectWithItsDecodedLength) {
  Outcome result = streams("'" + file_ + "'");
  ASSERT_EQ(result.status, 0) << result.out;
  std::map<int, Listed> rows = listing(result.out);
  // This has to stop the test on a wrong count, because rows[n] below would quietly create an
  // empty row for a missing object.
  ASSERT_EQ(rows.size(), 8u) << result.out;
  EXPECT_EQ(rows[4].filters, "/FlateDecode");
  EXPECT_EQ(rows[4].decoded, static_cast<long>(content_.size()));
  // Ten predicted bytes less the filter byte of each of the two rows.
  EXPECT_EQ(rows[5].decoded, 8);
  EXPECT_EQ(rows[6].filters, "/DCTDecode");
  EXPECT_EQ(rows[6].length, std::to_string(jpeg_.size()));
  EXPECT_EQ(rows[6].decoded, 24 * 16);
  EXPECT_EQ(rows[7].filters, "/FlateDecode /DCTDecode");
  EXPECT_EQ(rows[7].decoded, 24 * 16);
  for (int num : {4, 5, 6, 7, 9}) EXPECT_EQ(rows[num].result, "decoded") << num;
  // A filter the reader does not decode gives no bytes, and says so.
  EXPECT_EQ(rows[8].decoded, -1);
  EXPECT_EQ(rows[8].result, "not decoded (unsupported: /JBIG2Decode)");
  EXPECT_EQ(rows[9].filters, "none");
  EXPECT_EQ(rows[9].length, "5");
  EXPECT_EQ(rows[9].decoded, 5);
  EXPECT_GT(rows[11].decoded, 0);
  EXPECT_LT(rows[11].decoded, static_cast<long>(3000 + content_.size()));
  EXPECT_EQ(rows[11].result, "decoded in part (corrupt data in /FlateDecode)");
  EXPECT_EQ(rows[12].decoded, -1);
  EXPECT_EQ(rows[12].result, "not decoded (more than 25 filters)");
}

TEST_F(StreamsCommandTest, WritesTheDecodedBytes) {
  const std::string out = scratch_.file("out");
  ASSERT_EQ(streams("'" + file_ + "' --out '" + out + "'").status, 0);
  EXPECT_EQ(test::readText(out + "/4.bin"), content_);
  EXPECT_EQ(test::readText(out + "/5.bin"), rows_);
  EXPECT_EQ(test::readText(out + "/7.bin"), test::readText(out + "/6.bin"));
  EXPECT_EQ(test::readText(out + "/9.bin"), "hello");
  // Of a stream decoded in part, the bytes decoded; of one not decoded,
  // nothing.
  const std::string part = test::readText(out + "/11.bin");
  EXPECT_FALSE(part.empty());
  // How far the decoder gets before the cut is left open, but what it writes must be a true
  // beginning of the original data.
  EXPECT_EQ(part, (std::string(3000, 'z') + content_).substr(0, part.size()));
  for (int num : {8, 12}) EXPECT_FALSE(std::ifstream(out + "/" + std::to_string(num) + ".bin").good()) << num;

  // One object only.
  const std::string one = scratch_.file("one");
  Outcome result = streams("'" + file_ + "' --object 5 --out '" + one + "'");
  ASSERT_EQ(result.status, 0);
  EXPECT_EQ(listing(result.out).size(), 1u);
  EXPECT_EQ(test::readText(one + "/5.bin"), rows_);
  EXPECT_FALSE(std::ifstream(one + "/4.bin").good());
}

TEST_F(StreamsCommandTest, AgreesWithQpdfOnFlateStreams) {
  // When qpdf is missing the shell itself exits with a status other than 0, which is taken as not
  // installed.
  if (run("qpdf --version").status != 0) GTEST_SKIP() << "qpdf is not installed";
  const std::string out = scratch_.file("out");
  ASSERT_EQ(streams("'" + file_ + "' --out '" + out + "'").status, 0);
  for (int num : {4, 5}) {
    SCOPED_TRACE(num);
    Outcome qpdf = run("qpdf --show-object=" + std::to_string(num) + " --filtered-stream-data '" + file_ + "'");
    EXPECT_EQ(test::readText(out + "/" + std::to_string(num) + ".bin"), qpdf.out);
  }
}

TEST_F(StreamsCommandTest, DecodesAGhostscriptFileLikeLibjpegAndQpdf) {
  if (run("qpdf --version").status != 0) GTEST_SKIP() << "qpdf is not installed";
  const std::string path = test::fixturePath("streams/gs-images.pdf");
  const std::string out = scratch_.file("gs");
  Outcome result = streams("'" + path + "' --out '" + out + "'");
  ASSERT_EQ(result.status, 0);
  int dct = 0;
  for (const auto& [num, row] : listing(result.out)) {
    SCOPED_TRACE(num);
    const std::string ours = test::readText(out + "/" + std::to_string(num) + ".bin");
    ASSERT_EQ(static_cast<long>(ours.size()), row.decoded);
    if (row.filters == "/DCTDecode") {
      ++dct;
      const std::string raw =
          run("qpdf --show-object=" + std::to_string(num) + " --raw-stream-data '" + path + "'").out;
      const std::string expected = libjpegDecode(raw);
      ASSERT_EQ(ours.size(), expected.size());
      int most = 0;
      for (std::size_t i = 0; i < ours.size(); ++i) {
        // The bytes are made unsigned before subtracting, since char may be signed: 127 and 128
        // differ by 1, but as signed values they would be 127 and -128, a difference of 255.
        most = std::max(most, std::abs(static_cast<unsigned char>(ours[i]) - static_cast<unsigned char>(expected[i])));
      }
      // JPEG decoders may round differently in the inverse transform and the colour conversion, so
      // a small difference in a sample is accepted.
      EXPECT_LE(most, 3);
    } else {
      EXPECT_EQ(ours, run("qpdf --show-object=" + std::to_string(num) + " --filtered-stream-data '" + path + "'").out);
    }
  }
  // Makes sure the comparison with libjpeg really ran, for both images.
  EXPECT_EQ(dct, 2);
}

// Objects stored in object streams are listed with their stream and index
// as qpdf lists them; the streams of an AES-256 copy decode with either
// password to qpdf's bytes, and without one the command says what it needs.
TEST_F(StreamsCommandTest, ObjectStreamsAndEncryptedStreams) {
  const std::string source = test::fixturePath("pdf/gs-two-pages.pdf");
  const std::string stored = scratch_.file("stored.pdf");
  const std::string locked = scratch_.file("locked.pdf");
  ASSERT_EQ(run("qpdf --object-streams=generate '" + source + "' '" + stored + "'").status, 0);
  // The user password is u, the owner password o, and the key has 256 bits.
  ASSERT_EQ(run("qpdf --object-streams=generate --encrypt u o 256 -- '" + source + "' '" + locked + "'").status, 0);

  Outcome listed = streams("'" + stored + "'");
  ASSERT_EQ(listed.status, 0);
  std::string xref = run("qpdf --show-xref '" + stored + "'").out;
  std::regex compressed(R"((\d+)/0: compressed; stream = (\d+), index = (\d+))");
  int seen = 0;
  for (std::sregex_iterator it(xref.begin(), xref.end(), compressed), end; it != end; ++it, ++seen) {
    // For a stored object the second and third columns are the object stream and the index in it.
    // A qpdf line "5/0: compressed; stream = 3, index = 1" asks for a row of 5, 3, 1 and
    // "dictionary".
    std::regex row("\\n *" + (*it)[1].str() + " +" + (*it)[2].str() + " +" + (*it)[3].str() + " +dictionary\\n");
    EXPECT_TRUE(std::regex_search(listed.out, row)) << (*it)[0] << "\n" << listed.out;
  }
  EXPECT_GT(seen, 2);

  for (const char* password : {"u", "o"}) {
    const std::string out = scratch_.file(std::string("locked-") + password);
    Outcome result = streams("'" + locked + "' --password " + password + " --out '" + out + "'");
    ASSERT_EQ(result.status, 0);
    int compared = 0;
    for (const auto& [num, row] : listing(result.out)) {
      if (row.filters != "/FlateDecode") continue;
      ++compared;
      // qpdf opens the file with the user password in both rounds, so the bytes found with either
      // password are held against the same reference.
      EXPECT_EQ(
          test::readText(out + "/" + std::to_string(num) + ".bin"),
          run("qpdf --password=u --show-object=" + std::to_string(num) + " --filtered-stream-data '" + locked + "'")
              .out)
          << num;
    }
    EXPECT_GE(compared, 2);
  }
  EXPECT_EQ(streams("'" + locked + "'").status, 1);
  EXPECT_EQ(streams("'" + locked + "' --password wrong").status, 1);
}

// The sample bytes of a PNM image's raster (P5 grey, or P4 bits with 1 as
// black, which DeviceGray has as 0).
std::string samplesOf(const std::string& pnm) {
  std::istringstream header(pnm);
  std::string magic;
  int width = 0, height = 0, most = 1;
  header >> magic >> width >> height;
  if (magic == "P5") header >> most;
  // One whitespace byte parts the header from the raster. In "P4\n64 30\n" reading stops at offset
  // 8 and the raster starts at 9. Reading on with >> would swallow raster bytes that look like
  // whitespace.
  const std::size_t start = static_cast<std::size_t>(header.tellg()) + 1;
  std::string raster = pnm.substr(start);
  if (magic == "P4") {
    for (char& c : raster) c = static_cast<char>(~c);
  }
  return raster;
}

// Pages of the module's own files, saved through the CLI: LZW images decode
// to the image's samples (and to qpdf's bytes), fax and JBIG2 images are
// listed as not decoded, with no bytes written.
TEST_F(StreamsCommandTest, TheModulesOwnPagesOfEveryCompression) {
  const bool qpdf = run("qpdf --version").status == 0;
  std::string bits;
  std::string grey = "P5\n40 30\n255\n";
  for (int y = 0; y < 30; ++y) {
    std::string row(8, '\0');
    for (int x = 0; x < 64; ++x) {
      // Paints a pattern of 5 x 3 blocks with a diagonal across it, the leftmost pixel in the
      // highest bit: x = 10 sets 0x20 in byte 1. At 64 pixels a row fills eight bytes with no
      // padding.
      if ((x / 5 + y / 3) % 2 == 0 || x == y) row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
    }
    bits += row;
    for (int x = 0; x < 40; ++x) grey += static_cast<char>(x * 6 + y);
  }
  const std::string bilevel = scratch_.write("bilevel.pbm", "P4\n64 30\n" + bits);
  const std::string greyImage = scratch_.write("grey.pgm", grey);
  // The compression text goes into the command unquoted, so it can bring further options with it.
  // The filters are in decoding order: the text encoding comes off first, then the compression.
  struct Case {
    const char* compression;
    std::string image;
    const char* filters;
    const char* result;
  } cases[] = {
      {"lzw", bilevel, "/LZWDecode", "decoded"},
      {"lzw --bits 8 --text ascii85", greyImage, "/ASCII85Decode /LZWDecode", "decoded"},
      {"g3", bilevel, "/CCITTFaxDecode", "not decoded (unsupported: /CCITTFaxDecode)"},
      {"g3-2d", bilevel, "/CCITTFaxDecode", "not decoded (unsupported: /CCITTFaxDecode)"},
      {"g4 --text hex", bilevel, "/ASCIIHexDecode /CCITTFaxDecode", "not decoded (unsupported: /CCITTFaxDecode)"},
      {"jbig2", bilevel, "/JBIG2Decode", "not decoded (unsupported: /JBIG2Decode)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.compression);
    const std::string pdf = scratch_.file("own.pdf");
    ASSERT_EQ(run("'" + test::binPath("pdffilter") + "' save '" + c.image + "' -o '" + pdf +
                  "' --force --compression " + c.compression)
                  .status,
              0);
    // Each case has an output folder of its own, so a 7.bin written by an earlier case cannot be
    // mistaken for one of this case.
    const std::string out = scratch_.file(std::string("own-") + c.compression);
    Outcome result = streams("'" + pdf + "' --out '" + out + "'");
    ASSERT_EQ(result.status, 0);
    // The image is object 7 of a page group.
    Listed image = listing(result.out)[7];
    EXPECT_EQ(image.filters, c.filters) << result.out;
    EXPECT_EQ(image.result, c.result);
    const std::string written = out + "/7.bin";
    if (std::string(c.result) == "decoded") {
      const std::string samples = samplesOf(test::readText(c.image));
      EXPECT_EQ(image.decoded, static_cast<long>(samples.size()));
      EXPECT_EQ(test::readText(written), samples);
      if (qpdf) {
        EXPECT_EQ(test::readText(written), run("qpdf --show-object=7 --filtered-stream-data '" + pdf + "'").out);
      }
    } else {
      EXPECT_EQ(image.decoded, -1);
      EXPECT_FALSE(std::ifstream(written).good());
    }
  }
}

// The command on the main thread of a process whose stack may grow to
// 256 KB: every object of each file is listed.
TEST_F(StreamsCommandTest, HostileFilesOnASmallStack) {
  // ulimit -s takes kilobytes, the constant is in bytes.
  const std::string limit = std::to_string(test::kSmallStack / 1024);
  for (const test::HostilePdf& hostile : test::hostilePdfs()) {
    SCOPED_TRACE(hostile.name);
    const std::string path = scratch_.write("hostile.pdf", hostile.bytes);
    // The limit is set in the shell that popen starts, so the test process keeps its own stack.
    // exec puts the command in the shell's place under that limit, and a stack overflow then shows
    // as a signal, which run reports as -1.
    Outcome result = run("ulimit -s " + limit + " && exec '" + test::binPath("pdffilter") + "' streams '" + path + "'");
    ASSERT_EQ(result.status, 0);
    if (std::string(hostile.name) == "long filter chain") {
      Listed chain = listing(result.out)[4];
      EXPECT_EQ(chain.result, "not decoded (more than 25 filters)");
      // The listing shortens a very long chain but still gives its full count.
      EXPECT_NE(chain.filters.find("... (1000000 filters)"), std::string::npos);
    }
  }
}

// Status 2 stands for a command line that is incomplete or not understood, status 1 for a proper
// request that could not be carried out.
TEST_F(StreamsCommandTest, RefusesWhatItCannotDo) {
  EXPECT_EQ(streams("").status, 2);
  EXPECT_EQ(streams("'" + file_ + "' --object").status, 2);
  EXPECT_EQ(streams("'" + file_ + "' --object x").status, 2);
  EXPECT_EQ(streams("'" + file_ + "' --bogus").status, 2);
  EXPECT_EQ(streams("'" + scratch_.file("missing.pdf") + "'").status, 1);
  // Object 2 is a dictionary, 99 does not exist.
  EXPECT_EQ(streams("'" + file_ + "' --object 2").status, 1);
  EXPECT_EQ(streams("'" + file_ + "' --object 99").status, 1);
  EXPECT_EQ(streams("--help").status, 0);
}

}  // namespace
}  // namespace pdffilter
