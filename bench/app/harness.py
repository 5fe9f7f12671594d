"""Starts a private Xvfb, the simulated key daemon and the application for the measurements.

The programs are taken from the build folder named by KW_BUILD_DIR (default: build/).
"""

import contextlib
import json
import os
import select
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
WINDOW_TITLE = "R7M7 TOTP Authenticator"
STARTUP_LINE = b"keywarden: first codes painted at monotonic "


def build_dir():
    return Path(os.environ.get("KW_BUILD_DIR", ROOT / "build")).resolve()


def program(relative):
    path = build_dir() / relative
    if not path.exists():
        raise SystemExit(f"{path} is missing: build the targets keywarden and r7m7-sim first")
    return str(path)


@contextlib.contextmanager
def private_folder():
    folder = Path(tempfile.mkdtemp(prefix="kw-bench-"))
    try:
        yield folder
    finally:
        shutil.rmtree(folder, ignore_errors=True)


@contextlib.contextmanager
def xvfb():
    """A private X server on a free display; yields its name (":N")."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    try:
        number = b""
        deadline = time.monotonic() + 10
        while not number.endswith(b"\n"):
            ready, _, _ = select.select([read_end], [], [], max(0.0, deadline - time.monotonic()))
            chunk = os.read(read_end, 16) if ready else b""
            if not chunk:
                raise SystemExit("Xvfb did not start")
            number += chunk
        yield ":" + number.decode().strip()
    finally:
        os.close(read_end)
        stop(server)


@contextlib.contextmanager
def simulator(folder, accounts=None):
    """The r7m7-sim daemon: its demo accounts, or the given ones (dicts of the state file)."""
    socket = folder / "sim.sock"
    arguments = [program("sim/r7m7-sim"), "--socket", str(socket)]
    if accounts is None:
        arguments.append("--demo")
    else:
        state = folder / "key.json"
        state.write_text(json.dumps({"key": {}, "state": {"accounts": accounts}}))
        state.chmod(0o600)
        arguments += ["--state", str(state)]
    daemon = subprocess.Popen(arguments, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 10
        while not socket.exists():
            if daemon.poll() is not None or time.monotonic() > deadline:
                raise SystemExit("r7m7-sim did not start")
            time.sleep(0.02)
        yield socket
    finally:
        stop(daemon)


def start_application(display, socket, folder, arguments=()):
    """Starts keywarden against the socket; returns the process and its start time."""
    environment = dict(os.environ)
    environment.update({
        "DISPLAY": display,
        "QT_QPA_PLATFORM": "xcb",
        "KEYWARDEN_HID": f"unix:{socket}",
        "KEYWARDEN_REPORT_STARTUP": "1",
        "XDG_RUNTIME_DIR": str(folder),
        "XDG_CONFIG_HOME": str(folder),
    })
    started = time.monotonic()
    app = subprocess.Popen([program("src/app/keywarden"), *arguments], env=environment, stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE)
    return app, started


def first_codes_painted(app, timeout=20.0):
    """The monotonic time at which the application reported its first codes on screen."""
    buffer = b""
    deadline = time.monotonic() + timeout
    while STARTUP_LINE not in buffer or not buffer.split(STARTUP_LINE, 1)[1].count(b"\n"):
        ready, _, _ = select.select([app.stderr], [], [], max(0.0, deadline - time.monotonic()))
        chunk = os.read(app.stderr.fileno(), 4096) if ready else b""
        if not chunk:
            raise SystemExit("the application did not report its first codes")
        buffer += chunk
    return float(buffer.split(STARTUP_LINE, 1)[1].split(b"\n", 1)[0])


def window_of(display):
    found = subprocess.run(["xdotool", "search", "--sync", "--name", WINDOW_TITLE],
                           env=dict(os.environ, DISPLAY=display), capture_output=True, text=True, timeout=20,
                           check=True)
    return found.stdout.split()[0]


def resize_window(display, window, width, height):
    subprocess.run(["xdotool", "windowsize", window, str(width), str(height)],
                   env=dict(os.environ, DISPLAY=display), check=True)


def cpu_seconds(pid):
    """User and system time of all the process's threads so far."""
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    ticks = int(fields[11]) + int(fields[12])
    return ticks / os.sysconf("SC_CLK_TCK")


def peak_resident_mb(pid):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmHWM:"):
            return int(line.split()[1]) / 1024
    return float("nan")


def stop(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
