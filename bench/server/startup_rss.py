#!/usr/bin/env python3
"""Start-up time and memory of the server with a large configuration.

Writes a configuration of DOMAINS domains with EXTENSIONS extensions each
into a fresh folder, starts the built program inside a private network
namespace (only lo up; needs root and iproute2) and reports, for a first
and a second start, the seconds until the web port listens and the
resident memory (VmRSS) at that moment.

Usage: bench/server/startup_rss.py [build-folder] [domains] [extensions]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '../../build')
domains = int(sys.argv[2]) if len(sys.argv) > 2 else 100
extensions = int(sys.argv[3]) if len(sys.argv) > 3 else 100
program = os.path.abspath(os.path.join(build, 'vantrel'))


def write_row(folder, table, row_id, columns):
    path = os.path.join(folder, table)
    os.makedirs(path, exist_ok=True)
    body = ''.join('<%s>%s</%s>' % (k, v, k) for k, v in columns.items())
    with open(os.path.join(path, '%d.xml' % row_id), 'w') as f:
        f.write('<?xml version="1.0" encoding="utf-8"?>\n<row>%s</row>\n' % body)


def write_index(folder, table, next_id):
    with open(os.path.join(folder, table, 'index.txt'), 'w') as f:
        f.write(str(next_id))


def make_configuration(folder):
    account = 0
    for d in range(1, domains + 1):
        write_row(folder, 'domains', d, {'name': 'd%d.example.com' % d})
        for e in range(extensions):
            account += 1
            write_row(folder, 'users', account,
                      {'alias': account, 'domain': d, 'type': 'extensions', 'id': account})
            write_row(folder, 'user_alias', account,
                      {'user': account, 'domain': d, 'name': str(100 + e)})
            write_row(folder, 'extensions', account,
                      {'first_name': 'First%d' % e, 'display_name': 'Last%d' % e,
                       'mac': '0004F2%06X' % account})
    write_index(folder, 'domains', domains + 1)
    for t in ('users', 'user_alias', 'extensions'):
        write_index(folder, t, account + 1)
    with open(os.path.join(folder, 'pbx.xml'), 'w') as f:
        f.write('<?xml version="1.0" encoding="utf-8"?>\n<pbx-config>\n'
                '<version>5.1.0</version>\n<ip_tftp_port></ip_tftp_port>\n'
                '<ip_snmp_port></ip_snmp_port>\n</pbx-config>\n')


def rss_kb(pid):
    with open('/proc/%d/status' % pid) as f:
        for line in f:
            if line.startswith('VmRSS:'):
                return int(line.split()[1])
    return 0


def listening(pid, port):
    """True once the process, inside its namespace, listens on 0.0.0.0:port."""
    try:
        with open('/proc/%d/comm' % pid) as f:
            if f.read().strip() != 'vantrel':  # not yet past the exec
                return False
        with open('/proc/%d/net/tcp' % pid) as f:
            lines = f.readlines()[1:]
    except OSError:
        return False
    wanted = '00000000:%04X' % port
    return any(l.split()[1] == wanted and l.split()[3] == '0A' for l in lines)


def start_once(ns, folder):
    began = time.monotonic()
    server = subprocess.Popen(['ip', 'netns', 'exec', ns, program, '--no-daemon', '--dir', folder,
                               '--default', '', '--http-port', '18080', '--https-port', '18443'],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        # The process's own listening table, looked at every 5 ms: cheap
        # enough not to slow the start it measures.
        for _ in range(120000):  # at most 10 minutes
            if listening(server.pid, 18080):
                break
            if server.poll() is not None:
                raise RuntimeError('server ended early')
            time.sleep(0.005)
        seconds = time.monotonic() - began
        return seconds, rss_kb(server.pid)
    finally:
        server.terminate()
        server.wait(timeout=30)


def main():
    if not os.access(program, os.X_OK):
        sys.exit('build the program first: %s' % program)
    ns = 'vantrel-bench-%d' % os.getpid()
    folder = tempfile.mkdtemp(prefix='vantrel-bench-')
    subprocess.run(['ip', 'netns', 'add', ns], check=True)
    try:
        subprocess.run(['ip', 'netns', 'exec', ns, 'ip', 'link', 'set', 'lo', 'up'], check=True)
        make_configuration(folder)
        # The configuration on disk before the first start, whose flush of
        # its own files would otherwise also write these.
        os.sync()
        print('%d domains, %d extensions' % (domains, domains * extensions))
        for label in ('first start (upgrade writes key profiles and defaults)', 'second start'):
            seconds, rss = start_once(ns, folder)
            print('%-58s %6.2f s  RSS %7.1f MB' % (label, seconds, rss / 1024.0))
    finally:
        subprocess.run(['ip', 'netns', 'delete', ns])
        shutil.rmtree(folder, ignore_errors=True)


main()
