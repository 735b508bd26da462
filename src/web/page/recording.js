// Recordings: a chosen file or the microphone, uploaded, then played N times. An upload that
// failed keeps its recording on the page for 重新上传.
import { $, act, bind, request, toast } from "./api.js";

let unsentRecording = null;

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

export function forgetRecording() {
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
