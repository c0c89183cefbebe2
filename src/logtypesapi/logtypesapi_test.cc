/*
 * Exercises LogTypesAPILambdaClient against FakeLambda, an aws::lambda::API that records each
 * InvokeWithContext call and answers with a canned InvokeOutput or a transport error. Each client
 * test builds a fresh fake, points a client at it with ClientOf, calls ListAvailableLogTypes or
 * invoke, then checks both the result and the recorded request: payload bytes, function name,
 * untouched optional fields and the caller's context. Error tests compare against the codec's own
 * messages, taken through DecoderError, rather than fixed text. The remaining tests pin the wire
 * form of each LogTypesAPIPayload operation, the validate rules declared on the input records and
 * the IsUserSchemaName pattern.
 */
#include "logtypesapi/logtypesapi.h"

#include "base/text.h"
#include "reflect/tag.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace logtypesapi {
namespace {

// Stands in for Lambda: records every call and answers with a canned output
// or error.
class FakeLambda : public aws::lambda::API {
 public:
  // One recorded invocation: the request as received plus whatever the context held under
  // kMarkerKey, so a test can prove the caller's context reached Invoke unchanged.
  struct Call {
    aws::lambda::InvokeInput input;
    // Points at the value the context holds, so it is only read while the test's context is still
    // alive.
    const std::string* marker = nullptr;  // the context value under kMarkerKey
  };
  // Only the address of this constant is used as the context key, so its value never matters;
  // `static inline` gives one address wherever it is named.
  static inline const char kMarkerKey = 0;

  // The call is recorded before the outcome is chosen, so failing calls appear in `calls` too; a
  // set `fail` wins over any prepared reply, and the options are ignored.
  base::ErrorOr<aws::lambda::InvokeOutput> InvokeWithContext(
      const base::Context& ctx, const aws::lambda::InvokeInput& in,
      const std::vector<aws::Option>& /*options*/) override {
    calls.push_back({in, ctx.Value<std::string>(&kMarkerKey)});
    // A default-constructed base::Error tests false, so leaving `fail` untouched means every call
    // succeeds with `output`.
    if (fail) return fail;
    return output;
  }

  // Replaces the whole output, so a FunctionError left by an earlier FunctionFails is cleared and
  // only status 200 and the payload remain.
  void Reply(std::string payload) {
    output = aws::lambda::InvokeOutput();
    output.StatusCode = 200;
    output.Payload = std::move(payload);
  }
  // Sets the function error after Reply, so it stays present even when `kind` is empty; the client
  // must treat mere presence as failure.
  void FunctionFails(std::string kind, std::string payload) {
    Reply(std::move(payload));
    output.FunctionError = std::move(kind);
  }

