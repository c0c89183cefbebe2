/*
 * Exercises the Reader through its public surface: string decoding, error recording, typed number
 * range checks, looking ahead, container walks, depth limits, raw capture, streaming from a
 * Source, and reuse through Reset and the pool. Most tests build a fresh Reader over a literal
 * text with the Default config. Error checks look at both error_detail(), which holds the
 * operation name and message, and Error(), which gives the formatted message. The streaming test
 * uses a Source that hands out a few bytes per call, so every token can land across buffer
 * refills.
 */
#include "json/reader.h"

#include "json/codec.h"

#include <gtest/gtest.h>

namespace json {
namespace {

// Each case pairs JSON input with the decoded bytes. Invalid UTF-8, truncated sequences and lone
// surrogates must come out as the replacement character rather than fail. A high surrogate
// followed by another escape or another high surrogate must not swallow what follows. `null` reads
// as an empty string.
TEST(Reader, StringsDecodeEscapesSurrogatesAndBadUTF8) {
  struct Case {
    std::string in;
    std::string want;
  } cases[] = {
      {R"("plain")", "plain"},
      {R"("a\"b\\c\/d\b\f\n\r\t")", "a\"b\\c/d\b\f\n\r\t"},
      {R"("\u00e9\u4e2d")", "\xc3\xa9\xe4\xb8\xad"},
      {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},              // surrogate pair
      {R"("\ud83dx")", "\xef\xbf\xbdx"},                      // lone high surrogate
      {R"("\ude00")", "\xef\xbf\xbd"},                        // lone low surrogate
      {R"("\ud83d\n")", "\xef\xbf\xbd\n"},                    // high, then another escape
      {R"("\ud83d\ud83d\ude00")", "\xef\xbf\xbd\xf0\x9f\x98\x80"},
      {"\"a\xff" "b\"", "a\xef\xbf\xbd" "b"},                   // invalid byte
      {"\"\xe2\x82\"", "\xef\xbf\xbd\xef\xbf\xbd"},           // truncated sequence
      {"\"\xc3\xa9\"", "\xc3\xa9"},
      {"null", ""},
  };
  // A fresh reader per case, so one case's error state cannot leak into the next.
  for (const auto& c : cases) {
    Reader r(Default(), c.in);
    EXPECT_EQ(r.ReadString(), c.want) << c.in;
    EXPECT_FALSE(r.HasError()) << c.in << ": " << r.Error().message();
  }
}

// Each malformed input must record an error under the ReadString operation, with a message that
// starts with the given text.
TEST(Reader, ErrorsCarryOperationAndContext) {
  struct Case {
    std::string in;
    std::string op;
    std::string message_start;
  } cases[] = {
      {R"("abc)", "ReadString", "unexpected end of input"},
      {R"("a\q")", "ReadString", "invalid escape char"},
      {R"("\u12G4")", "ReadString", "invalid \\u escape"},
      {"12", "ReadString", "expects \" or n, but found \"1\""},
  };
  for (const auto& c : cases) {
    Reader r(Default(), c.in);
    r.ReadString();
    ASSERT_TRUE(r.HasError()) << c.in;
    EXPECT_EQ(r.error_detail()->operation, c.op) << c.in;
    // rfind(prefix, 0) == 0 is a starts-with check.
    EXPECT_EQ(r.error_detail()->message.rfind(c.message_start, 0), 0u) << r.error_detail()->message;
    // The formatted message carries a context fragment as well as the detail's message.
    EXPECT_NE(r.Error().message().find("error found in #"), std::string::npos);
    ASSERT_NE(r.Error().As<ReadError>(), nullptr);
  }
  Reader r(Default(), "1");
  r.ReadString();
  // The formatted message is the operation, ": ", then the message; the 42 characters are counted
  // up to and including the comma that begins the context.
  EXPECT_EQ(r.Error().message().substr(0, 42), "ReadString: expects \" or n, but found \"1\",");
}

// One reader is reused through Reset, so each check also shows that Reset clears the previous
// case's error.
TEST(Reader, TypedNumbersCheckRange) {
  Reader r(Default(), "");
  auto ok = [&](const char* in, auto read) {
    r.Reset(in);
    auto v = read(r);
    EXPECT_FALSE(r.HasError()) << in << ": " << r.Error().message();
    return v;
  };
  auto fails = [&](const char* in, auto read, const char* op) {
    r.Reset(in);
    read(r);
    ASSERT_TRUE(r.HasError()) << in;
    EXPECT_EQ(r.error_detail()->operation, op) << in;
  };
  EXPECT_EQ(ok("-128", [](Reader& x) { return x.ReadInt8(); }), -128);
  EXPECT_EQ(ok("65535", [](Reader& x) { return x.ReadUint16(); }), 65535);
  // Exact range boundaries must be accepted; one past them (below) must fail.
  EXPECT_EQ(ok("-9223372036854775808", [](Reader& x) { return x.ReadInt64(); }), INT64_MIN);
  EXPECT_EQ(ok("18446744073709551615", [](Reader& x) { return x.ReadUint64(); }), UINT64_MAX);
  EXPECT_EQ(ok("1.5e3", [](Reader& x) { return x.ReadFloat64(); }), 1500.0);
  // Underflow reads as zero without an error, while 1e400 overflows double and fails; 1e39 fits a
  // double but not a float.
  EXPECT_EQ(ok("1e-400", [](Reader& x) { return x.ReadFloat64(); }), 0.0);  // underflow is zero
  EXPECT_EQ(ok("1e39", [](Reader& x) { return x.ReadFloat64(); }), 1e39);
  fails("128", [](Reader& x) { return x.ReadInt8(); }, "ReadInt8");
  fails("-1", [](Reader& x) { return x.ReadUint32(); }, "ReadUint32");
  fails("9223372036854775808", [](Reader& x) { return x.ReadInt64(); }, "ReadInt64");
  fails("1.5", [](Reader& x) { return x.ReadInt32(); }, "ReadInt32");
  fails("1e39", [](Reader& x) { return x.ReadFloat32(); }, "ReadFloat32");
  fails("1e400", [](Reader& x) { return x.ReadFloat64(); }, "ReadFloat64");
  // The JSON grammar rejects leading zeros, a lone sign and a fraction with no digits, even when
  // the target type could hold the value.
  fails("01", [](Reader& x) { return x.ReadInt64(); }, "ReadInt64");
  fails("-", [](Reader& x) { return x.ReadInt64(); }, "ReadInt64");
  fails("1.", [](Reader& x) { return x.ReadFloat64(); }, "ReadFloat64");
  // A string where a number is wanted is the wrong kind, recorded under the number operation.
  fails("\"1\"", [](Reader& x) { return x.ReadInt64(); }, "ReadInt64");
  // The trailing space ends the number; the returned text stops before it.
  r.Reset("12.50 ");
  EXPECT_EQ(r.ReadNumberText(), "12.50");
}

TEST(Reader, NumberEndingTheInputLeavesOnlyEndOfInput) {
  Reader r(Default(), "42");
  EXPECT_EQ(r.ReadInt64(), 42);
  EXPECT_TRUE(r.AtEOF());
  EXPECT_FALSE(r.HasError());
  EXPECT_TRUE(r.Error().ok());
  // End of input is only a condition; a reported error takes its place, and ClearError resets the
  // state to OK.
  r.ReportError("X", "y");  // a real error replaces the condition
  EXPECT_TRUE(r.HasError());
  r.ClearError();
  EXPECT_FALSE(r.Failed());
}

// WhatIsNext only looks ahead; Skip consumes each value. The bare `x` is kInvalid, and the loop
// stops there without skipping it.
TEST(Reader, WhatIsNextAndLiterals) {
  Reader r(Default(), R"( "s" 1 -2 null true false [] {} x)");
  ValueType want[] = {ValueType::kString, ValueType::kNumber, ValueType::kNumber, ValueType::kNil,
                      ValueType::kBool,   ValueType::kBool,   ValueType::kArray,  ValueType::kObject,
                      ValueType::kInvalid};
  for (ValueType w : want) {
    EXPECT_EQ(r.WhatIsNext(), w);
    if (w == ValueType::kInvalid) break;
    r.Skip();
    ASSERT_FALSE(r.HasError()) << r.Error().message();
  }
  r.Reset("nul");
  // A truncated `null` may give false or an error here, but the next check requires that an error
  // is recorded.
  EXPECT_TRUE(r.ReadNil() == false || r.HasError());
  EXPECT_TRUE(r.HasError());
  r.Reset("true");
  EXPECT_TRUE(r.ReadBool());
  r.Reset("tru");
  r.ReadBool();
  EXPECT_TRUE(r.HasError());
}

TEST(Reader, ObjectsArraysAndSkip) {
  Reader r(Default(), R"({"a":[1,2,3],"b":{"c":"x","d":[{}]},"e":null})");
  std::vector<std::string> keys;
  int64_t sum = 0;
  bool ok = r.ReadObject([&](Reader& rr, std::string_view key) {
    keys.emplace_back(key);
    if (key == "a") {
      return rr.ReadArray([&](Reader& x) {
        sum += x.ReadInt64();
        return true;
      });
    }
    rr.Skip();
    return true;
  });
  EXPECT_TRUE(ok) << r.Error().message();
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "e"}));
  EXPECT_EQ(sum, 6);
  // After the whole object is consumed, only end of input remains.
  EXPECT_TRUE(r.AtEnd());
}

