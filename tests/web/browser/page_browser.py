#!/usr/bin/python3
"""Headless Chromium for the whole-server web tests.

A module for the walk scripts of the web pages and a command of its own:

    page_browser.py walk PROFILE_DIR HOST_RULES BASE_URL ACCOUNT PASSWORD
                         [BASE_URL ACCOUNT PASSWORD ...]

or

    page_browser.py show PROFILE_DIR HOST_RULES BASE_URL ACCOUNT PASSWORD PAGE CSS
                         [BASE_URL ACCOUNT PASSWORD PAGE CSS ...]

which, for each page in turn, prints "show N" (N counts from 1), logs in
("landed PATH"), opens PAGE and prints "text T" for the textContent of each
element CSS selects, "inside N" for the elements (other than text) within
them, "alerts N" for the dialogs the page opened, and the page's status and
problems as a walk does ("page PATH STATUS ..."). One browser shows every
page; a page of the same log-in as the one before stays in its session
(its "landed" line repeats that log-in's), another log-in logs out first.
`walk`
starts one browser and, for each log-in in turn, logs in on
BASE_URL/login.htm, opens every same-site link of every menu it reaches
(breadth first, each page once) and logs out. It prints one line per
step:

    login ACCOUNT
    landed PATH
    page PATH STATUS ok|PROBLEM[;PROBLEM...]
    pages N

A problem is a status other than 200, a template tag left in the page
("{ssi", "{lng", "{loop") or a message of the browser's console at level
SEVERE. Links that carry a query (commands of forms), the log-out link and
links to other sites or schemes are not followed. HOST_RULES maps names to
loopback for Chromium ("MAP pbx.example 127.0.0.1"), so that a log-in can
name a domain by its host. An https BASE_URL makes the browser accept the
program's self-signed certificate (--ignore-certificate-errors); nothing
else about the connection is waived.

Other tests import the module: start() for a browser, log_in(), gone()
to wait for the page a form leads to, page_problems() for one page, walk()
for the menus.
"""
import sys
import time
from urllib.parse import urljoin, urlparse

from selenium import webdriver
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions
from selenium.webdriver.support.ui import WebDriverWait

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
LEFT_TAGS = ("{ssi", "{lng", "{loop")
# Links the walk never follows: they end the session.
NOT_FOLLOWED = ("logout.htm",)


def start(profile, host_rules="", self_signed=False):
    """A headless Chromium with a fresh profile folder, logging the console."""
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for flag in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                 "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync",
                 "--user-data-dir=" + profile):
        options.add_argument(flag)
    if host_rules:
        options.add_argument("--host-resolver-rules=" + host_rules)
    if self_signed:
        options.add_argument("--ignore-certificate-errors")
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
    driver.set_page_load_timeout(40)
    return driver


def path_when(driver, ending, seconds=10):
    """The path of the page shown once it ends with `ending` (or at the end)."""
    end = time.time() + seconds
    while True:
        path = urlparse(driver.current_url).path
        if path.endswith(ending) or time.time() > end:
            return path
        time.sleep(0.1)


def log_in(driver, base, account, password, seconds=40):
    """Logs in with the form; the path landed on once it left the log-in page."""
    driver.get(base + "/login.htm")
    driver.find_element(By.NAME, "login_account").send_keys(account)
    driver.find_element(By.NAME, "login_password").send_keys(password)
    driver.find_element(By.NAME, "login").click()
    # The answer is held back a second; a loaded machine adds more.
    end = time.time() + seconds
    while time.time() < end:
        path = urlparse(driver.current_url).path
        if not path.endswith("/login.htm"):
            return path
        time.sleep(0.1)
    return urlparse(driver.current_url).path


def gone(driver, element, seconds=20):
    """Waits until a form or table is replaced by the next page and that
    page is loaded. A question that meets the page while it changes (the
    browser answers with a plain WebDriverException then) is asked again."""
    wait = WebDriverWait(driver, seconds, ignored_exceptions=(WebDriverException,))
    wait.until(expected_conditions.staleness_of(element))
    wait.until(lambda d: d.execute_script("return document.readyState") == "complete")


def console_errors(driver):
    """The console's SEVERE messages since the last call."""
    return [e.get("message", "") for e in driver.get_log("browser") if e.get("level") == "SEVERE"]


def report_console(driver):
    """Prints "console MESSAGE" per SEVERE message since the last call."""
    for message in console_errors(driver):
        print("console " + message.replace("\n", " "))


def when(find, seconds=10):
    """What `find()` gives once it is not empty (or at the end)."""
    end = time.time() + seconds
    while True:
        found = find()
        if found or time.time() > end:
            return found
        time.sleep(0.1)


def fetch(driver, url):
    """Status and text of a same-site address, fetched by the page itself
    with its session cookie (the browser shows no status of its own)."""
    return driver.execute_script(
        "var r = new XMLHttpRequest(); r.open('GET', arguments[0], false); r.send();"
        "return [r.status, r.responseText];", url)


