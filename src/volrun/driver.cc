#include "volrun/driver.h"

#include <fmt/format.h>

#include "cli/flags.h"
#include "cli/logger.h"
#include "cli/prompt.h"
#include "s3list/region.h"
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
  // The AWS layer's own debug lines (secrets redacted) go to the run's log.
  session->config.logger = log;
  SettleRegion(*session, *flags.region);

  if (*flags.interactive) PromptFlags(flags, *log);

  if (std::string_view problem = ValidateFlags(flags); !problem.empty()) {
    prompt::StdConsole().Write(fmt::format("{}\n", problem));
    set.PrintUsage();
    return kExitInvalid;
  }

  if (auto err = SettleAccount(*session, *flags.account)) log->Fatalf(err.message());
  auto bucket_region = s3list::GetS3Region(*session, *flags.s3path);
  if (!bucket_region.ok()) log->Fatalf(bucket_region.error().message());
  log->Infof(StartLine(*flags.limit, *flags.s3path, *bucket_region, *flags.topic, *flags.region));

  log->Fatalf("publishing from {} to {} is not available in this build", *flags.s3path,
              *flags.topic);
  return kExitFatal;
}

}  // namespace volrun
