// The web console's page: logs in, follows the live status over /api/live, sends each action to
// the JSON API and edits the timetable, the calendar and the stations. Plain ES module, no
// framework. Everything the server sends is shown as text, never parsed as markup.
const $ = (id) => document.getElementById(id);
const weekdays = ["日", "一", "二", "三", "四", "五", "六"];
const arrangements = ["放假", "按周一", "按周二", "按周三", "按周四", "按周五", "按周六", "按周日"];
// What a timetable row may hold instead of a bell name; the server takes the same words.
const actionWords = ["放音乐", "播电台", "天气预报"];
const kinds = { bell: "铃声", music: "音乐", radio: "电台", speech: "语音播报", recording: "录音", emergency: "紧急广播", drill: "演练" };
const levels = { info: "信息", warning: "警告", critical: "严重" };
const unreachable = "无法连接铃声系统，请检查网络。";
const staleAfter = 3000; // the server sends a frame at least once a second
const maxRetryDelay = 10000;

function element(tag, properties = {}, ...children) {
  const made = Object.assign(document.createElement(tag), properties);
  made.append(...children);
  return made;
}

// ---- requests ----
class RequestError extends Error {
  constructor(message, status, data) {
    super(message);
    this.status = status;
    this.data = data;
  }
}

// One request to the server. JSON bodies unless `raw`; answers { data, response } or throws a
// RequestError with a message for people: the server's own, or one in Chinese when the box
// could not be reached. A 401 ends the session on this page.
async function request(method, path, { body, raw = false, headers = {}, signal } = {}) {
  const json = body !== undefined && !raw;
  let response;
  try {
    response = await fetch(path, {
      method,
      headers: json ? { ...headers, "Content-Type": "application/json" } : headers,
      body: json ? JSON.stringify(body) : body,
      credentials: "same-origin",
      signal,
    });
  } catch {
    throw new RequestError(unreachable, 0, null);
  }
  let data = null;
  try { data = await response.json(); } catch { /* an empty answer */ }
  if (response.status === 401 && signedIn) signedOut("登录已失效，请重新登录。");
  if (!response.ok) throw new RequestError(data?.error || `操作失败（错误 ${response.status}）。`, response.status, data);
  return { data: data ?? {}, response };
}

// A short message at the bottom of the screen that goes away by itself: "ok", "info", "warn"
// or "error". The newest few are shown.
function toast(text, kind = "ok") {
  const note = element("div", { className: `toast ${kind}`, textContent: text });
  $("toasts").append(note);
  while ($("toasts").childElementCount > 3) $("toasts").firstElementChild.remove();
  setTimeout(() => note.remove(), kind === "error" ? 7000 : 4000);
}

// Sends one action and tells how it went: `done` (a text, or a function of the answer) on
// success, the answer's warning as a warning, a refusal as an error.
async function act(method, path, body, done) {
  try {
    const { data } = await request(method, path, { body });
    toast(typeof done === "function" ? done(data) : done);
    if (data.warning) toast(data.warning, "warn");
  } catch (e) {
    if (e.status !== 401) toast(e.message, "error");
  }
}

// ---- login ----
let signedIn = false;

function signedOut(note = "") {
  signedIn = false;
  stopLive();
  clearConsole();
  $("console").hidden = true;
  $("login").hidden = false;
  $("login-error").textContent = note;
}

$("login-form").addEventListener("submit", async (event) => {
  event.preventDefault();
  try {
    await request("POST", "/api/login", { body: { password: $("password").value } });
    $("password").value = "";
    $("login-error").textContent = "";
    start();
  } catch (e) {
    $("login-error").textContent = e.message;
  }
});

$("logout").addEventListener("click", async () => {
  try {
    await request("POST", "/api/logout");
  } catch (e) {
    // The session lives on in the server: the console stays until it can be ended there.
    toast(e.message, "error");
    return;
  }
  forgetRecording();
  signedOut();
});

// ---- live status ----
const live = { socket: null, lastFrame: 0, lastTime: "", delay: 1000, retry: 0, watch: 0, stale: null };

function startLive() {
  live.lastFrame = Date.now();
  live.delay = 1000;
  connect();
  live.watch = setInterval(watchLive, 500);
}

