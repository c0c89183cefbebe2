"""A moto server on loopback for the end-to-end tests.

    from moto_harness import MotoServer, MotoTestCase

    class MyTest(MotoTestCase):          # one server for the class, reset per test
        def test_x(self):
            self.moto.create_bucket("b", "eu-west-1")
            env = self.moto.env(AWS_REGION="us-east-1")   # isolated env pointing at moto
            ...

MotoServer starts `python -m moto.server -H 127.0.0.1 -p <free port>` with the
interpreter running the tests (the one that has moto), waits until it answers
and stops it by its process id. Helpers cover what the tests need: buckets in
a region, objects, topics with a subscribed SQS queue (raw delivery) to read
published messages back, IAM keys with signature checking switched on, and the
Lambda stand-in without containers.

Only 127.0.0.1 is ever contacted.
"""
import http.client
import http.server
import json
import socket
import threading
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

import boto3
from botocore.config import Config

from volrun_cli import isolated_env  # the machine's AWS settings never leak in

# Keys the harness signs with while signature checking is off (moto accepts
# any key then). Tests that switch checking on get real keys from IAM.
DEFAULT_KEY_ID = "AKIAMOTOHARNESS00001"
DEFAULT_SECRET = "motoHarnessSecretKeyDoesNotMatter000001"


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class MotoServer:
    def __init__(self):
        self.port = None
        self.proc = None
        self.log = None
        self.key_id = DEFAULT_KEY_ID
        self.secret = DEFAULT_SECRET

    @property
    def url(self):
        return f"http://127.0.0.1:{self.port}"

    def start(self, timeout=60):
        self.port = free_port()
        self.log = tempfile.TemporaryFile()
        self.proc = subprocess.Popen(
            [sys.executable, "-m", "moto.server", "-H", "127.0.0.1", "-p", str(self.port)],
            stdout=self.log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
            env=isolated_env())
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                raise RuntimeError(f"moto server exited with status {self.proc.returncode}:\n{self.output()}")
            try:
                with urllib.request.urlopen(self.url + "/moto-api/data.json", timeout=1):
                    return self
            except OSError:
                time.sleep(0.1)
        self.stop()
        raise RuntimeError("moto server did not answer in time")

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc = None

    def output(self):
        """What the server printed so far (for failure messages)."""
        if not self.log:
            return ""
        self.log.seek(0)
        return self.log.read().decode(errors="replace")

    # --- moto's own control API -------------------------------------------

    def _post(self, path, payload=None, raw=None):
        data = raw if raw is not None else json.dumps(payload).encode() if payload is not None else b""
        req = urllib.request.Request(self.url + path, data=data, method="POST",
                                     headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(req, timeout=10) as resp:
            return resp.read()

    def reset(self):
        """Forgets every resource (signature checking stays as it is)."""
        self._post("/moto-api/reset")

    # --- clients and resources ---------------------------------------------

    def client(self, service, region="us-east-1"):
        return boto3.client(service, region_name=region, endpoint_url=self.url,
                            aws_access_key_id=self.key_id, aws_secret_access_key=self.secret,
                            config=Config(retries={"max_attempts": 1}))

    def create_bucket(self, name, region="us-east-1"):
        s3 = self.client("s3", region)
        if region == "us-east-1":
            s3.create_bucket(Bucket=name)
        else:
            s3.create_bucket(Bucket=name, CreateBucketConfiguration={"LocationConstraint": region})

    def put_object(self, bucket, key, body=b"x", region="us-east-1"):
        self.client("s3", region).put_object(Bucket=bucket, Key=key, Body=body)

    def create_topic_with_queue(self, name, region="us-east-1"):
        """A topic and an SQS queue subscribed with raw delivery; returns
        (topic ARN, queue URL)."""
        sns = self.client("sns", region)
        sqs = self.client("sqs", region)
        topic_arn = sns.create_topic(Name=name)["TopicArn"]
        queue_url = sqs.create_queue(QueueName=name + "-queue")["QueueUrl"]
        queue_arn = sqs.get_queue_attributes(QueueUrl=queue_url, AttributeNames=["QueueArn"])[
            "Attributes"]["QueueArn"]
        sns.subscribe(TopicArn=topic_arn, Protocol="sqs", Endpoint=queue_arn,
                      Attributes={"RawMessageDelivery": "true"})
        return topic_arn, queue_url

    def receive_messages(self, queue_url, region="us-east-1", expect=1, timeout=10):
        """Up to `expect` messages as (body, {name: value}) pairs."""
        sqs = self.client("sqs", region)
        out = []
        deadline = time.monotonic() + timeout
        while len(out) < expect and time.monotonic() < deadline:
            resp = sqs.receive_message(QueueUrl=queue_url, MaxNumberOfMessages=10,
                                       MessageAttributeNames=["All"], WaitTimeSeconds=1)
            for m in resp.get("Messages", []):
                attrs = {k: v.get("StringValue", v.get("BinaryValue"))
                         for k, v in m.get("MessageAttributes", {}).items()}
                out.append((m["Body"], attrs))
                sqs.delete_message(QueueUrl=queue_url, ReceiptHandle=m["ReceiptHandle"])
        return out

    def create_user_keys(self, user="volrun-test"):
        """An IAM user allowed everything; returns (access key id, secret)."""
        iam = self.client("iam")
        iam.create_user(UserName=user)
        policy = {"Version": "2012-10-17",
                  "Statement": [{"Effect": "Allow", "Action": "*", "Resource": "*"}]}
        arn = iam.create_policy(PolicyName=user + "-all",
                                PolicyDocument=json.dumps(policy))["Policy"]["Arn"]
        iam.attach_user_policy(UserName=user, PolicyArn=arn)
        key = iam.create_access_key(UserName=user)["AccessKey"]
        return key["AccessKeyId"], key["SecretAccessKey"]

    def enable_signature_checks(self, user="volrun-test"):
        """Makes every later request need a valid SigV4 signature of an IAM
        key; the harness signs with the returned (key id, secret) from now
        on, until disable_signature_checks."""
        key_id, secret = self.create_user_keys(user)
        self._post("/moto-api/reset-auth", raw=b"0")
        self.key_id, self.secret = key_id, secret
        return key_id, secret

    def disable_signature_checks(self):
        self._post("/moto-api/reset-auth", raw=b"inf")
        self.key_id, self.secret = DEFAULT_KEY_ID, DEFAULT_SECRET

    def create_role(self, name="volrun-role"):
        """A role anyone may assume; returns its ARN."""
        trust = {"Version": "2012-10-17", "Statement": [
            {"Effect": "Allow", "Principal": {"AWS": "*"}, "Action": "sts:AssumeRole"}]}
        return self.client("iam").create_role(RoleName=name,
                                              AssumeRolePolicyDocument=json.dumps(trust))["Role"]["Arn"]

    def lambda_without_containers(self):
        self._post("/moto-api/config", {"lambda": {"use_docker": False}})

    def queue_lambda_results(self, results, region="us-east-1"):
        """Answers of the next Lambda invocations (lambda-simple backend)."""
        self._post("/moto-api/static/lambda-simple/response", {"results": results, "region": region})

    def env(self, **extra):
        """An isolated environment pointing AWS clients at this server with
        the harness's keys; `extra` is added last."""
        base = {
            "AWS_ENDPOINT_URL": self.url,
            "AWS_ACCESS_KEY_ID": self.key_id,
            "AWS_SECRET_ACCESS_KEY": self.secret,
        }
        base.update(extra)
        return isolated_env(**base)


class RecordingProxy:
    """A loopback HTTP proxy in front of a server: forwards every request as
    it came (Host header included, so virtual-hosted bucket names reach
    moto) and records it, with the answer's status, in `requests`.

        proxy = RecordingProxy(moto.port).start()
        env = moto.env(AWS_ENDPOINT_URL=proxy.url)
        ...
        proxy.requests[0]["headers"]["authorization"]
    """

    def __init__(self, target_port):
        self.target_port = target_port
        self.requests = []
        self._lock = threading.Lock()
        self.server = None

    @property
    def port(self):
        return self.server.server_address[1]

    @property
    def url(self):
        return f"http://127.0.0.1:{self.port}"

    def start(self):
        proxy = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def forward(self):
                body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
                conn = http.client.HTTPConnection("127.0.0.1", proxy.target_port, timeout=60)
                conn.putrequest(self.command, self.path, skip_host=True, skip_accept_encoding=True)
                for k, v in self.headers.items():
                    conn.putheader(k, v)
                conn.endheaders(body)
                resp = conn.getresponse()
                data = resp.read()
                conn.close()
                with proxy._lock:
                    proxy.requests.append({
                        "method": self.command, "path": self.path, "body": body, "status": resp.status,
                        "headers": {k.lower(): v for k, v in self.headers.items()}})
                self.send_response(resp.status)
                for k, v in resp.getheaders():
                    if k.lower() not in ("connection", "content-length", "transfer-encoding", "server", "date"):
                        self.send_header(k, v)
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                if self.command != "HEAD":
                    self.wfile.write(data)

            do_GET = do_POST = do_PUT = do_HEAD = do_DELETE = forward

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        return self

    def stop(self):
        if self.server:
            self.server.shutdown()
            self.server.server_close()
            self.server = None

    def find(self, action=None, method=None):
        """Recorded requests of a query action (Action=...) or an HTTP method."""
        with self._lock:
            reqs = list(self.requests)
        if action:
            reqs = [r for r in reqs if f"Action={action}".encode() in r["body"]]
        if method:
            reqs = [r for r in reqs if r["method"] == method]
        return reqs


class MotoTestCase(unittest.TestCase):
    """One moto server per test class, its state reset before each test."""

    moto = None

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.moto = MotoServer().start()

    @classmethod
    def tearDownClass(cls):
        if cls.moto:
            cls.moto.stop()
        super().tearDownClass()

    def setUp(self):
        super().setUp()
        self.moto.reset()
