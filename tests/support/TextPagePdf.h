#pragma once

// A one-page PDF file of text in fonts that are named, not embedded: what
// shows how the interpreter finds a font.  Header-only, for the tests and
// the benchmarks alike.
#include <cstdio>
#include <string>
#include <vector>

namespace pdffilter::test {

struct NamedFont {
  const char* subtype;   // TrueType or Type1
  const char* baseFont;  // the name the interpreter looks for
};

// The page's fonts are /F1, /F2, ... in the order given.
inline std::string textPagePdf(int widthPoints, int heightPoints, const std::string& content,
                               const std::vector<NamedFont>& fonts) {
  std::string resources;
  for (std::size_t i = 0; i < fonts.size(); ++i) {
    resources += "/F" + std::to_string(i + 1) + " " + std::to_string(i + 5) + " 0 R ";
  }
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(widthPoints) + " " +
          std::to_string(heightPoints) + "] /Resources << /Font << " + resources + ">> >> /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
  };
  for (const NamedFont& font : fonts) {
    objects.push_back(std::string("<< /Type /Font /Subtype /") + font.subtype + " /BaseFont /" + font.baseFont +
                      " /Encoding /WinAnsiEncoding >>");
  }
  std::string file = "%PDF-1.4\n";
  std::string offsets;
  int number = 1;
  for (const std::string& object : objects) {
    char entry[24];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", file.size());
    offsets += entry;
    file += std::to_string(number++) + " 0 obj\n" + object + "\nendobj\n";
  }
  const std::size_t xref = file.size();
  const std::string size = std::to_string(objects.size() + 1);
  file += "xref\n0 " + size + "\n0000000000 65535 f \n" + offsets + "trailer\n<< /Size " + size +
          " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return file;
}

}  // namespace pdffilter::test
