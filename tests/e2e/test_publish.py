"""Publishing runs end to end against moto: messages are read back from an SQS
queue subscribed to the topic with raw message delivery."""
import json
import re
import signal
import subprocess
import time

from moto_harness import MotoTestCase, RecordingProxy
from volrun_cli import BIN, log_lines, run

ACCOUNT = "123456789012"  # moto's account


def expected_body(bucket, key, size):
    """The notification as the log processor must receive it, byte for byte."""
    record = {
        "eventVersion": "2.0", "eventSource": "aws:s3", "awsRegion": "",
        "eventTime": "0001-01-01T00:00:00Z", "eventName": "ObjectCreated:Put",
        "userIdentity": {"principalId": ""}, "requestParameters": {"sourceIPAddress": ""},
        "responseElements": None,
        "s3": {"s3SchemaVersion": "", "configurationId": "",
               "bucket": {"name": bucket, "ownerIdentity": {"principalId": ""}, "arn": ""},
               "object": {"key": key, "size": size, "urlDecodedKey": "", "versionId": "",
                          "eTag": "", "sequencer": ""}}}
    text = json.dumps({"Records": [record]}, separators=(",", ":"), ensure_ascii=False)
    for raw, escaped in (("<", "\\u003c"), (">", "\\u003e"), ("&", "\\u0026"),
                         ("\u2028", "\\u2028"), ("\u2029", "\\u2029")):
        text = text.replace(raw, escaped)
    return text


SUMMARY = re.compile(r"^sent (\d+) files \((\d+\.\d\d)MB\) to (\S+) \((\S*)\) in (\S+)$")


