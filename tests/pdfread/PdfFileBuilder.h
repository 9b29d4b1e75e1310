#pragma once

// Writes small PDF files for the reader's tests: objects in order, a
// classic cross-reference section with their real offsets, a trailer; or
// objects kept in object streams and cross-reference streams that list
// them.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace pdffilter::test {

// How a cross-reference stream is written.
struct XRefStreamShape {
  std::array<int, 3> widths{1, 4, 2};
  bool deflate = true;
  bool predictor = true;  // PNG Up rows under the deflate
  bool index = true;      // an Index of the numbers listed, else none ([0 Size])
};

class PdfFileBuilder {
 public:
  explicit PdfFileBuilder(std::string header = "%PDF-1.4\n") : bytes_(std::move(header)) {}

  // Appends "num gen obj\n<body>\nendobj\n" and returns its offset.
  std::size_t object(int num, const std::string& body, int gen = 0) {
    std::size_t offset = bytes_.size();
    offsets_.push_back({num, gen, offset});
    bytes_ += std::to_string(num) + " " + std::to_string(gen) + " obj\n" + body + "\nendobj\n";
    return offset;
  }
  void raw(const std::string& text) { bytes_ += text; }
  std::size_t size() const { return bytes_.size(); }

  // One section listing every object added since the last section (and the
  // free head when first), numbered in one subsection per object; then the
  // trailer dictionary's entries and startxref.
  std::size_t section(const std::string& trailerEntries, const char* lineEnd = " \n") {
    std::size_t at = bytes_.size();
    bytes_ += "xref\n";
    if (!wroteFreeHead_) {
      bytes_ += "0 1\n" + entry(0, 65535, 'f', lineEnd);
      wroteFreeHead_ = true;
    }
    for (const auto& o : offsets_) {
      bytes_ += std::to_string(o.num) + " 1\n" + entry(o.offset, o.gen, 'n', lineEnd);
    }
    offsets_.clear();
    bytes_ += "trailer\n<< " + trailerEntries + " >>\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
    return at;
  }

  // An object kept for the next object stream instead of the file.
  void stored(int num, const std::string& body) { pending_.push_back({num, body}); }

  // Object num: an object stream of the objects stored since the last one,
  // deflated unless told otherwise.  extra goes into its dictionary.
  std::size_t objectStream(int num, bool deflate = true, const std::string& extra = "") {
    std::string list, bodies;
    for (std::size_t i = 0; i < pending_.size(); ++i) {
      list += std::to_string(pending_[i].num) + " " + std::to_string(bodies.size()) + " ";
      bodies += pending_[i].body + "\n";
      storedIn_[pending_[i].num] = {num, static_cast<int>(i)};
    }
    std::string data = list + bodies;
    std::string dict = "<< /Type /ObjStm /N " + std::to_string(pending_.size()) + " /First " +
                       std::to_string(list.size()) + " " + extra;
    pending_.clear();
    return streamObject(num, dict, data, deflate);
  }

  // A stream object whose Length is the data's; deflated data gets the
  // filter.
  std::size_t streamObject(int num, std::string dict, std::string data, bool deflate) {
    if (deflate) {
      data = compress(data);
      dict += " /Filter /FlateDecode";
    }
    return object(num, dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream");
  }

  // Object num: a cross-reference stream listing every object added (and
  // stored) since the last section, itself included, and the free head
  // when first; then startxref.  trailerEntries go into its dictionary.
  // A hidden section (one that a classic trailer's XRefStm names) is not
  // followed by startxref.
  std::size_t xrefStream(int num, const std::string& trailerEntries, const XRefStreamShape& shape = {},
                         bool closing = true) {
    std::size_t at = bytes_.size();
    struct Row {
      int type;
      std::size_t second;
      int third;
    };
    std::map<int, Row> rows;
    if (!wroteFreeHead_) rows[0] = {0, 0, 65535};
    wroteFreeHead_ = true;
    for (const auto& o : offsets_) rows[o.num] = {1, o.offset, o.gen};
    for (const auto& [n, where] : storedIn_) rows[n] = {2, static_cast<std::size_t>(where.first), where.second};
    rows[num] = {1, at, 0};
    offsets_.clear();
    storedIn_.clear();
    // Without an Index the rows run from 0 without a gap.
    if (!shape.index) {
      for (int n = 0; n < num; ++n) rows.emplace(n, Row{0, 0, 0});
    }

    std::string index;
    int runStart = -1, previous = -2;
    for (const auto& [n, row] : rows) {
      if (n != previous + 1) {
        if (runStart >= 0) index += std::to_string(runStart) + " " + std::to_string(previous - runStart + 1) + " ";
        runStart = n;
      }
      previous = n;
    }
    index += std::to_string(runStart) + " " + std::to_string(previous - runStart + 1);
    int width = shape.widths[0] + shape.widths[1] + shape.widths[2];
    std::string data, last(static_cast<std::size_t>(width), '\0');
    for (const auto& [n, row] : rows) {
      std::string bytes;
      auto put = [&](std::uint64_t value, int w) {
        for (int i = w - 1; i >= 0; --i) bytes += static_cast<char>(i < 8 ? (value >> (8 * i)) & 0xFF : 0);
      };
      put(static_cast<std::size_t>(row.type), shape.widths[0]);
      put(row.second, shape.widths[1]);
      put(static_cast<std::size_t>(row.third), shape.widths[2]);
      if (shape.predictor) {
        std::string up = "\x02";
        for (int i = 0; i < width; ++i) up += static_cast<char>(bytes[i] - last[i]);
        last = bytes;
        bytes = up;
      }
      data += bytes;
    }
    std::string dict = "<< /Type /XRef /W [" + std::to_string(shape.widths[0]) + " " + std::to_string(shape.widths[1]) +
                       " " + std::to_string(shape.widths[2]) + "] " + (shape.index ? "/Index [" + index + "] " : "") +
                       trailerEntries;
    if (shape.predictor) dict += " /DecodeParms << /Predictor 12 /Columns " + std::to_string(width) + " >>";
    streamObject(num, dict, data, shape.deflate);
    offsets_.clear();
    if (closing) bytes_ += "startxref\n" + std::to_string(at) + "\n%%EOF\n";
    return at;
  }

  static std::string compress(const std::string& data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    ::compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
               static_cast<uLong>(data.size()));
    out.resize(size);
    return out;
  }

