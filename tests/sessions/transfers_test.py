"""Background transfers in a real fmhost process, as the host runs them.

1. Two host sessions at once (run --sessions): each begins an upload with a
   completion script and waits for it; then each asks for the status of,
   and tries to cancel, both transfer IDs of the process. Its own answers;
   the other session's is refused as an ID it has no transfer of. After
   both sessions, each script was started exactly once, at an Idle message
   from fmhost's main thread, with its own transfer's ID.
2. One session: a wait for a transfer with a script is a long statement;
   the script start arrives at an Idle message once, and a transfer without
   a script starts none.
3. Shutdown with an upload and a download running: fmhost ends the run
   while both move; the plug-in cancels and waits for them, so afterwards
   no multipart upload of the key is open, no object was stored, the old
   file at the download's destination is as it was and nothing lies beside it.

Runs against RGW and moto; exits 77 without a configured server.
"""
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "crosscheck"))
from crosscheck import (SKIP_CODE, call, empty_bucket_and_delete, expect, expect_equal, main,  # noqa: E402,F401
                        pattern_bytes, unique_bucket)

MIB = 1024 * 1024
NO_SUCH_TRANSFER = "This session has no transfer of that ID."


def run_fmhost(fmhost, arguments, script=None):
    done = subprocess.run([fmhost.path, "--json", *arguments], input=script.encode() if script else None,
                          capture_output=True, timeout=600)
    expect(done.returncode == 0,
           f"fmhost exited {done.returncode}: {done.stderr.decode(errors='replace')[-4000:]}")
    return [json.loads(line) for line in done.stdout.decode().splitlines()]


def is_script_start(line):
    return isinstance(line, dict) and "script" in line


def check_sessions(server, fmhost, workdir, bucket, source):
    probes = []
    for other in ("1", "2"):
        probes += [call("STVN_TransferStatus", other, "state"), "STVN_GetLastError",
                   call("STVN_CancelTransfer", other), "STVN_GetLastError"]
    files = []
    for session in (1, 2):
        statements = [
            server.sign_in(),
            f'Set Variable [ $id ; Value: {call("STVN_BeginUpload", bucket, f"s{session}.bin", source, f"script=Done {session}")} ]',
            "$id",
            'STVN_WaitTransfer ( $id ; 60 )',
            "STVN_ListTransfers",
            *probes,
        ]
        path = os.path.join(workdir, f"session-{session}.fmh")
        with open(path, "w", encoding="utf-8") as out:
            out.write("".join(s + "\n" for s in statements))
        files.append(path)
    lines = subprocess.run([fmhost.path, "--json", "run", "--sessions", *files], capture_output=True, timeout=600)
    expect(lines.returncode == 0, f"fmhost exited {lines.returncode}: {lines.stderr.decode(errors='replace')[-4000:]}")
    blocks, current = {}, None
    for line in lines.stdout.decode().splitlines():
        if line.startswith("== "):
            current = line
            blocks[current] = []
        else:
            blocks[current].append(json.loads(line))
    ids = {}
    for session in (1, 2):
        results = blocks[f"== session {session}: {files[session - 1]}"]
        expect_equal(results[0], "0", f"session {session}: sign-in")
        ids[session] = results[1]
        expect_equal(results[2], "done", f"session {session}: its own upload")
        expect_equal(results[3], "", f"session {session}: the list once its transfer was read")
    expect_equal(sorted(ids.values()), ["1", "2"], "the two transfers' IDs")
    for session in (1, 2):
        results = blocks[f"== session {session}: {files[session - 1]}"][4:]
        for index, probed in enumerate(("1", "2")):
            state, status_error, cancel, cancel_error = results[4 * index:4 * index + 4]
            where = f"session {session}, transfer {probed}"
            if probed == ids[session]:
                expect_equal((state, cancel), ("done", "0"), f"{where}: its own")
                expect(status_error.startswith("MESSAGE: Success"), f"{where}: {status_error!r}")
            else:
                expect_equal((state, cancel), ("!!ERROR!!", "!!ERROR!!"), f"{where}: the other session's")
                expect_equal(status_error, f"MESSAGE: {NO_SUCH_TRANSFER}\nCODE: -4\nSOURCE: TransferStatus", where)
                expect_equal(cancel_error, f"MESSAGE: {NO_SUCH_TRANSFER}\nCODE: -4\nSOURCE: CancelTransfer", where)
    starts = blocks.get("== script starts", [])
    expect_equal(sorted((s["script"], s["parameter"]) for s in starts),
                 sorted((f"Done {session}", ids[session]) for session in (1, 2)), "the script starts")
    for start in starts:
        expect_equal((start["file"], start["control"], start["message"]), ("", 2, "Idle"), f"start {start}")


