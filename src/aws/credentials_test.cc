/*
 * Tests of the credential layer: shared config and credentials file parsing, the environment,
 * profile and credential_process sources, the default chain, the expiry-aware cache, the container
 * and instance-metadata endpoints, and timestamp parsing. Most tests start from CleanAwsEnv and
 * add ScopedEnv overrides, which last only until the end of their scope. File inputs are written
 * into a TempDir. HTTP sources are answered by an in-process LoopbackServer whose handler checks
 * each request and returns canned replies.
 */
#include "aws/credentials.h"

#include "aws/errors.h"
#include "aws/shared_config.h"
#include "support/loopback_server.h"
#include "support/scoped_env.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

namespace aws {
namespace {

using testsupport::LoopbackServer;
using testsupport::Reply;

const base::Context kBg = base::Context::Background();

// Scratch directory named from the process id plus a per-instance counter, so instances get
// distinct paths; it is removed with all its contents when the object goes out of scope.
class TempDir {
 public:
  TempDir() {
    path_ = std::filesystem::temp_directory_path() /
            ("volrun-creds-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string Write(const std::string& name, const std::string& text, bool exec = false) {
    auto p = path_ / name;
    std::filesystem::create_directories(p.parent_path());
    // The stream is a temporary, so the text is flushed and the file closed at the end of this
    // statement, before the permissions are changed.
    std::ofstream(p) << text;
    // owner_all gives the owner read, write and execute, which the credential_process scripts need
    // in order to be run.
    if (exec) std::filesystem::permissions(p, std::filesystem::perms::owner_all);
    return p.string();
  }
  std::string path() const { return path_.string(); }

 private:
  static inline int counter_ = 0;
  std::filesystem::path path_;
};

TEST(SharedConfigTest, ProfilesMergeWithCredentialsWinning) {
  SharedConfig cfg;
  // Parsed as the config file (true): named sections need the "profile " prefix,
  // "region=us-west-2" without spaces is accepted, the inline "; inline" comment is dropped, the
  // indented line under "s3 =" belongs to that nested block, and sso-session and services sections
  // are not profiles.
  ParseSharedFile(
      "# comment\n[default]\nregion = eu-west-1 ; inline\n[profile dev]\nregion=us-west-2\n"
      "s3 =\n  addressing_style = path\nrole_arn = arn:aws:iam::1:role/r\n"
      "[sso-session x]\nregion = nope\n[services s]\nregion = nope\n",
      true, cfg);
  // Parsed as the credentials file (false) into the same SharedConfig: section names are bare, and
  // "[ default ]" with spaces still names default.
  ParseSharedFile("[dev]\nregion = ap-south-1\naws_access_key_id = AKID\n; c\n[ default ]\nx=1\n", false, cfg);
  EXPECT_EQ(cfg.Get("default", "region"), "eu-west-1");
  EXPECT_EQ(cfg.Get("default", "x"), "1");
  // The credentials-file value replaces the config's region for dev, while keys found only in the
  // config, such as role_arn, survive the merge.
  EXPECT_EQ(cfg.Get("dev", "region"), "ap-south-1");
  EXPECT_EQ(cfg.Get("dev", "role_arn"), "arn:aws:iam::1:role/r");
  // The nested sub-key is not exposed as a profile key, so Get returns empty.
  EXPECT_EQ(cfg.Get("dev", "addressing_style"), "");
  // Neither the full sso-session header nor its bare name is registered as a profile.
  EXPECT_EQ(cfg.Find("sso-session x"), nullptr);
  EXPECT_EQ(cfg.Find("x"), nullptr);
}

TEST(CredentialsTest, EnvironmentSource) {
  auto clean = testsupport::CleanAwsEnv();
  auto p = EnvCredentials();
  EXPECT_TRUE(IsCredentialsNotFound(p->Retrieve(kBg).error()));
  {
    // An access key with no secret is a different kind of error from not-found, and its message
    // names both secret variables that were looked for.
    testsupport::ScopedEnv env{{"AWS_ACCESS_KEY_ID", "AKIAENV"}};
    auto c = p->Retrieve(kBg);
    ASSERT_FALSE(c.ok());
    EXPECT_FALSE(IsCredentialsNotFound(c.error()));
    EXPECT_EQ(c.error().message(), "EnvSecretNotFound: AWS_SECRET_ACCESS_KEY or AWS_SECRET_KEY not found in environment");
  }
  // The alternative names AWS_ACCESS_KEY and AWS_SECRET_KEY are accepted and the session token is
  // read too; the inner scope's variable has already been restored here.
  testsupport::ScopedEnv env{{"AWS_ACCESS_KEY", "AKIAENV"}, {"AWS_SECRET_KEY", "s3cr3t"}, {"AWS_SESSION_TOKEN", "tok"}};
  auto c = p->Retrieve(kBg);
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c->access_key_id, "AKIAENV");
  EXPECT_EQ(c->secret_access_key.Reveal(), "s3cr3t");
  EXPECT_EQ(c->session_token.Reveal(), "tok");
}

TEST(CredentialsTest, ProfileStaticKeysAndCredentialProcess) {
  auto clean = testsupport::CleanAwsEnv();
  TempDir dir;
  std::string script = dir.Write("creds.sh",
                                 "#!/bin/sh\necho '{\"Version\": 1, \"AccessKeyId\": \"AKIAPROC\", "
                                 "\"SecretAccessKey\": \"procsecret\", \"SessionToken\": \"proctoken\", "
                                 "\"Expiration\": \"2099-01-01T00:00:00Z\"}'\n",
                                 true);
  // Prints to stdout and exits 3; the expected error gives only the status, so the script's output
  // must not be copied into the message.
  std::string failing = dir.Write("fail.sh", "#!/bin/sh\necho 'secretish output' ; exit 3\n", true);
  // A document with Version 2 must be refused with a message that mentions Version 1.
  std::string v2 = dir.Write("v2.sh", "#!/bin/sh\necho '{\"Version\": 2}'\n", true);
  SharedConfig files;
  ParseSharedFile("[default]\naws_access_key_id = AKIAFILE\naws_secret_access_key = filesecret\n"
                  "[nosecret]\naws_access_key_id = AKIA\n[empty]\nregion = x\n", false, files);
  ParseSharedFile("[profile proc]\ncredential_process = " + script + "\n[profile bad]\ncredential_process = " +
                      failing + "\n[profile v2]\ncredential_process = " + v2 + "\n",
                  true, files);

  auto c = ProfileCredentials(files, "default", {})->Retrieve(kBg);
  ASSERT_TRUE(c.ok()) << c.error().message();
  EXPECT_EQ(c->access_key_id, "AKIAFILE");
  EXPECT_EQ(c->secret_access_key.Reveal(), "filesecret");

  // The script's JSON fills every field, and its Expiration sets expires.
  c = ProfileCredentials(files, "proc", {})->Retrieve(kBg);
  ASSERT_TRUE(c.ok()) << c.error().message();
  EXPECT_EQ(c->access_key_id, "AKIAPROC");
  EXPECT_EQ(c->session_token.Reveal(), "proctoken");
  ASSERT_TRUE(c->expires.has_value());

  auto bad = ProfileCredentials(files, "bad", {})->Retrieve(kBg);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "ProcessProviderExecutionError: credential_process exited with status 3");
  EXPECT_NE(ProfileCredentials(files, "v2", {})->Retrieve(kBg).error().message().find("Version 1"), std::string::npos);
  // An access key without a secret fails; which kind of error it is is not checked here.
  EXPECT_FALSE(ProfileCredentials(files, "nosecret", {})->Retrieve(kBg).ok());
  // A profile with no credential settings and a profile that does not exist both give not-found.
  EXPECT_TRUE(IsCredentialsNotFound(ProfileCredentials(files, "empty", {})->Retrieve(kBg).error()));
  EXPECT_TRUE(IsCredentialsNotFound(ProfileCredentials(files, "missing", {})->Retrieve(kBg).error()));
}

TEST(CredentialsTest, SharedFilesFromATemporaryHome) {
  auto clean = testsupport::CleanAwsEnv();
  TempDir home;
  home.Write(".aws/credentials", "[work]\naws_access_key_id = AKIAWORK\naws_secret_access_key = worksecret\n");
  home.Write(".aws/config", "[profile work]\nregion = eu-central-1\n");
  // HOME points at the temp dir and both file-path variables are given nullopt, so
  // LoadSharedConfig must find .aws/config and .aws/credentials under it; AWS_PROFILE selects the
  // active profile.
  testsupport::ScopedEnv env{{"HOME", home.path()},
                             {"AWS_CONFIG_FILE", std::nullopt},
                             {"AWS_SHARED_CREDENTIALS_FILE", std::nullopt},
                             {"AWS_PROFILE", "work"}};
  auto files = LoadSharedConfig();
  ASSERT_TRUE(files.ok());
  EXPECT_EQ(ActiveProfileName(), "work");
  EXPECT_EQ(files->Get("work", "region"), "eu-central-1");
  // Only the credentials file holds work's keys, so a successful result shows the chain read them.
  auto chain = DefaultCredentialsChain(*files, ActiveProfileName(), {});
  auto c = chain->Retrieve(kBg);
  ASSERT_TRUE(c.ok()) << c.error().message();
  EXPECT_EQ(c->access_key_id, "AKIAWORK");
}

TEST(CredentialsTest, EmptyChainSaysSoClearly) {
  auto clean = testsupport::CleanAwsEnv();
  // With an empty SharedConfig and a clean environment, the error starts with the chain's own code
  // rather than with one source's error.
  auto c = DefaultCredentialsChain(SharedConfig{}, "default", {})->Retrieve(kBg);
  ASSERT_FALSE(c.ok());
  EXPECT_TRUE(c.error().message().starts_with("NoCredentialProviders: no valid providers in chain"))
      << c.error().message();
}

// Counts fetches; each answer expires `ttl` after the fake clock's now.
class CountingProvider : public CredentialsProvider {
 public:
  explicit CountingProvider(std::function<std::chrono::system_clock::time_point()> now) : now_(std::move(now)) {}
  base::ErrorOr<Credentials> Retrieve(const base::Context&) override {
    int n = ++fetches;
    // The sleep keeps a fetch running long enough for other threads to call in while it is in
    // progress, so a cache that let each of them fetch would show more than one fetch.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Credentials c;
    c.access_key_id = "AKIA" + std::to_string(n);
    c.secret_access_key = SecretString("s");
    // Expiry follows the injected clock rather than wall time, so the test can move time forward.
    c.expires = now_() + std::chrono::minutes(15);
    return c;
  }
  // Read after the threads join; it is atomic so that any concurrent fetches are still counted
  // exactly.
  std::atomic<int> fetches{0};

