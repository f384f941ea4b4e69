#!/usr/bin/python3
"""Memory per idle websocket: the program in a private network namespace
with only lo up and `http_threads` raised; 50 upgraded connections first
(so that allocators and tables have grown), then 1,000 more held idle. The
figure is the growth of the server's resident memory divided by 1,000.

  sudo bench/web/server/websocket_idle_rss.py build/vantrel [count]
"""
import os
import resource
import shutil
import socket
import subprocess
import sys
import tempfile
import time

UPGRADE = (b"GET / HTTP/1.1\r\nHost: pbx\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
           b"Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n")


def hold(count):
    """Inside the namespace: opens and upgrades the connections, says so,
    and keeps them until standard input ends."""
    resource.setrlimit(resource.RLIMIT_NOFILE, (8192, 8192))
    sockets = []
    for _ in range(count):
        s = socket.create_connection(("127.0.0.1", 8080), timeout=5)
        s.sendall(UPGRADE)
        answer = b""
        while b"\r\n\r\n" not in answer:
            data = s.recv(4096)
            if not data:
                break
            answer += data
        if b" 101 " not in answer.split(b"\r\n")[0]:
            print("failed", answer[:60])
            sys.stdout.flush()
            return
        sockets.append(s)
    print("ready", len(sockets))
    sys.stdout.flush()
    sys.stdin.read()


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def main():
    if sys.argv[1] == "--hold":
        hold(int(sys.argv[2]))
        return
    program = os.path.abspath(sys.argv[1])
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
    ns = "vantrel-rss-%d" % os.getpid()
    base = tempfile.mkdtemp()
    run = os.path.join(base, "run")
    os.mkdir(run)
    with open(os.path.join(run, "pbx.xml"), "w") as f:
        f.write('<?xml version="1.0" encoding="utf-8"?>\r\n<pbx-config><http_threads>%d</http_threads>'
                "<nat_tcp2>3600</nat_tcp2></pbx-config>" % (count + 200))
    subprocess.run(["ip", "netns", "add", ns], check=True)
    server = holders = None
    try:
        subprocess.run(["ip", "netns", "exec", ns, "ip", "link", "set", "lo", "up"], check=True)
        out = open(os.path.join(base, "server.txt"), "w")
        server = subprocess.Popen(["ip", "netns", "exec", ns, program, "--no-daemon", "--dir", run,
                                   "--default", "", "--http-port", "8080", "--https-port", "8443"],
                                  stdout=out, stderr=out)
        for _ in range(150):
            if ":8080 " in subprocess.run(["ip", "netns", "exec", ns, "ss", "-ltnH"],
                                          capture_output=True, text=True).stdout:
                break
            time.sleep(0.1)
        here = os.path.abspath(__file__)

        def open_held(n):
            p = subprocess.Popen(["ip", "netns", "exec", ns, sys.executable, here, "--hold", str(n)],
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
            line = p.stdout.readline().strip()
            if not line.startswith("ready"):
                raise RuntimeError("connections failed: " + line)
            return p

        warm = open_held(50)
        time.sleep(2)
        before = rss_kib(server.pid)
        holders = open_held(count)
        time.sleep(3)
        after = rss_kib(server.pid)
        print("RSS before %d KiB, after %d KiB with %d more idle websockets: %.2f KiB each"
              % (before, after, count, (after - before) / count))
        for p in (holders, warm):
            p.stdin.close()
            p.wait(10)
    finally:
        if server:
            server.terminate()
            try:
                server.wait(10)
            except subprocess.TimeoutExpired:
                server.kill()
                server.wait()
        subprocess.run(["ip", "netns", "delete", ns])
        shutil.rmtree(base, ignore_errors=True)


if __name__ == "__main__":
    main()
