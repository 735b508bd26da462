// The web console's page: logs in, follows the live status over /api/live and sends each
// action to the JSON API. Plain ES module, no framework.
const $ = (id) => document.getElementById(id);
const weekdays = ["日", "一", "二", "三", "四", "五", "六"];
const arrangements = ["放假", "按周一", "按周二", "按周三", "按周四", "按周五", "按周六", "按周日"];

async function api(method, path, body) {
  const response = await fetch(path, {
    method,
    headers: body === undefined ? {} : { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
    credentials: "same-origin",
  });
  let data = null;
  try { data = await response.json(); } catch { /* an empty answer */ }
  if (response.status === 401) showLogin();
  if (!response.ok) throw new Error((data && data.error) || `错误 ${response.status}`);
  return data;
}

function say(text) { $("message").textContent = text; }

async function act(method, path, body) {
  try {
    await api(method, path, body);
    say("");
    return true;
  } catch (e) {
    say(e.message);
    return false;
  }
}

// ---- login ----
function showLogin() {
  $("console").hidden = true;
  $("login").hidden = false;
  closeLive();
}

$("login-form").addEventListener("submit", async (event) => {
  event.preventDefault();
  try {
    await api("POST", "/api/login", { password: $("password").value });
    $("password").value = "";
    $("login-error").textContent = "";
    start();
  } catch (e) {
    $("login-error").textContent = e.message;
  }
});

$("logout").addEventListener("click", async () => {
  await act("POST", "/api/logout");
  showLogin();
});

// ---- live status ----
let live = null;
let retry = null;

function closeLive() {
  clearTimeout(retry);
  if (live) { live.onclose = null; live.close(); live = null; }
}

function openLive() {
  closeLive();
  const scheme = location.protocol === "https:" ? "wss:" : "ws:";
  live = new WebSocket(`${scheme}//${location.host}/api/live`);
  live.onopen = () => { $("connection").textContent = "已连接"; };
  live.onmessage = (event) => showStatus(JSON.parse(event.data));
  live.onclose = () => {
    $("connection").textContent = "连接断开，正在重连…";
    retry = setTimeout(async () => {
      try { showStatus(await api("GET", "/api/status")); openLive(); } catch { retry = setTimeout(openLive, 3000); }
    }, 2000);
  };
}

function dayText(status) {
  if (status.calendar) {
    const c = status.calendar;
    const head = c.arrangement === "放假" ? "放假" : `${c.arrangement}打铃`;
    return c.note ? `${head}：${c.note}` : head;
  }
  const day = status.override === null ? status.weekday : status.override;
  return `周${weekdays[day]}打铃`;
}

const kinds = { none: "", bell: "铃声", music: "音乐", radio: "电台", recording: "录音", speech: "语音" };

function showStatus(s) {
  $("clock").textContent = s.time;
  $("day").textContent = dayText(s);
  $("running").textContent = s.timetableRunning ? "运行" : "停止";
  $("amplifier").textContent = s.amplifierOn ? "开" : "关";
  const playing = s.nowPlaying;
  $("now-playing").textContent = playing.kind === "none" ? `当前：${playing.title || "无"}` : `正在播放${kinds[playing.kind]}：${playing.title}`;
  $("progress").max = Math.max(1, playing.duration);
  $("progress").value = playing.position;
  if (document.activeElement !== $("volume")) $("volume").value = s.volume;
  $("mute").textContent = s.muted ? "取消静音" : "静音";
  $("mute").dataset.muted = s.muted ? "1" : "";
  if (document.activeElement !== $("override")) $("override").value = s.override === null ? "" : String(s.override);
  $("next").replaceChildren(...s.next.map((row) => {
    const li = document.createElement("li");
    li.textContent = `${row.time} ${row.action}`;
    return li;
  }));
}

// ---- actions ----
document.querySelectorAll("[data-post]").forEach((b) => b.addEventListener("click", () => act("POST", b.dataset.post)));
$("volume").addEventListener("change", () => act("POST", "/api/volume", { volume: Number($("volume").value) }));
$("mute").addEventListener("click", () => act("POST", "/api/volume", { muted: !$("mute").dataset.muted }));
$("amp-on").addEventListener("click", () => act("POST", "/api/amplifier", { on: true }));
$("amp-off").addEventListener("click", () => act("POST", "/api/amplifier", { on: false }));
$("run-on").addEventListener("click", () => act("POST", "/api/timetable/running", { running: true }));
$("run-off").addEventListener("click", () => act("POST", "/api/timetable/running", { running: false }));
$("override").addEventListener("change", () => {
  const v = $("override").value;
  act("POST", "/api/override", { weekday: v === "" ? null : Number(v) });
});
$("speak-form").addEventListener("submit", (event) => {
  event.preventDefault();
  act("POST", "/api/speak", { text: $("speak-text").value, count: Number($("speak-count").value) });
});

// ---- recordings: a chosen file or the microphone, uploaded, then played N times ----
async function uploadRecording(blob) {
  say("正在上传录音…");
  const response = await fetch("/api/recording", { method: "POST", body: blob, credentials: "same-origin" });
  let data = null;
  try { data = await response.json(); } catch { /* an empty answer */ }
  say(response.ok ? "录音已上传" : (data && data.error) || `错误 ${response.status}`);
}
$("recording-upload").addEventListener("click", () => {
  const file = $("recording-file").files[0];
  if (file) uploadRecording(file);
});
$("recording-form").addEventListener("submit", (event) => {
  event.preventDefault();
  act("POST", "/api/recording/play", { count: Number($("recording-count").value) });
});
if (window.isSecureContext && navigator.mediaDevices && window.MediaRecorder) {
  $("microphone").hidden = false;
  let recorder = null;
  $("record").addEventListener("click", async () => {
    if (recorder) { recorder.stop(); return; }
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
      say(`无法使用麦克风：${e.message}`);
    }
  });
} else {
  $("microphone-note").hidden = false;
}

