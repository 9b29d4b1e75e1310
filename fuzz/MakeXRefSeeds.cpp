// Writes seed files of the cross-reference forms into a folder: cross-
// reference streams of every row shape, object streams, chains that mix
// classic sections and streams, a hybrid file whose classic section names a
// hidden stream (XRefStm), and damaged copies that only a rebuild reads.
// The make-corpus script encrypts some of them with qpdf.
#include <cstdio>
#include <string>

#include "pdfread/PdfFileBuilder.h"

using pdffilter::test::PdfFileBuilder;
using pdffilter::test::XRefStreamShape;

namespace {

// A catalog and a page in an object stream, a page content stream direct.
std::string storedFile(const XRefStreamShape& shape) {
  PdfFileBuilder b("%PDF-1.5\n");
  b.stored(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.stored(2, "<< /Type /Pages /Count 1 /Kids [3 0 R] /MediaBox [0 0 200 300] >>");
  b.stored(3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Rotate 90 >>");
  b.streamObject(4, "<<", "0 0 m 100 100 l S\n", true);
  b.objectStream(5);
  b.xrefStream(6, "/Size 7 /Root 1 0 R", shape);
  return b.bytes();
}

// A classic file updated by a stream section, and a stream file updated by
// a classic one.
std::string chainedFile(bool classicFirst) {
  PdfFileBuilder b("%PDF-1.5\n");
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.object(2, "<< /Type /Pages /Count 1 /Kids [3 0 R] /MediaBox [0 0 612 792] >>");
  std::size_t first;
  if (classicFirst) {
    b.object(3, "<< /Type /Page /Parent 2 0 R >>");
    first = b.section("/Size 4 /Root 1 0 R");
    b.stored(3, "<< /Type /Page /Parent 2 0 R /CropBox [10 10 300 400] >>");
    b.objectStream(4);
    b.xrefStream(5, "/Size 6 /Root 1 0 R /Prev " + std::to_string(first));
  } else {
    b.stored(3, "<< /Type /Page /Parent 2 0 R >>");
    b.objectStream(4);
    first = b.xrefStream(5, "/Size 6 /Root 1 0 R");
    b.object(3, "<< /Type /Page /Parent 2 0 R /Rotate 270 >>");
    b.section("/Size 6 /Root 1 0 R /Prev " + std::to_string(first));
  }
  return b.bytes();
}

// Pages 3 and 4 free in the classic section, stored in object stream 5 by
// the hidden stream 6 that the trailer's XRefStm names.
std::string hybridFile() {
  PdfFileBuilder b("%PDF-1.5\n");
  b.stored(3, "<< /Type /Page /Parent 2 0 R >>");
  b.stored(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>");
  const std::size_t objectStream = b.objectStream(5);
  const std::size_t hidden = b.xrefStream(6, "/Size 7", {}, false);
  const std::size_t one = b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  const std::size_t two = b.object(2, "<< /Type /Pages /Count 2 /Kids [3 0 R 4 0 R] /MediaBox [0 0 612 792] >>");
  const std::size_t at = b.size();
  const std::string entries = PdfFileBuilder::entry(0, 65535, 'f') + PdfFileBuilder::entry(one, 0, 'n') +
                              PdfFileBuilder::entry(two, 0, 'n') + PdfFileBuilder::entry(0, 1, 'f') +
                              PdfFileBuilder::entry(0, 1, 'f') + PdfFileBuilder::entry(objectStream, 0, 'n') +
                              PdfFileBuilder::entry(hidden, 0, 'n');
  b.raw("xref\n0 7\n" + entries + "trailer\n<< /Size 7 /Root 1 0 R /XRefStm " + std::to_string(hidden) +
        " >>\nstartxref\n" + std::to_string(at) + "\n%%EOF\n");
  return b.bytes();
}

bool write(const std::string& folder, const std::string& name, const std::string& bytes) {
  const std::string path = folder + "/" + name;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  const struct {
    const char* name;
    XRefStreamShape shape;
  } shapes[] = {
      {"xref-png-rows.pdf", {{1, 4, 2}, true, true, true}},
      {"xref-wide-fields.pdf", {{1, 8, 8}, true, true, true}},
      {"xref-no-index.pdf", {{1, 3, 1}, true, false, false}},
      {"xref-plain-rows.pdf", {{1, 2, 2}, false, false, true}},
      {"xref-no-type-field.pdf", {{0, 4, 1}, true, true, true}},
  };
  bool ok = true;
  std::string good;
  for (const auto& s : shapes) {
    const std::string bytes = storedFile(s.shape);
    if (good.empty()) good = bytes;
    ok = write(folder, s.name, bytes) && ok;
  }
  ok = write(folder, "xref-classic-then-stream.pdf", chainedFile(true)) && ok;
  ok = write(folder, "xref-stream-then-classic.pdf", chainedFile(false)) && ok;
  ok = write(folder, "xref-hybrid.pdf", hybridFile()) && ok;
  // Damaged: the rebuild finds the objects, the object stream and the
  // cross-reference stream's dictionary as the trailer.
  const std::size_t at = good.rfind("startxref");
  ok = write(folder, "xref-rebuild-no-startxref.pdf", good.substr(0, at)) && ok;
  ok = write(folder, "xref-rebuild-bad-startxref.pdf", good.substr(0, at) + "startxref\n17\n%%EOF\n") && ok;
  return ok ? 0 : 1;
}
