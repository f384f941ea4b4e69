#!/usr/bin/python3
"""Changes two settings on the settings page with headless Chromium.

Usage: browser_settings.py BASE_URL USER_DATA_DIR PASSWORD [ENCODING CDR_LIST_SIZE TIMEZONE]...
Logs in as the administrator "admin"; for each round opens
reg_settings.htm, sends the form url-encoded or, with ENCODING "multipart",
as multipart/form-data, after typing CDR_LIST_SIZE and choosing TIMEZONE,
and clicks Save. Prints per round what the page answered with:
"<encoding> shown <cdr_list_size> <timezone>".
"""
import sys

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions
from selenium.webdriver.support.ui import Select, WebDriverWait

base, profile, password = sys.argv[1:4]
rounds = [sys.argv[i:i + 3] for i in range(4, len(sys.argv) - 2, 3)]
options = webdriver.ChromeOptions()
options.binary_location = "/usr/bin/chromium"
for flag in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--user-data-dir=" + profile):
    options.add_argument(flag)
driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
driver.set_page_load_timeout(40)

try:
    driver.get(base + "/login.htm")
    driver.find_element(By.NAME, "login_account").send_keys("admin")
    driver.find_element(By.NAME, "login_password").send_keys(password)
    login = driver.find_element(By.NAME, "login")
    login.click()
    # The answer to the log-in is held back a second.
    WebDriverWait(driver, 40).until(expected_conditions.staleness_of(login))
    for encoding, cdr_list_size, timezone in rounds:
        driver.get(base + "/reg_settings.htm")
        if encoding == "multipart":
            driver.execute_script(
                "document.getElementById('settings').enctype = 'multipart/form-data';")
        field = driver.find_element(By.NAME, "cdr_list_size")
        field.clear()
        field.send_keys(cdr_list_size)
        Select(driver.find_element(By.NAME, "timezone")).select_by_value(timezone)
        driver.find_element(By.NAME, "save").click()
        WebDriverWait(driver, 20).until(expected_conditions.staleness_of(field))
        shown_size = driver.find_element(By.NAME, "cdr_list_size").get_attribute("value")
        shown_zone = Select(driver.find_element(By.NAME, "timezone")).first_selected_option
        print(encoding, "shown", shown_size, shown_zone.get_attribute("value"), flush=True)
finally:
    driver.quit()
