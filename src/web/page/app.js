// The web console's page: logs in, reads the vocabulary and the status, follows the live
// status over /api/live and hands each frame to the parts of the page. Plain ES modules, no
// framework: api (requests), live, vocabulary, status, recording, editor and tables, records,
// emergency.
import { $, request, session, toast } from "./api.js";
import { showEmergency, loadEmergencySounds } from "./emergency.js";
import { startLive, stopLive } from "./live.js";
import { forgetRecording } from "./recording.js";
import { clearRecords, followRecords, loadLog, showHealth } from "./records.js";
import { clearStatus, showStatus, showWeekdays } from "./status.js";
import { editors } from "./tables.js";
import { loadVocabulary } from "./vocabulary.js";

function signedOut(note = "") {
  session.signedIn = false;
  stopLive();
  clearConsole();
  $("console").hidden = true;
  $("login").hidden = false;
  $("login-error").textContent = note;
}
session.ended = signedOut;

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

function received(status) {
  showStatus(status);
  showHealth(status.health);
  showEmergency(status.emergency);
  followRecords(`${status.recordsToday}/${status.recordsRevision}`);
  editors.forEach((editor) => editor.follow(status.revisions[editor.name]));
}

function clearConsole() {
  clearStatus();
  $("toasts").replaceChildren();
  editors.forEach((editor) => editor.clear());
  clearRecords();
  showEmergency(null);
}

window.addEventListener("beforeunload", (event) => {
  if (session.signedIn && editors.some((editor) => editor.dirty)) event.preventDefault();
});

// The vocabulary before the first status: the status's words are shown in it.
async function start() {
  let status;
  try {
    [status] = await Promise.all([request("GET", "/api/status").then(({ data }) => data), loadVocabulary()]);
  } catch (e) {
    signedOut(e.status === 401 ? "" : e.message);
    return;
  }
  session.signedIn = true;
  $("login").hidden = true;
  $("console").hidden = false;
  showWeekdays();
  startLive(received, status);
  try {
    await Promise.all([...editors.map((editor) => editor.load()), loadLog(), loadEmergencySounds()]);
  } catch (e) {
    if (e.status !== 401) toast(e.message, "error");
  }
}

start();
