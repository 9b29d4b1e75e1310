/*
 * Brings a text to one canonical sequence of code points, or refuses it. saslPrep first drops or
 * replaces characters by range tables, then normalize decomposes, reorders and recomposes what is
 * left, and the finished text is checked for prohibited characters and mixed direction. The
 * lookups are binary searches, so the tables must stay sorted. *outCount is set only on success,
 * while out may hold partial text after a refusal.
 */
#include "crypto/SaslPrep.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <utility>

#include "crypto/SaslPrepTables.h"

namespace pdffilter {

namespace {

using saslprep::ClassRange;
using saslprep::Range;

// Finds the last range that starts at or before c, then tests c against its inclusive end, so
// ranges must not overlap. When c lies below the first range, at equals table and there is no
// range before it to read.
template <std::size_t N>
bool inRanges(const Range (&table)[N], char32_t c) {
  const Range* end = table + N;
  const Range* at = std::upper_bound(table, end, c, [](char32_t v, const Range& r) { return v < r.first; });
  return at != table && c <= (at - 1)->last;
}

// The same search as inRanges; a character in no range gets class 0 and so counts as a starter.
std::uint8_t combiningClass(char32_t c) {
  const auto& table = saslprep::kCombiningClasses;
  const ClassRange* end = std::end(table);
  const ClassRange* at =
      std::upper_bound(std::begin(table), end, c, [](char32_t v, const ClassRange& r) { return v < r.first; });
  return at != std::begin(table) && c <= (at - 1)->last ? (at - 1)->combiningClass : 0;
}

// Hangul syllables decompose and compose by arithmetic.
constexpr char32_t kSBase = 0xAC00, kLBase = 0x1100, kVBase = 0x1161, kTBase = 0x11A7;
constexpr char32_t kLCount = 19, kVCount = 21, kTCount = 28, kNCount = kVCount * kTCount, kSCount = kLCount * kNCount;

// Appends c's full compatibility decomposition; false when out is full.
bool decompose(char32_t c, char32_t* out, std::size_t* used) {
  auto put = [&](char32_t v) {
    if (*used == kSaslPrepCapacity) return false;
    out[(*used)++] = v;
    return true;
  };
  if (c >= kSBase && c < kSBase + kSCount) {
    const char32_t index = c - kSBase;
    if (!put(kLBase + index / kNCount) || !put(kVBase + (index % kNCount) / kTCount)) return false;
    // U+AC01 has index 1 and gives U+1100, U+1161, U+11A8; U+AC00 has index 0 and ends after two.
    return index % kTCount == 0 || put(kTBase + index % kTCount);
  }
  const auto& table = saslprep::kDecompositions;
  const auto* at = std::lower_bound(std::begin(table), std::end(table), c,
                                    [](const saslprep::Decomposition& d, char32_t v) { return d.codePoint < v; });
  if (at == std::end(table) || at->codePoint != c) return put(c);
  // Pool entries are appended without being decomposed again, so each must already be a full
  // decomposition.
  for (std::uint16_t i = 0; i < at->length; ++i) {
    if (!put(saslprep::kDecompositionPool[at->at + i])) return false;
  }
  return true;
}

// The primary composite of a pair; 0 when there is none.
char32_t compose(char32_t first, char32_t second) {
  if (first >= kLBase && first < kLBase + kLCount && second >= kVBase && second < kVBase + kVCount) {
    return kSBase + ((first - kLBase) * kVCount + (second - kVBase)) * kTCount;
  }
  // A syllable without a trailing consonant takes one: U+AC00 and U+11A8 give U+AC01. kTBase
  // itself is excluded, as offset 0 means no trailing consonant.
  if (first >= kSBase && first < kSBase + kSCount && (first - kSBase) % kTCount == 0 && second > kTBase &&
      second < kTBase + kTCount) {
    return first + (second - kTBase);
  }
  const auto& table = saslprep::kCompositions;
  const auto* at = std::lower_bound(std::begin(table), std::end(table), std::pair{first, second},
                                    [](const saslprep::Composition& c, const std::pair<char32_t, char32_t>& v) {
                                      return c.first < v.first || (c.first == v.first && c.second < v.second);
                                    });
  return at != std::end(table) && at->first == first && at->second == second ? at->composite : 0;
}

// Normalisation form KC in place: decomposed, marks put in canonical
// order, then composed again.
bool normalize(const char32_t* in, std::size_t count, char32_t* out, std::size_t* outCount) {
  std::size_t used = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (!decompose(in[i], out, &used)) return false;
  }
  // Canonical order: a stable sort of each run of non-starters by class
  // (runs are short; an insertion sort keeps equal classes in order).
  for (std::size_t i = 1; i < used; ++i) {
    const char32_t c = out[i];
    const std::uint8_t cc = combiningClass(c);
    if (cc == 0) continue;
    std::size_t j = i;
    // Class 0 is never greater than cc, so a mark cannot move past its starter.
    while (j > 0 && combiningClass(out[j - 1]) > cc) {
      out[j] = out[j - 1];
      --j;
    }
    out[j] = c;
  }
  // Composition: each character joins the last starter unless blocked by a
  // mark of the same or a higher class between them.
  std::size_t length = 0;
  std::size_t starter = 0;
  bool haveStarter = false;
  std::uint8_t lastClass = 0;
  for (std::size_t i = 0; i < used; ++i) {
    const char32_t c = out[i];
    const std::uint8_t cc = combiningClass(c);
    if (haveStarter) {
      // A character directly after the starter is never blocked. Past a kept mark of class 220,
      // one of class 230 may still join, but a second 220 may not.
      const bool blocked = length > starter + 1 && (lastClass == 0 || lastClass >= cc);
      const char32_t composite = blocked ? 0 : compose(out[starter], c);
      if (composite != 0) {
        // The joined character is not kept, so length and lastClass stay unchanged and the next
        // character is tried against the new composite.
        out[starter] = composite;
        continue;
      }
    }
    if (cc == 0) {
      starter = length;
      haveStarter = true;
    }
    lastClass = cc;
    // length never exceeds i, so this overwrites nothing still to be read.
    out[length++] = c;
  }
  *outCount = length;
  return true;
}

}  // namespace

