#!/usr/bin/env python3
"""Drives scripts/bench-replies inside its network namespace (loopback only).

flood PID CONNECTIONS SECONDS KIND: connections that send questions and never read, from
127.0.0.2 and 127.0.0.3 on both ports, while an operator from 127.0.0.9 asks one question at a
time on each port; then the two attacking hosts go (every connection closed with replies unread,
which resets it). KIND "large": 60 kB questions (for the echo dispatcher); "small": the real
controller's "config get vs all params", many to a write. Prints the controller's RSS (kB)
quiet, at most during the attack, 5 s and 30 s after the hosts went, how long it stayed busy
after they went, its log lines, and the operator's round trip in ms.

archives PID COUNT WORK: uploads a .tar.gz of 3,000 members of 32 KiB (made in WORK) COUNT times
on the text port from 127.0.0.5, while the operator asks as above; prints the upload's time and
the operator's round trip in ms.
"""
import io
import json
import os
import signal
import selectors
import socket
import statistics
import struct
import sys
import tarfile
import time

HOST = "127.0.0.1"
# What the controller may hold during the flood beyond its quiet figure: the bound of all
# connections' unsent replies, the bound of all commands waiting to run (each entry's record
# counted), and a fixed margin for the connection slots (512 of both ports, each with at most
# one read buffer and one unfinished command of 75 kB, 75 MiB) and the allocator's slack; none of
# it grows with what the attackers send. Whatever that sum, the peak is to stay under PEAK_MOST. After the hosts went the controller is to be back within
# AFTER_MARGIN of its quiet figure in 5 s and under AFTER_MOST in 30 s, and idle (using no more
# than IDLE_SHARE of one core beyond what it used with only the operator) within IDLE_WITHIN
# seconds. The operator's p99 during the flood is to stay under
# 1 s.
REPLY_BOUND = 32 << 20
COMMAND_BOUND = 32 << 20
DURING_MARGIN = 80 << 20
PEAK_MOST = 160 * 1000 * 1000
AFTER_MARGIN = 16 << 20
AFTER_MOST = 64 * 1000 * 1000
IDLE_SHARE = 0.10
IDLE_WITHIN = 10
# The cores it may use from 10 to 30 s after the hosts went, the operator's questions included.
LATE_MOST = 0.20
UPGRADE = (b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           b"Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n")


def rss_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def frame(text):
    """A masked client text frame (key 0: the payload stays as it is)."""
    data = text.encode()
    n = len(data)
    if n < 126:
        head = struct.pack("!BB", 0x81, 0x80 | n)
    elif n < 65536:
        head = struct.pack("!BBH", 0x81, 0x80 | 126, n)
    else:
        head = struct.pack("!BBQ", 0x81, 0x80 | 127, n)
    return head + b"\0\0\0\0" + data


def connect(port, source, timeout=5):
    s = socket.create_connection((HOST, port), timeout=timeout, source_address=(source, 0))
    if port == 9008:
        s.sendall(UPGRADE)
        answer = b""
        while b"\r\n\r\n" not in answer:
            got = s.recv(4096)
            if not got:
                raise OSError("closed in the handshake")
            answer += got
    return s


def recv_exactly(s, n):
    data = b""
    while len(data) < n:
        got = s.recv(n - len(data))
        if not got:
            raise OSError("closed")
        data += got
    return data


def read_frame(s):
    b0, b1 = recv_exactly(s, 2)
    n = b1 & 0x7F
    if n == 126:
        n = struct.unpack("!H", recv_exactly(s, 2))[0]
    elif n == 127:
        n = struct.unpack("!Q", recv_exactly(s, 8))[0]
    return recv_exactly(s, n)


def cpu_seconds(pid):
    """The process's CPU time (user and system) in seconds."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def operator(seconds, out, ask):
    """One query at a time on each port, each reply read before the next query; writes
    "<monotonic time> <round trip ms>" per reply, or "lost" when a connection failed. Runs in a
    process of its own, so the attackers' loop does not slow it."""
    def connections():
        conns = (connect(8886, "127.0.0.9", 30), connect(9008, "127.0.0.9", 30))
        for c in conns:
            c.settimeout(30)
        return conns

    conns = connections()
    end = time.monotonic() + seconds
    i = 0
    while time.monotonic() < end:
        text, web = conns
        query = ask % i
        try:
            start = time.monotonic()
            text.sendall((query + ";").encode())
            reply = b""
            while query.encode() not in reply:
                got = text.recv(4096)
                if not got:
                    raise OSError("text port closed")
                reply += got
            t1 = time.monotonic()
            web.sendall(frame(query))
            read_frame(web)
            t2 = time.monotonic()
            out.write("%f %f\n%f %f\n" % (t1, (t1 - start) * 1000, t2, (t2 - t1) * 1000))
        except OSError:
            out.write("lost\n")
            conns = connections()
        out.flush()
        i += 1
        time.sleep(0.05)


