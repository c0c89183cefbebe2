#include "volrun/driver.h"

#include <fmt/format.h>

#include "cli/flags.h"
#include "cli/logger.h"
#include "cli/prompt.h"
#include "s3list/region.h"
#include "volrun/pipeline.h"
#include "volrun/reporters.h"
#include "volrun/session_setup.h"

namespace volrun {
namespace {

// The command line, declared in this order.
struct Flags {
  explicit Flags(cli::FlagSet& set)
      : rate(set.Uint64("rate", 100, "The number of notifications to send per second")),
        region(set.String(
            "region", "",
            "The Harlune AWS region (optional, defaults to session env vars) where the topic exists.")),
        account(set.String("account", "",
                           "The AWS AccountID of the S3 bucket and SNS topic(optional, defaults to "
                           "session account)")),
        s3path(set.String("s3path", "", "The s3 path to list (e.g., s3://<bucket>/<prefix>).")),
        limit(set.Uint64("limit", 0, "If non-zero, then limit the number of files to this number.")),
        topic(set.String("topic", "harlune-processed-data-notifications",
                         "The name of the log processor topic to send notifications.")),
        attributes(set.Bool("attributes", false,
                            "If true, add SNS attributes that would enable the rule engine and "
                            "datacatalog updater to receive events.")),
        interactive(set.Bool("interactive", true, "If true, prompt for required flags if not set")),
        debug(set.Bool("debug", false, "Enable debug logging")) {}

  uint64_t* rate;
  std::string* region;
  std::string* account;
  std::string* s3path;
  uint64_t* limit;
  std::string* topic;
  bool* attributes;
  bool* interactive;
  bool* debug;
};

// Fills missing required flags from the console. Answers are never empty;
// when the console has nothing more to give, the run ends.
void PromptFlags(Flags& flags, opstools::Logger& log) {
  auto ask = [&](std::string* value, std::string_view question, std::string_view flag) {
    auto answer = prompt::Read(question, {prompt::NonemptyValidator});
    if (!answer.ok()) {
      log.Fatalf("failed to read -{} from standard input: {}", flag, answer.error());
    }
    *value = std::move(*answer);
  };
  if (flags.s3path->empty()) {
    ask(flags.s3path, "Please enter the s3 path to read from (e.g., s3://<bucket>/<prefix>): ",
        "s3path");
  }
  if (flags.topic->empty()) {
    ask(flags.topic, "Please enter topic name to write to: ", "topic");
  }
}

// The problem with the required flags, or "" when they are set. Zero
// notifications per second could never publish anything, so it is refused
// here too rather than hanging the run.
std::string_view ValidateFlags(const Flags& flags) {
  if (flags.s3path->empty()) return "-s3path not set";
  if (flags.topic->empty()) return "-topic not set";
  if (*flags.rate == 0) return "-rate must be greater than 0";
  return {};
}

}  // namespace

int Main(std::span<const std::string> args) {
  cli::FlagSet set(args.empty() ? std::string("volrun") : args.front());
  Flags flags(set);
  opstools::SetUsage(set, kDescription);

  switch (set.Parse(args.empty() ? args : args.subspan(1))) {
    case cli::FlagSet::Result::kOk: break;
    case cli::FlagSet::Result::kHelp: return kExitOK;
    case cli::FlagSet::Result::kError: return kExitUsage;
  }

  auto log = opstools::MustBuildLogger(*flags.debug);

  auto session = NewRunSession();
  if (!session.ok()) log->Fatalf(session.error().message());
  SettleRegion(*session, *flags.region);

  if (*flags.interactive) PromptFlags(flags, *log);

  if (std::string_view problem = ValidateFlags(flags); !problem.empty()) {
    prompt::StdConsole().Write(fmt::format("{}\n", problem));
    set.PrintUsage();
    return kExitInvalid;
  }
  if (*flags.attributes) {
    // The "id" attribute needs the log-type registry, which this build does
    // not carry yet: refuse before anything is sent rather than publish a
    // message with a wrong or empty attribute.
    log->Fatalf("-attributes is not supported yet: log types cannot be resolved without the "
                "log-type registry");
  }

  if (auto err = SettleAccount(*session, *flags.account)) log->Fatalf(err.message());
  auto bucket_region = s3list::GetS3Region(*session, *flags.s3path);
  if (!bucket_region.ok()) log->Fatalf(bucket_region.error().message());

  const auto start = Clock::now();
  log->Infof(StartLine(*flags.limit, *flags.s3path, *bucket_region, *flags.topic, *flags.region));

  // The signal reporter may read the counters until the very end of the
  // process, so the run's record is never destroyed.
  static Input* const run = new Input;
  Input& input = *run;
  input.Logger = log;
  input.Session = std::move(*session);
  input.Account = *flags.account;
  input.S3Path = *flags.s3path;
  input.S3Region = *bucket_region;
  input.Topic = *flags.topic;
  input.Attributes = *flags.attributes;
  input.Limit = *flags.limit;
  input.NotificationsPerSecond = *flags.rate;

  StartSignalReporter(log, input.Stats.NumFilesSent, input.Topic, start);
  {
    ProgressReporter progress(log, input.Stats.NumFilesSent);  // stops when the run returns
    if (base::Error err = VOLRUN(base::Context::Background(), input)) log->Fatalf(err.message());
  }
  log->Infof(SummaryLine(input.Stats.NumFiles, input.Stats.NumBytes, input.Topic, *flags.region,
                         Clock::now() - start));
  return kExitOK;
}

}  // namespace volrun
