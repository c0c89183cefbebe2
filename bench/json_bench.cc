// Decode and encode of a realistic event record (an audit-log event of 50
// fields with nested records, lists and raw JSON), per line as the log
// parsers use the codec, beside simdjson's parse-only speed on the same
// lines.
#include "json/codec.h"

#include <benchmark/benchmark.h>

#include <random>

#ifdef VOLRUN_BENCH_SIMDJSON
#include <simdjson.h>
#endif

namespace bench {

struct SessionIssuer {
  std::string type, principal_id, arn, account_id, user_name;
};
// Each VOLRUN_FIELD pairs a member with a tag string; the json name in the tag is the key that
// MakeLines writes for that member.
VOLRUN_RECORD(SessionIssuer, VOLRUN_FIELD(type, R"(json:"type")"),
              VOLRUN_FIELD(principal_id, R"(json:"principalId")"), VOLRUN_FIELD(arn, R"(json:"arn")"),
              VOLRUN_FIELD(account_id, R"(json:"accountId")"), VOLRUN_FIELD(user_name, R"(json:"userName")"))

struct SessionAttributes {
  bool mfa_authenticated = false;
  json::Timestamp creation_date;
};
VOLRUN_RECORD(SessionAttributes, VOLRUN_FIELD(mfa_authenticated, R"(json:"mfaAuthenticated")"),
              VOLRUN_FIELD(creation_date, R"(json:"creationDate")"))

struct SessionContext {
  SessionAttributes attributes;
  // Optional records hold a value only when the line has the object, which exercises the
  // present-optional decode path.
  std::optional<SessionIssuer> session_issuer;
  std::string source_identity;
};
VOLRUN_RECORD(SessionContext, VOLRUN_FIELD(attributes, R"(json:"attributes")"),
              VOLRUN_FIELD(session_issuer, R"(json:"sessionIssuer,omitempty")"),
              VOLRUN_FIELD(source_identity, R"(json:"sourceIdentity,omitempty")"))

struct UserIdentity {
  std::string type, principal_id, arn, account_id, access_key_id, user_name, invoked_by;
  std::optional<SessionContext> session_context;
};
VOLRUN_RECORD(UserIdentity, VOLRUN_FIELD(type, R"(json:"type")"),
              VOLRUN_FIELD(principal_id, R"(json:"principalId")"), VOLRUN_FIELD(arn, R"(json:"arn")"),
              VOLRUN_FIELD(account_id, R"(json:"accountId")"),
              VOLRUN_FIELD(access_key_id, R"(json:"accessKeyId")"), VOLRUN_FIELD(user_name, R"(json:"userName")"),
              VOLRUN_FIELD(invoked_by, R"(json:"invokedBy,omitempty")"),
              VOLRUN_FIELD(session_context, R"(json:"sessionContext,omitempty")"))

struct Resource {
  std::string arn, account_id, type;
};
VOLRUN_RECORD(Resource, VOLRUN_FIELD(arn, R"(json:"ARN")"), VOLRUN_FIELD(account_id, R"(json:"accountId")"),
              VOLRUN_FIELD(type, R"(json:"type")"))

struct TLSDetails {
  std::string tls_version, cipher_suite, host_header;
};
VOLRUN_RECORD(TLSDetails, VOLRUN_FIELD(tls_version, R"(json:"tlsVersion")"),
              VOLRUN_FIELD(cipher_suite, R"(json:"cipherSuite")"),
              VOLRUN_FIELD(host_header, R"(json:"clientProvidedHostHeader")"))

struct Event {
  std::string event_version;
  UserIdentity user_identity;
  json::Timestamp event_time;
  std::string event_source, event_name, aws_region, source_ip, user_agent, error_code, error_message;
  // These members keep their JSON text undecoded. responseElements is always null in the generated
  // lines, and the other two are objects.
  json::RawMessage request_parameters, response_elements, additional_data;
  std::string request_id, event_id, event_type, api_version;
  bool management_event = false, read_only = false;
  std::vector<Resource> resources;
  std::string recipient_account_id, shared_event_id, vpc_endpoint_id, event_category;
  std::optional<TLSDetails> tls_details;
  int64_t bytes_in = 0, bytes_out = 0;
  double latency_ms = 0;
  std::vector<std::string> tags;
  std::map<std::string, std::string> labels;
};
// Some tagged keys never appear in MakeLines' output, so those members keep their defaults:
// errorCode, errorMessage, apiVersion, sharedEventID, vpcEndpointId, invokedBy and sourceIdentity.
// The first resource also has no accountId. This means decode is also measured over absent fields.
VOLRUN_RECORD(Event, VOLRUN_FIELD(event_version, R"(json:"eventVersion" validate:"required")"),
              VOLRUN_FIELD(user_identity, R"(json:"userIdentity")"),
              VOLRUN_FIELD(event_time, R"(json:"eventTime" event_time:"true")"),
              VOLRUN_FIELD(event_source, R"(json:"eventSource")"), VOLRUN_FIELD(event_name, R"(json:"eventName")"),
              VOLRUN_FIELD(aws_region, R"(json:"awsRegion")"),
              VOLRUN_FIELD(source_ip, R"(json:"sourceIPAddress" harlune:"ip")"),
              VOLRUN_FIELD(user_agent, R"(json:"userAgent")"),
              VOLRUN_FIELD(error_code, R"(json:"errorCode,omitempty")"),
              VOLRUN_FIELD(error_message, R"(json:"errorMessage,omitempty")"),
              VOLRUN_FIELD(request_parameters, R"(json:"requestParameters")"),
              VOLRUN_FIELD(response_elements, R"(json:"responseElements")"),
              VOLRUN_FIELD(additional_data, R"(json:"additionalEventData,omitempty")"),
              VOLRUN_FIELD(request_id, R"(json:"requestID")"), VOLRUN_FIELD(event_id, R"(json:"eventID")"),
              VOLRUN_FIELD(event_type, R"(json:"eventType")"), VOLRUN_FIELD(api_version, R"(json:"apiVersion,omitempty")"),
              VOLRUN_FIELD(management_event, R"(json:"managementEvent")"),
              VOLRUN_FIELD(read_only, R"(json:"readOnly")"), VOLRUN_FIELD(resources, R"(json:"resources")"),
              VOLRUN_FIELD(recipient_account_id, R"(json:"recipientAccountId")"),
              VOLRUN_FIELD(shared_event_id, R"(json:"sharedEventID,omitempty")"),
              VOLRUN_FIELD(vpc_endpoint_id, R"(json:"vpcEndpointId,omitempty")"),
              VOLRUN_FIELD(event_category, R"(json:"eventCategory")"),
              VOLRUN_FIELD(tls_details, R"(json:"tlsDetails,omitempty")"),
              VOLRUN_FIELD(bytes_in, R"(json:"bytesTransferredIn")"),
              VOLRUN_FIELD(bytes_out, R"(json:"bytesTransferredOut")"),
              VOLRUN_FIELD(latency_ms, R"(json:"latencyMs")"), VOLRUN_FIELD(tags, R"(json:"tags")"),
              VOLRUN_FIELD(labels, R"(json:"labels")"))

// Deterministic, varied event lines.
std::vector<std::string> MakeLines(size_t n) {
  // The fixed seed gives the same line contents on every run, so figures from different runs
  // compare.
  std::mt19937_64 rng(42);
  const char* names[] = {"GetObject", "PutObject", "AssumeRole", "DescribeInstances", "ListBuckets", "CreateUser"};
  const char* regions[] = {"us-east-1", "eu-west-1", "ap-southeast-2", "us-west-2"};
  std::vector<std::string> lines;
  for (size_t i = 0; i < n; ++i) {
    // r(m) is rng() % m. For example, r(2) picks "true" or "false", and 1 + r(28) gives a day from
    // 1 to 28.
    auto r = [&](uint64_t m) { return rng() % m; };
    // Twelve digits, zero-padded: a draw of 42 becomes "000000000042".
    std::string acct = fmt::format("{:012}", r(1000000000000ull));
    // Doubled braces are literal braces in fmt. The arguments below fill the {} fields strictly by
    // position, so adding a field to the template means adding an argument at the same place.
    std::string line = fmt::format(
        R"({{"eventVersion":"1.08","userIdentity":{{"type":"AssumedRole","principalId":"AROA{:X}:session-{}",)"
        R"("arn":"arn:aws:sts::{}:assumed-role/Admin/session-{}","accountId":"{}","accessKeyId":"ASIA{:X}",)"
        R"("userName":"user{}","sessionContext":{{"attributes":{{"mfaAuthenticated":{},"creationDate":"2024-01-{:02}T{:02}:{:02}:{:02}Z"}},)"
        R"("sessionIssuer":{{"type":"Role","principalId":"AROA{:X}","arn":"arn:aws:iam::{}:role/Admin","accountId":"{}","userName":"Admin"}}}}}},)"
        R"("eventTime":"2024-01-{:02}T{:02}:{:02}:{:02}.{:03}Z","eventSource":"s3.amazonaws.com","eventName":"{}",)"
        R"("awsRegion":"{}","sourceIPAddress":"10.{}.{}.{}","userAgent":"aws-cli/2.15.{} Python/3.11.6 Linux/6.1 exe/x86_64.debian.12 prompt/off command/s3.cp",)"
        R"("requestParameters":{{"bucketName":"logs-{}","key":"prefix/{}/file-{}.json.gz","Host":"logs.s3.amazonaws.com"}},)"
        R"("responseElements":null,"additionalEventData":{{"SignatureVersion":"SigV4","CipherSuite":"ECDHE-RSA-AES128-GCM-SHA256","bytesTransferredIn":0,"AuthenticationMethod":"AuthHeader"}},)"
        R"("requestID":"{:016X}","eventID":"{:08x}-{:04x}-4{:03x}-a{:03x}-{:012x}","eventType":"AwsApiCall",)"
        R"("managementEvent":{},"readOnly":{},"resources":[{{"ARN":"arn:aws:s3:::logs-{}/prefix/{}","type":"AWS::S3::Object"}},)"
        R"({{"accountId":"{}","ARN":"arn:aws:s3:::logs-{}","type":"AWS::S3::Bucket"}}],"recipientAccountId":"{}",)"
        R"("eventCategory":"Data","tlsDetails":{{"tlsVersion":"TLSv1.2","cipherSuite":"ECDHE-RSA-AES128-GCM-SHA256","clientProvidedHostHeader":"logs.s3.amazonaws.com"}},)"
        R"("bytesTransferredIn":{},"bytesTransferredOut":{},"latencyMs":{},"tags":["prod","team-{}","tier-{}"],"labels":{{"env":"prod","owner":"team-{}"}}}})",
        r(1ull << 40), i, acct, i, acct, r(1ull << 40), r(500), r(2) ? "true" : "false", 1 + r(28), r(24), r(60),
        r(60), r(1ull << 40), acct, acct, 1 + r(28), r(24), r(60), r(60), r(1000), names[r(6)], regions[r(4)],
        r(256), r(256), r(256), r(30), acct, r(100), i, r(1ull << 62), r(1ull << 32), r(1 << 16), r(1 << 12),
        r(1 << 12), r(1ull << 48), r(2) ? "true" : "false", r(2) ? "true" : "false", acct, i, acct, acct, acct,
        r(100000), r(10000000), static_cast<double>(r(100000)) / 100.0, r(20), r(3), r(20));
    lines.push_back(std::move(line));
  }
  return lines;
}

const std::vector<std::string>& Lines() {
  // A function-local static: the 1000 lines are built on the first call and shared by every
  // benchmark after it.
  static const std::vector<std::string> lines = MakeLines(1000);
  return lines;
}

// Summed again on every call. Report uses it once per run, outside the timed loop.
size_t TotalBytes() {
  size_t n = 0;
  for (const auto& l : Lines()) n += l.size();
  return n;
}

const json::Config& EventCodec() {
  // Allocated once and never freed, so the codec stays valid through every benchmark and static
  // destruction.
  static const json::Config* cfg = new json::Config(json::Options{.escape_html = true, .sort_map_keys = true,
                                                                  .case_sensitive = true});
  return *cfg;
}

// One iteration processes the whole set of lines, so bytes and items are scaled by the iteration
// count. kIsRate divides the count by elapsed time and kInvert flips it to time per event. For
// example, 1000 events in a 0.5 ms iteration shows about 500 ns.
void Report(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * TotalBytes()));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * Lines().size()));
  state.counters["ns_per_event"] = benchmark::Counter(
      static_cast<double>(state.iterations() * Lines().size()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Decode(benchmark::State& state) {
  // The decoder is looked up and the reader built before the loop, so the timed loop holds only
  // Reset and Decode.
  const json::ValDecoder* dec = EventCodec().DecoderOf(reflect::TypeOf<Event>());
  json::Reader r(EventCodec());
  for (auto _ : state) {
    for (const auto& line : Lines()) {
      Event ev;  // a fresh event per line, as the parsers do
      r.Reset(line);
      dec->Decode(&ev, r);
      // A decode error marks the run failed with the codec's own message.
      if (r.HasError()) state.SkipWithError(r.Error().message().c_str());
      // Keeps the compiler from dropping a decode whose result is otherwise unused.
      benchmark::DoNotOptimize(ev);
    }
  }
  Report(state);
}
BENCHMARK(BM_Decode);

std::vector<Event> DecodedEvents() {
  // A true result from Unmarshal is taken as failure and aborts, so the encode benchmark never
  // measures half-filled events.
  std::vector<Event> events(Lines().size());
  for (size_t i = 0; i < events.size(); ++i) {
    if (EventCodec().Unmarshal(Lines()[i], &events[i])) std::abort();
  }
  return events;
}

void BM_Encode(benchmark::State& state) {
  // Decoded once, outside any timing, and kept for repeated runs of this benchmark.
  static const std::vector<Event> events = DecodedEvents();
  const json::ValEncoder* enc = EventCodec().EncoderOf(reflect::TypeOf<Event>());
  json::Writer w(EventCodec(), 8192);
  for (auto _ : state) {
    for (const auto& ev : events) {
      // Reset before each event so the writer's output holds only that event's encoding.
      w.Reset();
      enc->Encode(&ev, w);
      benchmark::DoNotOptimize(w.bytes().data());
    }
  }
  Report(state);
}
BENCHMARK(BM_Encode);

// Each line goes through a fresh decode and then an encode of the result, the path of a parser
// that rewrites records.
void BM_DecodeEncode(benchmark::State& state) {
  const json::ValDecoder* dec = EventCodec().DecoderOf(reflect::TypeOf<Event>());
  const json::ValEncoder* enc = EventCodec().EncoderOf(reflect::TypeOf<Event>());
  json::Reader r(EventCodec());
  json::Writer w(EventCodec(), 8192);
  for (auto _ : state) {
    for (const auto& line : Lines()) {
      Event ev;
      r.Reset(line);
      dec->Decode(&ev, r);
      w.Reset();
      enc->Encode(&ev, w);
      benchmark::DoNotOptimize(w.bytes().data());
    }
  }
  Report(state);
}
BENCHMARK(BM_DecodeEncode);

#ifdef VOLRUN_BENCH_SIMDJSON
void BM_SimdjsonParseOnly(benchmark::State& state) {
  // simdjson reads past the end of its input, so every line is copied into a padded string before
  // timing starts. The parser is reused, so its buffers are set up once.
  std::vector<simdjson::padded_string> padded;
  for (const auto& l : Lines()) padded.emplace_back(l);
  simdjson::dom::parser parser;
  for (auto _ : state) {
    for (const auto& p : padded) {
      simdjson::dom::element doc;
      // get writes doc and returns the error code, and only SUCCESS counts.
      if (parser.parse(p).get(doc) != simdjson::SUCCESS) state.SkipWithError("simdjson failed");
      benchmark::DoNotOptimize(doc);
    }
  }
  Report(state);
}
BENCHMARK(BM_SimdjsonParseOnly);
#endif

}  // namespace bench

// Supplies main, which runs every registered benchmark.
BENCHMARK_MAIN();
