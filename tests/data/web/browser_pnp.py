#!/usr/bin/python3
"""Sets one plug-and-play parameter on its page with headless Chromium.

Usage: browser_pnp.py PROFILE_DIR BASE_URL PASSWORD NAME VALUE
Logs in as the administrator "admin", opens reg_pnp.htm from the menu,
replaces the text of the input NAME with VALUE and clicks Save. Prints
"pnp shown " and the input's value attribute as the page answered with it.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "web",
                                "browser"))
import page_browser  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402

profile, base, password, name, value = sys.argv[1:6]
driver = page_browser.start(profile)
try:
    page_browser.log_in(driver, base, "admin", password)
    # Plug and play is in the settings' sub-menu.
    driver.find_element(By.CSS_SELECTOR, "a[href='reg_settings.htm']").click()
    driver.find_element(By.CSS_SELECTOR, "a[href='reg_pnp.htm']").click()
    field = driver.find_element(By.NAME, name)
    field.clear()
    field.send_keys(value)
    driver.find_element(By.NAME, "savepnp").click()
    page_browser.gone(driver, field)
    print("pnp shown", driver.find_element(By.NAME, name).get_attribute("value"), flush=True)
except Exception as error:  # noqa: BLE001
    print("failed", type(error).__name__, str(error)[:300], driver.current_url)
    print(driver.page_source[:600])
finally:
    driver.quit()
