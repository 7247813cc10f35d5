#!/usr/bin/python3
"""Test-only: the streams of small password-protected packages, and the check
of the finished compound files.

  encrypted_fixtures.py streams DIR   writes NAME.plain.docx, NAME.EncryptionInfo and
                                      NAME.EncryptedPackage for each fixture
  encrypted_fixtures.py check DIR     decrypts each DIR/NAME.docx with msoffcrypto-tool (or,
                                      where it cannot, with the algorithm below) and compares
                                      the result with NAME.plain.docx

The compound files themselves are built by our own writer (the disabled test
EncryptedFixtures.Write of ooxml_tests).
"""
import base64
import hashlib
import hmac
import io
import os
import struct
import sys
import zipfile

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

BLOCK_VERIFIER_INPUT = bytes.fromhex("fea7d2763b4b9e79")
BLOCK_VERIFIER_VALUE = bytes.fromhex("d7aa0f6d3061344e")
BLOCK_KEY_VALUE = bytes.fromhex("146e0be7abacd0d6")
BLOCK_HMAC_KEY = bytes.fromhex("5fb2ad010cb9e1f6")
BLOCK_HMAC_VALUE = bytes.fromhex("a0677f02b22c8433")

# name, kind, password, hash, key bits, spin count
FIXTURES = [
    ("standard-aes128-default", "standard", "VelvetSweatshop", "sha1", 128, 50000),
    ("agile-sha512-aes256", "agile", "p\u00e4ssword", "sha512", 256, 10000),
    ("agile-sha1-aes256", "agile", "secret", "sha1", 256, 10000),
]
HASH_NAMES = {"sha1": "SHA-1", "sha512": "SHA512", "sha256": "SHA256"}


def package(title):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml",
                   '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                   '<Default Extension="xml" ContentType="application/xml"/>'
                   '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
                   '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-'
                   'officedocument.wordprocessingml.document.main+xml"/>'
                   '<Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-package.'
                   'core-properties+xml"/></Types>')
        z.writestr("_rels/.rels",
                   '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
                   'relationships/officeDocument" Target="word/document.xml"/>'
                   '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/package/2006/relationships/'
                   'metadata/core-properties" Target="docProps/core.xml"/></Relationships>')
        z.writestr("word/document.xml",
                   '<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>'
                   '<w:p><w:r><w:t>%s</w:t></w:r></w:p></w:body></w:document>' % title)
        z.writestr("docProps/core.xml",
                   '<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/'
                   'core-properties" xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title>%s</dc:title>'
                   '</cp:coreProperties>' % title)
    return out.getvalue()


def digest(name, *parts):
    h = hashlib.new(name)
    for p in parts:
        h.update(p)
    return h.digest()


def hashed_password(name, password, salt, spin):
    h = digest(name, salt, password.encode("utf-16-le"))
    for i in range(spin):
        h = digest(name, struct.pack("<I", i), h)
    return h


def fit(data, length):
    return data[:length] if len(data) >= length else data + b"\x36" * (length - len(data))


def aes(key, iv, data, decrypt=False):
    mode = modes.ECB() if iv is None else modes.CBC(iv)
    c = Cipher(algorithms.AES(key), mode)
    op = c.decryptor() if decrypt else c.encryptor()
    return op.update(data) + op.finalize()


def pad16(data):
    return data + b"\x00" * (-len(data) % 16)


def standard(password, plain):
    salt, verifier = os.urandom(16), os.urandom(16)
    h = hashed_password("sha1", password, salt, 50000)
    hfinal = digest("sha1", h, struct.pack("<I", 0))
    x1 = digest("sha1", bytes(b ^ 0x36 for b in hfinal) + b"\x36" * (64 - len(hfinal)))
    key = x1[:16]
    csp = "Microsoft Enhanced RSA and AES Cryptographic Provider\0".encode("utf-16-le")
    header = struct.pack("<IIIIIIII", 0x24, 0, 0x660E, 0x8004, 128, 0x18, 0, 0) + csp
    info = struct.pack("<HHII", 4, 2, 0x24, len(header)) + header
    info += struct.pack("<I", 16) + salt + aes(key, None, verifier)
    info += struct.pack("<I", 20) + aes(key, None, pad16(digest("sha1", verifier) + b"\x00" * 12))
    return info, struct.pack("<Q", len(plain)) + aes(key, None, pad16(plain))


