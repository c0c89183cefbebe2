/*
 * Checks the text forms against fixed tables, including invalid UTF-8, and that Unquote reverses
 * Quote.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include <vector>

namespace base {
namespace {

using namespace std::chrono_literals;

// The encoded surrogate becomes three \x escapes because DecodeRune rejects the assembled
// surrogate with size 1, then each stray continuation byte alone.
TEST(Text, Quote) {
  struct Case {
    std::string_view in, want;
  } cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string_view("\x00\x1f\x7f", 3), R"("\x00\x1f\x7f")"},
      {"h\xC3\xA9llo \xE2\x82\xAC", "\"h\xC3\xA9llo \xE2\x82\xAC\""},  // printable kept
      {"bad\xff", R"("bad\xff")"},
      {"\xED\xA0\x80", R"("\xed\xa0\x80")"},  // encoded surrogate is invalid
      {"\xC2\xA0", R"("\u00a0")"},            // no-break space is not printable
      {"\xE2\x80\xA8", R"("\u2028")"},
      {"\xF3\xA0\x80\x81", R"("\U000e0001")"},  // format character
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.want;
  EXPECT_EQ(fmt::format("x {} y", Quoted("q")), "x \"q\" y");
}

TEST(Text, FormatDuration) {
  struct Case {
    std::chrono::nanoseconds d;
    std::string_view want;
  } cases[] = {
      {0ns, "0s"},         {1ns, "1ns"},       {1100ns, "1.1\xC2\xB5s"},
      {350ms, "350ms"},    {1500us, "1.5ms"},  {2s, "2s"},
      {62500ms, "1m2.5s"}, {3603s, "1h0m3s"},  {60s, "1m0s"},
      {-2s, "-2s"},        {1s + 1ns, "1.000000001s"},
      {100h + 1min, "100h1m0s"},
  };
  // 3603s keeps the zero minutes as 1h0m3s, and 1s + 1ns needs all nine fraction digits.
  for (const auto& c : cases) EXPECT_EQ(FormatDuration(c.d), c.want) << c.d.count();
  // Elapsed converts 1500 ms to nanoseconds first, so it takes the seconds form.
  EXPECT_EQ(fmt::format("in {}", Elapsed(1500ms)), "in 1.5s");
}

TEST(Text, ListForm) {
  std::vector<std::string> names{"a", "b"};
  EXPECT_EQ(fmt::format("{}", ListOf(names)), "[a b]");
  std::vector<int> none;
  // An empty range still prints its brackets.
  EXPECT_EQ(fmt::format("{}", ListOf(none)), "[]");
}

TEST(Text, TrimSpace) {
  EXPECT_EQ(TrimSpace("  s3://bucket/prefix\r\n"), "s3://bucket/prefix");
  // The ideographic space is a three-byte sequence that the backward scan steps over as one.
  EXPECT_EQ(TrimSpace("\t a b \xE3\x80\x80"), "a b");  // ideographic space
  EXPECT_EQ(TrimSpace(" \n "), "");
  // The trailing 0xFF decodes to U+FFFD with size 1, which trimming never removes.
  EXPECT_EQ(TrimSpace("x\xff"), "x\xff") << "invalid bytes are not space";
}

TEST(Text, Utf8) {
  int n;
  EXPECT_EQ(DecodeRune("\xE2\x82\xAC", n), U'\u20AC');
  EXPECT_EQ(n, 3);
  // C0 80 would be an overlong zero; C0 is rejected as a lead byte.
  EXPECT_EQ(DecodeRune("\xC0\x80", n), 0xFFFDu) << "overlong";
  EXPECT_EQ(n, 1);
  EXPECT_TRUE(ValidUTF8("h\xC3\xA9"));
  // A lead byte with its continuation missing is invalid.
  EXPECT_FALSE(ValidUTF8("h\xC3"));
  std::string out;
  AppendRune(out, 0x1F600);
  EXPECT_EQ(out, "\xF0\x9F\x98\x80");
}

TEST(Text, BaseName) {
  EXPECT_EQ(BaseName("/usr/local/bin/volrun"), "volrun");
  EXPECT_EQ(BaseName("C:\\tools\\volrun.exe"), "volrun.exe");
  EXPECT_EQ(BaseName("volrun"), "volrun");
}

TEST(Text, UnquoteInvertsQuote) {
  for (std::string s : {"", "plain", "a\"b\\c", "tab\there\n", "\x01\x7f", "caf\xc3\xa9 \xf0\x9f\x98\x80"}) {
    EXPECT_EQ(Unquote(Quote(s)), s) << Quote(s);
  }
  EXPECT_EQ(Unquote(R"("\x41\101\u00e9\U0001F600")"), "AA\xc3\xa9\xf0\x9f\x98\x80");
  for (const char* bad : {R"(x)", R"("a)", R"("a\")", R"("\q")", R"("\u12")", R"("a"b")", "\"a\nb\"", R"("\ud800")"}) {
    EXPECT_EQ(Unquote(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace base
