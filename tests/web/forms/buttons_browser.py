#!/usr/bin/python3
"""A user's contacts, keys and location, and a domain administrator's copy
of a key list, in headless Chromium:

    buttons_browser.py PROFILE_DIR BASE_URL LOCATION SHARED_LIST

1. the user "100@localhost" adds the contact Zed Speed, 777, speed code
   *12, on usr_lists.htm and prints "contacts " and its contact list, then
   "directory " and the rows of usr_directory.htm; saves a key 5 "speed"
   300 labelled Boss among its own keys and prints "keys " with the labels
   and "uses " with the list's name that the page shows again; chooses the
   location LOCATION and prints "location " and the option then selected;
2. the domain administrator "ladmin" copies the list SHARED_LIST with its
   row's link on dom_plans.htm and prints "lists " and the list's rows.
Console errors of the pages are printed as "console MESSAGE". Other
scripts run the steps in a browser of their own with steps().
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "browser"))
import page_browser  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.support.ui import Select  # noqa: E402


def submit(driver, name):
    old = driver.find_element(By.TAG_NAME, "h1")
    driver.find_element(By.NAME, name).click()
    page_browser.when(lambda: not old_alive(old))


def old_alive(element):
    try:
        element.is_displayed()
        return True
    except Exception:  # noqa: BLE001
        return False


def steps(driver, base, location, shared):
    """The steps 1 and 2 in the browser `driver`."""
    try:
        page_browser.log_in(driver, base, "100@localhost", "pw100")
        page_browser.console_errors(driver)
        driver.get(base + "/usr_lists.htm")
        form = driver.find_element(By.ID, "add_contact")
        for name, value in (("first", "Zed"), ("last", "Speed"), ("number", "777"),
                            ("speed", "*12")):
            form.find_element(By.NAME, name).send_keys(value)
        old = driver.find_element(By.TAG_NAME, "h1")
        form.find_element(By.NAME, "addadrbook").click()
        page_browser.when(lambda: not old_alive(old))
        print("contacts " + driver.find_element(By.ID, "my_contacts").text.replace("\n", " "))
        driver.get(base + "/usr_directory.htm")
        print("directory " + driver.find_element(By.ID, "directory").text.replace("\n", " "))

        driver.get(base + "/usr_lists.htm")
        form = driver.find_element(By.ID, "my_buttons")
        form.find_element(By.NAME, "a0").send_keys("5")
        Select(form.find_element(By.NAME, "b0")).select_by_value("speed")
        form.find_element(By.NAME, "c0").send_keys("300")
        form.find_element(By.NAME, "l0").send_keys("Boss")
        submit(driver, "savebutton")
        labels = [e.get_attribute("value")
                  for e in driver.find_elements(By.CSS_SELECTOR, "#my_button_rows input[name^='l']")]
        print("keys " + " ".join(v for v in labels if v))
        print("uses " + driver.find_element(By.ID, "profile_name").text)

        form = driver.find_element(By.ID, "my_location")
        choice = Select(form.find_element(By.NAME, "location"))
        for option in choice.options:
            if location in option.text:
                choice.select_by_visible_text(option.text)
        submit(driver, "setloc")
        choice = Select(driver.find_element(By.CSS_SELECTOR, "#my_location select[name='location']"))
        print("location " + choice.first_selected_option.text)
        page_browser.report_console(driver)
        driver.get(base + "/logout.htm")

        page_browser.log_in(driver, base, "ladmin", "lpw")
        page_browser.console_errors(driver)
        driver.get(base + "/dom_plans.htm")
        driver.execute_script("window.confirm = function () { return true; };")
        table = driver.find_element(By.ID, "button_list_rows")
        for row in table.find_elements(By.CSS_SELECTOR, "tr"):
            if row.text.strip() == shared:
                row.find_element(By.CSS_SELECTOR, "a[href*='bc=']").click()
                break
        page_browser.when(lambda: not old_alive(table))
        driver.get(base + "/dom_plans.htm")
        print("lists " + driver.find_element(By.ID, "button_list_rows").text.replace("\n", " | "))
        page_browser.report_console(driver)
    except Exception as error:  # noqa: BLE001
        print("failed", type(error).__name__, error, driver.current_url)
        print(driver.page_source[:800])


def main(profile, base, location, shared):
    driver = page_browser.start(profile)
    try:
        steps(driver, base, location, shared)
    finally:
        driver.quit()


if __name__ == "__main__":
    main(*sys.argv[1:5])
