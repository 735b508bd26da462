// The three editors: the timetable (its rows, and why a row would not ring), the school
// calendar and the stations. The days, arrangements and action words are the vocabulary's.
import { element } from "./api.js";
import { Editor } from "./editor.js";
import { today } from "./live.js";
import { bells, loadBells } from "./status.js";
import { actionWords, arrangements, weekday } from "./vocabulary.js";

// A labelled field of an entry; the caption shows on narrow screens, where there is no header.
function field(caption, control) {
  return element("label", { className: `field ${control.className}-field` }, element("span", { className: "caption", textContent: caption }), control);
}

function textInput(className, value, placeholder) {
  return element("input", { type: "text", className, value, placeholder, autocomplete: "off" });
}

// A row's time as the server reads it, "HH:mm:ss", or null when it is none: NFKC turns
// full-width digits and colons into ASCII ("８：４０" is 8:40); seconds may be left out. Only a
// hint while editing: the server judges the time of a save.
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
  if (bells.names && !bells.names.has(name) && !actionWords().includes(name)) return `该行不会响：铃声“${name}”不存在`;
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
      box.setAttribute("aria-label", `星期${weekday(column % 7)}`);
      days.append(element("label", { className: "day" }, box, element("span", { textContent: weekday(column % 7) })));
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
    const days = [1, 2, 3, 4, 5, 6, 0].filter((d) => row.days[d]).map(weekday).join("");
    return `${row.time} ${row.action || "（空）"} ${days ? `周${days}` : "不响"}`;
  },
  prepare: loadBells,
});

const calendar = new Editor("calendar", {
  saved: "校历已保存",
  blank: () => ({ date: today(), arrangement: arrangements()[0], note: "" }),
  render(day) {
    const arrangement = element("select", { className: "arrangement" });
    arrangements().forEach((a) => arrangement.append(new Option(a, a, false, a === day.arrangement)));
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

export const editors = [timetable, calendar, stations];