  // In call order; tests assert on its size to prove a request was sent once, or not at all.
  std::vector<Call> calls;
  // What every successful call returns until Reply or FunctionFails changes it.
  aws::lambda::InvokeOutput output;
  base::Error fail;
};

// Stores the fake by address, so `lambda` must outlive the returned client; Validate and JSON keep
// their defaults.
LogTypesAPILambdaClient ClientOf(FakeLambda& lambda, std::string name = "harlune-logtypes-api") {
  return LogTypesAPILambdaClient{.FunctionName = std::move(name), .LambdaAPI = &lambda};
}

// The decoder's own message for `payload` read into T.
template <class T>
std::string DecoderError(std::string_view payload) {
  // Decodes into a fresh T with the standard codec, so the expected text follows the codec instead
  // of being hard-coded; callers require it non-empty so that a decode that succeeds cannot match
  // by accident.
  T target;
  return json::Standard().Unmarshal(payload, &target).message();
}

// The shape of a function error reply, to ask the codec for its messages.
struct ErrorReply {
  // Mirrors only the message member of a function error reply, which is all the client reads from
  // it.
  std::string errorMessage;
};
// Registers the record with reflection so the codec can decode it in DecoderError.
VOLRUN_RECORD(ErrorReply, VOLRUN_FIELD(errorMessage, R"(json:"errorMessage")"))

TEST(LogTypesAPILambdaClient, ListAvailableLogTypesSendsTheBareRequest) {
  FakeLambda lambda;
  lambda.Reply(R"({"logTypes":["AWS.CloudTrail","Okta.SystemLog"]})");
  // The marker travels only through the context, so its arrival in the recorded call shows the
  // client passes the caller's context rather than a fresh one.
  auto ctx = base::Context::Background().WithValue(&FakeLambda::kMarkerKey,
                                                   std::make_shared<const std::string>("run-1"));

  auto reply = ClientOf(lambda).ListAvailableLogTypes(ctx);

  ASSERT_TRUE(reply.ok()) << reply.error().message();
  EXPECT_EQ(reply->LogTypes, (std::vector<std::string>{"AWS.CloudTrail", "Okta.SystemLog"}));
  ASSERT_EQ(lambda.calls.size(), 1u);
  const auto& call = lambda.calls[0];
  ASSERT_NE(call.marker, nullptr) << "the caller's context must reach Invoke";
  EXPECT_EQ(*call.marker, "run-1");
  EXPECT_EQ(call.input.FunctionName, std::optional<std::string>("harlune-logtypes-api"));
  // The exact bytes: an object with the operation name as its only member and an empty object as
  // its input.
  EXPECT_EQ(call.input.Payload, R"({"ListAvailableLogTypes":{}})");
  // The client sets only FunctionName and Payload; every other Invoke option must stay unset.
  EXPECT_FALSE(call.input.InvocationType.has_value());
  EXPECT_FALSE(call.input.Qualifier.has_value());
  EXPECT_FALSE(call.input.LogType.has_value());
  EXPECT_FALSE(call.input.ClientContext.has_value());
}

TEST(LogTypesAPILambdaClient, DecodesReplies) {
  struct Case {
    std::string payload;
    std::vector<std::string> want;
  };
  // Null, missing and empty lists all decode to an empty vector; unknown members, even nested
  // ones, are skipped; key matching ignores case with the default codec ("LOGTYPES" still
  // matches); surrounding whitespace is accepted.
  const Case cases[] = {
      {R"({"logTypes":null})", {}},
      {R"({})", {}},
      {R"({"logTypes":[]})", {}},
      {R"({"logTypes":["A.B"],"nextToken":"x","extra":{"deep":[1,{"a":null}]}})", {"A.B"}},
      {R"({"LogTypes":["Mixed.Case"]})", {"Mixed.Case"}},
      {R"({"LOGTYPES":["Upper.Case"]})", {"Upper.Case"}},
      {" \n{\"logTypes\":[\"Spaced.Out\"]}\n ", {"Spaced.Out"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    // A fresh fake per case keeps recorded calls and replies from leaking between cases.
    FakeLambda lambda;
    lambda.Reply(c.payload);
    auto reply = ClientOf(lambda).ListAvailableLogTypes(base::Context::Background());
    ASSERT_TRUE(reply.ok()) << reply.error().message();
    EXPECT_EQ(reply->LogTypes, c.want);
  }
}

TEST(LogTypesAPILambdaClient, ReplyThatIsNotJSONGivesTheDecoderError) {
  // Plain text, an empty body, trailing data, a string where a list belongs and a truncated list
  // must each fail with exactly the decoder's message, so the client adds no prefix to it.
  for (std::string payload : {"not json", "", R"({"logTypes":["A"]} trailing)",
                              R"({"logTypes":"A"})", R"({"logTypes":["A")"}) {
    SCOPED_TRACE(payload);
    FakeLambda lambda;
    lambda.Reply(payload);
    auto reply = ClientOf(lambda).ListAvailableLogTypes(base::Context::Background());
    ASSERT_FALSE(reply.ok());
    std::string want = DecoderError<AvailableLogTypes>(payload);
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(reply.error().message(), want);
  }
}

TEST(LogTypesAPILambdaClient, FunctionErrorBecomesExecutionFailed) {
  struct Case {
    std::string function;
    std::string kind;  // the reported function error, present even when empty
    std::string payload;
    std::string want;
  };
  // The text after the colon comes from errorMessage whatever the kind, even an empty one; a reply
  // without it leaves the text empty; the key matches in any case; the function name is quoted
  // with escapes, while the message is copied verbatim, newline included.
  const Case cases[] = {
      {"harlune-logtypes-api", "Unhandled", R"({"errorMessage":"boom","errorType":"Crash"})",
       R"(lambda "harlune-logtypes-api" execution failed: boom)"},
      {"harlune-logtypes-api", "", R"({"errorMessage":"boom"})",
       R"(lambda "harlune-logtypes-api" execution failed: boom)"},
      {"f", "Handled", R"({})", R"(lambda "f" execution failed: )"},
      {"f", "Handled", R"({"ERRORMESSAGE":"a \"quoted\"\nline"})",
       "lambda \"f\" execution failed: a \"quoted\"\nline"},
      {"odd\"name\n\x01", "Unhandled", R"({"errorMessage":"boom"})",
       R"(lambda "odd\"name\n\x01" execution failed: boom)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.function + " / " + c.payload);
    FakeLambda lambda;
    lambda.FunctionFails(c.kind, c.payload);
    auto reply = ClientOf(lambda, c.function).ListAvailableLogTypes(base::Context::Background());
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().message(), c.want);
    // A function error is reported after one call, with no retry.
    EXPECT_EQ(lambda.calls.size(), 1u);
  }
}

