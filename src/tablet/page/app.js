// The tablet's side of the stock-take: reads the library's labels with the back camera and
// sends each code to the PC, which records it in the check list. A code is kept on this tablet
// (localStorage) from the moment it is read until the PC says it has it safe; only then is
// 「OK」 shown. Codes go one at a time, in the order they were read, each with this tablet's
// id and its own sequence number, so a code sent again after a lost answer is recognised by
// the PC and not stored twice.
"use strict";

(function () {
  const KEY = "bookcheck.tablet.";
  const SEND_TIMEOUT_MS = 6000; // longer than the PC waits for its window (5 s)
  const SAME_CODE_MS = 1500; // the same label still in view is one scan
  const SCAN_EVERY_MS = 60;
  const MAX_WIDTH = 960; // frames are scaled down to this before decoding
  const RECENT = 12;

  const $ = (id) => document.getElementById(id);
  const store = {
    get(name) { return localStorage.getItem(KEY + name); },
    set(name, value) { localStorage.setItem(KEY + name, value); },
    remove(name) { localStorage.removeItem(KEY + name); },
  };

  // What a test or a person can read off the page.
  const seen = { answers: [], alerts: 0, timings: [], rejected: [] };
  window.bookcheckTablet = seen;

  function randomHex(bytes) {
    const a = new Uint8Array(bytes);
    crypto.getRandomValues(a);
    return Array.from(a, (b) => b.toString(16).padStart(2, "0")).join("");
  }

  const device = store.get("device") || randomHex(8);
  store.set("device", device);
  let session = store.get("session");
  let queue = JSON.parse(store.get("queue") || "[]");
  let lastSeq = Number(store.get("seq") || "0");
  let sending = false;
  let retryTimer = null;
  let backoff = 500;

  function saveQueue() {
    store.set("queue", JSON.stringify(queue.map(({ seq, code }) => ({ seq, code }))));
  }

  // ---- what the page shows ----

  function setLink(text, bad) {
    $("link").textContent = text;
    $("link").classList.toggle("bad", !!bad);
  }

  function showWaiting() {
    const n = queue.length;
    $("waiting").textContent = n > 1 || (n === 1 && !sending)
      ? `PCに送っていないコード ${n} 件（つながると送ります）` : "";
  }

  function showAnswer(cls, status, title, detail, shelf, ok) {
    const box = $("answer");
    box.className = "answer " + cls;
    $("status").textContent = status;
    $("title").textContent = title || "";
    $("detail").textContent = detail || "";
    $("shelf").textContent = shelf || "";
    $("ok").hidden = !ok;
  }

  function addRecent(code, cls, text) {
    const li = document.createElement("li");
    li.className = cls;
    li.textContent = text;
    li.dataset.code = code;
    const list = $("recent");
    list.insertBefore(li, list.firstChild);
    while (list.children.length > RECENT) list.removeChild(list.lastChild);
    return li;
  }

  let audio = null;
  function beep(frequency, ms) {
    try {
      audio = audio || new (window.AudioContext || window.webkitAudioContext)();
      if (audio.state === "suspended") audio.resume();
      const o = audio.createOscillator();
      const g = audio.createGain();
      o.frequency.value = frequency;
      g.gain.value = 0.25;
      o.connect(g).connect(audio.destination);
      o.start();
      o.stop(audio.currentTime + ms / 1000);
    } catch (e) { /* a tablet without sound stays silent */ }
  }
  function vibrate(pattern) {
    if (navigator.vibrate) navigator.vibrate(pattern);
  }

  function present(item, a) {
    const digits = a.digits || "";
    const shelf = (a.shelf || []).join("\n");
    let cls, status, title = "", detail = "";
    if (a.kind === "unknown") {
      cls = "unknown";
      status = `この図書【${digits}】は図書館ソフトに登録されていません。`;
      detail = a.isbn ? "ISBNのバーコードです。図書館のラベルを読み取ってください。"
                      : "この番号をメモして後で確認してください。";
      seen.alerts++;
      beep(440, 400);
      vibrate([300, 120, 300]);
    } else if (a.kind === "known") {
      title = a.title || "";
      detail = [a.author, a.callNumber].filter((t) => t).join("　");
      if (a.scanNumber > 1) {
        cls = "repeat";
        status = `${digits}　${a.scanNumber}回目の読み取りです`;
        beep(880, 120);
      } else {
        cls = "known";
        status = digits;
      }
      if (a.isbn) detail = "ISBNのバーコードです。図書館のラベルを読み取ってください。";
    } else {
      cls = a.scanNumber > 1 ? "repeat" : "known";
      status = a.scanNumber > 1 ? `${digits}　${a.scanNumber}回目の読み取りです`
                                : `${digits}（図書館のデータを確かめられません）`;
    }
    if (shelf) {
      if (cls === "known") cls = "shelved";
      beep(660, 200);
    }
    if (a.queued) detail = (detail ? detail + "　" : "") + "（PCからサーバーへ送る途中です）";
    showAnswer(cls, status, title, detail, shelf, true);
    if (item.li) {
      item.li.className = cls;
      item.li.textContent = `${digits}　${title || status}`;
    }
    const now = performance.now();
    seen.answers.push({ seq: item.seq, code: item.code, kind: a.kind, digits, shown: status,
                        title: a.title || "",
                        author: a.author || "", callNumber: a.callNumber || "",
                        scanNumber: a.scanNumber, shelf: a.shelf || [], duplicate: !!a.duplicate });
    if (item.seenAt !== undefined)
      seen.timings.push({ seq: item.seq, seenAt: item.seenAt, okAt: now });
  }

  // ---- pairing ----

  async function pair(token) {
    setLink("PCにつないでいます…");
    try {
      const r = await fetch("api/pair", {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ token, device, agent: navigator.userAgent.slice(0, 120) }),
        cache: "no-store",
      });
      const body = await r.json().catch(() => ({}));
      if (!r.ok) {
        setLink(body.error || `PCにつなげませんでした（${r.status}）。`, true);
        return false;
      }
      session = body.session;
      store.set("session", session);
      store.set("name", body.name || "");
      return true;
    } catch (e) {
      setLink("PCに届きません。PCと同じネットワークにつながっているか確かめてください。", true);
      return false;
    }
  }

  function showPaired() {
    $("name").textContent = store.get("name") || "";
    setLink("PCにつながっています。");
  }

  // ---- sending, one code at a time, in order ----

  function later() {
    if (retryTimer) return;
    retryTimer = setTimeout(() => { retryTimer = null; pump(); }, backoff);
    backoff = Math.min(backoff * 2, 3000);
  }

  async function pump() {
    showWaiting();
    if (sending || !session || queue.length === 0) return;
    sending = true;
    const item = queue[0];
    const abort = new AbortController();
    const timer = setTimeout(() => abort.abort(), SEND_TIMEOUT_MS);
    let answer = null, status = 0, error = "";
    try {
      const r = await fetch("api/scan", {
        method: "POST",
        headers: { "Content-Type": "application/json", "Authorization": "Bearer " + session },
        body: JSON.stringify({ device, seq: item.seq, code: item.code }),
        cache: "no-store",
        signal: abort.signal,
      });
      status = r.status;
      const body = await r.json().catch(() => ({}));
      if (r.ok && body.recorded && body.seq === item.seq) answer = body;
      else error = body.error || "";
    } catch (e) {
      status = 0;
    } finally {
      clearTimeout(timer);
    }
    sending = false;
    if (answer) {
      queue.shift();
      saveQueue();
      backoff = 500;
      showPaired();
      present(item, answer);
      pump();
      return;
    }
    if (status === 401) {
      session = null;
      store.remove("session");
      setLink(error || "PCとの接続が終わりました。PCの画面のQRコードを読み取り直してください。", true);
      showWaiting();
      return;
    }
    if (status === 400 || status === 413) {
      // The PC will never take this one: it is shown, not sent again and again.
      queue.shift();
      saveQueue();
      seen.rejected.push(item.code);
      if (item.li) item.li.textContent = `${item.code}　送れませんでした：${error}`;
      pump();
      return;
    }
    setLink(status === 0 ? "PCに届きません。つながると、読み取ったコードを送ります。"
                         : error || `PCが受け付けません（${status}）。あとで送ります。`, true);
    later();
  }

  function enqueue(code, seenAt) {
    lastSeq += 1;
    store.set("seq", String(lastSeq));
    const item = { seq: lastSeq, code };
    queue.push(item);
    saveQueue(); // kept before anything is sent
    showAnswer("sending", `${code}　PCに送っています…`, "", "", "", false);
    item.li = addRecent(code, "pending", `${code}　送信中…`);
    item.seenAt = seenAt;
    pump();
  }

  // ---- the camera and the decoder ----

  const Z = window.ZXing;
  const hints = new Map();
  hints.set(Z.DecodeHintType.POSSIBLE_FORMATS, [
    Z.BarcodeFormat.CODABAR, Z.BarcodeFormat.CODE_39, Z.BarcodeFormat.ITF,
    Z.BarcodeFormat.EAN_13, Z.BarcodeFormat.EAN_8,
  ]);
  hints.set(Z.DecodeHintType.TRY_HARDER, true);
  const reader = new Z.MultiFormatReader();
  reader.setHints(hints);
  const canvas = document.createElement("canvas");
  const context = canvas.getContext("2d", { willReadFrequently: true });
  let lastCode = "", lastCodeAt = 0;

  function decodeFrame(video) {
    const w = video.videoWidth, h = video.videoHeight;
    if (!w || !h) return null;
    const scale = Math.min(1, MAX_WIDTH / w);
    canvas.width = Math.round(w * scale);
    canvas.height = Math.round(h * scale);
    context.drawImage(video, 0, 0, canvas.width, canvas.height);
    const rgba = context.getImageData(0, 0, canvas.width, canvas.height).data;
    const n = canvas.width * canvas.height;
    const luminance = new Uint8ClampedArray(n);
    for (let i = 0, j = 0; i < n; i++, j += 4)
      luminance[i] = (rgba[j] * 77 + rgba[j + 1] * 150 + rgba[j + 2] * 29) >> 8;
    const source = new Z.RGBLuminanceSource(luminance, canvas.width, canvas.height);
    const bitmap = new Z.BinaryBitmap(new Z.HybridBinarizer(source));
    try {
      return reader.decodeWithState(bitmap).getText();
    } catch (e) {
      return null; // no label in this frame
    } finally {
      reader.reset();
    }
  }

  function scanLoop(video) {
    const at = performance.now();
    const code = decodeFrame(video);
    const now = performance.now();
    if (code) {
      if (code !== lastCode || now - lastCodeAt > SAME_CODE_MS) enqueue(code, at);
      lastCode = code;
      lastCodeAt = now;
    }
    setTimeout(() => scanLoop(video), SCAN_EVERY_MS);
  }

  async function startCamera() {
    const video = $("video");
    try {
      const stream = await navigator.mediaDevices.getUserMedia({
        audio: false,
        video: { facingMode: { ideal: "environment" }, width: { ideal: 1280 }, height: { ideal: 720 } },
      });
      video.srcObject = stream;
      await video.play().catch(() => {});
      $("cameraState").textContent = "ラベルのバーコードを枠に入れてください。";
      scanLoop(video);
    } catch (e) {
      $("cameraState").textContent = "カメラを開けません。ブラウザにカメラを使うことを許可してください。";
      $("start").hidden = false;
    }
  }

  $("start").addEventListener("click", () => {
    $("start").hidden = true;
    beep(880, 1); // a touch lets the page play its sounds
    startCamera();
  });
  document.addEventListener("touchstart", () => { if (audio) audio.resume(); }, { once: true });
  window.addEventListener("online", pump);

  async function main() {
    const token = new URLSearchParams(location.hash.slice(1)).get("t");
    if (token) {
      // The pairing token is good once: it leaves the address bar and the history.
      history.replaceState(null, "", location.pathname);
      await pair(token);
    }
    if (session) showPaired();
    else if (!token) setLink("PCの画面の「タブレットで読み取り」のQRコードを読み取ってください。", true);
    for (const item of queue) item.li = addRecent(item.code, "pending", `${item.code}　送信待ち`);
    pump();
    startCamera();
  }
  main();
})();
