#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Runs irctest's client tests (cap, sasl, tls) against the built headless
program and compares each item's outcome with the table kept beside this file.

  run_irctest.py --suite DIR --expect FILE --program PATH

The suite folder is copied to a temporary one, our controller (tervalon.py)
goes into its irctest/controllers/ and our outcome plugin beside it, and pytest
runs there, bounded in time. The test fails when an item expected to pass does
not, when an item expected to fail or be skipped passes (so the table stays
true), and when an item is missing from the table or the run. Exits 77 (a
skip for CTest) when the suite or Debian's python3-pytest and python3-yaml
are not there."""

import argparse
import json
import os
from pathlib import Path
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from typing import List, NamedTuple

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
from tervalon_outcomes import log_name  # noqa: E402
SKIP = 77
FILES = ["irctest/client_tests/cap.py", "irctest/client_tests/sasl.py", "irctest/client_tests/tls.py"]
PREFIX = "irctest/client_tests/"
# The whole run; each bot run inside it is bounded by the controller.
RUN_SECONDS = 200
OUTCOMES = ("pass", "fail", "skip")


def read_table(path: Path) -> dict:
    """item -> (outcome, reason). A line: the item, its outcome, the reason
    (needed for any outcome but pass); '#' begins a comment line."""
    table = {}
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        words = line.split(None, 2)
        if len(words) < 2 or words[1] not in OUTCOMES:
            raise SystemExit(f"{path}:{number}: not 'item pass|fail|skip [reason]': {line}")
        if words[1] != "pass" and len(words) < 3:
            raise SystemExit(f"{path}:{number}: an item that does not pass needs its reason")
        if words[0] in table:
            raise SystemExit(f"{path}:{number}: {words[0]} is in the table twice")
        table[words[0]] = (words[1], words[2] if len(words) > 2 else "")
    return table


def matches(expected: str, got: str) -> bool:
    # irctest's own expected failure (xfail) and an error count as failing.
    return got in {"pass": ("pass",), "fail": ("fail", "error", "xfail"), "skip": ("skip",)}[expected]


class Row(NamedTuple):
    item: str
    got: str
    expected: str
    reason: str
    ok: bool


def compare(table: dict, got: dict) -> List[Row]:
    """Every item of the table or the run, in order, with its outcome, what
    the table expects and whether they agree: an item in only one of them
    never does."""
    rows = []
    for item in sorted(set(got) | set(table)):
        outcome = got[item]["outcome"] if item in got else "(not run)"
        expected, reason = table.get(item, ("(none)", "not in the table"))
        rows.append(Row(item, outcome, expected, reason, item in got and item in table and matches(expected, outcome)))
    return rows


def stop_leftovers(pid_file: Path, program: str) -> None:
    """Ends any bot the controller started that is still running (the run was
    cut short): by its id, and only when it is still that program."""
    if not pid_file.exists():
        return
    for word in pid_file.read_text().split():
        pid = int(word)
        try:
            command = Path(f"/proc/{pid}/cmdline").read_bytes().split(b"\0")[0].decode()
        except OSError:
            continue
        if os.path.realpath(command) == os.path.realpath(program):
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--suite", required=True)
    parser.add_argument("--expect", required=True)
    parser.add_argument("--program", required=True)
    args = parser.parse_args()
    # pytest runs in the copy: a relative path would name nothing there.
    args.program = os.path.abspath(args.program)

    suite = Path(args.suite)
    if not (suite / "irctest" / "client_tests").is_dir():
        print(f"irctest is not at {suite} (configure with -DTERVALON_IRCTEST_DIR=its folder): skipped")
        return SKIP
    for module, package in (("pytest", "python3-pytest"), ("yaml", "python3-yaml")):
        try:
            __import__(module)
        except ImportError:
            print(f"{sys.executable} has no {module} (Debian's {package}; scripts/test installs it): skipped")
            return SKIP
    table = read_table(Path(args.expect))

    with tempfile.TemporaryDirectory(prefix="tervalon-irctest-") as temp:
        temp = Path(temp)
        copy = temp / "irctest"
        shutil.copytree(suite, copy, ignore=shutil.ignore_patterns(".git", "__pycache__", ".pytest_cache"))
        shutil.copy(HERE / "tervalon.py", copy / "irctest" / "controllers" / "tervalon.py")
        shutil.copy(HERE / "tervalon_outcomes.py", copy / "tervalon_outcomes.py")
        logs = temp / "logs"
        logs.mkdir()
        outcomes_file = temp / "outcomes.json"
        pid_file = temp / "pids"
        env = dict(os.environ, PYTHONPATH=str(copy), PYTHONDONTWRITEBYTECODE="1", TERVALON_PROGRAM=args.program,
                   TERVALON_IRCTEST_LOGS=str(logs), TERVALON_IRCTEST_OUTCOMES=str(outcomes_file),
                   TERVALON_IRCTEST_PIDS=str(pid_file), TMPDIR=str(temp))
        command = [sys.executable, "-m", "pytest", "-p", "irctest_pluggy_compat", "-p", "tervalon_outcomes",
                   "-p", "no:cacheprovider", "--controller", "irctest.controllers.tervalon", "-q", "-rN", *FILES]
        started = time.monotonic()
        proc = subprocess.Popen(command, cwd=copy, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                start_new_session=True)
        try:
            output, _ = proc.communicate(timeout=RUN_SECONDS)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            output, _ = proc.communicate()
            print(output.decode(errors="replace")[-8000:])
            if outcomes_file.exists():
                done = json.loads(outcomes_file.read_text(encoding="utf-8"))
                for item, value in done.items():
                    print(f"{item}: {value['outcome']}")
                print(f"{len(done)} items had ended; the next one did not")
            print(f"FAIL: the irctest run did not end within {RUN_SECONDS} s")
            return 1
        finally:
            stop_leftovers(pid_file, args.program)
        seconds = time.monotonic() - started
        text = output.decode(errors="replace")
        if not outcomes_file.exists():
            print(text)
            print(f"FAIL: pytest ended with status {proc.returncode} and told no outcome")
            return 1
        got = {key[len(PREFIX):] if key.startswith(PREFIX) else key: value
               for key, value in json.loads(outcomes_file.read_text(encoding="utf-8")).items()}

        rows = compare(table, got)
        wrong = [row.item for row in rows if not row.ok]
        width = max((len(row.item) for row in rows), default=4)
        print(f"{'item':<{width}}  got    expected  reason")
        for row in rows:
            print(f"{row.item:<{width}}  {row.got:<6} {row.expected:<9} {row.reason}{'' if row.ok else '   <-- WRONG'}")
        print(f"{len(got)} items in {seconds:.1f} s")
        for item in wrong:
            print(f"\n===== {item}: {got.get(item, {}).get('outcome', 'not run')}, "
                  f"expected {table.get(item, ('not in the table',))[0]}")
            print(got.get(item, {}).get("text", "")[-4000:])
            log = logs / log_name(item)
            if log.exists():
                print(f"----- the bot's standard error:\n{log.read_text(errors='replace')[-4000:]}")
        if wrong:
            print(f"\nFAIL: {len(wrong)} items differ from {args.expect}")
            return 1
        print("every item as the table says")
        return 0


if __name__ == "__main__":
    sys.exit(main())
