/*
 * Builds small page trees as PDF files, opens them through PdfDocument and compares the resulting
 * catalog with what the tree should give: page order and count, inherited attributes, refusal of
 * faulty trees, and the depth limit. TreeFile carries the shared work: a test hands it object
 * bodies, it writes them behind a fixed catalog and opens the file, and the test then reads the
 * document, the catalog or one page's attributes. Each TreeFile has its own folder and document,
 * so the cases share no state. The optional kept page lets the same trees run with a catalog that
 * holds a single page, whose result must match that of the full list.
 */
#include "pdfread/PdfCatalog.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pdfread/PageAttributes.h"
#include "pdfread/PdfDict.h"
#include "pdfread/PdfDocument.h"
#include "pdfread/PdfFileBuilder.h"
#include "pdfread/PdfPage.h"
#include "pdfread/PdfString.h"
#include "pdfread/XRefTable.h"
#include "support/TestPaths.h"

namespace pdffilter {
namespace {

using test::PdfFileBuilder;

// Opens a file made of a catalog (object 1) and the given objects, the root
// of the page tree being object 2; its catalog keeps the pages asked for.
class TreeFile {
 public:
  // Bodies are numbered from 2 in vector order, so a literal "3 0 R" in a test means the second
  // body. Inserting or removing a body shifts the later numbers, and the references must be
  // adjusted with it.
  explicit TreeFile(const std::vector<std::string>& objects, std::int32_t keptPage = PdfCatalog::kEveryPage) {
    PdfFileBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    int num = 2;
    for (const auto& body : objects) b.object(num++, body);
    // After the loop num is one past the highest object, which is what Size must hold: five bodies
    // take 2 to 6 and give Size 7.
    b.section("/Size " + std::to_string(num) + " /Root 1 0 R");
    path_ = files_.write("tree.pdf", b.bytes());
    document_ = std::make_unique<PdfDocument>(new PdfString(path_.c_str()), nullptr, nullptr, -1, 0, keptPage);
  }
  PdfDocument& document() { return *document_; }
  // The pointer is dereferenced unchecked, so this is for documents expected to open; check ok()
  // first.
  const PdfCatalog& catalog() { return *document_->catalog(); }
  const PageAttributes& page(int i) { return catalog().page(i).attributes(); }

