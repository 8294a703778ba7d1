# SPDX-License-Identifier: GPL-3.0-or-later
"""irctest controller for Tervalon: the real headless program, set up as its
user sets it up.

Each run() writes a PROFILES folder of its own: one 152-byte profile record in
profiles.dat, the profile's .ini (the login, the server certificate's pin) and
the account password where the headless program takes it from a service
manager, the file "password" in $CREDENTIALS_DIRECTORY. Then it starts
`tervalon --headless --data DIR --profile irctest --ident-port 0` (the program
from $TERVALON_PROGRAM), never on port 113.

The bot sends an account password only over TLS, and irctest's SASL tests
speak plain TCP. So for a run with a login and without TLS the controller puts
a TLS front of its own on 127.0.0.1 before irctest's server, as stunnel would
be: the bot reaches it by "ircs://", pinned to the suite's test certificate,
and every byte behind it is what irctest sees.

What the bot rightly does not do: irctest's testPlainNotAvailable (in
SaslTestCase and Irc302SaslTestCase) offers "sasl=EXTERNAL" to a bot set for
PLAIN and expects a "CAP REQ :sasl" all the same. The bot asks for sasl only
when the server offers the bot's mechanism, so it sends no REQ and goes on
with "CAP END": the test's check that sasl was acknowledged fails.

And testUntrustedCertificate: over TLS 1.3 the bot refuses the certificate
inside the handshake, before its own Finished, as TLS has a client abort it.
irctest's server then fails in its own handshake step, in acceptClient(),
outside the check that expects the connection to close afterwards (a
client that completes the handshake first, as over TLS 1.2). The bot keeps
TLS 1.3 and the item fails.

StsTestCase starts the bot on a plain server with the suite's certificate
to trust: the pin is written all the same, and the bot checks it on the TLS
connection the server's policy sends it to.
"""

import os
from pathlib import Path
import selectors
import signal
import socket
import ssl
import struct
import subprocess
import threading
from typing import List, Optional, Type

from irctest import authentication, tls
from irctest.basecontrollers import BaseClientController, DirectoryBasedController
from irctest.runner import NotImplementedByController
from irctest.client_tests.tls import GOOD_CERT, GOOD_FINGERPRINT, GOOD_KEY
from tervalon_outcomes import log_name  # the runner puts it beside the suite's copy

PROFILE = b"irctest"
NICK = b"Tervy"
CHANNEL = b"#irctest"
# A run that the test leaves waiting (an accept() for a connection that never
# comes, a line that is never sent) ends when the bot ends, so the bot is
# stopped after this long; irctest's own loops then see it gone, and a
# listener of the test's that waits without a timeout (StsTestCase's plain
# one) gets one empty connection to end its wait.
RUN_LIMIT_SECONDS = float(os.environ.get("TERVALON_IRCTEST_RUN_SECONDS", "20"))
MECHANISM_NAMES = {
    authentication.Mechanisms.plain: "PLAIN",
    authentication.Mechanisms.scram_sha_256: "SCRAM-SHA-256",
}


def profile_record(name: bytes, server: bytes, port: int, nick: bytes, channel: bytes) -> bytes:
    """The profile file's 152-byte record: Name at 0 (length byte, 50 bytes),
    Server at 51 (length byte, 50), Port at 102 (little-endian 16-bit), Nick at
    104 (length byte, 20), Channel at 125 (length byte, 25), fill byte at 151."""

    def field(text: bytes, size: int) -> bytes:
        if len(text) > size:
            raise ValueError(f"{text!r} is longer than the record's {size} bytes")
        return bytes([len(text)]) + text.ljust(size, b"\0")

    record = field(name, 50) + field(server, 50) + struct.pack("<H", port) + field(nick, 20) + field(channel, 25) + b"\0"
    assert len(record) == 152
    return record


def pin_text(fingerprint: str) -> str:
    """A fingerprint as the .ini keeps it: 64 lower-case hex digits."""
    digits = fingerprint.replace(":", "").lower()
    if len(digits) != 64 or any(c not in "0123456789abcdef" for c in digits):
        raise ValueError(f"{fingerprint!r} is no SHA-256 fingerprint")
    return digits


def loopback(hostname: str) -> str:
    # irctest listens on every address and names it 0.0.0.0; the bot goes by loopback.
    return "127.0.0.1" if hostname in ("", "0.0.0.0") else hostname


