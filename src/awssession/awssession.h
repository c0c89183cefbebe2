// The program's AWS session: FIPS endpoints when the deployment asks for
// them, tracing when it is on.
#pragma once

#include "aws/session.h"
#include "base/error.h"

#include <vector>

namespace awssession {

// FEDRAMP_ENABLED or FIPS_ENABLED is exactly "true"; read on every call.
bool FipsEnabled();

// observability::NewSession with `configs`, plus a configuration turning
// FIPS endpoints on after them when FipsEnabled.
base::ErrorOr<aws::Session> New(std::vector<aws::Config> configs = {});

}  // namespace awssession
