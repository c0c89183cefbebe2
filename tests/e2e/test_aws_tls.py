"""TLS is verified: a loopback HTTPS endpoint with a self-signed certificate is
refused, and accepted once AWS_CA_BUNDLE names that certificate."""
import http.server
import os
import re
import shutil
import ssl
import subprocess
import tempfile
import threading
import unittest

from volrun_cli import isolated_env, run

IDENTITY = (b"<GetCallerIdentityResponse><GetCallerIdentityResult><Account>123456789012</Account>"
            b"<Arn>arn:aws:iam::123456789012:user/u</Arn><UserId>AIDA</UserId></GetCallerIdentityResult>"
            b"</GetCallerIdentityResponse>")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_POST(self):  # STS
        self.rfile.read(int(self.headers.get("Content-Length", 0)))
        self.send_response(200)
        self.send_header("Content-Length", str(len(IDENTITY)))
        self.end_headers()
        self.wfile.write(IDENTITY)

    def do_HEAD(self):  # S3 bucket region
        self.send_response(200)
        self.send_header("X-Amz-Bucket-Region", "eu-north-1")
        self.send_header("Content-Length", "0")
        self.end_headers()

    def log_message(self, *args):
        pass


class TlsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not shutil.which("openssl"):
            raise unittest.SkipTest("the openssl command is needed to make a certificate")
        cls.dir = tempfile.TemporaryDirectory()
        cls.cert = os.path.join(cls.dir.name, "cert.pem")
        key = os.path.join(cls.dir.name, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                        "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                        "-keyout", key, "-out", cls.cert], check=True, capture_output=True)
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(cls.cert, key)
        cls.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        cls.server.socket = ctx.wrap_socket(cls.server.socket, server_side=True)
        cls.thread = threading.Thread(target=cls.server.serve_forever, daemon=True)
        cls.thread.start()
        cls.url = f"https://127.0.0.1:{cls.server.server_address[1]}"

    @classmethod
    def tearDownClass(cls):
        cls.server.shutdown()
        cls.server.server_close()
        cls.dir.cleanup()

    def env(self, **extra):
        return isolated_env(AWS_ENDPOINT_URL=self.url, AWS_REGION="us-east-1",
                            AWS_ACCESS_KEY_ID="AKIATLSTEST", AWS_SECRET_ACCESS_KEY="s", **extra)

    def test_untrusted_certificate_is_refused(self):
        status, _, err = run("-interactive=false", "-topic", "t", "-s3path", "s3://b/p", env=self.env())
        self.assertEqual(status, 1)
        self.assertRegex(err.decode(), re.escape(
            f"failed to get caller identity: RequestError: send request failed\ncaused by: Post \"{self.url}/\": tls: "))

    def test_trusted_bundle_is_accepted(self):
        _, _, err = run("-interactive=false", "-topic", "t", "-s3path", "s3://my-bucket/p",
                        env=self.env(AWS_CA_BUNDLE=self.cert))
        self.assertIn("sending files from s3://my-bucket/p in eu-north-1 to t in us-east-1", err.decode())


if __name__ == "__main__":
    unittest.main()
