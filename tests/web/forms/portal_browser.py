#!/usr/bin/python3
"""A user's own pages in headless Chromium, with the SIP phones 201, 202
and 203 of "localhost" on loopback (password "secret" + number, UDP ports
5091 to 5093; each answers every INVITE at once). One browser, one run:

    portal_browser.py PROFILE_DIR BASE_URL OTHER_BASE_URL

The user 201 (web password "web201") logs in and, by the menu only:
1. sets "Every call to" 203 on usr_settings.htm ("settings RESULT" and
   "forward shown VALUE" from the page that answers); 202 calls 201 and
   "forwarded 203=N 201=N" counts the INVITEs each phone got; the field is
   then emptied again ("forward shown VALUE");
2. plays the first voice message on usr_messages.htm ("messages N" rows,
   then "audio played=BOOL error=CODE time=SECONDS type=TYPE") and deletes
   it with its button, the confirmation accepted ("deleted RESULT" and
   "messages N");
3. on usr_calls.htm, once the websocket is up ("calls page TEXT"), 202
   calls 201: "call FROM|TO|STATE" per row shown; 201 transfers it to 203
   with the row's controls: "transfer 203=N 201-bye=N", then the rows the
   page shows once the call has left it ("after FROM|TO|STATE" or "after
   none") and its note ("note TEXT"); 203, logged in in a second tab at
   OTHER_BASE_URL, shows "other FROM|TO|STATE" per row of its calls page;
   202 hangs up: "ended rows=N" on 203's page.
Console errors are printed as "console MESSAGE", a broken step as
"error KIND WHY".
"""
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "browser"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "data", "web"))
import page_browser  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from websocket_commands import sip_phone  # noqa: E402


def say(*words):
    print(" ".join(str(w) for w in words))
    sys.stdout.flush()


def click(driver, css):
    page_browser.when(lambda: driver.find_elements(By.CSS_SELECTOR, css))[0].click()


def menu(driver, page):
    click(driver, "#menu a[href$='%s']" % page)
    page_browser.path_when(driver, page)


def result(driver):
    line = page_browser.when(lambda: driver.find_elements(By.ID, "result"))
    return line[0].text if line else "(no result line)"


def invites(phone):
    return sum(1 for first, _, _ in phone.requests if first.startswith("INVITE "))


def byes(phone):
    return sum(1 for first, _, _ in phone.requests if first.startswith("BYE "))


def until(test, seconds=10):
    end = time.time() + seconds
    while not test() and time.time() < end:
        time.sleep(0.05)
    return test()


def call_rows(driver):
    """The rows of the calls table as "FROM|TO|STATE" (stale rows, replaced
    while read, are read again)."""
    for _ in range(5):
        try:
            return ["|".join(c.text for c in row.find_elements(By.CSS_SELECTOR, "td")[:3])
                    for row in driver.find_elements(By.CSS_SELECTOR, "#calls tr.call")]
        except Exception:  # a row replaced by a push while it was read
            time.sleep(0.05)
    return []


def save_forward(driver, target):
    menu(driver, "usr_settings.htm")
    field = page_browser.when(lambda: driver.find_elements(By.ID, "cfa"))[0]
    field.clear()
    field.send_keys(target)
    click(driver, "#save_settings")
    page_browser.when(lambda: driver.find_elements(By.ID, "cfa"))
    return result(driver)


def forwarding(driver, phones):
    p201, p202, p203 = phones
    say("settings", save_forward(driver, "203"))
    say("forward shown", driver.find_element(By.ID, "cfa").get_attribute("value"))
    call = p202.call("201")
    until(lambda: invites(p203) > 0, 5)
    say("forwarded 203=%d 201=%d" % (invites(p203), invites(p201)))
    if call:
        p202.in_dialog(call, "BYE")
    save_forward(driver, "")
    say("forward shown", driver.find_element(By.ID, "cfa").get_attribute("value"))


