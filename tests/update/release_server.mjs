// A throw-away HTTPS release server for the update tests, on 127.0.0.1 only. At start it makes a fresh CA and a
// server certificate for 127.0.0.1 with the openssl command (and a second, foreign CA for a second listener),
// then prints one line: READY {"port", "foreignPort", "httpPort", "ca"}. It stops, and removes its folder, when
// its stdin closes (the test ended or died).
//
// Every answer is chosen by the request's path and query, so the tests need no state here:
//   /respond?status=N&body=B64[&omitLength=1]  status N with the body (base64url); Content-Length unless omitted
//   /padded?size=N[&omitLength=1]             200 with a release padded with blanks to N bytes, in 64 KiB pieces
//   /endless                                  200 with a release followed by blanks in 64 KiB pieces, 1 ms apart,
//                                             without end
//   /redirect?count=N&then=B64                302 to /redirect?count=N-1, and at 0 to the path `then`
//   /redirect-to?url=B64                      302 to that absolute URL
//   /headers                                  a release whose notes are the request's headers as JSON
//   /silent                                   accepts and never answers
//   /stall                                    the head and a part of the body, then nothing
//   /file?size=N&chunk=K&delayMs=D[&mode=chunked|short]
//        N bytes in pieces of K every D ms, the piece at offset O filled with the byte O mod 251; chunked: without
//        Content-Length (and with a trailer after the body);
//        short: announces N, sends half, cuts
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer as createHttpServer } from "node:http";
import { createServer as createHttpsServer } from "node:https";
import { tmpdir } from "node:os";
import { join } from "node:path";

const folder = mkdtempSync(join(tmpdir(), "qm-release-server-"));
const openssl = (...args) => execFileSync("openssl", args, { cwd: folder, stdio: ["ignore", "ignore", "pipe"] });

function makeAuthority(name) {
  openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-days", "2",
    "-subj", `/CN=${name}`, "-keyout", `${name}.key`, "-out", `${name}.pem`,
    "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign");
}

function makeServerCertificate(name, authority) {
  openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-subj", "/CN=127.0.0.1",
    "-keyout", `${name}.key`, "-out", `${name}.csr`);
  writeFileSync(join(folder, `${name}.ext`), "subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n");
  openssl("x509", "-req", "-in", `${name}.csr`, "-CA", `${authority}.pem`, "-CAkey", `${authority}.key`,
    "-CAcreateserial", "-days", "2", "-extfile", `${name}.ext`, "-out", `${name}.pem`);
  return { key: readFileSync(join(folder, `${name}.key`)), cert: readFileSync(join(folder, `${name}.pem`)) };
}

const fromBase64 = (text) => Buffer.from(text ?? "", "base64url");
const sockets = new Set();

function fileBody(query, response) {
  const size = Number(query.get("size") ?? 0);
  const chunk = Math.max(1, Number(query.get("chunk") ?? size));
  const delay = Number(query.get("delayMs") ?? 0);
  const mode = query.get("mode") ?? "announce";
  const headers = { "content-type": "application/octet-stream" };
  if (mode === "chunked") headers.trailer = "x-checksum";
  else headers["content-length"] = String(size);
  response.writeHead(200, headers);
  const end = mode === "short" ? Math.floor(size / 2) : size;
  let sent = 0;
  const next = () => {
    if (sent >= end) {
      if (mode === "short") {
        response.socket?.destroy();
        return;
      }
      if (mode === "chunked") response.addTrailers({ "x-checksum": "none" });
      response.end();
      return;
    }
    const length = Math.min(chunk, end - sent);
    response.write(Buffer.alloc(length, sent % 251));
    sent += length;
    setTimeout(next, delay);
  };
  next();
}

const release = Buffer.from('{"tag_name":"v1"}');
const blanks = Buffer.alloc(64 * 1024, " ");

