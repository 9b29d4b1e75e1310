/*
 * Turns the text of a page selection into page numbers, and an output name into a file name for
 * each page. Selections take two steps: parsePageSelection reads the text without knowing the
 * file, then selectPages fits the ranges to the page count. Names take two as well:
 * checkOutputName must accept a name before pageFileName fills it in, which relies on the patterns
 * being well formed.
 */
#include "host/cli/PageSelection.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <set>

namespace pdffilter::cli {

namespace {

constexpr int kMaxPage = 1000000000;

// A page number, possibly negative (refused later as out of range), at
// text[*at]; moves past it.
bool readNumber(const std::string& text, std::size_t* at, int* out) {
  const char* start = text.c_str() + *at;
  // strtol alone would skip white space and take a plus sign, so the first character is checked
  // here. A lone "-" gets through and is refused below, when nothing is converted.
  if (*start != '-' && (*start < '0' || *start > '9')) return false;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(start, &end, 10);
  if (end == start || errno != 0 || value < -kMaxPage || value > kMaxPage) return false;
  *out = static_cast<int>(value);
  *at += static_cast<std::size_t>(end - start);
  return true;
}

std::string padded(int page, int width) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%0*d", width, page);
  return digits;
}

}  // namespace

bool parsePageSelection(const std::string& text, PageSelection* out) {
  PageSelection selection;
  selection.ranges.clear();
  if (text == "all") {
    selection.ranges.push_back({1, 0});
    selection.single = false;
    *out = selection;
    return true;
  }
  // Ends well only right after a number, so an empty text and a trailing comma both fail in
  // readNumber. "1-3,7" gives the ranges {1, 3} and {7, 7}, and "5-" gives {5, 0}.
  for (std::size_t at = 0;;) {
    PageSelection::Range range{};
    if (!readNumber(text, &at, &range.first)) return false;
    range.last = range.first;
    if (at < text.size() && text[at] == '-') {
      ++at;
      range.last = 0;
      if (at < text.size() && text[at] != ',') {
        // Refuses "2--5" and "5-2", and "1-0" too, where the 0 would otherwise read as the open
        // end.
        if (text[at] == '-' || !readNumber(text, &at, &range.last) || range.last < range.first) return false;
      }
    }
    selection.ranges.push_back(range);
    if (at == text.size()) break;
    if (text[at] != ',') return false;
    ++at;
  }
  // The search for a dash starts at 1 to pass over a minus sign. "3" is single, but "3-3" is a
  // range although its ends are equal.
  selection.single = selection.ranges.size() == 1 && selection.ranges[0].first == selection.ranges[0].last &&
                     text.find('-', 1) == std::string::npos;
  *out = selection;
  return true;
}

std::string selectPages(const PageSelection& selection, int pageCount, std::vector<int>* pages) {
  std::set<int> chosen;
  for (const PageSelection::Range& range : selection.ranges) {
    const int last = range.last == 0 ? pageCount : range.last;
    // Both ends are checked before the loop below, so "1-1000000000" on a file of 5 pages is
    // refused at once instead of being walked. After a refusal, pages is left as it was.
    for (int page : {range.first, last}) {
      if (page < 1 || page > pageCount) {
        return "page " + std::to_string(page) + " out of range: the file has " + std::to_string(pageCount) +
               (pageCount == 1 ? " page" : " pages");
      }
    }
    // The set sorts and drops repeats: "3,1-2,2" gives 1, 2, 3.
    for (int page = range.first; page <= last; ++page) chosen.insert(page);
  }
  pages->assign(chosen.begin(), chosen.end());
  return {};
}

std::string checkOutputName(const std::string& text, OutputName* out) {
  out->text = text;
  out->patterned = false;
  out->literal.clear();
  std::size_t copied = 0;
  for (std::size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at)) {
    const std::size_t next = at + 1;
    if (next < text.size() && text[next] == '%') {
      // Keeps one percent sign of the two: "50%%.png" adds "50%" and goes on from the dot, which
      // makes "50%.png".
      out->literal += text.substr(copied, next - copied);
      copied = next + 1;
      at = next + 1;
    } else if (next < text.size() && text[next] == 'd') {
      out->patterned = true;
      at = next + 1;
    } else if (next + 2 < text.size() && text[next] == '0' && text[next + 1] >= '1' && text[next + 1] <= '9' &&
               text[next + 2] == 'd') {
      out->patterned = true;
      at = next + 3;
    } else {
      return "has a % that is not %d, %0Nd (N from 1 to 9) or %%";
    }
  }
  out->literal += text.substr(copied);
  return {};
}

std::string pageFileName(const OutputName& name, int page, int width) {
  const std::string& text = name.text;
  if (!name.patterned) {
    // The number goes before the extension of the file's own name.
    const std::string& literal = name.literal;
    std::size_t dot = literal.rfind('.');
    const std::size_t slash = literal.find_last_of("/\\");
    // A dot in a folder's name starts no extension: "a.b/out" for page 7 at width 2 becomes
    // "a.b/out-07".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) dot = literal.size();
    return literal.substr(0, dot) + "-" + padded(page, width) + literal.substr(dot);
  }
  std::string filled;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '%') {
      filled += text[at];
    } else if (text[at + 1] == '%') {
      filled += '%';
      at += 1;
    } else if (text[at + 1] == 'd') {
      filled += std::to_string(page);
      at += 1;
    } else {
      // For "p%03d.png" and page 7 this adds "007"; the 3 below and the loop's own step pass the
      // four characters of "%03d".
      filled += padded(page, text[at + 2] - '0');
      at += 3;
    }
  }
  return filled;
}

}  // namespace pdffilter::cli
