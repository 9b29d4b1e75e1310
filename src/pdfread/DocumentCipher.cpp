#include "pdfread/DocumentCipher.h"

#include <cstring>
#include <new>

#include "crypto/Md5.h"
#include "pdfread/PdfArray.h"
#include "pdfread/PdfDict.h"
#include "pdfread/PdfObject.h"

namespace pdffilter {

namespace {

// The entry's value, or its first element when it is an array (a filter
// list and its parameters).
PdfObject firstEntry(const PdfDict& dict, const char* key) {
  PdfObject value = dict.find(key);
  if (value.isArray() && value.array()->length() > 0) return value.array()->at(0);
  return value;
}

StreamCipher methodCipher(const PdfDict& filter) {
  const PdfObject method = filter.find("CFM");
  if (method.isName("V2")) return StreamCipher::Rc4;
  if (method.isName("AESV2") || method.isName("AESV3")) return StreamCipher::Aes;
  return StreamCipher::None;
}

}  // namespace

void DocumentCipher::setUp(const PdfDict& encrypt, const FileKey& key) {
  key_ = key;
  active_ = key.size > 0;
  const PdfObject version = encrypt.find("V");
  const std::int32_t v = version.isInt() ? version.integer() : 0;
  sharedKey_ = v >= 5;
  if (v < 4) {
    streamCipher_ = StreamCipher::Rc4;
    return;
  }
  const PdfObject metadata = encrypt.find("EncryptMetadata");
  encryptMetadata_ = !(metadata.is(ObjectKind::Boolean) && metadata.boolean() == 0);

  const PdfObject filters = encrypt.find("CF");
  if (filters.isDict()) {
    for (std::int32_t i = 0; i < filters.dict()->length() && filterCount_ < kMaxNamedFilters; ++i) {
      const DictEntry& entry = filters.dict()->entry(i);
      const PdfObject filter = filters.dict()->valueAt(i);
      if (!filter.isDict() || std::strlen(entry.key) >= sizeof filters_[0].name) continue;
      NamedFilter& named = filters_[filterCount_++];
      std::strcpy(named.name, entry.key);
      named.cipher = methodCipher(*filter.dict());
    }
  }
  const PdfObject streamFilter = encrypt.find("StmF");
  streamCipher_ = streamFilter.is(ObjectKind::Name) ? filterNamed(streamFilter.text()) : StreamCipher::None;
}

StreamCipher DocumentCipher::filterNamed(const char* name) const {
  for (std::int32_t i = 0; i < filterCount_; ++i) {
    if (std::strcmp(filters_[i].name, name) == 0) return filters_[i].cipher;
  }
  // Identity, and names the file does not define, leave the data as stored.
  return StreamCipher::None;
}

PdfStream* DocumentCipher::wrap(PdfStream* raw, std::int32_t num, std::int32_t gen,
                                const PdfDict* streamDictionary) const {
  if (!active_) return raw;
  StreamCipher cipher = streamCipher_;
  if (streamDictionary != nullptr) {
    if (streamDictionary->hasType("XRef")) return raw;
    if (!encryptMetadata_ && streamDictionary->hasType("Metadata")) return raw;
    // A stream whose first filter is Crypt names its own crypt filter.
    const PdfObject first = firstEntry(*streamDictionary, "Filter");
    if (first.isName("Crypt")) {
      const PdfObject firstParameters = firstEntry(*streamDictionary, "DecodeParms");
      const PdfObject name = firstParameters.isDict() ? firstParameters.dict()->find("Name") : PdfObject();
      cipher = name.is(ObjectKind::Name) ? filterNamed(name.text()) : StreamCipher::None;
    }
  }
  if (cipher == StreamCipher::None) return raw;

  std::uint8_t objectKey[Md5Context::kDigestSize + 16];
  std::int32_t keySize = key_.size;
  const std::uint8_t* useKey = key_.bytes;
  if (!sharedKey_) {
    // The file key, the object's number (3 bytes) and generation (2),
    // least significant first, and for AES the salt "sAlT".
    std::uint8_t input[FileKey::kMaxSize + 9];
    std::memcpy(input, key_.bytes, static_cast<std::size_t>(key_.size));
    std::size_t at = static_cast<std::size_t>(key_.size);
    input[at++] = static_cast<std::uint8_t>(num);
    input[at++] = static_cast<std::uint8_t>(num >> 8);
    input[at++] = static_cast<std::uint8_t>(num >> 16);
    input[at++] = static_cast<std::uint8_t>(gen);
    input[at++] = static_cast<std::uint8_t>(gen >> 8);
    if (cipher == StreamCipher::Aes) {
      std::memcpy(input + at, "sAlT", 4);
      at += 4;
    }
    Md5Context::digest(input, at, objectKey);
    keySize = key_.size + 5 > 16 ? 16 : key_.size + 5;
    // AES-128 always takes the full digest.
    if (cipher == StreamCipher::Aes) keySize = 16;
    useKey = objectKey;
  }
  auto* stream = new (std::nothrow) DecryptStream(raw, cipher, useKey, keySize);
  if (stream == nullptr) delete raw;
  return stream;
}

}  // namespace pdffilter
