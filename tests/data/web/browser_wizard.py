#!/usr/bin/python3
"""Switches domains and runs the set-up wizard with headless Chromium.

Usage: browser_wizard.py PROFILE_DIR BASE_URL ACCOUNT PASSWORD DOMAIN NEW_DOMAIN
Logs in as the administrator ACCOUNT, opens the domain list, follows the
link of DOMAIN and prints "switched " and the domain the page then shows;
then opens the wizard page, writes a description that makes NEW_DOMAIN with
extensions 50 and 51, submits it, prints "confirm " and the confirmation's
text, accepts it, and prints "listed " and the names of the domain list on
the page that answers and "result " with its result line.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "web",
                                "browser"))
import page_browser  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.support import expected_conditions  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

profile, base, account, password, domain, new_domain = sys.argv[1:7]
driver = page_browser.start(profile)
try:
    page_browser.log_in(driver, base, account, password)
    driver.get(base + "/reg_domains.htm")
    table = driver.find_element(By.ID, "domain_list")
    table.find_element(By.LINK_TEXT, domain).click()
    page_browser.gone(driver, table)
    driver.get(base + "/reg_domains.htm")
    print("switched", driver.find_element(By.ID, "current_domain").text, flush=True)

    driver.get(base + "/reg_wizard.htm")
    text = driver.find_element(By.ID, "to_post")
    text.clear()
    text.send_keys("<WizardConfig><domain><name>%s</name></domain>"
                   "<extensions><range>50-51</range></extensions></WizardConfig>" % new_domain)
    form = driver.find_element(By.ID, "wizard")
    form.find_element(By.NAME, "wizard_submit").click()
    alert = WebDriverWait(driver, 10).until(expected_conditions.alert_is_present())
    print("confirm", alert.text, flush=True)
    alert.accept()
    page_browser.gone(driver, form, 30)
    rows = driver.find_elements(By.CSS_SELECTOR, "#domain_list tr td:nth-child(2)")
    print("listed", " ".join(r.text for r in rows), flush=True)
    print("result", driver.find_element(By.ID, "result").text, flush=True)
except Exception as error:  # noqa: BLE001
    print("failed", type(error).__name__, str(error)[:300], driver.current_url)
    print(driver.page_source[:600])
finally:
    driver.quit()
