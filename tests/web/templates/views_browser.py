#!/usr/bin/python3
"""The domain and black-list views in headless Chromium, one browser for
all steps:

    views_browser.py PROFILE_DIR BASE_URL

1. the domain administrator "ladmin" opens dom_accounts.htm; once its
   account list has loaded, prints "account NAME" per listed row; types
   "10" and then "smi" into the account search field and prints "suggest
   TYPED TEXT" per suggestion, and "picked VALUE" after clicking the first
   suggestion for "10";
2. the global administrator "200@localhost" opens reg_access.htm and prints
   "access CELLS|HREF" per row of the black list, then "inside N" for the
   elements inside the address and type cells (markup would add some);
3. the user "100@localhost" asks for reg_domains.htm: "domains STATUS".
Console errors of the two pages (not of the log-in before them) are
printed as "console MESSAGE".
"""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "browser"))
import page_browser  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402


def rows_when(driver, css, seconds=10):
    end = time.time() + seconds
    while True:
        rows = driver.find_elements(By.CSS_SELECTOR, css)
        if rows or time.time() > end:
            return rows
        time.sleep(0.1)


def report_console(driver):
    for message in page_browser.console_errors(driver):
        print("console " + message.replace("\n", " "))


def main(profile, base):
    driver = page_browser.start(profile)
    try:
        page_browser.log_in(driver, base, "ladmin", "lpw")
        page_browser.console_errors(driver)  # the log-in's pages are not ours
        driver.get(base + "/dom_accounts.htm")
        for row in rows_when(driver, "#account_list tr.account"):
            print("account " + row.find_elements(By.CSS_SELECTOR, "td")[1].text)
        field = driver.find_element(By.ID, "find_account")
        for typed in ("10", "smi"):
            field.clear()
            field.send_keys(typed)
            shown = rows_when(driver, "#find_results li.suggestion")
            for item in shown:
                print("suggest %s %s" % (typed, item.get_attribute("textContent")))
            if shown and typed == "10":
                shown[0].click()
                print("picked " + field.get_attribute("value"))
        report_console(driver)
        driver.get(base + "/logout.htm")

        page_browser.log_in(driver, base, "200@localhost", "same")
        page_browser.console_errors(driver)
        driver.get(base + "/reg_access.htm")
        inside = 0
        for row in driver.find_elements(By.CSS_SELECTOR, "#access_list tr"):
            cells = row.find_elements(By.CSS_SELECTOR, "td")
            if not cells:
                continue
            links = row.find_elements(By.CSS_SELECTOR, "a")
            href = links[0].get_attribute("href") if links else ""
            print("access " + "|".join(c.text for c in cells[:3]) + "|" + href)
            inside += sum(len(c.find_elements(By.CSS_SELECTOR, "*")) for c in cells[:2])
        print("inside %d" % inside)
        report_console(driver)
        driver.get(base + "/logout.htm")

        page_browser.log_in(driver, base, "100@localhost", "pw100")
        status, _ = page_browser.fetch(driver, base + "/reg_domains.htm")
        print("domains %d" % status)
        sys.stdout.flush()
    finally:
        driver.quit()
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.stderr.write(__doc__)
        sys.exit(2)
    sys.exit(main(sys.argv[1], sys.argv[2]))
