/*
 * Tests FlagSet end to end through a fixture that declares one flag of each kind, captures
 * everything the parser writes in a string, and installs the operations-tool usage printer. Each
 * case parses a fresh fixture, then checks flag values, leftover arguments and captured output, so
 * errors and help are compared with the exact usage text. ParseUint64 is tested on its own against
 * literal forms, range limits and malformed input.
 */
#include "cli/flags.h"

#include <gtest/gtest.h>

namespace cli {
namespace {

struct Fixture {
  Fixture() : set("/opt/tools/prog") {
    rate = set.Uint64("rate", 100, "The rate");
    name = set.String("name", "dflt", "A name");
    empty = set.String("empty", "", "Two\nlines");
    on = set.Bool("on", true, "Is on");
    off = set.Bool("off", false, "Is off");
    // Must be set before Parse so that error and help text land in `out` rather than on standard
    // error.
    set.SetOutput([this](std::string_view t) { out.append(t); });
    opstools::SetUsage(set, "does things");
  }
  FlagSet::Result Parse(std::vector<std::string> args) { return set.Parse(args); }

  FlagSet set;
  uint64_t* rate;
  std::string *name, *empty;
  bool *on, *off;
  std::string out;
};

// Flags are sorted by name, bools get no type word, and defaults are shown only when not the zero
// value (empty string, false). Each line of a multi-line usage is indented with a tab.
constexpr std::string_view kUsage =
    "prog does things\n"
    "Usage:\n"
    "  -empty string\n"
    "    \tTwo\n"
    "    \tlines\n"
    "  -name string\n"
    "    \tA name (default \"dflt\")\n"
    "  -off\n"
    "    \tIs off\n"
    "  -on\n"
    "    \tIs on (default true)\n"
    "  -rate uint\n"
    "    \tThe rate (default 100)\n";

TEST(Flags, Forms) {
  Fixture f;
  // Parsing stops at "rest", so the later "-rate 9" stays in Args and rate keeps 7; "-empty=" sets
  // an empty string rather than taking the next argument.
  ASSERT_EQ(f.Parse({"-rate", "7", "--name=x", "-off", "-on=false", "-empty=", "rest", "-rate", "9"}),
            FlagSet::Result::kOk);
  EXPECT_EQ(*f.rate, 7u);
  EXPECT_EQ(*f.name, "x");
  EXPECT_TRUE(*f.off);
  EXPECT_FALSE(*f.on);
  EXPECT_EQ(*f.empty, "");
  EXPECT_EQ(f.set.Args(), (std::vector<std::string>{"rest", "-rate", "9"}));
  EXPECT_EQ(f.out, "");

  Fixture g;
  // "--" is consumed and not kept: only "-rate" and "1" remain.
  ASSERT_EQ(g.Parse({"--", "-rate", "1"}), FlagSet::Result::kOk);
  EXPECT_EQ(*g.rate, 100u);
  EXPECT_EQ(g.set.Args().size(), 2u);
}

TEST(Flags, HelpPrintsUsage) {
  for (std::string help : {"-h", "-help", "--help"}) {
    Fixture f;
    EXPECT_EQ(f.Parse({help}), FlagSet::Result::kHelp);
    EXPECT_EQ(f.out, kUsage);
  }
}

TEST(Flags, Errors) {
  struct Case {
    std::vector<std::string> args;
    std::string_view line;
  } cases[] = {
      {{"-foo"}, "flag provided but not defined: -foo"},
      {{"---x"}, "bad flag syntax: ---x"},
      {{"-=x"}, "bad flag syntax: -=x"},
      {{"-rate", "abc"}, "invalid value \"abc\" for flag -rate: parse error"},
      {{"-rate", "-1"}, "invalid value \"-1\" for flag -rate: parse error"},
      {{"-rate=99999999999999999999"},
       "invalid value \"99999999999999999999\" for flag -rate: value out of range"},
      {{"-name"}, "flag needs an argument: -name"},
      {{"-on=yes"}, "invalid boolean value \"yes\" for -on: parse error"},
  };
  // Each failure is one line naming the problem, then the full usage. "-1" is a parse error
  // because no sign is accepted.
  for (const auto& c : cases) {
    Fixture f;
    EXPECT_EQ(f.Parse(c.args), FlagSet::Result::kError) << c.line;
    EXPECT_EQ(f.out, std::string(c.line) + "\n" + std::string(kUsage));
  }
}

TEST(Flags, ParseUint64) {
  struct Case {
    std::string_view in;
    uint64_t want;
    std::string_view err;
  } cases[] = {
      {"0", 0, ""},          {"18446744073709551615", UINT64_MAX, ""},
      {"0x1F", 31, ""},      {"0o17", 15, ""},
      {"017", 15, ""},       {"0b101", 5, ""},
      {"1_000", 1000, ""},   {"0x_ff", 255, ""},
      {"", 0, "parse error"},  {"1__0", 0, "parse error"},
      {"_1", 0, "parse error"}, {"1_", 0, "parse error"},
      {"08", 0, "parse error"}, {"+1", 0, "parse error"},
      {"0x", 0, "parse error"}, {"18446744073709551616", 0, "value out of range"},
  };
  for (const auto& c : cases) {
    uint64_t got = 12345;
    EXPECT_EQ(ParseUint64(c.in, got), c.err) << c.in;
    if (c.err.empty()) {
      EXPECT_EQ(got, c.want) << c.in;
    }
  }
}

}  // namespace
}  // namespace cli
