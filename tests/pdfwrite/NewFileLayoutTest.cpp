/*
 * Saves small images as new files through the harness and compares the bytes on disk with literal
 * text or with offsets found by searching the file itself. The first test fixes the plain layout:
 * the writer block, ten objects, the cross-reference table and the trailer. The encrypted one
 * shows what shifts when object 4 becomes the encryption dictionary. The last two cover the
 * escaping of the owner value, which is unescaped and compared with one computed separately, and
 * saving over a longer file.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pdfwrite/SaveHarness.h"
#include "pdfwrite/SecurityHandler.h"
#include "pdfwrite/WriterBlock.h"
#include "support/HostFiles.h"

namespace pdffilter {
namespace {

using test::objectOffset;
using test::objectText;
using test::SaveHarness;

// The offset must have four bytes after it in the file, so the tests call this on complete saved
// files.
std::int32_t fieldAt(const std::string& file, std::size_t offset) {
  return decodeInt32(reinterpret_cast<const std::uint8_t*>(file.data() + offset));
}

TEST(NewFileLayout, UnencryptedFileByteForByte) {
  SaveHarness save(test::makeImage(5, 3, 8));
  ASSERT_EQ(save.save(), 1);
  const std::string file = save.file();

  EXPECT_EQ(file.substr(0, WriterBlock::kSignatureSize), "%PDF-1.2\n%dhi9hklfrp25\n");
  const std::size_t pages = file.find("3 0 obj\n");
  EXPECT_EQ(fieldAt(file, WriterBlock::kPagesOffsetAt), static_cast<std::int32_t>(pages));
  EXPECT_EQ(fieldAt(file, WriterBlock::kLastGroupBaseAt), 4);
  EXPECT_EQ(fieldAt(file, WriterBlock::kObjectCountAt), 11);
  EXPECT_EQ(fieldAt(file, WriterBlock::kFileLengthAt), static_cast<std::int32_t>(file.size()));
  EXPECT_EQ(file[39], '\n');
  EXPECT_EQ(file.substr(WriterBlock::kSize, 34), "1 0 obj\n<<\n/Producer ()\n>>\nendobj\n");
  EXPECT_EQ(objectText(file, 2), "2 0 obj\n<<\n/Type /Catalog\n/Pages 3 0 R\n>>\nendobj\n");
  EXPECT_EQ(objectText(file, 3), "3 0 obj\n<<\n/Type /Pages\n/Count 1\n/Kids [4 0 R ]\n>>\nendobj\n");

  // Objects in file order.
  const std::vector<int> order = {1, 2, 4, 5, 6, 9, 10, 7, 8, 3};
  // File order is not number order: the colour table, 9 and 10, comes before the image, 7 and 8,
  // and the pages object comes last.
  for (std::size_t i = 1; i < order.size(); ++i) {
    EXPECT_LT(objectOffset(file, order[i - 1]), objectOffset(file, order[i])) << order[i];
  }
  EXPECT_EQ(objectOffset(file, 11), std::string::npos);

  // The table lists objects 0 to 10 in number order, 20 bytes each.
  const std::size_t xref = file.find("xref\n0 11\n0000000000 65535 f \n");
  ASSERT_NE(xref, std::string::npos);
  // Skips the 10 bytes of the two heading lines and the 20 of object 0's entry.
  std::size_t entry = xref + 10 + 20;
  for (int k = 1; k <= 10; ++k, entry += 20) {
    char expected[21];
    std::snprintf(expected, sizeof expected, "%010zu 00000 n \n", objectOffset(file, k));
    EXPECT_EQ(file.substr(entry, 20), expected) << k;
  }
  // After the loop, entry is just past the last row, so the trailer must start there and nothing
  // may follow %%EOF.
  EXPECT_EQ(file.substr(entry),
            "trailer\n<<\n/Size 11\n/Root 2 0 R\n/Info 1 0 R\n>>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n");
}

TEST(NewFileLayout, EncryptedFileAddsObject4AndTheIdentifier) {
  struct Case {
    bool use128;
    std::int32_t permissions;
    const char* header;
    const char* dictionaryTail;
  };
  // The permissions are combined with 0xFFFFF0C0: 0 gives that value alone, -3904, and 0xF3C fills
  // the remaining bits except the lowest two, giving 0xFFFFFFFC or -4.
  const Case cases[] = {
      {false, 0, "%PDF-1.2\n", ")\n/P -3904 /V 1 /Length 40\n>>\nendobj\n"},
      {true, 0xF3C, "%PDF-1.4\n", ")\n/P -4 /V 2 /Length 128\n>>\nendobj\n"},
  };
  for (const auto& c : cases) {
    SaveHarness save(test::makeImage(4, 4, 1));
    save.setPasswords("user", "owner", c.use128, c.permissions);
    ASSERT_EQ(save.save(), 1);
    const std::string file = save.file();
    EXPECT_EQ(file.substr(0, 9), c.header);
    EXPECT_EQ(fieldAt(file, WriterBlock::kLastGroupBaseAt), 5);
    EXPECT_EQ(fieldAt(file, WriterBlock::kObjectCountAt), 12);
    EXPECT_EQ(fieldAt(file, WriterBlock::kFileLengthAt), static_cast<std::int32_t>(file.size()));

    // The group moves up by one, to 5 to 11, and the dictionary is written last although its
    // number is low.
    const std::vector<int> order = {1, 2, 5, 6, 7, 10, 11, 8, 9, 3, 4};
    for (std::size_t i = 1; i < order.size(); ++i) {
      EXPECT_LT(objectOffset(file, order[i - 1]), objectOffset(file, order[i])) << order[i];
    }
    const std::string dictionary = objectText(file, 4);
    EXPECT_EQ(
        dictionary.rfind(std::string("4 0 obj\n<<\n/Filter /Standard\n/R ") + (c.use128 ? "3" : "2") + "\n/O (", 0),
        0u);
    EXPECT_NE(dictionary.find(")\n/U ("), std::string::npos);
    EXPECT_EQ(dictionary.substr(dictionary.size() - std::strlen(c.dictionaryTail)), c.dictionaryTail);

    EXPECT_NE(file.find("xref\n0 12\n"), std::string::npos);
    EXPECT_NE(file.find("trailer\n<<\n/Size 12\n/Root 2 0 R\n/Info 1 0 R\n/Encrypt 4 0 R\n"
                        "/ID[<5b2e91c4076ad318e24fb0397c851da6><00000000000000000000000000000000>]\n>>\n"
                        "startxref\n"),
              std::string::npos);
  }
}

// Undoes the string body escapes: backslash and r, and a backslash before
// any other byte.
std::string unescape(const std::string& body) {
  std::string out;
  for (std::size_t i = 0; i < body.size(); ++i) {
    // A backslash that ends the body has no byte after it and is kept as it is.
    if (body[i] == '\\' && i + 1 < body.size()) {
      ++i;
      out += body[i] == 'r' ? '\r' : body[i];
    } else {
      out += body[i];
    }
  }
  return out;
}

TEST(NewFileLayout, OwnerValueWithCarriageReturnAndLineFeed) {
  // A user password whose O holds both a carriage return and a line feed.
  std::string password;
  SecurityHandler security;
  // Stops at the first password that fits, which leaves its owner value in security for the final
  // comparison.
  for (int n = 0; n < 100000 && password.empty(); ++n) {
    std::string candidate = "p" + std::to_string(n);
    // There is no owner password, as in the save below, because both must arrive at the same owner
    // value.
    setUpSecurity(security, candidate.c_str(), nullptr, false, static_cast<std::int32_t>(0xFFFFF0C0u));
    std::string o(reinterpret_cast<char*>(security.ownerValue), 32);
    if (o.find('\r') != std::string::npos && o.find('\n') != std::string::npos) password = candidate;
  }
  ASSERT_FALSE(password.empty());
  SaveHarness save(test::makeImage(4, 4, 8));
  save.setPasswords(password.c_str(), nullptr);
  ASSERT_EQ(save.save(), 1);
  const std::string dictionary = objectText(save.file(), 4);
  const std::size_t begin = dictionary.find("/O (") + 4;
  const std::size_t end = dictionary.find(")\n/U (");
  const std::string body = dictionary.substr(begin, end - begin);
  // A reader takes a bare carriage return in a string as a line feed, so it must be escaped; a
  // line feed reads back unchanged and is left bare.
  EXPECT_EQ(body.find('\r'), std::string::npos);
  EXPECT_NE(body.find("\\r"), std::string::npos);
  EXPECT_NE(body.find('\n'), std::string::npos);
  EXPECT_EQ(unescape(body), std::string(reinterpret_cast<char*>(security.ownerValue), 32));
}

TEST(NewFileLayout, ReplacesALongerFileWhole) {
  SaveHarness save(test::makeImage(2, 2, 24));
  std::vector<std::uint8_t> old(200000, 'x');
  test::writeWholeFile(save.path(), old);
  ASSERT_EQ(save.save(), 1);
  const std::string file = save.file();
  // The old 200000 bytes would show here if the file were overwritten in place without being cut.
  EXPECT_LT(file.size(), 2000u);
  EXPECT_EQ(file.find('x' + std::string(10, 'x')), std::string::npos);
  EXPECT_EQ(file.substr(file.size() - 6), "%%EOF\n");
  EXPECT_EQ(fieldAt(file, WriterBlock::kFileLengthAt), static_cast<std::int32_t>(file.size()));
}

}  // namespace
}  // namespace pdffilter
