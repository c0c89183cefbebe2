/*
 * Builds AWS sessions that gain tracing only when DD_TRACE_ENABLED parses as true; NewSession
 * creates the session and passes it through wrapSession, which reads the variable through
 * TracingEnabled on every call.
 */
#include "observability/observability.h"

#include "base/text.h"
#include "cli/logger.h"
#include "observability/tracepropagation/tracepropagation.h"
#include "observability/tracer.h"

#include <array>
#include <cstdlib>
#include <string_view>

namespace observability {

namespace {

// Go-style boolean texts; nullopt for anything else.
std::optional<bool> ParseBool(std::string_view s) {
  // Only these six spellings each count as true or false; "yes" or " true" parse as nothing.
  static constexpr std::array<std::string_view, 6> kTrue = {"1", "t", "T", "TRUE", "true", "True"};
  static constexpr std::array<std::string_view, 6> kFalse = {"0", "f", "F", "FALSE", "false", "False"};
  for (auto t : kTrue) {
    if (s == t) return true;
  }
  for (auto f : kFalse) {
    if (s == f) return false;
  }
  return std::nullopt;
}

}  // namespace

bool TracingEnabled() {
  const char* raw = std::getenv("DD_TRACE_ENABLED");
  std::string_view value = raw ? raw : "";
  // Unset or empty counts as disabled without a warning.
  if (value.empty()) return false;
  auto parsed = ParseBool(value);
  // An unparsable value logs a warning carrying a ParseBool-style syntax error and counts as
  // disabled.
  if (!parsed) {
    opstools::DefaultLogger()->Warnw(
        "failed to find DD_TRACE_ENABLED env variable",
        {opstools::ErrorField(base::Errorf("strconv.ParseBool: parsing {}: invalid syntax",
                                           base::Quote(value)))});
    return false;
  }
  return *parsed;
}

base::ErrorOr<aws::Session> NewSession(const std::vector<aws::Config>& configs) {
  auto s = aws::NewSession(configs);
  // A failed session is returned as its error and is never wrapped.
  if (!s.ok()) return s.error();
  return wrapSession(*s);
}

aws::Session wrapSession(const aws::Session& session) {
  if (!TracingEnabled()) return session;
  // The tracer wraps first, and the propagation handlers wrap its result; when disabled the
  // session is returned unchanged.
  return tracepropagation::WrapSessionWithHarluneHandlers(tracer::WrapSession(session));
}

}  // namespace observability
