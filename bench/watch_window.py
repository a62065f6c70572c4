#!/usr/bin/python3
"""Starts a program under the X server of $DISPLAY and times it as a user would see it.

    watch_window.py [--title REGEX] [--idle SECONDS] [--ping] -- PROGRAM ARGS...

Prints one line of JSON:
  window  seconds from the start until the program's first top-level window is mapped;
  title   seconds until that window's title first matches REGEX (when given);
  idle    seconds until the program last used the CPU before a quiet spell of --idle seconds
          (less than two clock ticks of CPU in it), looked at from the window's mapping on;
  peak_mb its peak resident memory (VmHWM), read when it is idle;
  cpu     CPU seconds it used up to then;
  ping_ms with --ping, the slowest answer to _NET_WM_PING, in milliseconds, from the window's
          mapping until idle: a ping goes out 20 ms after the last was answered, and one still
          unanswered at the end counts with its age so far (pings counts the answers). The
          window system asks this of a window to tell whether it hangs; it is answered from the
          program's event loop, so it shows how long the loop was held up at worst.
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
from Xlib import X, display, protocol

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
    parser.add_argument('--ping', action='store_true')
    parser.add_argument('command', nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ['--'] else args.command

    d = display.Display()
    root = d.screen().root
    # Mappings come as SubstructureNotify; answers to pings with the mask their program sends
    # them with (Qt StructureNotify, GTK SubstructureNotify).
    root.change_attributes(event_mask=X.SubstructureNotifyMask | X.StructureNotifyMask)
    pid_atom = d.intern_atom('_NET_WM_PID')
    protocols, ping_atom = d.intern_atom('WM_PROTOCOLS'), d.intern_atom('_NET_WM_PING')
    utf8 = d.intern_atom('UTF8_STRING')
    d.sync()

    start = time.monotonic()
    child = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    result = {'window': None, 'title': None, 'idle': None, 'peak_mb': None, 'cpu': None}
    if args.ping:
        result.update(ping_ms=None, pings=0)
    stamp, ping_sent, next_ping = 0, None, 0.0  # the ping awaiting its answer, and when it went
    window = None
    last_cpu, last_busy = 0.0, None
    next_sample = start
    try:
        while time.monotonic() - start < args.timeout:
            select.select([d.fileno()], [], [], 0.005 if args.ping else 0.01)
            while d.pending_events():
                event = d.next_event()
                now = time.monotonic() - start
                # The answer comes back to the root window, which we listen to.
                if event.type == X.ClientMessage and ping_sent is not None \
                        and event.client_type == protocols and event.data[1][0] == ping_atom \
                        and event.data[1][1] == stamp:
                    waited = (time.monotonic() - ping_sent) * 1000
                    result['ping_ms'] = max(result['ping_ms'] or 0.0, waited)
                    result['pings'] += 1
                    ping_sent, next_ping = None, time.monotonic() + 0.02
                    continue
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
            if args.ping and window is not None and ping_sent is None and now >= next_ping:
                stamp += 1
                message = protocol.event.ClientMessage(window=window, client_type=protocols,
                                                       data=(32, [ping_atom, stamp, window.id, 0, 0]))
                try:
                    window.send_event(message, event_mask=X.NoEventMask)
                    d.flush()
                    ping_sent = time.monotonic()
                except Xlib.error.XError:
                    pass  # the window went away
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
                    if ping_sent is not None:  # the last one, unanswered so far
                        result['ping_ms'] = max(result['ping_ms'] or 0.0, (now - ping_sent) * 1000)
                    break
    finally:
        if child.poll() is None:
            child.send_signal(signal.SIGKILL)
        child.wait()
    print(json.dumps(result))
    return 0 if result['idle'] is not None else 1


if __name__ == '__main__':
    sys.exit(main())
