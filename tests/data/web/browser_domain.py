#!/usr/bin/python3
"""Makes a tenant from the browser with headless Chromium.

Usage: browser_domain.py PROFILE_DIR STEP [ARGS]
Steps:
  create DOMAIN ADMIN ADMINPW NAME1 NAME2
      as the system administrator (admin, no password) at 127.0.0.1: the
      domain in the add form, its administrator in the domain form, two
      extensions in the ten-row form of the domain the page now works in
  finish ID1 ID2 SIPPASS DOMAIN ADMIN ADMINPW DISPLAY
      as the domain's administrator at the domain's host: the SIP password
      of both accounts on their pages, then the domain's display name on
      the domain settings page
Prints what the pages showed, one line per step.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "web",
                                "browser"))
import page_browser  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402

profile, step = sys.argv[1:3]
args = sys.argv[3:]
base = "http://127.0.0.1:8080"
rules = "MAP %s 127.0.0.1" % args[3] if step == "finish" else ""
driver = page_browser.start(profile, rules)


def submit(form_id, button):
    form = driver.find_element(By.ID, form_id)
    form.find_element(By.NAME, button).click()
    page_browser.gone(driver, form)


try:
    if step == "create":
        domain, admin, admin_pw, first, second = args[:5]
        page_browser.log_in(driver, base, "admin", "")
        driver.get(base + "/reg_domains.htm")
        driver.find_element(By.ID, "new_primary").send_keys(domain)
        submit("add_domain", "adddomain")
        driver.find_element(By.ID, "admin_name0").send_keys(admin)
        driver.find_element(By.ID, "admin_pass0").send_keys(admin_pw)
        # The form always saves the administrators' rows it shows.
        submit("domain_names", "editdomainname")
        print("domain shown", driver.find_element(By.ID, "current_domain").text)
        driver.get(base + "/dom_accounts.htm")
        form = driver.find_element(By.ID, "add_extensions")
        form.find_element(By.NAME, "account1").send_keys(first)
        form.find_element(By.NAME, "account2").send_keys(second)
        submit("add_extensions", "addacc")
        print("extensions shown",
              driver.find_element(By.TAG_NAME, "body").get_attribute("data-page"))
    elif step == "finish":
        first, second, sip_password, domain, admin, admin_pw, display = args[:7]
        own = "http://%s:8080" % domain
        page_browser.log_in(driver, own, admin, admin_pw)
        for ident in (first, second):
            driver.get(own + "/dom_account.htm?id=" + ident)
            driver.find_element(By.ID, "password").send_keys(sip_password)
            submit("edit", "editaccount")
        print("passwords shown",
              driver.find_element(By.TAG_NAME, "body").get_attribute("data-page"))
        driver.get(own + "/dom_settings.htm")
        shown = driver.find_element(By.ID, "display")
        shown.clear()
        shown.send_keys(display)
        submit("domain_settings", "editdomain")
        print("setting shown", driver.find_element(By.ID, "domain_name").text,
              driver.find_element(By.ID, "display").get_attribute("value"))
except Exception as error:  # noqa: BLE001
    print("failed", type(error).__name__, str(error)[:300], driver.current_url)
    print(driver.page_source[:600])
finally:
    driver.quit()
