#!/usr/bin/env python3
"""Calls per second through the program against kamailio as a proxy.

In a private network namespace (only lo up; needs root, iproute2, sipp,
dumpcap, tshark and kamailio), a SIPp caller on 127.0.0.2:5071 places
calls to a SIPp phone on 127.0.0.2:5072 that rings, answers after RING_MS
(--ring-ms, 500) and takes the BYE; each call talks TALK_MS (--talk-ms,
2,000) and the caller hangs up.

- the program on 127.0.0.1: caller 41 and callee 40 are extensions of
  domain "localhost"; the callee registers first, the caller answers the
  Digest challenge of its INVITE; the new-call limit is raised out of the
  way (max_udp_invite) and ringing reaches the caller as 180 (ring180);
- kamailio on 127.0.0.3: a stateful proxy that challenges every new
  INVITE (Digest, the same password, no database), records its route and
  relays the INVITE with credentials to the phone.

Per step it prints: calls attempted, calls that failed, calls per second
completed, and the post-dial delay (p50, p99, in ms): from the INVITE that
rang (the one with credentials, for the program) to its 180, read from a
capture of the loopback interface. The delay's two parts (p50, in ms) follow:
"out", from that INVITE to the INVITE that reaches the phone, and "relay",
from the phone's 180 to the caller's; the rest is the phone's own answer.
The last columns: the challenge's time (the first INVITE to its 401 or
407, p50 in ms), the most calls in progress at once (from the caller's
first INVITE to the end of its BYE or a refusal: the program refuses a call
with 503 while 256 calls hold its 512 legs) and, for the program, its open
descriptors 3 s after the step (every call ended) against their count
before the first step.

--pin CPUS runs both servers on those processors only (taskset, "0,1");
--busy N keeps N other processes spinning during the run (a busy machine).

Usage: bench/call_control/call_ladder.py [build-folder]
       [--rates 5,10,20,50,100] [--seconds 20] [--targets vantrel,kamailio]
       [--ring-ms 500] [--talk-ms 2000] [--pin CPUS] [--busy N]
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, '..'))
from sipp_output import (capture_fields, percentile, sipp_counts, start_capture,  # noqa: E402
                         stop_capture, write_next_ids, write_row)

TALK_MS = 2000
RING_MS = 500

SDP = '''      v=0
      o=user1 53655765 2353687637 IN IP[local_ip_type] [local_ip]
      s=-
      c=IN IP[media_ip_type] [media_ip]
      t=0 0
      m=audio [media_port] RTP/AVP 0
      a=rtpmap:0 PCMU/8000
'''

INVITE = '''      INVITE sip:40@localhost SIP/2.0
      Via: SIP/2.0/UDP [local_ip]:[local_port];branch=[branch];rport
      From: <sip:41@localhost>;tag=[pid]SIPpTag00[call_number]
      To: <sip:40@localhost>
      Call-ID: [call_id]
      CSeq: %d INVITE
      Contact: <sip:41@[local_ip]:[local_port]>
      %s
      Max-Forwards: 70
      Content-Type: application/sdp
      Content-Length: [len]

''' + SDP

CALLER = '''<?xml version="1.0" encoding="ISO-8859-1" ?>
<scenario name="caller">
  <send retrans="500"><![CDATA[
''' + (INVITE % (1, '')) + '''
  ]]></send>
  <recv response="100" optional="true"/>
  <recv response="401" optional="true" auth="true" next="challenged"/>
  <recv response="407" optional="true" auth="true" next="challenged"/>
  <recv response="180" next="ringing"/>
  <label id="challenged"/>
  <send><![CDATA[
      ACK sip:40@localhost SIP/2.0
      Via: SIP/2.0/UDP [local_ip]:[local_port];branch=[branch-2];rport
      [last_From:]
      [last_To:]
      Call-ID: [call_id]
      CSeq: 1 ACK
      Max-Forwards: 70
      Content-Length: 0

  ]]></send>
  <send retrans="500"><![CDATA[
''' + (INVITE % (2, '[authentication username=41 password=secret41]')) + '''
  ]]></send>
  <recv response="100" optional="true"/>
  <recv response="180"/>
  <label id="ringing"/>
  <recv response="183" optional="true"/>
  <recv response="200" rrs="true">
    <action>
      <ereg regexp="([0-9]+) INVITE" search_in="hdr" header="CSeq:" assign_to="whole,cseq"/>
    </action>
  </recv>
  <send><![CDATA[
      ACK [next_url] SIP/2.0
      Via: SIP/2.0/UDP [local_ip]:[local_port];branch=[branch];rport
      [last_From:]
      [last_To:]
      [routes]
      Call-ID: [call_id]
      CSeq: [$cseq] ACK
      Max-Forwards: 70
      Content-Length: 0

  ]]></send>
  <pause milliseconds="TALK_MS"/>
  <send retrans="500"><![CDATA[
      BYE [next_url] SIP/2.0
      Via: SIP/2.0/UDP [local_ip]:[local_port];branch=[branch];rport
      [last_From:]
      [last_To:]
      [routes]
      Call-ID: [call_id]
      CSeq: 10 BYE
      Max-Forwards: 70
      Content-Length: 0

  ]]></send>
  <recv response="200"/>
  <Reference variables="whole"/>
</scenario>
'''

CALLEE = '''<?xml version="1.0" encoding="ISO-8859-1" ?>
<scenario name="phone">
  <recv request="INVITE" crlf="true" rrs="true"/>
  <send><![CDATA[
      SIP/2.0 180 Ringing
      [last_Via:]
      [last_From:]
      [last_To:];tag=[pid]SIPpTag01[call_number]
      [last_Record-Route:]
      [last_Call-ID:]
      [last_CSeq:]
      Contact: <sip:40@[local_ip]:[local_port]>
      Content-Length: 0

  ]]></send>
  <pause milliseconds="RING_MS"/>
  <send retrans="500"><![CDATA[
      SIP/2.0 200 OK
      [last_Via:]
      [last_From:]
      [last_To:];tag=[pid]SIPpTag01[call_number]
      [last_Record-Route:]
      [last_Call-ID:]
      [last_CSeq:]
      Contact: <sip:40@[local_ip]:[local_port]>
      Content-Type: application/sdp
      Content-Length: [len]

''' + SDP + '''
  ]]></send>
  <recv request="ACK" crlf="true"/>
  <recv request="BYE"/>
  <send><![CDATA[
      SIP/2.0 200 OK
      [last_Via:]
      [last_From:]
      [last_To:]
      [last_Call-ID:]
      [last_CSeq:]
      Content-Length: 0

  ]]></send>
</scenario>
'''

REGISTER = '''<?xml version="1.0" encoding="ISO-8859-1" ?>
<scenario name="register">
  <send retrans="500"><![CDATA[
      REGISTER sip:localhost SIP/2.0
      Via: SIP/2.0/UDP [local_ip]:[local_port];branch=[branch];rport
      From: <sip:40@localhost>;tag=[pid]r[call_number]
      To: <sip:40@localhost>
      Call-ID: [call_id]
      CSeq: 1 REGISTER
      Contact: <sip:40@[local_ip]:5072>
      Expires: 3600
      Max-Forwards: 70
      Content-Length: 0

  ]]></send>
  <recv response="401" auth="true"/>
  <send retrans="500"><![CDATA[
      REGISTER sip:localhost SIP/2.0
      Via: SIP/2.0/UDP [local_ip]:[local_port];branch=[branch];rport
      From: <sip:40@localhost>;tag=[pid]r[call_number]
      To: <sip:40@localhost>
      Call-ID: [call_id]
      CSeq: 2 REGISTER
      Contact: <sip:40@[local_ip]:5072>
      [authentication username=40 password=secret40]
      Expires: 3600
      Max-Forwards: 70
      Content-Length: 0

  ]]></send>
  <recv response="200"/>
</scenario>
'''

KAMAILIO = '''#!KAMAILIO
debug=1
log_stderror=yes
fork=yes
children=4
listen=udp:127.0.0.3:5060
auto_aliases=no
mpath="/usr/lib/x86_64-linux-gnu/kamailio/modules/"
loadmodule "kex.so"
loadmodule "corex.so"
loadmodule "tm.so"
loadmodule "sl.so"
loadmodule "rr.so"
loadmodule "pv.so"
loadmodule "maxfwd.so"
loadmodule "textops.so"
loadmodule "siputils.so"
loadmodule "auth.so"
request_route {
  if (!mf_process_maxfwd_header("10")) { sl_send_reply("483", "Too Many Hops"); exit; }
  if (has_totag()) {
    if (loose_route()) { t_relay(); exit; }
    if (is_method("ACK")) { if (t_check_trans()) t_relay(); exit; }
    sl_send_reply("404", "Not here");
    exit;
  }
  if (is_method("CANCEL")) { if (t_check_trans()) t_relay(); exit; }
  if (is_method("INVITE")) {
    if (!pv_proxy_authenticate("$fd", "secret$fU", "0")) { proxy_challenge("$fd", "0"); exit; }
    consume_credentials();
  }
  record_route();
  $du = "sip:127.0.0.2:5072";
  t_relay();
}
'''


def make_configuration(folder, build):
    # The prompts and music on hold the build renders, as in a normal run
    # folder (without them every call takes the missing-file path).
    prompts = os.path.join(build, 'prompts')
    if os.path.isdir(prompts):
        for name in os.listdir(prompts):
            if name.startswith('audio_'):
                shutil.copytree(os.path.join(prompts, name), os.path.join(folder, name))
    write_row(folder, 'domains', 1, '<name>localhost</name>')
    write_row(folder, 'domain_alias', 1, '<domain>1</domain><name>localhost</name>')
    for i, name in ((1, 40), (2, 41)):
        write_row(folder, 'users', i,
                  '<alias>%d</alias><domain>1</domain><type>extensions</type><id>%d</id>' % (i, i))
        write_row(folder, 'user_alias', i, '<user>%d</user><domain>1</domain><name>%d</name>' % (i, name))
        write_row(folder, 'extensions', i, '<password>secret%d</password>' % name)
    write_next_ids(folder, {'domains': 2, 'domain_alias': 2, 'users': 3, 'user_alias': 3, 'extensions': 3})
    with open(os.path.join(folder, 'pbx.xml'), 'w') as f:
        f.write('<?xml version="1.0" encoding="utf-8"?>\n<pbx-config>\n'
                '<max_udp_invite>100000</max_udp_invite>\n<ring180>true</ring180>\n'
                '<ip_tftp_port></ip_tftp_port>\n'
                '<ip_snmp_port></ip_snmp_port>\n</pbx-config>\n')


def post_dial_delays(pcap):
    """Milliseconds from the last INVITE before each call's first 180 (or
    183) to that answer, over the caller's port."""
    sent = {}
    rang = set()
    delays = []
    for stamp, call_id, method, status in capture_fields(
            pcap, 'sip.CSeq.method == "INVITE" && udp.port == 5071',
            ['frame.time_epoch', 'sip.Call-ID', 'sip.Method', 'sip.Status-Code']):
        if not call_id:
            continue
        stamp = float(stamp)
        if method == 'INVITE':
            sent[call_id] = stamp
        elif status in ('180', '183') and call_id in sent and call_id not in rang:
            rang.add(call_id)
            delays.append((stamp - sent[call_id]) * 1000.0)
    return delays


