#!/usr/bin/python3
"""Starts a program under the X server of $DISPLAY and times it as a user would see it.

    watch_window.py [--title REGEX] [--idle SECONDS] -- PROGRAM ARGS...

Prints one line of JSON:
  window  seconds from the start until the program's first top-level window is mapped;
  title   seconds until that window's title first matches REGEX (when given);
  idle    seconds until the program last used the CPU before a quiet spell of --idle seconds
          (less than two clock ticks of CPU in it), looked at from the window's mapping on;
  peak_mb its peak resident memory (VmHWM), read when it is idle;
  cpu     CPU seconds it used up to then.
The program is killed afterwards. Windows are matched to the program by _NET_WM_PID.
"""
import argparse
import json
import os
import re
import select
import signal
import subprocess
import sys
import time

import Xlib.error
from Xlib import X, display

TICK = os.sysconf('SC_CLK_TCK')


def cpu_seconds(pid):
    with open(f'/proc/{pid}/stat') as stat:
        fields = stat.read().rsplit(')', 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def peak_mb(pid):
    with open(f'/proc/{pid}/status') as status:
        for line in status:
            if line.startswith('VmHWM:'):
                return int(line.split()[1]) / 1024
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--title')
    parser.add_argument('--idle', type=float, default=0.5)
    parser.add_argument('--timeout', type=float, default=300)
    parser.add_argument('command', nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ['--'] else args.command

    d = display.Display()
    root = d.screen().root
    root.change_attributes(event_mask=X.SubstructureNotifyMask)
    pid_atom = d.intern_atom('_NET_WM_PID')
    utf8 = d.intern_atom('UTF8_STRING')
    d.sync()

    start = time.monotonic()
    child = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    result = {'window': None, 'title': None, 'idle': None, 'peak_mb': None, 'cpu': None}
    window = None
    last_cpu, last_busy = 0.0, None
    next_sample = start
    try:
        while time.monotonic() - start < args.timeout:
            select.select([d.fileno()], [], [], 0.01)
            while d.pending_events():
                event = d.next_event()
                now = time.monotonic() - start
                # Every window the program maps is watched for its title: the first one mapped
                # need not be the main window.
                if event.type == X.MapNotify:
                    try:
                        prop = event.window.get_full_property(pid_atom, X.AnyPropertyType)
                    except Xlib.error.XError:
                        continue
                    if prop and prop.value and prop.value[0] == child.pid:
                        if result['window'] is None:
                            result['window'] = now
                        window = event.window
                        window.change_attributes(event_mask=X.PropertyChangeMask)
                        d.sync()
                        event = None
                if window is not None and (event is None or event.type == X.PropertyNotify):
                    watched = window if event is None else event.window
                    if args.title and result['title'] is None:
                        try:
                            prop = watched.get_full_property(d.intern_atom('_NET_WM_NAME'), utf8)
                        except Xlib.error.XError:
                            continue  # the window went away
                        title = prop.value.decode('utf-8', 'replace') if prop else ''
                        if re.search(args.title, title):
                            result['title'] = now
            now = time.monotonic()
            if now >= next_sample:
                next_sample = now + 0.05
                if child.poll() is not None:
                    break
                cpu = cpu_seconds(child.pid)
                if cpu - last_cpu > 1.5 / TICK or last_busy is None:
                    last_busy = now - start
                    last_cpu = cpu
                quiet = result['window'] is not None and (not args.title or result['title'] is not None)
                if quiet and now - start - last_busy >= args.idle:
                    result['idle'] = last_busy
                    result['peak_mb'] = peak_mb(child.pid)
                    result['cpu'] = cpu_seconds(child.pid)
                    break
    finally:
        if child.poll() is None:
            child.send_signal(signal.SIGKILL)
        child.wait()
    print(json.dumps(result))
    return 0 if result['idle'] is not None else 1


if __name__ == '__main__':
    sys.exit(main())
