#!/usr/bin/python3
"""Two headless Chromium browsers on one queue monitor page.

Usage: queue_browser.py PROFILE_DIR BASE QUEUE SECONDS ACCOUNT PASSWORD ACCOUNT PASSWORD

Each browser logs in with its account and opens usr_queue.htm?sq=QUEUE;
then for SECONDS both pages are read every 0.2 s and each new acd_calls
answer a page shows (kept whole in #queue_answer) is noted. Prints
"landed PATH" per log-in, "answers I N" (distinct answers browser I saw),
"distinct N" (over both), "shared N" (answers both saw), then every
distinct answer as "answer REPR" and the console's SEVERE messages since
the monitor page was opened.
"""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "browser"))
import page_browser  # noqa: E402

READ = "var e = document.getElementById('queue_answer'); return e ? e.textContent : '';"


def main(argv):
    profile, base, queue, seconds = argv[1:5]
    logins = [(argv[5], argv[6]), (argv[7], argv[8])]
    drivers = []
    try:
        for i, (account, password) in enumerate(logins):
            driver = page_browser.start(os.path.join(profile, "b%d" % i))
            drivers.append(driver)
            print("landed", page_browser.log_in(driver, base, account, password), flush=True)
            # Only the monitor page's own messages count.
            page_browser.console_errors(driver)
            driver.get(base + "/usr_queue.htm?sq=" + queue)
        seen = [[], []]
        end = time.time() + float(seconds)
        while time.time() < end:
            for i, driver in enumerate(drivers):
                text = driver.execute_script(READ)
                if text and text not in seen[i]:
                    seen[i].append(text)
            time.sleep(0.2)
        every = []
        for texts in seen:
            every += [t for t in texts if t not in every]
        for i in range(2):
            print("answers %d %d" % (i, len(seen[i])))
        print("distinct %d" % len(every))
        print("shared %d" % len([t for t in seen[0] if t in seen[1]]))
        for text in every:
            print("answer %r" % text)
        for driver in drivers:
            page_browser.report_console(driver)
    finally:
        for driver in drivers:
            driver.quit()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
