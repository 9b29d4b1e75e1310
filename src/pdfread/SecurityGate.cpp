// The Encrypt dictionary checked against the passwords given; the file key
// set up for deciphering streams when one opens the file.

#include "pdfread/PasswordCheck.h"
#include "pdfread/PdfArray.h"
#include "pdfread/PdfDict.h"
#include "pdfread/PdfString.h"
#include "pdfread/XRefTable.h"

namespace pdffilter {

bool XRefTable::securityRefuses(const PdfString* ownerPassword, const PdfString* userPassword, std::int32_t rightsFlag,
                                std::int32_t requiredRevision) {
  if (!trailer_.isDict()) return false;
  HeldObject encrypt;
  trailer_.dict->find("Encrypt", &encrypt);
  if (!encrypt.isDict()) return false;
  encrypted_ = 1;
  const PdfDict& dict = *encrypt.dict;
  HeldObject filter, version, length, revision, owner, user, permissions, id, ownerKey, userKey, metadata;
  dict.find("Filter", &filter);
  dict.find("V", &version);
  dict.find("Length", &length);
  dict.find("R", &revision);
  dict.find("O", &owner);
  dict.find("U", &user);
  dict.find("P", &permissions);
  dict.find("OE", &ownerKey);
  dict.find("UE", &userKey);
  dict.find("EncryptMetadata", &metadata);
  trailer_.dict->find("ID", &id);
  keyLength_ = length.isInt() ? length.integer / 8 : 5;
  // Crypt filters of version 4 use 128-bit keys unless Length says so.
  if (!length.isInt() && version.isInt() && version.integer == 4) keyLength_ = 16;

  // Another security handler, or a revision after those known, cannot be
  // opened by any password.
  if (filter.is(ObjectKind::Name) && !filter.isName("Standard")) return true;
  // Without an integer revision there is no algorithm to check with.
  if (!revision.isInt() || revision.integer > 6 || !permissions.isInt()) return true;
  const std::int32_t r = revision.integer;
  const bool modern = r == 5 || r == 6;
  // Revisions 2 to 4 hold 32-byte strings and need the first ID; 5 and 6
  // hold 48-byte ones (hashes and salts) and the keys under each password.
  const std::int32_t stringSize = modern ? 48 : 32;
  auto holds = [](const PdfObject& o, std::int32_t size) {
    return o.isString() && (o.string->length() == size || (size == 48 && o.string->length() > 48));
  };
  if (!holds(owner, stringSize) || !holds(user, stringSize)) return true;
  if (modern && (!ownerKey.isString() || ownerKey.string->length() < 32 || !userKey.isString() ||
                 userKey.string->length() < 32)) {
    return true;
  }
  HeldObject id0;
  if (id.isArray() && id.array->length() >= 1) id.array->at(0, &id0);
  PdfString noId("");
  if (!modern && !id0.isString()) return true;
  PasswordCheck check{owner.string->bytes(),
                      user.string->bytes(),
                      permissions.integer,
                      id0.isString() ? id0.string : &noId,
                      r,
                      keyLength_,
                      modern ? ownerKey.string->bytes() : nullptr,
                      modern ? userKey.string->bytes() : nullptr,
                      !(metadata.is(ObjectKind::Boolean) && metadata.boolean == 0)};
  FileKey key;
  if (!check.accepts(ownerPassword, userPassword, rightsFlag, requiredRevision, &key)) return true;
  cipher_.setUp(dict, key);
  return false;
}

}  // namespace pdffilter
