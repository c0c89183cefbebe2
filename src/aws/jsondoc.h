// The JSON codec configuration for the documents the AWS layer reads itself
// (credential documents, REST-JSON error bodies).
#pragma once

#include "json/codec.h"

namespace aws {

// json::Standard(), except that a text, number or record member holding a
// value of another kind is skipped and its field left as it was (a document
// that is not an object reads as an empty one).
const json::Config& DocumentJson();

}  // namespace aws
