"""What the credential checks share: a session of statements, each with the
answer it must give and, for a failure, the last error it must leave, run
in one fmhost; and the sign-in without keys."""
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "crosscheck"))
from crosscheck import call, expect, expect_equal  # noqa: E402

ERROR = "!!ERROR!!"


def sign_in(options):
    """STVN_UseCredentials without keys: the options name the source."""
    return call("STVN_UseCredentials", "S3", "", "", options)


def last_error(message, code, source="UseCredentials"):
    return f"MESSAGE: {message}\nCODE: {code}\nSOURCE: {source}"


class Steps:
    """Statements run in one session, STVN_GetLastError after each. An
    expected answer of None takes anything but "!!ERROR!!"; `error` is the
    whole last error a statement must leave."""

    def __init__(self):
        self.steps = []

    def add(self, statement, answer="0", error=None, label=None):
        self.steps.append((statement, answer, error, label or statement.split(" (")[0]))

    def run(self, fmhost, env=None):
        """Runs them and checks every answer; answers (answers, errors)."""
        results = fmhost.run([line for step in self.steps for line in (step[0], "STVN_GetLastError")], env)
        answers, errors = results[::2], results[1::2]
        for (_, answer, error, label), got, got_error in zip(self.steps, answers, errors):
            if answer is None:
                expect(got != ERROR, f"{label} failed: {got_error!r}")
            else:
                expect_equal(got, answer, f"answer of {label} (last error {got_error!r})")
            if error is not None:
                expect_equal(got_error, error, f"last error of {label}")
        return answers, errors


class Interactive:
    """One fmhost session fed a statement at a time (its repl), so a check
    can let time pass or change a stand-in server between two calls."""

    def __init__(self, fmhost, env=None):
        self.process = subprocess.Popen([fmhost.path, "--json", "repl"], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
        self.output = []

    def ask(self, statement):
        """The statement's answer and the last error after it."""
        self.process.stdin.write(statement + "\nSTVN_GetLastError\n")
        self.process.stdin.flush()
        lines = [self.process.stdout.readline() for _ in range(2)]
        if not all(lines):
            expect(False, f"fmhost ended at {statement.split(' (')[0]}: {self.process.stderr.read()!r}")
        self.output += lines
        return tuple(json.loads(line) for line in lines)

    def close(self):
        """Ends the session; answers what fmhost wrote to standard error."""
        self.process.stdin.close()
        stderr = self.process.stderr.read()
        expect_equal(self.process.wait(timeout=60), 0, f"fmhost exit status (standard error {stderr!r})")
        return stderr

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
