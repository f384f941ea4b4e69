#!/usr/bin/python3
"""Edits a page in the template editor with headless Chromium.

Usage: browser_templates.py PROFILE_DIR BASE_URL ACCOUNT PASSWORD
Logs in as the administrator ACCOUNT; in the template editor loads
reg_certificates.htm, changes its heading "Certificates" to "Zertifikate"
and saves; prints "loaded yes|no" (the heading was in the loaded text) and
"edited " with the heading the certificate page then shows. Then reverts
the page in the editor (accepting its confirmation) and prints "editor "
with the heading found in the editor's text and "reverted " with the
heading the certificate page shows afterwards.
"""
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "web",
                                "browser"))
import page_browser  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.support import expected_conditions  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

profile, base, account, password = sys.argv[1:5]
PAGE = "reg_certificates.htm"
driver = page_browser.start(profile)


def editor(button):
    """Opens the editor, names the page, presses Load or Revert and waits for the text."""
    driver.get(base + "/reg_templates.htm")
    driver.find_element(By.ID, "template_page").send_keys(PAGE)
    driver.find_element(By.ID, button).click()
    if button == "template_revert":
        WebDriverWait(driver, 10).until(expected_conditions.alert_is_present())
        driver.switch_to.alert.accept()
    text = driver.find_element(By.ID, "template_content")
    WebDriverWait(driver, 20).until(lambda d: text.get_attribute("data-page") == PAGE)
    return text


def heading(text):
    found = re.search(r"<h1>([^<]*)</h1>", text)
    return found.group(1) if found else "none"


def shown():
    driver.get(base + "/" + PAGE)
    return driver.find_element(By.TAG_NAME, "h1").text


try:
    page_browser.log_in(driver, base, account, password)
    text = editor("template_load")
    loaded = text.get_attribute("value")
    print("loaded", "yes" if "<h1>Certificates</h1>" in loaded else "no", flush=True)
    driver.execute_script("arguments[0].value = arguments[1];", text,
                          loaded.replace("<h1>Certificates</h1>", "<h1>Zertifikate</h1>"))
    form = driver.find_element(By.ID, "template_edit")
    driver.find_element(By.ID, "templates").click()
    page_browser.gone(driver, form)
    print("edited", shown(), flush=True)
    text = editor("template_revert")
    print("editor", heading(text.get_attribute("value")), flush=True)
    print("reverted", shown(), flush=True)
except Exception as error:  # noqa: BLE001
    print("failed", type(error).__name__, str(error)[:300], driver.current_url)
    print(driver.page_source[:600])
finally:
    driver.quit()
