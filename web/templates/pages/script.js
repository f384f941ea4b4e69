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
