#!/usr/bin/env python3
"""Concurrent auto attendant calls: media CPU per caller listening for
in-band keys, next to the relay floor of the same number of calls between
two extensions.

Same set-up as the deposit load (bench/apps/voicemail/deposit_load.py),
plus auto attendant 800. Per step of N calls:

- attendant: SIPp places N calls at once to 800 without telephone-event,
  so every leg runs the key recogniser; each caller streams, in a loop,
  the in-band keys 9, 9 (an extension that does not exist, so the
  attendant keeps prompting) with silence between, for TALK seconds (20);
- relay: N calls to 40, whose SIPp phone answers and streams a tone back.

The media thread's CPU (its SCHED_RR task, utime plus stime from /proc)
is read over the last TALK - 4 seconds of each step. Printed per step:
calls, failed calls, media CPU in % of one core and per call, and the
ratio attendant / relay per call.

Usage: bench/apps/attendant/attendant_load.py [build-folder]
       [--calls 25,50,100,200] [--talk 20]
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, '..', '..'))
sys.path.insert(0, os.path.join(here, '..', 'voicemail'))
from sipp_output import sipp_counts, write_next_ids, write_row  # noqa: E402
import deposit_load  # noqa: E402

KEYS = {'9': (852, 1477)}


def keys_wav(path):
    """Key 9 twice (100 ms each, -10 dBFS per frequency), 2 s of silence after."""
    parts = []
    for key in '99':
        low, high = KEYS[key]
        parts.append('|sox -n -r 8000 -c 2 -p synth 0.1 sine %d sine %d vol 0.32' % (low, high))
        parts.append('|sox -n -r 8000 -c 2 -p trim 0 0.4')
    parts.append('|sox -n -r 8000 -c 2 -p trim 0 2')
    subprocess.run(['sox', '-q'] + parts + ['-c', '1', '-e', 'u-law', path], check=True)


def make_configuration(folder, prompts):
    deposit_load.make_configuration(folder, prompts)
    write_row(folder, 'users', 3, '<alias>3</alias><domain>1</domain><type>attendants</type><id>1</id>')
    write_row(folder, 'user_alias', 3, '<user>3</user><domain>1</domain><name>800</name>')
    write_row(folder, 'attendants', 1, '<hangup>60</hangup>')
    write_next_ids(folder, {'users': 4, 'user_alias': 4, 'attendants': 2})


def run_step(ns, work, pid, kind, calls, talk):
    step = os.path.join(work, '%s-%d' % (kind, calls))
    os.makedirs(step)
    if kind == 'attendant':
        keys_wav(os.path.join(step, 'tone.wav'))
    else:
        subprocess.run(['sox', '-q', '-n', '-r', '8000', '-c', '1', '-e', 'u-law', os.path.join(step, 'tone.wav'),
                        'synth', '5', 'sine', '1000', 'vol', '0.5'], check=True)
    phone = None
    if kind == 'relay':
        phone = deposit_load.sipp(ns, step, 'phone', deposit_load.PHONE,
                                  ['-p', '5072', '-mp', '30000', '-m', str(calls)], wait=False)
        time.sleep(0.5)
    target = '800' if kind == 'attendant' else '40'
    caller = deposit_load.sipp(ns, step, 'caller', deposit_load.CALLER % {'to': target, 'talk': talk * 1000},
                               ['-p', '5071', '-mp', '20000', '-r', str(calls), '-rp', '1000', '-m', str(calls),
                                '-l', str(calls), '-recv_timeout', '20000', '-timeout', str(talk + 60),
                                '127.0.0.1:5060'], wait=False)
    stat = deposit_load.media_task(pid)
    time.sleep(3)
    window = talk - 4
    before = deposit_load.cpu_seconds(stat) if stat else 0.0
    time.sleep(window)
    used = (deposit_load.cpu_seconds(stat) - before) if stat else float('nan')
    caller.wait()
    if phone:
        phone.terminate()
        phone.wait()
    ok, _ = sipp_counts(step, 'caller')
    if not os.environ.get('KEEP'):
        shutil.rmtree(step, ignore_errors=True)
    percent = 100.0 * used / window
    return {'calls': calls, 'failed': calls - ok, 'cpu': percent, 'per_call': percent / calls}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('build', nargs='?', default=os.path.join(here, '../../../build'))
    parser.add_argument('--calls', default='25,50,100,200')
    parser.add_argument('--talk', type=int, default=20)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    ns = 'vantrel-attendant-%d' % os.getpid()
    work = tempfile.mkdtemp(prefix='vantrel-attendant-')
    folder = os.path.join(work, 'run')
    os.makedirs(folder)
    make_configuration(folder, os.path.join(build, 'prompts'))
    subprocess.run(['ip', 'netns', 'add', ns], check=True)
    server = None
    try:
        server, pid = deposit_load.start_program(ns, work, folder, os.path.join(build, 'vantrel'))
        print('%d s per call, media CPU over %d s' % (args.talk, args.talk - 4))
        print('%-10s %6s %7s %9s %9s %7s' % ('kind', 'calls', 'failed', 'CPU %', '% / call', 'ratio'))
        for calls in [int(c) for c in args.calls.split(',')]:
            a = run_step(ns, work, pid, 'attendant', calls, args.talk)
            r = run_step(ns, work, pid, 'relay', calls, args.talk)
            ratio = a['per_call'] / r['per_call'] if r['per_call'] > 0 else float('nan')
            for kind, x in (('attendant', a), ('relay', r)):
                print('%-10s %6d %7d %9.2f %9.3f %7s' % (kind, x['calls'], x['failed'], x['cpu'], x['per_call'],
                                                          '%.2f' % ratio if kind == 'relay' else '-'))
            sys.stdout.flush()
    finally:
        deposit_load.stop_program(server, ns, work)


if __name__ == '__main__':
    main()
