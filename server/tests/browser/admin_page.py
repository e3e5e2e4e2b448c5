#!/usr/bin/python3
"""The platform's administration page in a real browser (Debian's chromium
through chromium-driver): a vehicle added, changed and removed, a fence made
from a typed centre and radius, hostile names shown as text, a post from
another site refused. Starts the server and the browser and stops both.

Usage: admin_page.py SERVER_EXE DEMO_SEED
Exits 77 (skipped) when chromium, chromium-driver or python3-selenium is missing.
"""
import http.server
import json
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest
import urllib.request

SKIPPED = 77
try:
    from selenium import webdriver
    from selenium.common.exceptions import StaleElementReferenceException, TimeoutException
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support import expected_conditions
    from selenium.webdriver.support.ui import Select, WebDriverWait
except ImportError:
    print("python3-selenium is not installed")
    sys.exit(SKIPPED)

SERVER_EXE, SEED = sys.argv[1], sys.argv[2]
PAGE = "/dozuvozedu/trackweb/jsp/PlatformAdmin.jsp"
# Markup that would run if it were ever taken as HTML.
HOSTILE_TYPE = "<img src=x onerror=pwned=1>"
HOSTILE_PLATE = "<b>京Z'1\"</b>"


class Server:
    def __init__(self, folder):
        self.process = subprocess.Popen(
            [SERVER_EXE, "--db", folder + "/autopool.db", "--seed", SEED, "--listen", "127.0.0.1",
             "--port", "0", "--feed-port", "0"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = self.process.stdout.readline()
        if not line.startswith("listening on "):
            self.stop()
            raise RuntimeError("server did not start: " + line)
        self.base = "http://" + line.split()[-1]

    def stop(self):
        self.process.terminate()
        self.process.wait()

    def action(self, name, body, session=None):
        request = urllib.request.Request(self.base + "/bps/" + name, json.dumps(body).encode(),
                                         {"Content-Type": "text/html"})
        if session:
            request.add_header("Cookie", session)
        with urllib.request.urlopen(request) as reply:
            return json.loads(reply.read()), reply.headers.get("Set-Cookie", "")

    def reference_lists(self):
        """What the client's application form is offered, as an applicant sees it."""
        login, cookie = self.action("login", {"name": "zhangsan", "passWord": "zhangsan123"})
        lists, _ = self.action("findPublic", {"findContent": "carType", "gpsid": login["gpsid"]},
                               cookie.split(";")[0])
        return lists[0]["name"]

    def map_data(self):
        with urllib.request.urlopen(self.base + "/dozuvozedu/trackweb/jsp/MapData.jsp"
                                    "?uName=zhangsan&uPass=gps2015&uType=100") as reply:
            return json.loads(reply.read())


class Attacker(http.server.BaseHTTPRequestHandler):
    """Another site on the same machine: its page posts to the administration page's requests."""
    target = ""
    timeout = 10  # a connection the browser opens ahead and never uses ends

    def do_GET(self):
        page = ("<!DOCTYPE html><html><body><form id='f' method='post' enctype='text/plain' action='"
                + self.target + "'><input name='{\"list\":\"carTypes\",\"item\":{\"id\":0,\"name\":\"伪造\",\"x\":\""
                + "' value='\"}}'></form><script>document.getElementById('f').submit();</script></body></html>")
        data = page.encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def log_message(self, *args):
        pass


class AdminPageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="autopool-browser-")
        cls.server = Server(cls.folder)
        options = webdriver.ChromeOptions()
        for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=1400,1000",
                         "--disable-dev-shm-usage", "--user-data-dir=" + cls.folder + "/browser"):
            options.add_argument(argument)
        options.binary_location = shutil.which("chromium")
        try:
            cls.browser = webdriver.Chrome(service=Service(shutil.which("chromedriver")), options=options)
        except Exception:
            cls.server.stop()
            raise
        # The lists are drawn anew after every change: a row may go stale between two looks.
        cls.wait = WebDriverWait(cls.browser, 20, ignored_exceptions=[StaleElementReferenceException])

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        cls.server.stop()
        shutil.rmtree(cls.folder, ignore_errors=True)

    # Helpers: the page as a user drives it.
    def open_page(self):
        self.browser.get(self.server.base + PAGE + "?uName=admin&uPass=gps2015&uType=admin")
        self.wait.until(lambda b: b.find_elements(By.CSS_SELECTOR, "#list-vehicles tbody tr"))

    def tab(self, key):
        self.browser.find_element(By.ID, "tab-" + key).click()

    def type_into(self, element_id, text):
        field = self.browser.find_element(By.ID, element_id)
        field.clear()
        field.send_keys(text)

    def set_value(self, element_id, value):
        """For what keys cannot type alike everywhere (dates) or past a field's limit."""
        self.browser.execute_script("arguments[0].value = arguments[1];",
                                    self.browser.find_element(By.ID, element_id), value)

    def status_after(self, click_id):
        status = self.browser.find_element(By.ID, "status")
        self.browser.execute_script("arguments[0].textContent = ''; arguments[0].className = '';", status)
        self.browser.find_element(By.ID, click_id).click()
        self.wait.until(lambda b: status.text)
        return status.text, status.get_attribute("class")

    def row(self, key, first_cell):
        for tr in self.browser.find_elements(By.CSS_SELECTOR, "#list-" + key + " tbody tr"):
            cells = tr.find_elements(By.TAG_NAME, "td")
            if cells and cells[0].get_attribute("textContent") == first_cell:
                return tr
        return None

    def wait_row(self, key, first_cell, present=True):
        try:
            self.wait.until(lambda b: (self.row(key, first_cell) is not None) == present)
        except TimeoutException:
            self.fail("%s %s in %s" % (first_cell, "not shown" if present else "still shown", key))
        return self.row(key, first_cell)

    def texts(self, row):
        return [td.get_attribute("textContent") for td in row.find_elements(By.TAG_NAME, "td")]

    def row_texts(self, key, first_cell):
        return self.wait.until(lambda b: self.texts(self.wait_row(key, first_cell)))

    def click_in_row(self, key, first_cell, button):
        def clicked(_):
            self.wait_row(key, first_cell).find_element(By.CSS_SELECTOR, "button." + button).click()
            return True
        self.wait.until(clicked)

    # The tests.
    def test_a_vehicle_is_added_changed_and_removed_with_hostile_names_as_text(self):
        self.open_page()
        self.assertNotIn("uPass", self.browser.current_url, "the password leaves the address")

        self.tab("carTypes")
        self.type_into("carTypes-name", HOSTILE_TYPE)
        text, kind = self.status_after("save-carTypes")
        self.assertEqual(kind, "ok", text)
        self.wait_row("carTypes", HOSTILE_TYPE)
        self.assertIn(HOSTILE_TYPE, self.server.reference_lists())

        self.tab("vehicles")
        self.type_into("vehicles-plate", HOSTILE_PLATE)
        Select(self.browser.find_element(By.ID, "vehicles-carType")).select_by_visible_text(HOSTILE_TYPE)
        self.type_into("vehicles-seats", "7")
        self.set_value("vehicles-purchaseDate", "2024-03-15")
        self.type_into("vehicles-device", "z-1")
        text, kind = self.status_after("save-vehicles")
        self.assertEqual(kind, "ok", text)
        cells = self.row_texts("vehicles", HOSTILE_PLATE)
        self.assertEqual(cells[:4], [HOSTILE_PLATE, HOSTILE_TYPE, "7", "2024-03-15"])
        self.assertEqual(self.browser.find_elements(By.CSS_SELECTOR, "#list-vehicles b, #lists img"), [])

        # Changed: out of service.
        self.click_in_row("vehicles", HOSTILE_PLATE, "edit")
        self.assertEqual(self.browser.find_element(By.ID, "vehicles-plate").get_attribute("value"), HOSTILE_PLATE)
        self.type_into("vehicles-seats", "9")
        Select(self.browser.find_element(By.ID, "vehicles-inService")).select_by_visible_text("停用")
        text, kind = self.status_after("save-vehicles")
        self.assertEqual(kind, "ok", text)
        self.wait.until(lambda b: self.row_texts("vehicles", HOSTILE_PLATE)[2] == "9")
        self.assertIn("停用", self.row_texts("vehicles", HOSTILE_PLATE))

        # What the server refuses is said on the page, as text.
        self.browser.find_element(By.ID, "new-vehicles").click()
        self.set_value("vehicles-plate", "京" + "长" * 29)
        text, kind = self.status_after("save-vehicles")
        self.assertEqual((text, kind), ("车牌号过长（最多 20 个字）", "error"))

        # Removed: a vehicle without history goes.
        self.click_in_row("vehicles", HOSTILE_PLATE, "remove")
        self.wait.until(expected_conditions.alert_is_present()).accept()
        self.wait_row("vehicles", HOSTILE_PLATE, present=False)
        self.assertIn("已删除", self.browser.find_element(By.ID, "status").text)

        # A car type in use is not removed, and the page says what uses it.
        self.tab("carTypes")
        self.click_in_row("carTypes", "轿车", "remove")
        self.wait.until(expected_conditions.alert_is_present()).accept()
        self.wait.until(lambda b: "正被车辆" in b.find_element(By.ID, "status").text)
        self.assertEqual(self.browser.execute_script("return window.pwned === undefined"), True)

    def test_a_fence_is_made_from_a_typed_centre_and_radius(self):
        self.open_page()
        self.tab("fences")
        name = "测试<i>范围</i> 🚗"
        self.type_into("fences-name", name)
        self.type_into("fences-lat", "39.95")
        self.type_into("fences-lon", "116.5")
        self.type_into("fences-radius", "1500")
        # The circle being edited is drawn as typed.
        self.wait.until(lambda b: b.find_elements(By.CSS_SELECTOR, ".handle.centre"))
        text, kind = self.status_after("save-fences")
        self.assertEqual(kind, "ok", text)
        cells = self.row_texts("fences", name)
        self.assertEqual(cells[1:4], ["39.950000", "116.500000", "1500"])
        labels = [e.get_attribute("textContent") for e in self.browser.find_elements(By.CSS_SELECTOR, ".place-label")]
        self.assertIn(name, labels)
        fence = [f for f in self.server.map_data()["fences"] if f["name"] == name]
        self.assertEqual([(f["lat"], f["lon"], f["radius"]) for f in fence], [(39.95, 116.5, 1500.0)])

        # A click on the map puts the centre there.
        self.browser.find_element(By.ID, "new-fences").click()
        self.browser.find_element(By.ID, "map").click()
        self.wait.until(lambda b: b.find_element(By.ID, "fences-lat").get_attribute("value"))
        self.assertEqual(self.browser.find_element(By.ID, "fences-radius").get_attribute("value"), "1000")

        # A fence a rule uses stays, and the page says which rule.
        self.click_in_row("fences", "市区范围", "remove")
        self.wait.until(expected_conditions.alert_is_present()).accept()
        self.wait.until(lambda b: "正被规则“工作日市区行驶”使用" in b.find_element(By.ID, "status").text)

    def test_a_post_from_another_site_is_refused(self):
        self.open_page()  # the browser holds a live session of the page
        before = self.server.reference_lists()
        Attacker.target = self.server.base + "/dozuvozedu/trackweb/admin/api/save"
        # Threads: the browser opens connections ahead that hold a lone handler.
        site = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Attacker)
        site.daemon_threads = True
        thread = threading.Thread(target=site.serve_forever)
        thread.start()
        try:
            self.browser.get("http://127.0.0.1:%d/" % site.server_address[1])
            self.wait.until(lambda b: "backState" in b.find_element(By.TAG_NAME, "body").text)
            reply = json.loads(self.browser.find_element(By.TAG_NAME, "body").text)
        finally:
            site.shutdown()
            thread.join()
            site.server_close()
        self.assertEqual(reply, {"backState": False, "result": "页面已过期，请刷新页面后重试"})
        self.assertEqual(self.server.reference_lists(), before)


if __name__ == "__main__":
    if not shutil.which("chromium") or not shutil.which("chromedriver"):
        print("chromium or chromium-driver is not installed")
        sys.exit(SKIPPED)
    result = unittest.main(argv=[sys.argv[0], "-v"], exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)
