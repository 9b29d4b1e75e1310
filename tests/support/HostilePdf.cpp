/*
 * Builds PDF files in which one construct is repeated as often as the caller asks. Each builder
 * lays out the catalog and page tree, by onePage or by its own loop, adds its objects, and closes
 * with a section whose Size is the highest object number plus one. The repetition is done by
 * loops, so making a deep file takes no deep stack here.
 */
#include "support/HostilePdf.h"

#include "pdfread/PdfFileBuilder.h"

namespace pdffilter::test {

namespace {

// times must not be negative: the cast would turn it into a huge reserve.
std::string repeated(const std::string& text, int times) {
  std::string out;
  out.reserve(text.size() * static_cast<std::size_t>(times));
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

std::string reference(int num) { return std::to_string(num) + " 0 R"; }

// Catalog 1, Pages 2 with page 3 of the given entries; objects from 4 on
// are the caller's.
PdfFileBuilder onePage(const std::string& pageEntries) {
  PdfFileBuilder b;
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.object(2, "<< /Type /Pages /Count 1 /Kids [3 0 R] >>");
  b.object(3, "<< /Type /Page /Parent 2 0 R " + pageEntries + " >>");
  return b;
}

}  // namespace

std::string longFilterChainPdf(int stages) {
  PdfFileBuilder b = onePage("/MediaBox 4 0 R /Contents 4 0 R");
  // This is ASCIIHex for the single byte "A", so Length is 3 and the file's size comes from the
  // filter array.
  const std::string data = "41>";
  b.object(4, "<< /Length " + std::to_string(data.size()) + " /Filter [" + repeated("/AHx ", stages) +
                  "] >>\nstream\n" + data + "\nendstream");
  b.section("/Size 5 /Root 1 0 R");
  return b.bytes();
}

std::string nestedContainersPdf(int depth) {
  // Depth 2 gives "[[]]" here and "<< /A << /A 1 >> >>" below.
  const std::string arrays = repeated("[", depth) + repeated("]", depth);
  const std::string dictionaries = repeated("<< /A ", depth) + "1" + repeated(" >>", depth);
  PdfFileBuilder b = onePage("/MediaBox " + arrays + " /Resources " + dictionaries);
  b.object(4, arrays);
  b.object(5, dictionaries);
  b.object(6, "<< /Length 3 /DecodeParms " + arrays + " /Filter " + dictionaries + " >>\nstream\nabc\nendstream");
  b.section("/Size 7 /Root 1 0 R");
  return b.bytes();
}

std::string deepPageTreePdf(int depth) {
  PdfFileBuilder b;
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  // Nodes run from 2 to page - 1: depth 3 makes nodes 2, 3 and 4, page 5 and Size 6. The depth
  // must be at least 1, or object 2, the catalog's Pages, would be the page itself.
  const int page = 2 + depth;
  for (int node = 2; node < page; ++node) {
    b.object(node, "<< /Type /Pages /Count 1 /Kids [" + reference(node + 1) +
                       "] /MediaBox [0 0 300 400] /Rotate 90 /Resources << /ProcSet [/PDF] >> >>");
  }
  b.object(page, "<< /Type /Page /Parent " + reference(page - 1) + " >>");
  b.section("/Size " + std::to_string(page + 1) + " /Root 1 0 R");
  return b.bytes();
}

std::string indirectLengthsPdf(int count) { return nestedIndirectLengthsPdf(count, 0); }

std::string nestedIndirectLengthsPdf(int count, int depth) {
  PdfFileBuilder b = onePage("/MediaBox 4 0 R");
  const std::string open = repeated("[", depth);
  const std::string close = repeated("]", depth);
  // With count 3, object 4 takes its Length from 5, 5 from 6, and 6 is the plain number 3, the
  // size of "abc". Count 1 leaves object 4 as that number alone.
  const int last = 4 + count - 1;
  for (int num = 4; num < last; ++num) {
    b.object(num, open + "<< /Length " + reference(num + 1) + " >>\nstream\nabc\nendstream" + close);
  }
  b.object(last, "3");
  b.section("/Size " + std::to_string(last + 1) + " /Root 1 0 R");
  return b.bytes();
}

// Every file is built in full on each call; the first one's filter array alone takes 5 bytes a
// stage, about 5 MB.
std::vector<HostilePdf> hostilePdfs() {
  return {
      {"long filter chain", longFilterChainPdf(1'000'000)},
      {"nested containers", nestedContainersPdf(100'000)},
      {"deep page tree", deepPageTreePdf(100'000)},
      {"indirect lengths", indirectLengthsPdf(100'000)},
      {"nested indirect lengths", nestedIndirectLengthsPdf(1'000, 99)},
  };
}

}  // namespace pdffilter::test