def messages(driver):
    menu(driver, "usr_messages.htm")
    rows = page_browser.when(lambda: driver.find_elements(By.CSS_SELECTOR, "#messages tr.message"))
    say("messages", len(rows))
    if not rows:
        return
    audio = rows[0].find_element(By.CSS_SELECTOR, "audio.play")
    # A click on the page is the user's gesture that lets the page play.
    driver.find_element(By.TAG_NAME, "h1").click()
    driver.execute_script(
        "var a = arguments[0]; window.played = false;"
        "a.addEventListener('playing', function () { window.played = true; });"
        "a.play().catch(function (e) { window.refused = String(e); });", audio)
    state = lambda: driver.execute_script(  # noqa: E731
        "var a = arguments[0];"
        "return [window.played, a.error ? a.error.code : 0, a.currentTime, window.refused || ''];",
        audio)
    until(lambda: state()[1] != 0 or state()[3] or (state()[0] and state()[2] > 0.3), 10)
    played, error, at, refused = state()
    kind = driver.execute_script(
        "var r = new XMLHttpRequest(); r.open('GET', arguments[0].src, false); r.send();"
        "return r.getResponseHeader('Content-Type') + ' ' + r.responseText.substr(0, 4) + "
        "' fmt ' + r.responseText.charCodeAt(20);", audio)
    say("audio played=%s error=%d time=%s type=%s%s" % (
        str(played).lower(), error, "%.1f" % at if at else "0", kind.replace(" ", "/"),
        " refused=" + refused if refused else ""))
    driver.execute_script("arguments[0].pause();", audio)
    rows[0].find_element(By.CSS_SELECTOR, "form.delete input[type=submit]").click()
    alert = page_browser.when(lambda: _alert(driver), 5)
    if alert:
        alert.accept()
    page_browser.when(lambda: driver.find_elements(By.ID, "messages"))
    say("deleted", result(driver))
    say("messages", len(driver.find_elements(By.CSS_SELECTOR, "#messages tr.message")))


def _alert(driver):
    try:
        return driver.switch_to.alert
    except Exception:  # no dialog yet
        return None


def calls_page(driver):
    menu(driver, "usr_calls.htm")
    state = driver.find_element(By.ID, "calls_state")
    until(lambda: state.text == "Up to date.", 10)
    return state.text


def transfer(driver, phones, other_base):
    p201, p202, p203 = phones
    # 203 follows its calls in a second tab, logged in at another host name
    # (a session cookie of its own).
    first = driver.current_window_handle
    driver.switch_to.new_window("tab")
    say("other landed", page_browser.log_in(driver, other_base, "203", "web203"))
    say("other calls page", calls_page(driver))
    other = driver.current_window_handle
    driver.switch_to.window(first)
    say("calls page", calls_page(driver))
    for p in phones:
        p.taken()
    call = p202.call("201")
    if not call:
        say("call not answered")
        return
    until(lambda: call_rows(driver) and call_rows(driver)[0].endswith("|connected"), 10)
    for row in call_rows(driver) or ["none"]:
        say("call", row)
    row = driver.find_elements(By.CSS_SELECTOR, "#calls tr.call")
    if not row:
        p202.in_dialog(call, "BYE")
        return
    row[0].find_element(By.CSS_SELECTOR, "input.target").send_keys("203")
    row[0].find_element(By.CSS_SELECTOR, "button.transfer").click()
    until(lambda: invites(p203) > 0 and byes(p201) > 0, 10)
    say("transfer 203=%d 201-bye=%d" % (invites(p203), byes(p201)))
    # The call leaves the page once 201's leg is gone.
    until(lambda: not call_rows(driver), 10)
    for row in call_rows(driver) or ["none"]:
        say("after", row)
    say("note", driver.find_element(By.ID, "calls_done").text)
    # The new party's own page: the call with its parties as they are now.
    driver.switch_to.window(other)
    until(lambda: call_rows(driver) and call_rows(driver)[0].endswith("|connected"), 10)
    for row in call_rows(driver) or ["none"]:
        say("other", row)
    p202.in_dialog(call, "BYE")
    until(lambda: not call_rows(driver), 10)
    say("ended rows=%d" % len(call_rows(driver)))


def main(profile, base, other_base):
    phones = [sip_phone(user, port) for user, port in (("201", 5091), ("202", 5092), ("203", 5093))]
    driver = None
    try:
        say("register", *[p.register() for p in phones])
        driver = page_browser.start(profile)
        say("landed", page_browser.log_in(driver, base, "201", "web201"))
        steps = (forwarding, lambda d, _: messages(d), lambda d, p: transfer(d, p, other_base))
        for step in steps:
            try:
                step(driver, phones)
            except Exception as error:  # the next step still runs
                say("error", type(error).__name__, str(error).replace("\n", " ")[:200])
            page_browser.report_console(driver)
    finally:
        if driver:
            driver.quit()
        for p in phones:
            p.close()
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.stderr.write(__doc__)
        sys.exit(2)
    sys.exit(main(*sys.argv[1:4]))
