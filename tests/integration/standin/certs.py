"""A certificate authority for one test run, made with openssl in a folder the test owns, and the
server certificates the encryption tests present: one it signed, a self-signed one, one for
another host name and an expired one."""

import os
import subprocess

# The names a client checks when it connects to the stand-in as 127.0.0.1 or localhost.
LOCAL_NAMES = "DNS:localhost,IP:127.0.0.1"

CA_CONFIG = """\
[ca]
default_ca = test_ca
[test_ca]
dir = {dir}
database = {dir}/index.txt
new_certs_dir = {dir}/issued
serial = {dir}/serial
default_md = sha256
policy = any_name
copy_extensions = copy
unique_subject = no
[any_name]
commonName = supplied
[server]
basicConstraints = CA:FALSE
keyUsage = digitalSignature
extendedKeyUsage = serverAuth
"""


def _openssl(*args, cwd):
    p = subprocess.run(("openssl",) + args, cwd=cwd, capture_output=True, timeout=60)
    if p.returncode != 0:
        raise RuntimeError("openssl %s failed: %s" % (args[0], p.stderr.decode("utf-8", "replace")))


class TestAuthority:
    def __init__(self, folder):
        self.dir = os.path.join(folder, "ca")
        os.makedirs(os.path.join(self.dir, "issued"))
        with open(os.path.join(self.dir, "index.txt"), "w"):
            pass
        with open(os.path.join(self.dir, "serial"), "w") as f:
            f.write("1000\n")
        self.config = os.path.join(self.dir, "ca.cnf")
        with open(self.config, "w") as f:
            f.write(CA_CONFIG.format(dir=self.dir))
        self.cert = os.path.join(self.dir, "ca.pem")
        self.key = os.path.join(self.dir, "ca-key.pem")
        _openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                 "-keyout", self.key, "-out", self.cert, "-days", "30", "-subj", "/CN=KRT test authority",
                 "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign",
                 cwd=self.dir)

    def _request(self, name, common_name, alt_names):
        key = os.path.join(self.dir, name + "-key.pem")
        csr = os.path.join(self.dir, name + ".csr")
        _openssl("req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                 "-keyout", key, "-out", csr, "-subj", "/CN=" + common_name,
                 "-addext", "subjectAltName=" + alt_names, cwd=self.dir)
        return key, csr

    def issue(self, name, common_name="localhost", alt_names=LOCAL_NAMES, start=None, end=None):
        """A server certificate signed by this authority: (certificate, key). start/end are
        openssl dates (YYYYMMDDHHMMSSZ); by default valid from now on for 30 days."""
        key, csr = self._request(name, common_name, alt_names)
        cert = os.path.join(self.dir, name + ".pem")
        dates = ["-startdate", start, "-enddate", end] if start else ["-days", "30"]
        _openssl("ca", "-batch", "-notext", "-config", self.config, "-extensions", "server", "-cert", self.cert,
                 "-keyfile", self.key, "-in", csr, "-out", cert, *dates, cwd=self.dir)
        return cert, key

    def self_signed(self, name, common_name="localhost", alt_names=LOCAL_NAMES):
        """A certificate that signs itself, as SQL Server makes when it is given none."""
        key = os.path.join(self.dir, name + "-key.pem")
        cert = os.path.join(self.dir, name + ".pem")
        _openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                 "-keyout", key, "-out", cert, "-days", "30", "-subj", "/CN=" + common_name,
                 "-addext", "subjectAltName=" + alt_names, cwd=self.dir)
        return cert, key


def server_certificates(folder):
    """The authority and the four server certificates of the table: {name: (cert, key)}."""
    ca = TestAuthority(folder)
    return ca, {
        "signed": ca.issue("signed"),
        "self-signed": ca.self_signed("self-signed"),
        "other-host": ca.issue("other-host", "db.other.example", "DNS:db.other.example"),
        "expired": ca.issue("expired", start="20200101000000Z", end="20210101000000Z"),
    }
