#!/usr/bin/python3
"""The list pages' selections in headless Chromium, one browser for all
steps:

    selections_browser.py PROFILE_DIR BASE_URL MESSAGE_IDS ACCOUNTS [LOCATION SHARED_LIST]

1. the user "100@localhost" types the voice-message ids MESSAGE_IDS (blank
   separated) on usr_lists.htm and deletes them, prints "messages deleted";
   adds the contact "sip:100@192.0.2.9:5060" by hand and prints
   "registration TYPE ACCOUNT" per row of its registration table;
2. the domain administrator "ladmin" ticks the accounts ACCOUNTS (blank
   separated names) in the list of dom_accounts.htm (printing "ticked
   NAME" each), deletes them (the confirmation accepted) and prints
   "accounts deleted".
Console errors of the pages are printed as "console MESSAGE". With
LOCATION and SHARED_LIST, the steps of buttons_browser.py follow in the same
browser (starting one costs seconds).
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "browser"))
import page_browser  # noqa: E402
import buttons_browser  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402


def main(profile, base, message_ids, accounts, location=None, shared=None):
    driver = page_browser.start(profile)
    try:
        page_browser.log_in(driver, base, "100@localhost", "pw100")
        page_browser.console_errors(driver)
        driver.get(base + "/usr_lists.htm")
        driver.find_element(By.ID, "message_ids").send_keys(message_ids)
        driver.find_element(By.NAME, "delete_voicemail").click()
        page_browser.path_when(driver, "usr_lists.htm")
        page_browser.when(lambda: driver.find_elements(By.ID, "contact"))
        print("messages deleted")
        driver.find_element(By.ID, "contact").send_keys("sip:100@192.0.2.9:5060")
        driver.find_element(By.NAME, "addreg").click()
        page_browser.path_when(driver, "usr_lists.htm")
        for row in page_browser.when(lambda: driver.find_elements(By.CSS_SELECTOR, "#reg_table tr")):
            cells = row.find_elements(By.CSS_SELECTOR, "td")
            if len(cells) > 1 and cells[0].text:
                print("registration %s %s" % (cells[0].text, cells[1].text))
        page_browser.report_console(driver)
        driver.get(base + "/logout.htm")

        page_browser.log_in(driver, base, "ladmin", "lpw")
        page_browser.console_errors(driver)
        driver.get(base + "/dom_accounts.htm")
        page_browser.when(lambda: driver.find_elements(By.CSS_SELECTOR, "#account_list tr.account"))
        wanted = accounts.split()
        for row in driver.find_elements(By.CSS_SELECTOR, "#account_list tr.account"):
            name = row.find_elements(By.CSS_SELECTOR, "td")[1].text
            if name in wanted:
                row.find_element(By.CSS_SELECTOR, "input.pick").click()
                print("ticked " + name)
        driver.execute_script("window.confirm = function () { return true; };")
        driver.find_element(By.NAME, "delete_selected").click()
        page_browser.path_when(driver, "dom_accounts.htm")
        page_browser.when(lambda: driver.find_elements(By.CSS_SELECTOR, "#account_list tr.account"))
        print("accounts deleted")
        page_browser.report_console(driver)
        sys.stdout.flush()
        if location is not None:
            driver.get(base + "/logout.htm")
            buttons_browser.steps(driver, base, location, shared)
            sys.stdout.flush()
    finally:
        driver.quit()
    return 0


if __name__ == "__main__":
    if len(sys.argv) not in (5, 7):
        sys.stderr.write(__doc__)
        sys.exit(2)
    sys.exit(main(*sys.argv[1:]))
