"""Our side of every workload: scripts for the fmhost runner.

fmhost runs a file of calculation statements, one per line, through the real
plug-in and prints each result. A workload is a list of statements; Fm writes
it behind a credentials line, runs it measured, and turns any "!!ERROR!!" in
the output into a failed run whose error text is the plug-in's own reason,
read with STVN_GetLastError in a short diagnostic re-run (the measured run
carries no extra calls).
"""

from pathlib import Path

import measure

ERROR_RESULT = "!!ERROR!!"
DIAGNOSED_STATEMENTS = 200


def text(value):
    """A calculation text literal."""
    return '"' + str(value).replace("\\", "\\\\").replace('"', '\\"') + '"'


def call(function, *args):
    return f"{function} ( {' ; '.join(args)} )" if args else function


def post_object(bucket, key, path):
    return call("STVN_PostObject", text(bucket), text(key), text(path))


def get_object(bucket, key, path):
    return call("STVN_GetObject", text(bucket), text(key), text(path))


def set_variable(name, expression):
    return f"Set Variable [ {name} ; Value: {expression} ]"


def upload_folder(bucket, prefix, folder):
    return call("STVN_UploadFolder", text(bucket), text(prefix), text(folder))


def download_folder(bucket, prefix, folder):
    return call("STVN_DownloadFolder", text(bucket), text(prefix), text(folder))


def begin_upload(bucket, key, path):
    return call("STVN_BeginUpload", text(bucket), text(key), text(path))


def transfer_status(transfer, field=None):
    return call("STVN_TransferStatus", transfer, *([text(field)] if field else []))


def waited(transfer, begin, waits, seconds, poll=False):
    """A background transfer begun into the variable `transfer`, then `waits`
    STVN_WaitTransfer lines of `seconds` each, each followed by a status
    poll when asked, then its status. fmhost has no loop: the lines
    stand for a script's loop, and those after the end answer at once, so
    the number of lines only bounds the wait."""
    lines = [set_variable(transfer, begin)]
    for _ in range(waits):
        lines.append(call("STVN_WaitTransfer", transfer, f"{seconds:g}"))
        if poll:
            lines.append(transfer_status(transfer))
    return lines + [transfer_status(transfer)]


def presigned_url(bucket, key, minutes):
    return call("STVN_GetPresignedURL", text(bucket), text(key), str(minutes))


def listing_pages(bucket, prefix, pages, page_size):
    """Page by page: a listing, its keys, then the token for the next page."""
    lines = []
    for page in range(pages):
        args = [text(bucket), text(prefix), text(""), text(page_size)]
        if page:
            args.append("$token")
        lines.append(call("STVN_GetBucket", *args))
        lines.append(call("STVN_GetBucketProperty", text("keys"), "0"))
        if page + 1 < pages:
            lines.append("Set Variable [ $token ; Value: "
                         + call("STVN_GetBucketProperty", text("nextcontinuationtoken"), "0")
                         + " ]")
    return lines


class Fm:
    def __init__(self, fmhost, endpoint, access_key, secret_key):
        self.fmhost = str(fmhost)
        self.credentials = call("STVN_UseCredentials", text("S3"), text(access_key),
                                text(secret_key), text(f"endpoint={endpoint}"))

    def _write(self, path, statements):
        path = Path(path)
        with open(path, "w") as script:
            script.write(self.credentials + "\n")
            for line in statements:
                script.write(line + "\n")
        return path

    def run(self, script_path, statements, log_stem, server_pids=()):
        """Runs the statements in one fmhost process, measured."""
        self._write(script_path, statements)
        result = measure.run([self.fmhost, "run", str(script_path)], log_stem,
                             server_pids=server_pids)
        if result.ok and _has_error(result.stdout):
            result.error = self._diagnose(Path(script_path), statements, log_stem)
        elif not result.ok:
            result.error = "fmhost " + result.error
        return result

    def _diagnose(self, script_path, statements, log_stem):
        """The reason of the first failing statement, from a re-run of the
        first statements with STVN_GetLastError after each one."""
        diagnostic = ["STVN_GetLastError"]
        for line in statements[:DIAGNOSED_STATEMENTS]:
            diagnostic += [line, "STVN_GetLastError"]
        path = self._write(script_path.with_suffix(".diagnose"), diagnostic)
        rerun = measure.run([self.fmhost, "run", str(path)], f"{log_stem}-diagnose")
        lines = rerun.stdout.read_text(errors="replace").splitlines()
        if ERROR_RESULT in lines:
            first = lines.index(ERROR_RESULT)
            reason = " / ".join(line for line in lines[first + 1:first + 4] if line)
            return f"{ERROR_RESULT} {reason}"
        return (f"{ERROR_RESULT} in the output; a re-run of the first "
                f"{DIAGNOSED_STATEMENTS} statements did not fail ({rerun.error or 'exit 0'})")


def _has_error(path):
    with open(path, errors="replace") as out:
        return any(line.rstrip("\n") == ERROR_RESULT for line in out)
