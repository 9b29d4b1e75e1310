#pragma once

// The independent decoders the encoder tests compare against: Ghostscript's
// PostScript filters, libtiff's tools on a TIFF the test wraps around raw
// fax data, and Ghostscript rendering of a page.
#include <cstdint>
#include <string>
#include <vector>

namespace pdffilter::test {

// Runs a shell command quietly; true when it exited with 0.
bool runCommand(const std::string& command);

// Decodes bytes through a Ghostscript filter: `filter` is PostScript that
// turns the source file on the stack into the decoding filter, e.g.
// "<< /K -1 /Columns 8 >> /CCITTFaxDecode filter".  Fails the test when
// Ghostscript fails.
std::vector<std::uint8_t> ghostscriptDecode(const std::vector<std::uint8_t>& coded, const std::string& filter);

// Raw CCITT data in a TIFF of one strip (compression 3 with the T4Options
// word, or 4), white as 0, made uncompressed by tiffcp: the rows, (width +
// 7) / 8 bytes each, 1 for black.  Fails the test when libtiff refuses it.
std::vector<std::uint8_t> libtiffDecode(const std::vector<std::uint8_t>& coded, std::int32_t width, std::int32_t height,
                                        std::int32_t compression, std::uint32_t t4Options);

// Whether qpdf --check passes the file (with the password, when given).
bool qpdfAccepts(const std::string& pdf, const std::string& password = "");
// The stored data of a stream object, decrypted, as qpdf gives it; empty
// when qpdf fails.
std::vector<std::uint8_t> qpdfStreamData(const std::string& pdf, int object, const std::string& password = "");
// The first page rendered by Ghostscript at 72 dpi as a PPM file; false
// when Ghostscript fails or runs for more than two minutes.
bool renderPage(const std::string& pdf, const std::string& password, const std::string& ppm);

// Text set by Ghostscript at a resolution onto a letter page: the path of a
// PBM file (made once per resolution and kept).
std::string renderedTextPage(int dpi);

}  // namespace pdffilter::test
