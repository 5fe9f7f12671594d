#!/usr/bin/env python3
"""Long run of the application against the simulated key daemon on a private X server.

For the given time it repeats cycles of: the key pulled and plugged back, the application's
clock stepped to just before a 30- or 60-second boundary (and now and then backwards),
hotkey presses that fetch and type a code, and, when the daemon accepts them, random
report faults (dropped, held back, corrupted, cut short, on another channel, CTAPHID errors,
an unplug in the middle of an exchange). At the end, with the faults off, it checks:
  - the application still answers: a replug is followed by a fresh listing within 20 s;
  - the accounts it shows are the key's (`ctl state`);
  - resident memory, open file descriptors and threads are back at their level after the
    first cycle (within the noise allowances below).
Exit status 0 when every check held; the figures are printed either way.

The application's clock is moved with libfaketime (package faketime), preloaded with an
offset file that the script rewrites; the monotonic clock is left alone.

Usage: KW_BUILD_DIR=build bench/soak/soak.py [--seconds N] [--seed N]
"""

import argparse
import json
import os
import random
import select
import socket
import struct
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "app"))
import harness  # noqa: E402

FAKETIME_LIBRARY = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1"
ACCOUNTS_LINE = b"keywarden: accounts shown "
CONTROL = 0x7F
# Growth from the level after the first cycle that still counts as noise.
RSS_ALLOWANCE_MB = 8.0
FD_ALLOWANCE = 2
THREAD_ALLOWANCE = 2


def soak_accounts():
    accounts = []
    for i in range(12):
        accounts.append({
            "name": f"soak{i:02d}@example.com",
            "issuer": f"Soak {i:02d}",
            "period": 60 if i % 3 == 0 else 30,
            "digits": 8 if i % 4 == 0 else 6,
            "touchRequired": i == 5,
            "secret": bytes((i * 11 + j) % 256 for j in range(20)).hex(),
        })
    return accounts


class Key:
    """CONTROL requests to the daemon over its socket."""

    def __init__(self, path):
        self.path = str(path)

    def control(self, command, timeout=10.0):
        """(ok, text) of the daemon's answer; (False, reason) when there is none."""
        body = bytes([CONTROL]) + command.encode()
        try:
            with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as connection:
                connection.settimeout(timeout)
                connection.connect(self.path)
                connection.sendall(struct.pack(">I", len(body)) + body)
                header = self._receive(connection, 4)
                reply = self._receive(connection, struct.unpack(">I", header)[0])
        except (OSError, struct.error) as error:
            return False, f"no answer: {error}"
        return reply[:1] == b"\x00", reply[1:].decode(errors="replace")

    @staticmethod
    def _receive(connection, length):
        data = b""
        while len(data) < length:
            chunk = connection.recv(length - len(data))
            if not chunk:
                raise OSError("connection closed")
            data += chunk
        return data

    def accounts(self):
        ok, text = self.control("state")
        if not ok:
            raise SystemExit(f"soak: the key's state is not available: {text}")
        state = json.loads(text)
        state = state.get("state", state)
        return sorted(f"{a['issuer']}:{a['name']}" for a in state["accounts"])


