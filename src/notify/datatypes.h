// Kinds of data in the data lake, and the table names of log types.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace harlunedb {

// A kind of data in the data lake: "LogData", "RuleMatches", "Signals",
// "System", "RuleErrors", "CloudSecurity".
using DataType = std::string;

// The table name of a log type: every "." becomes "_", then the whole name
// is lower-cased ("AWS.CloudTrail" -> "aws_cloudtrail").
std::string TableName(std::string_view log_type);

}  // namespace harlunedb

namespace ddl {

// The data type named by the first component of a data-lake key
// ("logs/aws_cloudtrail/..." -> "LogData").
base::ErrorOr<harlunedb::DataType> DataTypeFromS3Key(std::string_view key);

}  // namespace ddl