def challenge_times(pcap):
    """Milliseconds from each first INVITE (CSeq 1) to its 401 or 407."""
    sent = {}
    times = []
    for stamp, call_id, method, status in capture_fields(
            pcap, 'sip.CSeq.method == "INVITE" && sip.CSeq.seq == 1 && udp.port == 5071',
            ['frame.time_epoch', 'sip.Call-ID', 'sip.Method', 'sip.Status-Code']):
        if not call_id:
            continue
        if method == 'INVITE':
            sent.setdefault(call_id, float(stamp))
        elif status in ('401', '407') and call_id in sent:
            times.append((float(stamp) - sent.pop(call_id)) * 1000.0)
    return times


def peak_calls(pcap):
    """The most calls in progress at once, each from the caller's first
    INVITE to the answer to its BYE or a final refusal of its INVITE."""
    began, ended = {}, {}
    for stamp, call_id, method, status, cseq in capture_fields(
            pcap, 'sip && udp.port == 5071',
            ['frame.time_epoch', 'sip.Call-ID', 'sip.Method', 'sip.Status-Code', 'sip.CSeq.method']):
        if not call_id:
            continue
        if method == 'INVITE':
            began.setdefault(call_id, float(stamp))
        elif status and cseq == 'BYE' and status[0] != '1':
            ended[call_id] = float(stamp)
        elif status and cseq == 'INVITE' and status[0] in '3456' and status not in ('401', '407'):
            ended[call_id] = float(stamp)
    events = sorted([(t, 1) for t in began.values()] +
                    [(ended[c], -1) for c in began if c in ended])
    now = peak = 0
    for _, change in events:
        now += change
        peak = max(peak, now)
    return peak


