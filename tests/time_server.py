"""A time server of the tests' own: answers SNTP requests on 127.0.0.1 with a
clock set off by a chosen offset, after a chosen delay, or with one kind of
bad reply. It runs in a daemon thread of the test process and ends with it,
or by itself once it has been idle for `idle_limit` seconds.

    python3 time_server.py --offset 2.0     (by hand: prints its port)
"""

import argparse
import socket
import struct
import threading
import time

NTP_TO_UNIX = 2208988800

# Every kind of reply a client must turn down, and the good one.
BAD_KINDS = ("short", "client-mode", "unsynchronised", "kiss-rate", "kiss-deny", "kiss-rstr", "stratum-16",
             "no-transmit", "wrong-origin", "slow")
KISS_CODES = {"kiss-rate": b"RATE", "kiss-deny": b"DENY", "kiss-rstr": b"RSTR"}


def ntp_timestamp(unix_seconds):
    seconds = int(unix_seconds // 1) + NTP_TO_UNIX
    fraction = int((unix_seconds % 1) * (1 << 32))
    return ((seconds % (1 << 32)) << 32) | fraction


class LoopbackTimeServer(threading.Thread):
    """kind: "good" or one of BAD_KINDS. offset: seconds the served clock is
    ahead of this machine's. delay: seconds the request is held back before
    the reply is stamped and sent: the way there that much slower than the
    way back (a slow wire, not a slow server)."""

    def __init__(self, kind="good", offset=0.0, delay=0.0, idle_limit=120.0):
        super().__init__(daemon=True)
        self.kind, self.offset, self.delay, self.idle_limit = kind, offset, delay, idle_limit
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.settimeout(0.2)
        self.port = self.sock.getsockname()[1]
        self.requests = []  # (arrival time, request bytes)
        self._stopping = threading.Event()

    def address(self):
        return f"127.0.0.1:{self.port}"

    def stop(self):
        self._stopping.set()
        self.join(timeout=5)

    def run(self):
        last = time.monotonic()
        try:
            while not self._stopping.is_set() and time.monotonic() - last < self.idle_limit:
                try:
                    request, peer = self.sock.recvfrom(512)
                except socket.timeout:
                    continue
                last = time.monotonic()
                self.requests.append((time.time(), request))
                reply = self.reply_to(request)
                if reply is not None:
                    self.sock.sendto(reply, peer)
        finally:
            self.sock.close()

    def reply_to(self, request):
        if len(request) < 48:
            return None
        delay = 1.3 if self.kind == "slow" else self.delay
        if delay:
            time.sleep(delay)
        now = time.time() + self.offset
        leap, version, mode, stratum, refid = 0, 4, 4, 2, b"LOCL"
        origin = request[40:48]
        transmit = ntp_timestamp(now)
        if self.kind == "client-mode":
            mode = 3
        elif self.kind == "unsynchronised":
            leap = 3
        elif self.kind in KISS_CODES:
            leap, stratum, refid = 3, 0, KISS_CODES[self.kind]
        elif self.kind == "stratum-16":
            stratum = 16
        elif self.kind == "no-transmit":
            transmit = 0
        elif self.kind == "wrong-origin":
            origin = bytes(b ^ 0x5A for b in origin)
        packet = struct.pack("!BBbb4s4s4s8s8sQQ", (leap << 6) | (version << 3) | mode, stratum, 4, -20,
                             b"\0\0\0\0", b"\0\0\0\0", refid, struct.pack("!Q", ntp_timestamp(now)),
                             origin, ntp_timestamp(now), transmit)
        return packet[:47] if self.kind == "short" else packet


def closed_port():
    """A loopback UDP port with no server behind it."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--kind", default="good", choices=("good",) + BAD_KINDS)
    parser.add_argument("--offset", type=float, default=0.0)
    parser.add_argument("--delay", type=float, default=0.0)
    parser.add_argument("--idle-limit", type=float, default=120.0)
    args = parser.parse_args()
    server = LoopbackTimeServer(args.kind, args.offset, args.delay, args.idle_limit)
    print(f"listening on {server.address()}", flush=True)
    server.start()
    server.join()
