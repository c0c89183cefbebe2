// Hashing, HMAC and base64: the only crypto the AWS layer needs. Backed by
// OpenSSL; nothing outside crypto.cc includes its headers.
#pragma once

#include <string>
#include <string_view>

namespace aws::crypto {

// Raw 32-byte SHA-256 digest.
std::string Sha256(std::string_view data);
// Raw 32-byte HMAC-SHA256.
std::string HmacSha256(std::string_view key, std::string_view data);
// Lower-case hexadecimal form of raw bytes.
std::string Hex(std::string_view raw);
std::string Sha256Hex(std::string_view data);

// Standard alphabet, padded.
std::string Base64Encode(std::string_view raw);
// Standard alphabet, padding required; false on malformed input.
bool Base64Decode(std::string_view text, std::string& out);

// `n` bytes from the operating system's secure random source.
std::string RandomBytes(size_t n);

}  // namespace aws::crypto