def check_script_during_a_long_statement(server, fmhost, bucket, source):
    script = "".join(s + "\n" for s in [
        server.sign_in(),
        f'Set Variable [ $id ; Value: {call("STVN_BeginUpload", bucket, "long.bin", source, "script=Long Done;file=Uploads")} ]',
        f'Set Variable [ $quiet ; Value: {call("STVN_BeginUpload", bucket, "quiet.bin", source)} ]',
        "STVN_WaitTransfer ( $quiet ; 60 )",
        "STVN_WaitTransfer ( $id ; 60 )",
        "$id",
    ])
    lines = run_fmhost(fmhost, ["run", "-"], script)
    starts = [line for line in lines if is_script_start(line)]
    results = [line for line in lines if not is_script_start(line)]
    expect_equal(results[:3], ["0", "done", "done"], "sign-in and the two waits")
    expect_equal(starts, [{"script": "Long Done", "file": "Uploads", "control": 2, "parameter": results[3],
                           "message": "Idle"}], "the one script start")


def check_shutdown_while_running(server, fmhost, workdir, bucket, source):
    s3 = server.boto3()
    s3.put_object(Bucket=bucket, Key="seed.bin", Body=pattern_bytes(128 * MIB, 5))
    folder = os.path.join(workdir, "down")
    os.makedirs(folder)
    destination = os.path.join(folder, "seed.bin")
    with open(destination, "w") as out:
        out.write("the old file")
    script = "".join(s + "\n" for s in [
        server.sign_in(),
        f'Set Variable [ $up ; Value: {call("STVN_BeginUpload", bucket, "up.bin", source)} ]',
        f'Set Variable [ $down ; Value: {call("STVN_BeginDownload", bucket, "seed.bin", destination)} ]',
        "STVN_WaitTransfer ( $down ; 0.05 )",
        'STVN_TransferStatus ( $up ; "state" )',
    ])
    results = run_fmhost(fmhost, ["run", "-"], script)
    expect_equal(results, ["0", "running", "running"], "both transfers still running at the end of the run")
    uploads = s3.list_multipart_uploads(Bucket=bucket, Prefix="up.bin").get("Uploads", [])
    expect_equal(uploads, [], "open multipart uploads after shutdown")
    keys = [item["Key"] for item in s3.list_objects_v2(Bucket=bucket).get("Contents", [])]
    expect("up.bin" not in keys, "the cancelled upload stored an object")
    with open(destination) as kept:
        expect_equal(kept.read(), "the old file", "the download's destination")
    expect_equal(os.listdir(folder), ["seed.bin"], "what lies in the download's folder")


def check(server, fmhost, workdir):
    bucket = unique_bucket("stv-bg")
    s3 = server.boto3()
    s3.create_bucket(Bucket=bucket)
    try:
        small = os.path.join(workdir, "small.bin")
        with open(small, "wb") as out:
            out.write(pattern_bytes(12 * MIB, 1))
        check_sessions(server, fmhost, workdir, bucket, small)
        check_script_during_a_long_statement(server, fmhost, bucket, small)
        large = os.path.join(workdir, "large.bin")
        with open(large, "wb") as out:
            out.write(pattern_bytes(128 * MIB, 2))
        check_shutdown_while_running(server, fmhost, workdir, bucket, large)
    finally:
        for upload in s3.list_multipart_uploads(Bucket=bucket).get("Uploads", []):
            s3.abort_multipart_upload(Bucket=bucket, Key=upload["Key"], UploadId=upload["UploadId"])
        empty_bucket_and_delete(s3, bucket)


if __name__ == "__main__":
    main(check)