def page_problems(driver, url):
    """Opens the page; its status and the list of what is wrong with it."""
    console_errors(driver)  # forget what earlier pages left
    driver.get(url)
    status, text = fetch(driver, url)
    problems = []
    if status != 200:
        problems.append("status")
    source = text + driver.page_source
    for tag in LEFT_TAGS:
        if tag in source:
            problems.append("left " + tag)
    for message in console_errors(driver):
        problems.append("console " + message.replace("\n", " "))
    return status, problems


def link_addresses(driver):
    """The addresses of the page's links (a[href]) as the page resolves
    them, in one call (a call per link costs a round trip each)."""
    return driver.execute_script(
        "return Array.prototype.map.call(document.querySelectorAll('a[href]'), function (a) {"
        "  return typeof a.href === 'string' ? a.href : (a.getAttribute('href') || ''); });") or []


def same_site_links(driver, base, addresses=None):
    """Links of the page that the walk follows, as absolute addresses
    (`addresses`: the page's link_addresses when the caller has them)."""
    site = urlparse(base).netloc
    found = []
    page = driver.current_url
    for href in link_addresses(driver) if addresses is None else addresses:
        parts = urlparse(urljoin(page, href or ""))
        if parts.scheme not in ("http", "https") or parts.netloc != site:
            continue
        if parts.query or parts.path.rsplit("/", 1)[-1] in NOT_FOLLOWED:
            continue
        # The shipped copies of the pages (the way back from an edit) are
        # the same pages once more.
        if parts.path.startswith("/shipped/"):
            continue
        found.append(parts.scheme + "://" + parts.netloc + parts.path)
    return found


def walk(driver, base, first_page, report=print):
    """Opens first_page and every page its menus lead to; the number of
    pages and whether all were clean."""
    queue = [urljoin(base + "/", first_page)]
    seen = set(queue)
    clean = True
    while queue:
        url = queue.pop(0)
        status, problems = page_problems(driver, url)
        clean = clean and not problems
        report("page %s %s %s" % (urlparse(url).path, status, ";".join(problems) or "ok"))
        for link in same_site_links(driver, base):
            if link not in seen:
                seen.add(link)
                queue.append(link)
    return len(seen), clean


def alert_count(driver):
    """Dismisses open dialogs; how many there were."""
    count = 0
    while count < 10:
        try:
            driver.switch_to.alert.dismiss()
        except Exception:  # no dialog open
            return count
        count += 1
    return count


def show(driver, base, page, css, report=print):
    """Prints what `css` selects on the page (see the module's text)."""
    url = urljoin(base + "/", page)
    console_errors(driver)
    driver.get(url)
    report("alerts %d" % alert_count(driver))
    # The texts and the elements within, in one call (a call per element
    # costs a round trip each).
    selected = driver.execute_script(
        "return Array.prototype.map.call(document.querySelectorAll(arguments[0]), function (e) {"
        "  return [e.textContent, e.querySelectorAll('*').length]; });", css) or []
    for text, _ in selected:
        report("text " + text)
    report("inside %d" % sum(count for _, count in selected))
    status, problems = page_problems(driver, url)
    report("alerts %d" % alert_count(driver))
    report("page %s %s %s" % (urlparse(url).path, status, ";".join(problems) or "ok"))


def main(argv):
    if len(argv) >= 9 and argv[1] == "show" and (len(argv) - 4) % 5 == 0:
        pages = [argv[at:at + 5] for at in range(4, len(argv), 5)]
        driver = start(argv[2], argv[3], any(p[0].startswith("https:") for p in pages))
        try:
            login, landed = None, None
            for n, (base, account, password, page, css) in enumerate(pages, 1):
                print("show", n)
                if login != (base, account, password):
                    if login:
                        driver.get(login[0] + "/logout.htm")
                    login = (base, account, password)
                    landed = log_in(driver, base, account, password)
                print("landed", landed)
                show(driver, base, page, css)
                sys.stdout.flush()
        finally:
            driver.quit()
        return 0
    if len(argv) < 7 or argv[1] != "walk" or (len(argv) - 4) % 3 != 0:
        sys.stderr.write(__doc__)
        return 2
    profile, host_rules = argv[2:4]
    # Starting the browser is the slow part: one serves every log-in.
    driver = start(profile, host_rules, any(a.startswith("https:") for a in argv[4::3]))
    try:
        for at in range(4, len(argv), 3):
            base, account, password = argv[at:at + 3]
            print("login", account)
            landed = log_in(driver, base, account, password)
            print("landed", landed)
            count, _ = walk(driver, base, landed)
            print("pages", count)
            driver.get(base + "/logout.htm")
            sys.stdout.flush()
    finally:
        driver.quit()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
