#!/usr/bin/env python3
"""A stand-in profile service for the client tests: JSON-RPC 2.0 over HTTPS on 127.0.0.1 and
file downloads, answering from a scenario file and logging every request.

usage: stand_in_service.py <scenario.json> <log.jsonl> <port-file> <cert.pem> <key.pem>

Scenario: {"rpc": {"<method>": [answer, ...]}, "files": {"<path>": answer}}
An answer is {"status": 200, "json": value} or {"status": 200, "body": "raw text"} or
{"status": 200, "file": "/path/of/bytes"} or {"status": 200, "repeat": "text", "count": n} (the
text n times); an rpc method's answers are used in order, the last one repeating. Options:
"cut": true declares one byte more than the body and closes the connection after the body, so
the transfer breaks off after its status; "declare": n declares n bytes whatever the body holds
and closes the connection after the body; "hold": true answers nothing and keeps the connection
until the client closes it; "chunked": true sends the body in chunks without a declared length;
"pace" (seconds) waits that long before each 16 KiB piece; "after": "<path>" holds the answer
back until a file exists at that path, for a test to release it once it is ready.
A path that the scenario does not name is answered with 404.
"""
import json
import os
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

scenario_path, log_path, port_path, cert_path, key_path = sys.argv[1:6]
lock = threading.Lock()
calls = {}


def load_scenario():
    with open(scenario_path, encoding="utf-8") as f:
        return json.load(f)


def log(entry):
    with lock, open(log_path, "a", encoding="utf-8") as f:
        f.write(json.dumps(entry) + "\n")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, answer):
        if "after" in answer:
            while not os.path.exists(answer["after"]):
                time.sleep(0.01)
        if answer.get("hold"):
            return self.hold()
        status = answer.get("status", 200)
        if "json" in answer:
            body = json.dumps(answer["json"]).encode("utf-8")
        elif "file" in answer:
            with open(answer["file"], "rb") as f:
                body = f.read()
        elif "repeat" in answer:
            body = answer["repeat"].encode("utf-8") * answer["count"]
        else:
            body = answer.get("body", "").encode("utf-8")
        chunked = answer.get("chunked", False)
        piece = 16384 if "pace" in answer else 65536
        self.send_response(status)
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Content-Length", str(answer.get("declare", len(body) + (1 if answer.get("cut") else 0))))
        self.end_headers()
        try:
            for start in range(0, len(body), piece):
                if "pace" in answer:
                    time.sleep(answer["pace"])
                part = body[start:start + piece]
                self.wfile.write(b"%x\r\n%s\r\n" % (len(part), part) if chunked else part)
                self.wfile.flush()
            if chunked:
                self.wfile.write(b"0\r\n\r\n")
            self.wfile.flush()
        except OSError:
            # The client gave up (a size limit, a time-out, a killed process).
            self.close_connection = True
            return
        if answer.get("cut") or "declare" in answer:
            self.close_connection = True

    def hold(self):
        """Waits for the client to close the connection (its time-out), then closes it too."""
        try:
            while self.rfile.read(1):
                pass
        except OSError:
            pass
        self.close_connection = True

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        raw = self.rfile.read(length).decode("utf-8")
        try:
            request = json.loads(raw)
        except ValueError:
            request = None
        log({"kind": "rpc", "path": self.path, "raw": raw, "request": request})
        method = request.get("method") if isinstance(request, dict) else None
        answers = load_scenario().get("rpc", {}).get(method)
        if not answers:
            return self.answer({"status": 404, "json": {"error": {"code": -32601, "message": "no such method"}}})
        with lock:
            index = calls.get(method, 0)
            calls[method] = index + 1
        self.answer(answers[min(index, len(answers) - 1)])

    def do_GET(self):
        log({"kind": "get", "path": self.path})
        path = self.path.split("?", 1)[0]
        answer = load_scenario().get("files", {}).get(path)
        self.answer(answer if answer else {"status": 404, "body": "not found"})


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert_path, key_path)
server.socket = context.wrap_socket(server.socket, server_side=True)
with open(port_path + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.replace(port_path + ".tmp", port_path)
server.serve_forever()
