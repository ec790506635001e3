#!/usr/bin/env python3
"""The decoder's memory under many sender addresses, for scripts/bench (loopback only).

job PID COUNT LEN: one host (127.0.0.2) sends COUNT texts of LEN bytes that the decoder groups,
while its slow store (it is started with one of 500 ms) holds nearly all of them waiting; prints
what one waiting text costs in its resident memory: "DECJOB len=LEN bytes=N".

flood PID HOSTS TEXTS: HOSTS addresses (127.0.1.1 up) each send TEXTS texts of about 1,000 bytes
that the decoder groups, paced over about six seconds, while 127.0.0.9 changes a URL every 0.5 s;
prints the decoder's RSS (kB) idle, at most during the flood, when its answers stopped and 30 s
after, and the changes' answer times: "DECFLOOD hosts=.. idle_kb=.. most_kb=.. drained_kb=..
after30_kb=.. change_p50_ms=.. change_max_ms=.. changes_lost=..".

alone PID HOSTS SECONDS: HOSTS addresses (127.0.1.1 up) each keep one text the decoder stores
alone waiting (a cut edge, the next sent once the last is answered) while 127.0.0.9 sends the
controller's run for SECONDS: a window text every 16 ms, and after the first second one text
stored alone; prints the answer times of the run's window texts before it, of the text stored
alone (the texts behind it wait for it), the longest, the texts not answered and the stores of
the addresses a second: "DECALONE hosts=.. before_p50_ms=.. before_max_ms=.. alone_ms=..
run_max_ms=.. run_lost=.. stores_per_s=..".
"""
import socket
import statistics
import sys
import threading
import time

DECODER = ("127.0.0.1", 8888)


def rss_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return -1


def padded(window, length, step=0):
    # Each text moves its window (the right edge by one), so that each stores.
    t = "config qel set pos params 10.77.0.2 %d 0 %d 0 540 0 1 " % (window, 960 + step % 2)
    return (t + "p" * max(0, length - len(t))).encode()


