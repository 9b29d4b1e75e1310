// Objects loaded in the middle of another object's parse (a stream's
// indirect filter parameters) nest only XRefTable::kNestedLoadNesting deep,
// and an object refused for it is whole when loaded on its own.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "pdfread/OpenTable.h"
#include "pdfread/PdfDict.h"
#include "pdfread/PdfFileBuilder.h"
#include "pdfread/PdfObject.h"
#include "pdfread/XRefTable.h"
#include "pdfread/streams/PdfStream.h"

namespace pdffilter {
namespace {

std::string nested(int depth) {
  return std::string(static_cast<std::size_t>(depth), '[') + "1" + std::string(static_cast<std::size_t>(depth), ']');
}

TEST(NestedLoad, ParametersLoadedInsideAParseNestOnlySoDeep) {
  // Two rows of four bytes, PNG Up: the second row repeats the first.
  const std::string rows("\x02\x01\x02\x03\x04\x02\x00\x00\x00\x00", 10);
  const std::string data = test::PdfFileBuilder::compress(rows);
  const int most = XRefTable::kNestedLoadNesting;
  test::PdfFileBuilder b;
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.object(2, "<< /Type /Pages /Count 0 /Kids [] >>");
  // The parameters dictionary holds arrays nested to its limit, and one
  // deeper.
  for (int num : {4, 5}) {
    b.object(num, "<< /Length " + std::to_string(data.size()) + " /Filter /FlateDecode /DecodeParms " +
                      std::to_string(num + 2) + " 0 R >>\nstream\n" + data + "\nendstream");
  }
  b.object(6, "<< /Predictor 12 /Columns 4 /Deep " + nested(most - 1) + " >>");
  b.object(7, "<< /Predictor 12 /Columns 4 /Deep " + nested(most) + " >>");
  b.section("/Size 8 /Root 1 0 R");
  test::OpenTable table(b.bytes());

  auto decoded = [&](int num) {
    PdfObject stream = table->loadObject(num, 0);
    EXPECT_TRUE(stream.isStream());
    std::string out;
    if (!stream.isStream()) return out;
    stream.stream()->restart();
    for (int c; (c = stream.stream()->readByte()) >= 0;) out.push_back(static_cast<char>(c));
    return out;
  };
  EXPECT_EQ(decoded(4), std::string("\x01\x02\x03\x04\x01\x02\x03\x04", 8));
  // Too deep to be parameters there: the data is inflated, not predicted.
  EXPECT_EQ(decoded(5), rows);

  // On its own the same object is whole, not the refusal kept.
  for (int num : {6, 7}) {
    PdfObject parameters = table->loadObject(num, 0);
    ASSERT_TRUE(parameters.isDict()) << num;
    PdfObject predictor = parameters.dict()->find("Predictor");
    EXPECT_TRUE(predictor.isInt() && predictor.integer() == 12) << num;
  }
}

}  // namespace
}  // namespace pdffilter
