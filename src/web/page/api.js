// The page's talk with the server: one request at a time as JSON, the short messages at the
// bottom of the screen, and the sending of an action that says how it went. Everything the
// server sends is shown as text, never parsed as markup.
export const $ = (id) => document.getElementById(id);

export function element(tag, properties = {}, ...children) {
  const made = Object.assign(document.createElement(tag), properties);
  made.append(...children);
  return made;
}

export const bind = (id, handler) => $(id).addEventListener("click", handler);

const unreachable = "无法连接铃声系统，请检查网络。";

// Whether this page holds a session, and what ends it here when the server says it ended.
export const session = { signedIn: false, ended: () => {} };

export class RequestError extends Error {
  constructor(message, status, data) {
    super(message);
    this.status = status;
    this.data = data;
  }
}

// One request to the server. JSON bodies unless `raw`; answers { data, response } or throws a
// RequestError with a message for people: the server's own, or one in Chinese when the box
// could not be reached. A 401 ends the session on this page.
export async function request(method, path, { body, raw = false, headers = {}, signal } = {}) {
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
  if (response.status === 401 && session.signedIn) session.ended("登录已失效，请重新登录。");
  if (!response.ok) throw new RequestError(data?.error || `操作失败（错误 ${response.status}）。`, response.status, data);
  return { data: data ?? {}, response };
}

// A short message at the bottom of the screen that goes away by itself: "ok", "info", "warn"
// or "error". The newest few are shown.
export function toast(text, kind = "ok") {
  const note = element("div", { className: `toast ${kind}`, textContent: text });
  $("toasts").append(note);
  while ($("toasts").childElementCount > 3) $("toasts").firstElementChild.remove();
  setTimeout(() => note.remove(), kind === "error" ? 7000 : 4000);
}

// Sends one action and tells how it went: `done` (a text, or a function of the answer) on
// success, the answer's warning as a warning, a refusal as an error.
export async function act(method, path, body, done) {
  try {
    const { data } = await request(method, path, { body });
    toast(typeof done === "function" ? done(data) : done);
    if (data.warning) toast(data.warning, "warn");
  } catch (e) {
    if (e.status !== 401) toast(e.message, "error");
  }
}
