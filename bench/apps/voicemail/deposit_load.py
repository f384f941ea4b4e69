#!/usr/bin/env python3
"""Concurrent message deposits: media CPU per recording leg, next to the
relay floor of the same number of calls between two extensions.

In a private network namespace (only lo up; needs root, iproute2, sipp with
RTP streaming, sox and the rendered prompts of the build), the program runs
on 127.0.0.1 with domain "localhost": caller 41, mailbox owner 40 (mailbox
prefix 8). Per step of N calls:

- deposit: SIPp on 127.0.0.2 places N calls at once to 840 (40's mailbox);
  each streams a 1 kHz PCMU tone, waits for the greeting and leaves a
  message of MESSAGE seconds (20), then hangs up;
- relay: SIPp places N calls at once to 40, whose registration is a SIPp
  phone that answers and streams the same tone back; each call talks as
  long.

During the last MESSAGE - 4 seconds of each step the CPU time of the
program's media thread (its SCHED_RR task in /proc) is read. Printed per
step: calls, failed calls, media CPU in % of one core, and per call (a
deposit is one recording leg, a relayed call two legs); for the deposits
also the files whose soxi length is within 1 s of MESSAGE, and the rows
whose `duration` is within 1 s of their file's length.

Usage: bench/apps/voicemail/deposit_load.py [build-folder] [--calls 25,50,100]
       [--message 20]
"""
import argparse
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, '..', '..'))
from sipp_output import sipp_counts, write_next_ids, write_row  # noqa: E402

SDP = '''      v=0
      o=user1 53655765 2353687637 IN IP[local_ip_type] [local_ip]
      s=-
      c=IN IP[media_ip_type] [media_ip]
      t=0 0
      m=audio [media_port] RTP/AVP 0
      a=rtpmap:0 PCMU/8000
'''

CALLER = '''<?xml version="1.0" encoding="ISO-8859-1" ?>
<scenario name="caller">
  <send retrans="500"><![CDATA[
      INVITE sip:%(to)s@localhost SIP/2.0
      Via: SIP/2.0/UDP [local_ip]:[local_port];branch=[branch];rport
      From: <sip:41@localhost>;tag=[pid]SIPpTag00[call_number]
      To: <sip:%(to)s@localhost>
      Call-ID: [call_id]
      CSeq: 1 INVITE
      Contact: <sip:41@[local_ip]:[local_port]>
      Max-Forwards: 70
      Content-Type: application/sdp
      Content-Length: [len]

''' + SDP + '''
  ]]></send>
  <recv response="100" optional="true"/>
  <recv response="401" auth="true"/>
  <send><![CDATA[
      ACK sip:%(to)s@localhost SIP/2.0
      Via: SIP/2.0/UDP [local_ip]:[local_port];branch=[branch-2];rport
      [last_From:]
      [last_To:]
      Call-ID: [call_id]
      CSeq: 1 ACK
      Max-Forwards: 70
      Content-Length: 0
  ]]></send>
  <send retrans="500"><![CDATA[
      INVITE sip:%(to)s@localhost SIP/2.0
      Via: SIP/2.0/UDP [local_ip]:[local_port];branch=[branch];rport
      From: <sip:41@localhost>;tag=[pid]SIPpTag00[call_number]
      To: <sip:%(to)s@localhost>
      Call-ID: [call_id]
      CSeq: 2 INVITE
      Contact: <sip:41@[local_ip]:[local_port]>
      [authentication username=41 password=secret41]
      Max-Forwards: 70
      Content-Type: application/sdp
      Content-Length: [len]

''' + SDP + '''
  ]]></send>
  <recv response="100" optional="true"/>
  <recv response="180" optional="true"/>
  <recv response="183" optional="true"/>
  <recv response="200" rrs="true"/>
  <send><![CDATA[
      ACK [next_url] SIP/2.0
      Via: SIP/2.0/UDP [local_ip]:[local_port];branch=[branch];rport
      [last_From:]
      [last_To:]
      [routes]
      Call-ID: [call_id]
      CSeq: 2 ACK
      Max-Forwards: 70
      Content-Length: 0
  ]]></send>
  <nop><action><exec rtp_stream="tone.wav,-1,0"/></action></nop>
  <pause milliseconds="%(talk)d"/>
  <send retrans="500"><![CDATA[
      BYE [next_url] SIP/2.0
      Via: SIP/2.0/UDP [local_ip]:[local_port];branch=[branch];rport
      [last_From:]
      [last_To:]
      [routes]
      Call-ID: [call_id]
      CSeq: 3 BYE
      Max-Forwards: 70
      Content-Length: 0
  ]]></send>
  <recv response="200"/>
</scenario>
'''