TEST(LogTypesAPILambdaClient, FunctionErrorThatIsNotJSONGivesTheDecoderError) {
  // When the error reply itself cannot be decoded (plain text, empty, a number where a string
  // belongs), the decoder's message replaces the "execution failed" text instead of being wrapped
  // in it.
  for (std::string payload : {"Internal failure", "", R"({"errorMessage":42})"}) {
    SCOPED_TRACE(payload);
    FakeLambda lambda;
    lambda.FunctionFails("Unhandled", payload);
    auto reply = ClientOf(lambda).ListAvailableLogTypes(base::Context::Background());
    ASSERT_FALSE(reply.ok());
    std::string want = DecoderError<ErrorReply>(payload);
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(reply.error().message(), want);
    EXPECT_EQ(reply.error().message().find("execution failed"), std::string::npos);
  }
}

TEST(LogTypesAPILambdaClient, InvokeErrorIsPassedOn) {
  FakeLambda lambda;
  // A transport error from Invoke must come back with its message unchanged and unwrapped.
  lambda.fail = base::Error("RequestError: send request failed");
  auto reply = ClientOf(lambda).ListAvailableLogTypes(base::Context::Background());
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error().message(), "RequestError: send request failed");
}

TEST(LogTypesAPILambdaClient, ValidationHookRunsBeforeSending) {
  FakeLambda lambda;
  lambda.Reply(R"({"logTypes":["A.B"]})");
  auto client = ClientOf(lambda);
  const reflect::TypeDesc* seen_type = nullptr;
  bool saw_operation = false;
  base::Error verdict = base::Error("request is not valid");
  // The hook captures by reference, so changing `verdict` between calls changes the outcome of the
  // same client.
  client.Validate = [&](const reflect::TypeDesc* type, const void* request) {
    seen_type = type;
    saw_operation = static_cast<const LogTypesAPIPayload*>(request)->ListAvailableLogTypes.has_value();
    return verdict;
  };

  // A non-empty error from the hook is returned as is, and the request never reaches Lambda.
  auto rejected = client.ListAvailableLogTypes(base::Context::Background());
  ASSERT_FALSE(rejected.ok());
  EXPECT_EQ(rejected.error().message(), "request is not valid");
  EXPECT_TRUE(lambda.calls.empty()) << "a rejected request must not be sent";
  EXPECT_EQ(seen_type, reflect::TypeOf<LogTypesAPIPayload>());
  EXPECT_TRUE(saw_operation);

  // An empty error lets the same client send; the single recorded call then proves the rejected
  // attempt sent nothing.
  verdict = base::Error();
  auto accepted = client.ListAvailableLogTypes(base::Context::Background());
  ASSERT_TRUE(accepted.ok()) << accepted.error().message();
  EXPECT_EQ(accepted->LogTypes, std::vector<std::string>{"A.B"});
  EXPECT_EQ(lambda.calls.size(), 1u);
}

TEST(LogTypesAPILambdaClient, OwnCodecEncodesAndDecodes) {
  json::Config strict({.escape_html = true, .case_sensitive = true, .indent = 1});
  FakeLambda lambda;
  lambda.Reply(R"({"LogTypes":["Wrong.Case"],"logTypes":["Right.Case"]})");
  auto client = ClientOf(lambda);
  client.JSON = &strict;

  auto reply = client.ListAvailableLogTypes(base::Context::Background());
  ASSERT_TRUE(reply.ok()) << reply.error().message();
  EXPECT_EQ(reply->LogTypes, std::vector<std::string>{"Right.Case"});
  ASSERT_EQ(lambda.calls.size(), 1u);
  EXPECT_EQ(lambda.calls[0].input.Payload, *strict.Marshal(LogTypesAPIPayload{
                                               .ListAvailableLogTypes = EmptyInput{}}));
  EXPECT_NE(lambda.calls[0].input.Payload, R"({"ListAvailableLogTypes":{}})");
}

