// A logger carried in a request context, and the marker field for entries
// that the error-reporting service should skip.
#pragma once

#include "base/context.h"
#include "cli/logger.h"

namespace zapsentry {

// The "__NO_SENTRY" = true field.
const opstools::Field& NoSentry();

// A context carrying `logger`.
base::Context WithLogger(const base::Context& ctx, std::shared_ptr<opstools::Logger> logger);

// The logger stored in the context, else the process-wide default (silent).
std::shared_ptr<opstools::Logger> LoggerFromContext(const base::Context& ctx);

}  // namespace zapsentry
