#!/usr/bin/env python3
"""The peer of bench/net_download.sh: serves one body of the given size to
every GET, on 127.0.0.1, over plain HTTP and over TLS (the certificate and
key given), each on its own thread per connection. Prints "ports HTTP TLS"
and serves until its standard input closes."""
import socket
import ssl
import sys
import threading

size, cert, key = int(sys.argv[1]), sys.argv[2], sys.argv[3]
block = bytes(range(256)) * 4096  # 1 MiB


def answer(s):
    f = s.makefile("rb")
    while f.readline() not in (b"\r\n", b"\n", b""):
        pass
    s.sendall(b"HTTP/1.0 200 OK\r\nContent-Length: %d\r\nContent-Type: application/octet-stream\r\n\r\n" % size)
    left = size
    while left > 0:
        n = min(left, len(block))
        s.sendall(block[:n] if n < len(block) else block)
        left -= n
    try:
        s.shutdown(socket.SHUT_WR) if not isinstance(s, ssl.SSLSocket) else s.unwrap()
    except (OSError, ssl.SSLError):
        pass
    s.close()


def serve(listener, wrap):
    while True:
        raw, _ = listener.accept()

        def run(raw=raw):
            try:
                answer(wrap(raw))
            except (OSError, ssl.SSLError):
                pass
        threading.Thread(target=run, daemon=True).start()


plain = socket.create_server(("127.0.0.1", 0))
secure = socket.create_server(("127.0.0.1", 0))
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
threading.Thread(target=serve, args=(plain, lambda s: s), daemon=True).start()
threading.Thread(target=serve, args=(secure, lambda s: context.wrap_socket(s, server_side=True)), daemon=True).start()
print("ports %d %d" % (plain.getsockname()[1], secure.getsockname()[1]), flush=True)
sys.stdin.read()