 private:
  // Members are destroyed in reverse order, so the document goes before the folder object that its
  // file was written through.
  test::ScratchFolder files_;
  std::string path_;
  std::unique_ptr<PdfDocument> document_;
};

// The pages are objects 3, 5 and 6, in that order, because node 4 is descended into before its
// sibling 6 is reached. Page 5 takes its box from node 4, the nearest setter, and replaces the
// root's rotation with -90, normalised to 270.
TEST(PdfCatalog, WalksTheTreeInDocumentOrderWithInheritedAttributes) {
  TreeFile file({
      "<< /Type /Pages /Count 3 /Kids [3 0 R 4 0 R 6 0 R] /MediaBox [0 0 595.3 842] /Rotate 90 >>",
      "<< /Type /Page /Parent 2 0 R >>",
      "<< /Type /Pages /Kids [5 0 R] /MediaBox [10 20 30 40] /Resources << /Font << >> >> >>",
      "<< /Type /Page /Rotate -90 /CropBox [1 2 3 4] >>",
      "<< /Type /Page /MediaBox [0 0 /Wide 100] /Rotate 720 >>",
  });
  ASSERT_TRUE(file.document().ok());
  ASSERT_EQ(file.catalog().pageCount(), 3);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(file.catalog().page(i).number(), i);
  const PageAttributes& first = file.page(1);
  EXPECT_DOUBLE_EQ(first.mediaBox[2], 595.3);
  EXPECT_EQ(first.rotate, 90);
  // Only node 4 sets Resources, and page 3 is not below it.
  EXPECT_TRUE(first.resources.isNull());
  const PageAttributes& second = file.page(2);
  EXPECT_EQ(second.mediaBox[0], 10);
  EXPECT_EQ(second.mediaBox[3], 40);
  EXPECT_EQ(second.cropBox[2], 3);
  EXPECT_EQ(second.rotate, 270);
  EXPECT_TRUE(second.resources.isDict());
  const PageAttributes& third = file.page(3);
  // The value is the root's 595.3 and not node 4's 30: what a node sets must not leak to the
  // siblings after it.
  EXPECT_DOUBLE_EQ(third.mediaBox[2], 595.3);  // a name keeps the inherited x2
  EXPECT_EQ(third.mediaBox[3], 100);
  EXPECT_EQ(third.rotate, 0);
}

// Attributes set high in the tree reach a page through intermediate nodes
// that set nothing themselves: such a node passes on what it inherited.
TEST(PdfCatalog, AttributesReachPagesThroughBareIntermediateNodes) {
  // Each value checked differs from what a page without the entry would show, such as 612 by 792
  // for the box or 0 for the rotation, so an attribute lost on the way down cannot pass unnoticed.
  const std::string set = "/MediaBox [0 0 500 300] /CropBox [5 6 495 294] /Rotate -90 /Resources << /Font << >> >>";
  const std::string page = "<< /Type /Page >>";
  struct Case {
    const char* name;
    std::vector<std::string> objects;
  } cases[] = {
      {"on the root, one bare node",
       {"<< /Type /Pages /Count 1 /Kids [3 0 R] " + set + " >>", "<< /Type /Pages /Kids [4 0 R] >>", page}},
      {"on the root, two bare nodes",
       {"<< /Type /Pages /Count 1 /Kids [3 0 R] " + set + " >>", "<< /Type /Pages /Kids [4 0 R] >>",
        "<< /Type /Pages /Kids [5 0 R] >>", page}},
      {"on a node below a bare root, then a bare node",
       {"<< /Type /Pages /Count 1 /Kids [3 0 R] >>", "<< /Type /Pages /Kids [4 0 R] " + set + " >>",
        "<< /Type /Pages /Kids [5 0 R] >>", page}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TreeFile file(c.objects);
    ASSERT_TRUE(file.document().ok());
    ASSERT_EQ(file.catalog().pageCount(), 1);
    const PageAttributes& a = file.page(1);
    EXPECT_EQ(a.mediaBox[2], 500);
    EXPECT_EQ(a.mediaBox[3], 300);
    EXPECT_EQ(a.cropBox[0], 5);
    EXPECT_EQ(a.cropBox[1], 6);
    EXPECT_EQ(a.cropBox[2], 495);
    EXPECT_EQ(a.cropBox[3], 294);
    EXPECT_EQ(a.rotate, 270);
    EXPECT_TRUE(a.resources.isDict());
  }
}

// The angle is reduced modulo 360 into 0 to 359 without rounding to a quarter turn, so 45 stays 45
// and 450 gives 90. The lowest 32-bit integer leaves a remainder of -128, and adding 360 gives
// 232. A real number such as 90.0 is not taken and leaves the default 0.
TEST(PdfCatalog, RotationIsNormalisedAndDefaultsApply) {
  struct Case {
    const char* rotate;
    std::int32_t expected;
  } cases[] = {{"-90", 270}, {"720", 0}, {"45", 45}, {"450", 90}, {"-2147483648", 232}, {"90.0", 0}, {"", 0}};
  for (const auto& c : cases) {
    // An empty string leaves the Rotate key out altogether, which tests the default.
    std::string rotate = *c.rotate ? std::string("/Rotate ") + c.rotate : "";
    TreeFile file({"<< /Type /Pages /Count 1 /Kids [3 0 R] >>", "<< /Type /Page " + rotate + " >>"});
    ASSERT_TRUE(file.document().ok()) << c.rotate;
    EXPECT_EQ(file.page(1).rotate, c.expected) << c.rotate;
    EXPECT_EQ(file.page(1).mediaBox[2], 612);
    EXPECT_EQ(file.page(1).mediaBox[3], 792);
    // An absent crop box stays zero; it is not filled in from the media box.
    EXPECT_EQ(file.page(1).cropBox[2], 0);
  }
}

// Count says 3 but five kids are listed, and all five become pages. The capacity is compared
// exactly, so changing how the page list grows means changing the 35 as well.
TEST(PdfCatalog, CountOnlySizesTheFirstBlock) {
  TreeFile file({"<< /Type /Pages /Count 3 /Kids [3 0 R 3 0 R 3 0 R 3 0 R 3 0 R] >>", "<< /Type /Page >>"});
  ASSERT_TRUE(file.document().ok());
  EXPECT_EQ(file.catalog().pageCount(), 5);
  EXPECT_EQ(file.catalog().capacity(), 35);

  // The largest 32-bit Count must neither fail the document nor show up in the page count, which
  // comes from the one kid found.
  TreeFile huge({"<< /Type /Pages /Count 2147483647 /Kids [3 0 R] >>", "<< /Type /Page >>"});
  ASSERT_TRUE(huge.document().ok());
  EXPECT_EQ(huge.catalog().pageCount(), 1);
}

// The pages column matters only where ok is true. Two pairs mark the boundaries: a page may be
// listed twice, but an intermediate node reached twice is refused, even without a cycle; and a
// node with Kids may lack a Type, while a page may not.
TEST(PdfCatalog, StructuralFaultsMakeTheDocumentUnusable) {
  struct Case {
    const char* name;
    std::vector<std::string> objects;
    bool ok;
    std::int32_t pages;
  } cases[] = {
      {"empty Kids", {"<< /Type /Pages /Count 0 /Kids [] >>"}, true, 0},
      {"no Count", {"<< /Type /Pages /Kids [] >>"}, false, 0},
      {"Pages not a dictionary", {"[3 0 R]"}, false, 0},
      {"no Kids", {"<< /Type /Pages /Count 1 >>"}, false, 0},
      {"kid not a dictionary", {"<< /Type /Pages /Count 1 /Kids [7] >>"}, false, 0},
      {"kid missing", {"<< /Type /Pages /Count 1 /Kids [9 0 R] >>"}, false, 0},
      {"page without Type", {"<< /Type /Pages /Count 1 /Kids [3 0 R] >>", "<< /MediaBox [0 0 1 1] >>"}, false, 0},
      {"Contents a dictionary",
       {"<< /Type /Pages /Count 1 /Kids [3 0 R] >>", "<< /Type /Page /Contents << /Length 0 >> >>"},
       false,
       0},
      {"Annots a name", {"<< /Type /Pages /Count 1 /Kids [3 0 R] >>", "<< /Type /Page /Annots /None >>"}, false, 0},
      {"Contents an array",
       {"<< /Type /Pages /Count 1 /Kids [3 0 R] >>", "<< /Type /Page /Contents [4 0 R] /Annots 4 0 R >>", "1"},
       true,
       1},
      {"cycle to the root",
       {"<< /Type /Pages /Count 1 /Kids [3 0 R] >>", "<< /Type /Pages /Kids [2 0 R] >>"},
       false,
       0},
      {"node kid of itself",
       {"<< /Type /Pages /Count 1 /Kids [3 0 R] >>", "<< /Type /Pages /Kids [3 0 R 3 0 R] >>"},
       false,
       0},
      {"node shared by two parents",
       {"<< /Type /Pages /Count 2 /Kids [3 0 R 3 0 R] >>", "<< /Type /Pages /Kids [4 0 R] >>", "<< /Type /Page >>"},
       false,
       0},
      {"page repeated", {"<< /Type /Pages /Count 2 /Kids [3 0 R 3 0 R] >>", "<< /Type /Page >>"}, true, 2},
      {"direct intermediate node",
       {"<< /Type /Pages /Count 1 /Kids [<< /Kids [3 0 R] >>] >>", "<< /Type /Page >>"},
       true,
       1},
      {"fault after the first page",
       {"<< /Type /Pages /Count 2 /Kids [3 0 R 4 0 R] >>", "<< /Type /Page >>", "<< /Type /Page /Contents << >> >>"},
       false,
       0},
      {"fault in a node after the first page",
       {"<< /Type /Pages /Count 2 /Kids [3 0 R 4 0 R] >>", "<< /Type /Page >>", "<< /Type /Pages >>"},
       false,
       0},
  };
  // Keeping one page still checks the whole tree.
  for (std::int32_t kept : {PdfCatalog::kEveryPage, 1}) {
    for (const auto& c : cases) {
      // With page 1 kept, the last two cases meet their fault after the wanted page has been read,
      // so a walk that stopped early would wrongly accept them.
      TreeFile file(c.objects, kept);
      EXPECT_EQ(file.document().ok(), c.ok) << c.name << ", kept " << kept;
      if (c.ok) {
        // The count covers the whole tree even when one page is kept: the repeated page gives 2 in
        // both rounds.
        EXPECT_EQ(file.catalog().pageCount(), c.pages) << c.name << ", kept " << kept;
      }
    }
  }
}

// The page a catalog keeps has the attributes the whole list gives it: the
// page asked for, or the last when there are fewer.
TEST(PdfCatalog, KeepingOnePageGivesWhatTheWholeListGivesIt) {
  // The pages are objects 3, 5, 6 and 7; objects 8 and 9 are a box and a resource dictionary
  // reached by reference. Page 2 mixes its own box with an inherited edge, page 3 overrides its
  // parent's rotation and resources, and page 4 follows a subtree whose settings must not reach
  // it.
  const std::vector<std::string> objects = {
      "<< /Type /Pages /Count 4 /Kids [3 0 R 4 0 R 7 0 R] /MediaBox 8 0 R /Rotate 90 >>",
      "<< /Type /Page /CropBox [1 2 3 4] >>",
      "<< /Type /Pages /Kids [5 0 R 6 0 R] /Resources << /Font << >> >> /Rotate -90 >>",
      "<< /Type /Page /MediaBox [0 0 100 /W] >>",
      "<< /Type /Page /Resources 9 0 R /Rotate 450 >>",
      "<< /Type /Page /MediaBox [5 5 50 60] /CropBox 8 0 R >>",
      "[0 0 595.3 842]",
      "<< /XObject << >> /ProcSet [/PDF] >>",
  };
  TreeFile every(objects);
  ASSERT_TRUE(every.document().ok());
  ASSERT_EQ(every.catalog().pageCount(), 4);
  for (std::int32_t kept : {1, 2, 3, 4, 5, 1000}) {
    SCOPED_TRACE(kept);
    TreeFile one(objects, kept);
    ASSERT_TRUE(one.document().ok());
    ASSERT_EQ(one.catalog().pageCount(), 4);
    // Requests past the end fall back to the last page, so 5 and 1000 both compare page 4.
    const std::int32_t number = kept < 4 ? kept : 4;
    EXPECT_EQ(one.catalog().page(number).number(), number);
    const PageAttributes& got = one.page(number);
    const PageAttributes& expected = every.page(number);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(got.mediaBox[i], expected.mediaBox[i]) << i;
      EXPECT_EQ(got.cropBox[i], expected.cropBox[i]) << i;
    }
    EXPECT_EQ(got.rotate, expected.rotate);
    // Pages 1 and 4 have no resources, so the kinds must agree before either dictionary is read.
    ASSERT_EQ(got.resources.kind(), expected.resources.kind());
    if (got.resources.isDict()) {
      // The lengths tell the two dictionaries apart: the one inherited from node 4 has one entry,
      // object 9 has two.
      EXPECT_EQ(got.resources.dict()->length(), expected.resources.dict()->length());
    }
  }
}

TEST(PdfCatalog, TreesDeeperThanTheLimitAreRefused) {
  // Depth counts the Pages nodes above the single page, taken just below the limit, just above it
  // and at 5000.
  for (int depth : {PdfCatalog::kMaxTreeDepth - 1, PdfCatalog::kMaxTreeDepth + 1, 5000}) {
    std::vector<std::string> objects;
    for (int i = 0; i < depth; ++i) {
      // Node i is object 2 + i and points to the next number. With depth 3 the nodes are 2, 3 and
      // 4, and the page appended after the loop is object 5.
      objects.push_back("<< /Type /Pages /Count 1 /Kids [" + std::to_string(3 + i) + " 0 R] >>");
    }
    objects.push_back("<< /Type /Page >>");
    TreeFile file(objects);
    EXPECT_EQ(file.document().ok(), depth < PdfCatalog::kMaxTreeDepth) << depth;
  }
}

}  // namespace
}  // namespace pdffilter
