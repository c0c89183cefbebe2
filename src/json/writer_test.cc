/*
 * Exercises Writer through its public calls: string escaping in both modes, shortest float text
 * and the error for NaN and infinities, separators and indentation of nested containers, and the
 * attachment and error slot.
 */
#include "json/writer.h"

#include "json/codec.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace json {
namespace {

TEST(Writer, StringEscaping) {
  struct Case {
    std::string in;
    std::string plain;
    std::string html;
  } cases[] = {
      {"a\"b\\c", R"("a\"b\\c")", R"("a\"b\\c")"},
      {"\n\r\t\x01\x1f", R"("\n\r\t\u0001\u001f")", R"("\n\r\t\u0001\u001f")"},
      {"a & b <c>", R"("a & b <c>")", R"("a \u0026 b \u003cc\u003e")"},
      {"\xe2\x80\xa8\xe2\x80\xa9", "\"\xe2\x80\xa8\xe2\x80\xa9\"", R"("\u2028\u2029")"},
      {"x\xffy", "\"x\xffy\"", R"("x\ufffdy")"},
      {"\xc3\xa9\xf0\x9f\x98\x80", "\"\xc3\xa9\xf0\x9f\x98\x80\"", "\"\xc3\xa9\xf0\x9f\x98\x80\""},
  };
  // One writer per case; Reset between the two writes clears the buffer so the HTML check sees
  // only its own output.
  for (const auto& c : cases) {
    Writer w(Default());
    w.WriteStringPlain(c.in);
    EXPECT_EQ(w.bytes(), c.plain);
    w.Reset();
    w.WriteString(c.in);  // Default escapes HTML
    EXPECT_EQ(w.bytes(), c.html);
  }
}

TEST(Writer, ShortestFloats) {
  struct Case {
    double v;
    const char* want;
  } cases[] = {
      {0, "0"},          {1, "1"},           {-2.5, "-2.5"},   {0.000001, "0.000001"},
      {0.0000001, "1e-07"}, {1e20, "100000000000000000000"}, {1e21, "1e+21"}, {0.1, "0.1"},
      {123456789.125, "123456789.125"}, {-1.5e-300, "-1.5e-300"},
  };
  // The cases sit on both sides of the 1e-6 and 1e21 switches to exponent notation.
  for (const auto& c : cases) {
    Writer w(Default());
    w.WriteFloat64(c.v);
    EXPECT_EQ(w.bytes(), c.want);
  }
  Writer w(Default());
  // A float is formatted at float precision, so 0.1f prints as 0.1 rather than the longer text of
  // its value widened to double.
  w.WriteFloat32(0.1f);
  EXPECT_EQ(w.bytes(), "0.1");
  w.Reset();
  w.WriteFloat32(1e21f);
  EXPECT_EQ(w.bytes(), "1e+21");
  w.Reset();
  w.WriteFloat64(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(w.error().message(), "unsupported value: NaN");
  // SetError keeps the first error, so the NaN error must be cleared for the -Inf message to show.
  w.ClearError();
  w.WriteFloat64(-std::numeric_limits<double>::infinity());
  EXPECT_EQ(w.error().message(), "unsupported value: -Inf");
}

TEST(Writer, ContainersAndIndentation) {
  // With indent 2, empty containers stay {} and [], and each comma comes before the newline of the
  // next member.
  Config indented(Options{.indent = 2});
  Writer w(indented);
  w.WriteObjectStart();
  w.WriteObjectField("a");
  w.WriteArrayStart();
  w.WriteArrayElem();
  w.WriteInt64(1);
  w.WriteArrayElem();
  w.WriteObjectStart();
  w.WriteObjectEnd();
  w.WriteArrayEnd();
  w.WriteObjectField("b");
  w.WriteArrayStart();
  w.WriteArrayEnd();
  w.WriteObjectEnd();
  EXPECT_EQ(w.bytes(), "{\n  \"a\": [\n    1,\n    {}\n  ],\n  \"b\": []\n}");

  Writer c(Default());
  c.WriteObjectStart();
  // WriteObjectField writes the name through WriteString, so the default HTML escaping applies to
  // names too.
  c.WriteObjectField("x<");
  c.WriteUint64(18446744073709551615ull);
  c.WriteObjectField("y");
  c.WriteNil();
  c.WriteObjectEnd();
  EXPECT_EQ(c.bytes(), R"({"x\u003c":18446744073709551615,"y":null})");
}

struct Collector : Attachable {
  int n = 0;
};

TEST(Writer, AttachmentAndErrorSlot) {
  Writer w(Default());
  EXPECT_EQ(w.AttachmentAs<Collector>(), nullptr);
  Collector c;
  w.set_attachment(&c);
  // AttachmentAs uses dynamic_cast, so it yields null when no attachment is set or it has another
  // type.
  EXPECT_EQ(w.AttachmentAs<Collector>(), &c);
  w.SetError(base::Error("first"));
  w.SetError(base::Error("second"));
  EXPECT_EQ(w.error().message(), "first");
  w.WriteRaw("abc");
  w.Reset();
  EXPECT_EQ(w.bytes(), "");
  EXPECT_TRUE(w.HasError());  // reset keeps the error
}

}  // namespace
}  // namespace json
