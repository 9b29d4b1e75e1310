/*
 * Checks string preparation against a table of inputs and expected results, then at the limit of
 * its output buffer. Both tests go through one helper that turns a refusal into a marker text, so
 * accepted and refused inputs are compared in the same way.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/SaslPrep.h"

namespace pdffilter {
namespace {

// The prepared text, or "refused".  Expected values are RFC 4013's
// examples and normal forms worked out with the Unicode 3.2 database apart
// from this code.
std::u32string prepared(const std::u32string& in) {
  char32_t out[kSaslPrepCapacity];
  std::size_t count = 0;
  // The marker is ordinary text, so no accepted case may have an output that spells it.
  if (!saslPrep(in.data(), in.size(), out, &count)) return U"refused";
  return {out, out + count};
}

TEST(SaslPrep, MapsNormalisesAndRefusesAsTheProfileSays) {
  struct Case {
    const char* what;
    std::u32string in, out;
  };
  // Where marks are put in order, U+0323 has the lower combining class (220 against 230), so it
  // moves ahead of U+0301 and joins the a as U+1EA1. The acute finds nothing to compose with and
  // stays.
  const Case cases[] = {
      // RFC 4013's examples.
      {"soft hyphen mapped to nothing", U"I\u00ADX", U"IX"},
      {"no change", U"user", U"user"},
      {"case kept", U"USER", U"USER"},
      {"compatibility form", U"\u00AA", U"a"},
      {"compatibility form of two", U"\u2168", U"IX"},
      {"prohibited control", U"\u0007", U"refused"},
      {"right to left, then left to right", U"\u0627\u0031", U"refused"},
      // Mapping.
      {"no-break space", U"a\u00A0b", U"a b"},
      {"ideographic space", U"\u3000x", U" x"},
      {"zero width space and byte order mark", U"\u200Bp\uFEFFw", U"pw"},
      // Composition, canonical order and Hangul.
      {"combining acute", U"e\u0301", U"\u00E9"},
      {"marks put in order, the first composes", U"a\u0301\u0323", U"\u1EA1\u0301"},
      {"two marks composed in turn", U"A\u030A\u0301", U"\u01FA"},
      {"singleton", U"\u212B", U"\u00C5"},
      {"excluded from composition", U"\u0958", U"\u0915\u093C"},
      {"Hangul jamo", U"\u1100\u1161\u11A8", U"\uAC01"},
      {"Hangul syllable kept", U"\uAC01", U"\uAC01"},
      {"ligature", U"\uFB01", U"fi"},
      {"a long decomposition, right to left at both ends", U"\uFDFA",
       U"\u0635\u0644\u0649 \u0627\u0644\u0644\u0647 \u0639\u0644\u064A\u0647 \u0648\u0633\u0644\u0645"},
      // Prohibited output.
      {"private use", U"x\uE000", U"refused"},
      {"replacement character", U"\uFFFD", U"refused"},
      {"non-character", U"\uFFFE", U"refused"},
      {"tag", U"\U000E0041", U"refused"},
      {"change of display", U"a\u200Eb", U"refused"},
      {"right to left throughout", U"\u05D0\u05D1", U"\u05D0\u05D1"},
      {"right to left, neutral at the end", U"\u05D0 ", U"refused"},
      {"empty", U"", U""},
  };
  for (const auto& c : cases) EXPECT_TRUE(prepared(c.in) == c.out) << c.what;
}

TEST(SaslPrep, TextThatDecomposesPastTheCapacityIsRefused) {
  // Each of these is 18 code points once decomposed.
  EXPECT_NE(prepared(std::u32string(56, U'\uFDFA')), U"refused");
  // 56 * 18 = 1008 code points must fit and 57 * 18 = 1026 must not, so the capacity has to lie
  // from 1008 to 1025. The limit applies to the decomposed text, as the input is far shorter.
  EXPECT_EQ(prepared(std::u32string(57, U'\uFDFA')), U"refused");
  EXPECT_EQ(prepared(std::u32string(kSaslPrepCapacity + 1, U'a')), U"refused");
  // A refusal would give the seven letters of the marker, so the size alone shows that a full
  // buffer is accepted.
  EXPECT_EQ(prepared(std::u32string(kSaslPrepCapacity, U'a')).size(), kSaslPrepCapacity);
}

}  // namespace
}  // namespace pdffilter
