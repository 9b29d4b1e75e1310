#pragma once

// Which pages render draws, and the names of the images it writes.
#include <string>
#include <vector>

namespace pdffilter::cli {

// "N", a range ("2-5", "5-": to the last page), a list of them ("1-3,7"),
// or "all".
struct PageSelection {
  struct Range {
    int first;
    int last;  // 0: to the file's last page
  };
  std::vector<Range> ranges{{1, 1}};
  bool single = true;  // one page number: its image takes the name as given
};

// The selection a --page value names; false when it names none.
bool parsePageSelection(const std::string& text, PageSelection* out);

// The pages of a file of pageCount pages, once each and in ascending order;
// "" or the page that is not in the file.
std::string selectPages(const PageSelection& selection, int pageCount, std::vector<int>* pages);

// An output name with a page number pattern: %d or %0Nd for the number
// (N from 1 to 9), %% for a percent sign.
struct OutputName {
  std::string text;
  bool patterned = false;
  std::string literal;  // the name of a single page's image: %% made a percent sign
};

// Checks the name's patterns; "" or what is wrong with it.
std::string checkOutputName(const std::string& text, OutputName* out);

// The file for a page: the pattern filled in; without a pattern, the
// number before the extension ("out-07.png"), zero-padded to `width`
// digits.  %% is a percent sign in either.
std::string pageFileName(const OutputName& name, int page, int width);

}  // namespace pdffilter::cli
