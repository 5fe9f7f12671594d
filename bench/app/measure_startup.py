#!/usr/bin/env python3
"""Start-up time: from process start to the first tiles with codes painted, against the
simulated key already plugged in. Prints every run and the median (goal: below 600 ms).

Usage: KW_BUILD_DIR=build bench/app/measure_startup.py [runs]
"""

import statistics
import sys

import harness


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 11
    times = []
    with harness.xvfb() as display, harness.private_folder() as folder, harness.simulator(folder) as socket:
        for run in range(runs):
            with harness.private_folder() as home:
                app, started = harness.start_application(display, socket, home)
                try:
                    painted = harness.first_codes_painted(app)
                finally:
                    harness.stop(app)
            times.append((painted - started) * 1000)
            print(f"run {run + 1}: {times[-1]:.0f} ms")
    print(f"median start-up to first codes: {statistics.median(times):.0f} ms over {runs} runs")


if __name__ == "__main__":
    main()
