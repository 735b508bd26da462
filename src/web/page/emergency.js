// The emergency broadcast and the drill: started with two taps, shown while one runs as a red
// line at the top with its end button, naming who started it in the vocabulary's words.
import { $, act, bind, element, request } from "./api.js";
import { caller } from "./vocabulary.js";

export async function loadEmergencySounds() {
  const { data: names } = await request("GET", "/api/emergency/sounds");
  const options = () => names.map((name) => element("option", { value: name, textContent: name }));
  $("emergency-sound").replaceChildren(...options());
  $("emergency-message").replaceChildren(element("option", { value: "", textContent: "（不加）" }), ...options());
  $("emergency-arm").disabled = names.length === 0;
}

export function showEmergency(emergency) {
  const running = Boolean(emergency);
  $("emergency-running").hidden = !running;
  $("emergency").hidden = running;
  document.body.classList.toggle("emergency", running);
  if (!running) return;
  $("emergency-text").textContent =
    `${emergency.title}进行中：${emergency.soundText}（${emergency.since} 起，${caller(emergency.startedBy)}）`;
  $("emergency-end").textContent = `结束${emergency.title}`;
}

// The first tap shows the confirming button for a few seconds, the second starts it.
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
