"""Certificates for test servers that speak HTTPS on the loopback interface.

make_test_tls(folder) makes, with the openssl command-line tool, a throwaway
certificate authority and a server certificate signed by it, for the names given
(by default localhost and 127.0.0.1). A client under test trusts the authority through
SSL_CERT_FILE=<ca_file>. Nothing here is ever trusted outside the test that made it.
"""
import os
import ssl
import subprocess
from dataclasses import dataclass


@dataclass(frozen=True)
class TestTls:
    ca_file: str
    cert_file: str
    key_file: str


def _openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def make_test_tls(folder, dns_names=("localhost",), ip_addresses=("127.0.0.1",)):
    os.makedirs(folder, exist_ok=True)
    curve = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    _openssl("req", "-x509", *curve, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
             "-subj", "/CN=Vellumtide test CA",
             "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=folder)
    _openssl("req", *curve, "-keyout", "server.key", "-out", "server.csr",
             "-subj", "/CN=" + (dns_names[0] if dns_names else "test server"), cwd=folder)
    names = [f"DNS:{n}" for n in dns_names] + [f"IP:{a}" for a in ip_addresses]
    with open(os.path.join(folder, "server.ext"), "w") as ext:
        ext.write("subjectAltName=" + ",".join(names) + "\n"
                  "basicConstraints=CA:FALSE\n"
                  "keyUsage=critical,digitalSignature\n"
                  "extendedKeyUsage=serverAuth\n")
    _openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
             "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext",
             cwd=folder)
    return TestTls(os.path.join(folder, "ca.pem"), os.path.join(folder, "server.pem"),
                   os.path.join(folder, "server.key"))


def server_context(tls):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(tls.cert_file, tls.key_file)
    return context
