#include "pdfwrite/CompressedImageSource.h"

#include "filter/ResultCodes.h"

namespace pdffilter {

namespace {

// The sibling modules and host operations that supply the compressed
// encodings are not wired in yet: a save that needs them fails without a
// code.
std::int32_t obtainNothing(PdfWriter&, CompressedImageSource::Block*) { return kFailure; }
void releaseNothing(PdfWriter&, CompressedImageSource::Block*) {}

const CompressedImageSource kNotWiredIn = {obtainNothing, releaseNothing};

}  // namespace

const CompressedImageSource* defaultCompressedImageSource() { return &kNotWiredIn; }

}  // namespace pdffilter
