// The pages' small helpers. Not in strict mode: pages put escaped texts
// with octal escapes into scripts that use these.

// Remember-me on the log-in page: when "stay logged in" is ticked the
// account name is kept in the browser and filled in next time.
function vantrel_login_setup() {
  var form = document.getElementById("login_form");
  if (!form) return;
  var account = document.getElementById("login_account");
  var remember = document.getElementById("login_cookie");
  var kept = null;
  try { kept = window.localStorage.getItem("vantrel_login_account"); } catch (e) { kept = null; }
  if (kept && account && !account.value) {
    account.value = kept;
    if (remember) remember.checked = true;
    var password = document.getElementById("login_password");
    if (password) password.focus();
  }
  form.addEventListener("submit", function () {
    try {
      if (remember && remember.checked && account) {
        window.localStorage.setItem("vantrel_login_account", account.value);
      } else {
        window.localStorage.removeItem("vantrel_login_account");
      }
    } catch (e) { /* storage off: nothing to remember */ }
  });
}

// Asks before a link that deletes or ends something is followed.
function vantrel_confirm(text) { return window.confirm(text); }

document.addEventListener("DOMContentLoaded", vantrel_login_setup);

// The account list of a domain page: loads the JSON list (its "accounts"
// with "account", "type" and "name") from `source`, shows one row with a
// check box per account in the table `table_id`, and when the form
// `form_id` is sent adds the ticked names to its text field `field_id`.
// Names reach the page as text nodes only.
function vantrel_account_list(source, table_id, form_id, field_id) {
  var table = document.getElementById(table_id);
  var form = document.getElementById(form_id);
  var field = document.getElementById(field_id);
  if (!table || !form || !field) return;
  var request = new XMLHttpRequest();
  request.onload = function () {
    var list = null;
    try { list = JSON.parse(request.responseText); } catch (e) { list = null; }
    if (!list || !list.accounts) return;
    list.accounts.forEach(function (a) {
      var row = table.insertRow(-1);
      row.className = "account";
      var box = document.createElement("input");
      box.type = "checkbox";
      box.className = "pick";
      box.value = String(a.account);
      row.insertCell(-1).appendChild(box);
      [a.account, a.type, a.name].forEach(function (text) {
        row.insertCell(-1).textContent = text === undefined ? "" : String(text);
      });
    });
  };
  request.open("GET", source);
  request.send();
  form.addEventListener("submit", function () {
    var names = field.value ? [field.value] : [];
    table.querySelectorAll("input.pick:checked").forEach(function (box) { names.push(box.value); });
    field.value = names.join(" ");
  });
}

// Suggestions while an account name is typed: asks ajax.htm's
// "search_suggest" with the field's text as "accounts", reads the XML
// answer and lists each account (name, first name, display text) in
// `list_id`; clicking one puts its name into the field.
function vantrel_account_suggest(field_id, list_id) {
  var field = document.getElementById(field_id);
  var list = document.getElementById(list_id);
  if (!field || !list) return;
  var text = function (row, tag) {
    var e = row.getElementsByTagName(tag)[0];
    return e ? e.textContent : "";
  };
  field.addEventListener("input", function () {
    var typed = field.value;
    while (list.firstChild) list.removeChild(list.firstChild);
    if (!typed) return;
    var request = new XMLHttpRequest();
    request.onload = function () {
      if (field.value !== typed) return;  // a later keystroke asks again
      var xml = new DOMParser().parseFromString(request.responseText, "text/xml");
      if (xml.getElementsByTagName("parsererror").length) {
        console.error("account suggestions: unreadable answer");
        return;
      }
      var rows = xml.getElementsByTagName("L");
      for (var i = 0; i < rows.length; i++) {
        var name = text(rows[i], "N");
        var item = document.createElement("li");
        item.className = "suggestion";
        item.setAttribute("data-name", name);
        item.textContent = [name, text(rows[i], "F"), text(rows[i], "D")].join(" ").trim();
        item.addEventListener("click", function (e) {
          field.value = e.currentTarget.getAttribute("data-name");
          while (list.firstChild) list.removeChild(list.firstChild);
        });
        list.appendChild(item);
      }
    };
    request.open("GET", "ajax.htm?action=search_suggest&accounts=" + encodeURIComponent(typed));
    request.send();
  });
}

