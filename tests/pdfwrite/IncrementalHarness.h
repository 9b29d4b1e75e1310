#pragma once

// Shared by the tests of the sections appended to the writer's own files:
// the external checkers, the writer block read back, and a file of the
// writer's layout built by hand for the cases no save can reach.
#include <cstdint>
#include <string>
#include <vector>

#include "pdfwrite/SaveHarness.h"
#include "support/ShellCommand.h"

namespace pdffilter::test {

// qpdf --check; empty when it passes, else its report.
std::string qpdfProblems(const std::string& path, const std::string& password = "");
// qpdf --show-npages, or -1.
int qpdfPageCount(const std::string& path, const std::string& password = "");

// A page as qpdf's JSON report gives it: its object, and the object, name
// and size of the one image it shows (0 and empty when it shows none).
struct QpdfPage {
  std::int32_t page = 0;
  std::int32_t image = 0;
  std::string imageName;
  std::int32_t width = 0, height = 0;
};
std::vector<QpdfPage> qpdfPages(const std::string& path, const std::string& password = "");

// The writer block's four fields.
struct BlockFields {
  std::int32_t pagesOffset, lastGroupBase, objectCount, fileLength;
};
BlockFields blockFields(const std::string& file);

// The file's last section: from the end of `before` (the file as it was)
// to its end.
std::string sectionAfter(const std::string& file, const std::string& before);

// The number after the file's last "startxref".
std::size_t startxrefOf(const std::string& file);

// A 20-byte cross-reference entry of an object in use, carriage return and
// line feed at its end.
std::string xrefEntry(std::size_t offset);

// Every object a cross-reference section names "in use" with this offset
// starts there with "<number> 0 obj"; the entries are read from the section
// text at xrefAt.  Returns the objects that do not.
std::vector<std::int32_t> misplacedObjects(const std::string& file, std::size_t xrefAt);

// A file of the writer's layout made by hand: header, block, the Pages
// object text given, a cross-reference section with only object 0, the
// trailer and startxref; lastGroupBase and objectCount as given.
std::string handMadeFile(const std::string& pagesObject, std::int32_t lastGroupBase, std::int32_t objectCount);
// The Pages object as the sections write it.
std::string pagesObjectText(const std::vector<std::int32_t>& pages);

// Saves a new file with the harness's settings and appends pages to it
// until it has `pages`.  Fails the test when a save fails.
void saveFileWithPages(SaveHarness& save, int pages);

}  // namespace pdffilter::test
