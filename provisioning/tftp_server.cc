// The TFTP server: see tftp_server.h.
#include "provisioning/tftp_server.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "config/settings.h"
#include "config/setting_ids.h"
#include "foundation/address.h"
#include "foundation/file.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/text_helpers.h"
#include "foundation/timestamp.h"
#include "provisioning/generated_files.h"
#include "provisioning/mac_binding.h"
#include "provisioning/pnp_catalogue.h"
#include "server/hooks.h"
#include "server/service_ports.h"
#include "sip/registrar/control/accounts.h"
#include "web/server/form_fields.h"

namespace vantrel {

namespace {

std::atomic<int> first_listening_port{0};

// Requests refused over the transfer limits, logged once per burst.
constexpr int refusal_log_seconds = 10;
rtimestamp last_refusal_log;
int refused_since_log = 0;

str two_bytes(int n) {
  return str(static_cast<char>((n >> 8) & 0xff), static_cast<char>(n & 0xff));
}

int read_two_bytes(str const& data, int at) {
  return (static_cast<unsigned char>(data[at]) << 8) | static_cast<unsigned char>(data[at + 1]);
}

void send_to(udp& socket, ip_port const& to, str const& packet) {
  socket.set_destination(to);
  socket.send(packet);
}

tftp_transfer* find_transfer(int port) {
  auto it = tftp_transfers().find(port);
  return it == tftp_transfers().end() ? nullptr : &it->second;
}

void remove_transfer(int port) { tftp_transfers().erase(port); }

void send_block(int port) {
  tftp_transfer& t = tftp_transfers().at(port);
  str data;
  if (t.fd >= 0) {
    char buffer[tftp_block_size];
    ssize_t const n = ::read(t.fd, buffer, sizeof buffer);
    if (n > 0) data = str(buffer, static_cast<int>(n));
  } else {
    data = t.content.leftstr(tftp_block_size);
    t.content = t.content.midstr(data.length());
  }
  t.last_block = data.length() < tftp_block_size;
  t.close_timer.callback(ctrl_timeout_queue, sec_to_ns(tftp_close_seconds),
                         callback_argument(tftp_close_port, port));
  t.last_packet = two_bytes(tftp_data) + two_bytes(t.block) + data;
  t.retries = 0;
  tftp_retransmit(port);
}

// A new transfer socket bound to `binding`, entered under its port; 0 when
// no socket could be had (logged; the phone will ask again).
int open_transfer(str const& binding, ip_port const& peer, str const& name) {
  udp socket;
  int const port = socket.open_port(0, binding, 1) ? socket.get_port() : 0;
  if (port == 0) {
    log_line(log_tftp, 4, str_format("TFTP: No socket for a transfer to %s",
                                     str::arg_str(ip_port_to_str(peer))));
    return 0;
  }
  log_line(log_tftp, 7, str_format("Open TFTP port %d", str::arg_int(port)));
  auto [it, fresh] = tftp_transfers().try_emplace(port);
  tftp_transfer& t = it->second;
  t.socket = socket;
  t.peer = peer;
  t.file_name = name;
  t.close_timer.callback(ctrl_timeout_queue, sec_to_ns(tftp_close_seconds),
                         callback_argument(tftp_close_port, port));
  return port;
}

// Whether another transfer for `source` stays within the limits; when not,
// the request is answered with ERROR 0 from the listening socket.
bool transfer_allowed(udp& listening, ip_port const& source) {
  int const total = static_cast<int>(tftp_transfers().size());
  int of_address = 0;
  for (auto const& [port, t] : tftp_transfers()) of_address += t.peer.adr == source.adr;
  if (of_address < tftp_transfers_per_address && total < tftp_transfers_in_all) return true;
  send_to(listening, source, tftp_error_packet(0, str("Too many transfers, try again later")));
  refused_since_log++;
  rtimestamp const now = rtimestamp::now();
  if (last_refusal_log.empty() ||
      now.ns() - last_refusal_log.ns() > sec_to_ns(refusal_log_seconds)) {
    log_line(log_tftp, 4,
             str_format("TFTP: %d requests refused over the transfer limits (%d per address, "
                        "%d in all), the last from %s",
                        str::arg_int(refused_since_log), str::arg_int(tftp_transfers_per_address),
                        str::arg_int(tftp_transfers_in_all),
                        str::arg_str(ip_port_to_str(source))));
    last_refusal_log = now;
    refused_since_log = 0;
  }
  return false;
}

str unspecified_of(ip_port const& peer) { return str(char{0}, peer.adr.length() == 16 ? 16 : 4); }

// Starts sending an open file (which the transfer then owns) or a text.
bool start_read_transfer(ip_port const& peer, str const& name, int fd, str const& content) {
  int const port = open_transfer(unspecified_of(peer), peer, name);
  if (port == 0) {
    if (fd >= 0) ::close(fd);
    return false;
  }
  tftp_transfer& t = tftp_transfers().at(port);
  t.fd = fd;
  t.content = content;
  send_block(port);
  return true;
}

// A regular file of the folder, open for reading; -1 when there is none.
int open_folder_file(str const& name) {
  if (!is_safe_file_name(name)) return -1;
  str const path = str("tftp/") + name.trim(str(" \t\r\n"));
  int const fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void read_request(udp& listening, str const& data, ip_port const& source) {
  str name = text_before_nul(data.midstr(2));
  int skip = 0;
  while (skip < name.length() && name[skip] == '/') skip++;
  name = name.midstr(skip);
  for (auto const& [port, t] : tftp_transfers()) {
    if (!t.writing && t.peer == source && t.file_name == name) {
      log_line(log_tftp, 7, str_format("TFTP: Message repetition, dropping read request for %s",
                                       str::arg_str(name)));
      return;
    }
  }
  str const phone = ip_port_to_str(source);
  log_line(log_tftp, 8,
           str_format("TFTP: Request for %s from %s", str::arg_str(name), str::arg_str(phone)));
  if (!transfer_allowed(listening, source)) return;

  int const fd = open_folder_file(name);
  if (fd >= 0) {
    if (start_read_transfer(source, name, fd, str()))
      log_line(log_tftp, 8, str_format("TFTP: %s found in the TFTP folder", str::arg_str(name)));
    return;
  }

  int const question = name.find("?");
  str const resource = question < 0 ? name : name.leftstr(question);
  int needs_credentials = 0;
  str mac;
  str const entry = find_pnp_file(resource, str("tftp"), str(), needs_credentials, mac);
  std::map<str, str> variables;
  variables[str("ip")] = source.adr;
  variables[str("filename")] = name;
  variables[str("resource")] = resource;
  variables[str("host")] = ip_adr_to_str(source.adr, 1);
  if (!mac.empty()) variables[str("mac")] = mac;
  if (question >= 0) {
    std::map<str, str> fields;
    parse_form_urlencoded(name.midstr(question + 1), fields);
    for (auto const& [key, value] : fields) variables[key] = value;
  }

  if (!entry.empty()) {
    int const domain = call_hook(accounts_hook, &accounts_hooks::find_domain, str("localhost"));
    auto const it = variables.find(str("mac"));
    std::vector<int> const accounts = bind_mac_accounts(
        domain, it == variables.end() ? str() : it->second, source.adr, nullptr);
    int const log_domain = accounts.empty() ? 0 : get_user_domain(accounts.front());
    str const text = generate_pnp_file(accounts, entry, variables);
    if (!text.empty()) {
      if (start_read_transfer(source, name, -1, text)) {
        log_line_domain(log_tftp, 8, log_domain,
                        str_format("TFTP: file %s based on template %s is sent to %s",
                                   str::arg_str(name), str::arg_str(entry), str::arg_str(phone)));
      }
      return;
    }
    log_line_domain(log_tftp, 8, log_domain,
                    str_format("TFTP: Request from %s, file %s not found", str::arg_str(phone),
                               str::arg_str(name)));
  }
  log_line(log_tftp, 6, str_format("TFTP: File %s not found", str::arg_str(name)));
  send_to(listening, source, tftp_error_packet(1, str("File Not Found")));
}

void write_request(udp& listening, str const& data, ip_port const& source) {
  str const name = text_before_nul(data.midstr(2));
  if (ctrl_read_registry(setting::tftp_write) != "true") {
    log_line(log_tftp, 6, str_format("TFTP: Upload of %s from %s refused: uploads are off",
                                     str::arg_str(name), str::arg_str(ip_port_to_str(source))));
    send_to(listening, source, tftp_error_packet(2, str("Access violation")));
    return;
  }
  if (!transfer_allowed(listening, source)) return;
  str binding = listening.get_binding();
  if (binding.length() != source.adr.length()) binding = unspecified_of(source);
  int const port = open_transfer(binding, source, name);
  if (port == 0) return;
  tftp_transfer& t = tftp_transfers().at(port);
  t.writing = 1;
  t.block = 0;
  send_to(t.socket, source, tftp_ack_packet(0));
}

void store_upload(tftp_transfer& t) {
  log_line(log_tftp, 6, str_format("TFTP: Receive %s:", str::arg_str(t.file_name)),
           str_format("%d bytes", str::arg_int(t.received.length())));
  t.received_complete = 1;
  if (ctrl_read_registry(setting::tftp_write) != "true") return;
  if (!is_safe_file_name(t.file_name)) return;
  if (!save_file(t.received, str("tftp/") + t.file_name.trim(str(" \t\r\n")))) {
    log_line(log_tftp, 4, str_format("TFTP: Could not store %s", str::arg_str(t.file_name)));
  }
}

// A DATA packet of an upload: only the block after the last one stored is
// taken; a repeat is acknowledged again and dropped, anything else ignored.
void receive_data(int port, tftp_transfer& t, str const& data) {
  int const number = read_two_bytes(data, 2);
  str const payload = data.midstr(4);
  if (number == static_cast<uint16_t>(t.block + 1) && !t.received_complete) {
    if (t.received.length() + payload.length() > tftp_upload_limit) {
      log_line(log_tftp, 4, str_format("TFTP: Upload of %s exceeds %d bytes",
                                       str::arg_str(t.file_name), str::arg_int(tftp_upload_limit)));
      send_to(t.socket, t.peer, tftp_error_packet(3, str("Disk full or allocation exceeded")));
      remove_transfer(port);
      return;
    }
    t.received += payload;
    t.block = static_cast<uint16_t>(number);
    if (payload.length() < tftp_block_size) store_upload(t);
  } else if (number != t.block) {
    return;
  }
  send_to(t.socket, t.peer, tftp_ack_packet(number));
}

}  // namespace

tftp_transfer::~tftp_transfer() {
  if (fd >= 0) ::close(fd);
}

std::map<int, tftp_transfer>& tftp_transfers() {
  static std::map<int, tftp_transfer>* transfers = new std::map<int, tftp_transfer>;
  return *transfers;
}

str text_before_nul(str const& bytes) {
  int const end = bytes.find(str("\0", 1));
  return end < 0 ? str() : bytes.leftstr(end);
}

str tftp_error_packet(int code, str const& message) {
  return two_bytes(tftp_error) + two_bytes(code) + message + str("\0", 1);
}

str tftp_ack_packet(int block) { return two_bytes(tftp_ack) + two_bytes(block); }

void tftp_handle_request(udp& listening, str const& data, ip_port const& source) {
  if (data.length() < 2 || data[0] != 0) return;
  if (data[1] == tftp_rrq) read_request(listening, data, source);
  if (data[1] == tftp_wrq) write_request(listening, data, source);
}

void tftp_handle_transfer_packet(int port, str const& data, ip_port const& source) {
  tftp_transfer* t = find_transfer(port);
  if (!t || data.length() < 4 || data[0] != 0) return;
  if (source != t->peer) {
    send_to(t->socket, source, tftp_error_packet(5, str("Unknown transfer ID")));
    return;
  }
  switch (data[1]) {
    case tftp_ack:
      if (t->writing || read_two_bytes(data, 2) != t->block) return;
      if (t->last_block) {
        log_line(log_tftp, 8, str("TFTP: Transfer finished successfully"));
        remove_transfer(port);
        return;
      }
      t->block++;
      send_block(port);
      return;
    case tftp_data:
      if (t->writing) receive_data(port, *t, data);
      return;
    case tftp_error: {
      int const code = read_two_bytes(data, 2);
      str message = data.midstr(4);
      if (!message.empty() && message[message.length() - 1] == 0)
        message = message.leftstr(message.length() - 1);
      log_line(log_tftp, code == 0 ? 9 : 5,
               str_format("TFTP: Received error %d: %s", str::arg_int(code), str::arg_str(message)));
      remove_transfer(port);
      return;
    }
    default:
      return;
  }
}

void tftp_transfer_sockets(std::vector<udp>& sockets) {
  first_listening_port = tftp_sockets.empty() ? 0 : tftp_sockets.front().get_port();
  for (auto& [port, t] : tftp_transfers()) sockets.push_back(t.socket);
}

int tftp_listening_port() { return first_listening_port.load(); }

void tftp_retransmit(int port) {
  tftp_transfer* t = find_transfer(port);
  if (!t) return;
  if (++t->retries > tftp_max_sends) {
    log_line(log_tftp, 3, str_format("TFTP: Retransmit timeout on %s",
                                     str::arg_str(ip_port_to_str(t->peer))));
    remove_transfer(port);
    return;
  }
  send_to(t->socket, t->peer, t->last_packet);
  t->retransmit_timer.callback(ctrl_timeout_queue, sec_to_ns(1),
                               callback_argument(tftp_retransmit, port));
}

void tftp_close_port(int port) {
  if (!find_transfer(port)) return;
  log_line(log_tftp, 7, str_format("Close TFTP port %d", str::arg_int(port)));
  remove_transfer(port);
}

}  // namespace vantrel
