#pragma once

// The compressed data of every encoding but Plain.  The writer compresses
// nothing itself: fax data comes from the kit's fax module, JPEG data from
// its JPEG module, and JBIG2 and LZW data from the host's save operations;
// with the save option kOptionCompressThroughHost fax and JPEG data come
// from the host's saveToFile too.
//
//   fax module    writes into the output file where the image data begins;
//                 the bytes are read back so that the page group stores
//                 them through the text encoding and the cipher
//   JPEG module   codes the fetched rows into a block, once more into a
//                 block of twice the size when the first is too small
//   saveToFile    writes a temporary file ("fax", "jpg", "jb2"), read back
//                 whole and removed on every path; JBIG2 saves a copy of the
//                 bitmap coloured black then white, under the host's JBIG2
//                 save options, which are put back afterwards
//   saveToMemory  LZW samples in movable global memory, the bitmap first put
//                 into top-row-first order
#include "pdfwrite/CompressedImageSource.h"

namespace pdffilter {

const CompressedImageSource* imageCompressor();

}  // namespace pdffilter
