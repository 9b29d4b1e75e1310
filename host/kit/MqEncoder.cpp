/*
 * Codes decisions by narrowing an interval with base c_ and size a_. encode splits it by the
 * context's table row; once a_ falls below 0x8000, renormalise doubles both and calls byteOut
 * whenever ct_ runs out. finish comes once, after the last decision, since it moves the buffer
 * away.
 */
#include "host/kit/MqEncoder.h"

namespace pdffilter::host {

// Rows name their successors by position, so none can be moved alone.
const MqEncoder::Qe MqEncoder::kTable[47] = {
    {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},  {0x0521, 5, 29, 0},
    {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},  {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0},
    {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0}, {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1},
    {0x5401, 16, 14, 0}, {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
    {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0}, {0x1C01, 25, 22, 0},
    {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0}, {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0},
    {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0}, {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0},
    {0x02A1, 36, 33, 0}, {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
    {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0}, {0x0005, 45, 42, 0},
    {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
};

MqEncoder::MqEncoder(std::uint32_t contexts) : states_(contexts) {}

void MqEncoder::codeLps(State& state, const Qe& qe) {
  a_ -= qe.qe;
  // The less probable symbol gets the smaller part. With a_ at 0x8000 and qe at 0x5601, 0x29FF is
  // left, so it takes that upper part and c_ rises by 0x5601.
  if (a_ < qe.qe) {
    c_ += qe.qe;
  } else {
    a_ = qe.qe;
  }
  if (qe.switchMps) state.mps = static_cast<std::uint8_t>(1 - state.mps);
  state.index = qe.nextLps;
  renormalise();
}

void MqEncoder::byteOut() {
  // The current byte b_ is final once the next one is started; it is kept
  // apart so that a carry can still reach it.
  auto emit = [this](std::uint32_t shift, std::uint32_t keep, std::int32_t count) {
    // The cast drops the carry bit that c_ >> 19 may leave, already added to the byte before.
    if (started_) out_.push_back(static_cast<std::uint8_t>(b_));
    started_ = true;
    b_ = static_cast<std::int32_t>(c_ >> shift);
    c_ &= keep;
    ct_ = count;
  };
  // After 0xFF only seven new bits follow, leaving the top bit free for a carry.
  if (b_ == 0xFF) {
    emit(20, 0xFFFFF, 7);
  } else if (c_ < 0x8000000) {
    emit(19, 0x7FFFF, 8);
  } else {
    ++b_;
    if (b_ == 0xFF) {
      c_ &= 0x7FFFFFF;
      emit(20, 0xFFFFF, 7);
    } else {
      emit(19, 0x7FFFF, 8);
    }
  }
}

std::vector<std::uint8_t> MqEncoder::finish() {
  // Set as many low bits of C as the interval allows, then push out two
  // bytes' worth.
  std::uint32_t top = c_ + a_;
  c_ |= 0xFFFF;
  if (c_ >= top) c_ -= 0x8000;
  c_ <<= ct_;
  byteOut();
  c_ <<= ct_;
  byteOut();
  if (started_) out_.push_back(static_cast<std::uint8_t>(b_));
  // A last byte of 0xFF already serves as the marker's first half.
  if (b_ != 0xFF) out_.push_back(0xFF);
  out_.push_back(0xAC);
  return std::move(out_);
}

}  // namespace pdffilter::host
