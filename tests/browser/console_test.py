"""Browser tests of the web console: Debian's chromium through selenium against the real
qcring, started in a temporary program folder with an amplifier controller on a
pseudo-terminal. The flows whose look or handling depends on the screen run in a phone's
window (390x844) and a PC's (1366x768). Usage: console_test.py <stage folder> [screenshot folder]"""
import os
import re
import pty
import shutil
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from datetime import datetime, timedelta

from selenium import webdriver
from selenium.common.exceptions import NoAlertPresentException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

STAGE = sys.argv[1] if len(sys.argv) > 1 else "build/qcring"
SHOTS = sys.argv[2] if len(sys.argv) > 2 else ""
PASSWORD = "钟声 8:00"
SIZES = {"phone": (390, 844), "pc": (1366, 768)}
WAIT = 10  # seconds for anything the page or the server should do "at once"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_until(check, seconds=WAIT, step=0.05):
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
        self.silent = False  # when set, commands go unanswered as with a cut cable
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                data = os.read(self.master, 64)
            except OSError:
                return
            self.received += data
            if not self.silent:
                os.write(self.master, data)


class Qcring:
    """The program under test in its own folder: started, killed and started again on the same
    folder and port, or frozen."""

    def __init__(self, folder, port):
        self.folder = folder
        self.port = port
        self.env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=folder,
                        QT_LOGGING_RULES="qcring.*.info=true")
        self.process = None

    def command(self, *arguments, **options):
        return subprocess.run([os.path.join(self.folder, "qcring"), *arguments, "--folder", self.folder],
                              env=self.env, check=True, capture_output=True, **options)

    def start(self):
        self.process = subprocess.Popen([os.path.join(self.folder, "qcring"), "--folder", self.folder], env=self.env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def listening():
            try:
                socket.create_connection(("127.0.0.1", self.port), 0.5).close()
                return True
            except OSError:
                return False

        assert wait_until(listening, 30), "qcring did not open its web port"

    def stop(self):
        self.process.kill()
        self.process.wait()


def chromium(folder, name):
    options = webdriver.ChromeOptions()
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--user-data-dir=" + os.path.join(folder, "chromium-" + name), "--lang=zh-CN",
                     # A microphone that grants itself and plays a tone: the recording path runs
                     # as on a phone (127.0.0.1 is a secure context, as HTTPS is).
                     "--use-fake-ui-for-media-stream", "--use-fake-device-for-media-stream"):
        options.add_argument(argument)
    options.binary_location = "/usr/bin/chromium"
    # The page's own questions (删除, 关闭作息表运行, leaving with edits) are answered by the tests.
    options.set_capability("unhandledPromptBehavior", "ignore")
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


class ConsoleTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="qcring-browser-")
        for name in os.listdir(STAGE):
            source = os.path.join(STAGE, name)
            (shutil.copytree if os.path.isdir(source) else shutil.copy2)(source, os.path.join(cls.folder, name))
        cls.controller = Controller()
        cls.qcring = Qcring(cls.folder, free_port())
        ini = ("[sysini]\r\n串口设备=%s\r\n网页端口=%d\r\n远程允许=127.0.0.1/32\r\n天气网址=http://127.0.0.1:9/\r\n"
               "关机命令=test-poweroff\r\n重启命令=test-reboot\r\n" % (cls.controller.device, cls.qcring.port))
        with open(os.path.join(cls.folder, "Set.ini"), "wb") as f:
            f.write(ini.encode("gbk"))
        cls.qcring.command("--set-web-password", input=PASSWORD.encode() + b"\n")
        cls.qcring.start()
        cls.url = "http://127.0.0.1:%d/" % cls.qcring.port
        # Two people at two devices: the second is who changes a table under the first.
        cls.browser = chromium(cls.folder, "a")
        cls.other = chromium(cls.folder, "b")

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        cls.other.quit()
        cls.qcring.process.send_signal(signal.SIGCONT)
        cls.qcring.stop()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def setUp(self):
        # Drafts a failed test left behind would turn the next test's saves into conflicts.
        for b in (self.browser, self.other):
            if b.current_url.startswith(self.url) and b.execute_script("return localStorage.length"):
                b.execute_script("localStorage.clear()")
                b.get(self.url)

    def run(self, result=None):
        # On a failure, what qcring itself wrote: the server's side of the story.
        result = result or self.defaultTestResult()
        before = len(result.failures) + len(result.errors)
        super().run(result)
        if len(result.failures) + len(result.errors) > before:
            tail = self.log()[-6000:]
            sys.stderr.write("\n---- end of qcring.log ----\n%s\n---- (%s) ----\n" % (tail, self.id()))
        return result

    # ---- the program folder ----
    def log(self):
        try:
            with open(os.path.join(self.folder, "qcring.log"), encoding="utf-8", errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def ini(self):
        with open(os.path.join(self.folder, "Set.ini"), "rb") as f:
            return f.read().decode("gbk")

    def stored_rows(self):
        with sqlite3.connect(os.path.join(self.folder, "sys.mdb")) as db:
            return [(str(t), str(a)) for t, a in db.execute("select 时间, 铃声 from lin")]

    def restart(self, meanwhile=lambda: None):
        """qcring killed and started again on the same folder (`meanwhile` run while it is
        down); every open page is back at its login before the test goes on."""
        self.qcring.stop()
        meanwhile()
        self.qcring.start()
        for b in (self.browser, self.other):
            if b.current_url.startswith(self.url):
                WebDriverWait(b, 30).until(lambda b: b.find_element(By.ID, "login").is_displayed())

    # ---- the page ----
    def signed_in(self, b, size, url=None):
        """`b` showing the console (at `url`, else at 127.0.0.1) in a window of `size`, logged
        in (again) when it is not."""
        url = url or self.url
        if not b.current_url.startswith(url):
            b.get(url)
        self.resize(b, *SIZES[size])
        WebDriverWait(b, WAIT).until(lambda b: b.find_element(By.ID, "login").is_displayed()
                                     or b.find_element(By.ID, "console").is_displayed())
        if b.find_element(By.ID, "login").is_displayed():
            b.find_element(By.ID, "password").send_keys(PASSWORD)
            b.find_element(By.ID, "login-form").submit()
            WebDriverWait(b, WAIT).until(lambda b: b.find_element(By.ID, "console").is_displayed())
        WebDriverWait(b, WAIT).until(lambda b: b.find_element(By.ID, "connection").text == "已连接")
        WebDriverWait(b, WAIT).until(lambda b: self.entries(b, "timetable"))

    def resize(self, b, width, height):
        """A page of `width` x `height`, as on a device of that size (a phone below 600 px)."""
        b.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                          {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": width <= 600})
        self.assertTrue(wait_until(lambda: b.execute_script("return [innerWidth, innerHeight]") == [width, height]),
                        b.execute_script("return [innerWidth, innerHeight]"))

    def css(self, b, selector):
        return b.find_element(By.CSS_SELECTOR, selector)

    def tap(self, b, target):
        """Clicks `target` (an element or a CSS selector) once it is scrolled clear of the
        sticky header."""
        target = self.css(b, target) if isinstance(target, str) else target
        b.execute_script("arguments[0].scrollIntoView({block: 'center'})", target)
        target.click()

    def entries(self, b, editor):
        return b.find_elements(By.CSS_SELECTOR, "#%s .entries .entry" % editor)

    def type_into(self, field, text):
        field.clear()
        field.send_keys(text)

    def answer(self, b, accept=True):
        """Answers the page's confirm() question."""
        def asked(b):
            try:
                return b.switch_to.alert
            except NoAlertPresentException:
                return False

        alert = WebDriverWait(b, WAIT).until(asked)
        alert.accept() if accept else alert.dismiss()

    def toast(self, b, text):
        """Waits for a toast that says `text`; answers its kind (ok, warn or error)."""
        def shown(b):
            return next((kind for kind, said in self.toasts(b) if said == text), None)

        return WebDriverWait(b, WAIT, 0.1).until(shown, "no toast %r" % text)

    def toasts(self, b):
        """The toasts shown now: (kind, text)."""
        return b.execute_script("return [...document.querySelectorAll('#toasts .toast')]"
                                ".map((t) => [t.classList[1], t.textContent])")

    def status(self, b):
        return b.execute_async_script(
            "const done = arguments[0];"
            "fetch('/api/status').then((r) => r.json()).then(done, () => done(null));")

    def edit_row(self, b, index, time=None, action=None):
        entry = self.entries(b, "timetable")[index]
        if time is not None:
            self.type_into(entry.find_element(By.CSS_SELECTOR, "input.time"), time)
        if action is not None:
            self.type_into(entry.find_element(By.CSS_SELECTOR, "input.bell"), action)
        return entry

    def row_values(self, b):
        """The timetable's rows as shown: [time, bell]."""
        return b.execute_script("return [...document.querySelectorAll('#timetable .entries .entry')]"
                                ".map((e) => [e.querySelector('input.time').value, e.querySelector('input.bell').value])")

    def saved(self, b, text="作息表已保存"):
        self.assertEqual(self.toast(b, text), "ok")
        WebDriverWait(b, WAIT).until(lambda b: not self.css(b, "#timetable .draft").is_displayed())

    # ---- the flows ----
    def test_console(self):
        """Login, a bell through the controller, running on and off, a row saved, speech and
        recordings, as a phone uses them."""
        b = self.browser
        b.set_window_size(*SIZES["phone"])
        b.delete_all_cookies()
        b.get(self.url)
        WebDriverWait(b, WAIT).until(lambda b: b.find_element(By.ID, "login").is_displayed())
        self.element_hidden(b, "console")
        self.element("password").send_keys("wrong")
        self.element("login-form").submit()
        WebDriverWait(b, WAIT).until(lambda b: "密码错误" in b.find_element(By.ID, "login-error").text)
        if SHOTS:  # the manual's picture of the login, with the answer to a wrong password
            b.save_screenshot(os.path.join(SHOTS, "web-login.png"))
        icon = b.execute_async_script(
            "const done = arguments[0];"
            "fetch(document.querySelector('link[rel=icon]').href)"
            ".then((r) => done([r.status, r.headers.get('Content-Type')]), () => done(null));")
        self.assertEqual(icon, [200, "image/svg+xml"])
        self.element("password").clear()
        self.signed_in(b, "phone")

        # A bell: the amplifier switches on, the bell sounds, the page says so.
        bell = WebDriverWait(b, WAIT).until(
            lambda b: next((x for x in b.find_elements(By.CSS_SELECTOR, "#bells button") if x.text == "上课"), None))
        self.tap(b, bell)
        self.assertEqual(self.toast(b, "已打铃：上课"), "ok")
        self.assertTrue(wait_until(lambda: b"B" in self.controller.received), self.controller.received)
        self.assertTrue(wait_until(lambda: "sounding" in self.log()), "the bell never sounded")

        # The timetable off (after a question) and on again, stored as 打铃状态.
        self.tap(b, "#run-off")
        self.answer(b)
        WebDriverWait(b, WAIT).until(lambda b: b.find_element(By.ID, "running").text == "作息表已停止")
        self.assertIn("warn", self.element("running").get_attribute("class"))
        self.assertIn("打铃状态=0", self.ini())
        self.tap(b, "#run-on")
        WebDriverWait(b, WAIT).until(lambda b: b.find_element(By.ID, "running").text == "作息表运行中")
        self.assertIn("打铃状态=1", self.ini())

        # A row edited and saved: sys.mdb changes.
        self.edit_row(b, 0, time="7:45:00")
        self.tap(b, "#timetable .save")
        self.saved(b)
        times = [t for t, _ in self.stored_rows()]
        self.assertTrue(any(t.startswith(("7:45", "07:45")) for t in times), times)

        # A text spoken twice.
        self.element("speak-text").send_keys("请同学们到操场集合")
        self.type_into(self.element("speak-count"), "2")
        self.element("speak-form").submit()
        self.assertEqual(self.toast(b, "已开始语音播报"), "ok")
        self.assertTrue(wait_until(lambda: "asked: speech x2: 请同学们到操场集合" in self.log()),
                        "the speech was not asked for")

        # An announcement chosen as a file, its upload cut off (the page says so in Chinese and
        # keeps it), uploaded again, then played twice.
        announcement = os.path.join(self.folder, "升旗音乐.mp3")
        self.element("recording-file").send_keys(announcement)
        network = {"offline": True, "latency": 0, "downloadThroughput": -1, "uploadThroughput": -1}
        b.execute_cdp_cmd("Network.enable", {})
        b.execute_cdp_cmd("Network.emulateNetworkConditions", network)
        try:
            self.tap(b, "#recording-upload")
            self.assertEqual(self.toast(b, "无法连接铃声系统，请检查网络。"), "error")
        finally:
            b.execute_cdp_cmd("Network.emulateNetworkConditions", dict(network, offline=False))
        retry = self.element("recording-retry")
        self.assertTrue(retry.is_displayed())
        WebDriverWait(b, WAIT).until(lambda b: retry.is_enabled())  # once the live status is back
        self.tap(b, retry)
        self.assertEqual(self.toast(b, "录音已上传"), "ok")
        self.assertFalse(retry.is_displayed())
        with open(announcement, "rb") as a, open(os.path.join(self.folder, "录音", "luying.mp3"), "rb") as r:
            self.assertEqual(a.read(), r.read())
        self.type_into(self.element("recording-count"), "2")
        self.element("recording-form").submit()
        self.assertEqual(self.toast(b, "已开始播放录音（2 次）"), "ok")
        WebDriverWait(b, WAIT).until(lambda b: b.find_element(By.ID, "playing").is_displayed())
        # The speech before may still show until the next status push replaces it.
        WebDriverWait(b, WAIT).until(lambda b: b.find_element(By.ID, "playing-kind").text == "录音")
        if SHOTS:  # the manual's pictures, with something playing
            WebDriverWait(b, WAIT).until(lambda b: b.find_element(By.ID, "progress").is_displayed())
            for size in SIZES:
                self.signed_in(b, size)
                b.execute_script("scrollTo(0, 0); document.getElementById('toasts').replaceChildren()")
                b.save_screenshot(os.path.join(SHOTS, "web-%s.png" % size))
            self.signed_in(b, "phone")

        # An announcement recorded from the microphone: the browser's own format is stored as
        # is, and the player takes it. WebM from a browser may not tell its length, so the
        # proof is what the status says plays now.
        self.tap(b, "#stop")
        self.assertTrue(wait_until(lambda: self.status(b)["nowPlaying"]["kind"] == "none"))
        record = self.element("record")
        self.assertTrue(record.is_displayed(), "no microphone on a secure page")
        self.tap(b, record)
        WebDriverWait(b, WAIT).until(lambda b: b.find_element(By.ID, "record-state").text == "正在录音…")
        time.sleep(2)  # two seconds of the fake microphone's tone
        # The file upload's "录音已上传" may still show: only this upload's may count.
        b.execute_script("document.getElementById('toasts').replaceChildren()")
        self.tap(b, record)
        self.toast(b, "录音已上传")
        with open(os.path.join(self.folder, "录音", "luying.mp3"), "rb") as r:
            recorded = r.read()
        self.assertTrue(recorded.startswith(b"\x1a\x45\xdf\xa3"), recorded[:16])  # chromium records WebM
        # A recording of a busy machine's fake microphone may hold only a moment of sound, over
        # before a status is read: the log's "sounding" line proves it was heard either way.
        def heard():
            return len(re.findall(r'sounding "[^"]*luying\.mp3"', self.log()))

        before = heard()
        self.element("recording-form").submit()
        self.assertTrue(
            wait_until(lambda: heard() > before or self.status(b)["nowPlaying"]["kind"] == "recording"),
            "the recorded announcement did not play")
        self.tap(b, "#stop")

        # A change by a remote command shows within a second.
        subprocess.run([os.path.join(self.folder, "qcring-remote"), "send", "12"], check=True, capture_output=True)
        started = time.monotonic()
        WebDriverWait(b, 3).until(lambda b: b.find_element(By.ID, "running").text == "作息表已停止")
        self.assertLess(time.monotonic() - started, 1.5)
        self.tap(b, "#run-on")
        WebDriverWait(b, WAIT).until(lambda b: b.find_element(By.ID, "running").text == "作息表运行中")

    def element(self, element_id):
        return self.browser.find_element(By.ID, element_id)

    def element_hidden(self, b, element_id):
        self.assertEqual(b.execute_script("return getComputedStyle(document.getElementById(arguments[0])).display",
                                          element_id), "none")

    def test_action_toasts(self):
        """Each action answers in words: success in green, a warning when it was done with a
        fault, refusals as errors, never the browser's own text."""
        cases = [  # button, the controller answers, toast (None: any), kind
            ("#bells button", True, "已打铃：上课", "ok"),
            ("#music", True, None, "error"),  # the starter folder has no music list
            ("#stop", True, "已停止播放", "ok"),
            ("#amp-on", True, "功放已打开", "ok"),
            ("#amp-off", True, "功放已关闭", "ok"),
            ("#bells button", False, None, "warn"),  # rung all the same
            ("#amp-on", False, None, "error"),
        ]
        b = self.browser
        for size in SIZES:
            self.signed_in(b, size)
            for selector, answers, text, kind in cases:
                with self.subTest(size=size, action=selector, answers=answers):
                    b.execute_script("document.getElementById('toasts').replaceChildren()")
                    self.controller.silent = not answers
                    try:
                        self.tap(b, selector)
                        shown = WebDriverWait(b, WAIT, 0.1).until(
                            lambda b: [said for k, said in self.toasts(b) if k == kind and said == (text or said)])
                    finally:
                        self.controller.silent = False
                    self.assertRegex(shown[0], "[\u4e00-\u9fff]")
                    self.assertNotIn("fetch", shown[0])
                    if kind != "error":
                        self.assertNotIn("error", [k for k, _ in self.toasts(b)])

    def test_conflicting_saves(self):
        """Two people edit the timetable: the stale save is refused and shown with what differs;
        重新载入 and 仍然保存 each do what they say; a table without edits follows the server."""
        a, b = self.browser, self.other
        # b's two new times and a's bell for the second row, different at each size, so that
        # each edit is a change
        rounds = {"phone": ("06:01:00", "06:02:00", "放学"), "pc": ("06:03:00", "06:04:00", "下课")}
        for size in SIZES:
            with self.subTest(size=size):
                self.signed_in(a, size)
                self.signed_in(b, size)
                first, second, final = rounds[size]

                # a edits; b saves another change meanwhile; a is told and its save refused.
                self.edit_row(a, 1, action="预备")
                self.assertTrue(self.css(a, "#timetable .draft").is_displayed())
                self.edit_row(b, 0, time=first)
                self.tap(b, "#timetable .save")
                self.saved(b)
                WebDriverWait(a, WAIT).until(
                    lambda a: "服务器上的表格已被修改" in self.css(a, "#timetable .draft").text)
                self.tap(a, "#timetable .save")
                panel = WebDriverWait(a, WAIT).until(lambda a: self.css(a, "#timetable .conflict"))
                WebDriverWait(a, WAIT).until(lambda a: panel.is_displayed())
                self.assertIn("表格已被其他人修改", panel.text)
                differences = [li.text for li in panel.find_elements(By.CSS_SELECTOR, ".differences li")]
                self.assertTrue(any(d.startswith("删除：%s" % first) for d in differences), differences)
                self.assertTrue(any(d.startswith("修改：") and d.endswith("预备 周一二三四五") for d in differences),
                                differences)

                # 重新载入: a's edit is gone, b's change is there.
                self.tap(a, "#timetable .conflict .reload")
                WebDriverWait(a, WAIT).until(lambda a: self.row_values(a) == self.row_values(b))
                self.assertFalse(self.css(a, "#timetable .draft").is_displayed())
                self.assertFalse(panel.is_displayed())

                # Again, and 仍然保存: a's table is stored, and b, without edits, follows it.
                self.edit_row(a, 1, action=final)
                self.edit_row(b, 0, time=second)
                self.tap(b, "#timetable .save")
                self.saved(b)
                self.tap(a, "#timetable .save")
                WebDriverWait(a, WAIT).until(lambda a: panel.is_displayed())
                self.tap(a, "#timetable .conflict .overwrite")
                self.saved(a)
                stored = self.stored_rows()
                self.assertIn(("08:00:00", final), [(t.zfill(8), action) for t, action in stored])
                self.assertFalse(any(t.startswith(second) for t, _ in stored), stored)
                WebDriverWait(b, WAIT).until(lambda b: self.row_values(b) == self.row_values(a))

    def test_row_warnings(self):
        """A row that would not ring says why as it is typed; the server names a missing bell
        again once the table is saved."""
        missing = "该行不会响：铃声“下客”不存在"
        cases = [  # time, bell, what the row says
            ("8：40", "下课", ""),  # full-width, as a Chinese input method types it
            ("25:00", "下课", "时间应写成 时:分:秒，例如 08:40:00"),
            ("08:40:00", "", "请填写铃声"),
            ("08:40:00", "天气预报", ""),
            ("08:40:00", "下客", missing),
        ]
        b = self.browser
        for size in SIZES:
            self.signed_in(b, size)
            for time_text, bell, expected in cases:
                with self.subTest(size=size, time=time_text, bell=bell):
                    entry = self.edit_row(b, 2, time=time_text, action=bell)
                    warning = entry.find_element(By.CSS_SELECTOR, ".row-warning")
                    self.assertEqual(warning.get_attribute("textContent"), expected)
                    self.assertEqual(warning.is_displayed(), bool(expected))
            with self.subTest(size=size, saved=True):
                self.tap(b, "#timetable .save")
                self.saved(b)
                self.assertTrue(any(kind == "warn" and "行不会响" in text for kind, text in self.toasts(b)),
                                self.toasts(b))
                warned = WebDriverWait(b, WAIT).until(lambda b: [
                    e for e in self.entries(b, "timetable")
                    if e.find_element(By.CSS_SELECTOR, ".row-warning").text == missing])
                self.assertEqual(len(warned), 1)
                self.type_into(warned[0].find_element(By.CSS_SELECTOR, "input.bell"), "下课")
                self.tap(b, "#timetable .save")
                self.saved(b)

    def test_plain_http_has_no_microphone(self):
        """Opened over plain HTTP at the machine's own address, the page offers no recording
        from the microphone, only the note why."""
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            try:
                s.connect(("192.0.2.1", 9))  # sends nothing; the route names this machine's address
                address = s.getsockname()[0]
            except OSError:
                address = "127.0.0.1"
        if address.startswith("127."):
            self.skipTest("this machine has no address besides loopback")
        b = self.other
        self.signed_in(b, "phone", "http://%s:%d/" % (address, self.qcring.port))
        self.assertFalse(b.execute_script("return isSecureContext"))
        self.assertFalse(self.css(b, "#record").is_displayed())
        self.assertTrue(self.css(b, "#microphone-note").is_displayed())

    def test_stale_connection(self):
        """A frozen qcring: the page says so within 3 s and takes no orders; it recovers by itself."""
        b = self.browser
        for size in SIZES:
            with self.subTest(size=size):
                self.signed_in(b, size)
                self.qcring.process.send_signal(signal.SIGSTOP)
                try:
                    WebDriverWait(b, 6, 0.1).until(lambda b: b.find_element(By.ID, "stale").is_displayed())
                    self.assertIn("与铃声系统的连接已断开", self.element("stale").text)
                    self.assertIn("最后更新：%s" % self.element("clock").text, self.element("stale").text)
                    for selector in ("#music", "#bells button", "#run-off", "#timetable .save", "#volume"):
                        self.assertFalse(self.css(b, selector).is_enabled(), selector)
                    self.assertTrue(self.css(b, "#timetable .add").is_enabled())
                finally:
                    self.qcring.process.send_signal(signal.SIGCONT)
                WebDriverWait(b, WAIT).until(lambda b: not b.find_element(By.ID, "stale").is_displayed())
                self.assertTrue(self.css(b, "#music").is_enabled())

    def test_edit_survives_restart_and_login(self):
        """An unsaved row is kept by the browser through a reload of the page, a restart of
        qcring and a new login, until it is saved."""
        b = self.browser
        self.signed_in(b, "phone")
        self.edit_row(b, 3, time="05:55:00")
        # Leaving asks first (webdriver itself answers that question when it navigates).
        self.assertTrue(b.execute_script(
            "const leaving = new Event('beforeunload', { cancelable: true });"
            "dispatchEvent(leaving); return leaving.defaultPrevented"))
        b.refresh()
        WebDriverWait(b, WAIT).until(lambda b: self.entries(b, "timetable"))
        self.assertEqual(self.row_values(b)[3][0], "05:55:00")

        self.qcring.stop()
        self.qcring.start()
        WebDriverWait(b, 30).until(lambda b: b.find_element(By.ID, "login").is_displayed())
        self.assertIn("重新登录", self.element("login-error").text)
        self.assertEqual(self.entries(b, "timetable"), [])
        self.signed_in(b, "phone")
        draft = self.css(b, "#timetable .draft")
        self.assertTrue(draft.is_displayed())
        self.assertIn("有未保存的修改", draft.text)
        self.assertEqual(self.row_values(b)[3][0], "05:55:00")
        self.tap(b, "#timetable .save")
        self.saved(b)
        self.assertIn("05:55:00", [t for t, _ in self.stored_rows()])

    def test_records_survive_a_restart(self):
        """Today's records are read back from records.db after a restart: the page lists the
        rows it listed before (a row due meanwhile may follow them)."""
        b = self.browser
        self.signed_in(b, "pc")
        count = len(self.record_rows(b))
        bell = WebDriverWait(b, WAIT).until(
            lambda b: next((x for x in b.find_elements(By.CSS_SELECTOR, "#bells button") if x.text == "上课"), None))
        self.tap(b, bell)
        self.toast(b, "已打铃：上课")
        before = WebDriverWait(b, 20).until(lambda b: (lambda rows: len(rows) > count and rows)(self.record_rows(b)))
        today = self.status(b)["time"][:10]

        def stored():
            with sqlite3.connect(os.path.join(self.folder, "records.db")) as db:
                return db.execute("select count(*) from records where due >= ? and "
                                  "(no_sound is null or no_sound not like 'unfinished%')", (today,)).fetchone()[0]

        self.assertTrue(wait_until(lambda: stored() == len(before)), (stored(), before))
        self.restart()
        self.signed_in(b, "pc")
        self.assertTrue(wait_until(lambda: self.record_rows(b)[:len(before)] == before), (self.record_rows(b), before))

    def test_a_row_left_out_is_shown_where_it_stands(self):
        """A row of sys.mdb whose time is NULL (a hand edit) is in the page's table where it
        stands, saying why it does not ring; with a time typed in, the page takes it and the save
        stores it."""
        def run(sql):
            with sqlite3.connect(os.path.join(self.folder, "sys.mdb")) as db:
                db.execute(sql)

        try:
            self.restart(lambda: run("insert into lin(时间, 铃声, 周一, 周二, 周三, 周四, 周五, 周六, 周日) "
                                     "values (NULL, '坏行', '是', '是', '是', '是', '是', '否', '否')"))
            b = self.browser
            self.signed_in(b, "pc")
            self.assertEqual(self.row_values(b)[0], ["", "坏行"])
            warning = self.entries(b, "timetable")[0].find_element(By.CSS_SELECTOR, ".row-warning")
            self.assertIn("时间 NULL 无法读取", warning.text)
            entry = self.edit_row(b, 0, time="06:30:00")
            # Only the bell's own warning is left: 坏行 is no bell of this folder.
            self.assertEqual(entry.find_element(By.CSS_SELECTOR, ".row-warning").get_attribute("textContent"),
                             "该行不会响：铃声“坏行”不存在")
            self.tap(b, "#timetable .save")
            self.saved(b)
            self.assertIn(("06:30:00", "坏行"), self.stored_rows())
        finally:
            self.restart(lambda: run("delete from lin where 铃声 = '坏行'"))

    def test_hidden_before_login_and_after_logout(self):
        """The console and its data are gone after logout, and nothing is asked of the server
        behind the login form."""
        b = self.other
        for size in SIZES:
            with self.subTest(size=size):
                self.signed_in(b, size)
                self.tap(b, "#logout")
                WebDriverWait(b, WAIT).until(lambda b: b.find_element(By.ID, "login").is_displayed())
                self.element_hidden(b, "console")
                for selector in ("#timetable .entries", "#calendar .entries", "#log", "#bells", "#next"):
                    self.assertEqual(self.css(b, selector).get_property("childElementCount"), 0, selector)
                self.assertEqual(b.find_element(By.ID, "clock").get_attribute("textContent"), "--")
                b.get(self.url)
                WebDriverWait(b, WAIT).until(lambda b: b.find_element(By.ID, "login").is_displayed())
                self.element_hidden(b, "console")
        b.execute_script("performance.clearResourceTimings()")
        time.sleep(3)  # the window in which a retry or a poll would have shown
        self.assertEqual(b.execute_script("return performance.getEntriesByType('resource').length"), 0)

    def get_timetable(self, b):
        """The timetable's rows as the API lists them, as the page would save them."""
        rows = b.execute_async_script(
            "const done = arguments[0]; fetch('/api/timetable').then((r) => r.json()).then(done);")
        return [{"time": r["time"], "action": r["action"], "days": r["days"]} for r in rows]

    def put_timetable(self, b, rows):
        """Saves `rows` over whatever the timetable holds now."""
        status = b.execute_async_script(
            "const [rows, done] = arguments; fetch('/api/timetable').then((r) => fetch('/api/timetable', {"
            "method: 'PUT', headers: {'Content-Type': 'application/json', 'If-Match': r.headers.get('ETag')},"
            "body: JSON.stringify(rows)})).then((r) => done(r.status));", rows)
        self.assertEqual(status, 200)

    def record_rows(self, b):
        """Today's records as shown: the cells of each row, oldest first."""
        return b.execute_script("return [...document.querySelectorAll('#records-list tr')]"
                                ".map((r) => [...r.cells].map((c) => c.textContent))")

    def test_records_and_health(self):
        """A bell rung from the page shows in the records with its outcome (a name that looks
        like markup as written); another day and back; the CSV link downloads the month with
        the session; the health card shows what the status says, at both sizes."""
        b = self.browser
        self.signed_in(b, "pc")
        # Every record of today is shown, as many as the status counts.
        self.assertTrue(wait_until(lambda: len(self.record_rows(b)) == self.status(b)["recordsToday"]),
                        (self.record_rows(b), self.status(b)["recordsToday"]))
        before = len(self.record_rows(b))
        bell = WebDriverWait(b, WAIT).until(
            lambda b: next((x for x in b.find_elements(By.CSS_SELECTOR, "#bells button") if x.text == "上课"), None))
        self.tap(b, bell)
        self.toast(b, "已打铃：上课")
        rows = WebDriverWait(b, 20).until(lambda b: (lambda rows: len(rows) > before and rows)(self.record_rows(b)))
        self.assertEqual(rows[-1][2], "上课", rows)
        self.assertIn(rows[-1][5], ("已响", "迟响", "未响"), rows)
        self.assertEqual(rows[-1][1], "网页 127.0.0.1", rows)  # stored as "web 127.0.0.1"
        self.assertRegex(rows[-1][0], r"^\d\d:\d\d:\d\d$")
        self.assertIn(rows[-1][3], ("已应答", "无应答", "未开关"), rows)

        markup = "<b>粗"
        shutil.copy(os.path.join(self.folder, "铃声", "上课.mp3"), os.path.join(self.folder, "铃声", markup + ".mp3"))
        try:
            answer = b.execute_async_script(
                "const done = arguments[1]; fetch('/api/bell', {method: 'POST', headers: {'Content-Type': "
                "'application/json'}, body: JSON.stringify({name: arguments[0]})}).then((r) => done(r.status));", markup)
            self.assertEqual(answer, 200)
            WebDriverWait(b, 20).until(lambda b: self.record_rows(b)[-1][2] == markup)
        finally:
            os.remove(os.path.join(self.folder, "铃声", markup + ".mp3"))
        self.assertEqual(b.find_elements(By.CSS_SELECTOR, "#records b"), [])

        # An ordinary day says what the desktop says, not the make-up day's 今天按周X打铃.
        status = self.status(b)
        if status["calendar"] is None:
            self.assertEqual(self.element("day").text, "周%s打铃" % "日一二三四五六"[status["weekday"]])

        # Another day: none of today's rows; back to today.
        today = self.status(b)["time"][:10]
        b.execute_script("const d = document.getElementById('records-date'); d.value = '2020-01-01';"
                         "d.dispatchEvent(new Event('change'))")
        WebDriverWait(b, WAIT).until(lambda b: self.element("records-empty").is_displayed())
        self.assertEqual(self.record_rows(b), [])
        self.assertEqual(self.element("records-title").text, "打铃记录 2020-01-01")
        self.tap(b, "#records-today")
        WebDriverWait(b, WAIT).until(lambda b: len(self.record_rows(b)) > before + 1)
        self.assertEqual(self.element("records-title").text, "今日打铃记录")
        self.assertEqual(self.element("records-date").get_attribute("value"), today)

        # The CSV of this month, through the page's own link and the session's cookie.
        link = self.element("csv-link").get_attribute("href")
        self.assertRegex(link, r"/api/records\.csv\?from=%s-01&to=%s-\d\d$" % (today[:7], today[:7]))
        status, head, text = b.execute_async_script(
            "const done = arguments[1]; fetch(arguments[0]).then(async (r) => {"
            "const bytes = new Uint8Array(await r.arrayBuffer());"
            "done([r.status, [...bytes.slice(0, 3)], new TextDecoder().decode(bytes)]); });", link)
        self.assertEqual(status, 200, text)
        self.assertEqual(head, [0xEF, 0xBB, 0xBF])  # the byte order mark a spreadsheet reads
        self.assertIn("上课", text)
        self.assertIn(markup, text)

        def health_shown(b):
            return (self.element("health-ok").is_displayed(),
                    [(li.get_attribute("class"), li.text) for li in b.find_elements(By.CSS_SELECTOR, "#health-items li")])

        def health_expected(status):
            items = [i for i in status["health"]["items"] if i["level"] != "ok"]
            items.sort(key=lambda i: i["level"] != "problem")
            return (status["health"]["ok"], [("health-" + i["level"], "%s：%s" % (i["title"], i["text"])) for i in items])

        for size in SIZES:
            with self.subTest(size=size):
                self.signed_in(b, size)
                self.assertTrue(wait_until(lambda: health_shown(b) == health_expected(self.status(b))),
                                (health_shown(b), self.status(b)["health"]))
                shown, items = health_shown(b)
                self.assertTrue(shown or items)
                if shown:
                    self.assertEqual(self.element("health-ok").text, "运行正常")
                # A table on the PC, a card per record on the phone; never wider than the screen.
                self.assertEqual(self.css(b, "#records thead").is_displayed(), size == "pc")
                self.assertLessEqual(b.execute_script("return document.documentElement.scrollWidth"), SIZES[size][0])

    def test_drill_from_the_page_shows_red_on_every_console(self):
        """A drill started from one browser (two taps) shows red on another within a second,
        with its end button, and its end there ends it everywhere."""
        a, b = self.browser, self.other
        self.signed_in(a, "pc")
        self.signed_in(b, "phone")
        self.addCleanup(lambda: a.execute_script("fetch('/api/emergency/end', { method: 'POST' })"))
        WebDriverWait(a, WAIT).until(
            lambda a: "防空警报" in [o.text for o in a.find_elements(By.CSS_SELECTOR, "#emergency-sound option")])
        a.execute_script("document.querySelector('input[name=\"emergency-mode\"][value=\"drill\"]').click()")
        a.execute_script("document.getElementById('emergency-sound').value = '防空警报'")
        # Clicked as a finger would, but from a script: the sticky header may lie over the card.
        a.execute_script("document.getElementById('emergency-arm').click()")
        confirm = a.find_element(By.ID, "emergency-confirm")
        WebDriverWait(a, WAIT).until(lambda a: confirm.is_displayed())
        a.execute_script("document.getElementById('emergency-confirm').click()")
        WebDriverWait(b, WAIT).until(lambda b: b.find_element(By.ID, "emergency-running").is_displayed())
        self.assertIn("演练进行中：防空警报", b.find_element(By.ID, "emergency-text").text)
        self.assertEqual(b.find_element(By.ID, "emergency-end").text, "结束演练")
        self.assertTrue(b.execute_script("return document.body.classList.contains('emergency')"))
        self.assertFalse(b.find_element(By.ID, "emergency").is_displayed())
        self.assertIn("drill started by web 127.0.0.1 with 防空警报", self.log())
        self.assertIn("，网页 127.0.0.1）", b.find_element(By.ID, "emergency-text").text)
        # What plays is the drill's sound, not a recording (it plays on the recording's player).
        WebDriverWait(b, WAIT).until(lambda b: b.find_element(By.ID, "playing").is_displayed())
        self.assertEqual(b.find_element(By.ID, "playing-kind").text, "演练")
        self.assertEqual(b.find_element(By.ID, "playing-title").text, "防空警报")
        if SHOTS:  # the manual's picture of a console while a drill runs
            b.execute_script("scrollTo(0, 0); document.getElementById('toasts').replaceChildren()")
            b.save_screenshot(os.path.join(SHOTS, "web-drill.png"))

        # A row due while it runs is skipped; its record says so in words, not "emergency broadcast".
        self.addCleanup(self.put_timetable, a, self.get_timetable(a))
        due = datetime.strptime(self.status(a)["time"], "%Y-%m-%d %H:%M:%S") + timedelta(seconds=6)
        self.put_timetable(a, self.get_timetable(a) + [{"time": due.strftime("%H:%M:%S"), "action": "上课",
                                                          "days": [True] * 7}])
        skipped = WebDriverWait(a, 30).until(lambda a: next(
            (r for r in self.record_rows(a) if r[0] == due.strftime("%H:%M:%S") and r[2] == "上课"), None))
        self.assertRegex(skipped[1], r"^作息表第 \d+ 行$")
        self.assertEqual(skipped[4], "紧急广播或演练进行中", skipped)
        self.assertEqual(skipped[5], "跳过", skipped)

        b.find_element(By.ID, "emergency-end").click()
        WebDriverWait(a, WAIT).until(lambda a: not a.find_element(By.ID, "emergency-running").is_displayed())
        WebDriverWait(b, WAIT).until(lambda b: b.find_element(By.ID, "emergency").is_displayed())
        self.assertIn("drill ended", self.log())

    def test_phone_layout(self):
        """Everything a finger hits is at least 40 px; the header stays small; nothing is wider
        than the phone."""
        b = self.browser
        self.signed_in(b, "phone")
        self.tap(b, "#calendar .add")
        self.tap(b, "#stations .add")
        too_small = b.execute_script("""
            return [...document.querySelectorAll('#console button, #console input, #console select')]
              .filter((e) => e.getClientRects().length && getComputedStyle(e).visibility !== 'hidden')
              .map((e) => [e.id || e.className || e.type || e.tagName, e.getBoundingClientRect()])
              .filter(([, r]) => r.width < 40 || r.height < 40)
              .map(([name, r]) => `${name} ${Math.round(r.width)}x${Math.round(r.height)}`);""")
        self.assertEqual(too_small, [])
        self.assertLessEqual(self.element("top").size["height"], 100)
        self.assertRegex(self.element("volume-value").text, r"^\d+$")
        self.assertEqual(self.css(b, "#calendar .entries .entry:last-child input.date").get_attribute("value"),
                         self.status(b)["time"][:10])
        for width in (390, 360):
            self.resize(b, width, 800)
            self.assertLessEqual(b.execute_script("return document.documentElement.scrollWidth"), width)
        # 删除 asks; the draft goes with the one row that made it.
        added = self.entries(b, "stations")[-1]
        self.tap(b, added.find_element(By.CSS_SELECTOR, ".remove"))
        self.answer(b, accept=False)
        self.assertIn(added, self.entries(b, "stations"))
        self.tap(b, added.find_element(By.CSS_SELECTOR, ".remove"))
        self.answer(b)
        self.assertNotIn(added, self.entries(b, "stations"))
        self.assertFalse(self.css(b, "#stations .draft").is_displayed())
        # 放弃修改 asks too.
        self.tap(b, "#calendar .draft .discard")
        self.answer(b)
        WebDriverWait(b, WAIT).until(lambda b: not self.css(b, "#calendar .draft").is_displayed())


if __name__ == "__main__":
    started = time.monotonic()
    outcome = unittest.main(argv=[sys.argv[0]], verbosity=2, exit=False).result
    print("ran in %.0f s" % (time.monotonic() - started))
    sys.exit(0 if outcome.wasSuccessful() else 1)
