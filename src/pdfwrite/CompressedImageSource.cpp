/*
 * Makes the image compressor the source that saves use by default.
 */
#include "pdfwrite/CompressedImageSource.h"

#include "pdfwrite/ImageCompressor.h"

namespace pdffilter {

const CompressedImageSource* defaultCompressedImageSource() { return imageCompressor(); }

}  // namespace pdffilter
