#!/usr/bin/python3
"""Hostile values in every field of the built-in pages, in headless Chromium:

    hostile_browser.py fill|check|both PROFILE HOST_RULES PLAN

PLAN is a JSON file: {"value": VALUE, "also": [FORM, ...], "logins":
[{"base": BASE_URL, "account": ACCOUNT, "password": PASSWORD, "pages":
[PAGE, ...]}, ...]}. The FORMs are the value as a protocol writes it (a
SIP display name quoted), which a log may show.
Each log-in walks the pages its menus lead to (page_browser.walk's rule),
the extra PAGEs given, and the links that only open a row (their query
names nothing but a row: VIEW_KEYS).

("both": "fill" with the plan's "fill" log-ins, then "check" with its
"logins", in one browser.) "fill" types VALUE into every text field and text area of every form
whose storing button (STORING) it can press, skipping the fields that
would lock the walk out (SKIPPED_FIELDS), and presses it: one line
"filled PATH BUTTON" per form sent.

"check" opens each page and prints

    page PATH STATUS ran=R alerts=A whole=W stray=S mangled=M

R is 1 when a script of the value ran (it sets window.x), A the dialogs
the page opened, W how often VALUE is shown whole (text outside scripts,
values of fields and options), S how often a piece of the value's script
("window.x") is shown outside a whole VALUE or FORM, and M how often the shown
text holds a character reference ("&#", "&amp;", "&quot;", "&lt;", "&gt;")
or a "<br>" that was escaped twice.
"""
import json
import os
import sys
import time
from urllib.parse import urljoin, urlparse, parse_qsl

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "browser"))
import page_browser  # noqa: E402

# Buttons that store what the form holds; every other button (deleting,
# restarting, uploading, importing) is never pressed.
STORING = ("save", "add", "edit", "set", "new", "sendim", "domain_log_level")
NOT_STORING = ("editdomainname", "editbutton", "editfiles", "setrates")
# Fields the walk needs as they are: the account's names (its log-in), the
# domain's name, passwords.
SKIPPED_FIELDS = ("names", "name_domain", "domain_name", "newname", "password", "web_pass",
                  "login_account", "login_password")
# Query names of links that only open a row.
VIEW_KEYS = {"id", "trunk", "dialplan", "gotodomain", "domainedit", "sq", "button", "plan"}
PIECE = "window.x"
MANGLED = ("&#", "&amp;", "&quot;", "&lt;", "&gt;", "<br>")

SHOWN_SCRIPT = """
var out = [];
var walk = function (node) {
  if (node.nodeType === 3) { out.push(node.nodeValue); return; }
  if (node.nodeType !== 1) return;
  var tag = node.tagName.toLowerCase();
  if (tag === 'script' || tag === 'style') return;
  if (tag === 'input' || tag === 'textarea') { out.push(node.value); }
  if (tag === 'option') { out.push(node.value); }
  if (tag === 'textarea') return;
  for (var c = node.firstChild; c; c = c.nextSibling) walk(c);
};
if (document.body) walk(document.body);
if (document.title) out.push(document.title);
return out.join('\\n');
"""


def view_links(driver, base, addresses, per_page=2):
    """Same-site links (of the page's link `addresses`) whose query only
    names a row (the first `per_page` of each page: the rows of one list
    show the same way)."""
    site = urlparse(base).netloc
    found = []
    taken = {}
    page = driver.current_url
    for href in addresses:
        parts = urlparse(urljoin(page, href or ""))
        if parts.scheme not in ("http", "https") or parts.netloc != site or not parts.query or \
                not parts.path.endswith(".htm"):
            continue
        keys = {k for k, _ in parse_qsl(parts.query, keep_blank_values=True)}
        kind = (parts.path, tuple(sorted(keys)))
        if keys and keys <= VIEW_KEYS and taken.get(kind, 0) < per_page:
            taken[kind] = taken.get(kind, 0) + 1
            found.append(parts.scheme + "://" + parts.netloc + parts.path + "?" + parts.query)
    return found


def visit_pages(driver, base, landed, extra, rows, visit):
    """Opens every page the log-in reaches, each once in the order found:
    menus, extra pages and, with `rows`, the links that open a row. Each
    page is loaded once: `visit(url, alerts)` runs on it as loaded (with the
    dialogs the load opened); with `rows` (a check, which stays on the page)
    its links are taken after the visit, else (a fill, which sends the
    page's forms) before it."""
    queue = [urljoin(base + "/", landed)] + [urljoin(base + "/", p) for p in extra]
    seen = list(dict.fromkeys(queue))

    def take_links():
        addresses = page_browser.link_addresses(driver)
        links = page_browser.same_site_links(driver, base, addresses)
        if rows:
            links += view_links(driver, base, addresses)
        for link in links:
            if link not in seen:
                seen.append(link)

    at = 0
    while at < len(seen):
        url = seen[at]
        at += 1
        driver.get(url)
        alerts = page_browser.alert_count(driver)
        if not rows:
            take_links()
        visit(url, alerts)
        if rows:
            take_links()
    return seen


