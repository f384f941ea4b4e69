#!/usr/bin/python3
"""Works on accounts as a domain administrator with headless Chromium.

Usage: browser_accounts.py PROFILE_DIR BASE_URL ACCOUNT PASSWORD STEP [ARGS]
Steps:
  add NAME1 NAME2         adds two extensions in the ten-row form
  edit ID NAMES DISPLAY SIPPASS WAV
                          on the account's page: its names, display name and
                          SIP password, then a WAV greeting in the files form;
                          then the names the account list shows for DISPLAY
  disable NAME1 NAME2     names both in the list form and clicks Disable
Prints what the page showed afterwards, one line per step.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "web",
                                "browser"))
import page_browser  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

profile, base, account, password, step = sys.argv[1:6]
args = sys.argv[6:]
driver = page_browser.start(profile)


def submit(form_id, button):
    form = driver.find_element(By.ID, form_id)
    form.find_element(By.NAME, button).click()
    page_browser.gone(driver, form)


try:
    page_browser.log_in(driver, base, account, password)
    if step == "add":
        driver.get(base + "/dom_accounts.htm")
        form = driver.find_element(By.ID, "add_extensions")
        for i, name in enumerate(args[:2], start=1):
            form.find_element(By.NAME, "account%d" % i).send_keys(name)
            form.find_element(By.NAME, "first_name%d" % i).send_keys("First" + name)
        submit("add_extensions", "addacc")
        print("add shown", driver.find_element(By.TAG_NAME, "body").get_attribute("data-page"))
    elif step == "edit":
        ident, names, display, sip_password, wav = args[:5]
        driver.get(base + "/dom_account.htm?id=" + ident)
        form = driver.find_element(By.ID, "edit")
        # The field shows the stored names: the new ones replace them.
        names_field = form.find_element(By.NAME, "names")
        names_field.clear()
        names_field.send_keys(names)
        shown = form.find_element(By.NAME, "display_name")
        shown.clear()
        shown.send_keys(display)
        form.find_element(By.NAME, "password").send_keys(sip_password)
        submit("edit", "editaccount")
        driver.find_element(By.ID, "personal1").send_keys(wav)
        submit("files", "editfiles")
        shown_display = driver.find_element(By.NAME, "display_name").get_attribute("value")
        # The list names the account by its primary name next to its
        # display name: the account renamed, not a new one beside it.
        driver.get(base + "/dom_accounts.htm")
        WebDriverWait(driver, 20).until(
            lambda d: d.find_elements(By.CSS_SELECTOR, "#account_list tr.account"))
        listed = [[cell.text for cell in row.find_elements(By.TAG_NAME, "td")[1:]]
                  for row in driver.find_elements(By.CSS_SELECTOR, "#account_list tr.account")]
        named = [row[0] for row in listed if row[-1].endswith(display)]
        print("edit shown", shown_display, "listed as", " ".join(named))
    elif step == "disable":
        driver.get(base + "/dom_accounts.htm")
        driver.find_element(By.ID, "accounts").send_keys(" ".join(args[:2]))
        submit("selected", "disable_selected")
        print("disable shown", driver.find_element(By.TAG_NAME, "body").get_attribute("data-page"))
except Exception as error:  # noqa: BLE001
    print("failed", type(error).__name__, str(error)[:300], driver.current_url)
    print(driver.page_source[:600])
finally:
    driver.quit()
