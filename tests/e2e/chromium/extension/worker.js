// The browser test's extension: once installed, it does what the product's extension does on its
// first run. It asks Korvi Browser Host for the pairing data the installer left for this browser,
// connects to the phone named there, relays one request sealed and signed with the paired keys,
// and opens the phone's answer. Then it closes the channel and reports to the test: a POST to
// 127.0.0.1 on the port named in run.json, which the test writes into its copy of this folder.
//
// Every wait has a bound, so a report always goes out; a failed step is reported with its name.

const hostName = "com.dravik.kvagent.browserhost";
const schemeLabel = "Dravik-HKDF-SHA256-AES256-GCM";
const browser = "chrome";  // Chromium runs the Chrome extension

chrome.runtime.onInstalled.addListener(() => {
  run();
});

// ---- bytes ----

function fromBase64(text) {
  return Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
}

function toBase64(bytes) {
  let text = "";
  for (const b of new Uint8Array(bytes)) text += String.fromCharCode(b);
  return btoa(text);
}

function concat(a, b) {
  const joined = new Uint8Array(a.byteLength + b.byteLength);
  joined.set(new Uint8Array(a), 0);
  joined.set(new Uint8Array(b), a.byteLength);
  return joined;
}

function hex(bytes) {
  return Array.from(new Uint8Array(bytes), (b) => b.toString(16).padStart(2, "0")).join("");
}

// ---- the host's channel ----

// Frames from the host, and a bounded wait for the first one that matches.
class Channel {
  constructor(name) {
    this.received = [];
    this.waiters = [];
    this.closed = null;
    this.port = chrome.runtime.connectNative(name);
    this.port.onMessage.addListener((message) => {
      this.received.push(message);
      this.wake();
    });
    this.port.onDisconnect.addListener(() => {
      this.closed = chrome.runtime.lastError ? chrome.runtime.lastError.message : "disconnected";
      this.wake();
    });
  }
  send(transaction, rpc) {
    this.port.postMessage({transaction, rpc});
  }
  wake() {
    for (const waiter of this.waiters.slice()) waiter();
  }
  next(what, match, timeoutMs) {
    return new Promise((resolve, reject) => {
      let timer = null;
      const check = () => {
        const found = this.received.find(match);
        if (!found && !this.closed) return;
        this.waiters = this.waiters.filter((w) => w !== check);
        clearTimeout(timer);
        if (found) resolve(found);
        else reject(new Error(`${what}: the host closed the channel (${this.closed})`));
      };
      timer = setTimeout(() => {
        this.waiters = this.waiters.filter((w) => w !== check);
        reject(new Error(`${what}: no answer within ${timeoutMs} ms`));
      }, timeoutMs);
      this.waiters.push(check);
      check();
    });
  }
  answer(what, transaction, type, timeoutMs = 10000) {
    return this.next(what, (m) => m.transaction === transaction && m.rpc && m.rpc.type === type, timeoutMs);
  }
  close() {
    this.port.disconnect();
  }
}

// ---- the phone's envelope ----

const ecdsa = {name: "ECDSA", namedCurve: "P-256"};
const signing = {name: "ECDSA", hash: "SHA-256"};

// The message key of one exchange: ECDH, then HKDF-SHA256 with an empty salt and the scheme label.
async function messageKey(ownPrivate, peerPublicX963) {
  const peer = await crypto.subtle.importKey("raw", peerPublicX963, {name: "ECDH", namedCurve: "P-256"}, false, []);
  const shared = await crypto.subtle.deriveBits({name: "ECDH", public: peer}, ownPrivate, 256);
  const material = await crypto.subtle.importKey("raw", shared, "HKDF", false, ["deriveKey"]);
  return crypto.subtle.deriveKey(
      {name: "HKDF", hash: "SHA-256", salt: new Uint8Array(0), info: new TextEncoder().encode(schemeLabel)}, material,
      {name: "AES-GCM", length: 256}, false, ["encrypt", "decrypt"]);
}

