#include "pdfread/PdfLexer.h"

#include <array>
#include <cstring>
#include <new>
#include <utility>

#include "pdfread/PdfString.h"
#include "pdfread/streams/PdfStream.h"

namespace pdffilter {

namespace {

// Byte classes, looked up: the lexer asks for every byte.
constexpr std::uint8_t kWhite = 1;
constexpr std::uint8_t kDelimiter = 2;
// Ends a name's plain run: a delimiter, the '#' of an escape, or a zero
// byte (which cuts the name's text).
constexpr std::uint8_t kNameBreak = 4;

constexpr auto kByteClasses = [] {
  std::array<std::uint8_t, 256> classes{};
  // Vertical tab and form feed are white but no delimiters: they are skipped between tokens, yet
  // inside a name or keyword they become part of its text.
  for (unsigned char c : {' ', '\t', '\n', '\v', '\f', '\r'}) classes[c] |= kWhite;
  for (unsigned char c : {'\t', '\n', '\r', ' ', '%', '(', ')', '/', '<', '>', '[', ']', '{', '}'}) {
    classes[c] |= kDelimiter | kNameBreak;
  }
  classes['#'] |= kNameBreak;
  classes[0] |= kNameBreak;
  return classes;
}();

// c is -1 at the end of the data and must not index the table.
bool isWhite(int c) { return c >= 0 && (kByteClasses[static_cast<std::size_t>(c)] & kWhite) != 0; }

bool isDelimiter(int c) { return c >= 0 && (kByteClasses[static_cast<std::size_t>(c)] & kDelimiter) != 0; }

bool isDigit(int c) { return c >= '0' && c <= '9'; }

bool isHexDigit(int c) { return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// The integer a run of digits makes: its whole value up to 18 significant
// digits, else one far beyond any offset (or below -2^62) with the same low
// 32 bits.
std::int64_t wideValue(std::uint32_t low, std::uint64_t wide, std::int32_t digits, bool negative) {
  if (digits <= 18) return negative ? -static_cast<std::int64_t>(wide) : static_cast<std::int64_t>(wide);
  const std::uint64_t high = negative ? 0x80000000u : 0x7FFFFFFFu;
  return static_cast<std::int64_t>(high << 32 | low);
}

// A character that is no hex digit counts as 0, so a hex string reads on across it.
int hexValue(int c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

// The delimiters' shared texts, looked up once.
char* const kOpenDictText = sharedText("<<", 2);
char* const kCloseDictText = sharedText(">>", 2);
char* const kOpenArrayText = sharedText("[", 1);
char* const kCloseArrayText = sharedText("]", 1);

char* textFrom(const std::uint8_t* bytes, std::int32_t count) {
  return makeText(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(count));
}

}  // namespace

PdfLexer::PdfLexer(PdfObject&& streamObject) : current_(std::move(streamObject)) {
  if (current_.isStream()) {
    current_.stream()->restart();
  } else {
    current_ = PdfObject();
  }
}

PdfLexer::~PdfLexer() { consumeHeldRun(); }

void PdfLexer::consumeHeldRun() {
  if (runStart_ != nullptr) current_.stream()->consumeRun(static_cast<std::int32_t>(cursor_ - runStart_));
  runStart_ = cursor_ = runEnd_ = nullptr;
}

bool PdfLexer::takeRun() {
  consumeHeldRun();
  if (!current_.isStream() || ended_) return false;
  std::int32_t size = 0;
  const std::uint8_t* run = current_.stream()->heldRun(&size);
  if (size <= 0) return false;
  runStart_ = cursor_ = run;
  runEnd_ = run + size;
  return true;
}

int PdfLexer::nextByteAfterRun() {
  if (takeRun()) return *cursor_++;
  if (!current_.isStream() || ended_) return -1;
  int c = current_.stream()->readByte();
  if (c < 0) ended_ = true;
  return c;
}

int PdfLexer::peekByteAfterRun() {
  if (takeRun()) return *cursor_;
  return current_.isStream() && !ended_ ? current_.stream()->peekByte() : -1;
}

void PdfLexer::skipToLineEnd() {
  for (;;) {
    int c = nextByte();
    if (c < 0 || c == '\n') return;
    if (c == '\r') {
      // A carriage return and line feed together make one line end, so the line feed is taken as
      // well.
      if (peekNextByte() == '\n') nextByte();
      return;
    }
  }
}

PdfObject PdfLexer::nextToken() {
  int c;
  for (;;) {
    c = nextByte();
    if (c < 0) return PdfObject::makeEof();
    if (isWhite(c)) continue;
    if (c == '%') {
      do {
        c = nextByte();
      } while (c >= 0 && c != '\r' && c != '\n');
      continue;
    }
    break;
  }
  switch (c) {
    case '(': return readLiteralString();
    case '<':
      if (peekNextByte() == '<') {
        nextByte();
        return PdfObject::makeCmd(kOpenDictText);
      }
      return readHexString();
    case '>':
      if (peekNextByte() == '>') {
        nextByte();
        return PdfObject::makeCmd(kCloseDictText);
      }
      return PdfObject::makeError();
    case ')':
    case '{':
    case '}': return PdfObject::makeError();
    case '[': return PdfObject::makeCmd(kOpenArrayText);
    case ']': return PdfObject::makeCmd(kCloseArrayText);
    case '/': return readName();
    default: break;
  }
  if (isDigit(c) || c == '-' || c == '.') return readNumber(c);
  // A plus sign before a number is its sign, as other readers take it.
  if (c == '+' && (isDigit(peekNextByte()) || peekNextByte() == '.')) return readNumber(c);
  return readKeyword(c);
}

PdfObject PdfLexer::readNumber(int first) {
  bool negative = first == '-';
  // Unsigned so that overlong digit runs wrap instead of overflowing: the
  // low 32 bits are what an integer reads as.  The whole value is kept
  // beside them up to 18 digits, for offsets past 4 GiB.
  std::uint32_t value = isDigit(first) ? static_cast<std::uint32_t>(first - '0') : 0;
  std::uint64_t wide = value;
  std::int32_t digits = wide != 0 ? 1 : 0;
  if (first != '.') {
    for (;;) {
      while (cursor_ < runEnd_ && isDigit(*cursor_)) {
        const auto digit = static_cast<std::uint32_t>(*cursor_++ - '0');
        value = value * 10u + digit;
        wide = wide * 10u + digit;
        if (wide != 0) ++digits;
      }
      if (!isDigit(peekNextByte())) break;
      const auto digit = static_cast<std::uint32_t>(nextByte() - '0');
      value = value * 10u + digit;
      wide = wide * 10u + digit;
      if (wide != 0) ++digits;
    }
    if (peekNextByte() != '.') {
      if (negative) value = 0u - value;
      return PdfObject::makeInt(wideValue(value, wide, digits, negative));
    }
    nextByte();
  }
  double real = static_cast<double>(static_cast<std::int32_t>(value));
  double factor = 0.1;
  while (isDigit(peekNextByte())) {
    real += (nextByte() - '0') * factor;
    factor *= 0.1;
  }
  return PdfObject::makeReal(negative ? -real : real);
}

void PdfLexer::collect(PdfString** result, std::int32_t* used, std::uint8_t byte) {
  // Empties a full buffer only when another byte arrives, so a string that just fills it reaches
  // finishString without an earlier copy.
  if (*used == kTokenBufferSize) {
    if (*result == nullptr) {
      *result = new (std::nothrow) PdfString(tokenBuffer_, kTokenBufferSize);
    } else {
      (*result)->append(tokenBuffer_, kTokenBufferSize);
    }
    *used = 0;
  }
  tokenBuffer_[(*used)++] = byte;
}

PdfObject PdfLexer::finishString(PdfString* result, std::int32_t used) {
  if (result == nullptr) {
    result = new (std::nothrow) PdfString(tokenBuffer_, used);
  } else {
    result->append(tokenBuffer_, used);
  }
  return PdfObject::makeString(result);
}

PdfObject PdfLexer::readLiteralString() {
  PdfString* result = nullptr;
  std::int32_t used = 0;
  std::int32_t depth = 1;
  for (;;) {
    int c = nextByte();
    if (c < 0) break;
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (--depth == 0) break;
    } else if (c == '\\') {
      c = nextByte();
      if (c < 0) break;
      switch (c) {
        case 'n': c = '\n'; break;
        case 'r': c = '\r'; break;
        case 't': c = '\t'; break;
        case 'b': c = '\b'; break;
        case 'f': c = '\f'; break;
        case '\n': continue;
        case '\r':
          if (peekNextByte() == '\n') nextByte();
          continue;
        default:
          if (c >= '0' && c <= '7') {
            int value = c - '0';
            for (int i = 0; i < 2; ++i) {
              int next = peekNextByte();
              if (next < '0' || next > '7') break;
              value = value * 8 + (nextByte() - '0');
            }
            c = value & 0xFF;
          }
          break;
      }
    }
    collect(&result, &used, static_cast<std::uint8_t>(c));
  }
  return finishString(result, used);
}

PdfObject PdfLexer::readHexString() {
  PdfString* result = nullptr;
  std::int32_t used = 0;
  int high = -1;
  for (;;) {
    int c = nextByte();
    if (c < 0 || c == '>') break;
    if (isWhite(c)) continue;
    if (high < 0) {
      high = hexValue(c);
    } else {
      collect(&result, &used, static_cast<std::uint8_t>(high * 16 + hexValue(c)));
      high = -1;
    }
  }
  if (high >= 0) collect(&result, &used, static_cast<std::uint8_t>(high * 16));
  return finishString(result, used);
}

std::int32_t PdfLexer::takePlainRun(std::int32_t used) {
  const std::uint8_t* at = cursor_;
  const std::uint8_t* end = runEnd_;
  // Leaves one place in the buffer for the zero that ends the text, and stops at the run's end
  // even if the token goes on.
  if (end - at > kTokenBufferSize - 1 - used) end = at + (kTokenBufferSize - 1 - used);
  while (at < end && (kByteClasses[*at] & kNameBreak) == 0) tokenBuffer_[used++] = *at++;
  cursor_ = at;
  return used;
}

PdfObject PdfLexer::readName() {
  std::int32_t used = 0;
  bool holdsZero = false;
  for (;;) {
    used = takePlainRun(used);
    int c = peekNextByte();
    if (c < 0 || isDelimiter(c)) break;
    nextByte();
    if (used == kTokenBufferSize - 1) break;  // the 128th byte is dropped
    if (c == '#' && isHexDigit(peekNextByte())) {
      int high = hexValue(nextByte());
      int second = nextByte();
      c = high * 16 + (isHexDigit(second) ? hexValue(second) : 0);
    }
    if (c == 0) holdsZero = true;
    tokenBuffer_[used++] = static_cast<std::uint8_t>(c);
  }
  // A zero byte, escaped or not, ends the text there.
  tokenBuffer_[used] = 0;
  const auto length = holdsZero ? static_cast<std::int32_t>(std::strlen(reinterpret_cast<char*>(tokenBuffer_))) : used;
  char* shared = sharedText(reinterpret_cast<const char*>(tokenBuffer_), static_cast<std::size_t>(length));
  return PdfObject::makeName(shared != nullptr ? shared : textFrom(tokenBuffer_, length));
}

PdfObject PdfLexer::readKeyword(int first) {
  std::int32_t used = 0;
  tokenBuffer_[used++] = static_cast<std::uint8_t>(first);
  for (;;) {
    used = takePlainRun(used);
    int c = peekNextByte();
    if (c < 0 || isDelimiter(c)) break;
    nextByte();
    if (used == kTokenBufferSize - 1) break;
    tokenBuffer_[used++] = static_cast<std::uint8_t>(c);
  }
  tokenBuffer_[used] = 0;
  const char* text = reinterpret_cast<const char*>(tokenBuffer_);
  if (used == 4 && std::memcmp(text, "true", 4) == 0) return PdfObject::makeBool(true);
  if (used == 5 && std::memcmp(text, "false", 5) == 0) return PdfObject::makeBool(false);
  if (used == 4 && std::memcmp(text, "null", 4) == 0) return PdfObject::makeNull();
  if (char* shared = sharedText(text, static_cast<std::size_t>(used))) return PdfObject::makeCmd(shared);
  return PdfObject::makeCmd(textFrom(tokenBuffer_, used));
}

}  // namespace pdffilter
