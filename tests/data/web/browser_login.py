#!/usr/bin/python3
"""Logs in as 100 on the log-in page with headless Chromium, then logs out.

Usage: browser_login.py BASE_URL USER_DATA_DIR
Prints one line per step: whether the log-in page came with its style sheet
and script and without console errors, the path the browser landed on after
the log-in,
whether the session cookie is 20 characters of [0-9a-z], the path after the
log-out and whether a start page then shows the log-in page.
"""
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "web", "browser"))
import page_browser  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402

base, profile = sys.argv[1], sys.argv[2]
driver = page_browser.start(profile)


def path_when(ending, seconds=10):
    return page_browser.path_when(driver, ending, seconds)


try:
    driver.get(base + "/login.htm")
    # The page's own style sheet and script reach a browser that has no
    # session yet (served as a page they would be dropped with an error).
    styled = driver.execute_script(
        "var s = document.styleSheets[0]; return !!s && s.cssRules.length > 0;")
    scripted = driver.execute_script("return typeof vantrel_queue_monitor === 'function';")
    errors = page_browser.console_errors(driver)
    print("login page", "styled" if styled else "unstyled", "scripted" if scripted else "no script",
          "console " + " | ".join(errors) if errors else "quiet")
    driver.find_element(By.NAME, "login_account").send_keys("100")
    driver.find_element(By.NAME, "login_password").send_keys("pw100")
    driver.find_element(By.NAME, "login").click()
    # The answer is held back a second; a loaded machine adds more.
    print("landed", path_when("/usr_index.htm", 40))
    cookie = driver.get_cookie("session") or {}
    print("cookie", "ok" if re.fullmatch(r"[0-9a-z]{20}", cookie.get("value", "")) else "bad " + repr(cookie))
    driver.get(base + "/logout.htm")
    print("logout", path_when("/login.htm"))
    driver.get(base + "/usr_index.htm")
    # Without a user session the start page is the log-in page, shown in
    # place or after a redirect (get follows it).
    print("after", "log-in page" if driver.find_elements(By.NAME, "login_account") else driver.page_source[:200])
finally:
    driver.quit()
