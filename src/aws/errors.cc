/*
 * Builds errors in the AWS text form. NewServiceError fills a shared ServiceError detail and
 * formats the message once, at creation. The lookups fetch that detail, or a TransportError, back
 * from a base::Error.
 */
#include "aws/errors.h"

#include <memory>

namespace aws {

namespace {

std::string Format(const ServiceError& d) {
  std::string out = d.code + ": " + d.message;
  // The status line appears only when an answer came (status non-zero), so client errors read just
  // "code: message"; the host id is added only when present.
  if (d.status != 0) {
    out += fmt::format("\n\tstatus code: {}, request id: {}", d.status, d.request_id);
    if (!d.host_id.empty()) out += ", host id: " + d.host_id;
  }
  if (d.cause) out += "\ncaused by: " + d.cause.message();
  return out;
}

}  // namespace

base::Error NewServiceError(std::string code, std::string message, int status,
                            std::string request_id, std::string host_id, base::Error cause) {
  auto d = std::make_shared<ServiceError>();
  d->code = std::move(code);
  d->message = std::move(message);
  d->status = status;
  d->request_id = std::move(request_id);
  d->host_id = std::move(host_id);
  d->cause = std::move(cause);
  std::string text = Format(*d);
  return base::Error(std::move(text), std::move(d));
}

base::Error NewClientError(std::string code, std::string message, base::Error cause) {
  return NewServiceError(std::move(code), std::move(message), 0, {}, {}, std::move(cause));
}

const ServiceError* AsServiceError(const base::Error& err) { return err.As<ServiceError>(); }

const TransportError* AsTransportError(const base::Error& err) {
  if (auto* t = err.As<TransportError>()) return t;
  // Looks one level into the ServiceError's cause and no deeper.
  if (auto* s = err.As<ServiceError>()) return s->cause.As<TransportError>();
  return nullptr;
}

}  // namespace aws
