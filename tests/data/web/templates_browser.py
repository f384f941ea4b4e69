#!/usr/bin/env python3
"""Headless Chromium (selenium with chromedriver) against the program on
127.0.0.1: the probe log-in page renders its translation and its regions,
and, for a logged-in session, the 404 page of a name holding markup runs
nothing.

Usage: templates_browser.py PORT SESSION_ID|- WORK_FOLDER

The 404 page is fetched with a raw socket (a browser would percent-encode
the name), saved, and opened in the browser from the file. Prints one line
per check, "name: value", and "browser_log: clean" or the log's entries.
"""
import os
import socket
import sys

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

port, session_id, work = int(sys.argv[1]), sys.argv[2], sys.argv[3]
base = 'http://127.0.0.1:%d/' % port
# No blank: the request line would end the name there.
markup_name = 'x<svg/onload=window.ran=1><script>window.ran=2</script>.htm'


def raw_get(path):
    """The body of the answer to a GET with the session's cookie."""
    with socket.create_connection(('127.0.0.1', port), timeout=10) as sock:
        sock.sendall(('GET /%s HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: session=%s\r\n'
                      'Connection: close\r\n\r\n' % (path, session_id)).encode('latin-1'))
        data = b''
        while True:
            chunk = sock.recv(65536)
            if not chunk:
                break
            data += chunk
    head, _, body = data.partition(b'\r\n\r\n')
    return head.split(b'\r\n')[0].decode('latin-1'), body


options = webdriver.ChromeOptions()
for argument in ('--headless=new', '--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage',
                 '--no-first-run', '--user-data-dir=' + os.path.join(work, 'profile')):
    options.add_argument(argument)
options.binary_location = '/usr/bin/chromium'
options.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
driver = webdriver.Chrome(service=Service('/usr/bin/chromedriver'), options=options)
driver.set_page_load_timeout(20)
try:
    driver.get(base + 'login.htm')
    print('probe_title: %s' % driver.find_element(By.ID, 'title').text)
    print('probe_shown: %d' % len(driver.find_elements(By.ID, 'shown')))
    print('probe_hidden: %d' % len(driver.find_elements(By.ID, 'hidden')))
    print('probe_english: %d' % len(driver.find_elements(By.ID, 'english')))

    if session_id != '-':
        status, body = raw_get(markup_name)
        print('notfound_status: %s' % status)
        page = os.path.join(work, 'notfound.html')
        with open(page, 'wb') as f:
            f.write(body)
        driver.get('file://' + page)
        heading = driver.find_element(By.TAG_NAME, 'h1').get_attribute('textContent')
        print('notfound_heading_is_name: %s' % (heading == 'File %s not found.' % markup_name))
        print('notfound_scripts: %d' % len(driver.find_elements(By.TAG_NAME, 'script')))
        print('notfound_svgs: %d' % len(driver.find_elements(By.TAG_NAME, 'svg')))
        print('notfound_ran: %s'
              % driver.execute_script('return window.ran === undefined ? "no" : "yes"'))
    entries = [e for e in driver.get_log('browser') if e.get('level') in ('SEVERE', 'WARNING')]
    print('browser_log: %s' % ('clean' if not entries else entries))
finally:
    driver.quit()
