"""The side-by-side workloads: our fmhost run and each peer, same server.

A workload is a list of contenders. A contender's attempt(round, log_stem)
prepares its round (a new key, no output file left over), runs one measured
process, checks what it produced, cleans up, and answers a measure.Run whose
error is set when the process failed or its result was wrong. Goals are data
(see report.py), judged from the medians.
"""

import json
import os
import shlex
from dataclasses import dataclass, field
from pathlib import Path
from typing import Callable

import fmscript
from context import curl_entry, remove, same_file

OURS = "Stratovane (fmhost)"
PRESIGN_MINUTES = 60


@dataclass
class Contender:
    name: str
    attempt: Callable
    ours: bool = False
    ceiling: bool = False  # measures what the server allows, not a peer's client


@dataclass
class Workload:
    id: str
    title: str
    metric: str            # "throughput" (bytes per second), "rate" (items per second) or "time"
    amount: int            # bytes or items moved by one run
    goals: list
    contenders: list = field(default_factory=list)
    note: str = ""
    item: str = "item"     # what `amount` counts, for per-item figures


def _checked(run, check):
    """Adds the result check's complaint to a run that succeeded."""
    if run.ok:
        run.error = check()
    return run


# Upload one big file.

def upload(bench, big_file, bucket, slices):
    size = big_file.stat().st_size

    def contender(name, command, ours=False):
        def attempt(rnd, log):
            key = f"upload/{log.name}"  # new key per round: rclone skips a same-size copy
            if ours:
                run = bench.fm.run(bench.work / f"{log.name}.fm",
                                   [fmscript.post_object(bucket, key, big_file)], log,
                                   bench.server_pids)
            else:
                run = bench.measure(command(key), log)
            _checked(run, lambda: _uploaded(bench, bucket, key, size, big_file))
            bench.s3.delete_object(Bucket=bucket, Key=key)
            bench.settle()
            return run
        return Contender(name, attempt, ours)

    return Workload(
        "upload", f"Upload one {_size_text(size)} file", "throughput", size,
        goals=[{"kind": "throughput_at_least", "peer": "aws s3 cp", "factor": 2},
               {"kind": "throughput_at_least", "peer": _put_ceiling_name(slices), "factor": 0.9}],
        contenders=[
            contender(OURS, None, ours=True),
            contender("aws s3 cp", lambda k: bench.awscli("cp", big_file, f"s3://{bucket}/{k}")),
            contender("boto3 upload_file", lambda k: bench.boto("upload", big_file, bucket, k)),
            contender("rclone copyto", lambda k: bench.rclone("copyto", big_file, f"bench:{bucket}/{k}"),),
            contender("curl PUT (presigned)", lambda k: bench.curl(
                bench.presign("put_object", bucket, k), "curl-put.conf",
                "-o", "/dev/null", "-T", str(big_file))),
            _put_ceiling(bench, bucket, slices),
        ],
        note=f"The last row is the server's ceiling in the same run: {len(slices)} curl PUTs "
             f"of {_size_text(size // len(slices))} slices at once, to separate objects.")


def _put_ceiling_name(slices):
    return f"{len(slices)} curl PUT streams (server ceiling)"


def _put_ceiling(bench, bucket, slices):
    def attempt(rnd, log):
        keys = [f"upload/{log.name}.{i}" for i in range(len(slices))]
        configs = [bench.curl_config(f"put-stream-{i}.conf", bench.presign("put_object", bucket, k),
                                     upload_file=path, output="/dev/null")
                   for i, (k, path) in enumerate(zip(keys, slices))]
        run = bench.measure(bench.curl_streams(configs), log)
        _checked(run, lambda: next((f"object {k} is missing or short" for k, path in zip(keys, slices)
                                    if bench.object_size(bucket, k) != path.stat().st_size), ""))
        for k in keys:
            bench.s3.delete_object(Bucket=bucket, Key=k)
        bench.settle()
        return run
    return Contender(_put_ceiling_name(slices), attempt, ceiling=True)


def _uploaded(bench, bucket, key, size, source):
    if not source.is_file():
        return f"the source file {source} is gone"
    stored = bench.object_size(bucket, key)
    return "" if stored == size else f"object {key} has {stored} bytes, expected {size}"


# Download one big object.

