// The console's top half: the clock, how today rings, the timetable and the amplifier, what
// plays and what rings next, and the buttons that act on them (bells, music, radio, volume,
// the weekday switch, speech).
import { $, act, bind, element, request } from "./api.js";
import { live } from "./live.js";
import { actionWords, weekday } from "./vocabulary.js";

const kinds = { bell: "铃声", music: "音乐", radio: "电台", speech: "语音播报", recording: "录音", emergency: "紧急广播", drill: "演练" };

export const bells = { names: null }; // the bell files' names, once loaded

function badge(target, text, kind) {
  target.textContent = text;
  target.className = `badge ${kind}`;
}

const minutes = (seconds) => `${Math.floor(seconds / 60)}:${String(Math.floor(seconds % 60)).padStart(2, "0")}`;

export function showStatus(s) {
  $("clock").textContent = s.time;
  $("day").textContent = s.day;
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

// The weekday switch's days, 星期一 first, after its 不切换; the vocabulary names them.
export function showWeekdays() {
  const days = [1, 2, 3, 4, 5, 6, 0].map((day) => new Option(`星期${weekday(day)}`, String(day)));
  $("override").replaceChildren($("override").options[0], ...days);
}

export function clearStatus() {
  for (const id of ["clock", "day", "playing-title", "volume-value"]) $(id).textContent = "--";
  $("playing").hidden = true;
  for (const id of ["next", "bells", "bell-list"]) $(id).replaceChildren();
  bells.names = null;
}

// A button per bell file, and the timetable editor's choices: the bells and the action words.
export async function loadBells() {
  const { data: names } = await request("GET", "/api/bells");
  bells.names = new Set(names);
  $("bells").replaceChildren(...names.map((name) => {
    const button = element("button", { textContent: name, disabled: live.stale });
    button.dataset.live = "";
    button.addEventListener("click", () => act("POST", "/api/bell", { name }, `已打铃：${name}`));
    return button;
  }));
  $("bell-list").replaceChildren(...[...names, ...actionWords()].map((value) => element("option", { value })));
}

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
    value === "" ? "已取消临时切换星期" : `已临时切换为按周${weekday(Number(value))}打铃`);
});
$("speak-form").addEventListener("submit", (event) => {
  event.preventDefault();
  act("POST", "/api/speak", { text: $("speak-text").value, count: Number($("speak-count").value) }, "已开始语音播报");
});
