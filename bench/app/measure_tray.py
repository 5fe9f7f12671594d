#!/usr/bin/env python3
"""What the application costs while it waits in the tray all day: a key with 30 accounts, the
window hidden in the tray (keywarden --minimized with a notification area present), CPU use
averaged over a minute (goal: below 0.1 % of one core). For comparison, the same with the
window shown (30 tiles on screen) and the share of the two key-monitor threads alone.

Needs the test helper fake_tray_host (build target fake_tray_host) as the notification area.
Usage: KW_BUILD_DIR=build bench/app/measure_tray.py [seconds]
"""

import os
import subprocess
import sys
import time
from pathlib import Path

import harness

from measure_idle import thirty_accounts

MONITOR_THREADS = ("kw-device-list", "kw-presence")


def thread_cpu_seconds(pid, names):
    """User and system time so far of the process's threads with the given names."""
    total = 0
    for task in Path(f"/proc/{pid}/task").iterdir():
        try:
            if (task / "comm").read_text().strip() not in names:
                continue
            fields = (task / "stat").read_text().rsplit(")", 1)[1].split()
        except OSError:
            continue
        total += int(fields[11]) + int(fields[12])
    return total / os.sysconf("SC_CLK_TCK")


def panel(display, folder):
    record = folder / "panel"
    host = subprocess.Popen([harness.program("tests/tray/fake_tray_host"), str(record)],
                            env=dict(os.environ, DISPLAY=display), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 10
    while not (record.exists() and record.read_text().startswith("ready\n")):
        if host.poll() is not None or time.monotonic() > deadline:
            raise SystemExit("the stand-in notification area did not start")
        time.sleep(0.05)
    return host, record


def measure(app, seconds):
    before = harness.cpu_seconds(app.pid)
    monitors_before = thread_cpu_seconds(app.pid, MONITOR_THREADS)
    time.sleep(seconds)
    used = harness.cpu_seconds(app.pid) - before
    monitors = thread_cpu_seconds(app.pid, MONITOR_THREADS) - monitors_before
    return 100 * used / seconds, 100 * monitors / seconds


def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 60.0
    with harness.xvfb() as display, harness.private_folder() as folder, \
            harness.simulator(folder, thirty_accounts()) as socket:
        host, record = panel(display, folder)
        app, _ = harness.start_application(display, socket, folder, ["--minimized"])
        try:
            deadline = time.monotonic() + 20
            while "dock " not in record.read_text():
                if time.monotonic() > deadline:
                    raise SystemExit("the icon did not dock")
                time.sleep(0.05)
            time.sleep(5)  # the key is opened and its accounts read
            hidden, hidden_monitors = measure(app, seconds)

            # A second start brings the window forward; then it shows all 30 tiles.
            second, _ = harness.start_application(display, socket, folder)
            second.wait(timeout=20)
            harness.resize_window(display, harness.window_of(display), 1150, 800)
            time.sleep(3)
            shown, shown_monitors = measure(app, seconds)
        finally:
            harness.stop(app)
            harness.stop(host)
    print(f"CPU over {seconds:.0f} s, 30 accounts on the key:")
    print(f"  window hidden in the tray: {hidden:.3f} % of one core "
          f"(key-monitor threads {hidden_monitors:.3f} %)")
    print(f"  window shown, 30 tiles:    {shown:.3f} % of one core "
          f"(key-monitor threads {shown_monitors:.3f} %)")


if __name__ == "__main__":
    main()
