// A Cast receiver on 127.0.0.1 for the sender's tests. castv2 brings TLS, framing and the protocol
// buffers; the receiver's behaviour is this script's, and it keeps the protocol's rules as a
// receiver does: a message reaches only a virtual connection that CONNECT opened; LAUNCH,
// GET_STATUS and STOP go to "receiver-0", STOP naming the running application's session; media
// messages go to the application's transport id; a PONG answers on the connection its PING came
// on, and a sender that answers elsewhere is hung up on. A message against the rules changes
// nothing (the application plays on).
// Every message it gets is printed as one JSON line on stdout, after a first line with the port
// ({"port": N}); so are the application's start and end ({"event": "launched"|"stopped"}), each
// refusal ({"refused": why, ...}) and a hang-up ({"event": "hung up"}).
// Usage: node receiver.js CERT.pem KEY.pem
'use strict';
const fs = require('fs');
const path = require('path');
const castv2 = require(path.join(__dirname, 'node_modules', 'castv2'));

const NS = {
  connection: 'urn:x-cast:com.google.cast.tp.connection',
  heartbeat: 'urn:x-cast:com.google.cast.tp.heartbeat',
  receiver: 'urn:x-cast:com.google.cast.receiver',
  media: 'urn:x-cast:com.google.cast.media',
};
const RECEIVER = 'receiver-0';
const transportId = 'web-7';
const sessionId = 'sess-1';
const mediaSessionId = 3;

const print = (line) => process.stdout.write(JSON.stringify(line) + '\n');

const server = new castv2.Server({
  cert: fs.readFileSync(process.argv[2]),
  key: fs.readFileSync(process.argv[3]),
});

// Per sender connection: the virtual connections it opened, the PINGs it owes a PONG, the application.
const senders = new Map();
const stateOf = (client) => {
  if (!senders.has(client)) senders.set(client, { open: new Set(), pings: new Map(), app: null });
  return senders.get(client);
};

server.on('message', (client, source, destination, namespace, data) => {
  print({ source, destination, namespace, data });
  let msg;
  try {
    msg = JSON.parse(data);
  } catch (e) {
    return;
  }
  const s = stateOf(client);
  const send = (from, ns, payload) => server.send(client, from, source, ns, JSON.stringify(payload));
  const refuse = (why) => print({ refused: why, type: msg.type, destination });
  const ping = () => {
    s.pings.set(RECEIVER, (s.pings.get(RECEIVER) || 0) + 1);
    send(RECEIVER, NS.heartbeat, { type: 'PING' });
  };
  const status = (requestId) => send(RECEIVER, NS.receiver, {
    type: 'RECEIVER_STATUS', requestId,
    status: { applications: s.app ? [s.app] : [] },
  });

  if (namespace === NS.connection) {
    if (msg.type === 'CONNECT') {
      s.open.add(destination);
      // The receiver checks on the sender too: the sender must answer with PONG.
      if (destination === RECEIVER) ping();
    } else if (msg.type === 'CLOSE') {
      s.open.delete(destination);
    }
    return;
  }
  if (!s.open.has(destination)) return refuse('no virtual connection to ' + destination);

  if (namespace === NS.heartbeat) {
    if (msg.type === 'PING') {
      send(destination, NS.heartbeat, { type: 'PONG' });
    } else if (msg.type === 'PONG' && !s.pings.get(destination)) {
      refuse('a PONG on a connection no PING came on');
      print({ event: 'hung up' });
      const c = server.clients[client];
      if (c) c.socket.destroy();
    } else if (msg.type === 'PONG') {
      s.pings.set(destination, s.pings.get(destination) - 1);
    }
    return;
  }

  if (namespace === NS.receiver) {
    if (destination !== RECEIVER) return refuse('receiver messages go to ' + RECEIVER);
    switch (msg.type) {
      case 'LAUNCH':
        s.app = { appId: msg.appId, displayName: 'Default Media Receiver', sessionId, transportId };
        print({ event: 'launched' });
        status(msg.requestId);
        ping(); // with the application up, the heartbeat still belongs to the receiver
        break;
      case 'GET_STATUS':
        status(msg.requestId);
        break;
      case 'STOP':
        if (!s.app || msg.sessionId !== s.app.sessionId) return refuse('STOP without the running session');
        s.app = null;
        print({ event: 'stopped' });
        status(msg.requestId);
        break;
    }
    return;
  }

  if (namespace === NS.media) {
    if (!s.app || destination !== s.app.transportId) return refuse('media messages go to the application');
    switch (msg.type) {
      case 'LOAD':
      case 'PLAY':
      case 'PAUSE':
      case 'SEEK':
        send(transportId, NS.media, {
          type: 'MEDIA_STATUS', requestId: msg.requestId,
          status: [{ mediaSessionId, playerState: msg.type === 'PAUSE' ? 'PAUSED' : 'PLAYING', currentTime: msg.currentTime || 0 }],
        });
        break;
    }
  }
});

server.listen(0, '127.0.0.1', () => {
  print({ port: server.server.address().port });
});
// Ends with the test that started it.
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
