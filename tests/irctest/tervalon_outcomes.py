# SPDX-License-Identifier: GPL-3.0-or-later
"""pytest plugin: writes each test item's outcome to the JSON file named by
$TERVALON_IRCTEST_OUTCOMES, as {node id: {"outcome": ..., "text": ...}}.

An outcome is "pass", "fail" (the test's own check or an error in it),
"error" (its setup or teardown failed), "skip" or "xfail" (irctest's own
expected failure). The text is pytest's report of a failure, or the reason
of a skip. The file is written anew after each report."""

import json
import os

_outcomes = {}


def log_name(test_id: str) -> str:
    """The file the controller keeps the bot's standard error of a test in:
    the test's class and name from its id ("sasl.py::SaslTestCase::testPlain"),
    as a plain file name."""
    test = test_id.split(" ")[0].split("::", 1)[-1]
    return "".join(c if c.isalnum() or c in "-_.[]" else "_" for c in test) + ".log"


def _text(report):
    if report.skipped and isinstance(report.longrepr, tuple):
        return str(report.longrepr[2])
    return report.longreprtext or ""


def _record(report):
    entry = _outcomes.setdefault(report.nodeid, {"outcome": "pass", "text": ""})
    if hasattr(report, "wasxfail"):
        if report.skipped:
            entry.update(outcome="xfail", text=str(report.wasxfail))
        return
    if entry["outcome"] in ("fail", "error"):
        return  # a teardown after a failure tells no more
    if report.failed:
        entry.update(outcome="fail" if report.when == "call" else "error", text=_text(report))
    elif report.skipped:
        entry.update(outcome="skip", text=_text(report))


def _write():
    path = os.environ.get("TERVALON_IRCTEST_OUTCOMES")
    if path:
        with open(path + ".new", "w", encoding="utf-8") as out:
            json.dump(_outcomes, out, indent=1, ensure_ascii=False)
        os.replace(path + ".new", path)


def pytest_runtest_logreport(report):
    _record(report)
    # After each report: a run cut short still tells what it had done.
    _write()


def pytest_sessionfinish(session):
    _write()
