// A Cast receiver on 127.0.0.1 for the sender's tests. castv2 brings TLS, framing and the protocol
// buffers; the receiver's behaviour is this script's. Every message it gets is printed as one JSON
// line on stdout, after a first line with the port: {"port": N}.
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
const transportId = 'web-7';
const mediaSessionId = 3;

const server = new castv2.Server({
  cert: fs.readFileSync(process.argv[2]),
  key: fs.readFileSync(process.argv[3]),
});

server.on('message', (client, source, destination, namespace, data) => {
  process.stdout.write(JSON.stringify({ source, destination, namespace, data }) + '\n');
  let msg;
  try {
    msg = JSON.parse(data);
  } catch (e) {
    return;
  }
  const reply = (from, ns, payload) => server.send(client, from, source, ns, JSON.stringify(payload));
  switch (msg.type) {
    case 'CONNECT':
      // The receiver checks on the sender too: the sender must answer with PONG.
      if (destination === 'receiver-0') reply('receiver-0', NS.heartbeat, { type: 'PING' });
      break;
    case 'PING':
      reply(destination, NS.heartbeat, { type: 'PONG' });
      break;
    case 'LAUNCH':
      reply('receiver-0', NS.receiver, {
        type: 'RECEIVER_STATUS', requestId: msg.requestId,
        status: { applications: [{ appId: msg.appId, displayName: 'Default Media Receiver', sessionId: 'sess-1', transportId }] },
      });
      break;
    case 'LOAD':
    case 'PLAY':
    case 'PAUSE':
    case 'SEEK':
      reply(transportId, NS.media, {
        type: 'MEDIA_STATUS', requestId: msg.requestId,
        status: [{ mediaSessionId, playerState: msg.type === 'PAUSE' ? 'PAUSED' : 'PLAYING', currentTime: msg.currentTime || 0 }],
      });
      break;
  }
});

server.listen(0, '127.0.0.1', () => {
  process.stdout.write(JSON.stringify({ port: server.server.address().port }) + '\n');
});
// Ends with the test that started it.
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
