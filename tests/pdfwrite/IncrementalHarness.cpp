/*
 * Supports the incremental-save tests in three ways. It runs qpdf as an outside judge of a saved
 * file and turns its text or JSON output into values. It reads the block fields and
 * cross-reference data straight from the bytes, without the writer's reading code. It also builds
 * expected text and small files by hand, and saves files of several pages through a SaveHarness.
 */
#include "pdfwrite/IncrementalHarness.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>

#include "pdfwrite/WriterBlock.h"

namespace pdffilter::test {

namespace {

// An empty password adds nothing to the command; otherwise the trailing space separates the option
// from the next one.
std::string passwordOption(const std::string& password) {
  return password.empty() ? std::string() : "--password='" + password + "' ";
}

}  // namespace

// An empty result means no problems, so a test can compare with "" and have qpdf's own words shown
// on failure.
std::string qpdfProblems(const std::string& path, const std::string& password) {
  CommandOutput out = runShell("qpdf " + passwordOption(password) + "--check '" + path + "'");
  // Exit 0 is clean, 3 is warnings: both are reports of problems here.
  if (out.status == 0 && out.text.find("WARNING") == std::string::npos) return {};
  // A failure without output still has to give some text, or it would pass for a file without
  // problems.
  return out.text.empty() ? "qpdf failed with " + std::to_string(out.status) : out.text;
}

int qpdfPageCount(const std::string& path, const std::string& password) {
  CommandOutput out = runShell("qpdf " + passwordOption(password) + "--show-npages '" + path + "'");
  // -1 cannot be mistaken for a page count, not even that of an empty file.
  if (out.status != 0) return -1;
  return std::atoi(out.text.c_str());
}

namespace {

// The value after "key": in text from `from` on, before `end`; empty when
// there is none.
std::string jsonValue(const std::string& text, const std::string& key, std::size_t from, std::size_t end) {
  const std::string quoted = "\"" + key + "\": ";
  std::size_t at = text.find(quoted, from);
  // The search itself is not bounded, so a match at or after end belongs to a later part of the
  // text and counts as absent.
  if (at == std::string::npos || at >= end) return {};
  at += quoted.size();
  // The value runs to the next comma, line end or closing brace, and surrounding quotes are then
  // removed: "object": "11 0 R", gives 11 0 R.
  std::size_t stop = text.find_first_of(",\n}", at);
  std::string value = text.substr(at, stop - at);
  if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
  return value;
}

}  // namespace

std::vector<QpdfPage> qpdfPages(const std::string& path, const std::string& password) {
  CommandOutput out = runShell("qpdf " + passwordOption(password) + "--json --json-key=pages '" + path + "'");
  std::vector<QpdfPage> pages;
  if (out.status != 0) {
    ADD_FAILURE() << out.text;
    return pages;
  }
  // Each page's entry ends with its "pageposfrom1"; its images come first,
  // its own "object" after them.
  std::size_t start = out.text.find("\"pages\"");
  for (std::size_t end; (end = out.text.find("\"pageposfrom1\"", start)) != std::string::npos; start = end + 1) {
    QpdfPage page;
    const std::size_t images = out.text.find("\"images\"", start);
    const std::size_t label = out.text.find("\"label\"", start);
    // A missing key gives npos, which is never below end, so such a page keeps its default fields.
    // It is still added, which keeps the number of entries equal to the number of pages.
    if (images < end && label < end) {
      // The search stops at the label, so this is the first image's object and not the page's.
      // atoi reads only the leading number, 11 from "11 0 R".
      page.image = std::atoi(jsonValue(out.text, "object", images, label).c_str());
      page.imageName = jsonValue(out.text, "name", images, label);
      page.width = std::atoi(jsonValue(out.text, "width", images, label).c_str());
      page.height = std::atoi(jsonValue(out.text, "height", images, label).c_str());
      page.page = std::atoi(jsonValue(out.text, "object", label, end).c_str());
    }
    pages.push_back(page);
  }
  return pages;
}

BlockFields blockFields(const std::string& file) {
  BlockFields fields{};
  if (file.size() < WriterBlock::kSize) return fields;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(file.data());
  // Four 4-byte numbers lie back to back from byte 23 and end before byte 39. A file shorter than
  // the block gives zeros.
  fields.pagesOffset = decodeInt32(bytes + 23);
  fields.lastGroupBase = decodeInt32(bytes + 27);
  fields.objectCount = decodeInt32(bytes + 31);
  fields.fileLength = decodeInt32(bytes + 35);
  return fields;
}

// Compares lengths only; that the old bytes are still in front has to be checked by the caller.
std::string sectionAfter(const std::string& file, const std::string& before) {
  if (file.size() < before.size()) return {};
  return file.substr(before.size());
}

std::size_t startxrefOf(const std::string& file) {
  std::size_t at = file.rfind("startxref");
  // The last match belongs to the newest section. 10 skips the nine letters and one line-end byte;
  // 0 means there is none.
  return at == std::string::npos ? 0 : std::stoul(file.substr(at + 10));
}

std::string xrefEntry(std::size_t offset) {
  char text[32];
  // An entry has to be exactly 20 bytes with its two-byte line end: 1234 gives "0000001234 00000
  // n". misplacedObjects steps through tables by that size.
  std::snprintf(text, sizeof text, "%010zu 00000 n\r\n", offset);
  return text;
}

std::vector<std::int32_t> misplacedObjects(const std::string& file, std::size_t xrefAt) {
  std::vector<std::int32_t> wrong;
  std::size_t at = xrefAt + 5;  // "xref" and its line end
  while (at < file.size()) {
    // A subsection header: first number and count.
    int first = 0, count = 0, used = 0;
    if (std::sscanf(file.c_str() + at, "%d %d%n", &first, &count, &used) != 2) break;
    // Moves past the header's single line-end byte, also when a space stands before it, as in "3 1
    // ".
    at = file.find_first_of("\r\n", at + static_cast<std::size_t>(used));
    if (at == std::string::npos) break;
    at += 1;
    for (int k = 0; k < count; ++k, at += 20) {
      const std::string entry = file.substr(at, 20);
      // The type letter is at index 17, after ten offset digits, a space, five generation digits
      // and a space. Free entries point to no object and are skipped.
      if (entry.size() < 20 || entry[17] != 'n') continue;
      const std::size_t offset = std::stoul(entry.substr(0, 10));
      const std::string head = std::to_string(first + k) + " 0 obj";
      // The object's own header has to start exactly at the recorded offset, such as "11 0 obj"
      // for number 11.
      if (file.compare(offset, head.size(), head) != 0) wrong.push_back(first + k);
    }
    if (file.compare(at, 7, "trailer") == 0) break;
  }
  return wrong;
}

std::string pagesObjectText(const std::vector<std::int32_t>& pages) {
  std::string text = "3 0 obj\r<<\r/Type /Pages\r/Count " + std::to_string(pages.size()) + "\r/Kids [";
  for (std::int32_t page : pages) text += std::to_string(page) + " 0 R ";
  return text + "]\r>>\rendobj\r";
}

std::string handMadeFile(const std::string& pagesObject, std::int32_t lastGroupBase, std::int32_t objectCount) {
  std::string file = "%PDF-1.2\n%dhi9hklfrp25\n";
  // The opening lines take 23 bytes and this brings the block to 40: sixteen for the fields,
  // filled in at the end, and one for the line end at index 39.
  file.append(17, '\0');
  file[39] = '\n';
  const std::size_t pagesAt = file.size();
  file += pagesObject;
  const std::size_t xrefAt = file.size();
  file += "xref\r0 1\r0000000000 65535 f\r\ntrailer\r<<\r/Size " + std::to_string(objectCount) +
          "\r/Root 2 0 R \r>>\rstartxref\r" + std::to_string(xrefAt) + "\r%%EOF\r";
  std::uint8_t fields[WriterBlock::kFieldsSize + 1];
  WriterBlock block;
  block.pagesOffset = static_cast<std::int32_t>(pagesAt);
  block.lastGroupBase = lastGroupBase;
  block.objectCount = objectCount;
  // Has to wait until the whole text is in place, because the block records the final length.
  // Copying the fields over the zeros below does not change it.
  block.fileLength = static_cast<std::int32_t>(file.size());
  block.encodeFields(fields);
  std::memcpy(file.data() + 23, fields, WriterBlock::kFieldsSize);
  return file;
}

void saveFileWithPages(SaveHarness& save, int pages) {
  // The first save uses page number 0 to start the file; -1 then adds each further page at the
  // end. A failed ASSERT leaves only this helper, so the calling test carries on.
  save.record().pageNumber = 0;
  ASSERT_EQ(save.save(), 1);
  for (int k = 1; k < pages; ++k) {
    save.record().pageNumber = -1;
    ASSERT_EQ(save.save(), 1) << "page " << k + 1;
  }
}

}  // namespace pdffilter::test
