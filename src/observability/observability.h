// Sessions with optional distributed tracing.
#pragma once

#include "aws/session.h"
#include "base/error.h"

#include <vector>

namespace observability {

// DD_TRACE_ENABLED as a boolean text ("1", "t", "T", "TRUE", "true",
// "True" on; "0", "f", "F", "FALSE", "false", "False" off). Unset, empty
// or unreadable means off; an unreadable value is reported as a warning to
// the process-wide default logger.
bool TracingEnabled();

// A session from the default sources merged with `configs`, wrapped by
// wrapSession.
base::ErrorOr<aws::Session> NewSession(const std::vector<aws::Config>& configs = {});

// With tracing on: the tracing client's session wrapper, then the trace
// propagation handlers. Otherwise the session unchanged.
aws::Session wrapSession(const aws::Session& session);

}  // namespace observability
