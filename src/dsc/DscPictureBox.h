#pragma once

// The box an EPS picture is cropped to, read as the interpreter reads it.
// The interpreter sees structuring comments wherever its scanner meets a
// comment (after code on a line, inside a procedure, not inside a string),
// and goes on looking for the box past code and remarks until
// "%%EndComments", "%%BeginProlog" or "%%BeginSetup".  The first readable
// "%%HiResBoundingBox:" wins; else the first readable "%%BoundingBox:".
// "%%CropBox:" and boxes left to the trailer play no part.  The header
// parse (DscScan) keeps its own rules; this reading stands beside it for
// the crop alone.
#include <cstdint>

#include "base/HostKernel.h"
#include "dsc/DscTypes.h"

namespace pdffilter {

// So much of the text is read for the box at most; a picture whose box lies
// further is taken as having none.
constexpr std::uint32_t kDscPictureReadLimit = 64u << 20;

struct DscPictureBox {
  bool found = false;
  // Rounded as the header's boxes are (DscRoundPoints).
  DscBBox box{};
  // As written, when every side is of a page's size (kDscLargestPoints).
  bool hasFine = false;
  DscRealBBox fine{};
};

// Comments are met in blocks of any size; a comment, a string or a line
// may run across blocks.
class DscPictureBoxScanner {
 public:
  // False once the reading is over: a comment that ends it or a
  // high-resolution box, after which nothing changes the answer.
  bool feed(const unsigned char* bytes, std::uint32_t count);
  // The end of the text ends the comment it is in.
  void finish();
  const DscPictureBox& result() const { return result_; }

 private:
  static constexpr std::uint32_t kCommentKept = 256;
  enum class State { Code, String, Ascii85, Comment };

  void endComment();

  State state_ = State::Code;
  std::uint32_t depth_ = 0;  // open parentheses of a string
  bool escaped_ = false;     // a backslash before, in a string
  bool afterLess_ = false;   // "<" before, in code
  bool afterTilde_ = false;  // "~" before, in an ASCII85 string
  bool done_ = false;
  char comment_[kCommentKept] = {};
  std::uint32_t commentLength_ = 0;
  DscPictureBox result_;
};

// Reads the PostScript text of the open file (of a binary EPS file, its
// PostScript part) from its start.  False, and no box, when the file
// cannot be read.
bool DscReadPictureBox(HostFile file, DscPictureBox* box);

}  // namespace pdffilter
