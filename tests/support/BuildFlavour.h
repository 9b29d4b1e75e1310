#pragma once

// What kind of build the test program is part of, for the few long cases
// that take a shorter course where the code under them is instrumented: a
// random sequence under the sanitizers is there to meet every kind of step
// on instrumented code, which a quarter of its steps does; the plain build
// runs the whole length.
namespace pdffilter::test {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitizedBuild = true;
#else
inline constexpr bool kSanitizedBuild = false;
#endif

}  // namespace pdffilter::test
