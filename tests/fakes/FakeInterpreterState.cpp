/*
 * Keeps one state, created on first use, that the fake interpreter and its tests share by
 * reference.
 */
#include "fakes/FakeInterpreterState.h"

namespace pdffilter::fake {

FakeInterpreterState& fakeState() {
  static FakeInterpreterState state;
  return state;
}

void resetFakeState() {
  // A reset does not load the library again, so the count is carried over.
  int loads = fakeState().loads;
  fakeState() = FakeInterpreterState{};
  fakeState().loads = loads;
}

}  // namespace pdffilter::fake

pdffilter::fake::FakeInterpreterState* fakeInterpreterState() { return &pdffilter::fake::fakeState(); }
