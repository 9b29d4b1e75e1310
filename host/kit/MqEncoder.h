#pragma once

// The MQ adaptive binary arithmetic coder of JBIG2, with one probability
// state per context.  The coded bytes are gathered in a growing buffer.
#include <cstdint>
#include <vector>

namespace pdffilter::host {

class MqEncoder {
 public:
  explicit MqEncoder(std::uint32_t contexts);

  void encode(std::uint32_t context, int bit) {
    State& state = states_[context];
    const Qe& qe = kTable[state.index];
    if (bit == state.mps) {
      codeMps(state, qe);
    } else {
      codeLps(state, qe);
    }
  }
  // Ends the code (with the 0xFF 0xAC marker) and hands out the bytes.
  std::vector<std::uint8_t> finish();

 private:
  struct Qe {
    std::uint32_t qe;
    std::uint8_t nextMps;
    std::uint8_t nextLps;
    std::uint8_t switchMps;
  };
  struct State {
    std::uint8_t index = 0;
    std::uint8_t mps = 0;
  };
  static const Qe kTable[47];

  void codeMps(State& state, const Qe& qe) {
    a_ -= qe.qe;
    if ((a_ & 0x8000) == 0) {
      if (a_ < qe.qe) {
        a_ = qe.qe;
      } else {
        c_ += qe.qe;
      }
      state.index = qe.nextMps;
      renormalise();
    } else {
      c_ += qe.qe;
    }
  }
  void codeLps(State& state, const Qe& qe);
  void renormalise() {
    do {
      a_ <<= 1;
      c_ <<= 1;
      if (--ct_ == 0) byteOut();
    } while ((a_ & 0x8000) == 0);
  }
  void byteOut();

  std::vector<State> states_;
  std::vector<std::uint8_t> out_;
  std::uint32_t a_ = 0x8000;
  std::uint32_t c_ = 0;
  std::int32_t ct_ = 12;
  // The byte that carries may still reach; none before the first.
  std::int32_t b_ = -1;
  bool started_ = false;
};

}  // namespace pdffilter::host