def descriptors(pid):
    try:
        return len(os.listdir('/proc/%d/fd' % pid))
    except OSError:
        return -1


def leg_delays(pcap):
    """Milliseconds from each rang INVITE to the INVITE that leaves for the
    phone, and from the phone's first 180 (or 183) to the caller's: two
    lists. The phone's INVITEs are matched to the callers' by Call-ID, or
    else in order."""
    invites = {}
    waiting = []
    caller_of = {}
    phone_rang = {}
    out, relay = [], []
    for stamp, call_id, method, status, source, target in capture_fields(
            pcap, 'sip.CSeq.method == "INVITE"',
            ['frame.time_epoch', 'sip.Call-ID', 'sip.Method', 'sip.Status-Code', 'udp.srcport',
             'udp.dstport']):
        if not call_id:
            continue
        stamp = float(stamp)
        if method == 'INVITE' and source == '5071':
            invites[call_id] = stamp
            if call_id not in waiting and call_id not in caller_of:
                waiting.append(call_id)
        elif method == 'INVITE' and target == '5072' and call_id not in caller_of:
            # A proxy keeps the caller's Call-ID; otherwise the last INVITE of
            # the oldest caller waiting (its retry with credentials comes
            # before the phone's INVITE).
            if call_id in waiting:
                waiting.remove(call_id)
                caller_of[call_id] = call_id
                out.append((stamp - invites[call_id]) * 1000.0)
            elif waiting:
                caller = waiting.pop(0)
                caller_of[call_id] = caller
                out.append((stamp - invites[caller]) * 1000.0)
        elif (status and target == '5071' and status[0] in '3456' and status not in ('401', '407')
              and call_id in waiting):
            # A call refused before it reached the phone has no INVITE to pair.
            waiting.remove(call_id)
        elif status in ('180', '183') and source == '5072' and call_id in caller_of:
            phone_rang.setdefault(caller_of[call_id], stamp)
        elif status in ('180', '183') and target == '5071' and call_id in phone_rang:
            relay.append((stamp - phone_rang.pop(call_id)) * 1000.0)
    return out, relay