  static std::string entry(std::size_t offset, int gen, char type, const char* lineEnd = " \n") {
    char text[32];
    std::snprintf(text, sizeof text, "%010zu %05d %c", offset, gen, type);
    return std::string(text) + lineEnd;
  }

  const std::string& bytes() const { return bytes_; }

 private:
  struct Placed {
    int num, gen;
    std::size_t offset;
  };
  struct Pending {
    int num;
    std::string body;
  };
  std::string bytes_;
  std::vector<Placed> offsets_;
  std::vector<Pending> pending_;
  std::map<int, std::pair<int, int>> storedIn_;  // number: stream, index
  bool wroteFreeHead_ = false;
};

// A catalog, a flat page tree of count pages of the given media box, and
// one section: the smallest usable file.
inline std::string simplePdf(int pages = 1, const std::string& pageEntries = "") {
  PdfFileBuilder b;
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(3 + i) + " 0 R ";
  b.object(2, "<< /Type /Pages /Count " + std::to_string(pages) + " /Kids [" + kids + "] >>");
  for (int i = 0; i < pages; ++i) b.object(3 + i, "<< /Type /Page /Parent 2 0 R " + pageEntries + " >>");
  b.section("/Size " + std::to_string(3 + pages) + " /Root 1 0 R");
  return b.bytes();
}

// A file past 2 or 4 GiB that costs no disk space: the header and the start
// of what the hole lies in, then a hole of zeros, then the rest with every
// offset counted past the hole.  Offsets are 64-bit in every build.
struct SparsePdf {
  // Where the hole lies: in a comment after the header, or in the data of
  // an image (object 9, which the first page's resources name).
  enum class Hole { InComment, InImage };
  // The cross-reference section: classic, or a stream with 5-byte offsets.
  enum class Section { Classic, Stream };

  std::string head;
  std::int64_t tailAt = 0;
  std::string tail;

  // Two pages of 300 x 400 and 500 x 200 points whose objects, section and
  // trailer start at tailAt; the first page draws a filled square.
  static SparsePdf twoPages(std::int64_t tailAt, Hole hole, Section section) {
    SparsePdf pdf;
    pdf.tailAt = tailAt;
    std::vector<std::pair<int, std::int64_t>> offsets;
    std::string& t = pdf.tail;
    if (hole == Hole::InComment) {
      pdf.head = "%PDF-1.5\n%";
      t = "\n";
    } else {
      pdf.head = "%PDF-1.5\n";
      offsets.push_back({9, static_cast<std::int64_t>(pdf.head.size())});
      const std::string dict =
          "9 0 obj\n<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 "
          "/ColorSpace /DeviceGray /Length ";
      // The data runs from after "stream\n" to the hole's end.
      std::int64_t start = static_cast<std::int64_t>(pdf.head.size() + dict.size()) + 20 + 11;
      std::string length = std::to_string(tailAt - start);
      length.resize(20, ' ');
      pdf.head += dict + length + " >>\nstream\n";
      t = "\nendstream\nendobj\n";
    }
    auto object = [&](int num, const std::string& body) {
      offsets.push_back({num, tailAt + static_cast<std::int64_t>(t.size())});
      t += std::to_string(num) + " 0 obj\n" + body + "\nendobj\n";
    };
    const std::string content = "0 0 1 rg 50 50 100 100 re f";
    object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    object(2, "<< /Type /Pages /Count 2 /Kids [3 0 R 4 0 R] >>");
    object(3, std::string("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Contents 5 0 R") +
                  (hole == Hole::InImage ? " /Resources << /XObject << /Im9 9 0 R >> >>" : "") + " >>");
    object(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 500 200] >>");
    object(5, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    std::sort(offsets.begin(), offsets.end());
    const std::int64_t xrefAt = tailAt + static_cast<std::int64_t>(t.size());
    const int size = offsets.back().first + 2;
    if (section == Section::Classic) {
      t += "xref\n0 1\n0000000000 65535 f \n";
      for (const auto& [num, offset] : offsets) {
        char line[48];
        std::snprintf(line, sizeof line, "%d 1\n%010lld 00000 n \n", num, static_cast<long long>(offset));
        t += line;
      }
      t += "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R >>\n";
    } else {
      offsets.push_back({size - 1, xrefAt});
      std::string rows;
      std::string index;
      for (const auto& [num, offset] : offsets) {
        rows += '\x01';
        for (int shift = 32; shift >= 0; shift -= 8) rows += static_cast<char>((offset >> shift) & 0xFF);
        rows += std::string(1, '\0');
        index += std::to_string(num) + " 1 ";
      }
      t += std::to_string(size - 1) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(size) +
           " /Root 1 0 R /W [1 5 1] " + "/Index [" + index + "] /Length " + std::to_string(rows.size()) +
           " >>\nstream\n" + rows + "\nendstream\nendobj\n";
    }
    t += "startxref\n" + std::to_string(xrefAt) + "\n%%EOF\n";
    return pdf;
  }
};

}  // namespace pdffilter::test
