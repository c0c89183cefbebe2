/*
 * Tests the SigV4 signer against fixed expected signatures and checks re-signing and log
 * redaction. It also checks the Base64, HMAC and SHA-256 helpers from the crypto module. The
 * signing tests build requests with Req and fixed credentials with Creds, and read results back
 * through FindHeader.
 */
#include "aws/signer.h"

#include "aws/crypto.h"

#include <gtest/gtest.h>

#include <chrono>

namespace aws {
namespace {

// 2015-08-30T12:36:00Z and 2024-05-01T10:00:00Z.
std::chrono::system_clock::time_point At(int64_t unix_seconds) {
  // Converts whole seconds since the Unix epoch into a system_clock time point.
  return std::chrono::system_clock::time_point(std::chrono::seconds(unix_seconds));
}

// The RedactedHeaders test checks that this secret never appears in printed headers.
const char kSecret[] = "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY";

// The default empty token yields credentials without a session token, so SignV4 sends no
// X-Amz-Security-Token.
Credentials Creds(std::string token = {}) {
  Credentials c;
  c.access_key_id = "AKIDEXAMPLE";
  c.secret_access_key = SecretString(kSecret);
  c.session_token = SecretString(std::move(token));
  return c;
}

// The ParseUrl result is dereferenced unchecked, so every URL passed here must parse.
HttpRequest Req(std::string method, std::string url, Headers headers, std::string body = {}) {
  HttpRequest r;
  r.method = std::move(method);
  r.url = *ParseUrl(url);
  r.headers = std::move(headers);
  r.body = std::move(body);
  return r;
}

// Expected signatures were computed independently from the published
// algorithm (canonical request, string to sign, derived key); the first is
// the worked example of the AWS documentation.
struct Vector {
  const char* name;
  HttpRequest req;
  SigningParams params;
  // An empty token means the vector is signed without a session token.
  std::string token;
  const char* signed_headers;
  const char* signature;
};

TEST(SignerTest, KnownAnswers) {
  // The vectors cover query sorting, a session token with User-Agent excluded and blank folding, a
  // path escaped twice, and S3 with a re-sorted query plus the payload header. S3 vectors have no
  // body, so the payload header must equal the hash of "".
  std::vector<Vector> vectors = {
      {"iam-get-with-query",
       Req("GET", "https://iam.amazonaws.com/?Version=2010-05-08&Action=ListUsers",
           {{"Content-Type", "application/x-www-form-urlencoded; charset=utf-8"},
            {"Host", "iam.amazonaws.com"}}),
       {"iam", "us-east-1", At(1440938160), false}, "", "content-type;host;x-amz-date",
       "5d672d79c15b13162d9279b0855cfba6789a8edb4c82c400e06b5924a6f2b5d7"},
      {"sts-post-with-token",
       Req("POST", "https://sts.eu-west-1.amazonaws.com/",
           {{"Host", "sts.eu-west-1.amazonaws.com"},
            {"Content-Type", "application/x-www-form-urlencoded;   charset=utf-8"},
            {"User-Agent", "not signed"}},
           "Action=GetCallerIdentity&Version=2011-06-15"),
       {"sts", "eu-west-1", At(1714557600), false}, "TOKEN/abc+=",
       "content-type;host;x-amz-date;x-amz-security-token",
       "cde8c1520e13e646c56317e2eeb839d5a8574d935fbcdf43c661ed35eaeb3b4a"},
      {"lambda-path-escaped-twice",
       Req("POST", "https://lambda.us-east-1.amazonaws.com/2015-03-31/functions/arn%3Aaws%3Alambda/invocations",
           {{"Host", "lambda.us-east-1.amazonaws.com"}}, "{}"),
       {"lambda", "us-east-1", At(1714557600), false}, "", "host;x-amz-date",
       "93f31a343fbf0637b5c7aeea2696a37fde8bca6dc9d633ab4fc30dd2b7ddc180"},
      {"s3-query-sorted-payload-header",
       Req("GET", "https://s3.eu-west-1.amazonaws.com/my-bucket?list-type=2&prefix=logs%2Fa%20b&encoding-type=url",
           {{"Host", "s3.eu-west-1.amazonaws.com"}}),
       {"s3", "eu-west-1", At(1714557600), true}, "", "host;x-amz-content-sha256;x-amz-date",
       "22abba26a057414b1823dae2394a5186bc6e6f3a2972f86ce9eddc6eeed65c12"},
  };
  for (auto& v : vectors) {
    SCOPED_TRACE(v.name);
    // SignV4 mutates v.req in place, which is why the loop takes each vector by reference.
    SignV4(v.req, Creds(v.token), v.params);
    const std::string* auth = FindHeader(v.req.headers, "Authorization");
    ASSERT_NE(auth, nullptr);
    // The expected Authorization is assembled in the same format as SignV4, so only the signed
    // header list and signature vary between vectors.
    std::string scope = AmzDate(v.params.time).substr(0, 8) + "/" + v.params.region + "/" +
                        v.params.service + "/aws4_request";
    EXPECT_EQ(*auth, "AWS4-HMAC-SHA256 Credential=AKIDEXAMPLE/" + scope +
                         ", SignedHeaders=" + v.signed_headers + ", Signature=" + v.signature);
    if (!v.token.empty()) {
      EXPECT_EQ(*FindHeader(v.req.headers, "X-Amz-Security-Token"), v.token);
    }
    if (v.params.s3) {
      EXPECT_EQ(*FindHeader(v.req.headers, "X-Amz-Content-Sha256"), crypto::Sha256Hex(""));
    }
  }
}

// The second signing is 60 seconds later. The test checks that X-Amz-Date moves to the later time
// and that a single Authorization header remains.
TEST(SignerTest, ResigningReplacesTheOldSignature) {
  HttpRequest r = Req("POST", "https://sts.us-east-1.amazonaws.com/", {{"Host", "sts.us-east-1.amazonaws.com"}}, "x");
  SignV4(r, Creds(), {"sts", "us-east-1", At(1714557600), false});
  SignV4(r, Creds(), {"sts", "us-east-1", At(1714557660), false});
  int auth = 0;
  for (const auto& [k, v] : r.headers) auth += k == "Authorization";
  EXPECT_EQ(auth, 1);
  EXPECT_EQ(*FindHeader(r.headers, "X-Amz-Date"), "20240501T100100Z");
}

TEST(SignerTest, RedactedHeadersHideSignatureAndTokens) {
  HttpRequest r = Req("POST", "https://sts.us-east-1.amazonaws.com/", {{"Host", "sts.us-east-1.amazonaws.com"}});
  SignV4(r, Creds("SESSIONTOKEN123"), {"sts", "us-east-1", At(1714557600), false});
  // Recomputing on the signed request gives the same signature: X-Amz-Date and the token were
  // already present when SignV4 computed it, and Authorization is not signed.
  std::string sig = ComputeSignatureV4(r, Creds("SESSIONTOKEN123"), {"sts", "us-east-1", At(1714557600), false}).signature;
  std::string text;
  for (const auto& [k, v] : RedactedHeaders(r.headers)) text += k + ": " + v + "\n";
  EXPECT_EQ(text.find(sig), std::string::npos);
  EXPECT_EQ(text.find("SESSIONTOKEN123"), std::string::npos);
  EXPECT_EQ(text.find(kSecret), std::string::npos);
  EXPECT_NE(text.find("Signature=<redacted>"), std::string::npos);
  EXPECT_NE(text.find("Credential=AKIDEXAMPLE/"), std::string::npos);
}

TEST(CryptoTest, Base64RoundTripAndRejects) {
  // Inputs of length 0 to 6 cover every padding case, and the last one adds NUL and high bytes.
  for (const std::string& s : std::vector<std::string>{"", "f", "fo", "foo", "foob", "fooba", "foobar", std::string("\0\xff\x10", 3)}) {
    std::string back;
    ASSERT_TRUE(crypto::Base64Decode(crypto::Base64Encode(s), back));
    EXPECT_EQ(back, s);
  }
  EXPECT_EQ(crypto::Base64Encode("foobar"), "Zm9vYmFy");
  std::string out;
  // Each input is rejected for a different reason: a length not a multiple of 4, a bad character,
  // too much padding, padding mid-group, and data after padding.
  for (const char* bad : {"Zm9", "Zm9v!", "Z===", "Zm=v", "Zg==Zg=="}) {
    EXPECT_FALSE(crypto::Base64Decode(bad, out)) << bad;
  }
}

TEST(Crypto, HmacAndDigestKnownAnswers) {
  // RFC 4231 test cases 2 (short key) and 6 (key longer than a block).
  EXPECT_EQ(crypto::Hex(crypto::HmacSha256("Jefe", "what do ya want for nothing?")),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  EXPECT_EQ(crypto::Hex(crypto::HmacSha256(std::string(131, '\xaa'),
                                           "Test Using Larger Than Block-Size Key - Hash Key First")),
            "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
  // A fixed digest of a three-byte input checks Sha256Hex and its lower-case hex output.
  EXPECT_EQ(crypto::Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace aws
