"""The command line: usage, parsing errors, validation, prompts, log lines."""
import datetime
import os
import unittest

from volrun_cli import LOG_LINE, isolated_env, log_lines, run, usage_text


class UsageAndParsing(unittest.TestCase):
    def test_help_prints_usage_and_succeeds(self):
        for flag in ("-h", "-help", "--help"):
            status, out, err = run(flag)
            self.assertEqual((status, out, err), (0, b"", usage_text()), flag)

    def test_parse_errors_name_the_problem_then_usage(self):
        cases = [
            (["-foo"], "flag provided but not defined: -foo"),
            (["-rate", "abc"], 'invalid value "abc" for flag -rate: parse error'),
            (["-rate", "-1"], 'invalid value "-1" for flag -rate: parse error'),
            (["-rate", "99999999999999999999"],
             'invalid value "99999999999999999999" for flag -rate: value out of range'),
            (["-s3path"], "flag needs an argument: -s3path"),
            (["-debug=maybe"], 'invalid boolean value "maybe" for -debug: parse error'),
        ]
        for args, line in cases:
            status, out, err = run(*args)
            self.assertEqual(status, 2, args)
            self.assertEqual(out, b"", args)
            self.assertEqual(err, line.encode() + b"\n" + usage_text(), args)


class Validation(unittest.TestCase):
    def check(self, args, message):
        status, out, err = run(*args)
        self.assertEqual(status, 254, args)
        self.assertEqual(out, message.encode() + b"\n", args)
        self.assertEqual(err, usage_text(), args)

    def test_missing_path(self):
        self.check(["-interactive=false"], "-s3path not set")

    def test_explicitly_empty_topic(self):
        self.check(["-interactive=false", "-s3path", "s3://b/p", "-topic="], "-topic not set")

    def test_zero_rate(self):
        self.check(["-interactive=false", "-s3path", "s3://b/p", "-rate", "0"],
                   "-rate must be greater than 0")


class Prompts(unittest.TestCase):
    PATH_PROMPT = b"Please enter the s3 path to read from (e.g., s3://<bucket>/<prefix>): "
    TOPIC_PROMPT = b"Please enter topic name to write to: "

    def test_answer_is_trimmed(self):
        # Nothing listens on port 1: the bucket-region lookup fails at once and
        # its fatal line shows the path as it was taken.
        env = isolated_env(AWS_REGION="us-east-1", AWS_ENDPOINT_URL="http://127.0.0.1:1")
        status, out, err = run("-topic", "t", "-account", "1", stdin=b"  s3://bucket/prefix\r\n", env=env)
        self.assertEqual(out, self.PATH_PROMPT)
        self.assertEqual(status, 1)
        self.assertIn("failed to find bucket region for provided path s3://bucket/prefix: ", err.decode())

    def test_blank_answer_asks_again(self):
        status, out, _ = run("-topic", "t", stdin=b"\n   \ns3://b/p\n")
        blank = b"input is blank, please try again\n"
        self.assertEqual(out, self.PATH_PROMPT + blank + self.PATH_PROMPT + blank + self.PATH_PROMPT)
        self.assertEqual(status, 1)

    def test_empty_topic_is_prompted_for(self):
        status, out, _ = run("-s3path", "s3://b/p", "-topic=", stdin=b"my-topic\n")
        self.assertEqual(out, self.TOPIC_PROMPT)

    def test_both_prompts_from_one_piped_block(self):
        _, out, _ = run("-topic=", stdin=b"s3://b/p\nmy-topic\n")
        self.assertEqual(out, self.PATH_PROMPT + self.TOPIC_PROMPT)

    def test_closed_input_ends_the_run(self):
        status, out, err = run("-topic=", stdin=b"s3://b/p\n", timeout=20)
        self.assertEqual(status, 1)
        self.assertEqual(out, self.PATH_PROMPT + self.TOPIC_PROMPT + b"read string failed: EOF\n")
        self.assertEqual(log_lines(err), [("FATAL", "failed to read -topic from standard input: EOF")])


class LogLines(unittest.TestCase):
    def test_fatal_line_is_exact_and_in_local_time(self):
        env = isolated_env(TZ="Asia/Kolkata")
        before = datetime.datetime.now(datetime.timezone(datetime.timedelta(hours=5, minutes=30)))
        status, _, err = run("-topic=", env=env)  # standard input is empty: fatal at once
        after = datetime.datetime.now(datetime.timezone(datetime.timedelta(hours=5, minutes=30)))
        self.assertEqual(status, 1)
        m = LOG_LINE.match(err.decode())
        self.assertIsNotNone(m, err)
        self.assertEqual((m.group(4), m.group(5)), ("31", "FATAL"))
        self.assertTrue(err.endswith(b"failed to read -s3path from standard input: EOF\n"), err)
        stamp = err[:8].decode()
        allowed = {t.strftime("%H:%M:%S") for t in (before, after)}
        allowed |= {(before + datetime.timedelta(seconds=1)).strftime("%H:%M:%S")}
        self.assertIn(stamp, allowed)


if __name__ == "__main__":
    unittest.main()
