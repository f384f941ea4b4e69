#!/usr/bin/python3
"""Saves a domain's log levels on its log page with headless Chromium.

Usage: browser_domain_log.py PROFILE_DIR BASE_URL ACCOUNT PASSWORD
Logs in as the domain administrator ACCOUNT, opens dom_log.htm from the
start page, sets "general" and "webserver" to 9 and "length" to 100 and
clicks Save. Prints "before " and the number of session removals the
domain's log showed before, "general shown " and the input's value as the
page answered; then logs in once more by plain HTTP and leaves that session
to expire, opening the page again each second (which keeps the browser's
own session) until the domain's log shows a session's removal or 60 s have
passed, and prints "log " and each paragraph of the domain's log.
"""
import http.cookiejar
import os
import sys
import time
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "web",
                                "browser"))
import page_browser  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402

profile, base, account, password = sys.argv[1:5]
driver = page_browser.start(profile)
try:
    page_browser.log_in(driver, base, account, password)
    driver.find_element(By.CSS_SELECTOR, "a[href='dom_log.htm']").click()
    removals = [p for p in driver.find_elements(By.CSS_SELECTOR, "#domain_log p.logText")
                if "Remove http session" in p.get_attribute("textContent")]
    print("before", len(removals), flush=True)
    for name, value in (("general", "9"), ("webserver", "9"), ("length", "100")):
        field = driver.find_element(By.NAME, name)
        field.clear()
        field.send_keys(value)
    field = driver.find_element(By.NAME, "general")
    driver.find_element(By.NAME, "domain_log_level").click()
    page_browser.gone(driver, field)
    print("general shown", driver.find_element(By.NAME, "general").get_attribute("value"),
          flush=True)
    opener = urllib.request.build_opener(
        urllib.request.HTTPCookieProcessor(http.cookiejar.CookieJar()))
    opener.open(base + "/login.htm", timeout=20).read()
    form = urllib.parse.urlencode({"login": "1", "login_account": account,
                                   "login_password": password}).encode()
    opener.open(base + "/login.htm", form, timeout=20).read()
    end = time.time() + 60
    while True:
        driver.get(base + "/dom_log.htm")
        lines = [p.get_attribute("textContent")
                 for p in driver.find_elements(By.CSS_SELECTOR, "#domain_log p.logText")]
        if any("Remove http session" in line for line in lines) or time.time() > end:
            break
        time.sleep(1)
    for line in lines:
        print("log", line, flush=True)
except Exception as error:  # noqa: BLE001
    print("failed", type(error).__name__, str(error)[:300], driver.current_url)
    print(driver.page_source[:600])
finally:
    driver.quit()