// Every input is broken (trailing comma, missing colon or comma, unclosed container, bad literal,
// non-string key, stray bracket, string left open by an escaped quote). Skip must record an error
// that names an operation.
TEST(Reader, MalformedContainersFail) {
  for (const char* in : {R"({"a":1,})", R"({"a" 1})", R"([1,2)", R"([1 2])", R"({"a":[}])", R"({)",
                         R"([)", R"({"a":tru})", R"({1:2})", R"(])", R"({"a":"b\")"}) {
    Reader r(Default(), in);
    r.Skip();
    EXPECT_TRUE(r.HasError()) << in;
    EXPECT_FALSE(r.error_detail()->operation.empty());
  }
}

// 10000 levels is far over kMaxDepth, so Skip must stop with the depth error instead of recursing.
TEST(Reader, DeepNestingStopsWithAnError) {
  std::string deep(10000, '[');
  deep += std::string(10000, ']');
  Reader r(Default(), deep);
  r.Skip();
  ASSERT_TRUE(r.HasError());
  EXPECT_EQ(r.error_detail()->message, "exceeded max depth");
  // kMaxDepth - 1 levels stays within the limit, and Reset has already cleared the earlier error
  // and depth.
  std::string ok(kMaxDepth - 1, '[');
  ok += std::string(kMaxDepth - 1, ']');
  r.Reset(ok);
  r.Skip();
  EXPECT_FALSE(r.HasError()) << r.Error().message();
}

