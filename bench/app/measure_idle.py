#!/usr/bin/env python3
"""Idle cost and peak memory: the application showing a key with 30 accounts on one page, its
CPU use averaged over a minute (goal: below 1 % of one core) and its peak resident memory
(goal: below 80 MB).

Usage: KW_BUILD_DIR=build bench/app/measure_idle.py [seconds]
"""

import sys
import time

import harness


def thirty_accounts():
    accounts = []
    for i in range(30):
        accounts.append({
            "name": f"user{i:02d}@example.com",
            "issuer": f"Service {i:02d}",
            "period": 60 if i % 4 == 0 else 30,
            "digits": 8 if i % 5 == 0 else 6,
            "secret": bytes((i * 7 + j) % 256 for j in range(20)).hex(),
        })
    return accounts


def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 60.0
    with harness.xvfb() as display, harness.private_folder() as folder, \
            harness.simulator(folder, thirty_accounts()) as socket:
        app, _ = harness.start_application(display, socket, folder)
        try:
            harness.first_codes_painted(app)
            # Five columns by six rows: all 30 tiles on the shown page.
            harness.resize_window(display, harness.window_of(display), 1150, 800)
            time.sleep(3)
            before = harness.cpu_seconds(app.pid)
            time.sleep(seconds)
            used = harness.cpu_seconds(app.pid) - before
            peak = harness.peak_resident_mb(app.pid)
        finally:
            harness.stop(app)
    print(f"idle CPU over {seconds:.0f} s with 30 tiles shown: {100 * used / seconds:.2f} % of one core")
    print(f"peak resident memory: {peak:.1f} MB")


if __name__ == "__main__":
    main()
