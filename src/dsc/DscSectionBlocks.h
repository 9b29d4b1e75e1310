#pragma once

// What the sections between the header and the trailer share: the count of
// open font, feature, resource and procedure-set blocks, and the media
// selection comments.
#include <cstdint>

#include "dsc/DscDocument.h"

namespace pdffilter {

enum class DscBlockKinds { All, FeatureAndResource };

// Moves a block depth when the line opens or closes a block of the given
// kinds; true when it did (lastCommentId is set).
bool DscTrackBlock(DscDocument* document, DscBlockKinds kinds);

// Puts every block still open to the policy and clears the depths; true
// when the policy asked to stop.
bool DscCheckBlocks(DscDocument* document);

// "%%PageMedia:": target points at the document medium it names.
void DscReadPageMedia(DscDocument* document, const DscMedia** target);
// "%%PaperSize:": a document medium, failing that a built-in paper size.
void DscReadPaperSize(DscDocument* document, const DscMedia** target);

}  // namespace pdffilter
