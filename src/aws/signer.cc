/*
 * Implements AWS Signature Version 4. It builds a canonical request from the method, path, sorted
 * query, sorted lower-cased headers and payload hash, then hashes it into a string to sign with
 * the date/region/service scope. The signature is an HMAC of that string under a key derived from
 * the secret. SignV4 sets X-Amz-Date, the token and the S3 payload header before calling
 * ComputeSignatureV4, so those headers are signed, and then writes Authorization. RedactedHeaders
 * gives a printable copy of headers for logs.
 */
#include "aws/signer.h"

#include "aws/crypto.h"

#include <algorithm>
#include <cctype>
#include <ctime>

namespace aws {

namespace {

// Lower-cases ASCII bytes only; other bytes pass through unchanged.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Header values are trimmed and inner runs of blanks folded into one.
std::string CanonicalValue(std::string_view v) {
  // Example: "  a \t b " becomes "a b". Leading blanks are dropped because out is still empty, and
  // trailing blanks because no character follows them.
  std::string out;
  bool space = false;
  for (char c : v) {
    if (c == ' ' || c == '\t') {
      space = true;
      continue;
    }
    if (space && !out.empty()) out.push_back(' ');
    space = false;
    out.push_back(c);
  }
  return out;
}

// Authorization holds the signature itself. None of these headers appear in SignedHeaders, so
// their values can change without affecting the signature.
bool Ignored(std::string_view lower_name) {
  return lower_name == "authorization" || lower_name == "user-agent" ||
         lower_name == "x-amzn-trace-id" || lower_name == "expect" ||
         lower_name == "content-length" || lower_name == "connection";
}

// Each part is unescaped and then re-escaped, so differently encoded inputs give the same text.
// Empty parts are skipped and a key without "=" gets an empty value. Pairs sort by key, then
// value: "b=2&a=1&a" gives "a=&a=1&b=2".
std::string CanonicalQuery(std::string_view raw) {
  std::vector<std::pair<std::string, std::string>> params;
  while (!raw.empty()) {
    size_t amp = raw.find('&');
    std::string_view part = raw.substr(0, amp);
    raw = amp == std::string_view::npos ? std::string_view() : raw.substr(amp + 1);
    if (part.empty()) continue;
    size_t eq = part.find('=');
    std::string k, v;
    UriUnescape(part.substr(0, eq), k);
    if (eq != std::string_view::npos) UriUnescape(part.substr(eq + 1), v);
    params.emplace_back(UriEscape(k), UriEscape(v));
  }
  std::sort(params.begin(), params.end());
  std::string out;
  for (const auto& [k, v] : params) {
    if (!out.empty()) out.push_back('&');
    out += k + "=" + v;
  }
  return out;
}

std::string CanonicalPath(const std::string& escaped_path, bool s3) {
  // An empty path is signed as "/". For S3, the path is used as already escaped.
  std::string path = escaped_path.empty() ? "/" : escaped_path;
  if (s3) return path;
  // Other services sign the path with every segment escaped once more.
  return UriEscape(path, /*keep_slash=*/true);
}

}  // namespace

// The key of a day, region and service, derived from the secret. It stays the
// same all day, so each thread keeps the last one it derived.
std::string SigningKey(const std::string& secret, const std::string& date,
                       const std::string& region, const std::string& service) {
  // The cache is per thread, so it needs no lock. An empty key means nothing has been derived yet.
  // All four inputs must match for a reuse, and the secret is kept in the thread's copy until the
  // next derivation.
  struct Cached {
    std::string secret, date, region, service, key;
  };
  thread_local Cached last;
  if (last.key.empty() || last.secret != secret || last.date != date || last.region != region ||
      last.service != service) {
    std::string key = crypto::HmacSha256("AWS4" + secret, date);
    key = crypto::HmacSha256(key, region);
    key = crypto::HmacSha256(key, service);
    last = Cached{secret, date, region, service, crypto::HmacSha256(key, "aws4_request")};
  }
  return last.key;
}

// Formats in UTC with gmtime, giving a 16-character stamp whose first 8 characters are the day
// used in the scope.
std::string AmzDate(std::chrono::system_clock::time_point t) {
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
#ifdef _WIN32
  gmtime_s(&tm, &tt);
#else
  gmtime_r(&tt, &tm);
#endif
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
  return buf;
}

SigningParts ComputeSignatureV4(const HttpRequest& req, const Credentials& creds,
                                const SigningParams& params) {
  std::string amz_date = AmzDate(params.time);
  std::string date = amz_date.substr(0, 8);

  std::string payload_hash;
  // A payload hash already in the headers is used as is; SignV4 sets it this way for S3. Otherwise
  // the body is hashed.
  if (const std::string* h = FindHeader(req.headers, "X-Amz-Content-Sha256")) {
    payload_hash = *h;
  } else {
    payload_hash = crypto::Sha256Hex(req.body);
  }

  std::vector<std::pair<std::string, std::string>> headers;
  // Headers are merged by lower-cased name, and repeated values are joined with "," in their
  // original order. Sorting then orders by name, which fixes both canonical_headers and
  // signed_headers.
  for (const auto& [k, v] : req.headers) {
    std::string name = Lower(k);
    if (Ignored(name)) continue;
    auto it = std::find_if(headers.begin(), headers.end(),
                           [&](const auto& h) { return h.first == name; });
    if (it != headers.end()) {
      it->second += "," + CanonicalValue(v);
    } else {
      headers.emplace_back(name, CanonicalValue(v));
    }
  }
  std::sort(headers.begin(), headers.end());
  SigningParts parts;
  std::string canonical_headers;
  for (const auto& [k, v] : headers) {
    canonical_headers += k + ":" + v + "\n";
    if (!parts.signed_headers.empty()) parts.signed_headers.push_back(';');
    parts.signed_headers += k;
  }

  // canonical_headers already ends in "\n", so the extra "\n" leaves the blank line that separates
  // it from the signed header list.
  parts.canonical_request = req.method + "\n" + CanonicalPath(req.url.path, params.s3) + "\n" +
                            CanonicalQuery(req.url.query) + "\n" + canonical_headers + "\n" +
                            parts.signed_headers + "\n" + payload_hash;
  std::string scope = date + "/" + params.region + "/" + params.service + "/aws4_request";
  parts.string_to_sign = "AWS4-HMAC-SHA256\n" + amz_date + "\n" + scope + "\n" +
                         crypto::Sha256Hex(parts.canonical_request);
  parts.signature = crypto::Hex(crypto::HmacSha256(
      SigningKey(creds.secret_access_key.Reveal(), date, params.region, params.service),
      parts.string_to_sign));
  return parts;
}

// The old Authorization is removed before signing, so re-signing leaves just one.
void SignV4(HttpRequest& req, const Credentials& creds, const SigningParams& params) {
  std::string amz_date = AmzDate(params.time);
  RemoveHeader(req.headers, "Authorization");
  SetHeader(req.headers, "X-Amz-Date", amz_date);
  if (!creds.session_token.empty()) {
    SetHeader(req.headers, "X-Amz-Security-Token", creds.session_token.Reveal());
  } else {
    RemoveHeader(req.headers, "X-Amz-Security-Token");
  }
  // This is set before ComputeSignatureV4 so it is both a signed header and the payload hash it
  // uses.
  if (params.s3) SetHeader(req.headers, "X-Amz-Content-Sha256", crypto::Sha256Hex(req.body));
  SigningParts parts = ComputeSignatureV4(req, creds, params);
  // The scope is built the same way as in ComputeSignatureV4; the two must match or the service
  // rejects the signature.
  std::string scope = amz_date.substr(0, 8) + "/" + params.region + "/" + params.service +
                      "/aws4_request";
  SetHeader(req.headers, "Authorization",
            "AWS4-HMAC-SHA256 Credential=" + creds.access_key_id + "/" + scope +
                ", SignedHeaders=" + parts.signed_headers + ", Signature=" + parts.signature);
}

// Names are compared lower-cased, so any casing is caught. The Authorization text before
// "Signature=" stays visible, so Credential and SignedHeaders can still be read. An Authorization
// header without "Signature=" is replaced whole.
Headers RedactedHeaders(const Headers& headers) {
  Headers out;
  out.reserve(headers.size());
  for (const auto& [k, v] : headers) {
    std::string name = Lower(k);
    if (name == "authorization") {
      size_t sig = v.find("Signature=");
      out.emplace_back(k, sig == std::string::npos ? "<redacted>"
                                                   : v.substr(0, sig) + "Signature=<redacted>");
    } else if (name == "x-amz-security-token" || name == "x-aws-ec2-metadata-token" ||
               name == "x-amz-client-context" || name == "cookie") {
      out.emplace_back(k, "<redacted>");
    } else {
      out.emplace_back(k, v);
    }
  }
  return out;
}

}  // namespace aws
