// The health card, the bell records of a day (today's following the live status) with the
// month's CSV link, and the log's last lines. The records' stored words are shown in the
// vocabulary's.
import { $, bind, element, request, session, toast } from "./api.js";
import { today } from "./live.js";
import { amplifierAnswer, caller, outcome, reason } from "./vocabulary.js";

const healthLevels = { problem: 0, warning: 1 };
const levels = { info: "信息", warning: "警告", critical: "严重" };

// Green when every item is fine, else each item that is not: problems (red) before warnings
// (amber). Redrawn only when it changed: the status comes every second.
let healthShown = "";

export function showHealth(health) {
  const text = JSON.stringify(health ?? null);
  if (text === healthShown) return;
  healthShown = text;
  const items = (health?.items || []).filter((item) => item.level in healthLevels)
    .sort((a, b) => healthLevels[a.level] - healthLevels[b.level]);
  $("health-ok").hidden = !health?.ok;
  $("health-items").replaceChildren(...items.map((item) => element("li", { className: `health-${item.level}` },
    element("strong", { textContent: `${item.title}：` }), element("span", { textContent: item.text }))));
}

const recordCells = [
  ["时间", (r) => (r.due || "").slice(11, 19)],
  ["来源", (r) => caller(r.caller)],
  ["内容", (r) => r.what],
  ["功放", (r) => amplifierAnswer(r.amplifier)],
  ["延迟", (r) => (r.latenessMs !== null && r.latenessMs !== undefined && !r.noSound
    ? `${(r.latenessMs / 1000).toFixed(2)} 秒` : reason(r.noSound || ""))],
  ["结果", (r) => outcome(r.outcome)],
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
  if (sequence !== records.sequence || !session.signedIn) return; // a later load or a logout came first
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
export function followRecords(count) {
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

export function clearRecords() {
  records.sequence++;
  Object.assign(records, { day: null, count: null, loadedFor: "" });
  $("records-list").replaceChildren();
  $("records-title").textContent = "今日打铃记录";
  $("records-today").hidden = true;
  $("health-ok").hidden = true;
  $("health-items").replaceChildren();
  $("log").replaceChildren();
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

export async function loadLog() {
  const { data: lines } = await request("GET", "/api/log?lines=200");
  $("log").replaceChildren(...lines.reverse().map((line) => element("li", { className: levels[line.level] ? `level-${line.level}` : "" },
    element("time", { textContent: line.time }), element("span", { className: "level", textContent: levels[line.level] || line.level }),
    element("span", { className: "text", textContent: line.text }))));
}
bind("log-refresh", () => loadLog().catch((e) => toast(e.message, "error")));
