"""The program around the dome: discovery, the HTTP port, the UniqueID, the signals, and the
unit's line as the one scarce resource however many clients poll."""

import json
import os
import re
import signal
import socket
import tempfile
import threading
import time
import unittest

import requests

from harness import Server, ServerCase, ALPACA

import subprocess


def free_udp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Program(ServerCase):
    def test_discovery_answers_with_the_http_port(self):
        port = free_udp_port()
        s = self.start_server("--simulate", discovery=port)
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as client:
            client.settimeout(5)
            client.sendto(b"alpacadiscovery1", ("127.0.0.1", port))
            answer, _ = client.recvfrom(1024)
        self.assertEqual(json.loads(answer), {"AlpacaPort": s.port})

    def test_a_second_server_on_the_same_port_is_refused(self):
        first = self.start_server("--simulate")
        second = subprocess.run([ALPACA, "--simulate", "--listen", f"127.0.0.1:{first.port}", "--discovery", "0",
                                 "--config", os.path.join(first.folder, "other.ini")],
                                capture_output=True, text=True, timeout=30)
        self.assertEqual(second.returncode, 4)
        self.assertIn("port busy", second.stderr)
        self.assertEqual(second.stdout, "")

    def test_the_uniqueid_survives_a_restart(self):
        folder = tempfile.mkdtemp(prefix="zorvi-alpaca-id-")
        config = os.path.join(folder, "ZorviDome.ini")

        def unique_id():
            s = Server("--simulate", config=config)
            try:
                devices = s.http.get(s.base + "/management/v1/configureddevices", timeout=10).json()["Value"]
                return devices[0]["UniqueID"]
            finally:
                s.stop()

        first = unique_id()
        self.assertRegex(first, r"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")
        self.assertEqual(unique_id(), first)

    def test_prints_one_line_on_stdout_and_ends_with_0_on_each_stop_signal(self):
        for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            s = self.start_server("--simulate")
            self.assertEqual(s.signal(number), 0)
            self.assertEqual(s.out.seen, [f"alpaca server on {s.base}"])

    def test_usage_errors_end_with_2(self):
        for arguments in (["--listen", "localhost"], ["--real", "--port", "/dev/ttyS0"], ["--poll-ms", "5"],
                          ["--real", "--time-scale", "2"], ["extra"]):
            done = subprocess.run([ALPACA, *arguments], capture_output=True, text=True, timeout=10)
            self.assertEqual(done.returncode, 2, arguments)
            self.assertIn("zorvi-alpaca:", done.stderr)


class OneLine(ServerCase):
    """The exchanges the unit sees per second do not grow with the number of clients polling."""

    WINDOW = 2.0

    def exchanges_per_second(self, s, clients):
        stop = threading.Event()
        errors = []

        def poll():
            session = requests.Session()
            while not stop.is_set():
                for member in ("azimuth", "slewing", "shutterstatus"):
                    body = s.get(member, session=session)
                    if body["ErrorNumber"] != 0:
                        errors.append(body)

        threads = [threading.Thread(target=poll) for _ in range(clients)]
        for thread in threads:
            thread.start()
        time.sleep(0.5)
        before = self.sent(s)
        time.sleep(self.WINDOW)
        count = self.sent(s) - before
        stop.set()
        for thread in threads:
            thread.join()
        self.assertEqual(errors, [])
        return count / self.WINDOW

    @staticmethod
    def sent(s):
        # Each command line the driver writes is one trace line of bytes sent.
        return sum(1 for line in list(s.err.seen) if re.match(r"^\d\d:\d\d:\d\d\.\d+ > ", line))

    def test_one_and_eight_clients_cost_the_unit_the_same(self):
        s = self.start_server("--simulate", "--trace")
        s.connect()
        one = self.exchanges_per_second(s, 1)
        eight = self.exchanges_per_second(s, 8)
        self.assertGreater(one, 0)
        # The poller's rate, 4 rounds a second, whatever the clients do.
        self.assertLess(abs(eight - one), max(2.0, 0.25 * one), (one, eight))


if __name__ == "__main__":
    unittest.main()
