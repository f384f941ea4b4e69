#!/usr/bin/env python3
"""Start-up to the first SIP answer, the first second's registrations, and
memory per registration binding: the program against kamailio.

Writes the REGISTER ladder's configuration of domain "localhost" with
EXTENSIONS extensions (names 10000.., password "secret" + name) into a fresh
folder and, in a
private network namespace (only lo up; needs root, iproute2, sipp, dumpcap,
tshark and kamailio), for each extension count:

- starts the program twice (the first start after writing the rows, then
  again: "cold" and "warm"; with --starts cold,warm,again a third time,
  when every table's start-up cache holds the rows the warm start read
  anew after the cold start rewrote them) and kamailio once (a registrar in memory with
  the same passwords); a python3 probe sends a REGISTER without credentials
  every 2 ms from the moment of the start: the seconds until the first 401
  and the resident memory then;
- right after each start, SIPp sends Digest REGISTER pairs at 100/s for 20 s
  (new Call-ID each, Expires 3600, which the program keeps to its
  max_expires, 360 s by default): pairs failed, and the 401's p99 within
  the first second and over the rest (ms);
- after the warm start (and for kamailio), registers BINDINGS distinct
  extensions (--bindings, at --binding-rate pairs a second) and reads the
  memory before and after: kB per binding. The program's memory is its
  resident set; kamailio's is the proportional set (Pss) summed over its
  processes (its shared memory is mapped by each).

Usage: bench/server/startup_sip.py [build-folder] [--extensions 10000,100000]
       [--bindings 100000] [--binding-rate 2000] [--targets vantrel,kamailio]
       [--pin CPUS] [--busy N] [--starts cold,warm,again]
"""
import argparse
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, '..'))
sys.path.insert(0, os.path.join(here, '../sip/registrar'))
from sipp_output import capture_fields, percentile, sipp_counts, start_capture, stop_capture  # noqa: E402
# The REGISTER ladder's configuration of extensions, Digest pair and
# kamailio registrar.
from register_ladder import KAMAILIO, SCENARIO, make_configuration  # noqa: E402

PROBE = ('REGISTER sip:localhost SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.9:%d;branch=z9hG4bK-probe%d;rport\r\n'
         'From: <sip:10000@localhost>;tag=probe%d\r\nTo: <sip:10000@localhost>\r\nCall-ID: probe-%d\r\n'
         'CSeq: 1 REGISTER\r\nContact: <sip:10000@127.0.0.9:%d>\r\nMax-Forwards: 70\r\nExpires: 60\r\n'
         'Content-Length: 0\r\n\r\n')


def memory_kb(pids, field):
    """The sum of a /proc status or smaps_rollup field (kB) over the
    processes."""
    total = 0
    for pid in pids:
        path = '/proc/%d/%s' % (pid, 'status' if field == 'VmRSS:' else 'smaps_rollup')
        try:
            with open(path) as f:
                for line in f:
                    if line.startswith(field):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def kamailio_pids(ns):
    out = subprocess.run(['ip', 'netns', 'pids', ns], stdout=subprocess.PIPE, text=True).stdout
    pids = []
    for word in out.split():
        try:
            with open('/proc/%s/comm' % word) as f:
                if f.read().strip() == 'kamailio':
                    pids.append(int(word))
        except OSError:
            pass
    return pids


def first_answer(ns, address, began, limit=600):
    """Seconds from `began` until the first 401 to a probe REGISTER sent
    every 2 ms (a python3 probe inside the namespace)."""
    code = '''
import socket, sys, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(('127.0.0.9', 0))
port = s.getsockname()[1]
s.settimeout(0.002)
end = time.time() + %d
n = 0
while time.time() < end:
    n += 1
    s.sendto((%r %% (port, n, n, n, port)).encode(), (%r, 5060))
    try:
        while True:
            if s.recv(65535).startswith(b'SIP/2.0 401'):
                print(time.time())
                sys.exit(0)
    except (socket.timeout, ConnectionRefusedError):
        pass
print(0)
''' % (limit, PROBE, address)
    out = subprocess.run(['ip', 'netns', 'exec', ns, 'python3', '-c', code], stdout=subprocess.PIPE,
                         text=True).stdout.strip()
    stamp = float(out or 0)
    return stamp - began if stamp else float('nan')


