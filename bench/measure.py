#!/usr/bin/env python3
"""Runs one command and prints its wall time and peak resident memory as JSON."""
import json
import os
import sys
import time


def main():
    args = sys.argv[1:]
    if args and args[0] == "--":
        args = args[1:]
    start = time.monotonic()
    pid = os.fork()
    if pid == 0:
        try:
            # The command's own output is not part of the figures.
            devnull = os.open(os.devnull, os.O_WRONLY)
            os.dup2(devnull, 1)
            os.execvp(args[0], args)
        finally:
            os._exit(127)
    _, status, usage = os.wait4(pid, 0)
    seconds = time.monotonic() - start
    print(json.dumps({"seconds": seconds, "max_rss_kb": usage.ru_maxrss,
                      "cpu_seconds": usage.ru_utime + usage.ru_stime,
                      "exit": os.waitstatus_to_exitcode(status)}))


if __name__ == "__main__":
    main()
