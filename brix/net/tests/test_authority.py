"""The certificate authority the network checks make for one run, and
server certificates signed by it (or by another authority, for refusals)."""
import datetime
import os

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID

now = datetime.datetime.now(datetime.timezone.utc)
day = datetime.timedelta(days=1)


def key():
    return ec.generate_private_key(ec.SECP256R1())


def name(text):
    return x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, text)])


def authority(title):
    k = key()
    cert = (x509.CertificateBuilder().subject_name(name(title)).issuer_name(name(title)).public_key(k.public_key())
            .serial_number(x509.random_serial_number())
            .not_valid_before(now - day).not_valid_after(now + 30 * day)
            .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
            .add_extension(x509.KeyUsage(False, False, False, False, False, True, True, False, False), critical=True)
            .sign(k, hashes.SHA256()))
    return k, cert


def write_der(ca, path):
    with open(path, "wb") as f:
        f.write(ca[1].public_bytes(serialization.Encoding.DER))
    return path


def leaf(ca, hostnames, before, after, folder):
    """Certificate and key files (PEM) for the host names, in the folder."""
    ca_key, ca_cert = ca
    k = key()
    cert = (x509.CertificateBuilder().subject_name(name(hostnames[0])).issuer_name(ca_cert.subject)
            .public_key(k.public_key()).serial_number(x509.random_serial_number())
            .not_valid_before(before).not_valid_after(after)
            .add_extension(x509.SubjectAlternativeName([x509.DNSName(h) for h in hostnames]), critical=False)
            .add_extension(x509.ExtendedKeyUsage([ExtendedKeyUsageOID.SERVER_AUTH]), critical=False)
            .sign(ca_key, hashes.SHA256()))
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