bool saslPrep(const char32_t* in, std::size_t count, char32_t out[kSaslPrepCapacity], std::size_t* outCount) {
  char32_t mapped[kSaslPrepCapacity];
  std::size_t n = 0;
  for (std::size_t i = 0; i < count; ++i) {
    char32_t c = in[i];
    if (inRanges(saslprep::kMappedToNothing, c)) continue;
    if (inRanges(saslprep::kNonAsciiSpace, c)) c = U' ';
    // Dropped characters do not count, so count may exceed the capacity.
    if (n == kSaslPrepCapacity) return false;
    mapped[n++] = c;
  }
  std::size_t length = 0;
  if (!normalize(mapped, n, out, &length)) return false;

  // Both stay false for an empty text, which keeps the test below from reading out[0] and
  // out[length - 1].
  bool anyRandAL = false, anyL = false;
  for (std::size_t i = 0; i < length; ++i) {
    // Tested after normalisation, since decomposition can bring in characters that the input did
    // not contain.
    if (inRanges(saslprep::kProhibited, out[i])) return false;
    anyRandAL = anyRandAL || inRanges(saslprep::kRandAL, out[i]);
    anyL = anyL || inRanges(saslprep::kLeftToRight, out[i]);
  }
  // Right-to-left text is all right-to-left at both ends, with no
  // left-to-right character anywhere.
  if (anyRandAL && (anyL || !inRanges(saslprep::kRandAL, out[0]) || !inRanges(saslprep::kRandAL, out[length - 1]))) {
    return false;
  }
  *outCount = length;
  return true;
}

}  // namespace pdffilter
