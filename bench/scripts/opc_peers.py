#!/usr/bin/python3
"""The peers of the package benchmarks, timed inside python so that the
interpreter's start is not counted; prints seconds per operation.

  opc_peers.py zip FILE N                 open with zipfile, read every item, write a new
                                          deflated archive in memory; N times
  opc_peers.py derive SALT_B64 SPIN N     msoffcrypto-tool's agile key from a password
                                          (SHA-512, 256-bit key); N times
"""
import base64
import io
import sys
import time
import zipfile


def main():
    if sys.argv[1] == "zip":
        data = open(sys.argv[2], "rb").read()
        n = int(sys.argv[3])
        start = time.process_time()
        for _ in range(n):
            src = zipfile.ZipFile(io.BytesIO(data))
            out = io.BytesIO()
            with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as dst:
                for info in src.infolist():
                    dst.writestr(info.filename, src.read(info))
        print((time.process_time() - start) / n)
    elif sys.argv[1] == "derive":
        from msoffcrypto.method.ecma376_agile import ECMA376Agile
        salt = base64.b64decode(sys.argv[2])
        spin, n = int(sys.argv[3]), int(sys.argv[4])
        key_value = bytes(32)
        start = time.process_time()
        for _ in range(n):
            ECMA376Agile.makekey_from_password("password", salt, "SHA512", key_value, spin, 256)
        print((time.process_time() - start) / n)


if __name__ == "__main__":
    main()
