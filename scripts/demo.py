"""The demo: volrun's main job against a local AWS emulator (moto server).

Starts moto on loopback, makes a bucket in the data-lake layout
(logs/<table>/...), a topic and an SQS queue subscribed to it, runs volrun,
then shows what arrived on the queue."""
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from moto_harness import MotoServer  # noqa: E402

volrun = sys.argv[1]
OBJECTS = {
    "logs/aws_cloudtrail/year=2024/month=01/day=01/hour=00/events-0001.json.gz": 18_304,
    "logs/aws_cloudtrail/year=2024/month=01/day=01/hour=01/events-0002.json.gz": 22_911,
    "logs/aws_s3serveraccess/year=2024/month=01/day=01/hour=00/access-0001.log": 4_096,
    "logs/okta_systemlog/year=2024/month=01/day=01/hour=00/okta & friends.json": 777,
}

moto = MotoServer().start()
try:
    moto.create_bucket("demo-datalake", "eu-west-1")
    for key, size in OBJECTS.items():
        moto.put_object("demo-datalake", key, b"x" * size, region="eu-west-1")
    moto.put_object("demo-datalake", "logs/aws_cloudtrail/year=2024/", b"", region="eu-west-1")
    _, queue = moto.create_topic_with_queue("harlune-processed-data-notifications")

    print(f"== moto server on {moto.url}: bucket demo-datalake (eu-west-1) holds "
          f"{len(OBJECTS)} objects and one empty folder placeholder")
    command = [volrun, "-s3path", "s3://demo-datalake/logs/", "-rate", "20"]
    print("== $ " + " ".join(command))
    sys.stdout.flush()
    status = subprocess.run(command, env=moto.env(AWS_REGION="us-east-1"), stdin=subprocess.DEVNULL).returncode
    if status != 0:
        sys.exit(f"volrun ended with status {status}")

    messages = moto.receive_messages(queue, expect=len(OBJECTS) + 1, timeout=5)
    print(f"== {len(messages)} notifications arrived on the queue subscribed to the topic:")
    for body, _ in sorted(messages):
        record = json.loads(body)["Records"][0]
        obj = record["s3"]["object"]
        print(f"  {record['eventName']}  s3://{record['s3']['bucket']['name']}/{obj['key']}  ({obj['size']} bytes)")
    print("== one message body, as the log processor receives it:")
    print(sorted(messages)[0][0])
finally:
    moto.stop()