# Each form of the page in document order, with its named buttons, in one
# call (a call per element costs a round trip each): [form, [[button, name],
# ...]].
FORMS = """
return Array.prototype.map.call(document.querySelectorAll('form'), function (form) {
  return [form, Array.prototype.map.call(
      form.querySelectorAll('input[type=submit][name], button[name]'),
      function (b) { return [b, b.getAttribute('name') || '']; })];
});
"""
# Types the value into the form's enabled text fields and text areas but the
# skipped ones; how many it typed into.
FILL_FORM = """
var form = arguments[0], value = arguments[1], skipped = arguments[2], typed = 0;
form.querySelectorAll('input[type=text], input:not([type]), input[type=search], ' +
                      'input[type=email], input[type=tel], input[type=url], textarea')
    .forEach(function (field) {
      if (skipped.indexOf(field.getAttribute('name') || '') >= 0 || field.matches(':disabled'))
        return;
      field.value = value;
      typed++;
    });
return typed;
"""


def storing_button(buttons):
    """The first storing button of a form's [button, name] list."""
    for b, name in buttons:
        if name in NOT_STORING:
            continue
        if name.startswith(STORING):
            return b, name
    return None, None


def fill_page(driver, url, value):
    """Sends each storing form of the page (loaded at `url`) with the value
    typed in; the page is loaded again for each form after the first."""
    sent = [i for i, (_, buttons) in enumerate(driver.execute_script(FORMS) or [])
            if storing_button(buttons)[0]]
    for n, i in enumerate(sent):
        if n > 0:
            driver.get(url)
            page_browser.alert_count(driver)
        forms = driver.execute_script(FORMS) or []
        if i >= len(forms):
            break
        form, buttons = forms[i]
        button, name = storing_button(buttons)
        if not button:
            continue
        if driver.execute_script(FILL_FORM, form, value, list(SKIPPED_FIELDS)) == 0:
            continue
        # The next page is there once the old document (marked) is gone.
        driver.execute_script("window.hostile_old = 1; arguments[0].click();", button)
        end = time.time() + 15
        while time.time() < end:
            try:
                if driver.execute_script("return window.hostile_old === undefined && "
                                         "document.readyState === 'complete'"):
                    break
            except Exception:  # between documents
                pass
            time.sleep(0.1)
        page_browser.alert_count(driver)
        print("filled %s %s" % (urlparse(url).path, name))
        sys.stdout.flush()


def check_page(driver, url, alerts, value, also):
    """The line of the page loaded at `url` (`alerts`: the dialogs its load
    opened)."""
    time.sleep(0.3)  # focus and image errors come after the load
    alerts += page_browser.alert_count(driver)
    ran = driver.execute_script("return window.x === undefined ? 0 : 1")
    shown = driver.execute_script(SHOWN_SCRIPT) or ""
    status, _ = page_browser.fetch(driver, url)
    whole = shown.count(value)
    rest = shown.replace(value, "")
    for form in also:
        rest = rest.replace(form, "")
    stray = rest.count(PIECE)
    mangled = sum(shown.count(m) for m in MANGLED)
    parts = urlparse(url)
    path = parts.path + ("?" + parts.query if parts.query else "")
    print("page %s %s ran=%d alerts=%d whole=%d stray=%d mangled=%d" %
          (path, status, ran, alerts, whole, stray, mangled))
    # What a stray piece or a mangled text stands in, to tell why.
    for piece in (PIECE,) + MANGLED:
        at = rest.find(piece)
        if at >= 0:
            print("context %s %r" % (path, rest[max(0, at - 60):at + 60]))
    sys.stdout.flush()


def run_logins(driver, mode, logins, value, also):
    for login in logins:
        base = login["base"]
        print("login", login["account"])
        landed = page_browser.log_in(driver, base, login["account"], login["password"])
        print("landed", landed)
        sys.stdout.flush()
        # Filling follows no row link: forms that add rows would add links
        # without end.
        if mode == "fill":
            visit_pages(driver, base, landed, login.get("pages", []), False,
                        lambda url, alerts: fill_page(driver, url, value))
        else:
            visit_pages(driver, base, landed, login.get("pages", []), True,
                        lambda url, alerts: check_page(driver, url, alerts, value, also))
        driver.get(base + "/logout.htm")


def main(argv):
    if len(argv) != 5 or argv[1] not in ("fill", "check", "both"):
        sys.stderr.write(__doc__)
        return 2
    mode, profile, host_rules, plan_file = argv[1:5]
    with open(plan_file, encoding="utf-8") as f:
        plan = json.load(f)
    value = plan["value"]
    also = plan.get("also", [])
    driver = page_browser.start(profile, host_rules)
    try:
        if mode == "both":
            run_logins(driver, "fill", plan["fill"], value, also)
            run_logins(driver, "check", plan["logins"], value, also)
        else:
            run_logins(driver, mode, plan["logins"], value, also)
    finally:
        driver.quit()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
