// AES-256 in CBC as the writer's streams use it, with the processor's
// instructions and with the tables, beside OpenSSL's on the same buffer.
// A chain of blocks is one dependent run of rounds, so the speed is the
// instructions' latency: about 14 rounds of 4 cycles for 16 bytes.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <random>
#include <vector>

#include "crypto/Aes.h"
#include "crypto/PasswordHash.h"

namespace pdffilter {
namespace {

constexpr std::uint8_t kKey[32] = {0x3b, 0x91, 0x07, 0xc4, 0x5e, 0xa2, 0x18, 0xf6, 0x6d, 0x40, 0xd9,
                                   0x2c, 0x83, 0x75, 0xee, 0x1a, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66,
                                   0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff, 0x00};
constexpr std::uint8_t kIv[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

std::vector<std::uint8_t> someData(std::size_t size) {
  std::vector<std::uint8_t> data(size);
  std::mt19937 random(7);
  for (auto& b : data) b = static_cast<std::uint8_t>(random());
  return data;
}

// range(1): 1 with the instructions where the processor has them, 0 with
// the tables.
void BM_AesCbc256(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  std::vector<std::uint8_t> data = someData(size);
  AesCbcEncryptor encryptor(kKey, sizeof kKey, kIv, state.range(1) != 0);
  if (state.range(1) != 0 && !encryptor.usesInstructions()) {
    state.SkipWithError("this processor has no AES instructions");
    return;
  }
  for (auto _ : state) {
    encryptor.process(data.data(), data.data(), size);
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void BM_OpensslAesCbc256(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  std::vector<std::uint8_t> data = someData(size);
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  if (context == nullptr || EVP_EncryptInit_ex(context, EVP_aes_256_cbc(), nullptr, kKey, kIv) != 1) {
    state.SkipWithError("OpenSSL's AES-256-CBC cannot be had");
    EVP_CIPHER_CTX_free(context);
    return;
  }
  EVP_CIPHER_CTX_set_padding(context, 0);
  for (auto _ : state) {
    int written = 0;
    if (EVP_EncryptUpdate(context, data.data(), &written, data.data(), static_cast<int>(size)) != 1) {
      state.SkipWithError("EVP_EncryptUpdate failed");
      break;
    }
    benchmark::DoNotOptimize(data.data());
  }
  EVP_CIPHER_CTX_free(context);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

// The four password hashes of a new revision 6 file (U, UE, then O and OE
// with U taken in), for a four-letter password: each 64 or more rounds of
// AES-128 over a few kilobytes and SHA-256, -384 or -512 of the result.
void BM_Revision6Values(benchmark::State& state) {
  const std::uint8_t password[] = {'u', 's', 'e', 'r'};
  std::uint8_t salts[4][kPasswordSaltSize];
  for (std::size_t i = 0; i < sizeof salts; ++i) salts[i / kPasswordSaltSize][i % kPasswordSaltSize] = kKey[i];
  std::uint8_t user[kUserStringSize] = {}, out[kPasswordHashSize];
  for (auto _ : state) {
    passwordHash(6, password, sizeof password, salts[0], nullptr, user);
    passwordHash(6, password, sizeof password, salts[1], nullptr, out);
    passwordHash(6, password, sizeof password, salts[2], user, out);
    passwordHash(6, password, sizeof password, salts[3], user, out);
    benchmark::DoNotOptimize(out);
  }
}

BENCHMARK(BM_AesCbc256)->ArgNames({"size", "instructions"})->ArgsProduct({{65536}, {0, 1}});
BENCHMARK(BM_OpensslAesCbc256)->Arg(65536);
BENCHMARK(BM_Revision6Values)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pdffilter