class TlsFront:
    """A TLS server on 127.0.0.1 with the suite's test certificate that hands
    each connection's plain bytes on to (host, port), both ways, until either
    side closes. Connections are taken one at a time, as the bot makes them."""

    def __init__(self, directory: Path, host: str, port: int):
        cert = directory / "front.pem"
        key = directory / "front.key"
        cert.write_text(GOOD_CERT)
        key.write_text(GOOD_KEY)
        key.chmod(0o600)
        self._context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self._context.load_cert_chain(certfile=str(cert), keyfile=str(key))
        self._target = (host, port)
        self._listener = socket.create_server(("127.0.0.1", 0))
        self._listener.settimeout(0.2)
        self._stopped = threading.Event()
        self._thread = threading.Thread(target=self._serve, name="tls-front", daemon=True)
        self._thread.start()

    @property
    def port(self) -> int:
        return self._listener.getsockname()[1]

    def stop(self) -> None:
        self._stopped.set()
        self._thread.join(timeout=5)
        self._listener.close()

    def _serve(self) -> None:
        while not self._stopped.is_set():
            try:
                plain, _ = self._listener.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            try:
                plain.settimeout(5)
                secure = self._context.wrap_socket(plain, server_side=True)
            except (OSError, ssl.SSLError):
                # The bot refused the certificate: nothing reaches irctest.
                plain.close()
                continue
            try:
                upstream = socket.create_connection(self._target, timeout=5)
            except OSError:
                secure.close()
                continue
            self._pump(secure, upstream)

    def _pump(self, secure: ssl.SSLSocket, upstream: socket.socket) -> None:
        # irctest writes a line and its CR LF apart, so the second write
        # waits for the acknowledgement of the first: the front sends its
        # own at once (TCP_QUICKACK, which Linux drops after use, so again
        # after each read) and writes at once itself (TCP_NODELAY).
        for sock in (secure, upstream):
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        quickack = getattr(socket, "TCP_QUICKACK", None)
        secure.setblocking(False)
        upstream.setblocking(False)
        peer = {secure: upstream, upstream: secure}
        with selectors.DefaultSelector() as selector:
            selector.register(secure, selectors.EVENT_READ)
            selector.register(upstream, selectors.EVENT_READ)
            open_ = True
            while open_ and not self._stopped.is_set():
                for key, _ in selector.select(timeout=0.2):
                    source = key.fileobj
                    try:
                        data = source.recv(65536)
                    except (ssl.SSLWantReadError, BlockingIOError):
                        continue
                    except OSError:
                        data = b""
                    if not data:
                        open_ = False
                        break
                    if quickack is not None and source is upstream:
                        upstream.setsockopt(socket.IPPROTO_TCP, quickack, 1)
                    try:
                        peer[source].setblocking(True)
                        peer[source].sendall(data)
                        peer[source].setblocking(False)
                    except OSError:
                        open_ = False
                        break
                # TLS may hold decrypted bytes that select() does not see.
                while open_ and secure.pending():
                    try:
                        upstream.sendall(secure.recv(65536))
                    except (ssl.SSLWantReadError, BlockingIOError):
                        break
                    except OSError:
                        open_ = False
        for sock in (secure, upstream):
            try:
                sock.close()
            except OSError:
                pass


