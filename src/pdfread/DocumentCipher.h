#pragma once

// How the streams of an open encrypted file are deciphered: the method its
// crypt filters name, the file key the password check found, and the key
// of each object derived from it.
#include <cstdint>

#include "pdfread/PasswordCheck.h"
#include "pdfread/streams/DecryptStream.h"

namespace pdffilter {

class PdfDict;
class PdfStream;

class DocumentCipher {
 public:
  // From the Encrypt dictionary (V, CF, StmF, EncryptMetadata) and the
  // file key.
  void setUp(const PdfDict& encrypt, const FileKey& key);
  bool active() const { return active_; }

  // The deciphering stream under a stream object's decoders, on raw; raw
  // itself when the object's data is stored in the clear (cross-reference
  // streams, the Identity filter, metadata left in the clear).  Takes over
  // raw either way; none when memory runs out (raw destroyed).
  PdfStream* wrap(PdfStream* raw, std::int32_t num, std::int32_t gen, const PdfDict* streamDictionary) const;

 private:
  struct NamedFilter {
    char name[32];
    StreamCipher cipher;
  };
  static constexpr std::int32_t kMaxNamedFilters = 8;

  StreamCipher filterNamed(const char* name) const;

  bool active_ = false;
  // Revisions 5 and 6: every object takes the file key itself.
  bool sharedKey_ = false;
  bool encryptMetadata_ = true;
  StreamCipher streamCipher_ = StreamCipher::None;
  FileKey key_;
  NamedFilter filters_[kMaxNamedFilters] = {};
  std::int32_t filterCount_ = 0;
};

}  // namespace pdffilter