class Publishing(MotoTestCase):
    def setUp(self):
        super().setUp()
        self.moto.create_bucket("data")
        self.topic_arn, self.queue = self.moto.create_topic_with_queue("processed")

    def volrun(self, *args, **kw):
        env = self.moto.env(AWS_REGION="us-east-1")
        return run("-interactive=false", "-topic", "processed", *args, env=env, **kw)

    def summary(self, err):
        lines = log_lines(err)
        self.assertEqual(lines[-1][0], "INFO", lines)
        m = SUMMARY.match(lines[-1][1])
        self.assertIsNotNone(m, lines[-1])
        return m

    def test_every_nonempty_object_once_with_exact_body(self):
        objects = {
            "logs/t/with space.json": b"1",
            "logs/t/100%.json": b"22",
            "logs/t/a&b<c>.json": b"333",
            "logs/t/caf\u00e9-\u00fc.json": b"4444",
            "logs/t/quote\"back\\slash": b"55555",
            "logs/t/line\u2028sep": b"666666",
            "logs/t/nonempty-dir/": b"7777777",
            "logs/t/deep/er/x.gz": b"x" * 1000,
        }
        for key, body in objects.items():
            self.moto.put_object("data", key, body)
        self.moto.put_object("data", "logs/t/folder/", b"")
        self.moto.put_object("data", "logs/t/empty.json", b"")
        self.moto.put_object("data", "other/skipped.json", b"zz")

        status, out, err = self.volrun("-s3path", "s3://data/logs/")
        self.assertEqual(status, 0, err)
        self.assertEqual(out, b"")
        got = self.moto.receive_messages(self.queue, expect=len(objects) + 1, timeout=5)
        want = sorted(expected_body("data", k, len(v)) for k, v in objects.items())
        self.assertEqual(sorted(body for body, _ in got), want)
        self.assertTrue(all(attrs == {} for _, attrs in got))

        lines = log_lines(err)
        self.assertEqual(lines[0], ("INFO", "sending files from s3://data/logs/ in us-east-1 to processed in us-east-1"))
        m = self.summary(err)
        total = sum(len(v) for v in objects.values())
        self.assertEqual((m.group(1), m.group(2), m.group(3), m.group(4)),
                         (str(len(objects)), f"{total / 1048576:.2f}", "processed", "us-east-1"))

    def test_limit(self):
        for i in range(25):
            self.moto.put_object("data", f"logs/t/{i:02d}.json", b"abc")
        # S3 goes through a recording proxy, to count the listing requests.
        proxy = RecordingProxy(self.moto.port).start()
        self.addCleanup(proxy.stop)
        status, _, err = run("-interactive=false", "-topic", "processed", "-s3path", "s3://data/logs",
                             "-limit", "10",
                             env=self.moto.env(AWS_REGION="us-east-1", AWS_ENDPOINT_URL_S3=proxy.url))
        self.assertEqual(status, 0, err)
        listings = [r for r in proxy.find(method="GET") if "list-type=2" in r["path"]]
        self.assertEqual(len(listings), 1)
        self.assertEqual(log_lines(err)[0][1],
                         "sending 10 files from s3://data/logs in us-east-1 to processed in us-east-1")
        self.assertEqual(self.summary(err).group(1), "10")
        self.assertEqual(len(self.moto.receive_messages(self.queue, expect=11, timeout=3)), 10)

    def test_empty_prefix(self):
        status, _, err = self.volrun("-s3path", "s3://data/nothing/")
        self.assertEqual(status, 0, err)
        m = self.summary(err)
        self.assertEqual((m.group(1), m.group(2)), ("0", "0.00"))

    def test_missing_topic_is_fatal(self):
        self.moto.put_object("data", "logs/t/a.json", b"abc")
        status, _, err = run("-interactive=false", "-topic", "no-such-topic", "-s3path", "s3://data/logs/",
                             env=self.moto.env(AWS_REGION="us-east-1"))
        self.assertEqual(status, 1)
        level, message = log_lines(err)[-1]
        self.assertEqual(level, "FATAL")
        self.assertTrue(message.startswith("failed to publish &sns.PublishInput{Message:"), message)
        self.assertIn(f'TopicArn:"arn:aws:sns:us-east-1:{ACCOUNT}:no-such-topic"', message)

    def test_path_errors(self):
        cases = [
            ("gs://data/p", "not s3 protocol (expecting s3://): gs://data/p,"),
            ("s3:///p", "failed to find bucket region for provided path s3:///p: "),
            ("s3://da ta/p", "failed to find bucket region for provided path s3://da ta/p: parse "),
        ]
        for path, start in cases:
            status, _, err = self.volrun("-s3path", path)
            self.assertEqual(status, 1, path)
            level, message = log_lines(err)[-1]
            self.assertEqual(level, "FATAL")
            self.assertTrue(message.startswith(start), (path, message))

    def test_attributes_refused_before_publishing(self):
        self.moto.put_object("data", "logs/t/a.json", b"abc")
        status, _, err = self.volrun("-s3path", "s3://data/logs/", "-attributes")
        self.assertEqual(status, 1)
        self.assertEqual(log_lines(err)[-1][0], "FATAL")
        self.assertEqual(self.moto.receive_messages(self.queue, expect=1, timeout=2), [])

    def test_rate_is_never_exceeded(self):
        s3 = self.moto.client("s3")
        for i in range(300):
            s3.put_object(Bucket="data", Key=f"logs/r/{i:03d}", Body=b"r")
        start = time.monotonic()
        status, _, err = self.volrun("-s3path", "s3://data/logs/r/", "-rate", "100", timeout=120)
        elapsed = time.monotonic() - start
        self.assertEqual(status, 0, err)
        self.assertEqual(self.summary(err).group(1), "300")
        # The first token is free, then one every 10 ms: 2.99 s at the least.
        self.assertGreaterEqual(elapsed, 2.99)

    def test_interrupt_reports_and_exits(self):
        s3 = self.moto.client("s3")
        for i in range(40):
            s3.put_object(Bucket="data", Key=f"logs/s/{i:02d}", Body=b"s")
        proc = subprocess.Popen([BIN, "-interactive=false", "-topic", "processed", "-s3path",
                                 "s3://data/logs/s/", "-rate", "4"],
                                env=self.moto.env(AWS_REGION="us-east-1"),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        time.sleep(2.5)
        proc.send_signal(signal.SIGINT)
        out, err = proc.communicate(timeout=30)
        self.assertEqual(proc.returncode, 1)
        level, message = log_lines(err)[-1]
        self.assertEqual(level, "FATAL")
        m = re.match(r"^caught interrupt, sent (\d+) files to processed in (\S+)$", message)
        self.assertIsNotNone(m, message)
        self.assertGreater(int(m.group(1)), 0)
        self.assertLess(int(m.group(1)), 40)


if __name__ == "__main__":
    import unittest
    unittest.main()
