"""zorvi-alpaca against a zorvi-sim the test starts, over a pty and over TCP, with faults from
zorvi-sim's control lines: every one is an error with words, never a value or success."""

import time
import unittest

from harness import ServerCase


class Faults:
    tcp = False

    def setUp(self):
        self.sim = self.start_sim(tcp=self.tcp)
        self.s = self.start_server("--port", self.sim.port)
        self.s.connect()

    def test_silent_unit_is_unitsilent_then_reads_again(self):
        s, sim = self.s, self.sim
        self.assertTrue(s.value("azimuth") is not None)
        sim.control("silent on")
        body = s.wait_error("azimuth", 0x500, timeout=20)
        self.assertIn("did not answer", body["ErrorMessage"])
        sim.control("silent off")
        s.wait_until(lambda: s.get("azimuth")["ErrorNumber"] == 0, timeout=20, what="reads again")

    def test_noise_is_never_served_as_a_value(self):
        s, sim = self.s, self.sim
        sim.control("garbage on")
        body = s.wait_error("azimuth", 0x502)
        self.assertIn("number", body["ErrorMessage"])
        sim.control("garbage off")
        s.wait_until(lambda: s.get("azimuth")["ErrorNumber"] == 0, what="reads again")

    def test_stalled_slew_is_slewmissed_not_slewing_false_at_the_target(self):
        s, sim = self.s, self.sim
        s.ok("slewtoazimuth", Azimuth=150)
        s.wait_until(lambda: s.value("azimuth") > 20, what="the dome turning")
        sim.control("stall")
        body = s.wait_error("slewing", 0x507)
        self.assertIn("the motion to 150.0: it stands at azimuth", body["ErrorMessage"])
        # Seen by the next call, and by the state until the next command.
        self.assertEqual(s.get("azimuth")["ErrorNumber"], 0x507)
        s.ok("slewtoazimuth", Azimuth=150)
        s.wait_standing()
        self.assertAlmostEqual(s.value("azimuth"), 150, delta=1.0)

    def test_refused_stop_is_stopunconfirmed(self):
        s, sim = self.s, self.sim
        s.ok("slewtoazimuth", Azimuth=170)
        s.wait_until(lambda: s.value("azimuth") > 10, what="the dome turning")
        sim.control("refuse-stop on")
        body = s.put("abortslew")
        self.assertError(body, "StopUnconfirmed", "refused STOP")
        self.assertEqual(s.get("slewing")["ErrorNumber"], 0x506)
        sim.control("refuse-stop off")
        s.ok("abortslew")
        self.assertFalse(s.value("slewing"))

    def test_vanished_port_is_portgone(self):
        s, sim = self.s, self.sim
        sim.control("vanish")
        body = s.wait_error("azimuth", 0x505, timeout=20)
        self.assertIn("connect again", body["ErrorMessage"])
        self.assertError(s.put("slewtoazimuth", Azimuth=10), "PortGone")
        s.ok("connected", Connected="False")
        self.assertFalse(s.value("connected"))


class FaultsOverPty(Faults, ServerCase):
    tcp = False


class FaultsOverTcp(Faults, ServerCase):
    tcp = True


class PortRefused(ServerCase):
    def test_a_missing_port_is_portmissing_with_words(self):
        s = self.start_server("--port", "/dev/zorvi-no-such-port")
        body = s.put("connected", Connected="True")
        self.assertError(body, "PortMissing", "/dev/zorvi-no-such-port")
        self.assertFalse(s.value("connected"))


if __name__ == "__main__":
    unittest.main()
