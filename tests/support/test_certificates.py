"""Certificates made for one run of a network check: an authority and leaf
certificates it signs for given host names and validity periods, written
as PEM files the Python servers load. The authority's DER file is what the
probe adds to the test prefix's trusted roots while the check runs, and
the HTTPS servers of the checks' stand-in services."""
import datetime
import http.server
import os
import ssl
import threading

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives.asymmetric.utils import decode_dss_signature
from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID

now = datetime.datetime.now(datetime.timezone.utc)
day = datetime.timedelta(days=1)


def key():
    return ec.generate_private_key(ec.SECP256R1())


def name(text):
    return x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, text)])


def signed(builder, signer):
    """The certificate signed with both ECDSA integers at the curve's full
    32 bytes. Wine's crypt32 refuses a certificate whose signature has an r
    or s of fewer bytes (TRUST_E_CERT_SIGNATURE, 0x80096004, in the chain's
    check), which happens to one ECDSA signature in about 128, the root's
    own signature included; a check whose authority or server certificate
    drew one saw every handshake refused. Signing is randomised, so signing
    again gives another signature over the same certificate."""
    while True:
        cert = builder.sign(signer, hashes.SHA256())
        r, s = decode_dss_signature(cert.signature)
        if min(r.bit_length(), s.bit_length()) > 248:
            return cert


def authority(title):
    k = key()
    builder = (x509.CertificateBuilder().subject_name(name(title)).issuer_name(name(title)).public_key(k.public_key())
               .serial_number(x509.random_serial_number())
               .not_valid_before(now - datetime.timedelta(days=1)).not_valid_after(now + datetime.timedelta(days=30))
               .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
               .add_extension(x509.KeyUsage(False, False, False, False, False, True, True, False, False),
                              critical=True))
    return k, signed(builder, k)


def write_authority(ca, path):
    """The authority's certificate as DER, for the trusted roots."""
    with open(path, "wb") as f:
        f.write(ca[1].public_bytes(serialization.Encoding.DER))
    return path


def leaf(ca, hostnames, before, after, folder):
    """A server certificate for the names; answers (PEM path, key path)."""
    ca_key, ca_cert = ca
    k = key()
    builder = (x509.CertificateBuilder().subject_name(name(hostnames[0])).issuer_name(ca_cert.subject)
               .public_key(k.public_key()).serial_number(x509.random_serial_number())
               .not_valid_before(before).not_valid_after(after)
               .add_extension(x509.SubjectAlternativeName([x509.DNSName(h) for h in hostnames]), critical=False)
               .add_extension(x509.ExtendedKeyUsage([ExtendedKeyUsageOID.SERVER_AUTH]), critical=False))
    cert = signed(builder, ca_key)
    prefix = os.path.join(folder, "%s-%d" % (hostnames[0], x509.random_serial_number() % 100000))
    with open(prefix + ".key", "wb") as f:
        f.write(k.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                serialization.NoEncryption()))
    with open(prefix + ".pem", "wb") as f:
        f.write(cert.public_bytes(serialization.Encoding.PEM))
    return prefix + ".pem", prefix + ".key"


def remove_keys(folder):
    for f in os.listdir(folder):
        if f.endswith(".key"):
            os.remove(os.path.join(folder, f))


def serve_tls(handler, cert, daemon_threads=False):
    """An HTTPS server of the handler class on 127.0.0.1 (a free port) with
    the leaf certificate cert (its files, as leaf gives them), serving on a
    thread of its own; shut it down with shutdown() and server_close()."""
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    server.daemon_threads = daemon_threads
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(*cert)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server
