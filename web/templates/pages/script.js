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

// The account list of a domain page: the JSON list (its "accounts" with
// "id", "account", "type" and "name"), given as the list itself or as the
// address to load it from (`source`), shown as one row with a check box per
// account in the table `table_id`; with `page` each account's name is a
// link to that page of the account ("page?id=ID"). When the form `form_id`
// is sent the ticked names join its text field `field_id`. Names reach the
// page as text nodes only.
function vantrel_account_list(source, table_id, form_id, field_id, page) {
  var table = document.getElementById(table_id);
  var form = document.getElementById(form_id);
  var field = document.getElementById(field_id);
  if (!table || !form || !field) return;
  var show = function (list) {
    if (!list || !list.accounts) return;
    list.accounts.forEach(function (a) {
      var row = table.insertRow(-1);
      row.className = "account";
      var box = document.createElement("input");
      box.type = "checkbox";
      box.className = "pick";
      box.value = String(a.account);
      row.insertCell(-1).appendChild(box);
      var name = row.insertCell(-1);
      if (page && a.id !== undefined) {
        var link = document.createElement("a");
        link.href = page + "?id=" + encodeURIComponent(String(a.id));
        link.className = "open";
        link.textContent = String(a.account);
        name.appendChild(link);
      } else {
        name.textContent = a.account === undefined ? "" : String(a.account);
      }
      [a.type, a.name].forEach(function (text) {
        row.insertCell(-1).textContent = text === undefined ? "" : String(text);
      });
    });
    if (!list.accounts.length) {
      var none = table.insertRow(-1).insertCell(-1);
      none.colSpan = 4;
      none.className = "empty";
      none.textContent = "No accounts yet: add extensions below.";
    }
  };
  if (typeof source === "string") {
    var request = new XMLHttpRequest();
    request.onload = function () {
      var list = null;
      try { list = JSON.parse(request.responseText); } catch (e) { list = null; }
      show(list);
    };
    request.open("GET", source);
    request.send();
  } else {
    show(source);
  }
  form.addEventListener("submit", function () {
    var names = field.value ? [field.value] : [];
    table.querySelectorAll("input.pick:checked").forEach(function (box) { names.push(box.value); });
    field.value = names.join(" ");
  });
}

// The administrator rows of the domain form: one row per stored
// administrator (`admins`: the list of "name" and "email") with its name and
// e-mail filled in and an empty password (which keeps the stored one), then
// two empty rows for new ones. The fields are admin_name<n>, admin_pass<n>
// and admin_email<n>, n counting from 0 without a gap.
function vantrel_admin_rows(table_id, admins) {
  var table = document.getElementById(table_id);
  if (!table) return;
  var rows = (admins || []).concat([{}, {}]);
  rows.forEach(function (a, n) {
    var row = table.insertRow(-1);
    [["admin_name", "text", a.name], ["admin_pass", "password", ""],
     ["admin_email", "text", a.email]].forEach(function (f) {
      var input = document.createElement("input");
      input.type = f[1];
      input.name = f[0] + n;
      input.id = f[0] + n;
      input.size = f[0] === "admin_email" ? 24 : 16;
      if (f[1] === "password") input.autocomplete = "new-password";
      input.value = f[2] === undefined ? "" : String(f[2]);
      row.insertCell(-1).appendChild(input);
    });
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

// The party of a SIP address text ("Name" <sip:101@host>;tag=x): the name
// and the user part, as one line of text.
function vantrel_party(text) {
  text = String(text || "");
  var name = "";
  var quoted = /^\s*"((?:[^"\\]|\\.)*)"/.exec(text);
  if (quoted) name = quoted[1].replace(/\\(.)/g, "$1");
  else if (text.indexOf("<") > 0) name = text.substring(0, text.indexOf("<")).trim();
  var uri = /<?(?:sips?|tel):([^@>;]*)/.exec(text);
  var user = uri ? decodeURIComponent(uri[1]) : text;
  return name && name !== user ? name + " (" + user + ")" : user;
}

