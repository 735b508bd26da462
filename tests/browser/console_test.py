"""Browser tests of the web console: Debian's chromium through selenium against the real
qcring, started in a temporary program folder with an amplifier controller on a
pseudo-terminal. Usage: console_test.py <stage folder> [screenshot folder]"""
import os
import pty
import shutil
import socket
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

STAGE = sys.argv[1] if len(sys.argv) > 1 else "build/qcring"
SHOTS = sys.argv[2] if len(sys.argv) > 2 else ""
PASSWORD = "钟声 8:00"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_until(check, seconds=10.0, step=0.05):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if check():
            return True
        time.sleep(step)
    return check()


class Controller:
    """The amplifier's controller: answers each command byte with itself, as the real one."""

    def __init__(self):
        self.master, slave = pty.openpty()
        self.device = os.ttyname(slave)
        self.received = b""
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                data = os.read(self.master, 64)
            except OSError:
                return
            self.received += data
            os.write(self.master, data)


class ConsoleTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="qcring-browser-")
        for name in os.listdir(STAGE):
            source = os.path.join(STAGE, name)
            (shutil.copytree if os.path.isdir(source) else shutil.copy2)(source, os.path.join(cls.folder, name))
        cls.controller = Controller()
        cls.port = free_port()
        ini = ("[sysini]\r\n串口设备=%s\r\n网页端口=%d\r\n远程允许=127.0.0.1/32\r\n天气网址=http://127.0.0.1:9/\r\n"
               "关机命令=test-poweroff\r\n重启命令=test-reboot\r\n" % (cls.controller.device, cls.port))
        with open(os.path.join(cls.folder, "Set.ini"), "wb") as f:
            f.write(ini.encode("gbk"))
        qcring = os.path.join(cls.folder, "qcring")
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=cls.folder,
                   QT_LOGGING_RULES="qcring.*.info=true")
        subprocess.run([qcring, "--set-web-password", "--folder", cls.folder], input=PASSWORD.encode() + b"\n",
                       env=env, check=True, capture_output=True)
        cls.process = subprocess.Popen([qcring, "--folder", cls.folder], env=env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def listening():
            try:
                socket.create_connection(("127.0.0.1", cls.port), 0.5).close()
                return True
            except OSError:
                return False

        assert wait_until(listening, 30), "qcring did not open its web port"
        options = webdriver.ChromeOptions()
        for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                         "--user-data-dir=" + os.path.join(cls.folder, "chromium"), "--lang=zh-CN",
                         # A microphone that grants itself and plays a tone: the recording path runs
                         # as on a phone (127.0.0.1 is a secure context, as HTTPS is).
                         "--use-fake-ui-for-media-stream", "--use-fake-device-for-media-stream"):
            options.add_argument(argument)
        options.binary_location = "/usr/bin/chromium"
        cls.browser = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        cls.browser.set_window_size(390, 844)  # a phone
        cls.url = "http://127.0.0.1:%d/" % cls.port

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        cls.process.kill()
        cls.process.wait()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def element(self, element_id):
        return self.browser.find_element(By.ID, element_id)

    def text_becomes(self, element_id, text, seconds=5):
        return WebDriverWait(self.browser, seconds).until(lambda b: b.find_element(By.ID, element_id).text == text)

    def log(self):
        with open(os.path.join(self.folder, "qcring.log"), encoding="utf-8", errors="replace") as f:
            return f.read()

    def ini(self):
        with open(os.path.join(self.folder, "Set.ini"), "rb") as f:
            return f.read().decode("gbk")

    def test_console(self):
        b = self.browser
        b.get(self.url)
        WebDriverWait(b, 10).until(lambda b: b.find_element(By.ID, "login").is_displayed())
        self.element("password").send_keys("wrong")
        self.element("login-form").submit()
        WebDriverWait(b, 10).until(lambda b: "密码错误" in b.find_element(By.ID, "login-error").text)
        self.element("password").clear()
        self.element("password").send_keys(PASSWORD)
        self.element("login-form").submit()
        WebDriverWait(b, 10).until(lambda b: b.find_element(By.ID, "console").is_displayed())
        WebDriverWait(b, 10).until(lambda b: b.find_element(By.ID, "connection").text == "已连接")
        if SHOTS:
            time.sleep(1)
            b.save_screenshot(os.path.join(SHOTS, "web-phone.png"))
            b.set_window_size(1280, 900)
            time.sleep(0.5)
            b.save_screenshot(os.path.join(SHOTS, "web-pc.png"))
            b.set_window_size(390, 844)

        # A bell: the amplifier switches on, the bell sounds.
        bell = WebDriverWait(b, 10).until(
            lambda b: next((x for x in b.find_elements(By.CSS_SELECTOR, "#bells button") if x.text == "上课"), None))
        bell.click()
        self.assertTrue(wait_until(lambda: b"B" in self.controller.received), self.controller.received)
        self.assertTrue(wait_until(lambda: "sounding" in self.log()), "the bell never sounded")

        # The timetable off and on again, stored as 打铃状态.
        self.element("run-off").click()
        self.text_becomes("running", "停止")
        self.assertIn("打铃状态=0", self.ini())
        self.element("run-on").click()
        self.text_becomes("running", "运行")
        self.assertIn("打铃状态=1", self.ini())

        # A row edited and saved: sys.mdb changes.
        first = self.browser.find_element(By.CSS_SELECTOR, "#timetable tbody tr input")
        first.clear()
        first.send_keys("7:45:00")
        self.element("timetable-save").click()
        WebDriverWait(b, 10).until(lambda b: b.find_element(By.ID, "message").text == "作息表已保存")
        with sqlite3.connect(os.path.join(self.folder, "sys.mdb")) as db:
            times = [row[0] for row in db.execute("select 时间 from lin")]
        self.assertTrue(any(str(t).startswith(("7:45", "07:45")) for t in times), times)

        # A text spoken twice.
        self.element("speak-text").send_keys("请同学们到操场集合")
        count = self.element("speak-count")
        count.clear()
        count.send_keys("2")
        self.element("speak-form").submit()
        self.assertTrue(wait_until(lambda: "POST /api/speak" in self.log()), "the speech was not asked for")

        # An announcement chosen as a file, uploaded, then played twice.
        announcement = os.path.join(self.folder, "升旗音乐.mp3")
        self.element("recording-file").send_keys(announcement)
        self.element("recording-upload").click()
        WebDriverWait(b, 10).until(lambda b: b.find_element(By.ID, "message").text == "录音已上传")
        with open(announcement, "rb") as a, open(os.path.join(self.folder, "录音", "luying.mp3"), "rb") as r:
            self.assertEqual(a.read(), r.read())
        count = self.element("recording-count")
        count.clear()
        count.send_keys("2")
        self.element("recording-form").submit()
        self.assertTrue(wait_until(lambda: "POST /api/recording/play" in self.log()), "the recording was not played")
        self.text_becomes("now-playing", "正在播放录音：录音播放")

        # An announcement recorded from the microphone: the browser's own format is stored as
        # is and the player takes it (a duration is known once it plays).
        record = self.element("record")
        self.assertTrue(record.is_displayed(), "no microphone on a secure page")
        record.click()
        self.text_becomes("record-state", "正在录音…")
        time.sleep(2)
        record.click()
        WebDriverWait(b, 10).until(lambda b: b.find_element(By.ID, "message").text == "录音已上传")
        with open(os.path.join(self.folder, "录音", "luying.mp3"), "rb") as r:
            recorded = r.read()
        self.assertTrue(recorded.startswith(b"\x1a\x45\xdf\xa3"), recorded[:16])  # chromium records WebM
        self.element("recording-form").submit()

        def recording_duration():
            status = b.execute_async_script(
                "const done = arguments[0];"
                "fetch('/api/status').then((r) => r.json()).then(done, () => done(null));")
            playing = status and status["nowPlaying"]
            return playing and playing["kind"] == "recording" and playing["duration"] > 0

        self.assertTrue(wait_until(recording_duration, 10), "the recorded announcement did not play")

        # A change by a remote command shows within a second.
        remote = os.path.join(self.folder, "qcring-remote")
        subprocess.run([remote, "send", "12"], check=True, capture_output=True)
        started = time.monotonic()
        self.text_becomes("running", "停止", seconds=3)
        self.assertLess(time.monotonic() - started, 1.5)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