def download(bench, big_file, bucket, key, out, slices):
    def contender(name, command, ours=False):
        def attempt(rnd, log):
            remove(out)
            if ours:
                run = bench.fm.run(bench.work / f"{log.name}.fm",
                                   [fmscript.get_object(bucket, key, out)], log, bench.server_pids)
            else:
                run = bench.measure(command(), log)
            _checked(run, lambda: same_file(big_file, out))
            remove(out)
            return run
        return Contender(name, attempt, ours)

    size = big_file.stat().st_size
    return Workload(
        "download", f"Download one {_size_text(size)} object", "throughput", size,
        goals=[{"kind": "throughput_at_least", "peer": "aws s3 cp", "factor": 3},
               {"kind": "throughput_at_least", "peer": "curl GET (presigned)", "factor": 1},
               {"kind": "throughput_at_least", "peer": _DURABLE_CEILING, "factor": 0.9},
               {"kind": "rss_under", "limit_mib": 64}],
        contenders=[
            contender(OURS, None, ours=True),
            contender("aws s3 cp", lambda: bench.awscli("cp", f"s3://{bucket}/{key}", out)),
            contender("boto3 download_file", lambda: bench.boto("download", bucket, key, out)),
            contender("rclone copyto", lambda: bench.rclone("copyto", f"bench:{bucket}/{key}", out)),
            contender("curl GET (presigned)", lambda: bench.curl(
                bench.presign("get_object", bucket, key), "curl-get.conf", "-o", str(out))),
            contender("curl GET + sync", lambda: ["sh", "-c", 'curl -sS --fail -K "$1" -o "$2" && sync "$2"',
                                                  "sh", str(bench.curl_config(
                                                      "curl-get-sync.conf",
                                                      bench.presign("get_object", bucket, key))),
                                                  str(out)]),
            _get_ceiling(bench, bucket, key, size, streams=8),
            _durable_get_ceiling(bench, bucket, key, out.parent, slices),
        ],
        note=f"Every contender writes to {out.parent} on the same disk; the file is checked "
             "byte for byte against the source and deleted between runs. Ours flushes the "
             "file to disk (fsync) before renaming it into place; the other peers leave it "
             "in the page cache, except \"curl GET + sync\", which flushes it as ours does. "
             "The last two rows are the server's ceilings in the same run: 8 ranged curl GETs "
             "at once into /dev/null, and the same into 8 files on that disk, each flushed "
             "(fsync) as its stream ends: the most a download that is on disk when it "
             "answers can reach here.")