TEST(Reader, CapturesRawValues) {
  Reader r(Default(), R"(  {"a": [1, "x}"], "b":{}}  , 7)");
  // Surrounding white space is trimmed, and the brace inside the string does not end the capture.
  EXPECT_EQ(r.SkipAndReturnBytes(), R"({"a": [1, "x}"], "b":{}})");
  // NextToken consumes the separator between the two top-level values.
  EXPECT_EQ(r.NextToken(), ',');
  EXPECT_EQ(r.SkipAndReturnBytes(), "7");
}

// A source that hands out its text a few bytes at a time.
class Trickle final : public Source {
 public:
  // Hands out at most `step` bytes per Read call, whatever the caller asks for.
  Trickle(std::string text, size_t step) : text_(std::move(text)), step_(step) {}
  size_t Read(char* buf, size_t n) override {
    // The smallest of the requested size, the step and the bytes left; this gives 0 once the text
    // is used up, which signals the end of input.
    n = std::min({n, step_, text_.size() - pos_});
    std::memcpy(buf, text_.data() + pos_, n);
    pos_ += n;
    return n;
  }

 private:
  std::string text_;
  size_t step_;
  size_t pos_ = 0;
};

// Steps of 1, 3 and 7 split escapes, surrogate pairs, multi-byte UTF-8, numbers and keys across
// reads. The 16-byte buffer is shorter than the name string, and the raw capture must stay whole
// across refills.
TEST(Reader, StreamsThroughSmallBuffers) {
  const std::string doc =
      R"({"name":"a long name that does not fit \u00e9 \ud83d\ude00 in one buffer","n":-123456789012,)"
      "\"f\":6.02214076e23,\"raw\":{\"k\":[true,false,null,\"\xc3\xa9\"]},\"t\":\"x\"}";
  for (size_t step : {1, 3, 7, 64}) {
    Trickle src(doc, step);
    Reader r(Default(), &src, 16);
    std::string name, raw, t;
    int64_t n = 0;
    double f = 0;
    r.ReadObject([&](Reader& rr, std::string_view key) {
      if (key == "name") name = rr.ReadString();
      else if (key == "n") n = rr.ReadInt64();
      else if (key == "f") f = rr.ReadFloat64();
      else if (key == "raw") raw = std::string(rr.SkipAndReturnBytes());
      else if (key == "t") t = rr.ReadString();
      return true;
    });
    ASSERT_FALSE(r.HasError()) << step << ": " << r.Error().message();
    EXPECT_EQ(name, "a long name that does not fit \xc3\xa9 \xf0\x9f\x98\x80 in one buffer");
    EXPECT_EQ(n, -123456789012);
    EXPECT_EQ(f, 6.02214076e23);
    EXPECT_EQ(raw, "{\"k\":[true,false,null,\"\xc3\xa9\"]}");
    EXPECT_EQ(t, "x");
  }
}

TEST(Reader, ResetAndPool) {
  TextSource src("[1]");
  Reader r(Default(), &src, 32);
  r.ReadArray([](Reader& x) { return x.ReadInt64() == 1; });
  EXPECT_FALSE(r.HasError());
  // Re-pointing the same TextSource and resetting the reader gives fresh input; "oops" must fail,
  // and the next Reset clears that error.
  src.Reset("oops");
  r.Reset(&src);
  r.ReadInt64();
  EXPECT_TRUE(r.HasError());
  src.Reset("2");
  r.Reset(&src);
  EXPECT_EQ(r.ReadInt64(), 2);
  EXPECT_FALSE(r.HasError());

  Reader* first;
  {
    PooledReader p = BorrowReader(Standard(), "\"x\"");
    first = p.get();
    EXPECT_EQ(p->ReadString(), "x");
    EXPECT_EQ(&p->config(), &Standard());
  }
  PooledReader again = BorrowReader(Default(), "3");
  // The same Reader object comes back from the pool, now holding the new config and text.
  EXPECT_EQ(again.get(), first);  // returned and reused
  EXPECT_EQ(again->ReadInt64(), 3);
  EXPECT_EQ(&again->config(), &Default());
}

}  // namespace
}  // namespace json