class Application:
    """The keywarden process, its reports on standard error and its resources."""

    def __init__(self, display, socket_path, folder):
        self.clock_file = folder / "clock"
        self.offset = 0.0
        self.set_offset(0)
        environment = {
            "KEYWARDEN_REPORT_ACCOUNTS": "1",
            "LD_PRELOAD": FAKETIME_LIBRARY,
            "FAKETIME_TIMESTAMP_FILE": str(self.clock_file),
            "FAKETIME_NO_CACHE": "1",
            "DONT_FAKE_MONOTONIC": "1",
        }
        # Only the application gets the preloaded clock: harness.start_application copies the
        # environment at the start.
        saved = dict(os.environ)
        os.environ.update(environment)
        try:
            self.process, _ = harness.start_application(display, socket_path, folder)
        finally:
            os.environ.clear()
            os.environ.update(saved)
        self.buffer = b""
        self.listings = []
        harness.first_codes_painted(self.process)

    def set_offset(self, seconds):
        self.offset = seconds
        self.clock_file.write_text(f"{seconds:+.0f}\n")

    def now(self):
        return time.time() + self.offset

    def read_reports(self, wait=0.0):
        deadline = time.monotonic() + wait
        while True:
            left = max(0.0, deadline - time.monotonic())
            ready, _, _ = select.select([self.process.stderr], [], [], left)
            if not ready:
                return
            chunk = os.read(self.process.stderr.fileno(), 65536)
            if not chunk:
                return
            self.buffer += chunk
            while b"\n" in self.buffer:
                line, self.buffer = self.buffer.split(b"\n", 1)
                if line.startswith(ACCOUNTS_LINE):
                    self.listings.append(sorted(json.loads(line[len(ACCOUNTS_LINE):])))
            if time.monotonic() >= deadline:
                return

    def wait_for_listing(self, after, limit):
        deadline = time.monotonic() + limit
        while len(self.listings) <= after and time.monotonic() < deadline:
            self.read_reports(0.2)
        return len(self.listings) > after

    def alive(self):
        return self.process.poll() is None

    def resources(self):
        status = Path(f"/proc/{self.process.pid}/status").read_text().splitlines()
        fields = {line.split(":")[0]: line.split(":", 1)[1].split() for line in status}
        return {
            "rss_mb": int(fields["VmRSS"][0]) / 1024,
            "fds": len(os.listdir(f"/proc/{self.process.pid}/fd")),
            "threads": int(fields["Threads"][0]),
        }


def xdotool(display, *arguments):
    return subprocess.run(["xdotool", *arguments], env=dict(os.environ, DISPLAY=display),
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=20).returncode == 0


