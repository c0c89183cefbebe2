#!/usr/bin/env python3
"""Whole-run benchmarks of volrun against the loopback AWS stand-in (fake_aws).

  bench/pipeline.py BUILD_DIR [rate|cpu|memory ...]

rate    achieved publishing rate for -rate 100 ... 5000 (aim: within 1 %)
cpu     CPU seconds per 10 000 notifications, volrun beside a boto3 script
        doing the same listing and publishing against the same endpoint
memory  peak resident memory of a 100 000-object run against a 1 000-object run
"""
import json
import os
import resource
import subprocess
import sys
import textwrap
import time

BUILD = sys.argv[1] if len(sys.argv) > 1 else "build/release"
VOLRUN = os.path.join(BUILD, "src/volrun/volrun")
FAKE = os.path.join(BUILD, "bench/fake_aws")


class Endpoint:
    def __init__(self, objects):
        self.proc = subprocess.Popen([FAKE, "--objects", str(objects)], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True)
        self.port = int(self.proc.stdout.readline())
        self.url = f"http://127.0.0.1:{self.port}"

    def close(self):
        self.proc.stdin.close()
        stats = json.loads(self.proc.stdout.readline())
        self.proc.wait()
        return stats


def env_for(url):
    env = {k: v for k, v in os.environ.items() if not k.startswith("AWS_")}
    env.update(AWS_ENDPOINT_URL=url, AWS_ACCESS_KEY_ID="AKIDBENCH", AWS_SECRET_ACCESS_KEY="bench-secret",
               AWS_REGION="us-east-1", AWS_EC2_METADATA_DISABLED="true",
               AWS_CONFIG_FILE=os.devnull, AWS_SHARED_CREDENTIALS_FILE=os.devnull)
    return env


def run_measured(argv, env):
    """Runs a command; returns (status, user+sys CPU seconds, max RSS KiB, wall seconds)."""
    start = time.monotonic()
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.monotonic() - start
    err = proc.stderr.read()
    proc.stderr.close()
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{argv[0]} failed: {err.decode(errors='replace')[-2000:]}")
    return usage.ru_utime + usage.ru_stime, usage.ru_maxrss, wall


def volrun(url, objects, rate):
    return run_measured([VOLRUN, "-interactive=false", "-s3path", "s3://bench/logs/", "-topic", "bench",
                         "-rate", str(rate), "-limit", str(objects)], env_for(url))


def bench_rate():
    print("rate: target/s  objects  achieved/s  error")
    for rate in (100, 500, 1000, 2000, 5000):
        objects = rate * 3
        ep = Endpoint(objects)
        volrun(ep.url, objects, rate)
        stats = ep.close()
        span = (stats["last_ns"] - stats["first_ns"]) / 1e9
        achieved = (stats["publishes"] - 1) / span if span > 0 else float("inf")
        print(f"      {rate:8d}  {objects:7d}  {achieved:10.1f}  {100 * (achieved - rate) / rate:+.2f}%")


BOTO3 = textwrap.dedent("""
    import json, sys, boto3
    url, n = sys.argv[1], int(sys.argv[2])
    s3 = boto3.client("s3", endpoint_url=url, region_name="us-east-1")
    sns = boto3.client("sns", endpoint_url=url, region_name="us-east-1")
    arn = "arn:aws:sns:us-east-1:123456789012:bench"
    sent = 0
    for page in s3.get_paginator("list_objects_v2").paginate(Bucket="bench", Prefix="logs/"):
        for obj in page.get("Contents", []):
            if obj["Size"] <= 0:
                continue
            record = {"eventVersion": "2.0", "eventSource": "aws:s3", "eventName": "ObjectCreated:Put",
                      "s3": {"bucket": {"name": "bench"}, "object": {"key": obj["Key"], "size": obj["Size"]}}}
            sns.publish(TopicArn=arn, Message=json.dumps({"Records": [record]}))
            sent += 1
            if sent == n:
                sys.exit(0)
""")


def bench_cpu():
    n = 10000
    ep = Endpoint(n)
    cpu_v, _, wall_v = volrun(ep.url, n, 1_000_000)
    ep.close()
    python = os.environ.get("VOLRUN_PYTHON", "python3")
    ep = Endpoint(n)
    cpu_b, _, wall_b = run_measured([python, "-c", BOTO3, ep.url, str(n)], env_for(ep.url))
    ep.close()
    print(f"cpu: per {n} notifications: volrun {cpu_v:.3f} s CPU ({wall_v:.2f} s wall), "
          f"boto3 {cpu_b:.3f} s CPU ({wall_b:.2f} s wall); volrun/boto3 = {cpu_v / cpu_b:.3f}")


def bench_memory():
    rss = {}
    for n in (1000, 100000):
        ep = Endpoint(n)
        _, rss[n], _ = volrun(ep.url, n, 1_000_000_000)
        ep.close()
    print(f"memory: peak RSS 1 000 objects {rss[1000] / 1024:.1f} MiB, 100 000 objects "
          f"{rss[100000] / 1024:.1f} MiB, difference {(rss[100000] - rss[1000]) / 1024:.2f} MiB")


if __name__ == "__main__":
    which = sys.argv[2:] or ["rate", "cpu", "memory"]
    for name in which:
        {"rate": bench_rate, "cpu": bench_cpu, "memory": bench_memory}[name]()
