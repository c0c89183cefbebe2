// Column-safe names for data-lake tables.
//
// Data-lake column names may only hold ASCII letters, digits, "_" and "-",
// and may not start with a digit or "-". NormalizeName turns any field name
// into such a name:
//
//   NormalizeName("eventName")   -> eventName      (already safe, returned as is)
//   NormalizeName("1st")         -> one_st
//   NormalizeName("-x")          -> dash_x
//   NormalizeName("@timestamp")  -> at_sign_timestamp
//   NormalizeName("a.b:c")       -> a_b_c
//   NormalizeName("café")        -> cafe
//
// It runs for every field of every event written with field discovery, so a
// name that is already safe costs one scan and no allocation. Safe to call
// from any thread.
#pragma once

#include <string>
#include <string_view>

namespace columns {

// True when `name` needs no change: every character is an ASCII letter or
// "_", or an ASCII digit or "-" anywhere but first. The empty name is safe.
bool IsSafeName(std::string_view name) noexcept;

// The column-safe form of `name`. A safe name is moved through untouched.
std::string NormalizeName(std::string name);

// Allocation-free form for callers holding a view: returns `name` itself
// when it is safe, otherwise writes the normalised name into `scratch`
// (replacing its contents) and returns a view of it. `name` must not view
// `scratch`.
std::string_view NormalizeNameTo(std::string_view name, std::string& scratch);

}  // namespace columns