// The voice messages of the user's own page: one row per message of the
// list (its "id", "from", "start", "duration" and "new") in the table
// `table_id`, with an audio control that plays the message from the
// server ("message.wav?msg=ID", a format the browser plays) and a button
// that deletes it through `page` ("msgdel"). Texts reach the page as text
// nodes only.
function vantrel_messages(table_id, list, page) {
  var table = document.getElementById(table_id);
  if (!table) return;
  (list || []).forEach(function (m) {
    var row = table.insertRow(-1);
    row.className = "message" + (m["new"] === "true" ? " unread" : "");
    row.setAttribute("data-id", String(m.id));
    row.insertCell(-1).textContent = vantrel_party(m.from);
    var start = String(m.start || "");
    row.insertCell(-1).textContent =
        /^[0-9]+(\.[0-9]+)?$/.test(start) ? new Date(Number(start) * 1000).toLocaleString() : start;
    var seconds = Number(m.duration) || 0;
    row.insertCell(-1).textContent =
        Math.floor(seconds / 60) + ":" + ("0" + seconds % 60).slice(-2);
    var audio = document.createElement("audio");
    audio.controls = true;
    audio.preload = "none";
    audio.className = "play";
    audio.src = "message.wav?msg=" + encodeURIComponent(String(m.id));
    row.insertCell(-1).appendChild(audio);
    var form = document.createElement("form");
    form.method = "post";
    form.action = page;
    form.className = "delete";
    var id = document.createElement("input");
    id.type = "hidden";
    id.name = "msgdel";
    id.value = String(m.id);
    var button = document.createElement("input");
    button.type = "submit";
    button.value = "Delete";
    form.appendChild(id);
    form.appendChild(button);
    form.addEventListener("submit", function (e) {
      if (!vantrel_confirm("Delete this message?")) e.preventDefault();
    });
    row.insertCell(-1).appendChild(form);
  });
  if (!list || !list.length) {
    var none = table.insertRow(-1).insertCell(-1);
    none.colSpan = 5;
    none.className = "empty";
    none.textContent = "No messages.";
  }
}

// The user's calls in progress, kept current by the server's websocket
// events: asks for the calls ("get-calls"), shows each call of every
// "call-state" event in the table `table_id` (its parties, its state and
// the buttons hold, transfer to a typed number, end), tells the
// connection's state in `state_id`, and notes in `done_id` the calls
// transferred from the page once they have left it.
function vantrel_calls(table_id, state_id, done_id) {
  var table = document.getElementById(table_id);
  var state = document.getElementById(state_id);
  var done = document.getElementById(done_id);
  if (!table || !state || !done || !window.WebSocket) return;
  var transferred = {};
  var socket = null;
  var send = function (command) {
    if (socket && socket.readyState === 1) socket.send(JSON.stringify(command));
  };
  var button = function (label, name, act) {
    var b = document.createElement("button");
    b.type = "button";
    b.className = name;
    b.textContent = label;
    b.addEventListener("click", act);
    return b;
  };
  var show = function (calls) {
    while (table.rows.length > 1) table.deleteRow(1);
    var present = {};
    calls.forEach(function (c) {
      var id = String(c.id);
      present[id] = true;
      var row = table.insertRow(-1);
      row.className = "call";
      row.setAttribute("data-id", id);
      row.insertCell(-1).textContent = vantrel_party(c.from);
      row.insertCell(-1).textContent = vantrel_party(c.to);
      row.insertCell(-1).textContent = String(c.state || "");
      var actions = row.insertCell(-1);
      actions.appendChild(button("Hold", "hold", function () {
        send({action: "hold-call", id: id});
      }));
      var target = document.createElement("input");
      target.type = "text";
      target.size = 8;
      target.className = "target";
      target.placeholder = "number";
      actions.appendChild(target);
      actions.appendChild(button("Transfer", "transfer", function () {
        if (!target.value) return;
        transferred[id] = target.value;
        send({action: "blind-transfer", id: id, to: target.value});
      }));
      actions.appendChild(button("End", "clear", function () {
        send({action: "clear-call", id: id});
      }));
    });
    var notes = [];
    Object.keys(transferred).forEach(function (id) {
      if (!present[id]) notes.push("Call transferred to " + transferred[id] + ".");
    });
    done.textContent = notes.join(" ");
  };
  var open = function () {
    socket = new WebSocket((location.protocol === "https:" ? "wss://" : "ws://") + location.host + "/");
    socket.onopen = function () {
      state.textContent = "Up to date.";
      send({action: "get-calls"});
    };
    socket.onmessage = function (e) {
      var event = null;
      try { event = JSON.parse(e.data); } catch (error) { return; }
      if (event && event.action === "call-state" && event.calls) show(event.calls);
    };
    socket.onclose = function () {
      state.textContent = "Connection lost: trying again...";
      setTimeout(open, 3000);
    };
  };
  open();
  setInterval(function () { send({action: "avoid-disconnect"}); }, 20000);
}
