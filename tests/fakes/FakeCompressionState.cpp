/*
 * Keeps one state, built on first use; a reset assigns defaults in place, so references stay
 * valid.
 */
#include "fakes/FakeCompressionState.h"

namespace pdffilter::fake {

FakeCompressionState& fakeCompression() {
  static FakeCompressionState state;
  return state;
}

void resetFakeCompression() { fakeCompression() = FakeCompressionState{}; }

}  // namespace pdffilter::fake