// Writes pieces while the client reads them and the answer is open; `next` gives the following piece, or null at
// the end of the body.
function stream(response, next, delayMs) {
  const write = () => {
    if (response.destroyed) return;
    const piece = next();
    if (piece === null) {
      response.end();
      return;
    }
    if (response.write(piece)) setTimeout(write, delayMs);
    else response.once("drain", () => setTimeout(write, delayMs));
  };
  write();
}

function padded(query, response) {
  const size = Number(query.get("size") ?? 0);
  const headers = { "content-type": "application/json" };
  if (!query.has("omitLength")) headers["content-length"] = String(size);
  response.writeHead(200, headers);
  let left = size - release.length;
  let first = true;
  stream(response, () => {
    if (first) {
      first = false;
      return release;
    }
    if (left <= 0) return null;
    const piece = blanks.subarray(0, Math.min(left, blanks.length));
    left -= piece.length;
    return piece;
  }, 0);
}

function endless(response) {
  response.writeHead(200, { "content-type": "application/json" });
  let first = true;
  stream(response, () => {
    if (!first) return blanks;
    first = false;
    return release;
  }, 1);
}

function answer(request, response) {
  const url = new URL(request.url, "https://127.0.0.1");
  const query = url.searchParams;
  switch (url.pathname) {
    case "/respond": {
      const body = fromBase64(query.get("body"));
      const headers = { "content-type": "application/json" };
      if (!query.has("omitLength")) headers["content-length"] = String(body.length);
      response.writeHead(Number(query.get("status") ?? 200), headers);
      response.end(body);
      return;
    }
    case "/padded":
      padded(query, response);
      return;
    case "/endless":
      endless(response);
      return;
    case "/redirect": {
      const count = Number(query.get("count") ?? 0);
      const then = query.get("then") ?? "";
      const location = count > 0 ? `/redirect?count=${count - 1}&then=${then}` : fromBase64(then).toString();
      response.writeHead(302, { location, "content-length": "0" });
      response.end();
      return;
    }
    case "/redirect-to":
      response.writeHead(302, { location: fromBase64(query.get("url")).toString(), "content-length": "0" });
      response.end();
      return;
    case "/headers": {
      const body = Buffer.from(JSON.stringify({ tag_name: "v1", body: JSON.stringify(request.headers) }));
      response.writeHead(200, { "content-type": "application/json", "content-length": String(body.length) });
      response.end(body);
      return;
    }
    case "/silent":
      return;
    case "/stall":
      response.writeHead(200, { "content-type": "application/json", "content-length": "1000" });
      response.write('{"tag_name":');
      return;
    case "/file":
      fileBody(query, response);
      return;
    default:
      response.writeHead(404, { "content-length": "0" });
      response.end();
  }
}

function track(server) {
  server.on("connection", (socket) => {
    sockets.add(socket);
    socket.on("close", () => sockets.delete(socket));
  });
  server.on("secureConnection", (socket) => {
    sockets.add(socket);
    socket.on("close", () => sockets.delete(socket));
  });
  return server;
}

const listen = (server) =>
  new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server.address().port)));

function stop() {
  for (const socket of sockets) socket.destroy();
  rmSync(folder, { recursive: true, force: true });
  process.exit(0);
}
process.stdin.on("end", stop);
process.stdin.on("close", stop);
process.stdin.resume();
process.on("SIGTERM", stop);

try {
  makeAuthority("ca");
  makeAuthority("foreign-ca");
  const own = makeServerCertificate("server", "ca");
  const foreign = makeServerCertificate("foreign-server", "foreign-ca");
  const port = await listen(track(createHttpsServer(own, answer)));
  const foreignPort = await listen(track(createHttpsServer(foreign, answer)));
  const httpPort = await listen(track(createHttpServer(answer)));
  process.stdout.write(`READY ${JSON.stringify({ port, foreignPort, httpPort, ca: join(folder, "ca.pem") })}\n`);
} catch (error) {
  process.stdout.write(`FAILED ${String(error?.stderr ?? error)}\n`);
  stop();
}
