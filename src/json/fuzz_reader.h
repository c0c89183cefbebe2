// Fuzz entry of the JSON reader and codec: reads arbitrary bytes every way
// the codec offers and checks that what decodes also encodes and decodes
// back to the same text. Traps on a broken invariant.
#pragma once

#include <cstddef>
#include <cstdint>

namespace json {

int FuzzJSONReader(const uint8_t* data, size_t size);

}  // namespace json