async function loadBells() {
  const bells = await api("GET", "/api/bells");
  $("bells").replaceChildren(...bells.map((name) => {
    const b = document.createElement("button");
    b.textContent = name;
    b.addEventListener("click", () => act("POST", "/api/bell", { name }));
    return b;
  }));
}

// ---- editable tables ----
function cell(content) {
  const td = document.createElement("td");
  td.append(content);
  return td;
}
function input(value, type = "text") {
  const i = document.createElement("input");
  i.type = type;
  if (type === "checkbox") i.checked = value; else i.value = value;
  return i;
}
function removeButton(tr) {
  const b = document.createElement("button");
  b.className = "small warn";
  b.textContent = "删除";
  b.addEventListener("click", () => tr.remove());
  return b;
}

// Timetable rows: days in the request run 周日 .. 周六; the table shows 一 .. 日.
function timetableRow(row) {
  const tr = document.createElement("tr");
  tr.append(cell(input(row.time)), cell(input(row.action)));
  for (let column = 1; column <= 7; column++) tr.append(cell(input(row.days[column % 7], "checkbox")));
  tr.append(cell(removeButton(tr)));
  return tr;
}
async function loadTimetable() {
  const rows = await api("GET", "/api/timetable");
  $("timetable").tBodies[0].replaceChildren(...rows.map(timetableRow));
}
$("timetable-add").addEventListener("click", () => $("timetable").tBodies[0].append(
  timetableRow({ time: "8:00:00", action: "", days: [false, true, true, true, true, true, false] })));
$("timetable-save").addEventListener("click", async () => {
  const rows = [...$("timetable").tBodies[0].rows].map((tr) => {
    const inputs = tr.querySelectorAll("input");
    const days = new Array(7);
    for (let column = 1; column <= 7; column++) days[column % 7] = inputs[1 + column].checked;
    return { time: inputs[0].value, action: inputs[1].value, days };
  });
  if (await act("PUT", "/api/timetable", rows)) { say("作息表已保存"); loadTimetable(); }
});

function calendarRow(day) {
  const tr = document.createElement("tr");
  const select = document.createElement("select");
  arrangements.forEach((a) => select.append(new Option(a, a, false, a === day.arrangement)));
  tr.append(cell(input(day.date, "date")), cell(select), cell(input(day.note)), cell(removeButton(tr)));
  return tr;
}
async function loadCalendar() {
  const days = await api("GET", "/api/calendar");
  $("calendar").tBodies[0].replaceChildren(...days.map(calendarRow));
}
$("calendar-add").addEventListener("click", () => $("calendar").tBodies[0].append(
  calendarRow({ date: new Date().toISOString().slice(0, 10), arrangement: "放假", note: "" })));
$("calendar-save").addEventListener("click", async () => {
  const days = [...$("calendar").tBodies[0].rows].map((tr) => ({
    date: tr.querySelector("input[type=date]").value,
    arrangement: tr.querySelector("select").value,
    note: tr.querySelectorAll("input")[1].value,
  }));
  if (await act("PUT", "/api/calendar", days)) { say("校历已保存"); loadCalendar(); }
});

function stationRow(station) {
  const tr = document.createElement("tr");
  tr.append(cell(input(station.name)), cell(input(station.url)), cell(removeButton(tr)));
  return tr;
}
async function loadStations() {
  const stations = await api("GET", "/api/stations");
  $("stations").tBodies[0].replaceChildren(...stations.map(stationRow));
}
$("stations-add").addEventListener("click", () => $("stations").tBodies[0].append(stationRow({ name: "", url: "" })));
$("stations-save").addEventListener("click", async () => {
  const stations = [...$("stations").tBodies[0].rows].map((tr) => {
    const inputs = tr.querySelectorAll("input");
    return { name: inputs[0].value, url: inputs[1].value };
  });
  if (await act("PUT", "/api/stations", stations)) { say("电台已保存"); loadStations(); }
});

async function loadLog() {
  const lines = await api("GET", "/api/log?lines=200");
  $("log").textContent = lines.join("\n");
}
$("log-refresh").addEventListener("click", () => loadLog().catch((e) => say(e.message)));

// ---- start ----
async function start() {
  try {
    showStatus(await api("GET", "/api/status"));
  } catch {
    return; // 401: the login form is shown
  }
  $("login").hidden = true;
  $("console").hidden = false;
  openLive();
  await Promise.all([loadBells(), loadTimetable(), loadCalendar(), loadStations(), loadLog()]).catch((e) => say(e.message));
}

start();