// The dial-plan test box: sends the typed number with the name of the plan
// chosen in the select `plan_id` to ajax.htm's "dialplan_test" and shows
// the request URI and the trunk of the answer (both empty for no route).
// The answer reaches the page as text nodes only.
function vantrel_dial_plan_test(plan_id, input_id, button_id, output_id, trunk_id) {
  var plan = document.getElementsByName(plan_id)[0];
  var input = document.getElementById(input_id);
  var button = document.getElementById(button_id);
  var output = document.getElementById(output_id);
  var trunk = document.getElementById(trunk_id);
  if (!plan || !input || !button || !output || !trunk) return;
  button.addEventListener("click", function () {
    var option = plan.options[plan.selectedIndex];
    var name = option && option.value ? option.textContent : "";
    var request = new XMLHttpRequest();
    request.onload = function () {
      var xml = new DOMParser().parseFromString(request.responseText, "text/xml");
      var text = function (tag) {
        var e = xml.getElementsByTagName(tag)[0];
        return e ? e.textContent : "";
      };
      output.textContent = text("output");
      trunk.textContent = text("trunk");
    };
    request.open("GET", "ajax.htm?action=dialplan_test&dialplan=" + encodeURIComponent(name) +
                 "&input=" + encodeURIComponent(input.value));
    request.send();
  });
}

// When the form `form_id` is sent, the value chosen in its select
// `select_name` goes into the field `field_id` (a command field whose name
// the select cannot carry).
function vantrel_choice_to_field(form_id, select_name, field_id) {
  var form = document.getElementById(form_id);
  var field = document.getElementById(field_id);
  if (!form || !field) return;
  form.addEventListener("submit", function () {
    var select = form.querySelector("select[name='" + select_name + "']");
    field.value = select ? select.value : "";
  });
}

// The copy and delete links of a list's rows ask first.
function confirm_copy() { return window.confirm("Copy this list?"); }
function confirm_delete() { return window.confirm("Delete this list?"); }

// The key rows of a key list: a key number is 1 to 138 or "dnd"; anything
// else is marked until it is mended (the exchange skips such keys).
function validate_name(field) {
  var value = field.value.trim();
  var number = Number(value);
  var good = value === "" || value === "dnd" ||
             (/^[0-9]+$/.test(value) && number >= 1 && number <= 138);
  field.value = value;
  field.style.outline = good ? "" : "2px solid red";
}

// A key's type chosen: the parameter field stays as typed.
function Combo1Change(value, id) {}

// The queue monitor: every `period` ms asks ajax.htm's "acd_calls" (the
// queue the session chose with "sq") with the table's labels for
// connected, ringing and waiting calls, and shows the answer's rows (made
// and escaped by the server) in the table's body. The last answer as it
// came is kept as text in `answer_id`.
function vantrel_queue_monitor(table_id, answer_id, period) {
  var table = document.getElementById(table_id);
  var answer = document.getElementById(answer_id);
  if (!table || !answer) return;
  var body = table.tBodies[0];
  var query = "ajax.htm?action=acd_calls&c=" + encodeURIComponent(table.dataset.connected || "") +
              "&r=" + encodeURIComponent(table.dataset.ringing || "") +
              "&w=" + encodeURIComponent(table.dataset.waiting || "");
  var poll = function () {
    var request = new XMLHttpRequest();
    request.onload = function () {
      answer.textContent = request.responseText;
      var xml = new DOMParser().parseFromString(request.responseText, "text/xml");
      var calls = xml.getElementsByTagName("Calls")[0];
      if (calls) body.innerHTML = calls.textContent;
    };
    request.open("GET", query);
    request.send();
  };
  poll();
  setInterval(poll, period);
}
