#pragma once

// Writes small PDF files for the reader's tests: objects in order, a
// classic cross-reference section with their real offsets, a trailer.
#include <cstdio>
#include <string>
#include <vector>

namespace pdffilter::test {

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
  std::string bytes_;
  std::vector<Placed> offsets_;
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

}  // namespace pdffilter::test
