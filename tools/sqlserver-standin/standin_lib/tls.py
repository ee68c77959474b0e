"""Encryption as SQL Server offers it to TDS 7.x clients: the PRELOGIN ENCRYPTION choice, the TLS
handshake carried inside PRELOGIN packets, then TLS records straight on the socket."""

import asyncio
import os
import ssl
import subprocess
import tempfile

# PRELOGIN ENCRYPTION values
ENCRYPT_OFF = 0x00  # client: encryption available but not wanted; server: login packet only
ENCRYPT_ON = 0x01
ENCRYPT_NOT_SUP = 0x02
ENCRYPT_REQ = 0x03

# What the server offers (--no-encryption, default, --force-encryption)
OFFER_NONE = "none"
OFFER_ON = "on"
OFFER_REQUIRED = "required"

# What a connection does after PRELOGIN
CLEAR = "clear"
LOGIN_ONLY = "login-only"
FULL = "full"
REFUSE = "refuse"

CERT_NAME = "standin-certificate.pem"
KEY_NAME = "standin-key.pem"


def negotiate(offer, client):
    """(the server's ENCRYPTION answer, what the connection does) for the client's value, as in
    the negotiation table of the protocol: a client that cannot encrypt is refused by a server
    that requires it, and one that requires encryption gets none from a server without it (the
    client then gives up)."""
    if client not in (ENCRYPT_OFF, ENCRYPT_ON, ENCRYPT_NOT_SUP, ENCRYPT_REQ):
        client = ENCRYPT_OFF
    if offer == OFFER_NONE:
        return ENCRYPT_NOT_SUP, CLEAR
    if offer == OFFER_REQUIRED:
        if client == ENCRYPT_NOT_SUP:
            return ENCRYPT_REQ, REFUSE
        return (ENCRYPT_ON if client in (ENCRYPT_ON, ENCRYPT_REQ) else ENCRYPT_REQ), FULL
    if client == ENCRYPT_NOT_SUP:
        return ENCRYPT_NOT_SUP, CLEAR
    if client == ENCRYPT_OFF:
        return ENCRYPT_OFF, LOGIN_ONLY
    return ENCRYPT_ON, FULL


def ensure_certificate(data_dir, host):
    """The server's own self-signed certificate and key, made with openssl on the first start and
    kept in the data folder, so a client that pinned or trusted it still finds it after a restart."""
    cert = os.path.join(data_dir, CERT_NAME)
    key = os.path.join(data_dir, KEY_NAME)
    if os.path.exists(cert) and os.path.exists(key):
        return cert, key
    names = ["DNS:" + host] if host and host.lower() != "localhost" else []
    names += ["DNS:localhost", "IP:127.0.0.1"]
    with tempfile.TemporaryDirectory(dir=data_dir, prefix=".cert-") as tmp:
        tmp_cert = os.path.join(tmp, "cert.pem")
        tmp_key = os.path.join(tmp, "key.pem")
        # An EC key: made in milliseconds, where every test starting a server would wait for RSA.
        cmd = ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
               "-nodes", "-keyout", tmp_key, "-out", tmp_cert, "-days", "3650",
               "-subj", "/CN=%s" % (host or "localhost"), "-addext", "subjectAltName=" + ",".join(names),
               "-addext", "extendedKeyUsage=serverAuth"]
        try:
            p = subprocess.run(cmd, capture_output=True, timeout=60)
        except (OSError, subprocess.TimeoutExpired) as e:
            raise RuntimeError("cannot run openssl to make the server certificate: %s" % e)
        if p.returncode != 0:
            raise RuntimeError("openssl could not make the server certificate: %s"
                               % p.stderr.decode("utf-8", "replace").strip())
        os.chmod(tmp_key, 0o600)
        os.replace(tmp_key, key)
        os.replace(tmp_cert, cert)
    return cert, key


def server_context(cert, key):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    # SQL Server speaks TLS 1.3 only in TDS 8.0 strict mode, which starts TLS before any TDS byte.
    ctx.minimum_version = ssl.TLSVersion.TLSv1_2
    ctx.maximum_version = ssl.TLSVersion.TLSv1_2
    # No renegotiation and no tickets: after the handshake the server never writes TLS data the
    # client has not asked for, which a login-only client would read as clear TDS.
    ctx.options |= ssl.OP_NO_TICKET | getattr(ssl, "OP_NO_RENEGOTIATION", 0)
    ctx.load_cert_chain(cert, key)
    return ctx


class ClearChannel:
    """Bytes straight on the socket."""

    encrypted = False

    def __init__(self, reader, writer):
        self.reader = reader
        self.writer = writer

    async def readexactly(self, n):
        return await self.reader.readexactly(n)

    async def send(self, data):
        self.writer.write(data)
        await self.writer.drain()

    def idle(self):
        return True


class TlsChannel:
    """TLS records straight on the socket, after a handshake done inside PRELOGIN packets."""

    encrypted = True

    def __init__(self, reader, writer, tls, incoming, outgoing):
        self.reader = reader
        self.writer = writer
        self.tls = tls
        self.incoming = incoming
        self.outgoing = outgoing
        self.plain = bytearray()

    async def readexactly(self, n):
        while len(self.plain) < n:
            try:
                data = self.tls.read(65536)
            except ssl.SSLWantReadError:
                data = None
            except ssl.SSLError as e:
                raise ConnectionError("TLS: %s" % e)
            if data:
                self.plain += data
                continue
            if data == b"":
                raise asyncio.IncompleteReadError(bytes(self.plain), n)
            chunk = await self.reader.read(65536)
            if not chunk:
                raise asyncio.IncompleteReadError(bytes(self.plain), n)
            self.incoming.write(chunk)
        out = bytes(self.plain[:n])
        del self.plain[:n]
        return out

    async def send(self, data):
        self.tls.write(data)
        self.writer.write(self.outgoing.read())
        await self.writer.drain()

    def idle(self):
        """True when nothing received is left unread: a login-only client sends only its login
        packet encrypted and waits for the answer."""
        return not self.plain and self.incoming.pending == 0 and self.tls.pending() == 0
