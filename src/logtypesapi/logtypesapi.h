// Client of the platform's log-types service, a Lambda function that takes
// one JSON request envelope naming an operation and answers with JSON.
//
//   aws::lambda::Client lambda(session);
//   logtypesapi::LogTypesAPILambdaClient api{
//       .FunctionName = "harlune-logtypes-api", .LambdaAPI = &lambda};
//   base::ErrorOr<logtypesapi::AvailableLogTypes> reply =
//       api.ListAvailableLogTypes(ctx);
//
// The envelope carries one optional member per operation of the service;
// this program only ever sends ListAvailableLogTypes. The "validate"
// annotations of the input records state the service's field rules; nothing
// in this program checks them.
#pragma once

#include "aws/lambda.h"
#include "base/context.h"
#include "base/error.h"
#include "json/codec.h"
#include "reflect/type.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace logtypesapi {

// The input of the operations that take no parameters: written as {}.
struct EmptyInput {};
VOLRUN_RECORD(EmptyInput)

struct GetAvailableLogProviderInput {
  std::string ID;
};
VOLRUN_RECORD(GetAvailableLogProviderInput, VOLRUN_FIELD(ID, R"(json:"id" validate:"required")"))

struct GenerateS3UploadInput {
  std::string SessionID;
};
VOLRUN_RECORD(GenerateS3UploadInput,
              VOLRUN_FIELD(SessionID, R"(json:"sessionId" validate:"omitempty,uuid4")"))

struct InferSchemaInput {
  std::string SessionID;
  std::string StreamType;
};
VOLRUN_RECORD(InferSchemaInput, VOLRUN_FIELD(SessionID, R"(json:"sessionId" validate:"uuid4")"),
              VOLRUN_FIELD(StreamType, R"(json:"streamType" validate:"streamType")"))

struct GetSampleDataInput {
  std::string SessionID;
  std::string StreamType;
  int64_t PageSize = 0;
};
VOLRUN_RECORD(GetSampleDataInput, VOLRUN_FIELD(SessionID, R"(json:"sessionId" validate:"uuid4")"),
              VOLRUN_FIELD(StreamType, R"(json:"streamType" validate:"streamType")"),
              VOLRUN_FIELD(PageSize, R"(json:"pageSize" validate:"min=0,max=100")"))

struct GetSchemaInput {
  std::string Name;
  bool Clone = false;
};
VOLRUN_RECORD(GetSchemaInput, VOLRUN_FIELD(Name, R"(json:"name" validate:"required")"),
              VOLRUN_FIELD(Clone, R"(json:"clone")"))

// Filters of ListSchemas; an absent filter is sent as null.
struct ListSchemasInput {
  std::optional<bool> IsArchived;
  std::optional<bool> IsManaged;
  std::optional<bool> IsInUse;
  std::optional<std::string> Contains;
};
VOLRUN_RECORD(ListSchemasInput, VOLRUN_FIELD(IsArchived, R"(json:"isArchived")"),
              VOLRUN_FIELD(IsManaged, R"(json:"isManaged")"),
              VOLRUN_FIELD(IsInUse, R"(json:"isInUse")"),
              VOLRUN_FIELD(Contains, R"(json:"contains")"))

struct PutUserSchemaInput {
  std::string Name;
  int64_t Revision = 0;
  std::string Description;
  std::string ReferenceURL;
  std::string Spec;  // the schema in YAML or JSON
  bool FieldDiscoveryEnabled = false;
};
VOLRUN_RECORD(PutUserSchemaInput,
              VOLRUN_FIELD(Name, R"(json:"name" validate:"required,userSchemaName")"),
              VOLRUN_FIELD(Revision, R"(json:"revision,omitempty" validate:"omitempty,min=1")"),
              VOLRUN_FIELD(Description, R"(json:"description,omitempty")"),
              VOLRUN_FIELD(ReferenceURL, R"(json:"referenceURL,omitempty")"),
              VOLRUN_FIELD(Spec, R"(json:"spec")"),
              VOLRUN_FIELD(FieldDiscoveryEnabled, R"(json:"fieldDiscoveryEnabled")"))

struct ToggleSchemaInput {
  std::string Name;
  bool Toggle = false;
};
VOLRUN_RECORD(ToggleSchemaInput, VOLRUN_FIELD(Name, R"(json:"name")"),
              VOLRUN_FIELD(Toggle, R"(json:"toggle")"))

struct PutDiscoveredSchemaInput {
  std::string Name;
  std::string DiscoveredSpec;
};
VOLRUN_RECORD(PutDiscoveredSchemaInput, VOLRUN_FIELD(Name, R"(json:"name")"),
              VOLRUN_FIELD(DiscoveredSpec, R"(json:"discoveredSpec")"))

struct TestSchemaInput {
  std::string Schema;
  std::string StreamType;
  std::string SessionID;
  bool FieldDiscoveryEnabled = false;
};
VOLRUN_RECORD(TestSchemaInput, VOLRUN_FIELD(Schema, R"(json:"schema" validate:"required")"),
              VOLRUN_FIELD(StreamType, R"(json:"streamType" validate:"streamType")"),
              VOLRUN_FIELD(SessionID, R"(json:"sessionId" validate:"required")"),
              VOLRUN_FIELD(FieldDiscoveryEnabled, R"(json:"fieldDiscoveryEnabled")"))