 private:
  std::function<std::chrono::system_clock::time_point()> now_;
};

TEST(CredentialsTest, CacheRefreshesBeforeExpiryAndServesManyThreads) {
  // Fake clock in whole seconds, shared by the cache and the provider, starting at 1,000,000 s.
  auto now = std::make_shared<std::atomic<int64_t>>(1'000'000);
  auto clock = [now] { return std::chrono::system_clock::time_point(std::chrono::seconds(now->load())); };
  auto inner = std::make_shared<CountingProvider>(clock);
  // Five-minute refresh window. The first answer expires at 1,000,900 s, so it is reused at
  // 1,000,540, where 360 s remain, and refetched at 1,000,660, where 240 s remain.
  CachedCredentials cache(inner, std::chrono::minutes(5), clock);
  std::vector<std::thread> threads;
  // 8 threads each make 20 calls, 160 in all, and exactly one fetch is allowed.
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      for (int k = 0; k < 20; ++k) ASSERT_TRUE(cache.Retrieve(kBg).ok());
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(inner->fetches.load(), 1);
  *now += 9 * 60;  // 6 minutes left: still fresh
  EXPECT_EQ(cache.Retrieve(kBg)->access_key_id, "AKIA1");
  *now += 2 * 60;  // 4 minutes left: inside the refresh window
  EXPECT_EQ(cache.Retrieve(kBg)->access_key_id, "AKIA2");
  // Expire makes the next Retrieve fetch again, whatever time is left.
  cache.Expire();
  EXPECT_EQ(cache.Retrieve(kBg)->access_key_id, "AKIA3");
}

TEST(CredentialsTest, ContainerEndpointWithTokenFile) {
  auto clean = testsupport::CleanAwsEnv();
  LoopbackServer server([](const testsupport::ReceivedRequest& r) {
    // Only the right path with the exact bearer value succeeds; anything else gets 403 with a JSON
    // code and message.
    if (r.target != "/creds" || r.Header("Authorization") != "Bearer tok-123") {
      return Reply::Status(403, R"({"code":"Denied","message":"bad token"})");
    }
    return Reply::Ok(R"({"AccessKeyId":"ASIACONT","SecretAccessKey":"contsecret","Token":"conttoken",)"
                     R"("Expiration":"2099-01-01T00:00:00Z"})");
  });
  TempDir dir;
  // The file ends in a newline that the checked header lacks, so the provider must strip it before
  // sending.
  std::string token_file = dir.Write("token", "Bearer tok-123\n");
  testsupport::ScopedEnv env{{"AWS_CONTAINER_CREDENTIALS_FULL_URI", server.url() + "/creds"},
                             {"AWS_CONTAINER_AUTHORIZATION_TOKEN_FILE", token_file}};
  auto c = ContainerCredentials()->Retrieve(kBg);
  ASSERT_TRUE(c.ok()) << c.error().message();
  EXPECT_EQ(c->access_key_id, "ASIACONT");
  EXPECT_EQ(c->session_token.Reveal(), "conttoken");

  // The file variable is unset and a wrong token is set directly; the message field of the 403's
  // JSON appears in the error.
  testsupport::ScopedEnv wrong{{"AWS_CONTAINER_AUTHORIZATION_TOKEN_FILE", std::nullopt},
                               {"AWS_CONTAINER_AUTHORIZATION_TOKEN", "Bearer other"}};
  auto denied = ContainerCredentials()->Retrieve(kBg);
  ASSERT_FALSE(denied.ok());
  EXPECT_EQ(denied.error().message(), "CredentialsEndpointError: status 403: bad token");

  // A full URI whose host is neither loopback nor a container host is refused.
  testsupport::ScopedEnv remote{{"AWS_CONTAINER_CREDENTIALS_FULL_URI", "http://192.0.2.1/creds"}};
  auto refused = ContainerCredentials()->Retrieve(kBg);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().message().find("neither loopback nor a container host"), std::string::npos);
}

