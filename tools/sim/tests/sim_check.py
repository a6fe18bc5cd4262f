#!/usr/bin/env python3
"""quarlex-sim as CAN tools meet it.

python-can's slcan interface joins the virtual vehicle over TCP and, as an
SLCAN adapter on a serial port, on the bridge's pseudo-terminal; each time it
asks for the address claims (J1939 request, PGN EE00) and for the vehicle
speed over OBD (ISO 15765 single frame to 7E0), and sees the answers; the
port closed and opened again serves as before; can-utils' log2asc reads
the recording, which holds the request and its answers; SIGINT stops the
program with status 0; bad usage exits with status 1 with the cause last, a
replay or log file or a port that cannot be used with status 2 and the
system's reason; -h prints the usage on stdout.

    sim_check.py <quarlex-sim> <libQuarlexSim.so>
"""
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import time

import can

WAIT_S = 20  # every wait is bounded; generous for a loaded machine


def fail(text):
    print("FAIL: " + text)
    sys.exit(1)


def start(program, library, log_path):
    proc = subprocess.Popen([program, "--vehicle", "--slcan", "0", "--pty", "--log", log_path, "--iface", "vcan7",
                             "-l", library, "--seconds", "120"],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    lines = []
    deadline = time.monotonic() + WAIT_S
    while time.monotonic() < deadline:
        line = proc.stdout.readline()
        if not line:
            break
        lines.append(line.rstrip("\n"))
        if line.startswith("running"):
            break
    print("\n".join(lines))
    port = next((m.group(1) for m in (re.search(r"SLCAN bridge of CAN1 on 127\.0\.0\.1:(\d+)", l)
                                       for l in lines) if m), None)
    if port is None:
        proc.kill()
        fail("no SLCAN bridge announced; stderr: " + proc.stderr.read())
    pty = next((m.group(1) for m in (re.search(r"SLCAN bridge of CAN1 on (/dev/\S+)$", l) for l in lines) if m),
               None)
    if pty is None:
        proc.kill()
        fail("no pseudo-terminal announced")
    for expected in ("virtual vehicle on CAN1", "recording CAN1 to " + log_path):
        if not any(expected in l for l in lines):
            proc.kill()
            fail("not announced: " + expected)
    return proc, int(port), pty


def wait_for(bus, wanted, what):
    """Receives until wanted(message) holds; returns that message."""
    deadline = time.monotonic() + WAIT_S
    while time.monotonic() < deadline:
        m = bus.recv(timeout=0.5)
        if m is not None and wanted(m):
            return m
    fail("no " + what + " within %d s" % WAIT_S)


def talk(channel):
    # On a serial port python-can waits 2 s after opening by default, for
    # adapters that reset when the port opens; the bridge does not.
    bus = can.Bus(interface="slcan", channel=channel, bitrate=250000, sleep_after_open=0)
    try:
        # Periodic traffic first: the bridge passes the vehicle's frames on.
        wait_for(bus, lambda m: m.is_extended_id and m.arbitration_id & 0x3FFFF00 == 0x0F00400,
                 "EEC1 (F004) of the engine")
        # Request for Address Claimed, global, from the service tool F9.
        bus.send(can.Message(arbitration_id=0x18EAFFF9, is_extended_id=True, data=[0x00, 0xEE, 0x00]))
        for sa in (0x00, 0x03):
            wait_for(bus, lambda m, sa=sa: m.is_extended_id and m.arbitration_id == 0x18EEFF00 | sa and m.dlc == 8,
                     "address claim of %02X" % sa)
        # OBD mode 01 PID 0D (vehicle speed), a single frame to the physical address.
        bus.send(can.Message(arbitration_id=0x7E0, is_extended_id=False, data=[0x02, 0x01, 0x0D, 0, 0, 0, 0, 0]))
        answer = wait_for(bus, lambda m: not m.is_extended_id and m.arbitration_id == 0x7E8,
                          "OBD answer on 7E8")
        if list(answer.data[:3]) != [0x03, 0x41, 0x0D]:
            fail("OBD answer %s is not 03 41 0D <speed>" % answer.data.hex())
    finally:
        bus.shutdown()


def check_recording(log_path):
    asc = subprocess.run(["log2asc", "-I", log_path, "vcan7"], capture_output=True, text=True, timeout=WAIT_S)
    if asc.returncode != 0:
        fail("log2asc failed: " + asc.stderr)
    text = asc.stdout.upper()
    for frame, what in ((r"18EAFFF9X\s+RX\s+D\s+3\s+00 EE 00", "the request"),
                        (r"18EEFF00X\s+RX\s+D\s+8", "the engine's claim"),
                        (r"18EEFF03X\s+RX\s+D\s+8", "the transmission's claim"),
                        (r"\s7E0\s+RX\s+D\s+8\s+02 01 0D", "the OBD request"),
                        (r"\s7E8\s+RX\s+D\s+8\s+03 41 0D", "the OBD answer")):
        if not re.search(frame, text):
            fail("log2asc shows no %s; it read:\n%s" % (what, "\n".join(text.splitlines()[:40])))
    with open(log_path) as f:
        first = f.readline()
    if not re.match(r"^\(\d+\.\d{6}\) vcan7 [0-9A-F]{3,8}#[0-9A-F]*$", first.strip()):
        fail("not a candump -l line: " + first)


def check_bad_usage(program, library):
    """Bad usage: status 1, a short usage with the option's own lines, and the
    cause as the last line, where it stays on the screen; -h on stdout."""
    cases = ((["--slcan", "70000"], "bad port for --slcan: 70000 (0 to 65535)", "  --slcan <port> "),
             (["--bogus"], "unknown option: --bogus", None),
             ([], "nothing to serve: give --slcan, --slcan2, --pty, --pty2 or --log", None),
             (["--pty", "--pty"], "--pty is given twice", "  --pty  "))
    for args, cause, option_line in cases:
        r = subprocess.run([program, "-l", library] + args, capture_output=True, text=True, timeout=WAIT_S)
        lines = r.stderr.splitlines()
        if r.returncode != 1 or not lines or lines[-1] != "quarlex-sim: " + cause:
            fail("bad usage %s: status %d, stderr %r" % (args, r.returncode, r.stderr))
        if not lines[0].startswith("Usage: ") or len(lines) > 4 or r.stdout:
            fail("bad usage %s: not a short usage on stderr: %r" % (args, r.stderr))
        if option_line is not None and not any(l.startswith(option_line) for l in lines):
            fail("bad usage %s: no usage of the option: %r" % (args, r.stderr))
    r = subprocess.run([program, "-h"], capture_output=True, text=True, timeout=WAIT_S)
    if r.returncode != 0 or not r.stdout.startswith("Usage: ") or "Examples:" not in r.stdout or r.stderr:
        fail("-h: status %d, stdout %r, stderr %r" % (r.returncode, r.stdout[:80], r.stderr))


def check_failures(program, library, tmp):
    """A file or a port that cannot be used is a failure (status 2), not bad
    usage, and the system's reason is named."""
    missing = os.path.join(tmp, "missing.log")

    def run(args):
        return subprocess.run([program, "-l", library] + args + ["--seconds", "1"], capture_output=True, text=True,
                              timeout=WAIT_S)

    def expect(args, *parts):
        r = run(args)
        if r.returncode != 2 or not all(p in r.stderr for p in parts):
            fail("%s: status %d, stderr %r (wanted %r)" % (args, r.returncode, r.stderr, parts))

    expect(["--replay", missing, "--log", os.path.join(tmp, "out.log")], "cannot replay " + missing,
           "Could not read the log file: No such file or directory")
    unwritable = os.path.join(tmp, "none", "bus.log")
    expect(["--vehicle", "--log", unwritable], "cannot record to " + unwritable,
           "Could not create the log file: No such file or directory")
    # A port in use and a privileged port are told apart by the system's reason.
    with socket.socket() as taken:
        taken.bind(("127.0.0.1", 0))
        taken.listen(1)
        port = taken.getsockname()[1]
        expect(["--vehicle", "--slcan", str(port)], "SLCAN bridge of CAN1",
               "Could not listen on 127.0.0.1:%d: Address already in use" % port)
    if os.geteuid() != 0:
        expect(["--vehicle", "--slcan", "1"], "Could not listen on 127.0.0.1:1: Permission denied")


def main():
    program, library = sys.argv[1], sys.argv[2]
    check_bad_usage(program, library)
    with tempfile.TemporaryDirectory() as tmp:
        check_failures(program, library, tmp)
        log_path = os.path.join(tmp, "bus.log")
        proc, port, pty = start(program, library, log_path)
        try:
            talk("socket://127.0.0.1:%d" % port)
            talk(pty)
            talk(pty)  # the port closed by the first program serves the next one
        except BaseException:
            proc.kill()
            raise
        proc.send_signal(signal.SIGINT)
        try:
            out, err = proc.communicate(timeout=WAIT_S)
        except subprocess.TimeoutExpired:
            proc.kill()
            fail("SIGINT did not stop quarlex-sim")
        if proc.returncode != 0 or "stopped" not in out:
            fail("after SIGINT: status %d, output %r, stderr %r" % (proc.returncode, out, err))
        check_recording(log_path)
    print("quarlex-sim: bridges over TCP and on a pseudo-terminal, request answers, recording and bad usage "
          "as expected")


if __name__ == "__main__":
    main()
