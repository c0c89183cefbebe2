#include "logtypesapi/logtypesapi.h"

#include "base/text.h"

#include <re2/re2.h>

namespace logtypesapi {

namespace {

// What the function's runtime answers when the function itself failed.
struct FunctionErrorReply {
  std::string ErrorMessage;
};
VOLRUN_RECORD(FunctionErrorReply, VOLRUN_FIELD(ErrorMessage, R"(json:"errorMessage")"))

// Compiled while the process starts, like the other start-up tables; never
// released.
const RE2& userSchemaNamePattern =
    *new RE2(R"(^Custom\.([A-Z][A-Za-z0-9]+)(\.[A-Z][A-Za-z0-9]+){0,5}$)");

}  // namespace

bool IsUserSchemaName(std::string_view name) {
  return RE2::PartialMatch(name, userSchemaNamePattern);
}

base::ErrorOr<AvailableLogTypes> LogTypesAPILambdaClient::ListAvailableLogTypes(
    const base::Context& ctx) const {
  LogTypesAPIPayload request;
  request.ListAvailableLogTypes.emplace();
  AvailableLogTypes reply;
  if (auto err = invoke(ctx, request, &reply)) return err;
  return reply;
}

// Errors from the hook, the codec and the Lambda client are passed on as they
// are: each already records the stack where it was made.
base::Error LogTypesAPILambdaClient::invoke(const base::Context& ctx,
                                            const reflect::TypeDesc* request_type,
                                            const void* request,
                                            const reflect::TypeDesc* reply_type,
                                            void* reply) const {
  if (Validate) {
    if (auto err = Validate(request_type, request)) return err;
  }
  const json::Config& codec = JSON != nullptr ? *JSON : json::Standard();

  aws::lambda::InvokeInput in;
  in.FunctionName = FunctionName;
  if (auto err = codec.Marshal(request_type, request, in.Payload)) return err;

  auto out = LambdaAPI->InvokeWithContext(ctx, in);
  if (!out.ok()) return out.error();

  if (out->FunctionError.has_value()) {
    FunctionErrorReply failure;
    if (auto err = codec.Unmarshal(out->Payload, &failure)) return err;
    return base::Errorf("lambda {} execution failed: {}", base::Quoted(FunctionName),
                        failure.ErrorMessage);
  }
  if (reply == nullptr) return base::Error();
  return codec.Unmarshal(out->Payload, reply_type, reply);
}

}  // namespace logtypesapi
