// Runs the fuzz entry over a small corpus, its truncations and seeded
// random mutations, so the sanitizer build exercises it with every test run.
#include "json/fuzz_reader.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace json {
namespace {

// The seeds include a full Tree record, wrong-kind members, explicit nulls, raw high bytes, empty
// and blank input, and deep nesting.
const std::vector<std::string>& Seeds() {
  static const std::vector<std::string> seeds = {
      R"({"s":"x","n":1,"f":1.5,"b":true,"name":"t","small":255,"mid":-5,"big":18446744073709551615,)"
      R"("ratio":0.25,"kids":[{"s":"k"},{"next":{"s":"n"}}],"opt":{"s":"o"},"table":{"a":[1,-2],"b":null},)"
      R"("pair":["p","q"],"raw":{"x":[1,2,{"y":"\u00e9"}]},"when":"2021-03-04T05:06:07.5Z"})",
      R"([1, -0.0, 1e308, "\ud83d\ude00\ud800", {"a": {"b": [null, true, false]}}])",
      R"({"S":"case","N":"wrong kind","kids":[[]],"table":[]})",
      "\"\xff\xfe\xe2\x82\" ",
      R"({"raw": 12, "when": null, "next": null, "opt": null})",
      "",
      "   ",
      "[[[[[[[[[[]]]]]]]]]]",
  };
  return seeds;
}

TEST(FuzzReader, CorpusTruncationsAndMutations) {
  auto run = [](const std::string& s) {
    return FuzzJSONReader(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  };
  // A fixed seed makes every mutation reproducible from run to run.
  std::mt19937 rng(20261216);
  // The alphabet mixes JSON punctuation, digits, literal letters, space and two high bytes.
  const std::string alphabet = "{}[]\",:\\0123456789.eE+-tfnul \xff\xc3";
  size_t runs = 0;
  for (const auto& seed : Seeds()) {
    // Every prefix, from empty to the whole seed, is run, so each possible end-of-input point is
    // hit.
    for (size_t n = 0; n <= seed.size(); ++n) {
      EXPECT_EQ(run(seed.substr(0, n)), 0);
      ++runs;
    }
    // The empty seed is skipped because rng() % s.size() would then divide by zero.
    for (int m = 0; m < 300 && !seed.empty(); ++m) {
      std::string s = seed;
      int edits = 1 + static_cast<int>(rng() % 4);
      for (int e = 0; e < edits; ++e) {
        size_t pos = rng() % s.size();
        switch (rng() % 3) {
          case 0: s[pos] = alphabet[rng() % alphabet.size()]; break;
          case 1: s.insert(pos, 1, alphabet[rng() % alphabet.size()]); break;
          default: s.erase(pos, 1); break;
        }
        // Keeps s non-empty so the next pick of pos stays defined.
        if (s.empty()) s = "x";
      }
      EXPECT_EQ(run(s), 0);
      ++runs;
    }
  }
  // With 9 non-empty seeds at 300 mutations each, mutations alone give 2700 runs.
  EXPECT_GT(runs, 2000u);
}

}  // namespace
}  // namespace json
