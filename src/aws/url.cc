/*
 * Splits absolute http or https URLs into scheme, host, port, path and query, and rebuilds text
 * from those parts. It also provides percent escaping and unescaping, and query-string encoding.
 * ParseUrl fills a Url, and HostPort and String put it back together, bracketing any host that
 * contains a colon. UriEscape escapes each key and value in EncodeQuery, and UriUnescape reverses
 * %XX sequences.
 */
#include "aws/url.h"
#include "base/text.h"

#include <algorithm>
#include <cctype>

namespace aws {

std::string Url::HostPort() const {
  // A host containing a colon is bracketed so the port separator stays unambiguous: host "::1"
  // with port "8080" gives "[::1]:8080".
  std::string out = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  if (!port.empty()) out += ":" + port;
  return out;
}

std::string Url::String() const {
  std::string out = scheme + "://" + HostPort() + (path.empty() ? "/" : path);
  if (!query.empty()) out += "?" + query;
  return out;
}

base::ErrorOr<Url> ParseUrl(std::string_view text) {
  Url u;
  // Every rejection quotes the whole input text, so the message shows exactly what was given.
  auto bad = [&](std::string_view why) {
    return base::Errorf("invalid endpoint URL {}: {}", base::Quote(text), why);
  };
  size_t colon = text.find("://");
  // colon == 0 rejects input such as "://h", where the scheme would be empty.
  if (colon == std::string_view::npos || colon == 0) return bad("missing scheme");
  u.scheme.assign(text.substr(0, colon));
  std::transform(u.scheme.begin(), u.scheme.end(), u.scheme.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  if (u.scheme != "http" && u.scheme != "https") return bad("scheme must be http or https");
  std::string_view rest = text.substr(colon + 3);
  // The authority ends at the first '/', '?' or '#'; rest keeps that delimiter, so the path later
  // starts with "/" or is empty.
  size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  if (authority.find('@') != std::string_view::npos) return bad("user information is not allowed");
  // Bracketed IPv6 literals are handled first because their colons would otherwise be taken as the
  // port separator.
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return bad("unterminated IPv6 literal");
    u.host.assign(authority.substr(1, close - 1));
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      // Anything after ']' other than a ':'-prefixed port, such as "[::1]x", is rejected.
      if (after[0] != ':') return bad("bad port");
      u.port.assign(after.substr(1));
    }
  } else {
    // The last colon splits off the port; "h:" leaves host "h" and an empty port.
    size_t pc = authority.rfind(':');
    if (pc != std::string_view::npos) {
      u.port.assign(authority.substr(pc + 1));
      authority = authority.substr(0, pc);
    }
    u.host.assign(authority);
  }
  if (u.host.empty()) return bad("missing host");
  for (char c : u.host) {
    if (std::isspace(static_cast<unsigned char>(c))) return bad("invalid host");
  }
  // An empty port passes this loop, since it has no characters to check.
  for (char c : u.port) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return bad("bad port");
  }
  // The fragment is cut before splitting on '?', so "/p?a=1#f" gives path "/p" and query "a=1".
  size_t frag = rest.find('#');
  if (frag != std::string_view::npos) rest = rest.substr(0, frag);
  size_t q = rest.find('?');
  u.path.assign(rest.substr(0, q));
  if (q != std::string_view::npos) u.query.assign(rest.substr(q + 1));
  return u;
}

bool IsIPLiteral(std::string_view host) {
  // Any colon counts as IPv6 without further checks. IPv4 needs exactly four groups of one to
  // three digits.
  if (host.find(':') != std::string_view::npos) return true;  // IPv6
  int dots = 0, digits = 0;
  for (char c : host) {
    if (c == '.') {
      // An empty group, as in "1..2.3" or a leading dot, rejects the host.
      if (digits == 0) return false;
      ++dots;
      digits = 0;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      if (++digits > 3) return false;
    } else {
      return false;
    }
  }
  return dots == 3 && digits > 0;
}

std::string UriEscape(std::string_view s, bool keep_slash) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  // Iterating as unsigned char keeps isalnum's argument in range and makes c >> 4 a value from 0
  // to 15.
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' ||
        (keep_slash && c == '/')) {
      out.push_back(static_cast<char>(c));
    } else {
      // Every other byte becomes three characters; a space becomes "%20".
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

bool UriUnescape(std::string_view s, std::string& out, bool plus_is_space) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  out.clear();
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%') {
      // An escape needs two characters after '%', so "%4" or a trailing '%' fails. On failure, out
      // holds only what was decoded before the escape.
      if (i + 2 >= s.size()) return false;
      int hi = hex(s[i + 1]);
      int lo = hex(s[i + 2]);
      if (hi < 0 || lo < 0) return false;
      // Decoded bytes are not checked further, so "%2F" yields '/'.
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else if (c == '+' && plus_is_space) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return true;
}

std::string EncodeQuery(const QueryParams& params) {
  std::string out;
  for (const auto& [k, v] : params) {
    // A separator goes only between pairs; an empty list gives "", and an empty key or value still
    // emits its '='.
    if (!out.empty()) out.push_back('&');
    // keep_slash defaults to false here, so a '/' in a key or value becomes "%2F".
    out += UriEscape(k);
    out.push_back('=');
    out += UriEscape(v);
  }
  return out;
}

}  // namespace aws
