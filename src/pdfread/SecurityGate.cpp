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
  const PdfObject encrypt = trailer_.dict()->find("Encrypt");
  if (!encrypt.isDict()) return false;
  encrypted_ = 1;
  const PdfDict& dict = *encrypt.dict();
  const PdfObject filter = dict.find("Filter");
  const PdfObject version = dict.find("V");
  const PdfObject length = dict.find("Length");
  const PdfObject revision = dict.find("R");
  const PdfObject owner = dict.find("O");
  const PdfObject user = dict.find("U");
  const PdfObject permissions = dict.find("P");
  const PdfObject ownerKey = dict.find("OE");
  const PdfObject userKey = dict.find("UE");
  const PdfObject metadata = dict.find("EncryptMetadata");
  const PdfObject id = trailer_.dict()->find("ID");
  keyLength_ = length.isInt() ? length.integer() / 8 : 5;
  // Crypt filters of version 4 use 128-bit keys unless Length says so.
  if (!length.isInt() && version.isInt() && version.integer() == 4) keyLength_ = 16;

  // Another security handler, or a revision after those known, cannot be
  // opened by any password.
  if (filter.is(ObjectKind::Name) && !filter.isName("Standard")) return true;
  // Without an integer revision there is no algorithm to check with.
  if (!revision.isInt() || revision.integer() > 6 || !permissions.isInt()) return true;
  const std::int32_t r = revision.integer();
  const bool modern = r == 5 || r == 6;
  // Revisions 2 to 4 hold 32-byte strings and need the first ID; 5 and 6
  // hold 48-byte ones (hashes and salts) and the keys under each password.
  const std::int32_t stringSize = modern ? 48 : 32;
  auto holds = [](const PdfObject& o, std::int32_t size) {
    return o.isString() && (o.string()->length() == size || (size == 48 && o.string()->length() > 48));
  };
  if (!holds(owner, stringSize) || !holds(user, stringSize)) return true;
  if (modern && (!ownerKey.isString() || ownerKey.string()->length() < 32 || !userKey.isString() ||
                 userKey.string()->length() < 32)) {
    return true;
  }
  const PdfObject id0 = id.isArray() && id.array()->length() >= 1 ? id.array()->at(0) : PdfObject();
  PdfString noId("");
  if (!modern && !id0.isString()) return true;
  PasswordCheck check{owner.string()->bytes(),
                      user.string()->bytes(),
                      permissions.integer(),
                      id0.isString() ? id0.string() : &noId,
                      r,
                      keyLength_,
                      modern ? ownerKey.string()->bytes() : nullptr,
                      modern ? userKey.string()->bytes() : nullptr,
                      !(metadata.is(ObjectKind::Boolean) && metadata.boolean() == 0)};
  FileKey key;
  if (!check.accepts(ownerPassword, userPassword, rightsFlag, requiredRevision, &key)) return true;
  cipher_.setUp(dict, key);
  return false;
}

}  // namespace pdffilter
