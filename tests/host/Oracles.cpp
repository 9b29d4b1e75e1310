/*
 * Runs Ghostscript, tiffcp and qpdf through the shell, so that encoded output is judged by
 * separate programs. Data travels in files: the two decoders write their input into a scratch
 * folder, start the program with runCommand and read the result back before the folder leaves
 * scope. Raw fax data has no header of its own, so faxTiff wraps it in a TIFF for tiffcp and
 * tiffStrips unpacks what comes back.
 */
#include "host/Oracles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "support/HostFiles.h"
#include "support/TestPaths.h"

namespace pdffilter::test {

namespace {

// Low byte first, as the II mark at the start of the TIFF promises: 0x0124 goes out as 24 01.
void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// at() throws std::out_of_range when an offset in the TIFF points past its end, instead of reading
// beyond the vector.
std::uint32_t get16(const std::vector<std::uint8_t>& in, std::size_t at) { return in.at(at) | in.at(at + 1) << 8; }

std::uint32_t get32(const std::vector<std::uint8_t>& in, std::size_t at) {
  return get16(in, at) | get16(in, at + 2) << 16;
}

// One strip of 1-bit, white-is-zero CCITT data.
std::vector<std::uint8_t> faxTiff(const std::vector<std::uint8_t>& coded, std::uint32_t width, std::uint32_t height,
                                  std::uint32_t compression, std::uint32_t t4Options) {
  struct Entry {
    std::uint16_t tag, type;
    std::uint32_t value;
  };
  const std::uint32_t entries = 11;
  // Header of 8 bytes, entry count of 2, 11 entries of 12 and a next-directory offset of 4: the
  // strip starts at 146.
  const std::uint32_t dataOffset = 8 + 2 + entries * 12 + 4;
  // TIFF wants the entries in ascending tag order, and their number must match `entries`, which
  // also fixes dataOffset. Tags 292 and 293 both lie between 279 and 296, so either choice keeps
  // the order.
  const Entry table[entries] = {
      {256, 4, width},
      {257, 4, height},
      {258, 3, 1},
      {259, 3, compression},
      {262, 3, 0},
      {273, 4, dataOffset},
      {277, 3, 1},
      {278, 4, height},
      {279, 4, static_cast<std::uint32_t>(coded.size())},
      {compression == 3 ? std::uint16_t{292} : std::uint16_t{293}, 4, compression == 3 ? t4Options : 0},
      {296, 3, 1},
  };
  std::vector<std::uint8_t> out = {'I', 'I', 42, 0};
  put32(out, 8);
  put16(out, entries);
  for (const Entry& e : table) {
    put16(out, e.tag);
    put16(out, e.type);
    put32(out, 1);
    // A 16-bit value takes the first half of the 4-byte field; zeros fill the rest, so that the
    // entry stays 12 bytes long.
    if (e.type == 3) {
      put16(out, e.value);
      put16(out, 0);
    } else {
      put32(out, e.value);
    }
  }
  put32(out, 0);
  out.insert(out.end(), coded.begin(), coded.end());
  return out;
}

// The strips of an uncompressed little-endian TIFF, joined.
std::vector<std::uint8_t> tiffStrips(const std::vector<std::uint8_t>& tiff) {
  EXPECT_TRUE(tiff.size() > 8 && tiff[0] == 'I' && tiff[1] == 'I');
  if (tiff.size() <= 8 || tiff[0] != 'I') return {};
  std::size_t ifd = get32(tiff, 4);
  std::uint32_t count = get16(tiff, ifd);
  std::vector<std::uint32_t> offsets, sizes;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::size_t entry = ifd + 2 + 12 * i;
    std::uint32_t tag = get16(tiff, entry), type = get16(tiff, entry + 2), n = get32(tiff, entry + 4);
    if (tag != 273 && tag != 279) continue;
    std::size_t width = type == 3 ? 2 : 4;
    // Values that fit in 4 bytes sit in the entry itself, longer lists at the offset it holds: two
    // 16-bit values are inline, three (6 bytes) are not.
    std::size_t at = n * width <= 4 ? entry + 8 : get32(tiff, entry + 8);
    std::vector<std::uint32_t>& values = tag == 273 ? offsets : sizes;
    for (std::uint32_t k = 0; k < n; ++k)
      values.push_back(type == 3 ? get16(tiff, at + 2 * k) : get32(tiff, at + 4 * k));
  }
  std::vector<std::uint8_t> data;
  for (std::size_t k = 0; k < offsets.size() && k < sizes.size(); ++k) {
    data.insert(data.end(), tiff.begin() + offsets[k], tiff.begin() + offsets[k] + sizes[k]);
  }
  return data;
}

}  // namespace