PHONE = '''<?xml version="1.0" encoding="ISO-8859-1" ?>
<scenario name="phone">
  <recv request="INVITE" crlf="true" rrs="true"/>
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
  <nop><action><exec rtp_stream="tone.wav,-1,0"/></action></nop>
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


def make_configuration(folder, prompts):
    write_row(folder, 'domains', 1, '<name>localhost</name><mb_prefix>8</mb_prefix>'
              '<mb_size>100000</mb_size>')
    write_row(folder, 'domain_alias', 1, '<domain>1</domain><name>localhost</name>')
    for i, name in ((1, 40), (2, 41)):
        write_row(folder, 'users', i,
                  '<alias>%d</alias><domain>1</domain><type>extensions</type><id>%d</id>' % (i, i))
        write_row(folder, 'user_alias', i, '<user>%d</user><domain>1</domain><name>%d</name>' % (i, name))
        write_row(folder, 'extensions', i, '<password>secret%d</password><name_use>false</name_use>' % name)
    write_next_ids(folder, {'domains': 2, 'domain_alias': 2, 'users': 3, 'user_alias': 3, 'extensions': 3})
    with open(os.path.join(folder, 'pbx.xml'), 'w') as f:
        f.write('<?xml version="1.0" encoding="utf-8"?>\n<pbx-config>\n'
                '<max_udp_invite>100000</max_udp_invite>\n'
                '<ip_tftp_port></ip_tftp_port>\n<ip_snmp_port></ip_snmp_port>\n</pbx-config>\n')
    for language in ('audio_en', 'audio_moh'):
        shutil.copytree(os.path.join(prompts, language), os.path.join(folder, language))


def soxi_seconds(path):
    out = subprocess.run(['soxi', '-D', path], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        return float(out.stdout.strip())
    except ValueError:
        return -1.0


def greeting_seconds(prompts):
    """The standard announcement without the name: "you have reached",
    "leave a message after the tone" and the beep."""
    return sum(soxi_seconds(os.path.join(prompts, name)) for name in (
        'audio_en/mb_you_have_reached.wav', 'audio_en/mb_leave_msg_after_tone.wav',
        'audio_moh/mb_beep.wav'))


def media_task(pid):
    """The SCHED_RR task of the program (the media thread)."""
    for stat in glob.glob('/proc/%d/task/*/stat' % pid):
        with open(stat) as f:
            fields = f.read().rsplit(')', 1)[1].split()
        if fields[38] == '2':  # field 41, policy: SCHED_RR
            return stat
    return None


def cpu_seconds(stat):
    with open(stat) as f:
        fields = f.read().rsplit(')', 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf('SC_CLK_TCK')


def sipp(ns, folder, name, scenario, options, wait=True):
    with open(os.path.join(folder, name + '.xml'), 'w') as f:
        f.write(scenario)
    command = ['ip', 'netns', 'exec', ns, 'sipp', '-sf', name + '.xml', '-i', '127.0.0.2',
               '-mi', '127.0.0.2', '-trace_stat', '-fd', '1000', '-nostdin'] + options
    if wait:
        return subprocess.run(command, cwd=folder, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode
    return subprocess.Popen(command, cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def run_step(ns, work, folder, pid, kind, calls, talk, message):
    step = os.path.join(work, '%s-%d' % (kind, calls))
    os.makedirs(step)
    subprocess.run(['sox', '-q', '-n', '-r', '8000', '-c', '1', '-e', 'u-law', os.path.join(step, 'tone.wav'),
                    'synth', '5', 'sine', '1000', 'vol', '0.5'], check=True)
    phone = None
    if kind == 'relay':
        phone = sipp(ns, step, 'phone', PHONE, ['-p', '5072', '-mp', '30000', '-m', str(calls)], wait=False)
        time.sleep(0.5)
    target = '840' if kind == 'deposit' else '40'
    caller = sipp(ns, step, 'caller', CALLER % {'to': target, 'talk': talk * 1000},
                  ['-p', '5071', '-mp', '20000', '-r', str(calls), '-rp', '1000', '-m', str(calls), '-l', str(calls),
                   '-recv_timeout', '20000', '-timeout', str(talk + 60), '127.0.0.1:5060'], wait=False)
    stat = media_task(pid)
    # Measure while every call records (or talks): the last seconds of it.
    time.sleep(talk - message + 3)
    window = message - 4
    before = cpu_seconds(stat) if stat else 0.0
    time.sleep(window)
    used = (cpu_seconds(stat) - before) if stat else float('nan')
    caller.wait()
    if phone:
        phone.terminate()
        phone.wait()
    ok, failed = sipp_counts(step, 'caller')
    files_ok = 0
    rows_ok = 0
    if kind == 'deposit':
        time.sleep(2)
        for row in glob.glob(os.path.join(folder, 'messages', '*.xml')):
            with open(row) as f:
                text = f.read()
            name = re.search(r'<filename>([^<]+)</filename>', text)
            duration = re.search(r'<duration>(\d+)</duration>', text)
            if not name or not duration:
                continue
            length = soxi_seconds(os.path.join(folder, name.group(1)))
            if abs(length - message) <= 1.0:
                files_ok += 1
            if abs(length - int(duration.group(1))) <= 1.0:
                rows_ok += 1
            elif os.environ.get('VERBOSE'):
                print('  %s: %.2f s, row %s s' % (name.group(1), length, duration.group(1)))
            os.remove(row)
    if not os.environ.get('KEEP'):
        shutil.rmtree(step, ignore_errors=True)
    percent = 100.0 * used / window
    return {'calls': calls, 'failed': calls - ok, 'cpu': percent, 'per_leg': percent / calls,
            'files': files_ok, 'rows': rows_ok}


def start_program(ns, work, folder, program):
    """Starts the program in the namespace `ns` (made by the caller) with
    only lo up, and registers phone 40 at 127.0.0.2:5072. Returns the
    process and the pid of the program itself; exits when it fails."""
    subprocess.run(['ip', 'netns', 'exec', ns, 'ip', 'link', 'set', 'lo', 'up'], check=True)
    output = open(os.path.join(work, 'output.txt'), 'w')
    server = subprocess.Popen(['ip', 'netns', 'exec', ns, program, '--no-daemon', '--dir', folder,
                               '--default', '', '--http-port', '18080', '--https-port', '18443'],
                              cwd=folder, stdout=output, stderr=subprocess.STDOUT)
    for _ in range(300):
        listening = subprocess.run(['ip', 'netns', 'exec', ns, 'ss', '-Hlun', 'sport = :5060'],
                                   stdout=subprocess.PIPE, text=True).stdout
        if listening.strip() or server.poll() is not None:
            break
        time.sleep(0.1)
    time.sleep(0.5)
    if server.poll() is not None:
        sys.exit('the program did not start (see %s)' % work)
    registration = os.path.join(work, 'register')
    os.makedirs(registration)
    if sipp(ns, registration, 'register', REGISTER,
            ['-p', '5072', '-m', '1', '-timeout', '10', '127.0.0.1:5060']) != 0:
        sys.exit('the phone did not register (see %s)' % work)
    # The program's own pid inside "ip netns exec" is its child's.
    pid = int(subprocess.run(['pgrep', '-P', str(server.pid)], stdout=subprocess.PIPE,
                             text=True).stdout.split()[0]) if media_task(server.pid) is None else server.pid
    return server, pid


def stop_program(server, ns, work):
    """Stops the program, deletes the namespace and the work folder (kept
    with KEEP set)."""
    if server:
        server.terminate()
        try:
            server.wait(timeout=30)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()
    subprocess.run(['ip', 'netns', 'delete', ns])
    if os.environ.get('KEEP'):
        print('kept', work)
    else:
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('build', nargs='?', default=os.path.join(here, '../../../build'))
    parser.add_argument('--calls', default='25,50,100')
    parser.add_argument('--message', type=int, default=20)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    program = os.path.join(build, 'vantrel')
    prompts = os.path.join(build, 'prompts')
    talk = int(greeting_seconds(prompts) + 1.5) + args.message
    ns = 'vantrel-deposit-%d' % os.getpid()
    work = tempfile.mkdtemp(prefix='vantrel-deposit-')
    folder = os.path.join(work, 'run')
    os.makedirs(folder)
    make_configuration(folder, prompts)
    subprocess.run(['ip', 'netns', 'add', ns], check=True)
    server = None
    try:
        server, pid = start_program(ns, work, folder, program)
        print('%d s messages, %d s per call, media CPU over %d s' % (args.message, talk, args.message - 4))
        print('%-8s %6s %7s %9s %9s %7s %7s' % ('kind', 'calls', 'failed', 'CPU %', '% / call', 'files',
                                                'rows'))
        for calls in [int(c) for c in args.calls.split(',')]:
            for kind in ('deposit', 'relay'):
                r = run_step(ns, work, folder, pid, kind, calls, talk, args.message)
                deposit = kind == 'deposit'
                print('%-8s %6d %7d %9.2f %9.3f %7s %7s' % (kind, r['calls'], r['failed'], r['cpu'], r['per_leg'],
                                                           '%d' % r['files'] if deposit else '-',
                                                           '%d' % r['rows'] if deposit else '-'))
                sys.stdout.flush()
    finally:
        stop_program(server, ns, work)


if __name__ == '__main__':
    main()