def _get_ceiling(bench, bucket, key, size, streams):
    def attempt(rnd, log):
        url, step = bench.presign("get_object", bucket, key), -(-size // streams)
        configs = [bench.curl_config(f"get-stream-{i}.conf", url, output="/dev/null",
                                     range=f"{i * step}-{min(size, (i + 1) * step) - 1}")
                   for i in range(streams)]
        run = bench.measure(bench.curl_streams(configs), log)
        return _checked(run, lambda: _count_printed(run.stdout, size))
    return Contender(f"{streams} curl ranged GET streams (server ceiling)", attempt, ceiling=True)


_DURABLE_CEILING = "8 curl ranged GETs into files, flushed (durable ceiling)"


def _durable_get_ceiling(bench, bucket, key, folder, slices):
    """Slice i of the object into its own file, checked against slice i of the
    source file (the same cut as the upload ceiling's)."""
    def attempt(rnd, log):
        url, step = bench.presign("get_object", bucket, key), slices[0].stat().st_size
        outs = [folder / f"ceiling-{i}.bin" for i in range(len(slices))]
        for path in outs:
            remove(path)
        configs = [bench.curl_config(f"get-durable-{i}.conf", url, output=path,
                                     range=f"{i * step}-{i * step + s.stat().st_size - 1}")
                   for i, (path, s) in enumerate(zip(outs, slices))]
        run = bench.measure(bench.curl_streams(configs, flush=True), log)
        _checked(run, lambda: next((p for p in map(same_file, slices, outs) if p), ""))
        for path in outs:
            remove(path)
        return run
    return Contender(_DURABLE_CEILING, attempt, ceiling=True)


# Many small objects up, then down.

def small_objects(bench, src_dir, bucket):
    names = sorted(os.listdir(src_dir))
    size = sum((src_dir / n).stat().st_size for n in names)

    def contender(name, command):
        def attempt(rnd, log):
            prefix, out_dir = f"small/{log.name}/", bench.work / "small-out"
            remove(out_dir)
            out_dir.mkdir()
            run = command(prefix, out_dir, log)
            _checked(run, lambda: _all_same(src_dir, out_dir, names))
            bench.delete_prefix(bucket, prefix)
            remove(out_dir)
            return run
        return Contender(name, attempt, name == OURS)

    def ours(prefix, out_dir, log):
        lines = [fmscript.post_object(bucket, prefix + n, src_dir / n) for n in names]
        lines += [fmscript.get_object(bucket, prefix + n, out_dir / n) for n in names]
        return bench.fm.run(bench.work / f"{log.name}.fm", lines, log, bench.server_pids)

    def boto_loop(prefix, out_dir, log):
        return bench.measure(bench.boto("small", bucket, prefix, src_dir, out_dir), log)

    def curl_loop(prefix, out_dir, log):
        """One curl process, one connection, every transfer in turn: a lean C
        client beside the Python loop."""
        entries = [(bench.presign("put_object", bucket, prefix + n), {"upload_file": src_dir / n,
                                                                       "output": "/dev/null"})
                   for n in names]
        entries += [(bench.presign("get_object", bucket, prefix + n), {"output": out_dir / n})
                    for n in names]
        config = bench.work / "curl-floor.conf"
        # "next" gives each transfer its own options, on the same connection.
        config.write_text("next\n".join(curl_entry(url, **options) for url, options in entries))
        return bench.measure(["curl", "-sS", "--fail", "-K", str(config)], log)

    return Workload(
        "small", f"{len(names):,} objects of {_size_text(size // len(names))}, uploaded then downloaded",
        "time", len(names),
        goals=[{"kind": "time_at_most", "peer": "boto3 loop", "factor": 0.5}],
        contenders=[contender(OURS, ours), contender("boto3 loop", boto_loop),
                    contender("curl, one connection", curl_loop)],
        item="object (up and down)",
        note="Ours: one fmhost run of PostObject then GetObject lines. boto3: one Python "
             "process, put_object then get_object per file (the plain loop; lighter than "
             "upload_file per object). The last row: one curl process doing the same transfers "
             "in turn on one kept-alive connection.")


def _all_same(src_dir, out_dir, names):
    for n in names:
        problem = same_file(src_dir / n, out_dir / n)
        if problem:
            return problem
    return ""


# Folders of files up, then down, as background transfers.

FOLDER_WAITS = 10  # lines of STVN_WaitTransfer of 60 s each: at most 10 minutes a way
FASTEST_TOOLS = ["aws s3 sync", "rclone copy"]


def folders(bench, workload_id, src_dir, bucket, goals):
    names = sorted(os.listdir(src_dir))
    each = (src_dir / names[0]).stat().st_size

    def contender(name, command):
        def attempt(rnd, log):
            prefix, out_dir = f"{workload_id}/{log.name}", bench.work / f"{workload_id}-out"
            remove(out_dir)
            out_dir.mkdir()  # a fresh folder per round: no peer may skip a file
            run = command(prefix, out_dir, log)
            _checked(run, lambda: _stored(bench, bucket, prefix + "/", names)
                     or _folder_same(src_dir, out_dir, names))
            bench.delete_prefix(bucket, prefix + "/")
            remove(out_dir)
            bench.settle()
            return run
        return Contender(name, attempt, name == OURS)

    def ours(prefix, out_dir, log):
        lines = fmscript.waited("$up", fmscript.upload_folder(bucket, prefix, src_dir),
                                FOLDER_WAITS, 60)
        lines += fmscript.waited("$down", fmscript.download_folder(bucket, prefix, out_dir),
                                 FOLDER_WAITS, 60)
        run = bench.fm.run(bench.work / f"{log.name}.fm", lines, log, bench.server_pids)
        return _checked(run, lambda: _folder_transfers_done(run.stdout, len(names)))

    def in_turn(up, down):
        return ["sh", "-c", f"{shlex.join(map(str, up))} && {shlex.join(map(str, down))}"]

    def aws_sync(prefix, out_dir, log):
        url = f"s3://{bucket}/{prefix}/"
        return bench.measure(in_turn(bench.awscli("sync", src_dir, url),
                                     bench.awscli("sync", url, out_dir)), log)

    def rclone_copy(prefix, out_dir, log):
        remote = f"bench:{bucket}/{prefix}"
        return bench.measure(in_turn(bench.rclone("copy", src_dir, remote),
                                     bench.rclone("copy", remote, out_dir)), log)

    def boto_loop(prefix, out_dir, log):
        return bench.measure(bench.boto("small", bucket, prefix + "/", src_dir, out_dir), log)

    return Workload(
        workload_id, f"A folder of {len(names):,} files of {_size_text(each)}, uploaded then "
                     "downloaded", "time", len(names), goals=goals,
        contenders=[contender(OURS, ours), contender("aws s3 sync", aws_sync),
                    contender("rclone copy", rclone_copy), contender("boto3 loop", boto_loop)],
        item="file (up and down)",
        note="Ours: one fmhost run of STVN_UploadFolder, then STVN_DownloadFolder, each "
             "waited for with STVN_WaitTransfer (16 files at once, the default). aws s3 sync "
             "and rclone copy: one process up, then one down, with their default parallelism. "
             "boto3: one Python process, put_object then get_object per file, in turn. Every "
             "round has a new prefix and an empty folder to download into; the objects are "
             "listed and every downloaded file compared byte for byte with its source.")


def folders_small(bench, src_dir, bucket):
    return folders(bench, "folders-small", src_dir, bucket, goals=[
        {"kind": "time_at_most", "peer": FASTEST_TOOLS, "factor": 1},
        {"kind": "time_at_most", "peer": "boto3 loop", "factor": 0.2}])


def folders_large(bench, src_dir, bucket):
    return folders(bench, "folders-large", src_dir, bucket, goals=[
        {"kind": "time_at_most", "peer": FASTEST_TOOLS, "factor": 1}])


def _statuses(stdout):
    """The transfer statuses (JSON objects) fmhost printed, in order."""
    lines = Path(stdout).read_text(errors="replace").splitlines()
    return [json.loads(line) for line in lines if line.startswith('{"state"')]


def _folder_transfers_done(stdout, files):
    statuses = _statuses(stdout)
    if len(statuses) != 2:
        return f"printed {len(statuses)} transfer statuses, expected 2"
    for way, status in zip(("upload", "download"), statuses):
        if status["state"] != "done" or status["filesDone"] != files or status["failed"]:
            return f"the folder {way} ended {json.dumps(status)[:200]}"
    return ""


def _stored(bench, bucket, prefix, names):
    pages = bench.s3.get_paginator("list_objects_v2").paginate(Bucket=bucket, Prefix=prefix)
    keys = {o["Key"] for page in pages for o in page.get("Contents", [])}
    expected = {prefix + n for n in names}
    return "" if keys == expected else (f"{len(expected - keys)} objects missing, "
                                        f"{len(keys - expected)} unexpected under {prefix}")


def _folder_same(src_dir, out_dir, names):
    found = sorted(os.listdir(out_dir))
    if found != names:
        return f"the download folder holds {len(found)} entries, expected {len(names)}"
    return _all_same(src_dir, out_dir, names)


# One big file uploaded in the background, against the same in the foreground.

BACKGROUND_POLL_S = 0.1


def background(bench, big_file, bucket):
    size = big_file.stat().st_size
    # Every poll line left after the end still costs fmhost a statement (some
    # 10 us here; a script's loop would have ended), so the lines cover 50 MiB/s
    # and at least 10 s, no more: a slower upload fails the run as not done.
    polls = max(100, int(size / (50 << 20) / BACKGROUND_POLL_S))

    def contender(name, statements, ours=False):
        def attempt(rnd, log):
            key = f"background/{log.name}"
            run = bench.fm.run(bench.work / f"{log.name}.fm", statements(key), log,
                               bench.server_pids)
            _checked(run, lambda: (_background_done(run.stdout, size) if ours else "")
                     or _uploaded(bench, bucket, key, size, big_file))
            bench.s3.delete_object(Bucket=bucket, Key=key)
            bench.settle()
            return run
        return Contender(name, attempt, ours)

    def polled(key):
        return fmscript.waited("$id", fmscript.begin_upload(bucket, key, big_file), polls,
                               BACKGROUND_POLL_S, poll=True)

    return Workload(
        "background", f"Upload one {_size_text(size)} file in the background", "throughput",
        size,
        goals=[{"kind": "throughput_at_least", "peer": "STVN_PostObject (foreground)",
                "factor": 0.97}],
        contenders=[
            contender(f"{OURS}: STVN_BeginUpload, polled", polled, ours=True),
            contender("STVN_PostObject (foreground)",
                      lambda key: [fmscript.post_object(bucket, key, big_file)])],
        note=f"Both rows are ours, each one fmhost run. The first begins the upload with "
             f"STVN_BeginUpload and then polls: STVN_WaitTransfer ( $id ; "
             f"{BACKGROUND_POLL_S:g} ) followed by STVN_TransferStatus ( $id ), as a script's "
             f"loop with a pause of {BACKGROUND_POLL_S:g} s would, except that the wait ends "
             "as soon as the transfer does (fmhost has no loop or pause; a fixed pause would "
             f"add up to one interval at the end). There are {polls} such polls, answering at "
             "once after the end, so the run holds that many more statements. The second is "
             "one STVN_PostObject call.")


def _background_done(stdout, size):
    statuses = _statuses(stdout)
    if not statuses:
        return "printed no transfer status"
    last = statuses[-1]
    if last["state"] != "done" or last["bytesDone"] != size:
        return f"the upload ended {json.dumps(last)[:200]}"
    return ""


# List a bucket page by page.

def listing(bench, bucket, keys, page_size):
    pages = -(-len(keys) // page_size)

    def contender(name, ours=False):
        def attempt(rnd, log):
            if ours:
                run = bench.fm.run(bench.work / f"{log.name}.fm",
                                   fmscript.listing_pages(bucket, "", pages, page_size),
                                   log, bench.server_pids)
                return _checked(run, lambda: _keys_read(run.stdout, keys))
            run = bench.measure(bench.boto("list", bucket, ""), log)
            return _checked(run, lambda: _count_printed(run.stdout, len(keys)))
        return Contender(name, attempt, ours)

    return Workload(
        "list", f"List {len(keys):,} objects page by page, reading the keys", "time", len(keys),
        goals=[{"kind": "time_at_most", "peer": "boto3 paginator", "factor": 0.5}],
        contenders=[contender(OURS, ours=True), contender("boto3 paginator")],
        item="key",
        note=f"Ours: {pages} STVN_GetBucket pages of {page_size}, each followed by "
             "STVN_GetBucketProperty \"keys\" and the next continuation token. "
             "boto3: the ListObjectsV2 paginator, keys collected into a list.")


def _keys_read(stdout, keys):
    seen = set(Path(stdout).read_text(errors="replace").splitlines()) & keys
    return "" if len(seen) == len(keys) else f"read {len(seen)} of {len(keys)} keys"


def _count_printed(stdout, expected):
    printed = Path(stdout).read_text().strip()
    return "" if printed == str(expected) else f"answered {printed!r}, expected {expected}"


# Presigned links.

def presigned(bench, bucket, count):
    def contender(name, ours=False):
        def attempt(rnd, log):
            if ours:
                lines = [fmscript.presigned_url(bucket, f"link/{i:06d}", PRESIGN_MINUTES)
                         for i in range(count)]
                run = bench.fm.run(bench.work / f"{log.name}.fm", lines, log, bench.server_pids)
                _checked(run, lambda: _links_printed(run.stdout, count))
            else:
                run = bench.measure(bench.boto("presign", bucket, count), log)
                _checked(run, lambda: _count_printed(run.stdout, count))
            remove(run.stdout)  # a hundred thousand signed links are not worth keeping
            return run
        return Contender(name, attempt, ours)

    return Workload(
        "presign", f"{count:,} presigned links", "rate", count,
        goals=[{"kind": "throughput_at_least", "peer": "botocore generate_presigned_url",
                "factor": 20}],
        contenders=[contender(OURS, ours=True), contender("botocore generate_presigned_url")],
        item="link",
        note="Both sides include process start; links of 60 minutes, SigV4 query signing.")


def _links_printed(stdout, expected):
    with open(stdout, errors="replace") as out:
        links = sum(1 for line in out if line.startswith("http"))
    return "" if links == expected else f"printed {links} links, expected {expected}"


def _size_text(size):
    for unit, scale in (("GiB", 1 << 30), ("MiB", 1 << 20), ("KiB", 1 << 10)):
        if size >= scale and size % scale == 0:
            return f"{size // scale} {unit}"
    return f"{size} bytes"
