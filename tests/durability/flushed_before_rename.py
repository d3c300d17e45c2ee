"""A download is on disk before its name is: the plug-in flushes its
temporary file before it renames it over the destination, so a crash can
never leave the destination's name on a file whose bytes never reached the
disk. No ordinary test can see the flush, so fmhost runs under strace and
the trace must show the temporary file flushed (fsync or fdatasync) before
the rename that puts it in place of an existing file.

Run by CTest with the path of fmhost; exits 77 without a configured server.
"""
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "crosscheck"))
from crosscheck import MIB, call, empty_bucket_and_delete, expect, expect_equal, main, pattern_bytes, unique_bucket  # noqa: E402

KEY = "durable/object.bin"
NAME = "copy.bin"
# Beside the destination: ".copy.bin.stvn-" and six letters or digits.
TEMPORARY = r"\." + re.escape(NAME) + r"\.stvn-[A-Za-z0-9]{6}"
# With -y strace writes each descriptor with its path: fsync(5</dir/.copy.bin.stvn-Ab12Cd>).
FLUSH = re.compile(r"\b(?:fsync|fdatasync)\(\d+<[^>]*/(" + TEMPORARY + r")>")
RENAME = re.compile(r"\brename(?:at2?)?\((?:[^,]*, )?\"(?:[^\"]*/)?(" + TEMPORARY + r")\", (?:[^,]*, )?\"(?:[^\"]*/)?"
                    + re.escape(NAME) + r"\"")


def traced_download(fmhost, statements, trace):
    env = dict(os.environ)
    # LeakSanitizer cannot work under a tracer; the other tests check leaks.
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    script = "".join(s + "\n" for s in statements)
    strace = shutil.which("strace")
    expect(strace is not None, "strace is not installed")
    done = subprocess.run([strace, "-f", "-y", "-qq", "-o", trace,
                           "-e", "trace=fsync,fdatasync,rename,renameat,renameat2",
                           fmhost.path, "run", "-"], input=script.encode(), env=env,
                          capture_output=True, timeout=240)
    expect(done.returncode == 0, f"fmhost under strace exited {done.returncode}: "
           f"{done.stderr.decode(errors='replace').strip()}")
    return done.stdout.decode().splitlines()


def check(server, fmhost, workdir):
    s3 = server.boto3()
    bucket = unique_bucket("stv-durable")
    s3.create_bucket(Bucket=bucket)
    data = pattern_bytes(9 * MIB + 5, seed=12)  # two pieces, the second fetched by a worker
    s3.put_object(Bucket=bucket, Key=KEY, Body=data)
    folder = os.path.join(workdir, "down")
    os.mkdir(folder)
    destination = os.path.join(folder, NAME)
    with open(destination, "wb") as f:
        f.write(b"the old file")
    trace = os.path.join(workdir, "trace.txt")
    try:
        results = traced_download(fmhost, [server.sign_in(), call("STVN_GetObject", bucket, KEY, destination)],
                                  trace)
        expect_equal(results, ["0", "0"], "answers to the sign-in and the download")
        with open(destination, "rb") as f:
            expect(f.read() == data, "the download is not the object's bytes")
        with open(trace, encoding="utf-8", errors="replace") as f:
            lines = f.read().splitlines()
        renames = [(i, m.group(1)) for i, line in enumerate(lines) if (m := RENAME.search(line))]
        expect_equal(len(renames), 1, f"renames of a temporary file over {NAME} in the trace")
        at, temporary = renames[0]
        flushed = any((m := FLUSH.search(line)) and m.group(1) == temporary for line in lines[:at])
        expect(flushed, f"{temporary} was renamed over {NAME} without a flush before it")
    finally:
        empty_bucket_and_delete(s3, bucket)


if __name__ == "__main__":
    main(check)