function stopLive() {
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
    received(JSON.parse(event.data));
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

// Tries again after 1 s, 2 s, 4 s .. at most 10 s.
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
    if (!signedIn) return;
    received(data);
    connect();
  } catch {
    if (signedIn) reconnectLater();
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

// While nothing comes from the server, the page says so and takes no orders that it could
// not confirm.
function setStale(stale) {
  if (stale === live.stale) return;
  live.stale = stale;
  $("stale").hidden = !stale;
  $("stale").textContent = stale ? `与铃声系统的连接已断开（最后更新：${live.lastTime || "无"}），正在重新连接…` : "";
  $("connection").textContent = stale ? "已断开" : "已连接";
  $("connection").className = stale ? "badge bad" : "badge ok";
  document.querySelectorAll("[data-live]").forEach((control) => { control.disabled = stale; });
}

function received(status) {
  live.lastFrame = Date.now();
  live.lastTime = status.time;
  setStale(false);
  showStatus(status);
  showHealth(status.health);
  showEmergency(status.emergency);
  followRecords(`${status.recordsToday}/${status.recordsRevision}`);
  editors.forEach((editor) => editor.follow(status.revisions[editor.name]));
}

function dayText(status) {
  if (status.calendar) {
    const c = status.calendar;
    const head = c.arrangement === "放假" ? "今天放假" : `今天${c.arrangement}打铃`;
    return c.note ? `${head}：${c.note}` : head;
  }
  const day = status.override === null ? status.weekday : status.override;
  return status.override === null ? `今天按周${weekdays[day]}打铃` : `已临时切换：按周${weekdays[day]}打铃`;
}

function badge(target, text, kind) {
  target.textContent = text;
  target.className = `badge ${kind}`;
}

const minutes = (seconds) => `${Math.floor(seconds / 60)}:${String(Math.floor(seconds % 60)).padStart(2, "0")}`;

function showStatus(s) {
  $("clock").textContent = s.time;
  $("day").textContent = dayText(s);
  badge($("running"), s.timetableRunning ? "作息表运行中" : "作息表已停止", s.timetableRunning ? "ok" : "warn");
  badge($("amplifier"), s.amplifierOn ? "功放开" : "功放关", s.amplifierOn ? "ok" : "");
  $("muted").hidden = !s.muted;
  $("run-off").hidden = !s.timetableRunning;
  $("run-on").hidden = s.timetableRunning;

  const playing = s.nowPlaying;
  $("playing").hidden = playing.kind === "none";
  $("playing-kind").textContent = kinds[playing.kind] || playing.kind;
  $("playing-title").textContent = playing.title === kinds[playing.kind] ? "" : playing.title;
  $("playing-paused").hidden = !playing.paused;
  $("progress").hidden = !(playing.duration > 0);
  $("progress").max = Math.max(1, playing.duration);
  $("progress").value = playing.position;
  $("playing-time").textContent = playing.duration > 0 ? `${minutes(playing.position)} / ${minutes(playing.duration)}` : "";

  if (document.activeElement !== $("volume")) {
    $("volume").value = s.volume;
    $("volume-value").value = s.volume;
  }
  $("mute").textContent = s.muted ? "取消静音" : "静音";
  $("mute").dataset.muted = s.muted ? "1" : "";
  if (document.activeElement !== $("override")) $("override").value = s.override === null ? "" : String(s.override);

  const next = s.next.slice(0, 2).map((row) => element("li", { textContent: `接下来：${row.time} ${row.action}` }));
  if (!s.timetableRunning) next.unshift(element("li", { className: "warn-text", textContent: "作息表已停止，到时间不会打铃。" }));
  else if (next.length === 0) next.push(element("li", { className: "muted", textContent: "今天不再打铃。" }));
  $("next").replaceChildren(...next);
}

function clearConsole() {
  for (const id of ["clock", "day", "playing-title", "volume-value"]) $(id).textContent = "--";
  $("playing").hidden = true;
  for (const id of ["next", "bells", "bell-list", "log", "toasts"]) $(id).replaceChildren();
  bellNames = null;
  editors.forEach((editor) => editor.clear());
  clearRecords();
  showEmergency(null);
}

// ---- actions ----
const bind = (id, handler) => $(id).addEventListener("click", handler);
bind("music", () => act("POST", "/api/music", undefined, "已开始播放音乐"));
bind("radio", () => act("POST", "/api/radio", undefined, "已开始播放电台"));
bind("stop", () => act("POST", "/api/stop", undefined, "已停止播放"));
bind("mute", () => {
  const muted = !$("mute").dataset.muted;
  act("POST", "/api/volume", { muted }, muted ? "已静音" : "已取消静音");
});
const amplifierDone = (data) => (data.on ? "功放已打开" : "功放已关闭");
bind("amp-on", () => act("POST", "/api/amplifier", { on: true }, amplifierDone));
bind("amp-off", () => act("POST", "/api/amplifier", { on: false }, amplifierDone));
bind("run-on", () => act("POST", "/api/timetable/running", { running: true }, "作息表已开始运行"));
bind("run-off", () => {
  if (confirm("关闭作息表运行后，到时间不会自动打铃。确定关闭？")) {
    act("POST", "/api/timetable/running", { running: false }, "作息表已停止运行");
  }
});
$("volume").addEventListener("input", () => { $("volume-value").value = $("volume").value; });
$("volume").addEventListener("change", () => {
  const volume = Number($("volume").value);
  act("POST", "/api/volume", { volume }, `音量已设为 ${volume}`);
});
$("override").addEventListener("change", () => {
  const value = $("override").value;
  act("POST", "/api/override", { weekday: value === "" ? null : Number(value) },
    value === "" ? "已取消临时切换星期" : `已临时切换为按周${weekdays[Number(value)]}打铃`);
});
$("speak-form").addEventListener("submit", (event) => {
  event.preventDefault();
  act("POST", "/api/speak", { text: $("speak-text").value, count: Number($("speak-count").value) }, "已开始语音播报");
});

let bellNames = null; // the bell files' names, once loaded

async function loadBells() {
  const { data: names } = await request("GET", "/api/bells");
  bellNames = new Set(names);
  $("bells").replaceChildren(...names.map((name) => {
    const button = element("button", { textContent: name, disabled: live.stale });
    button.dataset.live = "";
    button.addEventListener("click", () => act("POST", "/api/bell", { name }, `已打铃：${name}`));
    return button;
  }));
  $("bell-list").replaceChildren(...[...names, ...actionWords].map((value) => element("option", { value })));
}

// ---- recordings: a chosen file or the microphone, uploaded, then played N times ----
let unsentRecording = null; // kept after a failed upload, for 重新上传

async function uploadRecording(blob) {
  unsentRecording = blob;
  $("recording-retry-row").hidden = true;
  toast("正在上传录音…", "info");
  try {
    await request("POST", "/api/recording", { body: blob, raw: true });
    unsentRecording = null;
    toast("录音已上传");
  } catch (e) {
    toast(e.message, "error");
    $("recording-retry-row").hidden = false;
  }
}

function forgetRecording() {
  unsentRecording = null;
  $("recording-retry-row").hidden = true;
}

bind("recording-upload", () => {
  const file = $("recording-file").files[0];
  if (file) uploadRecording(file);
  else toast("请先选择一个录音文件。", "warn");
});
bind("recording-retry", () => uploadRecording(unsentRecording));
$("recording-form").addEventListener("submit", (event) => {
  event.preventDefault();
  const count = Number($("recording-count").value);
  act("POST", "/api/recording/play", { count }, `已开始播放录音（${count} 次）`);
});

if (window.isSecureContext && navigator.mediaDevices && window.MediaRecorder) {
  $("microphone").hidden = false;
  let recorder = null;
  bind("record", async () => {
    if (recorder) {
      recorder.stop();
      return;
    }
    try {
      const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
      const parts = [];
      recorder = new MediaRecorder(stream);
      recorder.ondataavailable = (event) => parts.push(event.data);
      recorder.onstop = () => {
        stream.getTracks().forEach((track) => track.stop());
        $("record").textContent = "开始录音";
        $("record-state").textContent = "";
        uploadRecording(new Blob(parts, { type: recorder.mimeType }));
        recorder = null;
      };
      recorder.start();
      $("record").textContent = "停止并上传";
      $("record-state").textContent = "正在录音…";
    } catch (e) {
      toast(`无法使用麦克风：${e.message}`, "error");
    }
  });
} else {
  $("microphone-note").hidden = false;
}

// ---- editable tables ----
// Each editor keeps the revision its rows start from and sends it with a save, so a table
// changed meanwhile by someone else is refused (409) instead of overwritten. Rows that differ
// from the server's are kept in localStorage as a draft until saved or discarded.
const unquote = (tag) => (tag || "").replace(/^W\//, "").replace(/^"|"$/g, "");

class Editor {
  constructor(name, { saved, blank, render, read, key, same, describe, prepare }) {
    Object.assign(this, { name, saved, blank, render, read, key, describe, same, prepare });
    this.path = `/api/${name}`;
    this.section = $(name);
    this.section.querySelector("h2").after($("editor-notes").content.cloneNode(true));
    this.entries = this.section.querySelector(".entries");
    this.loaded = null; // { revision, rows } as the server last answered
    this.base = null; // the revision the shown rows start from
    this.latest = null; // the newest revision the server reported
    this.busy = false; // loading or saving: the live status's revisions wait
    this.conflictRevision = null; // the server's, as a refused save named it
    const on = (selector, handler) => this.section.querySelector(selector).addEventListener("click", handler);
    on(".add", () => this.add());
    on(".save", () => this.save(this.base));
    on(".discard", () => {
      if (confirm("放弃未保存的修改，载入服务器上的表格？")) this.reload();
    });
    on(".reload", () => this.reload());
    on(".overwrite", () => this.save(this.conflictRevision));
    this.entries.addEventListener("input", () => this.changed());
    this.entries.addEventListener("change", () => this.changed());
  }

  get draftKey() { return `qcring.draft.${this.name}`; }

  draft() { return JSON.parse(localStorage.getItem(this.draftKey)); }

  get dirty() { return localStorage.getItem(this.draftKey) !== null; }

  rows() { return [...this.entries.children].map((entry) => this.read(entry)); }

  entry(row) {
    const entry = this.render(row);
    const remove = element("button", { className: "remove warn", textContent: "删除" });
    remove.addEventListener("click", () => {
      if (confirm(`删除“${this.describe(this.read(entry))}”？`)) {
        entry.remove();
        this.changed();
      }
    });
    entry.append(remove);
    return entry;
  }

  show(rows) { this.entries.replaceChildren(...rows.map((row) => this.entry(row))); }

  add() {
    const entry = this.entry(this.blank());
    this.entries.append(entry);
    this.changed();
    entry.querySelector("input").focus();
  }

  async load() {
    this.busy = true;
    try {
      if (this.prepare) await this.prepare();
      const { data, response } = await request("GET", this.path);
      const revision = unquote(response.headers.get("ETag"));
      this.loaded = { revision, rows: data };
      this.latest = revision;
      const draft = this.draft();
      this.base = draft ? draft.revision : revision;
      this.show(draft ? draft.rows : data);
      this.section.querySelector(".conflict").hidden = true;
      this.showNotes();
    } finally {
      this.busy = false;
    }
  }

  reload() {
    localStorage.removeItem(this.draftKey);
    this.load().catch((e) => toast(e.message, "error"));
  }

  // Called with each live status: a table without local edits follows the server's; one with
  // edits says that the server's changed.
  follow(revision) {
    if (!this.loaded || this.busy || revision === this.latest) return;
    this.latest = revision;
    if (this.dirty) this.showNotes();
    else this.load().catch((e) => toast(e.message, "error"));
  }

  changed() {
    if (!this.loaded) return;
    const rows = this.rows();
    const unchanged = rows.length === this.loaded.rows.length &&
      rows.every((row, i) => this.same(row) === this.same(this.loaded.rows[i]));
    if (unchanged) {
      localStorage.removeItem(this.draftKey);
      this.base = this.loaded.revision;
      // Back to the rows as loaded, while the server's moved on: its table is shown instead.
      if (this.latest !== this.loaded.revision) this.load().catch((e) => toast(e.message, "error"));
    } else {
      localStorage.setItem(this.draftKey, JSON.stringify({ revision: this.base, rows }));
    }
    this.showNotes();
  }

  showNotes() {
    const note = this.section.querySelector(".draft");
    note.hidden = !this.dirty;
    note.querySelector(".draft-text").textContent = this.latest !== this.base
      ? "有未保存的修改。服务器上的表格已被修改，保存时会提示。"
      : "有未保存的修改。";
  }

  async save(revision) {
    const rows = this.rows();
    this.busy = true;
    try {
      const { data } = await request("PUT", this.path, { body: rows, headers: { "If-Match": `"${revision}"` } });
      localStorage.removeItem(this.draftKey);
      toast(this.saved);
      const warnings = [];
      if (data.warnings?.length) warnings.push(`有 ${data.warnings.length} 行不会响，请看表中的提示。`);
      if (data.backupFailure) warnings.push(data.backupFailure);
      if (warnings.length) toast(warnings.join(" "), "warn");
      this.busy = false;
      await this.load();
    } catch (e) {
      this.busy = false;
      if (e.status === 409) this.showConflict(rows, e.data.revision);
      else if (e.status !== 401) toast(e.message, "error");
    }
  }

  // The server's table changed since these rows were loaded: what saving them anyway would
  // change there, with 重新载入 and 仍然保存.
  async showConflict(rows, revision) {
    let server;
    try {
      server = (await request("GET", this.path)).data;
    } catch (e) {
      toast(e.message, "error");
      return;
    }
    this.conflictRevision = revision;
    const lines = differences(rows, server, this);
    const panel = this.section.querySelector(".conflict");
    panel.querySelector(".differences").replaceChildren(
      ...(lines.length ? lines : ["两边的内容相同。"]).map((text) => element("li", { textContent: text })));
    panel.hidden = false;
    panel.scrollIntoView({ block: "nearest" });
  }

  clear() {
    this.entries.replaceChildren();
    this.loaded = this.base = this.latest = null;
    this.section.querySelector(".draft").hidden = true;
    this.section.querySelector(".conflict").hidden = true;
  }
}

// What saving `local` would do to `server`: rows found in both are passed over; a row of
// `local` whose key a remaining server row shares is a change, others are additions, and
// server rows left over are removals.
function differences(local, server, { same, key, describe }) {
  const left = [...server];
  const lines = [];
  const fresh = local.filter((row) => {
    const i = left.findIndex((other) => same(other) === same(row));
    if (i >= 0) left.splice(i, 1);
    return i < 0;
  });
  for (const row of fresh) {
    const i = left.findIndex((other) => key(other) === key(row));
    lines.push(i >= 0 ? `修改：${describe(left.splice(i, 1)[0])} → ${describe(row)}` : `新增：${describe(row)}`);
  }
  return lines.concat(left.map((row) => `删除：${describe(row)}`));
}

// A labelled field of an entry; the caption shows on narrow screens, where there is no header.
function field(caption, control) {
  return element("label", { className: `field ${control.className}-field` }, element("span", { className: "caption", textContent: caption }), control);
}

function textInput(className, value, placeholder) {
  return element("input", { type: "text", className, value, placeholder, autocomplete: "off" });
}

// A row's time as the server reads it, "HH:mm:ss", or null when it is none: NFKC turns
// full-width digits and colons into ASCII ("８：４０" is 8:40); seconds may be left out.
function normalTime(text) {
  const parts = /^(\d{1,2}):(\d{1,2})(?::(\d{1,2}))?$/.exec(text.normalize("NFKC").trim());
  if (!parts) return null;
  const numbers = [parts[1], parts[2], parts[3] ?? "0"].map(Number);
  if (numbers[0] > 23 || numbers[1] > 59 || numbers[2] > 59) return null;
  return numbers.map((n) => String(n).padStart(2, "0")).join(":");
}

// Why a timetable row would not ring, as far as the page can tell; else the server's reason
// for the bell it was loaded with.
function rowWarning(entry) {
  const row = timetable.read(entry);
  const name = row.action.trim();
  if (!normalTime(row.time)) {
    return row.time === entry.loadedWith.time && entry.loadedWith.unread
      ? entry.loadedWith.unread : "时间应写成 时:分:秒，例如 08:40:00";
  }
  if (!name) return "请填写铃声";
  if (bellNames && !bellNames.has(name) && !actionWords.includes(name)) return `该行不会响：铃声“${name}”不存在`;
  return name === entry.loadedWith.action ? entry.loadedWith.warning : "";
}

function checkRow(entry) {
  const warning = entry.querySelector(".row-warning");
  warning.textContent = rowWarning(entry);
  warning.hidden = !warning.textContent;
}

// Timetable rows: days in the API run 周日 .. 周六; the page shows 一 .. 日.
const timetable = new Editor("timetable", {
  saved: "作息表已保存",
  blank: () => ({ time: "08:00:00", action: "", days: [false, true, true, true, true, true, false] }),
  render(row) {
    const days = element("div", { className: "days" });
    for (let column = 1; column <= 7; column++) {
      const box = element("input", { type: "checkbox", checked: row.days[column % 7] });
      box.setAttribute("aria-label", `星期${weekdays[column % 7]}`);
      days.append(element("label", { className: "day" }, box, element("span", { textContent: weekdays[column % 7] })));
    }
    const bell = textInput("bell", row.action, "铃声或动作");
    bell.setAttribute("list", "bell-list");
    const entry = element("div", { className: "entry" }, field("时间", textInput("time", row.time, "08:00:00")),
      field("铃声", bell), days, element("p", { className: "row-warning" }));
    entry.loadedWith = { time: row.time, action: row.action, warning: row.warning || "", unread: row.unread || "" };
    for (const event of ["input", "change"]) entry.addEventListener(event, () => checkRow(entry));
    checkRow(entry);
    return entry;
  },
  read(entry) {
    const days = new Array(7);
    entry.querySelectorAll(".day input").forEach((box, i) => { days[(i + 1) % 7] = box.checked; });
    return { time: entry.querySelector("input.time").value, action: entry.querySelector("input.bell").value, days };
  },
  key: (row) => normalTime(row.time) ?? row.time,
  same: (row) => JSON.stringify([normalTime(row.time) ?? row.time, row.action.trim(), row.days]),
  describe(row) {
    const days = [1, 2, 3, 4, 5, 6, 0].filter((d) => row.days[d]).map((d) => weekdays[d]).join("");
    return `${row.time} ${row.action || "（空）"} ${days ? `周${days}` : "不响"}`;
  },
  prepare: loadBells,
});

// The box's own date (its clock may differ from this device's), else this device's local one.
function today() {
  if (live.lastTime) return live.lastTime.slice(0, 10);
  const now = new Date();
  return `${now.getFullYear()}-${String(now.getMonth() + 1).padStart(2, "0")}-${String(now.getDate()).padStart(2, "0")}`;
}

const calendar = new Editor("calendar", {
  saved: "校历已保存",
  blank: () => ({ date: today(), arrangement: "放假", note: "" }),
  render(day) {
    const arrangement = element("select", { className: "arrangement" });
    arrangements.forEach((a) => arrangement.append(new Option(a, a, false, a === day.arrangement)));
    return element("div", { className: "entry" }, field("日期", element("input", { type: "date", className: "date", value: day.date })),
      field("安排", arrangement), field("说明", textInput("note", day.note, "例如 国庆节")));
  },
  read: (entry) => ({
    date: entry.querySelector("input.date").value,
    arrangement: entry.querySelector("select.arrangement").value,
    note: entry.querySelector("input.note").value,
  }),
  key: (day) => day.date,
  same: (day) => JSON.stringify([day.date, day.arrangement, day.note]),
  describe: (day) => `${day.date} ${day.arrangement}${day.note ? ` ${day.note}` : ""}`,
});

const stations = new Editor("stations", {
  saved: "电台已保存",
  blank: () => ({ name: "", url: "" }),
  render: (station) => element("div", { className: "entry" }, field("名称", textInput("name", station.name, "电台名称")),
    field("地址", Object.assign(textInput("url", station.url, "http://…"), { inputMode: "url" }))),
  read: (entry) => ({ name: entry.querySelector("input.name").value, url: entry.querySelector("input.url").value }),
  key: (station) => station.name,
  same: (station) => JSON.stringify([station.name, station.url]),
  describe: (station) => `${station.name || "（无名称）"} ${station.url}`,
});

const editors = [timetable, calendar, stations];

window.addEventListener("beforeunload", (event) => {
  if (signedIn && editors.some((editor) => editor.dirty)) event.preventDefault();
});

// ---- health and bell records ----
const healthLevels = { problem: 0, warning: 1 };

// Green when every item is fine, else each item that is not: problems (red) before warnings
// (amber).
let healthShown = "";

function showHealth(health) {
  // Redrawn only when it changed: the status comes every second.
  const text = JSON.stringify(health ?? null);
  if (text === healthShown) return;
  healthShown = text;
  const items = (health?.items || []).filter((item) => item.level in healthLevels)
    .sort((a, b) => healthLevels[a.level] - healthLevels[b.level]);
  $("health-ok").hidden = !health?.ok;
  $("health-items").replaceChildren(...items.map((item) => element("li", { className: `health-${item.level}` },
    element("strong", { textContent: `${item.title}：` }), element("span", { textContent: item.text }))));
}

// The record's words as the server stores them, in the words of the screen; a word this page
// does not know is shown as it came.
const outcomes = { rang: "已响", late: "迟响", failed: "未响", skipped: "跳过", missed: "错过" };
const amplifierAnswers = { answered: "已应答", unanswered: "无应答", "no controller": "无控制器", "not switched": "未开关" };
const callerWords = [
  [/^timetable row (\d+)$/, (n) => `作息表第 ${n} 行`],
  [/^timetable$/, () => "作息表"],
  [/^desktop$/, () => "本机"],
  [/^web (.+)$/, (a) => `网页 ${a}`],
  [/^remote (.+)$/, (a) => `远程 ${a}`],
  [/^command line$/, () => "命令行"],
];
const reasonWords = [
  [/^file missing: (.+)$/, (f) => `文件不存在：${f}`],
  [/^nothing heard within (\d+) s$/, (n) => `${n} 秒内没有声音`],
  [/^replaced before it was heard$/, () => "响之前被新的播放替换"],
  [/^stopped before it was heard$/, () => "响之前被停止"],
  [/^unfinished: qcring ended before its sound was known$/, () => "出声之前程序已结束（关闭、断电或重启）"],
  [/^timetable stopped$/, () => "作息表已停止"],
  [/^weekday arrangement$/, () => "今天的安排不响这一行"],
  [/^a row rings now$/, () => "同时有一行在响"],
  [/^more than a minute ago$/, () => "已过去一分钟以上"],
  [/^a later row is caught up$/, () => "补响了更晚的一行"],
  [/^no audio output: it played on the null device$/, () => "没有音频输出（声卡打不开，声音没有送到喇叭）"],
  [/^audio output lost after ([0-9.]+) s$/, (s) => `放了 ${s} 秒后音频输出中断`],
  [/^file ended after ([0-9.]+) s of ([0-9.]+) s$/, (s, all) => `文件只放了 ${s} 秒（应有 ${all} 秒），文件可能不完整`],
  [/^playback broke off after ([0-9.]+) s: (.+)$/, (s, why) => `放了 ${s} 秒后播放中断：${why}`],
];
function translate(text, words) {
  for (const [pattern, say] of words) {
    const parts = pattern.exec(text);
    if (parts) return say(...parts.slice(1));
  }
  return text;
}
const recordCells = [
  ["时间", (r) => (r.due || "").slice(11, 19)],
  ["来源", (r) => translate(r.caller, callerWords)],
  ["内容", (r) => r.what],
  ["功放", (r) => amplifierAnswers[r.amplifier] || r.amplifier],
  ["延迟", (r) => (r.latenessMs !== null && r.latenessMs !== undefined && !r.noSound
    ? `${(r.latenessMs / 1000).toFixed(2)} 秒` : translate(r.noSound || "", reasonWords))],
  ["结果", (r) => outcomes[r.outcome] || r.outcome],
];

// `day` is null while the section follows the box's today; `count` the server's count and
// revision of today's records at the last load, so a new or changed record loads them again.
const records = { day: null, count: null, loadedFor: "", sequence: 0 };

function recordRow(record) {
  const row = element("tr", { className: `outcome-${record.outcome} amplifier-${String(record.amplifier).replace(" ", "-")}` });
  for (const [caption, text] of recordCells) {
    const cell = element("td", { textContent: text(record) });
    cell.dataset.caption = caption;
    row.append(cell);
  }
  return row;
}

async function loadRecords() {
  const day = records.day || today();
  const sequence = ++records.sequence;
  const { data } = await request("GET", `/api/records?date=${day}`);
  if (sequence !== records.sequence || !signedIn) return; // a later load or a logout came first
  records.loadedFor = day;
  // Today's list may still hold the records of the day before until the first of the new day.
  const shown = data.filter((record) => (record.due || "").startsWith(day));
  $("records-list").replaceChildren(...shown.map(recordRow));
  $("records-table").hidden = shown.length === 0;
  $("records-empty").hidden = shown.length > 0;
  $("records-title").textContent = records.day ? `打铃记录 ${day}` : "今日打铃记录";
  $("records-today").hidden = !records.day;
  if (document.activeElement !== $("records-date")) $("records-date").value = day;
}

function reloadRecords() {
  loadRecords().catch((e) => {
    if (e.status !== 401) toast(e.message, "error");
  });
}

// Called with each live status: today's records again when their count or revision (a record
// changed afterwards, such as a bell cut short) changed or the day turned; the CSV's dates
// start as this month once the box's date is known.
function followRecords(count) {
  if (!$("csv-from").value && !$("csv-to").value) {
    const day = today();
    const last = new Date(Number(day.slice(0, 4)), Number(day.slice(5, 7)), 0).getDate();
    $("csv-from").value = `${day.slice(0, 8)}01`;
    $("csv-to").value = `${day.slice(0, 8)}${String(last).padStart(2, "0")}`;
    csvLink();
  }
  const turned = !records.day && records.loadedFor && records.loadedFor !== today();
  if (count === records.count && !turned) return;
  records.count = count;
  if (!records.day || records.day === today()) {
    records.day = null;
    reloadRecords();
  }
}

function csvLink() {
  const from = $("csv-from").value;
  const to = $("csv-to").value;
  const valid = from && to && from <= to;
  if (valid) $("csv-link").href = `/api/records.csv?from=${from}&to=${to}`;
  else $("csv-link").removeAttribute("href");
  $("csv-link").classList.toggle("disabled", !valid);
  $("csv-note").hidden = valid || !from || !to;
}

function clearRecords() {
  records.sequence++;
  Object.assign(records, { day: null, count: null, loadedFor: "" });
  $("records-list").replaceChildren();
  $("records-title").textContent = "今日打铃记录";
  $("records-today").hidden = true;
  $("health-ok").hidden = true;
  $("health-items").replaceChildren();
  healthShown = "";
  for (const id of ["records-date", "csv-from", "csv-to"]) $(id).value = "";
  csvLink();
}

$("records-date").addEventListener("change", () => {
  const day = $("records-date").value;
  records.day = day && day !== today() ? day : null;
  reloadRecords();
});
bind("records-today", () => {
  records.day = null;
  reloadRecords();
});
$("csv-from").addEventListener("input", csvLink);
$("csv-to").addEventListener("input", csvLink);

// ---- emergency broadcast and drill ----
async function loadEmergencySounds() {
  const { data: names } = await request("GET", "/api/emergency/sounds");
  const options = () => names.map((name) => element("option", { value: name, textContent: name }));
  $("emergency-sound").replaceChildren(...options());
  $("emergency-message").replaceChildren(element("option", { value: "", textContent: "（不加）" }), ...options());
  $("emergency-arm").disabled = names.length === 0;
}

// While one runs: the red line with its end button at the top of the page, the card hidden.
function showEmergency(emergency) {
  const running = Boolean(emergency);
  $("emergency-running").hidden = !running;
  $("emergency").hidden = running;
  document.body.classList.toggle("emergency", running);
  if (!running) return;
  $("emergency-text").textContent =
    `${emergency.title}进行中：${emergency.soundText}（${emergency.since} 起，${emergency.startedBy}）`;
  $("emergency-end").textContent = `结束${emergency.title}`;
}

// Two taps: the first shows the confirming button for a few seconds, the second starts it.
let emergencyArmed = 0;
bind("emergency-arm", () => {
  $("emergency-confirm").hidden = false;
  clearTimeout(emergencyArmed);
  emergencyArmed = setTimeout(() => { $("emergency-confirm").hidden = true; }, 6000);
});
bind("emergency-confirm", () => {
  $("emergency-confirm").hidden = true;
  const mode = document.querySelector('input[name="emergency-mode"]:checked').value;
  act("POST", "/api/emergency", { mode, sound: $("emergency-sound").value, message: $("emergency-message").value },
    mode === "drill" ? "演练已开始" : "紧急广播已开始");
});
bind("emergency-end", () => act("POST", "/api/emergency/end", undefined, "已结束"));

// ---- log ----
async function loadLog() {
  const { data: lines } = await request("GET", "/api/log?lines=200");
  $("log").replaceChildren(...lines.reverse().map((line) => element("li", { className: levels[line.level] ? `level-${line.level}` : "" },
    element("time", { textContent: line.time }), element("span", { className: "level", textContent: levels[line.level] || line.level }),
    element("span", { className: "text", textContent: line.text }))));
}
bind("log-refresh", () => loadLog().catch((e) => toast(e.message, "error")));

// ---- start ----
async function start() {
  let status;
  try {
    status = (await request("GET", "/api/status")).data;
  } catch (e) {
    signedOut(e.status === 401 ? "" : e.message);
    return;
  }
  signedIn = true;
  $("login").hidden = true;
  $("console").hidden = false;
  received(status);
  startLive();
  try {
    await Promise.all([...editors.map((editor) => editor.load()), loadLog(), loadEmergencySounds()]);
  } catch (e) {
    if (e.status !== 401) toast(e.message, "error");
  }
}

start();
