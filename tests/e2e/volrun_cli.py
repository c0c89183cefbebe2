"""Running the built volrun binary in the end-to-end tests."""
import os
import re
import subprocess

BIN = os.environ.get("VOLRUN_BIN", "volrun")

# One log line: local time, tab, coloured level, tab, message, newline.
LOG_LINE = re.compile(r"^(\d\d):(\d\d):(\d\d)\t\x1b\[(\d+)m([A-Z]+)\x1b\[0m\t(.*)$", re.S)


def usage_text():
    """The usage listing, byte for byte, as the command must print it."""
    entries = [
        ("account string", "The AWS AccountID of the S3 bucket and SNS topic(optional, defaults to session account)"),
        ("attributes", "If true, add SNS attributes that would enable the rule engine and datacatalog updater to receive events."),
        ("debug", "Enable debug logging"),
        ("interactive", "If true, prompt for required flags if not set (default true)"),
        ("limit uint", "If non-zero, then limit the number of files to this number."),
        ("rate uint", "The number of notifications to send per second (default 100)"),
        ("region string", "The Harlune AWS region (optional, defaults to session env vars) where the topic exists."),
        ("s3path string", "The s3 path to list (e.g., s3://<bucket>/<prefix>)."),
        ("topic string", 'The name of the log processor topic to send notifications. (default "harlune-processed-data-notifications")'),
    ]
    name = os.path.basename(BIN)
    text = f"{name} lists s3 objects and posts s3 notifications to log processor sns topic\nUsage:\n"
    for head, usage in entries:
        text += f"  -{head}\n    \t{usage}\n"
    return text.encode()


def isolated_env(**extra):
    """An environment with no AWS configuration of the machine's leaking in."""
    env = {k: v for k, v in os.environ.items() if not k.startswith(("AWS_", "FIPS_", "FEDRAMP_", "DD_"))}
    env.update({
        "AWS_CONFIG_FILE": os.devnull,
        "AWS_SHARED_CREDENTIALS_FILE": os.devnull,
        "AWS_EC2_METADATA_DISABLED": "true",
    })
    env.update({k: str(v) for k, v in extra.items()})
    return env


def run(*args, stdin=b"", env=None, timeout=60):
    """Runs volrun; returns (status, stdout bytes, stderr bytes)."""
    p = subprocess.run([BIN, *args], input=stdin, capture_output=True,
                       env=env if env is not None else isolated_env(), timeout=timeout)
    return p.returncode, p.stdout, p.stderr


def log_lines(stderr):
    """Splits standard error into parsed log lines (level, message)."""
    out = []
    for chunk in stderr.decode().split("\n")[:-1]:
        m = LOG_LINE.match(chunk)
        if m:
            out.append((m.group(5), m.group(6)))
    return out
