/*
 * Checks the RC4 cipher against two independent sources: the keystream windows of RFC 6229, kept
 * below as hex text, and the openssl command where the host has one. Both tests run the cipher in
 * one call and cut up by processInPieces, since an Rc4State carries its position from one process
 * call to the next and the cuts must not show in the output. That state also makes order matter: a
 * run uses up keystream, so each run over a buffer starts with a newly keyed state.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "crypto/Rc4.h"
#include "support/HexText.h"
#include "support/HostFiles.h"
#include "support/ShellCommand.h"
#include "support/TestPaths.h"

namespace pdffilter {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Turns each pair of digits into one byte, so "0102030405" gives a key of five bytes. The bound i
// + 1 < size keeps substr on full pairs: an empty string gives no bytes, and a single digit left
// at the end is ignored.
Bytes unhex(const std::string& digits) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// The call is qualified because no using-declaration brings test::hex in here; unqualified, the
// name would find just this one-argument function.
std::string hex(const Bytes& bytes) { return test::hex(bytes.data(), bytes.size()); }

// Runs the cipher over data in place, cut into pieces whose sizes cycle
// through odd values, so that every call starts at another position of the
// permutation's index and ends in the middle of what a whole call would
// treat as one block.
void processInPieces(Rc4State& cipher, std::uint8_t* data, std::size_t size) {
  // One cycle adds up to 70003 bytes. RC4's first index counts modulo 256, so a piece of 65537 =
  // 256 * 256 + 1 bytes moves it on by a single step after many full turns, while the small sizes
  // leave it at scattered values.
  static constexpr std::size_t kPieces[] = {1, 3, 7, 13, 61, 251, 4099, 5, 65537, 9, 17};
  std::size_t at = 0;
  // Ends when the data is used up, not when the sizes are: k wraps round the table for long data,
  // and a size of zero makes no call at all.
  for (std::size_t k = 0; at < size; ++k) {
    // Cuts the last piece to what is left. For 4112 bytes the first six pieces reach offset 336,
    // and the seventh is min(4099, 3776) = 3776, so the later sizes go unused. 300000 bytes take
    // four full cycles and then nine more pieces, the last cut from 65537 to 15548.
    const std::size_t piece = std::min(kPieces[k % std::size(kPieces)], size - at);
    cipher.process(data + at, data + at, piece);
    at += piece;
  }
}

// The keystream of RFC 6229 at its offsets 0, 16, 240, 256, 496, 512, 752,
// 768, 1008, 1024, 1520, 1536, 2032, 2048, 3056, 3072, 4080 and 4096: 16
// bytes each, for the seven key lengths of 40 to 256 bits, first the keys
// 01 02 03 ..., then the keys of its second set.
constexpr std::size_t kVectorOffsets[] = {0,    16,   240,  256,  496,  512,  752,  768,  1008,
                                          1024, 1520, 1536, 2032, 2048, 3056, 3072, 4080, 4096};
// Holds both fields as hex text, two digits a byte. The key's length follows from its digits, so a
// row needs no separate size, and windows has 18 * 32 = 576 digits in the order of kVectorOffsets.
struct Rfc6229Vector {
  const char* key;
  const char* windows;  // the 18 windows of 16 bytes, one after the other
};
// Each row joins six literals of 96 digits, three windows apiece. The keys of the first seven rows
// are the beginnings of the longest one among them, and those of the last seven are the endings of
// the last row's key, which helps to spot a mistyped key.
const Rfc6229Vector kRfc6229[] = {
    {"0102030405",
     "b2396305f03dc027ccc3524a0a1118a86982944f18fc82d589c403a47a0d091928cb1132c96ce286421dcaadb8b69eae"
     "1cfcf62b03eddb641d77dfcf7f8d8c9342b7d0cdd918a8a33dd51781c81f40416459844432a7da923cfb3eb4980661f6"
     "ec10327bde2beefd18f9277680457e22eb62638d4f0ba1fe9fca20e05bf8ff2b45129048e6a0ed0b56b490338f078da5"
     "30abbcc7c20b01609f23ee2d5f6bb7df3294f744d8f9790507e70f62e5bbceead8729db41882259bee4f825325f5a130"
     "1eb14a0c13b3bf47fa2a0ba93ad45b8bcc582f8ba9f265e2b1be9112e975d2d7f2e30f9bd102ecbf75aaade9bc35c43c"
     "ec0e11c479dc329dc8da7968fe965681068326a2118416d21f9d04b2cd1ca050ff25b58995996707e51fbdf08b34d875"},
    {"01020304050607",
     "293f02d47f37c9b633f2af5285feb46be620f1390d19bd84e2e0fd752031afc1914f02531c9218810df60f67e338154c"
     "d0fdb583073ce85ab83917740ec011d575f81411e871cffa70b90c74c592e4540bb87202938dad609e87a5a1b079e5e4"
     "c2911246b612e7e7b903dfeda1dad86632828f91502b6291368de8081de36fc2f3b9a7e3b297bf9ad804512f9063eff1"
     "8ecb67a9ba1f55a5a067e2b026a3676fd2aa902bd42d0d7cfd340cd45810529f78b272c96e42eab4c60bd914e39d06e3"
     "f4332fd31a079396ee3cee3f2a4ff04905459781d41fda7f30c1be7e1246c623adfd3868b8e51485d5e610017e3dd609"
     "ad26581c0c5be45f4cea01db2f3805d5f3172ceffc3b3d997c85ccd5af1a950ce74b0b9731227fd37c0ec08a47ddd8b8"},
    {"0102030405060708",
     "97ab8a1bf0afb96132f2f67258da15a88263efdb45c4a18684ef87e6b19e5b099636ebc9841926f4f7d1f362bddf6e18"
     "d0a990ff2c05fef5b90373c9ff4b870a73239f1db7f41d80b643c0c52518ec63163b319923a6bdb4527c626126703c0f"
     "49d6c8af0f97144a87df21d91472f96644173a103b6616c5d5ad1cee40c863d0273c9c4b27f322e4e716ef53a47de7a4"
     "c6d0e7b226259fa9023490b26167ad1d1fe8986713f07c3d9ae1c163ff8cf9d38369e1a965610be887fbd0c79162aafb"
     "0a0127abb44484b9fbef5abcae1b579fc2cdadc6402e8ee866e1f37bdb47e42c26b51ea37df8e1d6f76fc3b66a7429b3"
     "bc7683205d4f443dc1f29dda3315c87bd5fa5a3469d29aaaf83d23589db8c85b3fb46e2c8f0f068edce8cdcd7dfc5862"},
    {"0102030405060708090a",
     "ede3b04643e586cc907dc2185170990203516ba78f413beb223aa5d4d2df67113cfd6cb58ee0fdde640176ad0000044d"
     "48532b21fb6079c9114c0ffd9c04a1ad3e8cea98017109979084b1ef92f99d86e20fb49bdb337ee48b8d8dc0f4afeffe"
     "5c2521eacd7966f15e056544bea0d315e067a7031931a246a6c3875d2f678acba64f70af88ae56b6f87581c0e23e6b08"
     "f449031de312814ec6f319291f4a0516bdae85924b3cb1d0a2e33a30c6d795998a0feddbac865a09bcd127fb562ed60a"
     "b55a0a5b51a12a8be34899c3e047511ad9a09cea3ce75fe39698070317a71339552225ed1177f44584ac8cfa6c4eb5fc"
     "7e82cbabfc95381b080998442129c2f81f135ed14ce60a91369d2322bef25e3c08b6be45124a43e2eb77953f84dc8553"},
    {"0102030405060708090a0b0c0d0e0f10",
     "9ac7cc9a609d1ef7b2932899cde41b975248c4959014126a6e8a84f11d1a9e1c065902e4b620f6cc36c8589f66432f2b"
     "d39d566bc6bce3010768151549f3873fb6d1e6c4a5e4771cad79538df295fb11c68c1d5c559a974123df1dbc52a43b89"
     "c5ecf88de897fd57fed301701b82a259eccbe13de1fcc91c11a0b26c0bc8fa4de7a72574f8782ae26aabcf9ebcd66065"
     "bdf0324e6083dcc6d3cedd3ca8c53c16b40110c4190b5622a96116b0017ed297ffa0b514647ec04f6306b892ae661181"
     "d03d1bc03cd33d70dff9fa5d71963ebd8a44126411eaa78bd51e8d87a8879bf5fabeb76028ade2d0e48722e46c4615a3"
     "c05d88abd50357f935a63c59ee537623ff38265c1642c1abe8d3c2fe5e572bf8a36a4c301ae8ac13610ccbc12256cacc"},
    {"0102030405060708090a0b0c0d0e0f101112131415161718",
     "0595e57fe5f0bb3c706edac8a4b2db11dfde31344a1af769c74f070aee9e2326b06b9b1e195d13d8f4a7995c4553ac05"
     "6bd2378ec341c9a42f37ba79f88a32ffe70bce1df7645adb5d2c4130215c35229a5730c7fcb4c9af51ffda89c7f1ad22"
     "0485055fd4f6f0d963ef5ab9a5476982591fc66bcda10e452b03d4551f6b62ac2753cc83988afa3e1688a1d3b42c9a02"
     "93610d523d1d3f0062b3c2a3bbc7c7f096c248610aadedfeaf8978c03de8205a0e317b3d1c73b9e9a4688f296d133a19"
     "bdf0e6c3cca5b5b9d533b69c56ada12088a218b6e2ece1e6246d44c759d19b106866397e95c140534f94263421006e40"
     "32cb0a1e9542c6b3b8b398abc3b0f1d529a0b8aed54a132324c62e423f54b4c83cb0f3b5020a98b82af9fe154484a168"},
    {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20",
     "eaa6bd25880bf93d3f5d1e4ca2611d91cfa45c9f7e714b54bdfa80027cb14380114ae344ded71b35f2e60febad727fd8"
     "02e1e7056b0f623900496422943e97b691cb93c787964e10d9527d999c6f936b49b18b42f8e8367cbeb5ef104ba1c7cd"
     "87084b3ba700bade955610672745b374e7a7b9e9ec540d5ff43bdb12792d1b35c799b596738f6b018c76c74b1759bd90"
     "7fec5bfd9f9b89ce6548309092d7e95840f250b26d1f096a4afd4c340a5888153e34135c79db010200767651cf263073"
     "f656abccf88dd827027b2ce917d464ec18b62503bfbc077fbabb98f20d98ab348aed95ee5b0dcbfbef4eb21d3a3f52f9"
     "625a1ab00ee39a5327346bddb01a9c18a13a7c79c7e119b5ab0296ab28c300b9f3e4c0a2e02d1d01f7f0a74618af2b48"},
    {"833222772a",
     "80ad97bdc973df8a2e879e92a497efda20f060c2f2e5126501d3d4fea10d5fc0faa148e99046181fec6b2085f3b20ed9"
     "f0daf5bab3d596839857846f73fbfe5a1c7e2fc4639232fe297584b296996bc83db9b249406cc8edffac55ccd322ba12"
     "e4f9f7e0066154bbd125b745569bc89775d5ef262b44c41a9cf63ae14568e1b96da453dbf81e82334a3d8866cb50a1e3"
     "7828d074119cab5c22b294d7a9bfa0bbadb89cea9a15fbe617295bd04b8ca05c6251d87fd4aaae9a7e4ad5c217d3f300"
     "e7119bd6dd9b22afe8f89585432881e2785b60fd7ec4e9fcb6545f350d660fabafecc037fdb7b0838eb3d70bcd268382"
     "dbc1a7b49d57358cc9fa6d61d73b7cf06349d126a37afcba89794f9804914fdcbf42c3018c2f7c66bfde524975768115"},
    {"1910833222772a",
     "bc9222dbd3274d8fc66d14ccbda6690b7ae627410c9a2be693df5bb7485a63e33f0931aa03defb300f060103826f2a64"
     "beaa9ec8d59bb68129f3027c9636118174e04db46d28648d7dee8a0064b06cfe9b5e81c62fe023c55be42f87bbf932b8"
     "ce178fc1826efecbc182f57999a461408bdf55cd55061c06dba6be11de4a578a626f5f4dce652501f3087d39c92cc349"
     "42daac6a8f9ab9a7fd137c6037825682cc03fdb79192a207312f53f5d4dc33d9f70f14122a1c98a3155d28b8a0a8a41d"
     "2a3a307ab2708a9c00fe0b42f9c2d6a1862617627d2261eab0b1246597ca0ae955f877ce4f2e1ddbbf8e13e2cde0fdc8"
     "1b1556cb935f173337705fbb5d501fc1ecd0e96602be7f8d5092816cccf2c2e9027881fab4993a1c262024a94fff3f61"},
    {"641910833222772a",
     "bbf609de9413172d07660cb68071692646101a6dab43115d6c522b4fe93604a9cbe1fff21c96f3eef61e8fe0542cbdf0"
     "347938bffa4009c512cfb4034b0dd1a77867a786d00a7147904d76ddf1e520e38d3e9e1caefcccb3fbf8d18f64120b32"
     "942337f8fd76f0fae8c52d7954810672b8548c10f51667f6e60e182fa19b30f70211c7c6190c9efd1237c34c8f2e06c4"
     "bda64f65276d2aacb8f90212203a808ebd3820f732ffb53ec193e79d33e27c73d0168616861907d482e36cdac8cf5749"
     "97b0f0f224b2d2317114808fb03af7a0e59616e469787939a063ceea9af956d1c47e0dc1660919c11101208f9e69aa1f"
     "5ae4f12896b8379a2aad89b5b553d6b06b6b098d0c293bc2993d80bf0518b6d98170cc3ccd92a698621b939dd38fe7b9"},
    {"8b37641910833222772a",
     "ab65c26eddb287600db2fda10d1e605cbb759010c29658f2c72d93a2d16d2930b901e8036ed1c383cd3c4c4dd0a6ab05"
     "3d25ce4922924c55f064943353d78a6c12c1aa44bbf87e75e611f69b2c38f49b28f2b3434b65c09877470044c6ea170d"
     "bd9ef822de5288196134cf8af783930467559c23f052158470a296f725735a328bab26fbc2c12b0f13e2ab185eabf241"
     "31185a6d696f0cfa9b42808b38e132a2564d3dae183c5234c8af1e51061c44b53c0778a7b5f72d3c23a3135c7d67b9f4"
     "f34369890fcf16fb517dcaae4463b2dd02f31c81e8200731b899b028e791bfa772da646283228c14300853701795616f"
     "4e0a8c6f7934a788e2265e81d6d0c8f4438dd5eafea0111b6f36b4b938da2a685f6bfc73815874d97100f086979357d8"},
    {"ebb46227c6cc8b37641910833222772a",
     "720c94b63edf44e131d950ca211a5a30c366fdeacf9ca80436be7c358424d20bb3394a40aabf75cba42282ef25a0059f"
     "4847d81da4942dbc249defc48c922b9f08128c469f275342adda202b2b58da95970dacef40ad98723bac5d6955b81761"
     "3cb89993b07b0ced93de13d2a11013acef2d676f1545c2c13dc680a02f4adbfeb60595514f24bc9fe522a6cad7393644"
     "b515a8c5011754f59003058bdb81514e3c70047e8cbc038e3b9820db601da4951175da6ee756de46a53e2b075660b770"
     "00a542bba02111cc2c65b38ebdba587e5865fdbb5b48064104e830b380f2aede34b21ad2ad44e999db2d7f0863f0d9b6"
     "84a9218fc36e8a5f2ccfbeae53a27d25a2221a11b833ccb498a59540f0545f4a5bbeb4787d59e5373fdbea6c6f75c29b"},
    {"c109163908ebe51debb46227c6cc8b37641910833222772a",
     "54b64e6b5a20b5e2ec84593dc7989da7c135eee237a85465ff97dc03924f45cecfcc922fb4a14ab45d6175aabbf2d201"
     "837b87e2a446ad0ef798acd02b94124f17a6dbd664926a0636b3f4c37a4f46944a5f9f26aeeed4d4a25f632d305233d9"
     "80a3d01ef00c8e9a4209c17f4eeb358cd15e7d5ffaaabc0207bf200a117793a2349682bf588eaa52d0aa1560346aeafa"
     "f5854cdb76c889e3ad63354e5f7275e3532c7ceccb39df3236318405a4b1279cbaefe6d9ceb651842260e0d1e05e3b90"
     "e82d8c6db54e3c633f581c952ba042074b16e50abd381bd70900a9cd9a62cb233682ee33bd148bd9f58656cd8f30d9fb"
     "1e5a0b8475045d9b20b2628624edfd9e63edd684fb826282fe528f9c0e9237bce4dd2e98d6960fae0b43545456743391"},
    {"1ada31d5cf688221c109163908ebe51debb46227c6cc8b37641910833222772a",
     "dd5bcb0018e922d494759d7c395d02d3c8446f8f77abf737685353eb89a1c9ebaf3e30f9c095045938151575c3fb9098"
     "f8cb6274db99b80b1d2012a98ed48f0e25c3005a1cb85de076259839ab7198ab9dcbc183e8cb994b727b75be3180769c"
     "a1d3078dfa9169503ed9d4491dee4eb28514a5495858096f596e4bcd66b106655f40d59ec1b03b33738efa60b2255d31"
     "3477c7f764a41baceff90bf14f92b7ccac4e95368d99b9eb78b8da8f81ffa7958c3c13f8c2388bb73f38576e65b7c446"
     "13c4b9c1dfb66579eddd8a280b9f7316ddd27820550126698efaadc64b64f66ef08f2e66d28ed143f3a237cf9de73559"
     "9ea36c525531b880ba124334f57b0b70d5a39e3dfcc50280bac4a6b5aa0dca7d370b1c1fe655916d97fd0d47ca1d72b8"},
};

TEST(Rc4, KeystreamMatchesRfc6229WholeAndInPieces) {
  for (const auto& vector : kRfc6229) {
    const Bytes key = unhex(vector.key);
    const std::string expected = vector.windows;
    // Guards the table itself: a digit lost or doubled in a row, or an offset added without its
    // window, stops the test here instead of appearing as a cipher error.
    ASSERT_EQ(expected.size(), std::size(kVectorOffsets) * 32);
    // Both ways use the same key and expected text. The stream is 4096 + 16 = 4112 bytes long,
    // just enough for the window at the last offset.
    for (const bool inPieces : {false, true}) {
      // The keystream is the ciphering of zero bytes.
      Bytes stream(4096 + 16, 0);
      // Made anew for each way of running, because the first run leaves its state 4112 bytes into
      // the keystream and the second has to begin at offset 0.
      Rc4State cipher(key.data(), key.size());
      if (inPieces) {
        // The cuts fall at offsets 1, 4, 11, 24, 85 and 336, so the window at 0 is put together
        // from four calls and the one at 16 from two. The windows from 496 on come out of the
        // last, long call and are right only if the state survived all the calls before it.
        processInPieces(cipher, stream.data(), stream.size());
      } else {
        cipher.process(stream.data(), stream.data(), stream.size());
      }
      std::string windows;
      // Collects the windows in table order, so one comparison covers them. The neighbours at 240
      // and 256 lie on either side of the point where the cipher's first index wraps to zero.
      for (std::size_t offset : kVectorOffsets) {
        windows += test::hex(stream.data() + offset, 16);
      }
      EXPECT_EQ(windows, expected) << "key " << vector.key << (inPieces ? " in pieces" : " in one call");
    }
  }
}

// Tells by exit status alone whether the shell can find openssl. Which ciphers that openssl offers
// is not asked here; it shows when the command is run.
bool haveOpenssl() { return test::runShell("command -v openssl").status == 0; }

// The two key sizes the security handlers use, on data long enough that
// every place in a block meets the rare case where s[j] is the next s[i].
TEST(Rc4, AgreesWithOpensslInPiecesOfOddSizes) {
  if (!haveOpenssl()) GTEST_SKIP() << "openssl is not installed: the comparison with it cannot run";
  test::ScratchFolder folder;
  // The fixed seed makes each run use the same data. The plaintext is drawn first and the keys
  // follow from the same sequence, so a change to the plaintext's length changes the keys too.
  std::mt19937 random(6229);
  Bytes plain(300000);
  for (auto& b : plain) b = static_cast<std::uint8_t>(random());
  test::writeWholeFile(folder.file("plain"), plain);
  struct Case {
    const char* cipherName;
    std::size_t keySize;
  };
  // The key sizes must agree with what openssl expects under each name: rc4-40 takes 40 bits, or 5
  // bytes, and rc4 takes 128 bits, or 16 bytes, which hex turns into 10 and 32 digits for -K.
  for (const Case c : {Case{"rc4-40", 5}, Case{"rc4", 16}}) {
    Bytes key(c.keySize);
    for (auto& b : key) b = static_cast<std::uint8_t>(random());
    // OpenSSL 3 keeps RC4 in its legacy provider, which has to be asked for. Naming a provider
    // stops the default one from loading by itself, so that is named as well. With 2>&1 the error
    // text lands in run.text, where the next check can print it.
    auto run =
        test::runShell(std::string("openssl enc -") + c.cipherName + " -provider legacy -provider default -K " +
                       hex(key) + " -in '" + folder.file("plain") + "' -out '" + folder.file("cipher") + "' 2>&1");
    ASSERT_EQ(run.status, 0) << run.text;
    const Bytes expected = test::readWholeFile(folder.file("cipher"));
    // RC4 adds no padding, so the lengths must be equal. The std::equal below relies on it: it
    // takes its length from expected and would run past the end of buffer if the file were longer.
    ASSERT_EQ(expected.size(), plain.size());
    SCOPED_TRACE(std::string(c.cipherName) + " key " + hex(key));

    // A copy, because plain is still needed unchanged as the input of the second run and as the
    // result that deciphering must give back.
    Bytes inPlace = plain;
    Rc4State pieces(key.data(), key.size());
    processInPieces(pieces, inPlace.data(), inPlace.size());
    EXPECT_TRUE(inPlace == expected) << "in place, in pieces";

    // Into a buffer one byte past an aligned start, from a separate input.
    Bytes buffer(plain.size() + 1);
    Rc4State whole(key.data(), key.size());
    whole.process(plain.data(), buffer.data() + 1, plain.size());
    // Compares from index 1, where the output starts; buffer has one byte more than the data to
    // make room for the shift.
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buffer.begin() + 1)) << "into another buffer, whole";

    // And deciphered by a second state, in pieces of its own.
    Rc4State back(key.data(), key.size());
    // RC4 XORs the data with its keystream, so the same operation enciphers and deciphers,
    // provided the state has the same key and starts at the beginning. Here inPlace still holds
    // the ciphertext of the first run and turns back into the plaintext.
    processInPieces(back, inPlace.data(), inPlace.size());
    EXPECT_TRUE(inPlace == plain) << "deciphered";
  }
}

}  // namespace
}  // namespace pdffilter