bool runCommand(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

std::vector<std::uint8_t> ghostscriptDecode(const std::vector<std::uint8_t>& coded, const std::string& filter) {
  ScratchFolder scratch;
  const std::string& folder = scratch.path();
  writeWholeFile(folder + "/in.bin", coded);
  // readstring leaves the piece read and a flag that turns false at the end of the data. The piece
  // is written before the flag is tested, so a short last one is kept: 70000 bytes come as 65536
  // and then 4464.
  std::string script = "/source (" + folder + "/in.bin) (r) file def\n/sink (" + folder +
                       "/out.bin) (w) file def\n/decoded source " + filter +
                       " def\n/buffer 65536 string def\n"
                       "{ decoded buffer readstring exch sink exch writestring not { exit } if } loop\n"
                       "sink closefile\n";
  writeWholeFile(folder + "/decode.ps", bytesOf(script));
  // The script opens files by name, which -dNOSAFER permits.
  bool ran = runCommand("timeout 120 gs -q -dNODISPLAY -dNOSAFER -dBATCH -dNOPAUSE '" + folder + "/decode.ps'");
  EXPECT_TRUE(ran) << "Ghostscript failed on " << filter;
  return ran ? readWholeFile(folder + "/out.bin") : std::vector<std::uint8_t>{};
}

std::vector<std::uint8_t> libtiffDecode(const std::vector<std::uint8_t>& coded, std::int32_t width, std::int32_t height,
                                        std::int32_t compression, std::uint32_t t4Options) {
  ScratchFolder scratch;
  const std::string& folder = scratch.path();
  writeWholeFile(folder + "/fax.tif",
                 faxTiff(coded, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                         static_cast<std::uint32_t>(compression), t4Options));
  bool ran = runCommand("tiffcp -c none -r " + std::to_string(height) + " '" + folder + "/fax.tif' '" + folder +
                        "/plain.tif'");
  EXPECT_TRUE(ran) << "tiffcp refused the fax data";
  return ran ? tiffStrips(readWholeFile(folder + "/plain.tif")) : std::vector<std::uint8_t>{};
}

bool qpdfAccepts(const std::string& pdf, const std::string& password) {
  std::string option = password.empty() ? "" : "--password='" + password + "' ";
  // qpdf also exits with a non-zero status for warnings, so a file that it reads only with
  // warnings is not accepted.
  return runCommand("qpdf --check " + option + "'" + pdf + "'");
}

std::vector<std::uint8_t> qpdfStreamData(const std::string& pdf, int object, const std::string& password) {
  std::string option = password.empty() ? "" : "--password='" + password + "' ";
  std::string out = pdf + ".stream";
  // The parentheses keep this redirection apart from the one runCommand appends; without them the
  // later one would win and send the bytes to /dev/null.
  if (!runCommand("(qpdf " + option + "--show-object=" + std::to_string(object) + " --raw-stream-data '" + pdf +
                  "' > '" + out + "')")) {
    return {};
  }
  std::vector<std::uint8_t> data = readWholeFile(out);
  std::remove(out.c_str());
  return data;
}

bool renderPage(const std::string& pdf, const std::string& password, const std::string& ppm) {
  std::string option = password.empty() ? "" : "-sPDFPassword='" + password + "' ";
  return runCommand("timeout 120 gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw -r72 " + option + "-o '" + ppm +
                    "' '" + pdf + "' </dev/null");
}

std::string renderedTextPage(int dpi) {
  // Rendered once per resolution; the folder goes when the tests end.
  struct Pages {
    ScratchFolder folder;
    std::map<int, std::string> paths;
  };
  static std::mutex lock;
  static Pages pages;
  // Held through the rendering, so that a second caller for the same resolution waits and then
  // finds the path in the map.
  std::lock_guard<std::mutex> guard(lock);
  auto found = pages.paths.find(dpi);
  if (found != pages.paths.end()) return found->second;
  std::string path = pages.folder.file("text" + std::to_string(dpi) + ".pbm");
  EXPECT_TRUE(runCommand("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pbmraw -r" + std::to_string(dpi) +
                         " -sOutputFile='" + path + "' '" + fixturePath("compress/textpage.ps") + "'"));
  pages.paths[dpi] = path;
  return path;
}

}  // namespace pdffilter::test
