// Row selections typed as ids: before the form goes, each id of the box
// becomes a ticked field "<prefix>_<id>", the form the list buttons read.
function vantrel_row_fields(form_id, box_id, prefix) {
  var form = document.getElementById(form_id);
  form.addEventListener("submit", function () {
    form.querySelectorAll("input.row_field").forEach(function (old) { old.remove(); });
    document.getElementById(box_id).value.split(/\s+/).forEach(function (id) {
      if (!/^[0-9]+$/.test(id)) return;
      var field = document.createElement("input");
      field.type = "hidden";
      field.className = "row_field";
      field.name = prefix + "_" + id;
      field.value = "on";
      form.appendChild(field);
    });
  });
}