class Soak:
    def __init__(self, display, key, app, rng):
        self.display = display
        self.key = key
        self.app = app
        self.rng = rng
        self.faults = None  # unknown until the daemon is asked
        self.fault_kinds = {}
        self.counts = {"cycles": 0, "replugs": 0, "clock_steps": 0, "hotkeys": 0, "faults": 0,
                       "listings": 0}

    def replug(self):
        # An unplug fault may have pulled the key already, or put it back in between.
        already = {"unplug": "not plugged in", "plug": "already plugged in"}
        for step in ("unplug", "plug"):
            ok, text = self.key.control(step)
            if not ok and already[step] not in text:
                raise SystemExit(f"soak: {step} refused: {text}")
            self.app.read_reports(self.rng.uniform(0.5, 2.5))
        self.counts["replugs"] += 1

    def step_clock(self):
        """Puts the application's clock 1-3 s before a 30- or 60-second boundary."""
        if self.rng.random() < 0.2:
            self.app.set_offset(self.app.offset - self.rng.choice([30, 60, 90]))
        period = self.rng.choice([30, 60])
        before = self.rng.uniform(1, 3)
        into = self.app.now() % period
        self.app.set_offset(self.app.offset + (period - before - into))
        self.counts["clock_steps"] += 1
        self.app.read_reports(before + 1.5)

    def press_hotkey(self):
        if xdotool(self.display, "key", "ctrl+alt+z"):
            self.counts["hotkeys"] += 1
        self.app.read_reports(self.rng.uniform(0.5, 1.5))

    def fault_command(self):
        kind = self.rng.choice(["drop", "hold", "corrupt", "cut", "channel", "error", "unplug"])
        if kind == "hold":
            return f"fault hold {self.rng.choice([0.02, 0.05])} {self.rng.choice([100, 500, 1500])}"
        if kind == "unplug":
            # Pulled in the middle of an exchange and back a moment later, as a loose plug does.
            return f"fault unplug after {self.rng.randint(1, 40)} back {self.rng.choice([200, 1000])}"
        return f"fault {kind} {self.rng.choice([0.02, 0.05, 0.1])}"

    def inject_faults(self):
        if self.faults is False:
            return
        command = self.fault_command()
        ok, text = self.key.control(command)
        if not ok and self.faults is None:
            print(f"soak: the key does not take fault requests ({text.strip()}): running without faults")
            self.faults = False
            return
        if not ok:
            raise SystemExit(f"soak: {command!r} refused: {text.strip()}")
        self.faults = True
        self.counts["faults"] += 1
        kind = command.split()[1]
        self.fault_kinds[kind] = self.fault_kinds.get(kind, 0) + 1

    def faults_off(self):
        if self.faults:
            ok, text = self.key.control("fault off")
            if not ok:
                raise SystemExit(f"soak: fault off refused: {text}")

    def cycle(self):
        self.inject_faults()
        actions = [self.replug, self.step_clock, self.press_hotkey, self.press_hotkey, self.step_clock]
        self.rng.shuffle(actions)
        for action in actions:
            action()
            if not self.app.alive():
                raise SystemExit(f"soak: the application ended (status {self.app.process.returncode})")
        self.faults_off()
        self.counts["cycles"] += 1


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--seconds", type=float, default=3600)
    parser.add_argument("--seed", type=int, default=int(time.time()))
    options = parser.parse_args()
    if not Path(FAKETIME_LIBRARY).exists():
        raise SystemExit(f"soak: {FAKETIME_LIBRARY} is missing (scripts/install-deps.sh installs faketime)")
    rng = random.Random(options.seed)
    print(f"soak: {options.seconds:.0f} s, seed {options.seed}")

    failures = []
    with harness.xvfb() as display, harness.private_folder() as folder, \
            harness.simulator(folder, soak_accounts()) as socket_path:
        key = Key(socket_path)
        key.control("autopress on")
        app = Application(display, socket_path, folder)
        soak = Soak(display, key, app, rng)
        started = time.monotonic()
        try:
            soak.cycle()
            baseline = app.resources()
            print(f"soak: after the first cycle: {baseline}")
            peak = dict(baseline)
            while time.monotonic() - started < options.seconds:
                soak.cycle()
                now = app.resources()
                peak = {name: max(peak[name], now[name]) for name in now}
            soak.faults_off()

            seen = len(app.listings)
            soak.replug()
            if not app.wait_for_listing(seen, 20):
                failures.append("no listing within 20 s of the last replug: the application does not answer")
            app.read_reports(2)
            shown = app.listings[-1] if app.listings else []
            held = key.accounts()
            if shown != held:
                failures.append(f"accounts shown {shown} differ from the key's {held}")
            final = app.resources()
            soak.counts["listings"] = len(app.listings)
            elapsed = time.monotonic() - started
        finally:
            harness.stop(app.process)

    print(f"soak: ran {elapsed:.0f} s: " + ", ".join(f"{name} {count}" for name, count in soak.counts.items()))
    print("soak: faults by kind: " + ", ".join(f"{kind} {count}" for kind, count in sorted(soak.fault_kinds.items())))
    print(f"soak: after the first cycle {baseline}")
    print(f"soak: highest since        {peak}")
    print(f"soak: at the end           {final}")
    if final["rss_mb"] > baseline["rss_mb"] + RSS_ALLOWANCE_MB:
        failures.append(f"resident memory grew from {baseline['rss_mb']:.1f} to {final['rss_mb']:.1f} MB")
    if final["fds"] > baseline["fds"] + FD_ALLOWANCE:
        failures.append(f"open files grew from {baseline['fds']} to {final['fds']}")
    if final["threads"] > baseline["threads"] + THREAD_ALLOWANCE:
        failures.append(f"threads grew from {baseline['threads']} to {final['threads']}")
    for failure in failures:
        print(f"soak: FAILED: {failure}")
    if not failures:
        print("soak: every check held")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
