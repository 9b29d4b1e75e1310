/*
 * Fills a save request and the options record it points to. The constructor stores the defaults,
 * the kit's callbacks and the link between the two records. The setters then overwrite fields in
 * place, so where two of them write the same field or flag, the later call wins.
 */
#include "host/kit/SaveRequestRecords.h"

#include "base/HostRecords.h"
#include "host/kit/HostCompression.h"
#include "host/kit/HostSaveImage.h"

namespace pdffilter::host {

SaveRequestRecords::SaveRequestRecords(const std::u16string& fileName, HostBitmap* bitmap)
    : fileName_(fileName), request_(kSaveRequestSize), saveOptions_(kSaveOptionsSize) {
  // The pointer is into the member copy, so it doesn't depend on the caller's string outliving the
  // constructor.
  request_.set<FilterSaveParams::fileName>(fileName_.c_str());
  request_.set<FilterSaveParams::bitmap>(bitmap);
  // A null bitmap is accepted here and gives depth 0.
  request_.set<FilterSaveParams::bitsPerPixel>(bitmap != nullptr ? bitmap->bitsPerPixel : 0);
  request_.set<FilterSaveParams::format>(kSavePdf);
  request_.set<FilterSaveParams::prepareImage>(reinterpret_cast<void*>(&prepareImage));
  request_.set<FilterSaveParams::releaseImage>(reinterpret_cast<void*>(&releaseImage));
  request_.set<FilterSaveParams::fetchRows>(reinterpret_cast<void*>(&fetchRows));
  request_.set<FilterSaveParams::saveToFile>(reinterpret_cast<void*>(&saveToFile));
  request_.set<FilterSaveParams::saveToMemory>(reinterpret_cast<void*>(&saveToMemory));
  request_.set<FilterSaveParams::getSaveOptions>(reinterpret_cast<void*>(&getSaveOptions));
  request_.set<FilterSaveParams::setSaveOptions>(reinterpret_cast<void*>(&setSaveOptions));
  request_.set<FilterSaveParams::saveOptions>(saveOptions_.data());
}

void SaveRequestRecords::setFormat(std::int32_t format, std::int32_t bitsPerPixel) {
  request_.set<FilterSaveParams::format>(format);
  request_.set<FilterSaveParams::bitsPerPixel>(bitsPerPixel);
}

void SaveRequestRecords::setQualityFactor(std::int32_t factor) {
  request_.set<FilterSaveParams::qualityFactor>(factor);
}

void SaveRequestRecords::setText(SaveText text) {
  // Both flags are written on each call, so going from Ascii85 to AsciiHex clears the first, and
  // Binary clears both.
  setOptionFlag(kOptionAscii85, text == SaveText::Ascii85);
  setOptionFlag(kOptionAsciiHex, text == SaveText::AsciiHex);
}

void SaveRequestRecords::setPasswords(const char* user, const char* owner) {
  request_.setText<FilterSaveParams::userPassword>(user != nullptr ? user : "");
  request_.setText<FilterSaveParams::ownerPassword>(owner != nullptr ? owner : "");
}

// Shares its field with setEncryption: true stores the value of Rc4With128, false that of
// Rc4With40, replacing an AES choice made earlier.
void SaveRequestRecords::set128Bit(bool on) { request_.set<FilterSaveParams::use128>(on ? 1 : 0); }

void SaveRequestRecords::setEncryption(SaveEncryption method) {
  // A value outside the enumeration matches no case and stays 0, the same as Rc4With40.
  std::int32_t value = 0;
  switch (method) {
    case SaveEncryption::Rc4With40: value = 0; break;
    case SaveEncryption::Rc4With128: value = 1; break;
    case SaveEncryption::Aes128: value = FilterSaveParams::kUse128Aes128; break;
    case SaveEncryption::Aes256: value = FilterSaveParams::kUse128Aes256; break;
  }
  request_.set<FilterSaveParams::use128>(value);
}

void SaveRequestRecords::setPermissions(std::int32_t bits) { request_.set<FilterSaveParams::permissions>(bits); }

void SaveRequestRecords::setSizeFromResolution(bool on) { setOptionFlag(kOptionSizeFromResolution, on); }

void SaveRequestRecords::setPage(std::int32_t page) { saveOptions_.set<SaveOptions::pageNumber>(page); }

void SaveRequestRecords::setOptionFlag(std::int32_t flag, bool on) {
  std::int32_t flags = saveOptions_.get<SaveOptions::flags>();
  // Changes just the bits in flag: with flags 1 and flag 4, on gives 5, and off then gives 1
  // again.
  saveOptions_.set<SaveOptions::flags>(on ? flags | flag : flags & ~flag);
}

}  // namespace pdffilter::host
