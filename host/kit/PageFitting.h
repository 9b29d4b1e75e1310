#pragma once

// An image fitted inside a page of a given size and centred on it, within
// what the module's page can say: its size in whole points, worked out from
// the image's pixels and resolution, with the image covering all of it.
// Margins are therefore white pixels around the image, and the resolution
// is chosen so that the page comes out at the size asked for.
#include <string>

#include "host/kernel/HostBitmap.h"

namespace pdffilter::host {

// A page size in whole points (1/72 inch).
struct PageSize {
  int width = 0;
  int height = 0;
};

// The largest page side taken, 200 inches.
constexpr int kMaxPageSide = 14400;

// Reads A3, A4, A5, Letter or Legal (in any case), or WxH with a unit
// after each number or after the last one (pt, mm, cm, in), e.g. 210mmx297mm,
// 8.5x11in; sides are rounded to whole points.  Empty on success, else what
// is wrong with the text.
std::string parsePageSize(const std::string& text, PageSize* out);

// The bitmap `image` centred on a white canvas whose sides have the page's
// proportions, and the resolution (the same across and down) at which the
// canvas is the page's size in whole points and the image touches two of
// its edges.  An image with fewer pixels than the page needs for a
// resolution above 72 dpi is enlarged by a whole factor first (each pixel
// repeated), since below that the page's size cannot be hit to the point.
// False, with a message, when the canvas cannot be made.
bool fitOnPage(const HostBitmap& image, PageSize page, HostBitmap* canvas, int* resolution, std::string* error);

}  // namespace pdffilter::host
