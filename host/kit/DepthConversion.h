#pragma once

// The simple depth changes a host offers before saving: anything to 24
// bits, a gray or palette image to a deeper palette (same indices, same
// colours), a gray image to 1 bit by a threshold at the middle level.
#include <string>

#include "host/kernel/HostBitmap.h"

namespace pdffilter::host {

// True when every colour of the bitmap's table is a gray.
bool isGrayBitmap(const HostBitmap& bitmap);

// Makes out (a new kit bitmap, released by the caller) at `bits` from in;
// false with a message for any other change.
bool convertDepth(const HostBitmap& in, int bits, HostBitmap* out, std::string* error);

}  // namespace pdffilter::host
