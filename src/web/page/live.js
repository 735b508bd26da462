// The live status over /api/live: a frame at least once a second, shown as it comes; a socket
// that closes or falls silent is opened again after 1 s, 2 s, 4 s .. at most 10 s, and while
// nothing comes the page says so and takes no orders it could not confirm.
import { $, request, session } from "./api.js";

const staleAfter = 3000; // the server sends a frame at least once a second
const maxRetryDelay = 10000;

export const live = { socket: null, lastFrame: 0, lastTime: "", delay: 1000, retry: 0, watch: 0, stale: null };
let show = () => {};

function frame(status) {
  live.lastFrame = Date.now();
  live.lastTime = status.time;
  setStale(false);
  show(status);
}

// Shows `first` (a status read) with `shown`, then every frame of the socket.
export function startLive(shown, first) {
  show = shown;
  frame(first);
  live.delay = 1000;
  connect();
  live.watch = setInterval(watchLive, 500);
}

export function stopLive() {
  clearInterval(live.watch);
  clearTimeout(live.retry);
  dropSocket();
  live.lastTime = "";
  setStale(false);
}

function connect() {
  const scheme = location.protocol === "https:" ? "wss:" : "ws:";
  const socket = new WebSocket(`${scheme}//${location.host}/api/live`);
  socket.onmessage = (event) => {
    live.delay = 1000;
    frame(JSON.parse(event.data));
  };
  socket.onclose = () => {
    live.socket = null;
    reconnectLater();
  };
  live.socket = socket;
}

function dropSocket() {
  if (!live.socket) return;
  live.socket.onclose = null;
  live.socket.close();
  live.socket = null;
}

function reconnectLater() {
  clearTimeout(live.retry);
  live.retry = setTimeout(reconnect, live.delay);
  live.delay = Math.min(live.delay * 2, maxRetryDelay);
}

// A status read comes first: a session that ended shows the login form instead of a socket
// that the server would refuse, and a box that does not answer is tried again later.
async function reconnect() {
  try {
    const { data } = await request("GET", "/api/status", { signal: AbortSignal.timeout(8000) });
    if (!session.signedIn) return;
    frame(data);
    connect();
  } catch {
    if (session.signedIn) reconnectLater();
  }
}

function watchLive() {
  const silent = Date.now() - live.lastFrame;
  setStale(silent > staleAfter);
  // A socket silent this long may be cut off without knowing it (a phone changing networks).
  if (silent > maxRetryDelay && live.socket) {
    dropSocket();
    reconnectLater();
  }
}

function setStale(stale) {
  if (stale === live.stale) return;
  live.stale = stale;
  $("stale").hidden = !stale;
  $("stale").textContent = stale ? `与铃声系统的连接已断开（最后更新：${live.lastTime || "无"}），正在重新连接…` : "";
  $("connection").textContent = stale ? "已断开" : "已连接";
  $("connection").className = stale ? "badge bad" : "badge ok";
  document.querySelectorAll("[data-live]").forEach((control) => { control.disabled = stale; });
}

// The box's own date (its clock may differ from this device's), else this device's local one.
export function today() {
  if (live.lastTime) return live.lastTime.slice(0, 10);
  const now = new Date();
  return `${now.getFullYear()}-${String(now.getMonth() + 1).padStart(2, "0")}-${String(now.getDate()).padStart(2, "0")}`;
}
