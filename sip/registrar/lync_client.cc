// The presence-server client: registration, publication of the phone
// state, version correction after a fault, and the client's timer.

#include "sip/registrar/lync_client.h"

#include "config/setting_ids.h"
#include "config/settings.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/random.h"
#include "foundation/xml.h"
#include "sip/message/quoting.h"

namespace vantrel {

char const* const presence_rich_namespace = "http://schemas.microsoft.com/2006/09/sip/rich-presence";
char const* const presence_state_namespace = "http://schemas.microsoft.com/2006/09/sip/state";

namespace {

str const trim_set(" \t\r\n");

str instance_parameter(str const& instance) { return str("<urn:uuid:") + instance + ">"; }

str local_name(xml_tree const& t) {
  str const name = t.get_name();
  int const colon = name.rfind(":");
  return colon >= 0 ? name.midstr(colon + 1) : name;
}

}  // namespace

hook_set<lync_transport_hooks> lync_transport_hook;

std::map<str, lync_client>& lync_clients() {
  static std::map<str, lync_client>* clients = new std::map<str, lync_client>();
  return *clients;
}

lync_client::lync_client()
    : publication_instance(static_cast<int>(0x10000000u | (random_u32() & 0x0FFFFFFFu))) {}

lync_client::~lync_client() {
  if (!register_request.call_id.empty())
    call_hook(lync_transport_hook, &lync_transport_hooks::delete_dialog_cseq,
              register_request.call_id, register_request.from.tag());
}

void lync_client::log(int level, str const& message) const {
  log_line(log_lync, level, message);
  if (domain > 0 && log_domain_enabled(log_lync, level, domain))
    log_add_message(log_lync, level, domain, message);
}

void lync_client::arm_timer(int seconds) {
  timer.callback(sip_timeout_queue, static_cast<int64_t>(seconds) * 1000000000LL,
                 callback_argument(lync_client_timer, user_name));
}

void lync_client::update(int domain_id, str const& display, str const& user, str const& auth,
                         str const& pass, str const& server_address, str const& instance_id,
                         int call_flag) {
  domain = domain_id;
  if (changed || calls != call_flag || display_name != display || user_name != user ||
      auth_name != auth || password != pass || address != server_address ||
      instance != instance_id) {
    changed = 1;
  }
  display_name = display;
  user_name = user;
  auth_name = auth;
  password = pass;
  address = server_address;
  instance = instance_id;
  calls = call_flag;
  wanted = 1;
  if (register_request.call_id.empty()) {
    register_request.call_id = random_string(10) + "@pbx";
    register_request.from.set_tag(random_string(6));
    call_hook(lync_transport_hook, &lync_transport_hooks::new_dialog_cseq,
              register_request.call_id, register_request.from.tag());
  }
  if (registration_state == 2 && changed) {
    publish();
    changed = 0;
  } else if (registration_state == 0 || registration_state == 3) {
    send_register();
  }
}

void lync_client::send_register() {
  str const call_id = register_request.call_id;
  str const tag = register_request.from.tag();
  register_request.clear();
  register_request.call_id = call_id;
  register_request.is_request = 1;
  register_request.method = "REGISTER";
  register_request.cseq_method = "REGISTER";
  register_request.domain = domain;

  int const at = user_name.find("@");
  str const user = at >= 0 ? user_name.leftstr(at) : user_name;
  str const host = at >= 0 ? user_name.midstr(at + 1) : str();
  from_to_spec party;
  party.set_display_name(display_name);
  party.set_addr_spec(sip_uri("sip", user, host, str()));
  register_request.to = party;
  register_request.from = party;
  register_request.from.set_tag(tag);

  register_request.add_other_header("User-Agent",
                                    ctrl_read_registry(setting::app_user_agent) + "/5.1.1");
  sip_uri contact("sip", user, "{x-pre-adr}", "{x-pre-port}");
  contact.set_parameter("transport", "{x-pre-trans}");
  from_to_spec contact_spec(contact);
  contact_spec.add_parameter("proxy", "replace");
  contact_spec.add_parameter("+sip.instance", instance_parameter(instance));
  register_request.contacts.push_back(contact_spec);
  sip_uri const& from_uri = register_request.from.addr_spec();
  register_request.uri = sip_uri("sip", str(), from_uri.get_host(), from_uri.get_port());

  register_request.outbound_proxy = address;
  register_request.connection = instance;
  register_request.auth_user = auth_name;
  register_request.auth_password = password;
  register_request.add_other_header("Supported", "path, gruu-10");
  register_request.add_other_header("Allow-Events", "dialog");
  register_request.add_other_header("ms-keep-alive", "UAC;hop-hop=yes");
  if (registration_state == 2) {
    // A placeholder: the sending replaces it with the signed NTLM
    // authorization of the established context.
    register_request.add_other_header("Authorization", str("NTLM ") + user_name);
  } else {
    registration_state = 1;
  }
  log(8, str_format("Sending registration for %s", str::arg_str(display_name)));
  sip_message request = register_request;
  call_hook(lync_transport_hook, &lync_transport_hooks::send_packet, request);
}

void lync_client::register_response(sip_message const& response) {
  register_request.connection = response.connection;
  str const keep_alive = response.get_other_header("ms-keep-alive", str());
  if (!keep_alive.empty() && keep_alive.word(0, ';').trim(trim_set).to_upper() == "UAC") {
    str const rest = keep_alive.words_from(1, ';');
    for (int i = 0;; ++i) {
      str const parameter = rest.word(i, ';').trim(trim_set);
      if (parameter.empty() && rest.word(i + 1, ';').empty()) break;
      if (parameter.word(0, '=').trim(trim_set).equal_nocase("timeout") &&
          parameter.words_from(1, '=').trim(trim_set).to_int() > 0) {
        log(1, "Client refresh must be implemented");
        break;
      }
    }
  }
  if (response.code >= 200 && response.code <= 299) {
    int granted = 0;
    str const want = instance_parameter(instance);
    for (from_to_spec const& c : response.contacts) {
      if (unquote_string(c.get_parameter("+sip.instance")) != want) continue;
      gruu = sip_uri(unquote_string(c.get_parameter("gruu")));
      granted = c.get_parameter("expires").to_int();
      break;
    }
    // Without a granted time on our Contact the Expires header counts, else
    // 600 s: a client must be refreshed or removed some time.
    if (granted <= 0) granted = response.expires.to_int();
    arm_timer(granted > 0 ? granted / 2 : 600);
    log(3, str_format("Registration for %s succeeded", str::arg_str(user_name)));
    registration_state = 2;
  } else if (response.code >= 300) {
    log(3, str_format("Registration for %s failed with response %d %s", str::arg_str(user_name),
                      response.code, str::arg_str(response.reason)));
    registration_state = 3;
    arm_timer(600);
  }
  if (registration_state == 2 && changed) {
    publish();
    changed = 0;
  }
}

str lync_client::publish_body() const {
  str state;
  if (calls > 0) {
    state = str("<state xmlns=") + xml_quote_attribute(presence_state_namespace) +
            " manual=\"false\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
            "xsi:type=\"phoneState\">\r\n"
            "<availability>6500</availability>\r\n"
            "<activity token=\"on-the-phone\" minAvailability=\"6500\" maxAvailability=\"8999\" "
            "/></state>\r\n";
  }
  str body = str("<publish xmlns=") + xml_quote_attribute(presence_rich_namespace) + ">\r\n";
  body += str_format("<publications uri=\"sip:%s\">\r\n", str::arg_str(xml_escape(user_name)));
  for (int container : {2, 3}) {
    body += str_format(
        "<publication categoryName=\"state\" instance=\"%d\" container=\"%d\" version=\"%d\" "
        "expireType=\"endpoint\" >\r\n",
        publication_instance, container, publication_version);
    body += state + "</publication>\r\n";
  }
  body += "</publications>\r\n</publish>\r\n";
  return body;
}

void lync_client::publish() {
  log(8, str_format("Publish precense state for %s", str::arg_str(instance)));
  publish_request.clear();
  publish_request.is_request = 1;
  publish_request.method = "SERVICE";
  publish_request.cseq_method = "SERVICE";
  publish_request.domain = domain;
  publish_request.uri = register_request.from.addr_spec();
  publish_request.from = register_request.to;
  publish_request.from.set_tag(random_string(6));
  publish_request.to = register_request.to;
  publish_request.call_id = random_string(10) + "@pbx";
  publish_request.contacts.push_back(from_to_spec(gruu));
  publish_request.add_other_header("User-Agent",
                                   register_request.get_other_header("User-Agent", str()));
  publish_request.add_other_header("Authorization", str("NTLM ") + user_name);
  publish_request.auth_user = auth_name;
  publish_request.auth_password = password;
  publish_request.connection = register_request.connection;
  publish_request.outbound_proxy = address;
  publish_request.content_type = "application/msrtc-category-publish+xml";
  publish_request.bodies.push_back(publish_body());
  ++publication_version;
  sip_message request = publish_request;
  call_hook(lync_transport_hook, &lync_transport_hooks::send_packet, request);
}

void lync_client::service_response(sip_message const& response) {
  if (response.code < 400 || response.code > 499) return;
  if (response.content_type.word(0, ';').trim(trim_set).to_lower() !=
      "application/msrtc-fault+xml")
    return;
  if (response.bodies.empty() || response.bodies.front().empty()) return;
  publish_fault(response.bodies.front());
}

void lync_client::publish_fault(str const& body) {
  xml_tree const root(body, true);
  if (local_name(root) != "Fault") return;
  str fault_code;
  unsigned version = 0;
  str rest = root.get_value();
  xml_tree child;
  while (xml_next_child(rest, child)) {
    str const name = local_name(child);
    if (name == "Faultcode") {
      fault_code = xml_unescape(child.get_value()).trim(trim_set);
    } else if (name == "details") {
      str operations = child.get_value();
      xml_tree op;
      while (xml_next_child(operations, op)) {
        if (local_name(op) != "operation") continue;
        version = op.get_attribute("curVersion").to_unsigned();
      }
    }
  }
  if (fault_code != "Client.BadCall.WrongDelta") return;
  log(8, str_format("Using version %u", version));
  publication_version = static_cast<int>(version);
  publish();
}

void lync_client_timer(str const& user_name) {
  auto& clients = lync_clients();
  auto it = clients.find(user_name);
  if (it == clients.end()) return;
  lync_client& client = it->second;
  if (client.wanted) {
    client.send_register();
    client.wanted = 0;
    return;
  }
  log_line(log_lync, 8, str_format("Remove presence for %s", str::arg_str(client.instance)));
  clients.erase(it);
}

int lync_dispatch_response(sip_message const& response) {
  if (response.is_request || response.code == 100) return 0;
  for (auto& [name, client] : lync_clients()) {
    if (response.cseq_method == "REGISTER" &&
        response.call_id == client.register_request.call_id) {
      client.register_response(response);
      return 1;
    }
    if (response.cseq_method == "SERVICE" && !client.publish_request.call_id.empty() &&
        response.call_id == client.publish_request.call_id) {
      client.service_response(response);
      return 1;
    }
  }
  return 0;
}

}  // namespace vantrel
