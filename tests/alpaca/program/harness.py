"""Starting zorvi-alpaca (and zorvi-sim) for the suite, and talking to it as an Alpaca client.

Every server listens on 127.0.0.1 with a port the kernel picks and no discovery unless a test
asks for it, and keeps its settings in a folder of its own, so tests run side by side.
"""

import os
import queue
import re
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.parse

import requests

ALPACA = os.environ.get("ZORVI_ALPACA", "zorvi-alpaca")
SIM = os.environ.get("ZORVI_SIM", "zorvi-sim")
# Every wait in the suite is bounded by this, scaled for a slow or busy machine.
PATIENCE = float(os.environ.get("ZORVI_TEST_PATIENCE", "1.0"))

DRIVER = {
    "UnitSilent": 0x500, "UnitRefused": 0x501, "UnitNoise": 0x502, "PortBusy": 0x503,
    "PortMissing": 0x504, "PortGone": 0x505, "StopUnconfirmed": 0x506, "SlewMissed": 0x507,
    "StateTooOld": 0x508, "StateUnknown": 0x509, "MotionTimedOut": 0x50B,
}
# A server already running, set by attach(): every Server then talks to it instead of starting one.
attached_url = None


def attach(url):
    """Points every Server of the run at the server at `url` (http://HOST:PORT), which the caller
    started and stops; the options a test would start its own with are then not applied."""
    global attached_url
    attached_url = url.rstrip("/")


NOT_CONNECTED = 0x407
INVALID_VALUE = 0x401
NOT_IMPLEMENTED = 0x400


class Lines:
    """A pipe of a child read line by line in the background, so a test can wait for a line."""

    def __init__(self, stream, keep=None):
        self.lines = queue.Queue()
        self.seen = []
        self.keep = keep
        self.thread = threading.Thread(target=self._read, args=(stream,), daemon=True)
        self.thread.start()

    def _read(self, stream):
        for line in iter(stream.readline, ""):
            line = line.rstrip("\n")
            self.seen.append(line)
            if self.keep is None or self.keep(line):
                self.lines.put(line)
        self.lines.put(None)

    def wait_for(self, pattern, timeout=10.0):
        deadline = time.monotonic() + timeout * PATIENCE
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"no line matching {pattern!r} in {timeout} s; seen: {self.seen[-20:]}")
            try:
                line = self.lines.get(timeout=left)
            except queue.Empty:
                continue
            if line is None:
                raise AssertionError(f"the stream ended before a line matching {pattern!r}; seen: {self.seen[-20:]}")
            match = re.search(pattern, line)
            if match:
                return match


class Sim:
    """zorvi-sim on a pseudo-terminal or a TCP port, with its control lines on standard input."""

    def __init__(self, *options, tcp=False, time_scale=10):
        args = [SIM, "--time-scale", str(time_scale), *options]
        if tcp:
            args += ["--listen", "127.0.0.1:0"]
        self.process = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True, bufsize=1)
        self.out = Lines(self.process.stdout)
        self.err = Lines(self.process.stderr)
        self.port = self.out.wait_for(r"^(/dev/\S+|tcp://\S+)$").group(1)

    def control(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def stop(self):
        if self.process is None:
            self.http.close()
            return
        if self.process.poll() is None:
            self.process.stdin.close()
            self.process.terminate()
            self.process.wait(timeout=10)
        self.process.stdout.close()
        self.process.stderr.close()


class Server:
    """zorvi-alpaca with the given options, serving until stop()."""

    def __init__(self, *options, config=None, listen="127.0.0.1:0", discovery=0, env=None):
        self.http = requests.Session()
        self.transaction = 0
        if attached_url:
            self.process = None
            self.base = attached_url
            self.port = urllib.parse.urlsplit(attached_url).port
            return
        self.folder = tempfile.mkdtemp(prefix="zorvi-alpaca-test-")
        self.config = config or os.path.join(self.folder, "ZorviDome.ini")
        args = [ALPACA, "--listen", listen, "--discovery", str(discovery), "--config", self.config, *options]
        environment = dict(os.environ, **(env or {}))
        self.process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                        bufsize=1, env=environment)
        self.out = Lines(self.process.stdout)
        self.err = Lines(self.process.stderr)
        match = self.out.wait_for(r"^alpaca server on http://(\S+):(\d+)$", timeout=20)
        self.base = f"http://{match.group(1)}:{match.group(2)}"
        self.port = int(match.group(2))

    def url(self, member):
        return f"{self.base}/api/v1/dome/0/{member}"

    def get(self, member, session=None):
        self.transaction += 1
        answer = (session or self.http).get(self.url(member),
                                             params={"ClientID": 7, "ClientTransactionID": self.transaction},
                                             timeout=10 * PATIENCE)
        answer.raise_for_status()
        return answer.json()

    def value(self, member):
        body = self.get(member)
        if body["ErrorNumber"] != 0:
            raise AssertionError(f"GET {member}: error 0x{body['ErrorNumber']:X}: {body['ErrorMessage']}")
        return body["Value"]

    def put(self, member, timeout=20, **params):
        self.transaction += 1
        form = {"ClientID": "7", "ClientTransactionID": str(self.transaction)}
        form.update({k: str(v) for k, v in params.items()})
        answer = self.http.put(self.url(member), data=form, timeout=timeout * PATIENCE)
        answer.raise_for_status()
        return answer.json()

    def ok(self, member, **params):
        body = self.put(member, **params)
        if body["ErrorNumber"] != 0:
            raise AssertionError(f"PUT {member}: error 0x{body['ErrorNumber']:X}: {body['ErrorMessage']}")
        return body

    def connect(self):
        self.ok("connected", Connected="True")

    def wait_until(self, condition, timeout=15.0, period=0.05, what="the condition"):
        deadline = time.monotonic() + timeout * PATIENCE
        last = None
        while time.monotonic() < deadline:
            last = condition()
            if last:
                return last
            time.sleep(period)
        raise AssertionError(f"{what} did not come within {timeout} s (last: {last})")

    def wait_standing(self, timeout=20.0):
        self.wait_until(lambda: not self.value("slewing"), timeout=timeout, what="the dome standing")

    def wait_error(self, member, number, timeout=15.0):
        def seen():
            body = self.get(member)
            return body if body["ErrorNumber"] == number else None
        return self.wait_until(seen, timeout=timeout, period=0.1, what=f"error 0x{number:X} on {member}")

    def signal(self, number=signal.SIGTERM):
        self.process.send_signal(number)
        status = self.process.wait(timeout=20 * PATIENCE)
        self.out.thread.join(timeout=5)
        self.err.thread.join(timeout=5)
        return status

    def stop(self):
        if self.process is None:
            self.http.close()
            return
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=20 * PATIENCE)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.http.close()
        self.process.stdout.close()
        self.process.stderr.close()
        shutil.rmtree(self.folder, ignore_errors=True)


class ServerCase(unittest.TestCase):
    """A test with the servers and simulators it started stopped after it, whatever happened."""

    def start_server(self, *options, **keywords):
        server = Server(*options, **keywords)
        self.addCleanup(server.stop)
        return server

    def start_sim(self, *options, **keywords):
        sim = Sim(*options, **keywords)
        self.addCleanup(sim.stop)
        return sim

    def assertError(self, body, name_or_number, words=None):
        number = DRIVER.get(name_or_number, name_or_number)
        self.assertEqual(body["ErrorNumber"], number, body["ErrorMessage"])
        self.assertNotIn("Value", body)
        if words:
            self.assertIn(words, body["ErrorMessage"])
