#!/usr/bin/python3
"""The dial-plan and trunk pages in headless Chromium, one browser for all
steps:

    dialplan_browser.py PROFILE_DIR BASE_URL TRUNK_ID

1. the domain administrator "ladmin" adds the plan "Browser plan" on
   dom_plans.htm, opens it from the list, fills the new-entry row twice
   (100, carrier, 9*, *; then 110, backup, 8*, *) saving each time, and
   prints "entry PREFERENCE TRUNK PATTERN" per entry row the page shows
   afterwards;
2. types 95551234 into the test box with "Browser plan" chosen and prints
   "test TRUNK|REQUEST-URI" once the answer is shown;
3. opens dom_trunk.htm for the trunk, replaces its "Display:" line by
   "Display: Front desk", saves, prints "saved", then follows the
   re-register link and prints "reregistered";
4. the user "100@localhost" asks for dom_plan.htm: "plan STATUS".
Console errors of the pages (not of the log-ins) are printed as
"console MESSAGE".
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "browser"))
import page_browser  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.support.ui import Select  # noqa: E402


def fill_new_row(driver, preference, trunk, pattern, replacement):
    field = driver.find_element(By.NAME, "dpa0")
    field.clear()
    field.send_keys(preference)
    Select(driver.find_element(By.NAME, "dpb0")).select_by_visible_text(trunk)
    driver.find_element(By.NAME, "dpc0").send_keys(pattern)
    driver.find_element(By.NAME, "dpd0").send_keys(replacement)
    driver.find_element(By.ID, "save_rows").click()
    page_browser.path_when(driver, "dom_plan.htm")
    page_browser.when(lambda: driver.find_elements(By.NAME, "dpa0"))


def main(profile, base, trunk):
    driver = page_browser.start(profile)
    try:
        page_browser.log_in(driver, base, "ladmin", "lpw")
        page_browser.console_errors(driver)  # the log-in's pages are not ours
        driver.get(base + "/dom_plans.htm")
        driver.find_element(By.ID, "plan_name").send_keys("Browser plan")
        driver.find_element(By.NAME, "adddialplan").click()
        link = page_browser.when(lambda: driver.find_elements(By.LINK_TEXT, "Browser plan"))
        link[0].click()
        page_browser.when(lambda: driver.find_elements(By.NAME, "dpa0"))
        fill_new_row(driver, "100", "carrier", "9*", "*")
        fill_new_row(driver, "110", "backup", "8*", "*")
        for row in driver.find_elements(By.CSS_SELECTOR, "#entry_rows tr"):
            pattern = row.find_elements(By.CSS_SELECTOR, "input[name^='dpc']")
            if not pattern or not pattern[0].get_attribute("value"):
                continue
            preference = row.find_element(By.CSS_SELECTOR, "input[name^='dpa']")
            chosen = Select(row.find_element(By.CSS_SELECTOR, "select[name^='dpb']"))
            print("entry %s %s %s" % (preference.get_attribute("value"),
                                      chosen.first_selected_option.text,
                                      pattern[0].get_attribute("value")))

        Select(driver.find_element(By.NAME, "test_plan")).select_by_visible_text("Browser plan")
        driver.find_element(By.ID, "test_input").send_keys("95551234")
        driver.find_element(By.ID, "test_button").click()
        shown = driver.find_element(By.ID, "test_trunk")
        page_browser.when(lambda: shown.text)
        print("test %s|%s" % (shown.text, driver.find_element(By.ID, "test_output").text))
        page_browser.report_console(driver)

        driver.get(base + "/dom_trunk.htm?trunk=" + trunk)
        text = page_browser.when(lambda: driver.find_element(By.ID, "text").get_attribute("value"))
        lines = [("Display: Front desk" if line.startswith("Display:") else line)
                 for line in text.split("\n")]
        if not any(line.startswith("Display:") for line in lines):
            lines.append("Display: Front desk")
        area = driver.find_element(By.ID, "text")
        area.clear()
        area.send_keys("\n".join(lines))
        driver.find_element(By.NAME, "savetrunk").click()
        page_browser.path_when(driver, "dom_trunk.htm")
        print("saved")
        driver.find_element(By.ID, "reregister").click()
        page_browser.path_when(driver, "dom_trunk.htm")
        print("reregistered")
        page_browser.report_console(driver)
        driver.get(base + "/logout.htm")

        page_browser.log_in(driver, base, "100@localhost", "pw100")
        status, _ = page_browser.fetch(driver, base + "/dom_plan.htm")
        print("plan %d" % status)
        sys.stdout.flush()
    finally:
        driver.quit()
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.stderr.write(__doc__)
        sys.exit(2)
    sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3]))
