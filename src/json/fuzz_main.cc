/*
 * Passes each input from the libFuzzer driver unchanged to the JSON reader fuzz routine.
 */
#include "json/fuzz_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return json::FuzzJSONReader(data, size);
}