// The request envelope: one member per operation, keyed by the operation's
// name and left out when absent. A request sets exactly one.
struct LogTypesAPIPayload {
  std::optional<EmptyInput> ListAvailableLogTypes;
  std::optional<EmptyInput> ListArchivedSchemas;
  std::optional<EmptyInput> ListAvailableLogProviders;
  std::optional<GetAvailableLogProviderInput> GetAvailableLogProvider;
  std::optional<EmptyInput> UpdateManagedSchemas;
  std::optional<GenerateS3UploadInput> GenerateS3Upload;
  std::optional<InferSchemaInput> InferSchema;
  std::optional<GetSampleDataInput> GetSampleData;
  std::optional<GetSchemaInput> GetSchema;
  std::optional<ListSchemasInput> ListSchemas;
  std::optional<PutUserSchemaInput> PutUserSchema;
  std::optional<ToggleSchemaInput> ToggleSchema;
  std::optional<PutDiscoveredSchemaInput> PutDiscoveredSchema;
  std::optional<EmptyInput> ListCustomSchemasWithUDM;
  std::optional<EmptyInput> ValidateSchemas;
  std::optional<TestSchemaInput> TestSchema;
};
VOLRUN_RECORD(LogTypesAPIPayload,
              VOLRUN_FIELD(ListAvailableLogTypes, R"(json:"ListAvailableLogTypes,omitempty")"),
              VOLRUN_FIELD(ListArchivedSchemas, R"(json:"ListArchivedSchemas,omitempty")"),
              VOLRUN_FIELD(ListAvailableLogProviders, R"(json:"ListAvailableLogProviders,omitempty")"),
              VOLRUN_FIELD(GetAvailableLogProvider, R"(json:"GetAvailableLogProvider,omitempty")"),
              VOLRUN_FIELD(UpdateManagedSchemas, R"(json:"UpdateManagedSchemas,omitempty")"),
              VOLRUN_FIELD(GenerateS3Upload, R"(json:"GenerateS3Upload,omitempty")"),
              VOLRUN_FIELD(InferSchema, R"(json:"InferSchema,omitempty")"),
              VOLRUN_FIELD(GetSampleData, R"(json:"GetSampleData,omitempty")"),
              VOLRUN_FIELD(GetSchema, R"(json:"GetSchema,omitempty")"),
              VOLRUN_FIELD(ListSchemas, R"(json:"ListSchemas,omitempty")"),
              VOLRUN_FIELD(PutUserSchema, R"(json:"PutUserSchema,omitempty")"),
              VOLRUN_FIELD(ToggleSchema, R"(json:"ToggleSchema,omitempty")"),
              VOLRUN_FIELD(PutDiscoveredSchema, R"(json:"PutDiscoveredSchema,omitempty")"),
              VOLRUN_FIELD(ListCustomSchemasWithUDM, R"(json:"ListCustomSchemasWithUDM,omitempty")"),
              VOLRUN_FIELD(ValidateSchemas, R"(json:"ValidateSchemas,omitempty")"),
              VOLRUN_FIELD(TestSchema, R"(json:"TestSchema,omitempty")"))

// The reply of ListAvailableLogTypes: the names of every log type the
// deployment knows.
struct AvailableLogTypes {
  std::vector<std::string> LogTypes;
};
VOLRUN_RECORD(AvailableLogTypes, VOLRUN_FIELD(LogTypes, R"(json:"logTypes")"))

// Whether `name` has the form of a user-defined schema name: "Custom", then
// one to six dot-separated parts, each a capital letter followed by at least
// one letter or digit ("Custom.Firewall.V2"). The pattern is compiled once,
// when the process starts.
bool IsUserSchemaName(std::string_view name);

// Calls the service synchronously through Lambda Invoke. Holds no mutable
// state: calls may run concurrently. Every error leaves the client as it
// was; retries are the Lambda client's business.
struct LogTypesAPILambdaClient {
  // Checks a request (its type description and address) before it is sent.
  using ValidateFunc =
      std::function<base::Error(const reflect::TypeDesc* type, const void* request)>;

  // Name of the Lambda function to invoke.
  std::string FunctionName;
  // Used for Invoke; required, not owned, must outlive the client.
  aws::lambda::API* LambdaAPI = nullptr;
  // Optional: runs on every request before it is encoded.
  ValidateFunc Validate;
  // Optional: encodes requests and decodes replies; json::Standard() when null.
  const json::Config* JSON = nullptr;

  // Sends {"ListAvailableLogTypes":{}} and decodes the reply.
  base::ErrorOr<AvailableLogTypes> ListAvailableLogTypes(const base::Context& ctx) const;

  // The generic call behind every operation: validates and encodes
  // `request`, invokes the function, turns a function error into
  // `lambda "<name>" execution failed: <errorMessage>` and otherwise decodes
  // the reply payload into `reply` (unless `reply` is null).
  base::Error invoke(const base::Context& ctx, const reflect::TypeDesc* request_type,
                     const void* request, const reflect::TypeDesc* reply_type, void* reply) const;
  template <class Request>
  base::Error invoke(const base::Context& ctx, const Request& request) const {
    return invoke(ctx, reflect::TypeOf<Request>(), &request, nullptr, nullptr);
  }
  template <class Request, class Reply>
  base::Error invoke(const base::Context& ctx, const Request& request, Reply* reply) const {
    return invoke(ctx, reflect::TypeOf<Request>(), &request, reflect::TypeOf<Reply>(), reply);
  }
};

}  // namespace logtypesapi
