"""Every dome member of zorvi-alpaca against the simulated unit at ten times real time."""

import sys
import threading
import time
import unittest

import harness
from harness import INVALID_VALUE, NOT_CONNECTED, NOT_IMPLEMENTED, ServerCase

# What every build of the server must do, a Windows one under wine too, run against a server
# already serving: python3 test_dome.py --core http://HOST:PORT. That server has just started
# (not connected yet) with --simulate --time-scale 10, as the suite's own are.
CORE = (
    "Connection.test_not_connected_at_start_then_connect_and_disconnect_in_the_background",
    "DomeMembers.test_slews_show_slewing_at_once_and_arrive_including_across_north",
    "DomeMembers.test_abort_mid_slew_stops_the_dome_where_it_is",
    "DomeMembers.test_shutter_opens_and_closes_with_slewing_true_while_it_moves",
)


class DomeMembers(ServerCase):
    @classmethod
    def setUpClass(cls):
        # One server for the members' main paths: each test leaves the dome standing.
        from harness import Server
        cls.server = Server("--simulate", "--time-scale", "10")

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def setUp(self):
        s = self.server
        if not s.value("connected"):
            s.connect()
        s.wait_standing()

    def test_capabilities_are_true_where_they_work(self):
        s = self.server
        expected = {"canfindhome": True, "canpark": True, "cansetazimuth": True, "cansetpark": True,
                    "cansetshutter": True, "cansyncazimuth": True, "cansetaltitude": False, "canslave": False}
        self.assertEqual({name: s.value(name) for name in expected}, expected)
        self.assertError(s.get("altitude"), NOT_IMPLEMENTED)
        self.assertEqual(s.value("interfaceversion"), 3)
        self.assertTrue(s.value("name"))

    def test_slews_show_slewing_at_once_and_arrive_including_across_north(self):
        s = self.server
        for target in (350.0, 10.0, 200.0):  # 350 to 10 crosses north the short way
            s.ok("slewtoazimuth", Azimuth=target)
            # The very next read already shows the motion.
            self.assertTrue(s.value("slewing"))
            s.wait_standing()
            azimuth = s.value("azimuth")
            self.assertLessEqual(min(abs(azimuth - target), 360 - abs(azimuth - target)), 1.0)
            self.assertFalse(s.value("athome"))
            self.assertFalse(s.value("atpark"))

    def test_out_of_range_azimuths_are_refused(self):
        s = self.server
        before = s.value("azimuth")
        for bad in ("360", "-0.5", "nan", "inf", "1e999"):
            self.assertError(s.put("slewtoazimuth", Azimuth=bad), INVALID_VALUE)
            self.assertError(s.put("synctoazimuth", Azimuth=bad), INVALID_VALUE)
        self.assertFalse(s.value("slewing"))
        self.assertAlmostEqual(s.value("azimuth"), before, delta=0.1)

    def test_abort_mid_slew_stops_the_dome_where_it_is(self):
        s = self.server
        s.ok("slewtoazimuth", Azimuth=0)
        s.wait_standing()
        s.ok("slewtoazimuth", Azimuth=170)
        s.wait_until(lambda: s.value("azimuth") > 20, what="the dome turning")
        s.ok("abortslew")
        self.assertFalse(s.value("slewing"))
        stopped = s.value("azimuth")
        self.assertLess(stopped, 165)
        time.sleep(0.5)
        self.assertAlmostEqual(s.value("azimuth"), stopped, delta=1.0)

    def test_sync_declares_the_azimuth(self):
        s = self.server
        s.ok("synctoazimuth", Azimuth=123.4)
        self.assertAlmostEqual(s.value("azimuth"), 123.4, delta=0.05)
        s.ok("synctoazimuth", Azimuth=0)

    def test_shutter_opens_and_closes_with_slewing_true_while_it_moves(self):
        s = self.server
        s.ok("openshutter")
        self.assertEqual(s.value("shutterstatus"), 2)  # opening
        self.assertTrue(s.value("slewing"))
        s.wait_standing()
        self.assertEqual(s.value("shutterstatus"), 0)
        s.ok("closeshutter")
        self.assertEqual(s.value("shutterstatus"), 3)
        self.assertTrue(s.value("slewing"))
        s.wait_standing()
        self.assertEqual(s.value("shutterstatus"), 1)

    def test_park_then_atpark_until_a_rotation_away(self):
        s = self.server
        s.ok("slewtoazimuth", Azimuth=90)
        s.wait_standing()
        s.ok("park")
        self.assertTrue(s.value("slewing"))
        self.assertFalse(s.value("atpark"))
        s.wait_standing(timeout=30)
        self.assertTrue(s.value("atpark"))
        self.assertEqual(s.value("shutterstatus"), 1)  # the unit closes the shutter to park
        s.ok("slewtoazimuth", Azimuth=100)
        self.assertFalse(s.value("atpark"))
        s.wait_standing()

    def test_find_home_then_athome_until_a_rotation_away(self):
        s = self.server
        s.ok("slewtoazimuth", Azimuth=40)
        s.wait_standing()
        s.ok("findhome")
        self.assertTrue(s.value("slewing"))
        s.wait_standing()
        self.assertTrue(s.value("athome"))
        s.ok("slewtoazimuth", Azimuth=60)
        self.assertFalse(s.value("athome"))
        s.wait_standing()
        self.assertFalse(s.value("athome"))

    def test_setpark_then_park_ends_there(self):
        s = self.server
        s.ok("slewtoazimuth", Azimuth=250)
        s.wait_standing()
        s.ok("setpark")
        s.ok("slewtoazimuth", Azimuth=200)
        s.wait_standing()
        s.ok("park")
        s.wait_standing(timeout=30)
        self.assertTrue(s.value("atpark"))
        self.assertAlmostEqual(s.value("azimuth"), 250, delta=1.0)
        setup = s.http.get(s.base + "/setup", timeout=10).text
        self.assertRegex(setup, r'name="ParkAzimuth" value="250(\.0)?"')

    def test_devicestate_is_one_read(self):
        s = self.server
        items = {item["Name"]: item["Value"] for item in s.value("devicestate")}
        self.assertEqual(set(items), {"AtHome", "AtPark", "Azimuth", "ShutterStatus", "Slewing", "TimeStamp"})
        self.assertRegex(items["TimeStamp"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$")

    def test_eight_clients_reading_while_one_slews(self):
        s = self.server
        failures = []

        def reader():
            from requests import Session
            session = Session()
            for _ in range(40):
                body = s.get("azimuth", session=session)
                if body["ErrorNumber"] != 0:
                    failures.append(body)

        threads = [threading.Thread(target=reader) for _ in range(8)]
        for thread in threads:
            thread.start()
        s.ok("slewtoazimuth", Azimuth=(s.value("azimuth") + 90) % 360)
        for thread in threads:
            thread.join()
        s.wait_standing()
        self.assertEqual(failures, [])


class Connection(ServerCase):
    def start_turning(self):
        """A connected server on the simulated unit, its dome on its way to 180."""
        s = self.start_server("--simulate")
        s.connect()
        s.ok("slewtoazimuth", Azimuth=180)
        s.wait_until(lambda: s.value("azimuth") > 10, what="the dome turning")
        return s

    def test_not_connected_at_start_then_connect_and_disconnect_in_the_background(self):
        s = self.start_server("--simulate")
        self.assertFalse(s.value("connected"))
        self.assertError(s.get("azimuth"), NOT_CONNECTED)
        s.ok("connect")
        s.wait_until(lambda: not s.value("connecting"), what="the connect to end")
        self.assertTrue(s.value("connected"))
        s.ok("disconnect")
        s.wait_until(lambda: not s.value("connecting"), what="the disconnect to end")
        self.assertFalse(s.value("connected"))

    def test_disconnect_mid_slew_stops_the_motion_first(self):
        s = self.start_turning()
        s.ok("connected", Connected="False")
        s.err.wait_for(r"cancelled by the disconnect")
        s.err.wait_for(r"stopped at azimuth (\d+\.\d)")
        s.connect()
        stopped = s.value("azimuth")
        self.assertLess(stopped, 170)
        self.assertFalse(s.value("slewing"))

    def test_sigterm_mid_slew_stops_the_dome_and_ends_cleanly(self):
        s = self.start_turning()
        self.assertEqual(s.signal(), 0)
        s.err.wait_for(r"SIGTERM: stopping")
        s.err.wait_for(r"stopped at azimuth")



class ParkStateFromTheUnit(ServerCase):
    """A dome parked by another host, or standing at its park when the server starts, is the
    unit's to know: AtPark says it from the first read after Connect."""

    def test_atpark_at_connect_is_what_the_unit_says(self):
        for start, parked in ((120, True), (40, False)):
            with self.subTest(start=start):
                sim = self.start_sim("--start", str(start), "--park", "120")
                s = self.start_server("--port", sim.port)
                s.connect()
                self.assertIs(s.value("atpark"), parked)
                self.assertAlmostEqual(s.value("azimuth"), start, delta=0.1)

    def test_a_park_by_an_earlier_host_is_atpark_until_a_rotation_away(self):
        sim = self.start_sim("--park", "60")
        first = self.start_server("--port", sim.port)
        first.connect()
        first.ok("park")
        first.wait_standing(timeout=30)
        self.assertTrue(first.value("atpark"))
        first.stop()

        s = self.start_server("--port", sim.port)
        s.connect()
        self.assertTrue(s.value("atpark"))
        s.err.wait_for(r"linked to the unit on \S+, parked")
        s.ok("slewtoazimuth", Azimuth=90)
        self.assertFalse(s.value("atpark"))
        s.wait_standing()
        self.assertFalse(s.value("atpark"))

if __name__ == "__main__":
    if sys.argv[1:2] == ["--core"]:
        if len(sys.argv) != 3:
            sys.exit("usage: test_dome.py --core http://HOST:PORT")
        harness.attach(sys.argv[2])
        unittest.main(argv=[sys.argv[0], "-v", *CORE])
    else:
        unittest.main()
