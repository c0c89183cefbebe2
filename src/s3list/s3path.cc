/*
 * Parses URL text into scheme, host, path, query and fragment, percent-decoding the host, path and
 * fragment. ParseURL trims a view in a fixed order: it rejects control characters, splits the
 * fragment at '#', reads the scheme up to ':' and splits the query at '?'. It then reduces an
 * authority after "//" to a host with a checked port, and decodes what is left as the path.
 * Unescape decodes in all three modes and, in host mode, also rejects ASCII characters a host may
 * not hold. Every failure reads "parse <quoted text>: <reason>".
 */
#include "s3list/s3path.h"

#include "base/text.h"

#include <cctype>

namespace s3list {

namespace {

bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  // Called only after IsHex, so c is a digit or a letter a-f in either case; 'B' gives 11.
  return std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
}

// Characters a host name may hold besides letters, digits and escapes.
bool HostCharAllowed(char c) {
  if (std::isalnum(static_cast<unsigned char>(c))) return true;
  std::string_view ok = "-_.~!$&'()*+,;=:[]<>\"";
  return ok.find(c) != std::string_view::npos;
}

enum class Mode { kPath, kHost, kFragment };

// Percent-decoding; `reason` receives the failure.
bool Unescape(std::string_view s, Mode mode, std::string& out, std::string& reason) {
  out.clear();
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%') {
      // Two characters must follow '%'; the reported escape is at most three characters, e.g. "%2"
      // at the end of "a%2".
      if (i + 2 >= s.size() || !IsHex(s[i + 1]) || !IsHex(s[i + 2])) {
        std::string_view bad = s.substr(i, 3);
        reason = "invalid URL escape " + base::Quote(bad);
        return false;
      }
      // For example "%20" gives 2*16 + 0 = 32, a space.
      out.push_back(static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2])));
      i += 2;
      continue;
    }
    // Bytes of 0x80 and above are neither checked nor changed in host mode.
    if (mode == Mode::kHost && static_cast<unsigned char>(c) < 0x80 && !HostCharAllowed(c)) {
      reason = "invalid character " + base::Quote(std::string_view(&s[i], 1)) + " in host name";
      return false;
    }
    out.push_back(c);
  }
  return true;
}

}  // namespace

base::ErrorOr<ParsedURL> ParseURL(std::string_view text) {
  auto fail = [&](std::string_view reason) {
    return base::Errorf("parse {}: {}", base::Quote(text), reason);
  };
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      return fail("net/url: invalid control character in URL");
    }
  }
  ParsedURL u;
  std::string reason;
  std::string_view rest = text;
  // The fragment is cut first, so a '?', ':' or '/' inside it cannot affect the later steps.
  if (size_t hash = rest.find('#'); hash != std::string_view::npos) {
    if (!Unescape(rest.substr(hash + 1), Mode::kFragment, u.fragment, reason)) return fail(reason);
    rest = rest.substr(0, hash);
  }
  // Scheme: a letter, then letters, digits, '+', '-', '.', up to ':'.
  for (size_t i = 0; i < rest.size(); ++i) {
    char c = rest[i];
    if (std::isalpha(static_cast<unsigned char>(c))) continue;
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.') {
      // A scheme cannot start with a digit or one of these signs; the text then has no scheme and
      // is read as a path.
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      // A leading ':', as in "://b", is an error rather than an empty scheme.
      if (i == 0) return fail("missing protocol scheme");
      u.scheme.assign(rest.substr(0, i));
      rest = rest.substr(i + 1);
    }
    // Any other character ends the scan without a scheme; for example "bucket/p" stops at '/'.
    break;
  }
  for (char& c : u.scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (size_t q = rest.find('?'); q != std::string_view::npos) {
    u.raw_query.assign(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  if (!u.scheme.empty() && !rest.empty() && rest[0] != '/') {
    return u;  // opaque form such as s3:bucket: no host
  }
  // Without a scheme, a colon in the first segment would look like one, so such text is refused.
  if (u.scheme.empty() && !rest.starts_with("/")) {
    std::string_view first = rest.substr(0, rest.find('/'));
    if (first.find(':') != std::string_view::npos) {
      return fail("first path segment in URL cannot contain colon");
    }
  }
  if (rest.starts_with("//")) {
    std::string_view authority = rest.substr(2);
    size_t slash = authority.find('/');
    rest = slash == std::string_view::npos ? std::string_view() : authority.substr(slash);
    authority = authority.substr(0, slash);
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
      // Anything up to the last '@' is dropped, so only the host and port remain.
      authority = authority.substr(at + 1);
    }
    std::string_view host = authority;
    if (!host.empty() && host[0] == '[') {
      size_t close = host.find(']');
      if (close == std::string_view::npos) return fail("missing ']' in host");
      std::string_view port = host.substr(close + 1);
      if (!port.empty() && port[0] != ':') {
        return fail("invalid port " + base::Quote(port) + " after host");
      }
    } else if (size_t colon = host.rfind(':'); colon != std::string_view::npos) {
      std::string_view port = host.substr(colon);
      // port includes the colon, so digits are checked from index 1; "b:x" fails and reports ":x".
      for (size_t i = 1; i < port.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(port[i]))) {
          return fail("invalid port " + base::Quote(port) + " after host");
        }
      }
    }
    if (!Unescape(host, Mode::kHost, u.host, reason)) return fail(reason);
  }
  // Path mode only decodes and rejects nothing but bad escapes.
  if (!Unescape(rest, Mode::kPath, u.path, reason)) return fail(reason);
  return u;
}

}  // namespace s3list
