#pragma once

// PDF files made to deepen every path of the reader that an input can
// deepen: each would take one stack frame (or more) per step to a reader
// that recursed without a bound.  Each has one page, so that a reader that
// copes measures it or refuses it without a crash.
#include <string>
#include <vector>

namespace pdffilter::test {

// A page whose MediaBox and Contents are one stream of stages filters
// /AHx.
std::string longFilterChainPdf(int stages);
// A page whose MediaBox is arrays nested depth deep and whose Resources are
// dictionaries nested as deep; an object of each on its own, and a stream
// whose dictionary holds both.
std::string nestedContainersPdf(int depth);
// A page below depth intermediate nodes, each a Pages node with an
// inherited MediaBox, Rotate and Resources.
std::string deepPageTreePdf(int depth);
// A page whose MediaBox is a stream whose Length is a stream whose Length
// is ... count streams in all.
std::string indirectLengthsPdf(int count);
// The same chain of count streams, each stream object written depth
// arrays deep inside its object, so that every Length is looked up in the
// middle of a deep parse.
std::string nestedIndirectLengthsPdf(int count, int depth);

struct HostilePdf {
  const char* name;
  std::string bytes;
};

// The files above at the sizes the small-stack tests run: a million filter
// stages, a hundred thousand levels of containers, of page tree and of
// indirect lengths, and a hundred thousand lengths nested a hundred deep.
std::vector<HostilePdf> hostilePdfs();

}  // namespace pdffilter::test
