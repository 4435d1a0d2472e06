#!/usr/bin/env python3
"""The setup page in a real browser: headless chromium loads it, a person's changes are typed in
and submitted, and the page that comes back must show them; a refused port shows the device's
words, and a stored value full of markup stays text.

    setup_page_browser.py SETUP_SERVER

SETUP_SERVER prints its HTTP port and serves a fake dome until its standard input closes.
chromium is driven over the DevTools protocol on a pipe (--remote-debugging-pipe), so nothing
beyond python3 and chromium is needed. Exits 77 (a skip) where chromium is not installed; set
ZORVI_CHROMIUM to use another build.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77
WAIT = 20.0


def find_chromium():
    named = os.environ.get("ZORVI_CHROMIUM")
    if named:
        return named if shutil.which(named) else None
    for name in ("chromium", "chromium-browser"):
        found = shutil.which(name)
        if found:
            return found
    return None


class Browser:
    """chromium with its DevTools protocol on fds 3 (commands in) and 4 (answers out)."""

    def __init__(self, chromium, profile):
        to_browser_r, self.to_browser = os.pipe()
        self.from_browser, from_browser_w = os.pipe()

        def wire_pipes():
            os.dup2(to_browser_r, 3)
            os.dup2(from_browser_w, 4)

        flags = ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--disable-quic", "--user-data-dir=" + profile,
                 "--remote-debugging-pipe", "--window-size=800,700"]
        # Chromium will not start as root with its sandbox; no user of the page runs it so.
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            flags.append("--no-sandbox")
        self.process = subprocess.Popen([chromium] + flags + ["about:blank"], stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        preexec_fn=wire_pipes, pass_fds=(3, 4))
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.buffer = b""
        self.next_id = 0
        self.events = []
        self.session = None

    def send(self, method, params=None, session=True):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session and self.session:
            message["sessionId"] = self.session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        return self.next_id

    def receive(self, deadline):
        while b"\0" not in self.buffer:
            if time.monotonic() > deadline:
                raise TimeoutError("chromium said nothing in time")
            chunk = os.read(self.from_browser, 65536)
            if not chunk:
                raise RuntimeError("chromium went away")
            self.buffer += chunk
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def call(self, method, params=None, session=True):
        wanted = self.send(method, params, session)
        deadline = time.monotonic() + WAIT
        while True:
            message = self.receive(deadline)
            if message.get("id") == wanted:
                if "error" in message:
                    raise RuntimeError(f"{method}: {message['error']}")
                return message.get("result", {})
            self.events.append(message)

    def wait_event(self, name):
        deadline = time.monotonic() + WAIT
        while True:
            for i, event in enumerate(self.events):
                if event.get("method") == name:
                    del self.events[: i + 1]
                    return event
            self.events.append(self.receive(deadline))

    def open_page(self, url):
        target = self.call("Target.createTarget", {"url": "about:blank"}, session=False)["targetId"]
        self.session = self.call("Target.attachToTarget", {"targetId": target, "flatten": True},
                                 session=False)["sessionId"]
        self.call("Page.enable")
        self.navigate(url)

    def navigate(self, url):
        self.events.clear()
        self.call("Page.navigate", {"url": url})
        self.wait_event("Page.loadEventFired")

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True})
        if "exceptionDetails" in result:
            raise RuntimeError(f"{expression}: {result['exceptionDetails']}")
        return result["result"].get("value")

    def submit(self, fields, event_log=None):
        """Types each field's text as a person would, sets the event-log box, presses Save and
        waits for the page that comes back."""
        script = []
        for name, text in fields.items():
            script.append(f"document.getElementById({json.dumps(name)}).value = {json.dumps(text)};")
        if event_log is not None:
            script.append(f"document.getElementById('EventLog').checked = {'true' if event_log else 'false'};")
        script.append("document.getElementById('save').click(); true")
        self.events.clear()
        self.evaluate("\n".join(script))
        self.wait_event("Page.loadEventFired")

    def screenshot(self, path):
        import base64
        data = self.call("Page.captureScreenshot", {"format": "png"})["data"]
        with open(path, "wb") as out:
            out.write(base64.b64decode(data))

    def close(self):
        try:
            self.call("Browser.close", session=False)
        except Exception:
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self.to_browser)
        os.close(self.from_browser)


def shown(browser):
    """What the page shows: each field's value and note, the box, the page's own note."""
    return browser.evaluate("""(() => {
        const note = id => { const e = document.getElementById(id); return e ? e.textContent : null; };
        return {
            port: document.getElementById('PortName').value,
            home: document.getElementById('HomeAzimuth').value,
            park: document.getElementById('ParkAzimuth').value,
            eventLog: document.getElementById('EventLog').checked,
            portNote: note('PortName-note'), homeNote: note('HomeAzimuth-note'),
            parkNote: note('ParkAzimuth-note'), eventLogNote: note('EventLog-note'),
            title: document.title, images: document.images.length,
            scripts: document.scripts.length,
        };
    })()""")


def check(condition, what, page):
    if not condition:
        raise AssertionError(f"{what}; the page shows {json.dumps(page, indent=1)}")


def run(browser, base):
    browser.open_page(base + "/setup")
    page = shown(browser)
    check(page["port"] == "/dev/ttyUSB0" and page["home"] == "0" and page["park"] == "180" and not page["eventLog"],
          "the page shows the fake dome's settings", page)

    browser.submit({"HomeAzimuth": "90.5", "ParkAzimuth": "45,5"}, event_log=True)
    page = shown(browser)
    check(page["home"] == "90.5" and page["homeNote"] == "Saved.", "a new home azimuth is stored and shown", page)
    check(page["park"] == "45.5" and page["parkNote"] == "Saved.", "a decimal comma is taken as typed", page)
    check(page["eventLog"] and page["eventLogNote"] == "Saved.", "the ticked event log is stored", page)

    browser.submit({"PortName": "/dev/busy", "HomeAzimuth": "400"})
    page = shown(browser)
    check(page["port"] == "/dev/ttyUSB0", "a refused port leaves the stored one shown", page)
    check(page["portNote"] and "port busy: in use by another program" in page["portNote"],
          "a refused port shows the device's own words", page)
    check(page["home"] == "90.5" and page["homeNote"] and page["homeNote"].startswith("Not changed"),
          "an azimuth out of range is refused", page)
    # For a person to look at: the page with a change refused.
    browser.screenshot("alpaca-setup-page.png")

    markup = '"><img src=x onerror="document.title=\'injected\'"><script>document.title=\'injected\'</script>'
    browser.submit({"PortName": markup})
    page = shown(browser)
    check(page["port"] == markup, "a port name full of markup is stored and shown as text", page)
    check(page["images"] == 0 and page["scripts"] == 0 and page["title"] != "injected",
          "the stored markup stays text", page)

    # A fresh load shows what was stored, as the server keeps it.
    browser.navigate(base + "/setup/v1/dome/0/setup")
    page = shown(browser)
    check(page["port"] == markup and page["home"] == "90.5" and page["park"] == "45.5" and page["eventLog"],
          "a fresh load shows the stored settings", page)
    check(page["homeNote"] is None, "a fresh load has no notes", page)
    browser.submit({"PortName": "/dev/ttyACM0"}, event_log=False)
    page = shown(browser)
    check(page["port"] == "/dev/ttyACM0" and not page["eventLog"], "an unticked box turns the event log off", page)


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    chromium = find_chromium()
    if not chromium:
        print("skipped: chromium is not installed (scripts/setup.sh installs it)")
        return SKIP
    server = subprocess.Popen([sys.argv[1]], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        port = int(server.stdout.readline())
        with tempfile.TemporaryDirectory(prefix="zorvi-chromium-") as profile:
            browser = Browser(chromium, profile)
            try:
                run(browser, f"http://127.0.0.1:{port}")
            finally:
                browser.close()
    finally:
        server.stdin.close()
        server.wait(timeout=10)
    print("setup page: shown, changed, refused and escaped as it should in", chromium)
    return 0


if __name__ == "__main__":
    sys.exit(main())
