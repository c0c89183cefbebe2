/*
 * Puts a logger into a request context under a key private to this file and reads it back, using
 * the default logger when none, or a null one, is stored.
 */
#include "cli/zapsentry.h"

namespace zapsentry {
namespace {
// Only its address is used, as the context key.
const char kLoggerKey = 0;
}

const opstools::Field& NoSentry() {
  static const opstools::Field field = opstools::Bool("__NO_SENTRY", true);
  return field;
}

base::Context WithLogger(const base::Context& ctx, std::shared_ptr<opstools::Logger> logger) {
  // Stored as a shared_ptr<Logger> so the lookup hands out shared ownership.
  return ctx.WithValue(&kLoggerKey,
                       std::make_shared<const std::shared_ptr<opstools::Logger>>(std::move(logger)));
}

std::shared_ptr<opstools::Logger> LoggerFromContext(const base::Context& ctx) {
  if (auto* stored = ctx.Value<std::shared_ptr<opstools::Logger>>(&kLoggerKey); stored && *stored) {
    return *stored;
  }
  return opstools::DefaultLogger();
}

}  // namespace zapsentry
