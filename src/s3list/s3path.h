// S3 paths (s3://bucket/prefix) read with the usual URL rules: the scheme
// is folded to lower case, the path percent-decoded, a query or fragment
// split off. Errors read like
//   parse "s3://my bucket/x": invalid character " " in host name
#pragma once

#include "base/error.h"

#include <string>
#include <string_view>

namespace s3list {

struct ParsedURL {
  std::string scheme;    // lower case; "" when the text has none
  std::string host;      // the bucket for s3:// paths
  std::string path;      // decoded, with its leading slash
  std::string raw_query;
  std::string fragment;
};

base::ErrorOr<ParsedURL> ParseURL(std::string_view text);

}  // namespace s3list
