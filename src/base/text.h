// Text forms shared by every message the program prints: quoted texts (%q),
// elapsed times (%v of a duration), list forms ([a b]) and Unicode-aware
// trimming. One implementation each; everything else calls these.
#pragma once

#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace base {

// Decodes one UTF-8 sequence at the start of `s`. Returns the code point and
// sets `size` to the bytes used; an invalid or truncated sequence (including
// overlong forms and surrogates) yields U+FFFD with size 1. Empty input:
// U+FFFD with size 0.
char32_t DecodeRune(std::string_view s, int& size) noexcept;
// Appends the UTF-8 form of `r` (U+FFFD for invalid code points).
void AppendRune(std::string& out, char32_t r);
// True when `s` is well-formed UTF-8.
bool ValidUTF8(std::string_view s) noexcept;

// Graphic characters: letters, marks, numbers, punctuation, symbols and the
// ASCII space.
bool IsPrint(char32_t r) noexcept;
// Unicode White_Space.
bool IsSpace(char32_t r) noexcept;

// Removes leading and trailing Unicode white space.
std::string_view TrimSpace(std::string_view s) noexcept;

// The double-quoted form with backslash escapes: printable characters as they
// are, \a \b \f \n \r \t \v \\ \", other control characters and invalid bytes
// as \xhh, other non-printable characters as \uhhhh or \Uhhhhhhhh.
std::string Quote(std::string_view s);
void AppendQuoted(std::string& out, std::string_view s);
// The inverse of Quote: a double-quoted text with the same escapes (and
// octal \ooo). Nothing when the text is not a well-formed quoted form.
std::optional<std::string> Unquote(std::string_view quoted);

// Compact elapsed-time form: 1h0m3s, 1m2.5s, 2s, 350ms, 1.5µs, 12ns, 0s.
std::string FormatDuration(std::chrono::nanoseconds d);

// The last element of a slash- or backslash-separated path ("volrun" for
// "/usr/bin/volrun", "volrun.exe" for "C:\\bin\\volrun.exe").
std::string_view BaseName(std::string_view path) noexcept;

// Wrappers that pick a text form inside {fmt} formats:
//   fmt::format("bucket {}", base::Quoted(name))     -> bucket "b"
//   fmt::format("in {}", base::Elapsed(d))            -> in 1m2.5s
//   fmt::format("{}", base::ListOf(names))            -> [a b]
struct Quoted {
  std::string_view text;
  explicit Quoted(std::string_view t) : text(t) {}
};
struct Elapsed {
  std::chrono::nanoseconds value;
  template <class Rep, class Period>
  explicit Elapsed(std::chrono::duration<Rep, Period> d)
      : value(std::chrono::duration_cast<std::chrono::nanoseconds>(d)) {}
};
template <class Range>
struct ListOf {
  const Range& items;
  explicit ListOf(const Range& r) : items(r) {}
};

}  // namespace base

template <>
struct fmt::formatter<base::Quoted> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const base::Quoted& q, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(base::Quote(q.text), ctx);
  }
};

template <>
struct fmt::formatter<base::Elapsed> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const base::Elapsed& e, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(base::FormatDuration(e.value), ctx);
  }
};

template <class Range>
struct fmt::formatter<base::ListOf<Range>> {
  constexpr auto parse(fmt::format_parse_context& ctx) { return ctx.begin(); }
  template <class Ctx>
  auto format(const base::ListOf<Range>& l, Ctx& ctx) const {
    auto out = ctx.out();
    *out++ = '[';
    bool first = true;
    for (const auto& item : l.items) {
      if (!first) *out++ = ' ';
      first = false;
      out = fmt::format_to(out, "{}", item);
    }
    *out++ = ']';
    return out;
  }
};