TEST(LogTypesAPILambdaClient, InvokeWithoutReplyTargetIgnoresThePayload) {
  FakeLambda lambda;
  // A body that is not JSON proves invoke without a reply target never decodes a successful reply.
  lambda.Reply("not json at all");
  LogTypesAPIPayload request;
  request.GetSchema = GetSchemaInput{.Name = "Custom.Thing", .Clone = true};

  base::Error err = ClientOf(lambda).invoke(base::Context::Background(), request);

  EXPECT_FALSE(err) << err.message();
  ASSERT_EQ(lambda.calls.size(), 1u);
  // Input members use their lower-camel JSON names, and `clone` is written because it is set.
  EXPECT_EQ(lambda.calls[0].input.Payload, R"({"GetSchema":{"name":"Custom.Thing","clone":true}})");

  // A function error is still reported without a reply target.
  lambda.FunctionFails("Unhandled", R"({"errorMessage":"no such schema"})");
  err = ClientOf(lambda).invoke(base::Context::Background(), request);
  EXPECT_EQ(err.message(), R"(lambda "harlune-logtypes-api" execution failed: no such schema)");
}

TEST(LogTypesAPIPayload, EncodesEachOperation) {
  struct Case {
    std::string name;
    LogTypesAPIPayload payload;
    std::string want;
  };
  Case cases[] = {
      {"none", {}, R"({})"},
      {"ListAvailableLogTypes", {.ListAvailableLogTypes = EmptyInput{}},
       R"({"ListAvailableLogTypes":{}})"},
      {"ListArchivedSchemas", {.ListArchivedSchemas = EmptyInput{}}, R"({"ListArchivedSchemas":{}})"},
      {"ListAvailableLogProviders", {.ListAvailableLogProviders = EmptyInput{}},
       R"({"ListAvailableLogProviders":{}})"},
      {"GetAvailableLogProvider", {.GetAvailableLogProvider = GetAvailableLogProviderInput{.ID = "p-1"}},
       R"({"GetAvailableLogProvider":{"id":"p-1"}})"},
      {"UpdateManagedSchemas", {.UpdateManagedSchemas = EmptyInput{}}, R"({"UpdateManagedSchemas":{}})"},
      {"GenerateS3Upload", {.GenerateS3Upload = GenerateS3UploadInput{}},
       R"({"GenerateS3Upload":{"sessionId":""}})"},
      {"InferSchema",
       {.InferSchema = InferSchemaInput{.SessionID = "6f1c3e1a-5f4b-4c57-9a43-0d9e2b7b1c2d",
                                        .StreamType = "Lines"}},
       R"({"InferSchema":{"sessionId":"6f1c3e1a-5f4b-4c57-9a43-0d9e2b7b1c2d","streamType":"Lines"}})"},
      {"GetSampleData",
       {.GetSampleData = GetSampleDataInput{.SessionID = "s", .StreamType = "JSON", .PageSize = 25}},
       R"({"GetSampleData":{"sessionId":"s","streamType":"JSON","pageSize":25}})"},
      {"GetSchema", {.GetSchema = GetSchemaInput{.Name = "AWS.CloudTrail"}},
       R"({"GetSchema":{"name":"AWS.CloudTrail","clone":false}})"},
      {"ListSchemas absent filters", {.ListSchemas = ListSchemasInput{}},
       R"({"ListSchemas":{"isArchived":null,"isManaged":null,"isInUse":null,"contains":null}})"},
      {"ListSchemas set filters",
       {.ListSchemas = ListSchemasInput{.IsArchived = false, .IsInUse = true, .Contains = "Okta"}},
       R"({"ListSchemas":{"isArchived":false,"isManaged":null,"isInUse":true,"contains":"Okta"}})"},
      {"PutUserSchema empty optionals",
       {.PutUserSchema = PutUserSchemaInput{.Name = "Custom.Fw", .Spec = "fields: []"}},
       R"({"PutUserSchema":{"name":"Custom.Fw","spec":"fields: []","fieldDiscoveryEnabled":false}})"},
      {"PutUserSchema all set",
       {.PutUserSchema = PutUserSchemaInput{.Name = "Custom.Fw",
                                            .Revision = 3,
                                            .Description = "<firewall> & co",
                                            .ReferenceURL = "https://example.com/fw",
                                            .Spec = "{}",
                                            .FieldDiscoveryEnabled = true}},
       R"({"PutUserSchema":{"name":"Custom.Fw","revision":3,"description":"\u003cfirewall\u003e \u0026 co",)"
       R"("referenceURL":"https://example.com/fw","spec":"{}","fieldDiscoveryEnabled":true}})"},
      {"ToggleSchema", {.ToggleSchema = ToggleSchemaInput{.Name = "Custom.Fw", .Toggle = true}},
       R"({"ToggleSchema":{"name":"Custom.Fw","toggle":true}})"},
      {"PutDiscoveredSchema",
       {.PutDiscoveredSchema = PutDiscoveredSchemaInput{.Name = "Custom.Fw", .DiscoveredSpec = "x: 1"}},
       R"({"PutDiscoveredSchema":{"name":"Custom.Fw","discoveredSpec":"x: 1"}})"},
      {"ListCustomSchemasWithUDM", {.ListCustomSchemasWithUDM = EmptyInput{}},
       R"({"ListCustomSchemasWithUDM":{}})"},
      {"ValidateSchemas", {.ValidateSchemas = EmptyInput{}}, R"({"ValidateSchemas":{}})"},
      {"TestSchema",
       {.TestSchema = TestSchemaInput{.Schema = "s", .StreamType = "Auto", .SessionID = "id"}},
       R"({"TestSchema":{"schema":"s","streamType":"Auto","sessionId":"id","fieldDiscoveryEnabled":false}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Uses the standard codec directly, pinning the wire form apart from any client settings.
    auto got = json::Standard().Marshal(c.payload);
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_EQ(*got, c.want);
  }
}

// The annotations are read leniently by the codec, so a typo would silently
// drop a name or rule; parse each one strictly and check the declared rules.
TEST(LogTypesAPIPayload, DeclaresFieldRules) {
  std::map<std::string, std::string> rules;  // "Record.Field" -> validate value
  const reflect::TypeDesc* envelope = reflect::TypeOf<LogTypesAPIPayload>();
  // Sixteen operations; a new member fails here until the cases above and the expected rules are
  // updated.
  ASSERT_EQ(envelope->Fields().size(), 16u);
  for (const auto& member : envelope->Fields()) {
    auto tag = reflect::Tag::Parse(member.tag);
    ASSERT_TRUE(tag.ok()) << member.name << ": " << tag.error().message();
    // Indirect gives the input record behind the member's wrapper type, whose fields carry the
    // rules.
    const reflect::TypeDesc* input = reflect::Indirect(member.type);
    for (const auto& f : input->Fields()) {
      auto field_tag = reflect::Tag::Parse(f.tag);
      ASSERT_TRUE(field_tag.ok()) << input->name() << "." << f.name << ": "
                                  << field_tag.error().message();
      // Only fields with a validate key are recorded; fields without one add nothing to the map.
      if (const auto* v = field_tag->Get("validate")) rules[input->name() + "." + f.name] = v->Value();
    }
  }
  const std::map<std::string, std::string> want = {
      {"GetAvailableLogProviderInput.ID", "required"},
      {"GenerateS3UploadInput.SessionID", "omitempty,uuid4"},
      {"InferSchemaInput.SessionID", "uuid4"},
      {"InferSchemaInput.StreamType", "streamType"},
      {"GetSampleDataInput.SessionID", "uuid4"},
      {"GetSampleDataInput.StreamType", "streamType"},
      {"GetSampleDataInput.PageSize", "min=0,max=100"},
      {"GetSchemaInput.Name", "required"},
      {"PutUserSchemaInput.Name", "required,userSchemaName"},
      {"PutUserSchemaInput.Revision", "omitempty,min=1"},
      {"TestSchemaInput.Schema", "required"},
      {"TestSchemaInput.StreamType", "streamType"},
      {"TestSchemaInput.SessionID", "required"},
  };
  EXPECT_EQ(rules, want);
}

TEST(UserSchemaName, MatchesThePattern) {
  struct Case {
    std::string name;
    bool want;
  };
  // As the cases show, a name needs the exact "Custom." prefix, then one to six dot-separated
  // parts, each starting upper-case, at least two characters long and made of letters and digits;
  // the whole string must match, so a trailing newline fails.
  const Case cases[] = {
      {"Custom.Firewall", true},
      {"Custom.A1", true},
      {"Custom.Firewall.V2", true},
      {"Custom.Aa.Bb.Cc.Dd.Ee.Ff", true},      // six parts
      {"Custom.Aa.Bb.Cc.Dd.Ee.Ff.Gg", false},  // seven
      {"Custom.A", false},                     // a part needs two characters
      {"Custom.firewall", false},
      {"Custom.Fire_wall", false},
      {"Custom.Firewall.", false},
      {"Custom.", false},
      {"Custom", false},
      {"custom.Firewall", false},
      {"XCustom.Firewall", false},
      {"Custom.Firewall\n", false},
      {"AWS.CloudTrail", false},
      {"", false},
  };
  for (const auto& c : cases) {
    // Quote makes invisible characters such as the trailing newline readable in failure output.
    EXPECT_EQ(IsUserSchemaName(c.name), c.want) << base::Quote(c.name);
  }
}

}  // namespace
}  // namespace logtypesapi
