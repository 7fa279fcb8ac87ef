"""One connection's byte stream, plain or inside TLS, and the ways a fault can end it."""
import select
import socket
import ssl
import struct


class Closed(Exception):
    """The client went away, or a fault ended the connection."""


class Channel:
    def __init__(self, sock):
        self.sock = sock
        self.tls = None
        self.incoming = None
        self.outgoing = None

    def _fill(self):
        data = self.sock.recv(65536)
        if not data:
            raise Closed()
        self.incoming.write(data)

    def _flush(self):
        data = self.outgoing.read()
        if data:
            self.sock.sendall(data)

    def start_tls(self, context):
        self.incoming, self.outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
        self.tls = context.wrap_bio(self.incoming, self.outgoing, server_side=True)
        while True:
            try:
                self.tls.do_handshake()
                self._flush()
                return
            except ssl.SSLWantReadError:
                self._flush()
                self._fill()
            except ssl.SSLError as error:
                self._flush()
                raise Closed() from error

    def recv_exact(self, n):
        chunks, left = [], n
        while left:
            if self.tls is None:
                data = self.sock.recv(min(left, 65536))
                if not data:
                    raise Closed()
            else:
                try:
                    data = self.tls.read(min(left, 65536))
                except ssl.SSLWantReadError:
                    self._fill()
                    continue
                except (ssl.SSLZeroReturnError, ssl.SSLError) as error:
                    raise Closed() from error
                if not data:  # the client's close_notify: an orderly end of TLS
                    raise Closed()
            chunks.append(data)
            left -= len(data)
        return b"".join(chunks)

    def send(self, data):
        if self.tls is None:
            self.sock.sendall(data)
            return
        self.tls.write(data)
        self._flush()

    def send_half_and_close(self, data):
        if self.tls is None:
            wire = data
        else:
            self.tls.write(data)
            wire = self.outgoing.read()
        self.sock.sendall(wire[: max(1, len(wire) // 2)])
        raise Closed()

    def reset(self):
        """Ends the connection at once: a reset, not an orderly close, where TCP has one."""
        try:
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        except OSError:
            pass
        self.sock.close()
        raise Closed()

    def stall(self):
        """Reads nothing more, until the client hangs up."""
        poller = select.poll()
        poller.register(self.sock, select.POLLRDHUP | select.POLLHUP | select.POLLERR)
        while not poller.poll(100):
            pass
        raise Closed()

    def wait_for_close(self):
        try:
            while self.sock.recv(65536):
                pass
        except OSError:
            pass
        raise Closed()
