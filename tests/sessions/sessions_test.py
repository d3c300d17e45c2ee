"""Eight host sessions at once in one fmhost process, as FileMaker Server runs
its clients' scripts: two users of the server, four sessions each, every
session on a thread of its own. Each signs in as its user, makes a bucket,
and then, round after round while the others run, lists the account's
buckets, uploads an object, lists its own bucket through the listing cache,
fails on purpose in a way of its own and reads its last error back.

What must hold: a session lists its own bucket and never one of the other
user's; its listing cache counts only its own objects; its last error is
always its own failure, never a neighbour's; everything else answers "0".

Runs on RGW, which keeps users apart; moto keeps one account for every key,
so there the check is skipped. Run by CTest with the path of fmhost; exits
77 without a configured server.
"""
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "crosscheck"))
from crosscheck import SKIP_CODE, call, empty_bucket_and_delete, expect, expect_equal, main, unique_bucket  # noqa: E402

SESSIONS = 8
ROUNDS = 12


def own_failure(index, bucket, workdir):
    """A failing statement of session `index` and the code and source it must
    leave; each session fails in another function."""
    missing = os.path.join(workdir, "no-such-file.bin")
    failures = [
        (call("STVN_Version", "bad"), "-4", "STVN_Version"),
        (call("STVN_GetObject", bucket, "missing-key", os.path.join(workdir, f"out-{index}.bin")),
         "-400", "GetObject"),
        (call("STVN_CreateBucket", ""), "-4", "CreateFolder"),
        (call("STVN_DeleteBucket", bucket + "-never-made"), "-400", "DeleteFolder"),
        (call("STVN_GetPresignedURL", bucket, ""), "-4", "GetPresignedURL"),
        (call("STVN_CopyObject", bucket, "missing-key", bucket, "copy"), "-400", "CopyObject"),
        (call("STVN_PostObject", bucket, "never", missing), "-4", "PostObject"),
        (f'STVN_GetBucketProperty ( "key" ; 999 )', "-4", "getPropertyForFolder"),
    ]
    return failures[index % len(failures)]


def session_script(index, user, bucket, source, workdir):
    """The statements of one session and, in step, what each must answer:
    "0", ("list", None), ("count", n), ("error", None) or ("record", code, source)."""
    statements, expected = [], []

    def add(statement, answer):
        statements.append(statement)
        expected.append(answer)

    add(call("STVN_UseCredentials", "S3", user[0], user[1], "endpoint=" + user[2]), "0")
    add(call("STVN_CreateBucket", bucket), "0")
    failure, code, failure_source = own_failure(index, bucket, workdir)
    for round_ in range(ROUNDS):
        add("STVN_ListAllBuckets", ("list",))
        add(call("STVN_PostObject", bucket, f"object-{round_}", source), "0")
        add(call("STVN_GetBucket", bucket), "0")
        add('STVN_GetBucketProperty ( "count" ; 0 )', ("count", round_ + 1))
        add(failure, ("error",))
        add("STVN_GetLastError", ("record", code, failure_source))
    return statements, expected


def run_sessions(fmhost, scripts, workdir):
    files = []
    for index, (statements, _) in enumerate(scripts):
        path = os.path.join(workdir, f"session-{index}.fmh")
        with open(path, "w", encoding="utf-8") as out:
            out.write("".join(s + "\n" for s in statements))
        files.append(path)
    done = subprocess.run([fmhost.path, "--json", "run", "--sessions", *files],
                          capture_output=True, timeout=900)
    expect(done.returncode == 0,
           f"fmhost exited {done.returncode}: {done.stderr.decode(errors='replace')[-4000:]}")
    blocks, current = {}, None
    for line in done.stdout.decode().splitlines():
        if line.startswith("== session "):
            current = int(line.split()[2].rstrip(":"))
            blocks[current] = []
        else:
            blocks[current].append(json.loads(line))
    return [blocks.get(index + 1, []) for index in range(len(files))]


def check_session(index, results, expected, own_buckets, other_buckets):
    expect_equal(len(results), len(expected), f"session {index + 1}: number of results")
    for number, (result, answer) in enumerate(zip(results, expected), start=1):
        where = f"session {index + 1}, statement {number}"
        if answer == "0":
            expect_equal(result, "0", where)
        elif answer[0] == "list":
            listed = set(result.splitlines())
            expect(own_buckets[index] in listed, f"{where}: its own bucket is not listed")
            foreign = listed & other_buckets
            expect(not foreign, f"{where}: lists the other user's buckets {sorted(foreign)}")
        elif answer[0] == "count":
            expect_equal(result, str(answer[1]), f"{where}: objects in its own listing")
        elif answer[0] == "error":
            expect_equal(result, "!!ERROR!!", where)
        else:
            lines = result.split("\n")
            expect_equal(lines[1:], [f"CODE: {answer[1]}", f"SOURCE: {answer[2]}"],
                         f"{where}: its own last error")


def check(server, fmhost, workdir):
    if server.flavor != "rgw":
        print("skipped: moto keeps one account for every key, so users cannot be told apart")
        sys.exit(SKIP_CODE)
    second = (os.environ["STV_S3_SECOND_ACCESS_KEY"], os.environ["STV_S3_SECOND_SECRET_KEY"])
    users = [(server.access_key, server.secret_key, server.endpoint), (*second, server.endpoint)]
    source = os.path.join(workdir, "small.bin")
    with open(source, "wb") as out:
        out.write(b"session data\n" * 300)
    buckets = [unique_bucket(f"stv-sess{index}") for index in range(SESSIONS)]
    user_of = [index % 2 for index in range(SESSIONS)]
    scripts = [session_script(index, users[user_of[index]], buckets[index], source, workdir)
               for index in range(SESSIONS)]
    try:
        outputs = run_sessions(fmhost, scripts, workdir)
        for index in range(SESSIONS):
            others = {buckets[i] for i in range(SESSIONS) if user_of[i] != user_of[index]}
            check_session(index, outputs[index], scripts[index][1], buckets, others)
    finally:
        clients = [server.boto3(), server.boto3(second)]
        for index, bucket in enumerate(buckets):
            empty_bucket_and_delete(clients[user_of[index]], bucket)


if __name__ == "__main__":
    main(check)