def start_operator(ask="config operator %d"):
    """Runs operator() in a child process until stop_operator; (child, log of its replies). ask:
    the question, with %d for its number (its reply holds it)."""
    log = "/tmp/qelreplies-operator-%d" % os.getpid()
    child = os.fork()
    if child == 0:
        with open(log, "w") as out:
            operator(3600, out, ask)
        os._exit(0)
    time.sleep(1)
    return child, log


def stop_operator(child):
    os.kill(child, signal.SIGTERM)
    os.waitpid(child, 0)


def round_trips(path, since, until):
    times = []
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) == 2 and since <= float(parts[0]) < until:
                times.append(float(parts[1]))
    return times


def percentile(times, share):
    if not times:
        return None
    t = sorted(times)
    return t[min(len(t) - 1, int(len(t) * share))]


def figures(times):
    if not times:
        return "p50=? p99=? max=? n=0"
    return "p50=%.1f p99=%.1f max=%.1f n=%d" % (statistics.median(times), percentile(times, 0.99),
                                                max(times), len(times))


def cpu_share(pid, seconds):
    """The share of one core the process used over the next `seconds`."""
    cpu, at = cpu_seconds(pid), time.monotonic()
    time.sleep(seconds)
    return (cpu_seconds(pid) - cpu) / (time.monotonic() - at)


def after_hosts_went(pid, close_time, quiet_share):
    """Samples the controller for 30 s after the attacking hosts went: (RSS 5 s after, RSS 30 s
    after, seconds until it was last busy: over its quiet share, the operator's questions
    included, by more than IDLE_SHARE of a core in a 0.5 s window, and the cores it used from
    10 to 30 s after, the operator's share included)."""
    last_busy = close_time
    after5 = None
    late_from = None  # (cpu seconds, time) 10 s after
    while time.monotonic() < close_time + 30:
        if cpu_share(pid, 0.5) > quiet_share + IDLE_SHARE:
            last_busy = time.monotonic()
        if after5 is None and time.monotonic() >= close_time + 5:
            after5 = rss_kb(pid)
        if late_from is None and time.monotonic() >= close_time + 10:
            late_from = (cpu_seconds(pid), time.monotonic())
    late = (cpu_seconds(pid) - late_from[0]) / (time.monotonic() - late_from[1])
    return after5, rss_kb(pid), last_busy - close_time, late


def attack_payload(kind):
    """What each attacking connection sends over and over, per port."""
    if kind == "large":
        query = "config get " + "q" * 60000
        return {8886: (query + ";").encode(), 9008: frame(query)}
    query = "config get vs all params"
    return {8886: ((query + ";") * 2500).encode(), 9008: frame(query) * 2000}


