/*
 * Parses command-line flags into heap-held values that Declare hands out as pointers. Each name
 * maps to a Flag holding its usage, default and a pointer variant; Parse calls ParseOne until it
 * stops, leaving the unparsed arguments in rest_. Every parse failure writes a message through
 * Write and then runs the usage callback, which defaults to a header plus PrintDefaults.
 */
#include "cli/flags.h"

#include <fmt/format.h>

#include "base/text.h"
#include "cli/console.h"

namespace cli {

FlagSet::FlagSet(std::string program)
    : program_(std::move(program)),
      output_([](std::string_view text) { console::WriteAll(console::Stream::kStderr, text); }) {
  usage_ = [this] {
    Write(fmt::format("Usage of {}:\n", program_));
    PrintDefaults();
  };
}

template <class T>
T* FlagSet::Declare(std::string name, T value, std::string usage) {
  // Each value lives in its own allocation owned by a vector, so the returned pointer stays valid
  // as more flags are declared.
  auto holder = std::make_unique<T>(value);
  T* ptr = holder.get();
  if constexpr (std::is_same_v<T, uint64_t>) {
    uints_.push_back(std::move(holder));
  } else if constexpr (std::is_same_v<T, std::string>) {
    strings_.push_back(std::move(holder));
  } else {
    bools_.push_back(std::move(holder));
  }
  std::string key = name;
  // Declaring a name twice replaces the entry; the earlier value stays allocated but Parse no
  // longer writes it.
  flags_.insert_or_assign(std::move(key), Flag{std::move(name), std::move(usage), value, ptr});
  return ptr;
}

uint64_t* FlagSet::Uint64(std::string name, uint64_t value, std::string usage) {
  return Declare<uint64_t>(std::move(name), value, std::move(usage));
}
std::string* FlagSet::String(std::string name, std::string value, std::string usage) {
  return Declare<std::string>(std::move(name), std::move(value), std::move(usage));
}
bool* FlagSet::Bool(std::string name, bool value, std::string usage) {
  return Declare<bool>(std::move(name), value, std::move(usage));
}

void FlagSet::PrintDefaults() const {
  std::string out;
  for (const auto& [name, flag] : flags_) {
    out.append("  -").append(name);
    // Boolean flags show no type word since they need no argument.
    if (std::holds_alternative<uint64_t>(flag.def)) {
      out.append(" uint");
    } else if (std::holds_alternative<std::string>(flag.def)) {
      out.append(" string");
    }
    out.append("\n    \t");
    for (char c : flag.usage) {
      out.push_back(c);
      if (c == '\n') out.append("    \t");
    }
    // A default is shown only when it differs from the type's zero value.
    std::visit(
        [&](const auto& def) {
          using T = std::decay_t<decltype(def)>;
          if constexpr (std::is_same_v<T, std::string>) {
            if (!def.empty()) out.append(" (default ").append(base::Quote(def)).append(")");
          } else if constexpr (std::is_same_v<T, bool>) {
            if (def) out.append(" (default true)");
          } else {
            if (def != 0) out.append(fmt::format(" (default {})", def));
          }
        },
        flag.def);
    out.push_back('\n');
  }
  Write(out);
}

void FlagSet::Fail(std::string_view message) {
  Write(fmt::format("{}\n", message));
  PrintUsage();
}

FlagSet::Step FlagSet::ParseOne(std::span<const std::string>& args) {
  if (args.empty()) return Step::kStop;
  const std::string& s = args.front();
  // A bare "-" or any argument not starting with '-' ends the flags and stays in the rest.
  if (s.size() < 2 || s[0] != '-') return Step::kStop;
  size_t minuses = 1;
  if (s[1] == '-') {
    minuses = 2;
    if (s.size() == 2) {  // "--" ends the flags
      args = args.subspan(1);
      return Step::kStop;
    }
  }
  std::string_view name = std::string_view(s).substr(minuses);
  // Catches forms such as "---x", "-=x" and "--=".
  if (name.empty() || name[0] == '-' || name[0] == '=') {
    Fail(fmt::format("bad flag syntax: {}", s));
    return Step::kError;
  }
  args = args.subspan(1);
  bool has_value = false;
  std::string_view value;
  if (size_t eq = name.find('='); eq != std::string_view::npos) {
    value = name.substr(eq + 1);
    name = name.substr(0, eq);
    has_value = true;
  }
  auto it = flags_.find(name);
  if (it == flags_.end()) {
    // -help and -h print usage only when no flag of that name was declared.
    if (name == "help" || name == "h") {
      PrintUsage();
      return Step::kHelp;
    }
    Fail(fmt::format("flag provided but not defined: -{}", name));
    return Step::kError;
  }
  Flag& flag = it->second;
  // A boolean never takes the next argument: -v sets true, and only -v=false can set false.
  if (auto* b = std::get_if<bool*>(&flag.value)) {
    if (!has_value) {
      **b = true;
      return Step::kFlag;
    }
    if (!ParseBool(value, **b)) {
      Fail(fmt::format("invalid boolean value {} for -{}: parse error", base::Quote(value), name));
      return Step::kError;
    }
    return Step::kFlag;
  }
  // Other flags take the next argument when no '=' was given, even one that starts with '-'.
  if (!has_value && !args.empty()) {
    value = args.front();
    args = args.subspan(1);
    has_value = true;
  }
  if (!has_value) {
    Fail(fmt::format("flag needs an argument: -{}", name));
    return Step::kError;
  }
  if (auto* u = std::get_if<uint64_t*>(&flag.value)) {
    uint64_t parsed;
    std::string_view problem = ParseUint64(value, parsed);
    if (!problem.empty()) {
      Fail(fmt::format("invalid value {} for flag -{}: {}", base::Quote(value), name, problem));
      return Step::kError;
    }
    **u = parsed;
  } else {
    *std::get<std::string*>(flag.value) = std::string(value);
  }
  return Step::kFlag;
}

FlagSet::Result FlagSet::Parse(std::span<const std::string> args) {
  for (;;) {
    switch (ParseOne(args)) {
      case Step::kFlag: continue;
      // After "--" the rest starts past it; otherwise it starts at the stopping argument.
      case Step::kStop: rest_.assign(args.begin(), args.end()); return Result::kOk;
      case Step::kHelp: return Result::kHelp;
      case Step::kError: return Result::kError;
    }
  }
}

namespace {

// "_" may only separate digits (or follow a base prefix).
bool UnderscoresOK(std::string_view s) {
  // "1_000" and "0x_ff" pass; "_1", "1__0" and "1_" fail.
  char saw = '^';  // '^' start, '0' digit or prefix, '_' underscore, '!' other
  size_t i = 0;
  if (s.size() >= 2 && s[0] == '0') {
    char p = static_cast<char>(s[1] | 0x20);
    if (p == 'x' || p == 'o' || p == 'b') {
      i = 2;
      saw = '0';
    }
  }
  // Letters count as digits only after a 0x prefix, so "1_a" fails.
  bool hex = s.size() >= 2 && s[0] == '0' && (s[1] | 0x20) == 'x';
  for (; i < s.size(); ++i) {
    char c = s[i];
    bool digit = (c >= '0' && c <= '9') || (hex && ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'));
    if (digit) {
      saw = '0';
    } else if (c == '_') {
      if (saw != '0') return false;
      saw = '_';
    } else {
      if (saw == '_') return false;
      saw = '!';
    }
  }
  return saw != '_';
}

}  // namespace

std::string_view ParseUint64(std::string_view s, uint64_t& out) {
  constexpr std::string_view kSyntax = "parse error";
  constexpr std::string_view kRange = "value out of range";
  if (s.empty()) return kSyntax;
  std::string_view digits = s;
  unsigned base = 10;
  // A leading 0 picks the base: 0x, 0o and 0b need at least one more character, plain 017 is octal
  // 15, and "0" alone stays decimal.
  if (s[0] == '0') {
    if (s.size() >= 3 && (s[1] | 0x20) == 'x') {
      base = 16, digits = s.substr(2);
    } else if (s.size() >= 3 && (s[1] | 0x20) == 'o') {
      base = 8, digits = s.substr(2);
    } else if (s.size() >= 3 && (s[1] | 0x20) == 'b') {
      base = 2, digits = s.substr(2);
    } else if (s.size() > 1) {
      base = 8, digits = s.substr(1);
    }
  }
  bool underscores = false;
  uint64_t n = 0;
  for (char c : digits) {
    unsigned d;
    if (c == '_') {
      underscores = true;
      continue;
    } else if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') {
      d = static_cast<unsigned>((c | 0x20) - 'a' + 10);
    } else {
      return kSyntax;
    }
    if (d >= base) return kSyntax;
    // Checks that n * base + d fits before computing it; 18446744073709551616 stops here with the
    // range message.
    if (n > (UINT64_MAX - d) / base) return kRange;
    n = n * base + d;
  }
  // Underscores are skipped in the value and checked afterwards against the whole text, prefix
  // included.
  if (underscores && !UnderscoresOK(s)) return kSyntax;
  out = n;
  return {};
}

// Accepts exactly these twelve spellings; on any other text out is left unchanged.
bool ParseBool(std::string_view s, bool& out) {
  for (std::string_view t : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (s == t) return out = true, true;
  }
  for (std::string_view f : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (s == f) return out = false, true;
  }
  return false;
}

}  // namespace cli

namespace opstools {

// Replaces the usage with one naming the program's base name and the banner before the defaults;
// the callback keeps a reference to flags.
void SetUsage(cli::FlagSet& flags, std::string banner) {
  flags.SetUsage([&flags, banner = std::move(banner)] {
    flags.Write(fmt::format("{} {}\nUsage:\n", base::BaseName(flags.program()), banner));
    flags.PrintDefaults();
  });
}

}  // namespace opstools
