#!/usr/bin/python3
"""Uploads a WAV file and a certificate pair with headless Chromium.

Usage: browser_uploads.py PROFILE_DIR BASE_URL ACCOUNT PASSWORD WAV CERT KEY
Logs in as the administrator ACCOUNT; on the music-on-hold page saves the
source "Browser" of type wav with the file browser.wav and WAV as its
upload, and prints "moh " and the names the list then shows; on the
certificate page imports the PEM files CERT (subject browser.cert.test) and
KEY as the page's default type (a domain certificate), prints "certs " and
the subjects listed, follows the delete link of that certificate's row and
prints "after " and the subjects listed then.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "web",
                                "browser"))
import page_browser  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402

profile, base, account, password, wav, cert, key = sys.argv[1:8]
driver = page_browser.start(profile)


def cells(table_id, column):
    return " ".join(c.text for c in driver.find_elements(
        By.CSS_SELECTOR, "#%s tr td:nth-child(%d)" % (table_id, column)))


try:
    page_browser.log_in(driver, base, account, password)
    driver.get(base + "/reg_audio.htm")
    driver.find_element(By.ID, "moh_name").send_keys("Browser")
    driver.find_element(By.ID, "moh_type").send_keys("wav")
    driver.find_element(By.ID, "moh_file").send_keys("browser.wav")
    driver.find_element(By.ID, "moh_upload").send_keys(wav)
    form = driver.find_element(By.ID, "moh_edit")
    driver.find_element(By.ID, "savemoh").click()
    page_browser.gone(driver, form)
    print("moh", cells("moh_list", 2), flush=True)

    driver.get(base + "/reg_certificates.htm")
    with open(cert) as f:
        driver.execute_script("document.getElementById('cert_public').value = arguments[0];",
                              f.read())
    with open(key) as f:
        driver.execute_script("document.getElementById('cert_private').value = arguments[0];",
                              f.read())
    form = driver.find_element(By.ID, "import_certificate")
    driver.find_element(By.ID, "importcert").click()
    page_browser.gone(driver, form)
    print("certs", cells("certificate_list", 1), flush=True)
    table = driver.find_element(By.ID, "certificate_list")
    table.find_element(By.XPATH, ".//tr[td[text()='browser.cert.test']]"
                                 "//a[contains(@href, 'deletecert=')]").click()
    page_browser.gone(driver, table)
    driver.get(base + "/reg_certificates.htm")
    print("after", cells("certificate_list", 1), flush=True)
except Exception as error:  # noqa: BLE001
    print("failed", type(error).__name__, str(error)[:300], driver.current_url)
    print(driver.page_source[:600])
finally:
    driver.quit()
