// What `pdffilter streams` and `pdffilter info` say on standard error about
// the repairs the reader made: one line each, with the object and what
// happened; nothing for an intact file; info's answer unchanged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdfread/PdfFileBuilder.h"
#include "support/HostFiles.h"
#include "support/ShellCommand.h"
#include "support/TestPaths.h"

namespace pdffilter {
namespace {

using test::PdfFileBuilder;

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

Outcome pdffilter(const test::ScratchFolder& folder, const std::string& arguments) {
  const std::string err = folder.file("stderr.txt");
  const test::CommandOutput out =
      test::runShell("('" + test::binPath("pdffilter") + "' " + arguments + " 2>'" + err + "')");
  return {out.status, out.text, test::readText(err)};
}

// Two pages; every entry of the table `late` bytes after its object.
std::string twoPages(std::size_t late) {
  PdfFileBuilder b;
  std::vector<std::size_t> at;
  at.push_back(b.object(1, "<< /Type /Catalog /Pages 2 0 R >>"));
  at.push_back(b.object(2, "<< /Type /Pages /Count 2 /Kids [3 0 R 4 0 R] >>"));
  at.push_back(b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >>"));
  at.push_back(b.object(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Contents 5 0 R >>"));
  at.push_back(b.streamObject(5, "<<", "BT ET", true));
  const std::size_t xref = b.size();
  std::string entries = PdfFileBuilder::entry(0, 65535, 'f');
  for (std::size_t offset : at) entries += PdfFileBuilder::entry(offset + late, 0, 'n');
  b.raw("xref\n0 6\n" + entries + "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) +
        "\n%%EOF\n");
  return b.bytes();
}

TEST(ReaderWarningLines, StreamsAndInfoSayWhatTheReaderRepaired) {
  test::ScratchFolder folder;
  const std::string intact = folder.write("intact.pdf", twoPages(0));
  const std::string late = folder.write("late.pdf", twoPages(1));
  const std::size_t catalogAt = twoPages(0).find("1 0 obj");
  const std::string what =
      " (object 1 0, offset " + std::to_string(catalogAt + 1) + "): not at the offset the table gives; table rebuilt\n";

  const Outcome intactStreams = pdffilter(folder, "streams '" + intact + "'");
  const Outcome lateStreams = pdffilter(folder, "streams '" + late + "'");
  EXPECT_EQ(intactStreams.status, 0);
  EXPECT_EQ(intactStreams.err, "");
  EXPECT_EQ(lateStreams.status, 0);
  EXPECT_EQ(lateStreams.err, "pdffilter streams: " + late + what);
  // The repaired table lists the same stream.
  EXPECT_EQ(lateStreams.out, intactStreams.out);
  EXPECT_NE(lateStreams.out.find("       5     0  /FlateDecode"), std::string::npos) << lateStreams.out;

  const Outcome intactInfo = pdffilter(folder, "info '" + intact + "' --pages");
  const Outcome lateInfo = pdffilter(folder, "info '" + late + "' --pages");
  EXPECT_EQ(intactInfo.status, 0);
  EXPECT_EQ(intactInfo.err, "");
  EXPECT_EQ(lateInfo.status, 0);
  EXPECT_EQ(lateInfo.err, "pdffilter info: " + late + what);
  EXPECT_EQ(lateInfo.out, intactInfo.out);
  EXPECT_NE(lateInfo.out.find("\"pageCount\": 2"), std::string::npos) << lateInfo.out;
}

TEST(ReaderWarningLines, AFileWideWarningNamesNoObject) {
  test::ScratchFolder folder;
  std::string bytes = twoPages(0);
  bytes = bytes.substr(0, bytes.rfind("startxref"));
  const std::string path = folder.write("cut.pdf", bytes);
  const Outcome streams = pdffilter(folder, "streams '" + path + "'");
  EXPECT_EQ(streams.status, 0);
  EXPECT_EQ(streams.err,
            "pdffilter streams: " + path + ": no usable startxref or trailer; table rebuilt from the objects\n");
  // A file the module does not read as PDF gets no reader's lines.
  const std::string postscript =
      folder.write("page.ps", "%!PS-Adobe-3.0\n%%BoundingBox: 0 0 100 100\n%%Pages: 1\n%%EndComments\n" +
                                  std::string(80, '%') + "\nshowpage\n");
  const Outcome info = pdffilter(folder, "info '" + postscript + "'");
  EXPECT_EQ(info.status, 0);
  EXPECT_EQ(info.err, "");
}

// The stream command loads every stream object: one whose filters are more
// than a chain may have is listed as not decoded and warned of, with its
// object.
TEST(ReaderWarningLines, StreamsWarnsOfAStreamOfTooManyFilters) {
  test::ScratchFolder folder;
  std::string filters;
  for (int i = 0; i <= 25; ++i) filters += " /AHx";
  PdfFileBuilder b;
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.object(2, "<< /Type /Pages /Count 1 /Kids [3 0 R] >>");
  b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R >>");
  b.streamObject(4, "<< /Filter [" + filters + "]", "41>", false);
  b.section("/Size 5 /Root 1 0 R");
  const std::string path = folder.write("filters.pdf", b.bytes());
  const Outcome streams = pdffilter(folder, "streams '" + path + "'");
  EXPECT_EQ(streams.status, 0);
  EXPECT_NE(streams.out.find("not decoded (more than 25 filters)"), std::string::npos) << streams.out;
  EXPECT_EQ(streams.err, "pdffilter streams: " + path +
                             " (object 4 0, more than 25 filters): decoding stopped at a limit of the filters\n");
}

}  // namespace
}  // namespace pdffilter