def job(pid, count, length):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.2", 0))
    # The decoder's start has settled.
    time.sleep(3)
    s.settimeout(30)
    s.sendto(padded(0, length, 1), DECODER)
    s.recv(2048)
    before = rss_kb(pid)
    # The first text takes the worker into its store (the decoder is started with a slow one,
    # which stores 32 texts of one host at a time); the others then wait.
    for i in range(count):
        s.sendto(padded(i % 5, length, i // 5), DECODER)
    time.sleep(0.2)
    after = rss_kb(pid)
    print("DECJOB len=%d bytes=%d" % (length, (after - before) * 1024 // count))


def changer(stop, times, lost):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.9", 0))
    s.settimeout(10)
    n = 0
    while not stop.is_set():
        url = "rtsp://10.77.0.9/bench%d" % n
        n += 1
        t = time.monotonic()
        s.sendto(("config qel set url params 10.77.0.2 1 " + url).encode(), DECODER)
        try:
            while b"ack set url params" not in s.recv(2048):
                pass
            times.append((time.monotonic() - t) * 1000)
        except socket.timeout:
            lost.append(url)
        time.sleep(max(0, 0.5 - (time.monotonic() - t)))


def flood(pid, hosts, texts):
    # The decoder's start has settled.
    time.sleep(3)
    idle = rss_kb(pid)
    socks = []
    for h in range(hosts):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind(("127.0.1.%d" % (h + 1), 0))
        socks.append(s)
    stop = threading.Event()
    times, lost = [], []
    ch = threading.Thread(target=changer, args=(stop, times, lost))
    ch.start()
    most = idle
    start = time.monotonic()
    texts_of = [[padded(h % 5, 1000, k) for h in range(hosts)] for k in range(2)]
    for i in range(texts):
        for h, s in enumerate(socks):
            s.sendto(texts_of[i % 2][h], DECODER)
        if i % 20 == 0:
            most = max(most, rss_kb(pid))
        time.sleep(max(0, start + (i + 1) * 0.003 - time.monotonic()))
    # Until the decoder's answers stop: its backlog has drained.
    for s in socks:
        s.setblocking(False)
    quiet = 0
    while quiet < 10:
        got = 0
        for s in socks:
            try:
                while s.recv(2048):
                    got += 1
            except BlockingIOError:
                pass
        quiet = quiet + 1 if got == 0 else 0
        most = max(most, rss_kb(pid))
        time.sleep(0.1)
    stop.set()
    ch.join()
    drained = rss_kb(pid)
    time.sleep(30)
    after = rss_kb(pid)
    p50 = statistics.median(times) if times else -1
    print("DECFLOOD hosts=%d idle_kb=%d most_kb=%d drained_kb=%d after30_kb=%d change_p50_ms=%.0f "
          "change_max_ms=%.0f changes_lost=%d" % (hosts, idle, most, drained, after, p50,
                                                  max(times) if times else -1, len(lost)))


def cut_edge(step):
    return ("config qel set cutedge params 10.77.0.2 %d 1" % (1 + step % 2)).encode()


def alone(pid, hosts, seconds):
    # The decoder's start has settled.
    time.sleep(3)
    socks = []
    for h in range(hosts):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind(("127.0.1.%d" % (h + 1), 0))
        s.setblocking(False)
        socks.append(s)
    stop = threading.Event()
    stores = [0]

    def loops():
        # Each address sends its next text once its last is answered (or after a minute without).
        steps = [0] * hosts
        sent = [0.0] * hosts
        while not stop.is_set():
            now = time.monotonic()
            for h, s in enumerate(socks):
                answered = False
                try:
                    while s.recv(2048):
                        answered = True
                except BlockingIOError:
                    pass
                if answered:
                    stores[0] += 1
                if answered or now - sent[h] > 60:
                    s.sendto(cut_edge(steps[h]), DECODER)
                    steps[h] += 1
                    sent[h] = now
            time.sleep(0.002)

    flooders = threading.Thread(target=loops)
    flooders.start()
    # Every address has its text waiting.
    time.sleep(2)
    stores[0] = 0
    c = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    c.bind(("127.0.0.9", 0))
    c.setblocking(False)
    sent, answered = [], []
    start = time.monotonic()
    count = int(seconds / 0.016)
    # The run: window texts, and one text stored alone after the first second.
    for i in range(count):
        text = cut_edge(0) if i == 62 else padded(i % 4, 80, i // 4)
        c.sendto(text, DECODER)
        sent.append((time.monotonic(), i == 62))
        try:
            while True:
                if c.recv(2048):
                    answered.append(time.monotonic())
        except BlockingIOError:
            pass
        time.sleep(max(0, start + (i + 1) * 0.016 - time.monotonic()))
    c.settimeout(60)
    try:
        while len(answered) < count:
            c.recv(2048)
            answered.append(time.monotonic())
    except socket.timeout:
        pass
    took = time.monotonic() - start
    stop.set()
    flooders.join()
    # A host's answers come in the order it sent.
    waits = [(a - s[0]) * 1000 for a, s in zip(answered, sent)]
    before = waits[:62] or [-1]
    alone_wait = waits[62] if len(waits) > 62 else -1
    print("DECALONE hosts=%d before_p50_ms=%.0f before_max_ms=%.0f alone_ms=%.0f run_max_ms=%.0f "
          "run_lost=%d stores_per_s=%.1f" % (hosts, statistics.median(before), max(before),
                                            alone_wait, max(waits) if waits else -1,
                                            count - len(answered), stores[0] / took))


if __name__ == "__main__":
    what, pid = sys.argv[1], int(sys.argv[2])
    if what == "job":
        job(pid, int(sys.argv[3]), int(sys.argv[4]))
    elif what == "alone":
        alone(pid, int(sys.argv[3]), float(sys.argv[4]))
    else:
        flood(pid, int(sys.argv[3]), int(sys.argv[4]))
