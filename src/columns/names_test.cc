#include "columns/names.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace columns {
namespace {

struct Case {
  const char* in;
  const char* want;
};

TEST(NormalizeName, Cases) {
  const Case cases[] = {
      // Already safe: returned unchanged.
      {"eventName", "eventName"},
      {"event-name", "event-name"},
      {"_id", "_id"},
      {"a1-2_b", "a1-2_b"},
      {"", ""},
      // Leading digits and dashes.
      {"1st", "one_st"},
      {"9", "nine_"},
      {"0x10", "zero_x10"},
      {"-x", "dash_x"},
      {"1-a", "one_-a"},
      // Symbols bring their words and underscores, never merged.
      {"a@b", "a_at_sign_b"},
      {"@timestamp", "at_sign_timestamp"},
      {"@", "at_sign"},
      {"x%", "x_percent"},
      {"x@@y", "x_at_sign__at_sign_y"},
      {"a @b", "a__at_sign_b"},
      {",`'$*&!%+/\\#~=",
       "comma__backtick__apostrophe__dollar_sign__asterisk__ampersand__exclamation__percent__"
       "plus__slash__backslash__hash__tilde__eq"},
      // Everything else that is not a letter is "_".
      {"a.b:c", "a_b_c"},
      {"a b\tc", "a_b_c"},
      {"f(x)[0]", "f_x__0_"},
      {"x\xcc\x81", "x_"},      // combining acute accent: a mark
      {"a\x80" "b", "a_b"},     // an invalid byte counts as one character
      {"\xe2\x82\xac" "5", "_5"},  // euro sign: a symbol outside the table
      // Other letters are transliterated to ASCII.
      {"caf\xc3\xa9", "cafe"},
      {"\xc3\x9c" "ber", "Uber"},
      {"Stra\xc3\x9f" "e", "Strasse"},
      {"\xe6\x97\xa5\xe6\x9c\xac", "riben"},  // 日本
      {"\xd0\xb6" "1", "z1"},                 // Cyrillic zhe
      // Letters without an ASCII rendering, or rendered as a lone "'".
      {"\xca\xbb" "okina", "_okina"},  // modifier letter turned comma
      {"\xd7\x90", "_"},               // Hebrew alef
      {"x\xc2\xaa", "x_"},             // feminine ordinal indicator
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NormalizeName(c.in), c.want) << "input: " << c.in;
    std::string scratch = "leftover";
    EXPECT_EQ(NormalizeNameTo(c.in, scratch), c.want) << "input: " << c.in;
  }
}

TEST(NormalizeName, SafeNamesAreNotCopied) {
  // Longer than any small-string buffer, so a copy would show as a new address.
  std::string name = "a_rather_long_field_name_that_is-already-safe_123";
  const char* data = name.data();
  std::string out = NormalizeName(std::move(name));
  EXPECT_EQ(out.data(), data);

  std::string_view view = "another_long_field_name_that_is_safe";
  std::string scratch;
  EXPECT_EQ(NormalizeNameTo(view, scratch).data(), view.data());
  EXPECT_TRUE(scratch.empty());

  std::string_view unsafe = "needs.fixing";
  std::string_view fixed = NormalizeNameTo(unsafe, scratch);
  EXPECT_EQ(fixed.data(), scratch.data());
  EXPECT_EQ(fixed, "needs_fixing");
}

TEST(IsSafeName, Cases) {
  const std::pair<const char*, bool> cases[] = {
      {"", true},     {"a", true},   {"_", true},   {"Ab_c-d9", true},
      {"1a", false},  {"-a", false}, {"a.b", false}, {"a b", false},
      {"caf\xc3\xa9", false},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(IsSafeName(name), want) << name;
}

TEST(NormalizeName, ConcurrentTransliteration) {
  // Every thread transliterates with its own transliterator; results agree.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"caf\xc3\xa9", "cafe"},
      {"\xe6\x97\xa5\xe6\x9c\xac", "riben"},
      {"\xce\xa9mega", "Omega"},
      {"\xc3\x86on", "AEon"},
  };
  std::vector<int> failures(8, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        const auto& [in, want] = cases[static_cast<size_t>(i + t) % cases.size()];
        if (NormalizeName(in) != want) ++failures[static_cast<size_t>(t)];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(failures[static_cast<size_t>(t)], 0) << "thread " << t;
}

}  // namespace
}  // namespace columns
