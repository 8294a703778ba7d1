#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The parts of tst_irctest on their own: the table and its comparison, the
controller's profile record and pin, and its TLS front over real loopback
sockets. The controller's parts need irctest (its test certificate): given
as --suite DIR, and skipped without it.

  test_parts.py --suite DIR"""

import json
import os
from pathlib import Path
import socket
import ssl
import sys
import tempfile
import time
import unittest

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import run_irctest  # noqa: E402
from tervalon_outcomes import log_name  # noqa: E402

SUITE = None
WAIT_SECONDS = 5  # every socket wait of these tests


def outcome(value):
    return {"outcome": value, "text": ""}


class TableTest(unittest.TestCase):
    def test_compare(self):
        # (name, table line or None, outcome or None, agrees)
        rows = [
            ("pass that passes", "a pass", "pass", True),
            ("pass that fails", "a pass", "fail", False),
            ("pass whose setup failed", "a pass", "error", False),
            ("pass that was skipped", "a pass", "skip", False),
            ("expected failure that fails", "a fail why", "fail", True),
            ("expected failure that errs", "a fail why", "error", True),
            ("expected failure that irctest expects too", "a fail why", "xfail", True),
            ("expected failure that passes", "a fail why", "pass", False),
            ("expected failure that was skipped", "a fail why", "skip", False),
            ("skip that is skipped", "a skip why", "skip", True),
            ("skip that passes", "a skip why", "pass", False),
            ("skip that fails", "a skip why", "fail", False),
            ("item not in the table", None, "pass", False),
            ("item that did not run", "a pass", None, False),
        ]
        for name, line, got, agrees in rows:
            with self.subTest(name):
                with tempfile.NamedTemporaryFile("w", suffix=".txt") as file:
                    file.write("# a comment\n\n" + (line or "") + "\n")
                    file.flush()
                    table = run_irctest.read_table(Path(file.name))
                result = run_irctest.compare(table, {"a": outcome(got)} if got else {})
                self.assertEqual([(row.item, row.ok) for row in result], [("a", agrees)])

    def test_table_reasons_and_order(self):
        with tempfile.NamedTemporaryFile("w", suffix=".txt") as file:
            file.write("b  fail   needs a feature, said in words\na pass\n")
            file.flush()
            table = run_irctest.read_table(Path(file.name))
        self.assertEqual(table, {"a": ("pass", ""), "b": ("fail", "needs a feature, said in words")})
        rows = run_irctest.compare(table, {"a": outcome("pass"), "b": outcome("fail"), "c": outcome("pass")})
        self.assertEqual([(r.item, r.got, r.expected, r.ok) for r in rows],
                         [("a", "pass", "pass", True), ("b", "fail", "fail", True), ("c", "pass", "(none)", False)])

    def test_bad_table_lines(self):
        rows = [
            ("unknown outcome", "a passes\n", "not 'item pass|fail|skip"),
            ("no outcome", "a\n", "not 'item pass|fail|skip"),
            ("failure without reason", "a fail\n", "needs its reason"),
            ("skip without reason", "a skip\n", "needs its reason"),
            ("item twice", "a pass\na fail why\n", "in the table twice"),
        ]
        for name, text, words in rows:
            with self.subTest(name):
                with tempfile.NamedTemporaryFile("w", suffix=".txt") as file:
                    file.write(text)
                    file.flush()
                    with self.assertRaises(SystemExit) as raised:
                        run_irctest.read_table(Path(file.name))
                self.assertIn(words, str(raised.exception))

    def test_the_kept_table_reads(self):
        table = run_irctest.read_table(HERE / "expected.txt")
        self.assertEqual(table["cap.py::CapTestCase::testSendCap"], ("pass", ""))
        self.assertEqual(table["sasl.py::SaslTestCase::testEcdsa"][0], "skip")

    def test_log_names(self):
        rows = [
            ("pytest's current test", "irctest/client_tests/sasl.py::SaslTestCase::testPlain (call)",
             "SaslTestCase__testPlain.log"),
            ("table item", "sasl.py::SaslTestCase::testPlain", "SaslTestCase__testPlain.log"),
            ("escaped parameter", "sasl.py::SaslTestCase::testPlainLarge[\\xe9\\xe8]",
             "SaslTestCase__testPlainLarge[_xe9_xe8].log"),
            ("no slash gets through", "tls.py::A::b[../x]", "A__b[.._x].log"),
        ]
        for name, test_id, file in rows:
            with self.subTest(name):
                self.assertEqual(log_name(test_id), file)


def controller():
    if not SUITE:
        raise unittest.SkipTest("no irctest folder given (--suite)")
    if str(SUITE) not in sys.path:
        sys.path.insert(0, str(SUITE))
    import types

    # The controller as a module of its own, read from beside this file.
    path = HERE / "tervalon.py"
    module = types.ModuleType("tervalon_controller")
    module.__file__ = str(path)
    exec(compile(path.read_text(), str(path), "exec"), module.__dict__)
    return module


class RecordTest(unittest.TestCase):
    def test_record_layout(self):
        tervalon = controller()
        record = tervalon.profile_record(b"irctest", b"ircs://127.0.0.1", 0xABCD, b"Tervy", b"#irctest")
        expected = bytearray(152)
        expected[0] = 7
        expected[1:8] = b"irctest"
        expected[51] = 16
        expected[52:68] = b"ircs://127.0.0.1"
        expected[102:104] = b"\xcd\xab"
        expected[104] = 5
        expected[105:110] = b"Tervy"
        expected[125] = 8
        expected[126:134] = b"#irctest"
        self.assertEqual(record, bytes(expected))

    def test_record_refuses_what_does_not_fit(self):
        tervalon = controller()
        rows = [("name", (b"n" * 51, b"s", 1, b"k", b"#c")), ("server", (b"n", b"s" * 51, 1, b"k", b"#c")),
                ("nick", (b"n", b"s", 1, b"k" * 21, b"#c")), ("channel", (b"n", b"s", 1, b"k", b"#" * 26))]
        for name, fields in rows:
            with self.subTest(name), self.assertRaises(ValueError):
                tervalon.profile_record(*fields)
        self.assertEqual(len(tervalon.profile_record(b"n" * 50, b"s" * 50, 1, b"k" * 20, b"#" * 25)), 152)

    def test_pin_text(self):
        tervalon = controller()
        digits = "E1EE6DE2DBC0D43E3B60407B5EE389AEC9D2C53178E0FB14CD51C3DFD544AA2B"
        self.assertEqual(tervalon.pin_text(digits), digits.lower())
        self.assertEqual(tervalon.pin_text(":".join(digits[i:i + 2] for i in range(0, 64, 2))), digits.lower())
        for bad in ("", digits[:-1], digits + "0", digits[:-1] + "g"):
            with self.subTest(bad), self.assertRaises(ValueError):
                tervalon.pin_text(bad)

    def test_loopback(self):
        tervalon = controller()
        self.assertEqual(tervalon.loopback("0.0.0.0"), "127.0.0.1")
        self.assertEqual(tervalon.loopback(""), "127.0.0.1")
        self.assertEqual(tervalon.loopback("127.0.0.2"), "127.0.0.2")


FAKE_BOT = """#!/bin/sh
# Records how it was started, then waits to be ended as the bot would.
printf '%s\\n' "$@" > "$0.args"
if [ -n "$CREDENTIALS_DIRECTORY" ]; then cat "$CREDENTIALS_DIRECTORY/password" > "$0.password"; fi
exec sleep 30
"""


class RunTest(unittest.TestCase):
    """What run() leaves for the program: its command line, the profile's
    files and the credential, with a stand-in program that records them."""

    def setUp(self):
        self.tervalon = controller()
        from irctest.basecontrollers import TestCaseControllerConfig

        self.folder = tempfile.TemporaryDirectory()
        self.program = Path(self.folder.name) / "bot"
        self.program.write_text(FAKE_BOT)
        self.program.chmod(0o700)
        self.saved = os.environ.get("TERVALON_PROGRAM")
        os.environ["TERVALON_PROGRAM"] = str(self.program)
        self.controller = self.tervalon.TervalonController(TestCaseControllerConfig())

    def tearDown(self):
        self.controller.kill()
        if self.saved is None:
            os.environ.pop("TERVALON_PROGRAM", None)
        else:
            os.environ["TERVALON_PROGRAM"] = self.saved
        self.folder.cleanup()

    def started(self):
        args = Path(str(self.program) + ".args")
        for _ in range(100):
            if args.exists() and args.read_text().endswith("0\n"):
                return args.read_text().splitlines()
            time.sleep(0.05)
        self.fail("the stand-in program did not start")

    def test_what_run_writes(self):
        from irctest import authentication, tls

        plain = authentication.Authentication(mechanisms=[authentication.Mechanisms.plain], username="jilles",
                                              password="s\u00e9same")
        scram = authentication.Authentication(mechanisms=[authentication.Mechanisms.scram_sha_256],
                                              username="jilles", password="sesame")
        good = self.tervalon.GOOD_FINGERPRINT
        pinned = "CertificatePin=" + good.lower() + "\n"
        # (name, auth, tls_config, server, through the front, .ini, password file)
        rows = [
            ("no login", None, None, b"127.0.0.1", False, "[Connection]\nPaceOutput=false\n", None),
            ("PLAIN over plain TCP goes through the front", plain, None, b"ircs://127.0.0.1", True,
             "[Connection]\n" + pinned + "PaceOutput=false\n[Login]\nMechanism=PLAIN\nAccount=jilles\n",
             "s\u00e9same".encode()),
            ("SCRAM", scram, None, b"ircs://127.0.0.1", True,
             "[Connection]\n" + pinned + "PaceOutput=false\n[Login]\nMechanism=SCRAM-SHA-256\nAccount=jilles\n",
             b"sesame"),
            ("PLAIN over TLS goes straight to the server", plain,
             tls.TlsConfig(enable=True, trusted_fingerprints=[good]), b"ircs://127.0.0.1", False,
             "[Connection]\n" + pinned + "PaceOutput=false\n[Login]\nMechanism=PLAIN\nAccount=jilles\n",
             "s\u00e9same".encode()),
            ("TLS with a pin", None, tls.TlsConfig(enable=True, trusted_fingerprints=[good]), b"ircs://127.0.0.1",
             False, "[Connection]\n" + pinned + "PaceOutput=false\n", None),
            ("plain TCP keeping a pin for later", None, tls.TlsConfig(enable=False, trusted_fingerprints=[good]),
             b"127.0.0.1", False, "[Connection]\n" + pinned + "PaceOutput=false\n", None),
        ]
        for name, auth, tls_config, server, fronted, ini, password in rows:
            with self.subTest(name):
                Path(str(self.program) + ".args").unlink(missing_ok=True)
                Path(str(self.program) + ".password").unlink(missing_ok=True)
                self.controller.run("0.0.0.0", 6667, auth, tls_config)
                try:
                    args = self.started()
                    folder = self.controller.directory
                    self.assertEqual(args, ["--headless", "--data", str(folder), "--profile", "irctest", "--ident-port", "0"])
                    record = (folder / "PROFILES" / "profiles.dat").read_bytes()
                    self.assertEqual(len(record), 152)
                    self.assertEqual(record[52:52 + record[51]], server)
                    port = int.from_bytes(record[102:104], "little")
                    self.assertEqual(port != 6667, fronted)
                    self.assertEqual((folder / "PROFILES" / "irctest.ini").read_text(), ini)
                    kept = Path(str(self.program) + ".password")
                    self.assertEqual(kept.read_bytes() if kept.exists() else None, password)
                finally:
                    self.controller.terminate()

    def test_time_up_stops_the_bot_and_ends_a_waiting_accept(self):
        # StsTestCase's plain listener has no timeout: at the run's limit the
        # bot is stopped and the listener gets a connection, so its accept()
        # returns. (This one has a timeout, far above the limit, to bound the test.)
        self.tervalon.RUN_LIMIT_SECONDS = 0.3
        with socket.create_server(("127.0.0.1", 0)) as listener:
            listener.settimeout(15)
            self.controller.run("127.0.0.1", listener.getsockname()[1], None, None)
            self.started()
            try:
                conn, _ = listener.accept()
            except socket.timeout:
                self.fail("no connection reached the waiting listener")
            conn.close()
            self.assertIsNotNone(self.controller.proc.wait(timeout=10))

    def test_an_account_name_the_ini_would_misread(self):
        from irctest import authentication
        from irctest.runner import NotImplementedByController

        for account in ("a,b", 'a"b', "a\\b", "a;b", "a=b", "a\nb"):
            with self.subTest(account):
                auth = authentication.Authentication(username=account, password="x")
                with self.assertRaises(NotImplementedByController):
                    self.controller.run("0.0.0.0", 6667, auth, None)
                self.assertIsNone(self.controller.proc)


class FrontTest(unittest.TestCase):
    """The TLS front between the bot and irctest's plain server."""

    def setUp(self):
        self.tervalon = controller()
        self.folder = tempfile.TemporaryDirectory()
        self.server = socket.create_server(("127.0.0.1", 0))
        self.server.settimeout(WAIT_SECONDS)
        self.front = self.tervalon.TlsFront(Path(self.folder.name), "127.0.0.1", self.server.getsockname()[1])

    def tearDown(self):
        self.front.stop()
        self.server.close()
        self.folder.cleanup()

    def connect(self, pinned=True):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        context.check_hostname = False
        context.verify_mode = ssl.CERT_NONE
        raw = socket.create_connection(("127.0.0.1", self.front.port), timeout=WAIT_SECONDS)
        client = context.wrap_socket(raw)
        if pinned:
            # The bot takes the front by the suite's certificate, as pinned.
            import hashlib

            der = client.getpeercert(binary_form=True)
            self.assertEqual(hashlib.sha256(der).hexdigest().upper(), self.tervalon.GOOD_FINGERPRINT)
        return client

    def read_exactly(self, sock, size):
        data = b""
        for _ in range(100):
            if len(data) >= size:
                break
            chunk = sock.recv(size - len(data))
            if not chunk:
                break
            data += chunk
        return data

    def test_bytes_go_both_ways(self):
        client = self.connect()
        upstream, _ = self.server.accept()
        upstream.settimeout(WAIT_SECONDS)
        line = b"CAP LS 302\r\nNICK Tervy\r\n"
        client.sendall(line)
        self.assertEqual(self.read_exactly(upstream, len(line)), line)
        # More than one TLS record's worth each way.
        reply = b"AUTHENTICATE " + b"x" * 40000 + b"\r\n"
        upstream.sendall(reply)
        self.assertEqual(self.read_exactly(client, len(reply)), reply)
        big = b"y" * 70000
        client.sendall(big)
        self.assertEqual(self.read_exactly(upstream, len(big)), big)
        client.close()
        upstream.close()

    def test_the_server_closing_closes_the_bot_side(self):
        client = self.connect()
        upstream, _ = self.server.accept()
        upstream.sendall(b"ERROR :closing link\r\n")
        upstream.close()
        received = b""
        for _ in range(10):
            try:
                chunk = client.recv(4096)
            except (ssl.SSLError, ConnectionError):
                break
            if not chunk:
                break
            received += chunk
        self.assertEqual(received, b"ERROR :closing link\r\n")
        client.close()

    def test_the_bot_closing_closes_the_server_side(self):
        client = self.connect()
        upstream, _ = self.server.accept()
        upstream.settimeout(WAIT_SECONDS)
        client.sendall(b"QUIT :bye\r\n")
        client.close()
        self.assertEqual(self.read_exactly(upstream, 100), b"QUIT :bye\r\n")
        upstream.close()

    def test_a_refused_handshake_reaches_no_server(self):
        raw = socket.create_connection(("127.0.0.1", self.front.port), timeout=WAIT_SECONDS)
        raw.sendall(b"NICK plain\r\n")  # no TLS at all
        raw.close()
        # The front takes the next connection all the same.
        client = self.connect()
        upstream, _ = self.server.accept()
        upstream.settimeout(WAIT_SECONDS)
        client.sendall(b"PING :x\r\n")
        self.assertEqual(self.read_exactly(upstream, 9), b"PING :x\r\n")
        client.close()
        upstream.close()
        # Only the TLS connection reached the server.
        self.server.settimeout(0.2)
        with self.assertRaises(socket.timeout):
            self.server.accept()


if __name__ == "__main__":
    arguments = sys.argv[1:]
    if len(arguments) >= 2 and arguments[0] == "--suite":
        folder = Path(arguments[1])
        SUITE = folder if (folder / "irctest" / "client_tests").is_dir() else None
        arguments = arguments[2:]
    unittest.main(argv=[sys.argv[0], *arguments], verbosity=2)
