/*
 * Table tests for DataTypeFromS3Key's prefix lookup and its two error messages, and for
 * TableName's dot replacement and lower-casing.
 */
#include "notify/datatypes.h"

#include <gtest/gtest.h>

namespace {

TEST(DataTypeFromS3Key, Table) {
  struct Case {
    std::string_view key, type, error;
  } cases[] = {
      {"logs/aws_cloudtrail/2024/f.gz", "LogData", ""},
      {"rules/aws_cloudtrail/x.json", "RuleMatches", ""},
      {"signals/x", "Signals", ""},
      {"monitoring/x", "System", ""},
      {"rule_errors/x", "RuleErrors", ""},
      {"cloud_security/resource_history/x.json", "CloudSecurity", ""},
      {"logs/", "LogData", ""},
      {"Logs/x", "", "DataTypeFromS3Key cannot find data type from: Logs/x"},
      {"/logs/x", "", "DataTypeFromS3Key cannot find data type from: /logs/x"},
      {"logs", "", "DataTypeFromS3Key failed parse on: logs"},
      {"", "", "DataTypeFromS3Key failed parse on: "},
  };
  for (const auto& c : cases) {
    auto got = ddl::DataTypeFromS3Key(c.key);
    // An empty expected error marks a case that must succeed with `type`.
    if (c.error.empty()) {
      ASSERT_TRUE(got.ok()) << c.key;
      EXPECT_EQ(*got, c.type);
    } else {
      EXPECT_EQ(got.error().message(), c.error);
    }
  }
}

TEST(TableName, DotsAndCase) {
  EXPECT_EQ(harlunedb::TableName("AWS.CloudTrail"), "aws_cloudtrail");
  EXPECT_EQ(harlunedb::TableName("Resource.History"), "resource_history");
  // Non-ASCII names take the ICU path in TableName.
  EXPECT_EQ(harlunedb::TableName("Custom.ÄBC.Ωmega"), "custom_äbc_ωmega");
  // Full lower-casing can produce more bytes than the input character had.
  EXPECT_EQ(harlunedb::TableName("Custom.İx"), "custom_i\xCC\x87x") << "full lower-casing";
}

}  // namespace