class TervalonController(BaseClientController, DirectoryBasedController):
    software_name = "Tervalon"
    supported_sasl_mechanisms = {"PLAIN", "SCRAM-SHA-256"}
    supports_sts = True

    def __init__(self, test_config):
        super().__init__(test_config)
        self._front: Optional[TlsFront] = None
        self._watchdog: Optional[threading.Timer] = None
        self._runs = 0

    def run(
        self,
        hostname: str,
        port: int,
        auth: Optional[authentication.Authentication],
        tls_config: Optional[tls.TlsConfig] = None,
    ) -> None:
        assert self.proc is None
        # One folder for all runs of a test: what the bot keeps (an STS
        # policy) must outlive a restart, as it does for its user.
        self.create_config()
        assert self.directory
        program = os.environ.get("TERVALON_PROGRAM", "")
        if not program:
            raise RuntimeError("TERVALON_PROGRAM does not name the built tervalon")
        host = loopback(hostname)
        given = (host, port)

        connection: List[str] = []
        pins = list(tls_config.trusted_fingerprints) if tls_config else []
        secure = bool(tls_config and tls_config.enable)
        if auth and auth.password is not None and not secure:
            self._stop_front()
            self._front = TlsFront(self.directory, host, port)
            host, port, secure, pins = "127.0.0.1", self._front.port, True, [GOOD_FINGERPRINT]
        if pins:
            connection.append("CertificatePin=" + pin_text(pins[0]))
        # The suite's server sets no flood limit; the pace has tests of its
        # own, and the long AUTHENTICATE lines would wait half a minute at it.
        connection.append("PaceOutput=false")
        server = ("ircs://" if secure else "") + host

        login: List[str] = []
        credentials = self.directory / "credentials"
        # Only this run's password: an earlier run's must not outlive it.
        (credentials / "password").unlink(missing_ok=True)
        if auth:
            names = [MECHANISM_NAMES[m] for m in auth.mechanisms if m in MECHANISM_NAMES]
            if names:
                login.append("Mechanism=" + names[0])
            if auth.username:
                # QSettings reads these as list separators, quotes or escapes.
                if any(c in auth.username for c in ',;"\\=') or not auth.username.isprintable():
                    raise NotImplementedByController(f"an account name like {auth.username!r} in the .ini")
                login.append("Account=" + auth.username)
            if auth.password is not None:
                credentials.mkdir(mode=0o700, exist_ok=True)
                secret = credentials / "password"
                secret.touch(mode=0o600)
                secret.write_bytes(auth.password.encode("utf-8"))

        profiles = self.directory / "PROFILES"
        profiles.mkdir(mode=0o700, exist_ok=True)
        (profiles / "profiles.dat").write_bytes(
            profile_record(PROFILE, server.encode(), port, NICK, CHANNEL))
        ini = "[Connection]\n" + "".join(line + "\n" for line in connection)
        if login:
            ini += "[Login]\n" + "".join(line + "\n" for line in login)
        (profiles / (PROFILE.decode() + ".ini")).write_text(ini, encoding="utf-8")

        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS",
                            "NOTIFY_SOCKET", "WATCHDOG_USEC", "JOURNAL_STREAM", "CREDENTIALS_DIRECTORY")}
        if (credentials / "password").exists():
            env["CREDENTIALS_DIRECTORY"] = str(credentials)
        self._runs += 1
        log = self._log_file()
        if log:
            with log.open("ab") as out:
                out.write(f"--- run {self._runs}: {server} port {port}\n{ini}".encode())
        command = [program, "--headless", "--data", str(self.directory), "--profile", PROFILE.decode(),
                   "--ident-port", "0"]
        output = log.open("ab") if log else subprocess.DEVNULL
        try:
            self.proc = self.execute(command, env=env, stdout=subprocess.DEVNULL, stderr=output)
        finally:
            if log:
                output.close()
        pids = os.environ.get("TERVALON_IRCTEST_PIDS")
        if pids:
            with open(pids, "a") as out:
                out.write(f"{self.proc.pid}\n")
        self._watchdog = threading.Timer(RUN_LIMIT_SECONDS, self._time_up, args=(self.proc, given))
        self._watchdog.daemon = True
        self._watchdog.start()

    def _log_file(self) -> Optional[Path]:
        """The bot's standard error for this test, where the runner keeps them."""
        folder = os.environ.get("TERVALON_IRCTEST_LOGS")
        test = os.environ.get("PYTEST_CURRENT_TEST", "")
        if not folder or not test:
            return None
        return Path(folder) / log_name(test)

    def _time_up(self, proc: subprocess.Popen, given) -> None:
        log = self._log_file()
        if proc.poll() is None:
            if log:
                with log.open("ab") as out:
                    out.write(f"--- stopped by the controller after {RUN_LIMIT_SECONDS:g} s\n".encode())
            try:
                os.killpg(proc.pid, signal.SIGKILL)
            except OSError:
                pass
        # The test may still wait in an accept() without a timeout on the
        # server it gave run(): one connection, closed at once, ends that.
        try:
            socket.create_connection(given, timeout=2).close()
        except OSError:
            pass

    def _stop_watchdog(self) -> None:
        if self._watchdog:
            self._watchdog.cancel()
            self._watchdog = None

    def _stop_front(self) -> None:
        if self._front:
            self._front.stop()
            self._front = None

    def terminate(self) -> None:
        self._stop_watchdog()
        super().terminate()

    def kill(self) -> None:
        self._stop_watchdog()
        super().kill()
        self._stop_front()


def get_irctest_controller_class() -> Type[TervalonController]:
    return TervalonController