def sipp(ns, folder, name, scenario, options, wait=True):
    with open(os.path.join(folder, name + '.xml'), 'w') as f:
        f.write(scenario)
    command = ['ip', 'netns', 'exec', ns, 'sipp', '-sf', name + '.xml', '-i', '127.0.0.2',
               '-trace_stat', '-fd', '1000', '-trace_err', '-nostdin'] + options
    if wait:
        return subprocess.run(command, cwd=folder, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode
    return subprocess.Popen(command, cwd=folder, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)


def run_step(ns, work, target, rate, seconds, pid=0, ring_ms=RING_MS, talk_ms=TALK_MS):
    step = os.path.join(work, '%s-%d' % (target, rate))
    os.makedirs(step)
    address = '127.0.0.1' if target == 'vantrel' else '127.0.0.3'
    calls = rate * seconds
    phone = sipp(ns, step, 'phone', CALLEE.replace('RING_MS', str(ring_ms)),
                 ['-p', '5072', '-m', str(calls)], wait=False)
    pcap = os.path.join(step, 'step.pcap')
    capture = start_capture(ns, 'udp port 5071 or udp port 5072', pcap)
    time.sleep(1)
    # PERF=1: a profile of the program per step, kept with KEEP=1.
    profile = None
    if pid and os.environ.get('PERF'):
        profile = subprocess.Popen(['perf', 'record', '-F', '300', '--call-graph', 'dwarf,16384', '-p', str(pid),
                                    '-o', os.path.join(work, 'perf-calls-%d.data' % rate)],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    began = time.monotonic()
    sipp(ns, step, 'caller', CALLER.replace('TALK_MS', str(talk_ms)),
         ['-p', '5071', '-r', str(rate), '-m', str(calls),
                                      '-l', str(rate * 10), '-recv_timeout', '10000',
                                      '-timeout', str(seconds + 40), address + ':5060'])
    elapsed = time.monotonic() - began
    if profile:
        profile.send_signal(2)
        profile.wait()
    time.sleep(1)
    stop_capture(capture)
    phone.terminate()
    phone.wait()
    ok, failed = sipp_counts(step, 'caller')
    delays = post_dial_delays(pcap)
    out, relay = leg_delays(pcap)
    challenges = challenge_times(pcap)
    peak = peak_calls(pcap)
    # Every call has ended; the program's media ports are to be closed.
    time.sleep(2)
    open_now = descriptors(pid) if pid else -1
    if not os.environ.get('KEEP'):
        shutil.rmtree(step, ignore_errors=True)
    return {'calls': calls, 'failed': calls - ok, 'per_second': ok / elapsed if elapsed > 0 else 0.0,
            'p50': percentile(delays, 50), 'p99': percentile(delays, 99),
            'out': percentile(out, 50), 'relay': percentile(relay, 50),
            'challenge': percentile(challenges, 50), 'peak': peak, 'descriptors': open_now}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('build', nargs='?', default=os.path.join(here, '../../build'))
    parser.add_argument('--rates', default='5,10,20,50,100')
    parser.add_argument('--seconds', type=int, default=20)
    parser.add_argument('--targets', default='vantrel,kamailio')
    parser.add_argument('--ring-ms', type=int, default=RING_MS)
    parser.add_argument('--talk-ms', type=int, default=TALK_MS)
    parser.add_argument('--pin', default='')
    parser.add_argument('--busy', type=int, default=0)
    args = parser.parse_args()
    program = os.path.abspath(os.path.join(args.build, 'vantrel'))
    ns = 'vantrel-calls-%d' % os.getpid()
    work = tempfile.mkdtemp(prefix='vantrel-calls-')
    subprocess.run(['ip', 'netns', 'add', ns], check=True)
    spinners = [subprocess.Popen(['python3', '-c', 'while True: pass']) for _ in range(args.busy)]
    pin = ['taskset', '-c', args.pin] if args.pin else []
    try:
        subprocess.run(['ip', 'netns', 'exec', ns, 'ip', 'link', 'set', 'lo', 'up'], check=True)
        print('%d s per step, %d ms ringing, %d ms talk%s%s' % (
            args.seconds, args.ring_ms, args.talk_ms, ', servers on processors ' + args.pin if args.pin else '',
            ', %d processes spinning' % args.busy if args.busy else ''))
        print('%-9s %6s %7s %7s %8s %8s %8s %8s %8s %8s %6s %11s' % (
            'target', 'rate', 'calls', 'failed', 'calls/s', 'PDD p50', 'PDD p99', 'out', 'relay',
            'auth p50', 'peak', 'descriptors'))
        for target in args.targets.split(','):
            folder = os.path.join(work, 'run-' + target)
            os.makedirs(folder)
            if target == 'vantrel':
                make_configuration(folder, args.build)
                words = [program, '--no-daemon', '--dir', folder, '--default', '',
                         '--http-port', '18080', '--https-port', '18443']
            else:
                with open(os.path.join(folder, 'kamailio.cfg'), 'w') as f:
                    f.write(KAMAILIO)
                words = ['kamailio', '-f', 'kamailio.cfg', '-DD', '-E', '-w', folder, '-Y', folder,
                         '-m', '256', '-M', '16']
            output = open(os.path.join(work, 'output-%s.txt' % target), 'w')
            server = subprocess.Popen(['ip', 'netns', 'exec', ns] + pin + words, cwd=folder,
                                      stdout=output, stderr=subprocess.STDOUT)
            try:
                for _ in range(300):
                    listening = subprocess.run(['ip', 'netns', 'exec', ns, 'ss', '-Hlun', 'sport = :5060'],
                                               stdout=subprocess.PIPE, text=True).stdout
                    if listening.strip() or server.poll() is not None:
                        break
                    time.sleep(0.1)
                time.sleep(0.5)
                if server.poll() is not None:
                    sys.exit('%s did not start (see %s)' % (target, work))
                if target == 'vantrel':
                    registration = os.path.join(work, 'register')
                    os.makedirs(registration, exist_ok=True)
                    if sipp(ns, registration, 'register', REGISTER,
                            ['-p', '5072', '-m', '1', '-timeout', '10', '127.0.0.1:5060']) != 0:
                        sys.exit('the phone did not register (see %s)' % work)
                    time.sleep(1)
                idle = descriptors(server.pid)
                for rate in [int(r) for r in args.rates.split(',')]:
                    r = run_step(ns, work, target, rate, args.seconds,
                                 server.pid if target == 'vantrel' else 0, args.ring_ms, args.talk_ms)
                    print('%-9s %6d %7d %7d %8.1f %8.2f %8.2f %8.2f %8.2f %8.2f %6d %11s' % (
                        target, rate, r['calls'], r['failed'], r['per_second'], r['p50'], r['p99'],
                        r['out'], r['relay'], r['challenge'], r['peak'],
                        '%d/%d' % (r['descriptors'], idle) if target == 'vantrel' else '-'))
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


main()
