// An editable table of the server's (the timetable, the calendar, the stations): its rows as
// entries, a draft of unsaved edits kept in localStorage, saves that name the revision they
// edit, and the panel that shows what saving over someone else's change would do.
import { $, element, request, toast } from "./api.js";

// Each editor keeps the revision its rows start from and sends it with a save, so a table
// changed meanwhile by someone else is refused (409) instead of overwritten. Rows that differ
// from the server's are kept in localStorage as a draft until saved or discarded.
const unquote = (tag) => (tag || "").replace(/^W\//, "").replace(/^"|"$/g, "");

export class Editor {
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
