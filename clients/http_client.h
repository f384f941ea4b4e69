#pragma once
// The queued HTTP client of the control half: callers queue a request with
// a callback and return at once; worker threads (`run_web_client` and the
// ones it adds) run the exchanges, each on a new connection. Requests to one
// lane (scheme and host) go one at a time in queue order; different lanes
// go side by side, so a slow or dead server holds only its own lane.
// `process_web` hands the answers to their callbacks on the control timer
// thread. The queue, the busy lanes, the answers and the key counter are
// guarded by ctrl_run_mutex; a worker holds no lock while it resolves and
// talks.
#include <functional>
#include <vector>

#include "foundation/str.h"
#include "server/hooks.h"

namespace vantrel {

// One queued request. `scheme`: webclient_http, webclient_https or
// webclient_plain (clients/http_reply.h). `deliver` receives the finished
// answer; when it is empty nothing is called.
struct webclient_request {
  str context;
  str host;  // "host[:port]", IPv6 in brackets
  str path;
  str method;
  str body;     // for a plain TCP request the whole text
  str headers;  // extra lines, each ending in CR LF
  int scheme = 0;
  int domain = 0;  // for the domain's log and the TLS endpoint; 0 none
  std::function<void(str const& context, str const& host, str const& path, int code,
                     str const& body, std::vector<namepair> const& headers)>
      deliver;
};

// One finished exchange waiting for delivery.
struct webclient_response {
  webclient_request request;
  int code = 0;  // 0 when no status line was received
  str body;
  std::vector<namepair> headers;
};

// Limits of one exchange: a reply larger than this, or an exchange longer
// than this many times `web_client_delay`, ends with code 0.
constexpr int web_reply_limit = 16 * 1024 * 1024;
constexpr int web_exchange_waits = 10;
// Worker threads at most; a new one is started when a request's lane is
// free but every worker is busy with another lane.
constexpr int web_client_workers = 16;

// The queue's entries (callers hold ctrl_run_mutex). An empty host logs
// "HTTP address is empty" ("Plain address is empty"); a full queue (see
// too_many_requests), or a lane that holds half of `max_web_requests`
// already (lane_full), logs "Too many webclient requests, dropping
// %s://%s/%s"; neither is queued nor called back.
void http_client_request(int domain, str const& context, str const& scheme, str const& host,
                         str const& path, str const& method, str const& body, str const& headers,
                         webclient_callback callback);
void plain_client_request(int domain, str const& context, str const& host, str const& text,
                          webclient_callback callback);
// GET of an "http://" or "https://" URL with "Accept: */*"; a URL that does
// not split logs "HTTP client: Cannot resolve URL %s".
void http_client_get_url(int domain, str const& key, str const& url,
                         void (*callback)(str const& key, int status, str const& body));
void http_client_get(int domain, str const& context, str const& scheme, str const& host,
                     str const& path, webclient_callback callback);
// Queues a filled request: the checks of http_client_request (the queue
// limit only for HTTP and HTTPS) with its `deliver`; 1 when queued.
int queue_web_request(webclient_request const& request);
// Requests filled from the arguments, without a delivery: HTTP or HTTPS
// (`scheme` "https" exactly, any other text plain HTTP), or a TCP text.
webclient_request web_request_of(int domain, str const& context, str const& scheme,
                                 str const& host, str const& path, str const& method,
                                 str const& body, str const& headers);
webclient_request plain_request_of(int domain, str const& context, str const& host,
                                   str const& text);

// 1 when the queue holds at least `max_web_requests` entries (0 or a
// non-number refuses every HTTP request). Caller holds ctrl_run_mutex.
int too_many_requests();
// 1 when the request's lane holds half of `max_web_requests` (at least one)
// queued requests. Caller holds ctrl_run_mutex.
int lane_full(webclient_request const& request);
int web_requests_size();
int web_responses_size();

// One exchange, without any lock: resolve, connect, TLS with the peer's
// chain and name checked before the request is written, send, read and
// parse. Failures give code 0 and a log line. `pending`: the requests
// still queued, for the log.
webclient_response run_web_exchange(webclient_request const& request, int pending = 0);

// One worker's turn: takes the oldest request of a lane without an
// exchange under way while there is one, and stores each answer for
// process_web; returns the number served. Takes ctrl_run_mutex only around
// the queue and the answers.
int serve_web_requests();
// The first worker thread's body (never returns): serve_web_requests, then
// waits for the next request at most 60 s; from now on queueing starts more
// workers as lanes need them.
void run_web_client();
// On the control timer thread under ctrl_run_mutex: every stored answer to
// its callback, in the order the exchanges finished.
void process_web();

// The seconds of `web_client_delay` (60 for 0, less or a non-number).
int web_client_delay_seconds();

}  // namespace vantrel
