"""The run's AWS set-up against moto: session, region, account, bucket region,
the start line, the credential sources and what a debug run prints."""
import os
import re
import stat
import tempfile
import unittest

from moto_harness import MotoServer, MotoTestCase, RecordingProxy
from volrun_cli import log_lines, run

# These tests look at the set-up up to the start line; the paths they use
# hold no objects, so the runs that get there end with "sent 0 files".
ARGS = ["-interactive=false", "-topic", "t"]


def start_line(stderr):
    for level, message in log_lines(stderr):
        if level == "INFO" and message.startswith("sending "):
            return message
    return None


def signing_key(request):
    m = re.search(r"Credential=([A-Z0-9]+)/", request["headers"].get("authorization", ""))
    return m.group(1) if m else None


def fatal_line(stderr):
    """The fatal entry's whole message (AWS errors span several lines)."""
    m = re.search(r"FATAL\x1b\[0m\t(.*)\n\Z", stderr.decode(), re.S)
    return m.group(1) if m else None


class ProxiedTestCase(MotoTestCase):
    """Moto behind a recording proxy; requests are forgotten before each test."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.proxy = RecordingProxy(cls.moto.port).start()

    @classmethod
    def tearDownClass(cls):
        cls.proxy.stop()
        super().tearDownClass()

    def setUp(self):
        super().setUp()
        self.proxy.requests.clear()

    def env(self, **extra):
        return self.moto.env(**{"AWS_ENDPOINT_URL": self.proxy.url, **extra})


class StartLineTest(ProxiedTestCase):
    def setUp(self):
        super().setUp()
        self.moto.create_bucket("eu-bucket", "eu-west-1")

    def test_bucket_region_and_topic_region(self):
        env = self.moto.env(AWS_REGION="us-east-1")
        _, _, err = run(*ARGS, "-s3path", "s3://eu-bucket/logs", "-limit", "3", env=env)
        self.assertEqual(start_line(err), "sending 3 files from s3://eu-bucket/logs in eu-west-1 to t in us-east-1")
        _, _, err = run(*ARGS, "-s3path", "s3://eu-bucket/logs", env=env)
        self.assertEqual(start_line(err), "sending files from s3://eu-bucket/logs in eu-west-1 to t in us-east-1")

    def test_region_flag_wins_over_environment(self):
        env = self.env(AWS_REGION="us-west-2")
        _, _, err = run(*ARGS, "-s3path", "s3://eu-bucket/p", "-region", "eu-west-1", env=env)
        self.assertEqual(start_line(err), "sending files from s3://eu-bucket/p in eu-west-1 to t in eu-west-1")
        [identity] = self.proxy.find("GetCallerIdentity")
        self.assertIn("/eu-west-1/sts/aws4_request", identity["headers"]["authorization"])

    def test_region_from_the_profile(self):
        with tempfile.TemporaryDirectory() as home:
            os.makedirs(f"{home}/.aws")
            with open(f"{home}/.aws/config", "w") as f:
                f.write("[profile ops]\nregion = ap-south-1\n")
            env = self.moto.env(HOME=home, AWS_PROFILE="ops")
            del env["AWS_CONFIG_FILE"], env["AWS_SHARED_CREDENTIALS_FILE"]
            _, _, err = run(*ARGS, "-s3path", "s3://eu-bucket/p", env=env)
        self.assertEqual(start_line(err), "sending files from s3://eu-bucket/p in eu-west-1 to t in ap-south-1")

    def test_missing_bucket_is_fatal(self):
        status, _, err = run(*ARGS, "-s3path", "s3://nope/x", env=self.moto.env(AWS_REGION="us-east-1"))
        self.assertEqual(status, 1)
        line = fatal_line(err)
        self.assertTrue(line.startswith("failed to find bucket region for provided path s3://nope/x: NotFound: Not Found\n"), line)
        cause = line[len("failed to find bucket region for provided path s3://nope/x: "):]
        half = (len(cause) - 2) // 2
        self.assertEqual(cause[:half] + ": " + cause[:half], cause)  # the cause, twice
        self.assertIsNone(start_line(err))

    def test_account_flag_skips_the_identity_call(self):
        _, _, err = run(*ARGS, "-s3path", "s3://eu-bucket/p", env=self.env(AWS_REGION="us-east-1"))
        self.assertEqual(len(self.proxy.find("GetCallerIdentity")), 1)
        self.proxy.requests.clear()
        _, _, err = run(*ARGS, "-s3path", "s3://eu-bucket/p", "-account", "111122223333",
                        env=self.env(AWS_REGION="us-east-1"))
        self.assertEqual(self.proxy.find("GetCallerIdentity"), [])
        self.assertIsNotNone(start_line(err))

    def test_fips_switches_select_virtual_hosted_lookups(self):
        # localhost, not 127.0.0.1: bucket names cannot go in front of an IP.
        port = self.proxy.port
        cases = [({"FIPS_ENABLED": "true"}, True), ({"FIPS_ENABLED": "TRUE"}, False),
                 ({"FEDRAMP_ENABLED": "true"}, True), ({}, False)]
        for switches, virtual in cases:
            with self.subTest(switches=switches):
                self.proxy.requests.clear()
                env = self.env(AWS_REGION="us-east-1", AWS_ENDPOINT_URL=f"http://localhost:{port}", **switches)
                _, _, err = run(*ARGS, "-s3path", "s3://eu-bucket/p", env=env)
                [head] = self.proxy.find(method="HEAD")
                want = (f"eu-bucket.localhost:{port}", "/") if virtual else (f"localhost:{port}", "/eu-bucket")
                self.assertEqual((head["headers"]["host"], head["path"]), want)
                self.assertNotIn("authorization", head["headers"])  # the lookup is unsigned
                self.assertEqual(start_line(err), "sending files from s3://eu-bucket/p in eu-west-1 to t in us-east-1")

    def test_no_credentials_anywhere(self):
        env = self.moto.env(AWS_REGION="us-east-1")
        del env["AWS_ACCESS_KEY_ID"], env["AWS_SECRET_ACCESS_KEY"]
        status, _, err = run(*ARGS, "-s3path", "s3://eu-bucket/p", env=env)
        self.assertEqual(status, 1)
        self.assertTrue(fatal_line(err).startswith(
            "failed to get caller identity: NoCredentialProviders: no valid providers in chain"), fatal_line(err))

    def test_debug_run_prints_no_secret(self):
        secret = "e2eSecretKey/ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"
        token = "e2eSessionToken+abcdefghijklmnopqrstuvwxyz"
        env = self.env(AWS_REGION="us-east-1", AWS_SECRET_ACCESS_KEY=secret, AWS_SESSION_TOKEN=token)
        for path in ("s3://eu-bucket/p", "s3://nope/p"):
            self.proxy.requests.clear()
            status, out, err = run(*ARGS, "-s3path", path, "-debug", env=env)
            text = (out + err).decode()
            [identity] = self.proxy.find("GetCallerIdentity")
            self.assertEqual(identity["headers"]["x-amz-security-token"], token)
            signature = identity["headers"]["authorization"].split("Signature=")[1]
            self.assertEqual(len(signature), 64)
            for needle in (secret, token, signature):
                self.assertNotIn(needle, text)


class SignatureCheckingTest(unittest.TestCase):
    """STS on a server that checks signatures; S3 on another that does not
    (moto cannot answer unsigned requests while it checks signatures)."""

    @classmethod
    def setUpClass(cls):
        cls.sts = MotoServer().start()
        cls.s3 = MotoServer().start()
        cls.s3.create_bucket("eu-bucket", "eu-west-1")
        cls.key_id, cls.secret = cls.sts.enable_signature_checks()
        cls.proxy = RecordingProxy(cls.sts.port).start()

    @classmethod
    def tearDownClass(cls):
        cls.proxy.stop()
        cls.sts.stop()
        cls.s3.stop()

    def env(self, secret):
        return self.sts.env(AWS_REGION="us-east-1", AWS_SECRET_ACCESS_KEY=secret,
                            AWS_ENDPOINT_URL=self.proxy.url, AWS_ENDPOINT_URL_S3=self.s3.url)

    def test_account_of_the_signing_user(self):
        self.proxy.requests.clear()
        status, _, err = run(*ARGS, "-s3path", "s3://eu-bucket/p", env=self.env(self.secret))
        [identity] = self.proxy.find("GetCallerIdentity")
        self.assertEqual((signing_key(identity), identity["status"]), (self.key_id, 200))
        self.assertEqual(start_line(err), "sending files from s3://eu-bucket/p in eu-west-1 to t in us-east-1")

    def test_wrong_secret_fails_the_identity_call(self):
        status, _, err = run(*ARGS, "-s3path", "s3://eu-bucket/p", env=self.env("wrong" + self.secret[5:]))
        self.assertEqual(status, 1)
        self.assertTrue(fatal_line(err).startswith(
            "failed to get caller identity: SignatureDoesNotMatch: The request signature we calculated does not match"),
            fatal_line(err))


class CredentialSourcesTest(ProxiedTestCase):
    """Each source of the chain, seen through the key that signs the caller
    identity request."""

    def setUp(self):
        super().setUp()
        self.moto.create_bucket("ops-bucket", "us-east-1")
        self.home = tempfile.TemporaryDirectory()
        os.makedirs(f"{self.home.name}/.aws")

    def tearDown(self):
        self.home.cleanup()
        super().tearDown()

    def write(self, name, text, executable=False):
        path = f"{self.home.name}/{name}"
        with open(path, "w") as f:
            f.write(text)
        if executable:
            os.chmod(path, stat.S_IRWXU)
        return path

    def identity_request(self, **extra):
        """The caller-identity request of a run whose credentials come only
        from the temporary home and `extra`."""
        env = self.env(AWS_REGION="us-east-1", HOME=self.home.name, **extra)
        for k in ("AWS_ACCESS_KEY_ID", "AWS_SECRET_ACCESS_KEY", "AWS_CONFIG_FILE", "AWS_SHARED_CREDENTIALS_FILE"):
            env.pop(k, None)
        _, _, err = run(*ARGS, "-s3path", "s3://ops-bucket/p", env=env)
        self.assertIsNotNone(start_line(err), err.decode())
        [identity] = self.proxy.find("GetCallerIdentity")
        return identity

    def test_shared_credentials_file_profile(self):
        self.write(".aws/credentials", "[ops]\naws_access_key_id = AKIAFROMFILE0000001\naws_secret_access_key = s\n")
        self.assertEqual(signing_key(self.identity_request(AWS_PROFILE="ops")), "AKIAFROMFILE0000001")

    def test_credential_process(self):
        script = self.write("creds.sh", "#!/bin/sh\necho '{\"Version\":1,\"AccessKeyId\":\"AKIAFROMPROCESS0001\","
                                        "\"SecretAccessKey\":\"p\"}'\n", executable=True)
        self.write(".aws/config", f"[default]\ncredential_process = {script}\n")
        self.assertEqual(signing_key(self.identity_request()), "AKIAFROMPROCESS0001")

    def test_assume_role_with_source_profile(self):
        role = self.moto.create_role("ops-role")
        self.write(".aws/credentials", "[base]\naws_access_key_id = AKIABASE00000000001\naws_secret_access_key = s\n")
        self.write(".aws/config", f"[profile ops]\nrole_arn = {role}\nsource_profile = base\n")
        identity = self.identity_request(AWS_PROFILE="ops")
        [assume] = self.proxy.find("AssumeRole")
        self.assertEqual(signing_key(assume), "AKIABASE00000000001")  # the source profile signs
        self.assertIn(b"RoleArn=" + role.replace(":", "%3A").replace("/", "%2F").encode(), assume["body"])
        self.assertTrue(signing_key(identity).startswith("ASIA"))  # temporary keys of the role
        self.assertIn("x-amz-security-token", identity["headers"])

    def test_web_identity_from_environment(self):
        role = self.moto.create_role("web-role")
        token = self.write("token", "header.payload.signature")
        identity = self.identity_request(AWS_WEB_IDENTITY_TOKEN_FILE=token, AWS_ROLE_ARN=role,
                                         AWS_ROLE_SESSION_NAME="e2e")
        [web] = self.proxy.find("AssumeRoleWithWebIdentity")
        self.assertNotIn("authorization", web["headers"])  # the token is the proof
        self.assertIn(b"RoleSessionName=e2e", web["body"])
        self.assertTrue(signing_key(identity).startswith("ASIA"))


if __name__ == "__main__":
    unittest.main()
