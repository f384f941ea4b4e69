#!/usr/bin/python3
"""A newcomer's first steps in headless Chromium, by clicks from the start
page (no address typed but the log-in page's):

    newcomer_browser.py PROFILE_DIR BASE_URL USER_BASE_URL

As "admin" (password "adminpw"): sets the administrator password to
"Admin-pw-41x" on the settings page, adds the domain "tel.example" with the
aliases "pbx.tel.example tel2.example", opens it, gives it the administrator
"boss" and prints the aliases field after that save ("aliases TEXT"); opens
the domain's pages and its accounts, adds the extensions 201 and 202 with
SIP and web passwords, opens each from the list ("account NAME" from the
page's heading). Then two tabs: 201 in the first, 202 in the second, the
first tab's form saved with the first name "Tab-one" ("saved TEXT" from the
result line). Last, the user 201 logs in with its web password ("user
landed PATH") at USER_BASE_URL (tel.example is mapped to loopback). Each result line read is printed as "result PAGE TEXT",
console errors as "console MESSAGE".
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "browser"))
import page_browser  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402


def result(driver, page):
    page_browser.path_when(driver, page)
    line = page_browser.when(lambda: driver.find_elements(By.ID, "result"))
    text = line[0].text if line else ""
    print("result %s %s" % (page, text))
    return text


def click(driver, how, what):
    page_browser.when(lambda: driver.find_elements(how, what))[0].click()


def main(profile, base, user_base):
    driver = page_browser.start(profile, "MAP tel.example 127.0.0.1")
    try:
        print("landed", page_browser.log_in(driver, base, "admin", "adminpw"))
        click(driver, By.ID, "settings_link")
        page_browser.path_when(driver, "reg_settings.htm")
        driver.find_element(By.ID, "pw_pass").send_keys("Admin-pw-41x")
        click(driver, By.ID, "save")
        result(driver, "reg_settings.htm")

        click(driver, By.CSS_SELECTOR, "#menu a[href$='reg_domains.htm']")
        page_browser.path_when(driver, "reg_domains.htm")
        driver.find_element(By.ID, "new_primary").send_keys("tel.example")
        driver.find_element(By.ID, "new_aliases").send_keys("pbx.tel.example tel2.example")
        click(driver, By.ID, "adddomain")
        result(driver, "reg_domains.htm")
        # The administrator, in the form of the domain just made.
        page_browser.when(lambda: driver.find_elements(By.ID, "admin_name0"))
        driver.find_element(By.ID, "admin_name0").send_keys("boss")
        driver.find_element(By.ID, "admin_pass0").send_keys("Boss-pw-41x")
        click(driver, By.ID, "editdomainname")
        result(driver, "reg_domains.htm")
        aliases = page_browser.when(lambda: driver.find_elements(By.ID, "alias_name"))
        print("aliases " + (aliases[0].get_attribute("value") if aliases else "(no field)"))

        click(driver, By.ID, "domain_pages_link")
        page_browser.path_when(driver, "dom_index.htm")
        click(driver, By.ID, "accounts_link")
        page_browser.path_when(driver, "dom_accounts.htm")
        for n, (number, first) in enumerate((("201", "Ann"), ("202", "Bob")), 1):
            for field, value in (("account", number), ("first_name", first),
                                 ("password", "Sip-pw-%sx" % number),
                                 ("web_pass", "Web-pw-%sx" % number)):
                driver.find_element(By.NAME, "%s%d" % (field, n)).send_keys(value)
        driver.find_element(By.CSS_SELECTOR, "#add_extensions input[name=addacc]").click()
        result(driver, "dom_accounts.htm")
        links = {}
        for number in ("201", "202"):
            found = page_browser.when(
                lambda: [a for a in driver.find_elements(By.CSS_SELECTOR, "#account_list a.open")
                         if a.text == number])
            if not found:
                print("no link " + number)
                continue
            links[number] = found[0].get_attribute("href")
            found[0].click()
            page_browser.path_when(driver, "dom_account.htm")
            heading = page_browser.when(lambda: driver.find_elements(By.ID, "account_name"))
            print("account " + (heading[0].text if heading else ""))
            click(driver, By.ID, "accounts_link")
            page_browser.path_when(driver, "dom_accounts.htm")

        # Two tabs: the first tab's save goes to its own account.
        if len(links) == 2:
            driver.get(links["201"])
            first = driver.current_window_handle
            page_browser.when(lambda: driver.find_elements(By.ID, "first_name"))
            driver.switch_to.new_window("tab")
            driver.get(links["202"])
            page_browser.when(lambda: driver.find_elements(By.ID, "first_name"))
            driver.switch_to.window(first)
            name = driver.find_element(By.ID, "first_name")
            name.clear()
            name.send_keys("Tab-one")
            driver.find_element(By.CSS_SELECTOR, "#edit input[type=submit]").click()
            print("saved " + result(driver, "dom_account.htm"))
        page_browser.report_console(driver)
        driver.get(base + "/logout.htm")

        print("user landed", page_browser.log_in(driver, user_base, "201", "Web-pw-201x"))
        page_browser.report_console(driver)
        sys.stdout.flush()
    finally:
        driver.quit()
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.stderr.write(__doc__)
        sys.exit(2)
    sys.exit(main(*sys.argv[1:4]))