TEST(CredentialsTest, MalformedDocumentsAreNotEchoedInErrors) {
  auto clean = testsupport::CleanAwsEnv();
  LoopbackServer server([](const testsupport::ReceivedRequest&) {
    // The document breaks off after "Token":, so parsing fails after the secret value has already
    // been read.
    return Reply::Ok(R"({"AccessKeyId":"ASIACONT","SecretAccessKey":"leaky-secret-1","Token":})");
  });
  testsupport::ScopedEnv env{{"AWS_CONTAINER_CREDENTIALS_FULL_URI", server.url() + "/creds"}};
  auto cont = ContainerCredentials()->Retrieve(kBg);
  ASSERT_FALSE(cont.ok());
  // The error names only the parse step and never the received body.
  EXPECT_EQ(cont.error().message(),
            "CredentialsEndpointError: unreadable answer: invalid credential document (ReadString)");

  // The missing comma after the secret makes the JSON invalid; the error must not contain any part
  // of the secret.
  auto proc = ProcessCredentials(R"(echo '{"Version": 1, "SecretAccessKey": "leaky-secret-2" "Token"}')")
                  ->Retrieve(kBg);
  ASSERT_FALSE(proc.ok());
  EXPECT_EQ(proc.error().message().find("leaky"), std::string::npos) << proc.error().message();
}

