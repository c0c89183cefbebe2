// URLs and their escapes as AWS protocols use them.
#pragma once

#include "base/error.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace aws {

// An absolute http(s) URL split into its parts. `path` is kept escaped.
struct Url {
  std::string scheme;  // lower case
  std::string host;    // without brackets for IPv6 literals
  std::string port;    // empty: the scheme's default
  std::string path;    // escaped, "" or starting with "/"
  std::string query;   // escaped, without "?"

  // "host" or "host:port", brackets around IPv6 literals.
  std::string HostPort() const;
  std::string String() const;
};

// Parses an absolute URL such as "https://sts.us-east-1.amazonaws.com".
base::ErrorOr<Url> ParseUrl(std::string_view text);

// True when `host` is an IPv4 or IPv6 literal.
bool IsIPLiteral(std::string_view host);

// RFC 3986 escaping of everything but unreserved characters (A-Z a-z 0-9
// - _ . ~); with `keep_slash` the slash stays as it is (URI paths).
std::string UriEscape(std::string_view s, bool keep_slash = false);
// Reverses %XX escapes; with `plus_is_space` a '+' becomes a space (form
// encoding). False on a malformed escape.
bool UriUnescape(std::string_view s, std::string& out, bool plus_is_space = false);

// Query parameters in insertion order.
using QueryParams = std::vector<std::pair<std::string, std::string>>;
// "k=v&k2=v2" with both sides escaped by UriEscape.
std::string EncodeQuery(const QueryParams& params);

}  // namespace aws
