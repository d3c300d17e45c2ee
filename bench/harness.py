"""The benchmark run: fixtures, rounds, results. Started by bench/run.sh.

    python3 harness.py --work DIR [--rounds N] [--sections side,scaling,lifecycle]

Each workload runs all of its contenders once per round, in an order that
rotates from round to round, so no contender always goes first (cold server)
or last. The measured runs land in bench/results/results.json, section by
section, so a run of one section keeps the others; report.py renders it.
"""

import argparse
import json
import os
import re
import sys
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import lifecycle
import machine
import report
import scaling
import workloads
from context import BENCH_DIR, Bench, remove

RESULTS = BENCH_DIR / "results"
RESULTS_JSON = RESULTS / "results.json"
SIZE_UNITS = {"": 1, "K": 1 << 10, "M": 1 << 20, "G": 1 << 30}
CHUNK = 8 << 20
WORKLOAD_ORDER = ("upload", "download", "small", "folders-small", "folders-large", "background",
                  "list", "presign")


def parse_size(text):
    match = re.fullmatch(r"(\d+)([KMG]?)(i?B)?", text.strip(), re.IGNORECASE)
    if not match:
        raise ValueError(f"not a size: {text!r} (try 64M, 1G)")
    return int(match.group(1)) * SIZE_UNITS[match.group(2).upper()]


def random_file(path, size):
    """A file of incompressible bytes, written once, reused by every contender."""
    path = Path(path)
    if path.is_file() and path.stat().st_size == size:
        return path
    with open(path, "wb") as out:
        left = size
        while left:
            piece = min(left, CHUNK)
            out.write(os.urandom(piece))
            left -= piece
    return path


def slug(name):
    return re.sub(r"[^a-z0-9]+", "-", name.lower()).strip("-")


def run_rounds(bench, workload):
    """All contenders, bench.rounds times, order rotated per round."""
    runs = {c.name: [] for c in workload.contenders}
    for rnd in range(bench.rounds):
        shift = rnd % len(workload.contenders)
        order = workload.contenders[shift:] + workload.contenders[:shift]
        for contender in order:
            log = bench.raw / workload.id / f"{slug(contender.name)}-r{rnd}"
            result = contender.attempt(rnd, log)
            runs[contender.name].append(result)
            state = f"{result.wall:8.2f} s" if result.ok else f"failed: {result.error}"
            print(f"  [{workload.id} round {rnd + 1}/{bench.rounds}] {contender.name}: {state}",
                  flush=True)
    return {
        "id": workload.id, "title": workload.title, "metric": workload.metric,
        "amount": workload.amount, "goals": workload.goals, "note": workload.note,
        "item": workload.item,
        "contenders": [{"name": c.name, "ours": c.ours, "ceiling": c.ceiling,
                        "runs": [r.record() for r in runs[c.name]]}
                       for c in workload.contenders],
    }


def populate(bench, bucket, keys):
    """The listing bucket's objects, put once in parallel."""
    bench.ensure_bucket(bucket)
    present = sum(len(p.get("Contents", [])) for p in
                  bench.s3.get_paginator("list_objects_v2").paginate(Bucket=bucket))
    if present == len(keys):
        return
    bench.delete_prefix(bucket)
    with ThreadPoolExecutor(32) as pool:
        list(pool.map(lambda k: bench.s3.put_object(Bucket=bucket, Key=k, Body=b"."), sorted(keys)))