TEST(CredentialsTest, InstanceMetadataV2) {
  auto clean = testsupport::CleanAwsEnv();
  LoopbackServer imds([](const testsupport::ReceivedRequest& r) {
    if (r.method == "PUT" && r.target == "/latest/api/token") {
      // The token PUT must carry a TTL header, and every later request must carry the token it
      // returned.
      if (r.Header("X-aws-ec2-metadata-token-ttl-seconds").empty()) return Reply::Status(400);
      return Reply::Ok("imds-session-token");
    }
    if (r.Header("X-aws-ec2-metadata-token") != "imds-session-token") return Reply::Status(401);
    // The role list ends in a newline, which must be trimmed before the role name goes into the
    // next path.
    if (r.target == "/latest/meta-data/iam/security-credentials/") return Reply::Ok("web-role\n");
    if (r.target == "/latest/meta-data/iam/security-credentials/web-role") {
      return Reply::Ok(R"({"Code":"Success","AccessKeyId":"ASIAIMDS","SecretAccessKey":"imdssecret",)"
                       R"("Token":"imdstoken","Expiration":"2099-01-01T00:00:00Z"})");
    }
    return Reply::Status(404);
  });
  // The endpoint ends in "/"; since the server matches exact targets, a doubled slash in the built
  // paths would fail this test.
  testsupport::ScopedEnv env{{"AWS_EC2_METADATA_DISABLED", std::nullopt},
                             {"AWS_EC2_METADATA_SERVICE_ENDPOINT", imds.url() + "/"}};
  auto c = InstanceMetadataCredentials()->Retrieve(kBg);
  ASSERT_TRUE(c.ok()) << c.error().message();
  EXPECT_EQ(c->access_key_id, "ASIAIMDS");
  EXPECT_EQ(c->provider, "EC2RoleProvider");

  // With metadata disabled the provider reports not-found instead of some other error.
  testsupport::ScopedEnv off{{"AWS_EC2_METADATA_DISABLED", "true"}};
  EXPECT_TRUE(IsCredentialsNotFound(InstanceMetadataCredentials()->Retrieve(kBg).error()));
}

