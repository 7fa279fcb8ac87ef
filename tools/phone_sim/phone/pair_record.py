"""The certificates of the phone and of this computer, and the pair record that holds
them: generated with the openssl tool on first use, kept in the temporary folder."""
import os
import ssl
import subprocess
import tempfile


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True)


def generate_certificates(folder, legacy):
    bits = "1024" if legacy else "2048"
    digest = "-sha1" if legacy else "-sha256"
    openssl("req", "-x509", "-newkey", f"rsa:{bits}", "-nodes", digest, "-days", "3650",
            "-keyout", "root.key", "-out", "root.crt", "-subj", "/CN=Simulated Root", cwd=folder)
    for serial, name in enumerate(("host", "device"), start=1):
        openssl("req", "-newkey", f"rsa:{bits}", "-nodes", "-keyout", f"{name}.key",
                "-out", f"{name}.csr", "-subj", f"/CN=Simulated {name}", cwd=folder)
        openssl("x509", "-req", digest, "-days", "3650", "-in", f"{name}.csr", "-CA", "root.crt",
                "-CAkey", "root.key", "-set_serial", str(serial), "-out", f"{name}.crt", cwd=folder)
    openssl("req", "-x509", "-newkey", f"rsa:{bits}", "-nodes", digest, "-days", "3650",
            "-keyout", "foreign.key", "-out", "foreign.crt", "-subj", "/CN=Someone else",
            cwd=folder)


def certificate_folder(legacy):
    """A folder of certificates, generated on first use and kept for later runs.

    RSA key generation costs seconds, and tests start many phones.
    """
    base = os.path.join(tempfile.gettempdir(), f"vt-phone-sim-{os.getuid()}")
    folder = os.path.join(base, "legacy" if legacy else "modern")
    if os.path.exists(os.path.join(folder, "foreign.crt")):
        return folder
    os.makedirs(base, exist_ok=True)
    fresh = tempfile.mkdtemp(dir=base)
    generate_certificates(fresh, legacy)
    try:
        os.rename(fresh, folder)  # atomic; another run may have won the race
    except OSError:
        pass
    return folder


def read_certificates(folder):
    def read(name):
        with open(os.path.join(folder, name), "rb") as f:
            return f.read()

    return {name: read(name) for name in
            ("root.key", "root.crt", "host.key", "host.crt", "device.key", "device.crt")}


def server_context(folder, name, legacy):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.set_ciphers("DEFAULT:@SECLEVEL=0")
    if legacy:
        context.minimum_version = ssl.TLSVersion.TLSv1_2
        context.maximum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(os.path.join(folder, f"{name}.crt"), os.path.join(folder, f"{name}.key"))
    context.verify_mode = ssl.CERT_REQUIRED
    context.load_verify_locations(os.path.join(folder, "root.crt"))
    return context


def pair_record(phone):
    """What ReadPairRecord hands this computer for `phone`."""
    return {
        "DeviceCertificate": phone.certs["device.crt"],
        "HostPrivateKey": phone.certs["host.key"],
        "HostCertificate": phone.certs["host.crt"],
        "RootPrivateKey": phone.certs["root.key"],
        "RootCertificate": phone.certs["root.crt"],
        "SystemBUID": phone.system_buid,
        "HostID": phone.host_id,
        "EscrowBag": os.urandom(32),
        "WiFiMACAddress": "00:00:00:00:00:00",
        "UDID": phone.udid,
    }