// A request for the phone: sealed towards its key-agreement key under a fresh key of ours
// (nonce ‖ ciphertext ‖ tag, authenticating our signing key), signed with our signing key.
async function seal(config, transaction, plaintext) {
  const keys = config.keys;
  const signingKey = await crypto.subtle.importKey("pkcs8", fromBase64(keys.client.ecdsa.private), ecdsa, false, ["sign"]);
  const ephemeral = await crypto.subtle.generateKey({name: "ECDH", namedCurve: "P-256"}, true, ["deriveBits"]);
  const key = await messageKey(ephemeral.privateKey, fromBase64(keys.phone.ecdh.public));
  const nonce = crypto.getRandomValues(new Uint8Array(12));
  const sealed = await crypto.subtle.encrypt({name: "AES-GCM", iv: nonce, additionalData: fromBase64(keys.client.ecdsa.public)},
                                            key, new TextEncoder().encode(plaintext));
  const box = concat(nonce, sealed);
  const signature = await crypto.subtle.sign(signing, signingKey, box);
  const message = {
    version: "1.1",
    transaction,
    deviceId: config.id,
    ble: false,
    publicKey: toBase64(await crypto.subtle.exportKey("raw", ephemeral.publicKey)),
    signature: toBase64(signature),
    payload: toBase64(box),
  };
  return {message, ephemeral};
}

// The phone's answer: its signature checked, then opened with our fresh key.
async function open(config, ephemeral, reply) {
  const keys = config.keys;
  const phoneSigning = fromBase64(keys.phone.ecdsa.public);
  const verifier = await crypto.subtle.importKey("raw", phoneSigning, ecdsa, false, ["verify"]);
  const box = fromBase64(reply.payload);
  if (!await crypto.subtle.verify(signing, verifier, fromBase64(reply.signature), box))
    throw new Error("the answer is not signed by the paired phone");
  const key = await messageKey(ephemeral.privateKey, fromBase64(keys.phone.ecdh.public));
  const plaintext = await crypto.subtle.decrypt({name: "AES-GCM", iv: box.slice(0, 12), additionalData: phoneSigning}, key,
                                                box.slice(12));
  return JSON.parse(new TextDecoder().decode(plaintext));
}

// ---- the run ----

async function run() {
  const report = {extensionId: chrome.runtime.id};
  let stage = "pairing data";
  let channel = null;
  try {
    channel = new Channel(hostName);
    channel.send("BROWSER-1", {type: "SetBrowserRequest", browser});
    channel.send("PAIRING-1", {type: "GetPairingDataRequest", browser});
    const pairing = await channel.answer(stage, "PAIRING-1", "GetPairingDataResponse");
    report.pairing = pairing;
    if (!pairing.rpc.success) throw new Error("the host has no pairing data for this browser");
    const config = pairing.rpc.config;

    stage = "phone link";
    const phone = config.localNetworkConfig;
    channel.send("CONNECT-1", {type: "ConnectLocalNetworkRequest", name: phone.name, passcode: phone.passcode, clientId: config.id});
    await channel.next(stage, (m) => m.rpc && m.rpc.type === "ConnectedEvent", 10000);
    report.connected = true;

    stage = "relay";
    const plaintext = JSON.stringify({type: "ExtensionRequest", data: {fill: {url: "https://example.com/login"}}});
    const transaction = crypto.randomUUID().toUpperCase();
    const {message, ephemeral} = await seal(config, transaction, plaintext);
    report.sent = {transaction, plaintext};
    channel.send("RELAY-1", {type: "SendMessageRequest", message});
    const response = await channel.answer(stage, "RELAY-1", "SendMessageResponse");
    report.response = response;
    if (!response.rpc.success || !response.rpc.message) throw new Error("the host relayed no answer");

    stage = "answer";
    const answer = await open(config, ephemeral, response.rpc.message);
    // What the phone sent back, without the key itself: its type and the SHA-256 of the key.
    report.answer = {type: answer.type, keyDigest: hex(await crypto.subtle.digest("SHA-256", fromBase64(answer.data.key)))};
    stage = "done";
  } catch (error) {
    report.failed = {stage, error: String(error)};
  }
  if (channel) {
    report.closedByHost = channel.closed;
    channel.close();
  }
  try {
    const settings = await (await fetch(chrome.runtime.getURL("run.json"))).json();
    await fetch(`http://127.0.0.1:${settings.reportPort}/report`, {method: "POST", body: JSON.stringify(report)});
  } catch (error) {
    console.error("The report did not reach the test: " + error);
  }
}