TEST(CredentialsTest, SilentInstanceMetadataFailsFast) {
  auto clean = testsupport::CleanAwsEnv();
  // A port nobody listens on: refused at once, and treated as "not on EC2".
  int port;
  { LoopbackServer gone([](const auto&) { return Reply::Ok(""); }); port = gone.port(); }
  testsupport::ScopedEnv env{{"AWS_EC2_METADATA_DISABLED", std::nullopt},
                             {"AWS_EC2_METADATA_SERVICE_ENDPOINT", "http://127.0.0.1:" + std::to_string(port)}};
  auto start = std::chrono::steady_clock::now();
  auto c = InstanceMetadataCredentials()->Retrieve(kBg);
  EXPECT_TRUE(IsCredentialsNotFound(c.error())) << c.error().message();
  // The whole attempt must give up within three seconds.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

TEST(CredentialsTest, Timestamps) {
  using std::chrono::seconds;
  auto t = ParseTimestamp("2024-05-01T10:00:00Z");
  ASSERT_TRUE(t);
  // 10:00:00 UTC on that date is 1,714,557,600 s after the epoch.
  EXPECT_EQ(std::chrono::duration_cast<seconds>(t->time_since_epoch()).count(), 1714557600);
  auto off = ParseTimestamp("2024-05-01T12:00:00.5+02:00");
  ASSERT_TRUE(off);
  // 12:00:00.5 at +02:00 is 10:00:00.5 UTC, the same instant plus 500 ms, so both the fraction and
  // the offset are applied.
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(off->time_since_epoch()).count(), 1714557600500);
  // Rejected in turn: empty, date only, month 13, no zone designator, and a non-digit in the year.
  for (const char* bad : {"", "2024-05-01", "2024-13-01T00:00:00Z", "2024-05-01T10:00:00", "x024-05-01T10:00:00Z"}) {
    EXPECT_FALSE(ParseTimestamp(bad)) << bad;
  }
}

}  // namespace
}  // namespace aws
