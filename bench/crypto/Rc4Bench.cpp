// RC4 against OpenSSL's on the same buffer in one run.  OpenSSL 3 keeps RC4
// in its legacy provider.  BM_Rc4Pair ciphers the buffer with both, turn by
// turn, and reports the ratio of their speeds (x_openssl, above 1 when ours
// is faster), so that the machine's load falls on both alike.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include "crypto/Rc4.h"

namespace pdffilter {
namespace {

constexpr std::uint8_t kKey[16] = {0x3b, 0x91, 0x07, 0xc4, 0x5e, 0xa2, 0x18, 0xf6,
                                   0x6d, 0x40, 0xd9, 0x2c, 0x83, 0x75, 0xee, 0x1a};

std::vector<std::uint8_t> someData(std::size_t size) {
  std::vector<std::uint8_t> data(size);
  std::mt19937 random(7);
  for (auto& b : data) b = static_cast<std::uint8_t>(random());
  return data;
}

// OpenSSL's RC4 through its legacy provider, one keystream across calls.
class OpensslRc4 {
 public:
  OpensslRc4() {
    legacy_ = OSSL_PROVIDER_load(nullptr, "legacy");
    default_ = OSSL_PROVIDER_load(nullptr, "default");
    cipher_ = EVP_CIPHER_fetch(nullptr, "RC4", nullptr);
    context_ = EVP_CIPHER_CTX_new();
    ok_ = legacy_ != nullptr && cipher_ != nullptr && context_ != nullptr &&
          EVP_EncryptInit_ex2(context_, cipher_, kKey, nullptr, nullptr) == 1;
  }
  ~OpensslRc4() {
    EVP_CIPHER_CTX_free(context_);
    EVP_CIPHER_free(cipher_);
    if (default_ != nullptr) OSSL_PROVIDER_unload(default_);
    if (legacy_ != nullptr) OSSL_PROVIDER_unload(legacy_);
  }
  OpensslRc4(const OpensslRc4&) = delete;
  OpensslRc4& operator=(const OpensslRc4&) = delete;

  bool ok() const { return ok_; }
  bool process(const std::uint8_t* in, std::uint8_t* out, std::size_t size) {
    int written = 0;
    return EVP_EncryptUpdate(context_, out, &written, in, static_cast<int>(size)) == 1 &&
           static_cast<std::size_t>(written) == size;
  }

 private:
  OSSL_PROVIDER* legacy_ = nullptr;
  OSSL_PROVIDER* default_ = nullptr;
  EVP_CIPHER* cipher_ = nullptr;
  EVP_CIPHER_CTX* context_ = nullptr;
  bool ok_ = false;
};

void BM_Rc4(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::vector<std::uint8_t> in = someData(size);
  std::vector<std::uint8_t> out(size);
  Rc4State cipher(kKey, sizeof kKey);
  for (auto _ : state) {
    cipher.process(in.data(), out.data(), size);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void BM_OpensslRc4(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::vector<std::uint8_t> in = someData(size);
  std::vector<std::uint8_t> out(size);
  OpensslRc4 cipher;
  if (!cipher.ok()) {
    state.SkipWithError("OpenSSL's legacy provider or its RC4 cannot be had");
    return;
  }
  for (auto _ : state) {
    if (!cipher.process(in.data(), out.data(), size)) {
      state.SkipWithError("EVP_EncryptUpdate failed");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

// Both ciphers turn by turn on the same buffer; the time reported is ours.
// Each side's speed is taken from its best turn of every eight, which keeps
// the turns another process interrupted out of the ratio.
void BM_Rc4Pair(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::vector<std::uint8_t> in = someData(size);
  std::vector<std::uint8_t> ours(size), theirs(size);
  Rc4State cipher(kKey, sizeof kKey);
  OpensslRc4 reference;
  if (!reference.ok()) {
    state.SkipWithError("OpenSSL's legacy provider or its RC4 cannot be had");
    return;
  }
  double oursTotal = 0, theirsTotal = 0, oursBest = 1e9, theirsBest = 1e9;
  int turn = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    cipher.process(in.data(), ours.data(), size);
    const auto middle = Clock::now();
    reference.process(in.data(), theirs.data(), size);
    const auto end = Clock::now();
    const double oursSeconds = std::chrono::duration<double>(middle - start).count();
    const double theirsSeconds = std::chrono::duration<double>(end - middle).count();
    state.SetIterationTime(oursSeconds);
    oursBest = std::min(oursBest, oursSeconds);
    theirsBest = std::min(theirsBest, theirsSeconds);
    if (++turn % 8 == 0) {
      oursTotal += oursBest;
      theirsTotal += theirsBest;
      oursBest = theirsBest = 1e9;
    }
  }
  // Both ran one keystream from the same key over the same bytes.
  if (ours != theirs) state.SkipWithError("the two ciphers disagree");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  if (oursTotal > 0) state.counters["x_openssl"] = theirsTotal / oursTotal;
}

// 4 KiB: the reader's decipher chunk; 64 KiB: the writer's output block.
BENCHMARK(BM_Rc4)->Arg(4096)->Arg(65536)->Arg(1 << 20);
BENCHMARK(BM_OpensslRc4)->Arg(4096)->Arg(65536)->Arg(1 << 20);
BENCHMARK(BM_Rc4Pair)->Arg(4096)->Arg(65536)->Arg(1 << 20)->UseManualTime();

}  // namespace
}  // namespace pdffilter

BENCHMARK_MAIN();
