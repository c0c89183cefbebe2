/*
 * Provides SHA-256, HMAC-SHA256, hex, base64 and random bytes for the AWS layer, with OpenSSL
 * supplying only the digest and the random source. Every hash goes through Digest, which reuses a
 * per-thread context with a digest fetched once per process. HmacSha256 builds its two pad blocks
 * itself and calls Digest twice. Base64 is coded by hand in both directions.
 */
#include "aws/crypto.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <initializer_list>
#include <stdexcept>

namespace aws::crypto {

namespace {

// The digest is fetched once and each thread keeps one context: OpenSSL's
// one-shot calls look the algorithm up again on every call, which costs more
// than hashing a request.
const EVP_MD* Sha256Md() {
  static const EVP_MD* md = [] {
    const EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    // If this throws, the static stays uninitialised and the next call tries the fetch again.
    if (fetched == nullptr) throw std::runtime_error("SHA-256 is not available");
    return fetched;
  }();
  return md;
}

struct DigestContext {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~DigestContext() { EVP_MD_CTX_free(ctx); }
};

// SHA-256 of the concatenated parts into `out` (32 bytes).
void Digest(std::initializer_list<std::string_view> parts, unsigned char* out) {
  // Each thread creates its context on first use and frees it at thread exit; Init resets it, so
  // no state carries from one hash to the next.
  thread_local DigestContext d;
  EVP_DigestInit_ex(d.ctx, Sha256Md(), nullptr);
  for (std::string_view part : parts) EVP_DigestUpdate(d.ctx, part.data(), part.size());
  EVP_DigestFinal_ex(d.ctx, out, nullptr);
}

}  // namespace

std::string Sha256(std::string_view data) {
  // SHA256_DIGEST_LENGTH is 32; the string is sized first so Digest can write straight into its
  // buffer.
  std::string out(SHA256_DIGEST_LENGTH, '\0');
  Digest({data}, reinterpret_cast<unsigned char*>(out.data()));
  return out;
}

std::string HmacSha256(std::string_view key, std::string_view data) {
  constexpr size_t kBlock = 64;
  unsigned char k[kBlock] = {};
  // Keys longer than the 64-byte block are first hashed to 32 bytes. Shorter keys are copied and
  // the rest of k stays zero, so a 20-byte key is followed by 44 zero bytes.
  if (key.size() > kBlock) {
    Digest({key}, k);
  } else {
    std::copy(key.begin(), key.end(), k);
  }
  char ipad[kBlock], opad[kBlock];
  // 0x36 and 0x5c are the HMAC inner and outer pad bytes, XORed into every byte of the padded key.
  for (size_t i = 0; i < kBlock; ++i) {
    ipad[i] = static_cast<char>(k[i] ^ 0x36);
    opad[i] = static_cast<char>(k[i] ^ 0x5c);
  }
  unsigned char inner[SHA256_DIGEST_LENGTH];
  // The inner hash covers ipad then the message; the outer hash covers opad then the 32-byte inner
  // digest.
  Digest({std::string_view(ipad, kBlock), data}, inner);
  std::string out(SHA256_DIGEST_LENGTH, '\0');
  Digest({std::string_view(opad, kBlock),
          std::string_view(reinterpret_cast<const char*>(inner), sizeof inner)},
         reinterpret_cast<unsigned char*>(out.data()));
  return out;
}

std::string Hex(std::string_view raw) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(raw.size() * 2);
  for (unsigned char c : raw) {
    // High nibble first, so byte 0xA7 becomes "a7"; the output is always twice the input length.
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

std::string Sha256Hex(std::string_view data) { return Hex(Sha256(data)); }

std::string Base64Encode(std::string_view raw) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Every started 3-byte group gives 4 characters: 5 bytes reserve (5+2)/3*4 = 8.
  out.reserve((raw.size() + 2) / 3 * 4);
  size_t i = 0;
  auto byte = [&](size_t k) { return static_cast<unsigned char>(raw[k]); };
  // Each whole 3-byte group is packed big-endian into 24 bits and split into four 6-bit indexes.
  for (; i + 3 <= raw.size(); i += 3) {
    uint32_t v = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  // One leftover byte gives two characters and "==", two give three characters and "=". For 5
  // bytes that is one full group plus a 2-byte tail: 4+3+1 = 8 characters.
  size_t rest = raw.size() - i;
  if (rest == 1) {
    uint32_t v = byte(i) << 16;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.append("==");
  } else if (rest == 2) {
    uint32_t v = (byte(i) << 16) | (byte(i + 1) << 8);
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back('=');
  }
  return out;
}

bool Base64Decode(std::string_view text, std::string& out) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  // Because out is cleared only here, after a false return it may still hold bytes from groups
  // decoded before the error.
  out.clear();
  // Unpadded input is refused. An empty text passes every check and returns true with an empty
  // out.
  if (text.size() % 4 != 0) return false;
  for (size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    int pad = 0;
    uint32_t v = 0;
    for (size_t k = 0; k < 4; ++k) {
      char c = text[i + k];
      if (c == '=') {
        // Padding only at the end of the last group, at most two characters.
        if (!last || k < 2) return false;
        ++pad;
        // A pad still shifts v, so the real characters keep their bit positions and the byte
        // extraction below works the same for every group.
        v <<= 6;
        continue;
      }
      // After a '=' no data character may follow within the group, so "ab=c" fails.
      if (pad) return false;
      int d = value(c);
      if (d < 0) return false;
      v = (v << 6) | static_cast<uint32_t>(d);
    }
    // Each group gives 3 bytes minus one per pad: "xy==" gives 1 byte and "xyz=" gives 2.
    out.push_back(static_cast<char>((v >> 16) & 255));
    if (pad < 2) out.push_back(static_cast<char>((v >> 8) & 255));
    if (pad < 1) out.push_back(static_cast<char>(v & 255));
  }
  return true;
}

std::string RandomBytes(size_t n) {
  std::string out(n, '\0');
  // RAND_bytes returns 1 on success; any other result throws instead of returning the buffer.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1) {
    throw std::runtime_error("secure random source failed");
  }
  return out;
}

}  // namespace aws::crypto
