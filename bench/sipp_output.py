"""What the SIP benchmark ladders read back from their runs: SIPp's
statistics file, the capture of the loopback interface (through tshark),
percentiles, and the row files of the program's configuration they write.

Used by bench/sip/registrar/register_ladder.py and
bench/call_control/call_ladder.py (each puts bench/ on its module path).
"""
import glob
import os
import subprocess


def write_row(folder, table, row_id, body):
    """One row file of a table (the table's folder is made when missing)."""
    os.makedirs(os.path.join(folder, table), exist_ok=True)
    with open(os.path.join(folder, table, '%d.xml' % row_id), 'w') as f:
        f.write('<?xml version="1.0" encoding="utf-8"?>\n<row>%s</row>\n' % body)


def write_next_ids(folder, next_ids):
    """index.txt of each table: {table: next free id}."""
    for table, next_id in next_ids.items():
        with open(os.path.join(folder, table, 'index.txt'), 'w') as f:
            f.write(str(next_id))


def percentile(values, p):
    """The p-th percentile of the values (nan for none)."""
    if not values:
        return float('nan')
    values = sorted(values)
    return values[min(len(values) - 1, int(len(values) * p / 100.0))]


def sipp_counts(folder, scenario):
    """(successful, failed) calls from the last line of the statistics file
    SIPp wrote with -trace_stat for the scenario in the folder; (0, 0)
    without one."""
    files = sorted(glob.glob(os.path.join(folder, scenario + '_*_.csv')))
    if not files:
        return 0, 0
    with open(files[-1]) as f:
        rows = [l.rstrip('\n').split(';') for l in f if l.strip()]
    if len(rows) < 2:
        return 0, 0
    head, last = rows[0], rows[-1]
    return int(last[head.index('SuccessfulCall(C)')]), int(last[head.index('FailedCall(C)')])


def capture_fields(pcap, display_filter, fields):
    """The first occurrence of each field for every packet of the capture
    that passes the display filter: a list of lists of texts (empty texts
    where a packet lacks a field); frame.time_epoch is a good first field."""
    command = ['tshark', '-r', pcap, '-Y', display_filter, '-T', 'fields', '-E', 'occurrence=f']
    for field in fields:
        command += ['-e', field]
    out = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
    rows = []
    for line in out.splitlines():
        parts = line.split('\t')
        if len(parts) < len(fields):
            parts += [''] * (len(fields) - len(parts))
        rows.append(parts)
    return rows


def start_capture(ns, capture_filter, pcap):
    """dumpcap on the namespace's loopback interface into pcap; stop it with
    stop_capture."""
    return subprocess.Popen(['ip', 'netns', 'exec', ns, 'dumpcap', '-q', '-i', 'lo', '-B', '64',
                             '-f', capture_filter, '-w', pcap],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def stop_capture(capture):
    capture.terminate()
    capture.wait()