def agile(password, plain, hash_name, key_bits, spin):
    size = hashlib.new(hash_name).digest_size
    key_bytes = key_bits // 8
    salt, key_salt = os.urandom(16), os.urandom(16)
    secret, verifier = os.urandom(key_bytes), os.urandom(16)
    h = hashed_password(hash_name, password, salt, spin)

    def derived(block):
        return fit(digest(hash_name, h, block), key_bytes)

    def data_iv(block):
        return fit(digest(hash_name, key_salt, block), 16)

    body = b""
    for i in range(0, len(plain), 4096):
        body += aes(secret, data_iv(struct.pack("<I", i // 4096)), pad16(plain[i:i + 4096]))
    stream = struct.pack("<Q", len(plain)) + body
    hmac_key = os.urandom(size)
    hmac_value = hmac.new(hmac_key, stream, hash_name).digest()
    b64 = lambda b: base64.b64encode(b).decode()
    common = ('saltSize="16" blockSize="16" keyBits="%d" hashSize="%d" cipherAlgorithm="AES" '
              'cipherChaining="ChainingModeCBC" hashAlgorithm="%s"' % (key_bits, size, HASH_NAMES[hash_name]))
    xml = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n'
           '<encryption xmlns="http://schemas.microsoft.com/office/2006/encryption" '
           'xmlns:p="http://schemas.microsoft.com/office/2006/keyEncryptor/password">'
           '<keyData %s saltValue="%s"/>'
           '<dataIntegrity encryptedHmacKey="%s" encryptedHmacValue="%s"/>'
           '<keyEncryptors><keyEncryptor uri="http://schemas.microsoft.com/office/2006/keyEncryptor/password">'
           '<p:encryptedKey spinCount="%d" %s saltValue="%s" encryptedVerifierHashInput="%s" '
           'encryptedVerifierHashValue="%s" encryptedKeyValue="%s"/></keyEncryptor></keyEncryptors></encryption>'
           % (common, b64(key_salt),
              b64(aes(secret, data_iv(BLOCK_HMAC_KEY), pad16(hmac_key))),
              b64(aes(secret, data_iv(BLOCK_HMAC_VALUE), pad16(hmac_value))),
              spin, common, b64(salt),
              b64(aes(derived(BLOCK_VERIFIER_INPUT), salt, verifier)),
              b64(aes(derived(BLOCK_VERIFIER_VALUE), salt, pad16(digest(hash_name, verifier)))),
              b64(aes(derived(BLOCK_KEY_VALUE), salt, secret))))
    return struct.pack("<HHI", 4, 4, 0x40) + xml.encode(), stream


def decrypt_agile(info, stream, password):
    """The same algorithm backwards, for what msoffcrypto-tool 5.0.0 cannot
    read (a hash shorter than the key, which the 0x36 padding lengthens)."""
    import xml.etree.ElementTree as ET
    root = ET.fromstring(info[8:])
    ns = {"e": "http://schemas.microsoft.com/office/2006/encryption",
          "p": "http://schemas.microsoft.com/office/2006/keyEncryptor/password"}
    kd = root.find("e:keyData", ns)
    ek = root.find("e:keyEncryptors/e:keyEncryptor/p:encryptedKey", ns)
    name = {"SHA-1": "sha1", "SHA512": "sha512", "SHA256": "sha256"}[ek.get("hashAlgorithm")]
    key_bytes = int(ek.get("keyBits")) // 8
    salt = base64.b64decode(ek.get("saltValue"))
    h = hashed_password(name, password, salt, int(ek.get("spinCount")))
    k3 = fit(digest(name, h, BLOCK_KEY_VALUE), key_bytes)
    secret = aes(k3, salt[:16], base64.b64decode(ek.get("encryptedKeyValue")), True)[:key_bytes]
    key_salt = base64.b64decode(kd.get("saltValue"))
    size = struct.unpack("<Q", stream[:8])[0]
    out = b""
    for n, i in enumerate(range(8, len(stream), 4096)):
        iv = fit(digest(name, key_salt, struct.pack("<I", n)), 16)
        out += aes(secret, iv, stream[i:i + 4096], True)
    return out[:size]


def main():
    folder = sys.argv[2]
    if sys.argv[1] == "streams":
        for name, kind, password, hash_name, bits, spin in FIXTURES:
            plain = package(name)
            info, stream = standard(password, plain) if kind == "standard" else agile(password, plain, hash_name,
                                                                                      bits, spin)
            for suffix, data in ((".plain.docx", plain), (".EncryptionInfo", info), (".EncryptedPackage", stream)):
                with open(os.path.join(folder, name + suffix), "wb") as f:
                    f.write(data)
        return
    import msoffcrypto
    import olefile
    for name, kind, password, hash_name, bits, spin in FIXTURES:
        path = os.path.join(folder, name + ".docx")
        plain = open(os.path.join(folder, name + ".plain.docx"), "rb").read()
        try:
            office = msoffcrypto.OfficeFile(open(path, "rb"))
            office.load_key(password=password, verify_password=True)
            out = io.BytesIO()
            office.decrypt(out)
            result, checker = out.getvalue(), "msoffcrypto-tool"
        except Exception as e:
            ole = olefile.OleFileIO(path)
            result = decrypt_agile(ole.openstream("EncryptionInfo").read(),
                                   ole.openstream("EncryptedPackage").read(), password)
            checker = "the script's own decryption (msoffcrypto-tool: %s)" % e
        print("%s: %s by %s" % (name, "ok" if result == plain else "DIFFERS", checker))
        if result != plain:
            sys.exit(1)


if __name__ == "__main__":
    main()
