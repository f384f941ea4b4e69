#!/usr/bin/python3
"""Changes three settings on the settings page with headless Chromium.

Usage: browser_settings.py PROFILE_DIR BASE_URL PASSWORD
           [ENCODING CDR_LIST_SIZE TIMEZONE LANGUAGE]...
Logs in as the administrator "admin"; for each round opens
reg_settings.htm from the menu, sends the form url-encoded or, with
ENCODING "multipart", as multipart/form-data, after typing CDR_LIST_SIZE
and choosing TIMEZONE and the web LANGUAGE, and clicks Save. Prints per
round what the page answered with: "<encoding> shown <cdr_list_size>
<timezone> <language>" (the selects' marked options).
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "web",
                                "browser"))
import page_browser  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.support.ui import Select  # noqa: E402

profile, base, password = sys.argv[1:4]
rounds = [sys.argv[i:i + 4] for i in range(4, len(sys.argv) - 3, 4)]
driver = page_browser.start(profile)
try:
    page_browser.log_in(driver, base, "admin", password)
    for encoding, cdr_list_size, timezone, language in rounds:
        # The page as the administrator reaches it: the menu's link.
        driver.find_element(By.CSS_SELECTOR, "a[href='reg_settings.htm']").click()
        if encoding == "multipart":
            driver.execute_script(
                "document.getElementById('settings').enctype = 'multipart/form-data';")
        field = driver.find_element(By.NAME, "cdr_list_size")
        field.clear()
        field.send_keys(cdr_list_size)
        Select(driver.find_element(By.NAME, "timezone")).select_by_value(timezone)
        Select(driver.find_element(By.NAME, "language_web")).select_by_value(language)
        driver.find_element(By.NAME, "save").click()
        page_browser.gone(driver, field)
        shown_size = driver.find_element(By.NAME, "cdr_list_size").get_attribute("value")
        # The marked options as the page came back (the selected
        # attribute, not what the browser kept from before).
        marked = [
            [o.get_attribute("value") for o in driver.find_elements(
                By.CSS_SELECTOR, "select[name='%s'] option[selected]" % select)]
            for select in ("timezone", "language_web")]
        print(encoding, "shown", shown_size, ",".join(marked[0]), ",".join(marked[1]), flush=True)
finally:
    driver.quit()
