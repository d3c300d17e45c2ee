"""Several curl transfers at once: the server's own ceiling for a workload.

    python3 curl_streams.py [--flush] CONFIG...

Each CONFIG is a curl config file (link, method, body or range, output) for
one stream. All streams start together; the program prints the bytes moved
and exits non-zero when any stream failed. With --flush each stream's output
file is flushed to disk (fsync) as soon as that stream ends, the way a
download that must survive a crash ends, so the time includes the flush.
"""

import os
import re
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor


def output_of(config):
    """The output file a config names (as bench/context.py writes it)."""
    with open(config) as text:
        match = re.search(r'^output = "(.*)"$', text.read(), re.MULTILINE)
    return match.group(1) if match else None


def run_stream(config, flush):
    stream = subprocess.Popen(["curl", "-sS", "--fail", "-K", config, "-w", "%{size_download} %{size_upload}\n"],
                              stdout=subprocess.PIPE, text=True)
    out, _ = stream.communicate()
    if stream.returncode == 0 and flush:
        fd = os.open(output_of(config), os.O_RDONLY)
        try:
            os.fsync(fd)
        finally:
            os.close(fd)
    return stream.returncode, sum(int(float(n)) for n in out.split())


def main(args):
    flush = bool(args) and args[0] == "--flush"
    configs = args[1:] if flush else args
    with ThreadPoolExecutor(len(configs)) as pool:
        results = list(pool.map(lambda c: run_stream(c, flush), configs))
    print(sum(moved for _, moved in results))
    return 1 if any(code != 0 for code, _ in results) else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