class Fixtures:
    """Test files and buckets, each made the first time a workload needs it."""

    def __init__(self, bench, args):
        self.bench, self.args, self.made = bench, args, {}

    def _once(self, name, make):
        if name not in self.made:
            self.made[name] = make()
        return self.made[name]

    def big_file(self):
        return self._once("big", lambda: random_file(self.bench.work / "big.bin",
                                                     parse_size(self.args.big)))

    def slices(self, count=8):
        """The big file cut into `count` files, for the upload ceiling."""
        def make():
            big, folder = self.big_file(), self.bench.work / "slices"
            folder.mkdir(exist_ok=True)
            step = -(-big.stat().st_size // count)
            paths = []
            with open(big, "rb") as source:
                for i in range(count):
                    path = folder / f"slice{i}"
                    with open(path, "wb") as out:
                        out.write(source.read(step))
                    paths.append(path)
            return paths
        return self._once("slices", make)

    def bucket(self, name):
        return self._once(name, lambda: self.bench.ensure_bucket(name) or name)

    def download_object(self):
        def make():
            self.bench.s3.upload_file(str(self.big_file()), self.bucket("stv-bench-down"),
                                      "down/object")
            (self.bench.work / "download").mkdir(exist_ok=True)
            return "down/object"
        return self._once("down", make)

    def small_dir(self):
        return self._once("small", lambda: self._file_folder(
            "small-src", self.args.small_count, parse_size(self.args.small_size)))

    def large_dir(self):
        return self._once("large", lambda: self._file_folder(
            "large-src", self.args.large_count, parse_size(self.args.large_size)))

    def _file_folder(self, name, count, size):
        folder = self.bench.work / name
        remove(folder)
        folder.mkdir()
        for i in range(count):
            random_file(folder / f"f{i:05d}.bin", size)
        return folder

    def list_keys(self):
        def make():
            keys = {f"list/{i:06d}" for i in range(self.args.list_count)}
            print(f"  putting {len(keys):,} objects for the listing", flush=True)
            populate(self.bench, self.bucket("stv-bench-list"), keys)
            return keys
        return self._once("list", make)

    def clean_up(self):
        if "down" in self.made:
            self.bench.s3.delete_object(Bucket="stv-bench-down", Key="down/object")
            self.bench.settle()


def side_by_side(bench, args):
    fx = Fixtures(bench, args)
    makers = {  # in WORKLOAD_ORDER
        "upload": lambda: workloads.upload(bench, fx.big_file(), fx.bucket("stv-bench-up"),
                                           fx.slices()),
        "download": lambda: workloads.download(
            bench, fx.big_file(), fx.bucket("stv-bench-down"), fx.download_object(),
            bench.work / "download" / "out.bin", fx.slices()),
        "small": lambda: workloads.small_objects(bench, fx.small_dir(),
                                                 fx.bucket("stv-bench-small")),
        "folders-small": lambda: workloads.folders_small(bench, fx.small_dir(),
                                                         fx.bucket("stv-bench-folders")),
        "folders-large": lambda: workloads.folders_large(bench, fx.large_dir(),
                                                         fx.bucket("stv-bench-folders")),
        "background": lambda: workloads.background(bench, fx.big_file(),
                                                   fx.bucket("stv-bench-background")),
        "list": lambda: workloads.listing(bench, fx.bucket("stv-bench-list"), fx.list_keys(),
                                          1000),
        "presign": lambda: workloads.presigned(bench, fx.bucket("stv-bench-links"),
                                               args.presign_count),
    }
    results = []
    for name, make in makers.items():
        if args.only and name not in args.only:
            continue
        workload = make()
        print(workload.title, flush=True)
        results.append(run_rounds(bench, workload))
    fx.clean_up()
    return results


def load_results():
    if RESULTS_JSON.exists():
        return json.loads(RESULTS_JSON.read_text())
    return {}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--work", required=True, help="folder for test files (on disk)")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--sections", default="side,scaling,lifecycle")
    parser.add_argument("--only", default="", help="comma list of side-by-side workload ids")
    parser.add_argument("--big", default=os.environ.get("BENCH_BIG", "1G"))
    parser.add_argument("--small-count", type=int, default=int(os.environ.get("BENCH_SMALL_COUNT", 1000)))
    parser.add_argument("--small-size", default=os.environ.get("BENCH_SMALL_SIZE", "4K"))
    parser.add_argument("--large-count", type=int, default=int(os.environ.get("BENCH_LARGE_COUNT", 100)))
    parser.add_argument("--large-size", default=os.environ.get("BENCH_LARGE_SIZE", "8M"))
    parser.add_argument("--list-count", type=int, default=int(os.environ.get("BENCH_LIST_COUNT", 10000)))
    parser.add_argument("--presign-count", type=int,
                        default=int(os.environ.get("BENCH_PRESIGN_COUNT", 100000)))
    parser.add_argument("--scaling-sizes", default=os.environ.get("BENCH_SCALING_SIZES",
                                                                  "1M,16M,128M,1G,4G"))
    args = parser.parse_args()
    args.only = [w for w in args.only.split(",") if w]
    unknown = sorted(set(args.only) - set(WORKLOAD_ORDER))
    if unknown:
        sys.exit(f"unknown workload in --only: {', '.join(unknown)} (the workloads: {', '.join(WORKLOAD_ORDER)})")
    if args.rounds < 1:
        sys.exit("--rounds must be at least 1")
    sections = args.sections.split(",")

    raw = RESULTS / "raw"
    bench = Bench(args.work, raw, args.rounds)
    results = load_results()
    stamp = {"date": time.strftime("%Y-%m-%d %H:%M:%S %Z"), "rounds": args.rounds}
    results["machine"] = machine.facts(os.environ["BENCH_FMHOST"])
    if "side" in sections:
        fresh = [{**w, **stamp} for w in side_by_side(bench, args)]
        kept = [w for w in results.get("side", []) if w["id"] not in {f["id"] for f in fresh}]
        order = list(WORKLOAD_ORDER)
        results["side"] = sorted(fresh + kept, key=lambda w: order.index(w["id"]))
        _save(results)
    if "lifecycle" in sections:
        results["lifecycle"] = {**stamp, **lifecycle.measure_cycle(bench, os.environ["BENCH_LIFECYCLE"],
                                                             os.environ["BENCH_MODULE"])}
        _save(results)
    if "scaling" in sections:
        sizes = [parse_size(s) for s in args.scaling_sizes.split(",") if s]
        results["scaling"] = {**stamp, **scaling.measure(bench, sizes, random_file)}
        _save(results)
    report.write(results, RESULTS)
    print(f"wrote {RESULTS / 'results.md'}")


def _save(results):
    RESULTS.mkdir(parents=True, exist_ok=True)
    RESULTS_JSON.write_text(json.dumps(results, indent=1) + "\n")


if __name__ == "__main__":
    main()
