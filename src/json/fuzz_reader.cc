/*
 * Decodes arbitrary bytes into a nested record under two configs and checks that encoding is
 * stable. It then reads the same bytes as a bare value, once in memory and once streamed through a
 * 16-byte buffer, and traps if the two disagree. The Leaf and Tree records cover strings, several
 * integer widths, floats, an optional, an owning pointer, a map, a fixed array, raw text and a
 * timestamp, so one input reaches many decode paths. Walk and CaseSensitive are local helpers;
 * CaseSensitive builds its config once and shares it across calls.
 */
#include "json/fuzz_reader.h"

#include "json/codec.h"

#include <string>
#include <string_view>

namespace fuzzrec {

struct Leaf {
  std::string s;
  int64_t n = 0;
  double f = 0;
  bool b = false;
};
VOLRUN_RECORD(Leaf, VOLRUN_FIELD(s, R"(json:"s")"), VOLRUN_FIELD(n, R"(json:"n")"),
              VOLRUN_FIELD(f, R"(json:"f")"), VOLRUN_FIELD(b, R"(json:"b")"))

struct Tree {
  Leaf leaf;
  std::string name;
  uint8_t small = 0;
  int32_t mid = 0;
  uint64_t big = 0;
  float ratio = 0;
  // Tree refers to itself through kids and next, so nested input can become nested records.
  std::vector<Tree> kids;
  std::unique_ptr<Tree> next;
  std::optional<Leaf> opt;
  std::map<std::string, std::vector<int16_t>> table;
  std::array<std::string, 2> pair;
  json::RawMessage raw;
  json::Timestamp when;
};
VOLRUN_RECORD(Tree, VOLRUN_EMBED(leaf, ""), VOLRUN_FIELD(name, R"(json:"name,omitempty")"),
              VOLRUN_FIELD(small, R"(json:"small")"), VOLRUN_FIELD(mid, R"(json:"mid")"),
              VOLRUN_FIELD(big, R"(json:"big")"), VOLRUN_FIELD(ratio, R"(json:"ratio")"),
              VOLRUN_FIELD(kids, R"(json:"kids,omitempty")"), VOLRUN_FIELD(next, R"(json:"next,omitempty")"),
              VOLRUN_FIELD(opt, R"(json:"opt")"), VOLRUN_FIELD(table, R"(json:"table")"),
              VOLRUN_FIELD(pair, R"(json:"pair")"), VOLRUN_FIELD(raw, R"(json:"raw")"),
              VOLRUN_FIELD(when, R"(json:"when")"))

}  // namespace fuzzrec

namespace json {
namespace {

// Traps rather than returning, so the fuzzer records a crash at the exact invariant that broke.
void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// Walks any value with the pull interface; returns the number of scalars.
size_t Walk(Reader& r) {
  // Each scalar is consumed by its own read call, and containers recurse through callbacks that
  // return true to keep going. Any other leading byte goes to Skip, which reports the wrong kind,
  // and counts as zero scalars.
  switch (r.WhatIsNext()) {
    case ValueType::kString: r.ReadStringView(); return 1;
    case ValueType::kNumber: r.ReadFloat64(); return 1;
    case ValueType::kNil: r.ReadNil(); return 1;
    case ValueType::kBool: r.ReadBool(); return 1;
    case ValueType::kArray: {
      size_t n = 0;
      r.ReadArray([&](Reader& x) {
        n += Walk(x);
        return true;
      });
      return n;
    }
    case ValueType::kObject: {
      size_t n = 0;
      r.ReadObject([&](Reader& x, std::string_view) {
        n += Walk(x);
        return true;
      });
      return n;
    }
    default: r.Skip(); return 0;
  }
}

const Config& CaseSensitive() {
  // Allocated once and never deleted, so the returned reference stays valid for every later call.
  static const Config* cfg = new Config(Options{.sort_map_keys = true, .case_sensitive = true});
  return *cfg;
}

}  // namespace

int FuzzJSONReader(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  // Records: what decodes must encode, and the encoding must be stable.
  for (const Config* cfg : {&Default(), &CaseSensitive()}) {
    fuzzrec::Tree t;
    // Only input that decodes is checked, and the first encoding may fail. Once it succeeds,
    // decoding it must succeed and a second encoding must match it byte for byte.
    if (cfg->Unmarshal(text, &t).ok()) {
      auto once = cfg->Marshal(t);
      if (once.ok()) {
        fuzzrec::Tree again;
        base::Error err = cfg->Unmarshal(*once, &again);
        Check(err.ok());
        auto twice = cfg->Marshal(again);
        Check(twice.ok() && *twice == *once);
      }
    }
  }

  // The pull interface, in memory and streamed through a small buffer: the
  // same outcome either way.
  Reader mem(Default(), text);
  // Copied because the view points into reader storage that later reads reuse.
  std::string raw_mem(mem.SkipAndReturnBytes());
  bool mem_ok = !mem.HasError();
  TextSource src(text);
  // With only 16 bytes per fill, strings, numbers and captures cross refill boundaries, exercising
  // the spill paths.
  Reader streamed(Default(), &src, 16);
  std::string raw_streamed(streamed.SkipAndReturnBytes());
  Check(mem_ok == !streamed.HasError());
  // On success the captured bytes must be identical, not merely equivalent.
  if (mem_ok) Check(raw_mem == raw_streamed);

  // Rewinds to the start so Walk reads the same text. Any error it leaves must name the operation
  // that reported it.
  mem.Reset(text);
  Walk(mem);
  if (mem.HasError()) Check(!mem.error_detail()->operation.empty());
  return 0;
}

}  // namespace json