def flood(pid, per, seconds, kind, log):
    payload = attack_payload(kind)
    sel = selectors.DefaultSelector()
    live = {}  # socket -> [port, source, bytes of the current query sent]
    reconnects = 0

    def open_one(port, source):
        try:
            s = connect(port, source)
        except OSError:
            return False
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        s.setblocking(False)
        live[s] = [port, source, 0]
        sel.register(s, selectors.EVENT_WRITE)
        return True

    time.sleep(1)
    quiet = rss_kb(pid)
    child, oplog = start_operator("config operator %d" if kind == "large"
                                  else "config check system pass op%d")
    quiet_share = cpu_share(pid, 2)
    attack_start = time.monotonic()
    for source in ("127.0.0.2", "127.0.0.3"):
        for port in (8886, 9008):
            for _ in range(per):
                open_one(port, source)
    peak = rss_kb(pid)
    end = time.monotonic() + seconds
    last_sample = 0
    while time.monotonic() < end:
        for key, _ in sel.select(timeout=0.1):
            s = key.fileobj
            port, source, done = live[s]
            data = payload[port]
            try:
                n = s.send(data[done:])
                live[s][2] = (done + n) % len(data)
            except (BlockingIOError, InterruptedError):
                pass
            except OSError:  # cut off: connect again, as an attacker would
                sel.unregister(s)
                del live[s]
                s.close()
                reconnects += 1
                open_one(port, source)
        now = time.monotonic()
        if now - last_sample >= 0.5:
            last_sample = now
            peak = max(peak, rss_kb(pid))
    attack_end = time.monotonic()
    # The hosts go: each connection closed with its replies unread is reset.
    for s in list(live):
        sel.unregister(s)
        s.close()
    after, after30, busy, late = after_hosts_went(pid, time.monotonic(), quiet_share)
    stop_operator(child)
    during = round_trips(oplog, attack_start, attack_end)
    after_times = round_trips(oplog, attack_end + 5, time.monotonic())
    lost = sum(1 for line in open(oplog) if line.startswith("lost"))
    os.unlink(oplog)
    with open(log, errors="replace") as f:
        text = f.read()
    during_bound = min(quiet + (REPLY_BOUND + COMMAND_BOUND + DURING_MARGIN) // 1024,
                       PEAK_MOST // 1024)
    after_bound = quiet + AFTER_MARGIN // 1024
    p99 = percentile(during, 0.99)
    within = (peak <= during_bound and after <= after_bound and after30 <= AFTER_MOST // 1024
              and busy <= IDLE_WITHIN and late < LATE_MOST and p99 is not None and p99 < 1000)
    print("rss_kb quiet=%d during_max=%d (bound %d) after_5s=%d (bound %d) after_30s=%d "
          "(bound %d) busy_after_s=%.1f (bound %d, quiet cpu %.0f%%) cores_10_30s_after=%.2f "
          "(bound %.2f) reconnects=%d log_kb=%d "
          "gone_lines=%d "
          "closed_reply_lines=%d operator_ms_during %s operator_ms_after %s lost=%d %s"
          % (quiet, peak, during_bound, after, after_bound, after30, AFTER_MOST // 1024, busy,
             IDLE_WITHIN, quiet_share * 100, late, LATE_MOST, reconnects, len(text) // 1024, text.count("has gone:"),
             text.count("reply of a closed connection"), figures(during), figures(after_times),
             lost, "within_bounds" if within else "PAST_BOUNDS"))


def ask_text(s, command, buf):
    """Sends one command on the text port and reads its one JSON reply; (reply, rest)."""
    s.sendall((command + ";").encode())
    decoder = json.JSONDecoder()
    while True:
        text = buf.decode(errors="replace").lstrip()
        if text:
            try:
                value, end = decoder.raw_decode(text)
                return value, text[end:].encode()
            except ValueError:
                pass
        got = s.recv(65536)
        if not got:
            raise OSError("closed")
        buf += got


def archives(pid, count, work):
    path = os.path.join(work, "loop.tar.gz")
    with tarfile.open(path, "w:gz", compresslevel=9) as t:
        for i in range(3000):
            m = tarfile.TarInfo("m%05d" % i)
            m.size = 32 << 10
            t.addfile(m, io.BytesIO(bytes(m.size)))
    data = open(path, "rb").read()
    child, log = start_operator()
    begin = time.monotonic()
    s = connect(8886, "127.0.0.5", 30)
    s.settimeout(60)
    buf = b""
    stops, accepted = [], 0
    for _ in range(count):
        ask_text(s, "update data start loop.tar", buf)
        for at in range(0, len(data), 20000):
            part = data[at:at + 20000]
            _, buf = ask_text(s, "update data block %d,%d|%s" % (at, len(part), part.hex().upper()),
                              buf)
        t0 = time.monotonic()
        reply, buf = ask_text(s, "update data stop loop.tar", buf)
        stops.append((time.monotonic() - t0) * 1000)
        if "success" in json.dumps(reply):
            accepted += 1
    end = time.monotonic()
    stop_operator(child)
    times = round_trips(log, begin, end)
    os.unlink(log)
    print("archive_kb=%d uploads=%d accepted=%d seconds=%.1f stop_ms %s operator_ms %s"
          % (len(data) // 1024, count, accepted, end - begin, figures(stops), figures(times)))


def main():
    mode = sys.argv[1]
    if mode == "flood":
        flood(int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4]), sys.argv[5], sys.argv[6])
    elif mode == "archives":
        archives(int(sys.argv[2]), int(sys.argv[3]), sys.argv[4])
    else:
        sys.exit("unknown mode " + mode)


if __name__ == "__main__":
    main()
