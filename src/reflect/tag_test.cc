/*
 * Tests the annotation parser, its write-back and the lenient lookup with its option helpers.
 */
#include "reflect/tag.h"

#include <gtest/gtest.h>

namespace reflect {
namespace {

TEST(Tag, ParsesPairsNamesAndOptions) {
  // Two blanks before validate are accepted; the first value splits into resourceId and two
  // options.
  auto tag = Tag::Parse(R"(json:"resourceId,omitempty,string" harlune:"aws_arn"  validate:"required")");
  ASSERT_TRUE(tag.ok()) << tag.error().message();
  ASSERT_EQ(tag->pairs().size(), 3u);
  const TagPair* json = tag->Get("json");
  ASSERT_NE(json, nullptr);
  EXPECT_EQ(json->name, "resourceId");
  EXPECT_EQ(json->options, (std::vector<std::string>{"omitempty", "string"}));
  EXPECT_TRUE(json->HasOption("omitempty"));
  EXPECT_EQ(tag->Get("harlune")->name, "aws_arn");
  EXPECT_EQ(tag->Get("yaml"), nullptr);
}

TEST(Tag, ValuesUnescapeAndWriteBack) {
  auto tag = Tag::Parse(R"(description:"say \"hi\"\tnow" json:",omitempty")");
  ASSERT_TRUE(tag.ok());
  EXPECT_EQ(tag->Get("description")->name, "say \"hi\"\tnow");
  EXPECT_EQ(tag->Get("json")->name, "");
  EXPECT_EQ(tag->Get("json")->options, std::vector<std::string>{"omitempty"});
  // Write-back re-escapes the quote and tab, and Value rejoins "" with omitempty as ,omitempty, so
  // this text round-trips.
  EXPECT_EQ(tag->String(), R"(description:"say \"hi\"\tnow" json:",omitempty")");
  EXPECT_EQ(Tag::Parse("")->pairs().size(), 0u);
}

TEST(Tag, MalformedAnnotationsDoNotParse) {
  for (const char* bad : {R"(json)", R"(json:name)", R"(json:"name)", R"(:"x")", R"(json:"a" b)",
                          R"(json:"\q")", R"("json":"x")"}) {
    EXPECT_FALSE(Tag::Parse(bad).ok()) << bad;
  }
}

TEST(Tag, LookupIsLenientAfterTheMatch) {
  EXPECT_EQ(LookupTag(R"(json:"a,omitempty" junk)", "json"), "a,omitempty");
  // junk has no colon, so scanning stops before json is reached.
  EXPECT_EQ(LookupTag(R"(junk json:"a")", "json"), std::nullopt);
  EXPECT_EQ(LookupTag(R"(validate:"required")", "json"), std::nullopt);
  EXPECT_TRUE(TagOptionsContain("x,omitempty", "omitempty"));
  // Options match whole comma-separated pieces, not prefixes.
  EXPECT_FALSE(TagOptionsContain("omitemptyx", "omitempty"));
  EXPECT_EQ(SplitTagValue("a,b,c").second, "b,c");
}

}  // namespace
}  // namespace reflect