def register_run(ns, folder, address, rate, calls, first_user, capture=True):
    """SIPp REGISTER pairs; (failed, 401 p99 in the first second, 401 p99
    after it) from a capture, or just the failures."""
    step = tempfile.mkdtemp(prefix='sipp-', dir=folder)
    with open(os.path.join(step, 'register.xml'), 'w') as f:
        f.write(SCENARIO.replace('Expires: 60', 'Expires: 3600'))
    with open(os.path.join(step, 'users.csv'), 'w') as f:
        f.write('SEQUENTIAL\n')
        for i in range(first_user, first_user + calls):
            f.write('%d;[authentication username=%d password=secret%d]\n' % (i, i, i))
    pcap = os.path.join(step, 'step.pcap')
    dump = start_capture(ns, 'udp port 5060 and host %s' % address, pcap) if capture else None
    if dump:
        time.sleep(0.5)
    subprocess.run(['ip', 'netns', 'exec', ns, 'sipp', '-sf', 'register.xml', '-inf', 'users.csv',
                    '-i', '127.0.0.2', '-t', 'u1', '-r', str(rate), '-m', str(calls), '-l', str(max(200, rate)),
                    '-recv_timeout', '5000', '-timeout', str(calls // rate + 60), '-trace_stat', '-fd', '1000',
                    '-nostdin', address + ':5060'], cwd=step, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    ok, failed = sipp_counts(step, 'register')
    failed = calls - ok
    first, rest = float('nan'), float('nan')
    if dump:
        time.sleep(0.5)
        stop_capture(dump)
        sent, start, early, late = {}, None, [], []
        for stamp, call_id, status in capture_fields(pcap, 'sip.CSeq.seq == 1',
                                                     ['frame.time_epoch', 'sip.Call-ID', 'sip.Status-Code']):
            stamp = float(stamp)
            if not status:
                sent.setdefault(call_id, stamp)
                if start is None:
                    start = stamp
            elif status == '401' and call_id in sent:
                at = sent.pop(call_id)
                (early if at - start < 1.0 else late).append((stamp - at) * 1000.0)
        first, rest = percentile(early, 99), percentile(late, 99)
    shutil.rmtree(step, ignore_errors=True)
    return failed, first, rest


def start_server(ns, target, folder, pin):
    if target == 'vantrel':
        words = [program, '--no-daemon', '--dir', folder, '--default', '', '--http-port', '18080',
                 '--https-port', '18443']
    else:
        with open(os.path.join(folder, 'kamailio.cfg'), 'w') as f:
            f.write(KAMAILIO)
        words = ['kamailio', '-f', 'kamailio.cfg', '-DD', '-E', '-w', folder, '-Y', folder, '-m', '1024',
                 '-M', '16']
    output = open(os.path.join(folder, 'output.txt'), 'a')
    began = time.time()
    server = subprocess.Popen(['ip', 'netns', 'exec', ns] + pin + words, cwd=folder, stdout=output,
                              stderr=subprocess.STDOUT)
    return server, began


def stop_server(server):
    server.terminate()
    try:
        server.wait(timeout=60)
    except subprocess.TimeoutExpired:
        server.kill()
        server.wait()


def memory(ns, target, server):
    if target == 'vantrel':
        return memory_kb([server.pid], 'VmRSS:')
    return memory_kb(kamailio_pids(ns), 'Pss:')


def main():
    global program
    parser = argparse.ArgumentParser()
    parser.add_argument('build', nargs='?', default=os.path.join(here, '../../build'))
    parser.add_argument('--extensions', default='10000,100000')
    parser.add_argument('--bindings', type=int, default=100000)
    parser.add_argument('--binding-rate', type=int, default=2000)
    parser.add_argument('--targets', default='vantrel,kamailio')
    parser.add_argument('--pin', default='')
    parser.add_argument('--busy', type=int, default=0)
    parser.add_argument('--starts', default='cold,warm')
    args = parser.parse_args()
    program = os.path.abspath(os.path.join(args.build, 'vantrel'))
    pin = ['taskset', '-c', args.pin] if args.pin else []
    ns = 'vantrel-start-%d' % os.getpid()
    work = tempfile.mkdtemp(prefix='vantrel-start-')
    subprocess.run(['ip', 'netns', 'add', ns], check=True)
    spinners = [subprocess.Popen(['python3', '-c', 'while True: pass']) for _ in range(args.busy)]
    try:
        subprocess.run(['ip', 'netns', 'exec', ns, 'ip', 'link', 'set', 'lo', 'up'], check=True)
        print('%s%s' % ('servers on processors ' + args.pin if args.pin else 'no pinning',
                        ', %d processes spinning' % args.busy if args.busy else ''))
        print('%-9s %10s %-5s %9s %8s %12s %11s %11s %13s' % (
            'target', 'extensions', 'start', 'answer s', 'RSS MB', 'first-s fail', '1st s p99', 'rest p99',
            'kB/binding'))
        for extensions in [int(e) for e in args.extensions.split(',')]:
            for target in args.targets.split(','):
                folder = os.path.join(work, '%s-%d' % (target, extensions))
                os.makedirs(folder)
                address = '127.0.0.1' if target == 'vantrel' else '127.0.0.3'
                if target == 'vantrel':
                    make_configuration(folder, extensions)
                    os.sync()
                starts = args.starts.split(',') if target == 'vantrel' else ('warm',)
                for label in starts:
                    server, began = start_server(ns, target, folder, pin)
                    try:
                        seconds = first_answer(ns, address, began)
                        rss = memory(ns, target, server)
                        failed, first, rest = register_run(ns, work, address, 100, min(2000, extensions),
                                                           10000)
                        per_binding = float('nan')
                        bindings = min(args.bindings, extensions)
                        if label == 'warm' and bindings > 0:
                            time.sleep(2)
                            before = memory(ns, target, server)
                            register_run(ns, work, address, args.binding_rate, bindings, 10000, capture=False)
                            time.sleep(5)
                            after = memory(ns, target, server)
                            # The first pairs' users were bound already
                            # and only change their Call-IDs.
                            per_binding = (after - before) / max(1, bindings - min(2000, bindings))
                        print('%-9s %10d %-5s %9.2f %8.0f %12d %11.2f %11.2f %13.2f' % (
                            target, extensions, label, seconds, rss / 1024.0, failed, first, rest,
                            per_binding))
                        sys.stdout.flush()
                    finally:
                        stop_server(server)
    finally:
        for spinner in spinners:
            spinner.kill()
            spinner.wait()
        subprocess.run(['ip', 'netns', 'delete', ns])
        if os.environ.get('KEEP'):
            print('kept', work)
        else:
            shutil.rmtree(work, ignore_errors=True)


main()
