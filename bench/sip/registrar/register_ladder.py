#!/usr/bin/env python3
"""Digest registrations per second: the program against kamailio.

Writes a configuration with EXTENSIONS extensions (names 10000.., password
"secret" + name) into a fresh folder and runs, in a private network
namespace (only lo up; needs root, iproute2, sipp and kamailio), a ladder of
SIPp REGISTER rates against the program on 127.0.0.1 and against kamailio on
127.0.0.3 (registrar in memory, the same passwords, no database), each for
SECONDS seconds, over each transport. Every SIPp call is one Digest pair:
REGISTER, 401, REGISTER with credentials, 200, each with a new Call-ID.

Per step it prints: pairs attempted, pairs that failed, pairs per second
completed, the time from the first REGISTER to its 401 (p50, p99, in ms),
the time from the REGISTER with credentials to its 200 (p50, p99), and for
the program its largest resident memory during the step and its processor
time (every thread, user and system) per pair completed, in microseconds.

--pin CPUS runs both servers on those processors only (taskset, "0,1");
--busy N keeps N other processes spinning during the run (a busy machine).

The answer times come from a capture of the loopback interface (dumpcap,
read back with tshark), not from SIPp's millisecond clock.
SIPp's socket buffers are 4 MiB (at most net.core.rmem_max), so that a
load generator the machine holds up a moment loses no answers.
KEEP=1 keeps the work folder with each step's capture (step.pcap).

Usage: bench/sip/registrar/register_ladder.py [build-folder]
       [--rates 100,200,500,1000,2000,5000] [--seconds 20]
       [--extensions 10000] [--transports udp,tcp] [--targets vantrel,kamailio]
       [--pin CPUS] [--busy N]
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, '../..'))
from sipp_output import (capture_fields, percentile, sipp_counts, start_capture,  # noqa: E402
                         stop_capture, write_next_ids, write_row)

SCENARIO = '''<?xml version="1.0" encoding="ISO-8859-1" ?>
<scenario name="digest register">
  <send retrans="500" start_rtd="1">
    <![CDATA[
      REGISTER sip:localhost SIP/2.0
      Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch];rport
      From: <sip:[field0]@localhost>;tag=[pid]SIPpTag00[call_number]
      To: <sip:[field0]@localhost>
      Call-ID: [call_id]
      CSeq: 1 REGISTER
      Contact: <sip:[field0]@[local_ip]:[local_port];transport=[transport]>
      Max-Forwards: 70
      Expires: 60
      Content-Length: 0

    ]]>
  </send>
  <recv response="401" auth="true" rtd="1"/>
  <send retrans="500">
    <![CDATA[
      REGISTER sip:localhost SIP/2.0
      Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch];rport
      From: <sip:[field0]@localhost>;tag=[pid]SIPpTag00[call_number]
      To: <sip:[field0]@localhost>
      Call-ID: [call_id]
      CSeq: 2 REGISTER
      Contact: <sip:[field0]@[local_ip]:[local_port];transport=[transport]>
      [field1]
      Max-Forwards: 70
      Expires: 60
      Content-Length: 0

    ]]>
  </send>
  <recv response="200"/>
</scenario>
'''

KAMAILIO = '''#!KAMAILIO
debug=1
log_stderror=yes
fork=yes
children=4
tcp_children=4
listen=udp:127.0.0.3:5060
listen=tcp:127.0.0.3:5060
auto_aliases=no
mpath="/usr/lib/x86_64-linux-gnu/kamailio/modules/"
loadmodule "kex.so"
loadmodule "corex.so"
loadmodule "tm.so"
loadmodule "sl.so"
loadmodule "pv.so"
loadmodule "maxfwd.so"
loadmodule "usrloc.so"
loadmodule "registrar.so"
loadmodule "auth.so"
loadmodule "textops.so"
modparam("usrloc", "db_mode", 0)
request_route {
  if (!mf_process_maxfwd_header("10")) { sl_send_reply("483", "Too Many Hops"); exit; }
  if (is_method("REGISTER")) {
    if (!pv_www_authenticate("$td", "secret$fU", "0")) { www_challenge("$td", "0"); exit; }
    save("location");
    exit;
  }
  sl_send_reply("405", "Method Not Allowed");
}
'''


# SIPp's socket buffers (its default is 64 KiB): at 5,000 pairs a second a
# load generator that the loaded machine holds up for 10 ms would otherwise
# lose answers the server sent in time in its own receive queue, send the
# requests again and count the pairs failed. The system caps it at
# net.core.rmem_max.
sipp_buffer = 4 * 1024 * 1024


def make_configuration(folder, extensions):
    for t in ('domains', 'domain_alias', 'users', 'user_alias', 'extensions'):
        os.makedirs(os.path.join(folder, t), exist_ok=True)
    write_row(folder, 'domains', 1, '<name>localhost</name>')
    write_row(folder, 'domain_alias', 1, '<domain>1</domain><name>localhost</name>')
    for i in range(1, extensions + 1):
        name = 9999 + i
        write_row(folder, 'users', i,
                  '<alias>%d</alias><domain>1</domain><type>extensions</type><id>%d</id>' % (i, i))
        write_row(folder, 'user_alias', i, '<user>%d</user><domain>1</domain><name>%d</name>' % (i, name))
        write_row(folder, 'extensions', i, '<password>secret%d</password>' % name)
    write_next_ids(folder, {'domains': 2, 'domain_alias': 2, 'users': extensions + 1,
                            'user_alias': extensions + 1, 'extensions': extensions + 1})
    # The rate limits of new calls and of connections do not apply here;
    # expiries as short as the devices ask.
    with open(os.path.join(folder, 'pbx.xml'), 'w') as f:
        f.write('<?xml version="1.0" encoding="utf-8"?>\n<pbx-config>\n'
                '<min_expires>30</min_expires>\n<ip_tftp_port></ip_tftp_port>\n'
                '<ip_snmp_port></ip_snmp_port>\n</pbx-config>\n')


def rss_kb(pid):
    try:
        with open('/proc/%d/status' % pid) as f:
            for line in f:
                if line.startswith('VmRSS:'):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def cpu_seconds(pid):
    """User and system time of every thread of the process, in seconds."""
    try:
        with open('/proc/%d/stat' % pid) as f:
            fields = f.read().rsplit(')', 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf('SC_CLK_TCK')
    except (OSError, IndexError, ValueError):
        return 0.0


def answer_times(pcap, cseq, answer):
    """Milliseconds from each REGISTER of the CSeq number to its answer
    of that status, read from the capture (microsecond time stamps of the
    loopback interface); a repeated request counts from its first sending."""
    sent = {}
    times = []
    for stamp, call_id, status in capture_fields(pcap, 'sip.CSeq.seq == %d' % cseq,
                                                 ['frame.time_epoch', 'sip.Call-ID', 'sip.Status-Code']):
        if not call_id:
            continue
        stamp = float(stamp)
        if not status:
            sent.setdefault(call_id, stamp)
        elif status == answer and call_id in sent:
            times.append((stamp - sent.pop(call_id)) * 1000.0)
    return times


def run_step(ns, work, target, transport, rate, seconds, pid):
    step = os.path.join(work, '%s-%s-%d' % (target, transport, rate))
    os.makedirs(step)
    with open(os.path.join(step, 'register.xml'), 'w') as f:
        f.write(SCENARIO)
    shutil.copy(os.path.join(work, 'users.csv'), step)
    address = '127.0.0.1' if target == 'vantrel' else '127.0.0.3'
    calls = rate * seconds
    pcap = os.path.join(step, 'step.pcap')
    capture = start_capture(ns, 'port 5060 and host %s' % address, pcap)
    time.sleep(1)
    command = ['ip', 'netns', 'exec', ns, 'sipp', '-sf', 'register.xml', '-inf', 'users.csv',
               '-i', '127.0.0.2', '-t', 'u1' if transport == 'udp' else 't1',
               '-r', str(rate), '-m', str(calls), '-l', str(max(200, rate)),
               '-max_socket', '10000', '-recv_timeout', '5000', '-timeout', str(seconds + 30),
               '-buff_size', str(sipp_buffer), '-trace_stat', '-fd', '1000', '-nostdin', address + ':5060']
    peak = [0]
    done = threading.Event()

    def watch():
        while not done.wait(0.5):
            peak[0] = max(peak[0], rss_kb(pid)) if pid else 0

    watcher = threading.Thread(target=watch)
    watcher.start()
    began = time.monotonic()
    cpu_before = cpu_seconds(pid) if pid else 0.0
    sipp = subprocess.Popen(command, cwd=step, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # PERF=1: a profile of the program per step, kept with KEEP=1. It starts
    # once the step runs: a TCP connection's thread exists only then, and
    # perf follows only the threads present when it attaches.
    profile = None
    if pid and os.environ.get('PERF'):
        try:
            sipp.wait(timeout=min(3, seconds / 4))
        except subprocess.TimeoutExpired:
            profile = subprocess.Popen(['perf', 'record', '-F', '300', '--call-graph', 'dwarf,16384', '-p',
                                        str(pid), '-o', os.path.join(work, 'perf-%s-%d.data' % (transport, rate))],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        sipp.wait(timeout=seconds + 120)
    except subprocess.TimeoutExpired:
        sipp.kill()
        sipp.wait()
    elapsed = time.monotonic() - began
    cpu = cpu_seconds(pid) - cpu_before if pid else 0.0
    if profile:
        profile.send_signal(2)
        profile.wait()
    done.set()
    watcher.join()
    time.sleep(0.5)
    stop_capture(capture)
    successes, failures = sipp_counts(step, 'register')
    times = answer_times(pcap, 1, '401')
    oks = answer_times(pcap, 2, '200')
    if not os.environ.get('KEEP'):
        shutil.rmtree(step, ignore_errors=True)
    return {'calls': calls, 'ok': successes, 'failed': failures + (calls - successes - failures),
            'per_second': successes / elapsed if elapsed > 0 else 0.0,
            'p50': percentile(times, 50), 'p99': percentile(times, 99),
            'ok50': percentile(oks, 50), 'ok99': percentile(oks, 99), 'rss': peak[0] / 1024.0,
            'cpu_us': cpu * 1e6 / successes if successes else 0.0}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('build', nargs='?', default=os.path.join(here, '../../../build'))
    parser.add_argument('--rates', default='100,200,500,1000,2000,5000')
    parser.add_argument('--seconds', type=int, default=20)
    parser.add_argument('--extensions', type=int, default=10000)
    parser.add_argument('--transports', default='udp,tcp')
    parser.add_argument('--targets', default='vantrel,kamailio')
    parser.add_argument('--pin', default='')
    parser.add_argument('--busy', type=int, default=0)
    args = parser.parse_args()
    pin = ['taskset', '-c', args.pin] if args.pin else []
    program = os.path.abspath(os.path.join(args.build, 'vantrel'))
    rates = [int(r) for r in args.rates.split(',')]
    ns = 'vantrel-bench-%d' % os.getpid()
    work = tempfile.mkdtemp(prefix='vantrel-register-')
    subprocess.run(['ip', 'netns', 'add', ns], check=True)
    spinners = [subprocess.Popen(['python3', '-c', 'while True: pass']) for _ in range(args.busy)]
    try:
        subprocess.run(['ip', 'netns', 'exec', ns, 'ip', 'link', 'set', 'lo', 'up'], check=True)
        with open(os.path.join(work, 'users.csv'), 'w') as f:
            f.write('SEQUENTIAL\n')
            for i in range(args.extensions):
                f.write('%d;[authentication username=%d password=secret%d]\n' %
                        (10000 + i, 10000 + i, 10000 + i))
        print('%d extensions, %d s per step%s%s' % (
            args.extensions, args.seconds, ', servers on processors ' + args.pin if args.pin else '',
            ', %d processes spinning' % args.busy if args.busy else ''))
        print('%-9s %-4s %6s %8s %7s %9s %8s %8s %8s %8s %8s %8s' %
              ('target', 'tr', 'rate', 'pairs', 'failed', 'pairs/s', '401 p50', '401 p99', '200 p50',
               '200 p99', 'RSS MB', 'CPU us'))
        for target in args.targets.split(','):
            for transport in args.transports.split(','):
                folder = os.path.join(work, 'run-%s-%s' % (target, transport))
                os.makedirs(folder)
                if target == 'vantrel':
                    make_configuration(folder, args.extensions)
                    output = open(os.path.join(work, 'output-%s.txt' % transport), 'w')
                    server = subprocess.Popen(
                        ['ip', 'netns', 'exec', ns] + pin + [program, '--no-daemon', '--dir', folder,
                         '--default', '', '--http-port', '18080', '--https-port', '18443'],
                        stdout=output, stderr=subprocess.STDOUT)
                else:
                    with open(os.path.join(folder, 'kamailio.cfg'), 'w') as f:
                        f.write(KAMAILIO)
                    server = subprocess.Popen(
                        ['ip', 'netns', 'exec', ns] + pin + ['kamailio', '-f', 'kamailio.cfg', '-DD', '-E',
                         '-w', folder, '-Y', folder, '-m', '256', '-M', '16'],
                        cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                try:
                    # Until the SIP port listens (the program reads its rows first).
                    for _ in range(300):
                        listening = subprocess.run(
                            ['ip', 'netns', 'exec', ns, 'ss', '-Hltn', 'sport = :5060'],
                            stdout=subprocess.PIPE, text=True).stdout
                        if listening.strip() or server.poll() is not None:
                            break
                        time.sleep(0.1)
                    time.sleep(0.5)
                    if server.poll() is not None:
                        sys.exit('%s did not start (folder %s)' % (target, folder))
                    for rate in rates:
                        r = run_step(ns, work, target, transport, rate, args.seconds,
                                     server.pid if target == 'vantrel' else 0)
                        print('%-9s %-4s %6d %8d %7d %9.0f %8.2f %8.2f %8.2f %8.2f %8s %8s' %
                              (target, transport, rate, r['calls'], r['failed'], r['per_second'],
                               r['p50'], r['p99'], r['ok50'], r['ok99'],
                               '%.0f' % r['rss'] if target == 'vantrel' else '-',
                               '%.0f' % r['cpu_us'] if target == 'vantrel' else '-'))
                        sys.stdout.flush()
                finally:
                    server.terminate()
                    try:
                        server.wait(timeout=30)
                    except subprocess.TimeoutExpired:
                        server.kill()
                        server.wait()
    finally:
        for spinner in spinners:
            spinner.kill()
            spinner.wait()
        subprocess.run(['ip', 'netns', 'delete', ns])
        if os.environ.get('KEEP'):
            print('kept', work)
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    main()
