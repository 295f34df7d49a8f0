// plugin:http — requests on libcurl, one worker thread per request in flight. Every URL (and
// every redirect target) is checked against the allow-list before any traffic.
#include <curl/curl.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <thread>

#include "services_internal.hpp"

namespace dozuzo {

namespace {

// Lowercases ASCII letters only; casting through unsigned char keeps bytes above 0x7f defined for
// std::tolower. Used for case-insensitive scheme, host and header-name checks.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Owns a libcurl URL handle for its scope. get returns an empty string when the part is absent or
// the call fails, so callers see a missing port, host or user as empty.
struct CurlUrl {
  CURLU* h = curl_url();
  ~CurlUrl() { curl_url_cleanup(h); }
  std::string get(CURLUPart part, unsigned flags = 0) const {
    char* out = nullptr;
    if (curl_url_get(h, part, &out, flags) != CURLUE_OK || !out) return {};
    std::string s(out);
    curl_free(out);
    return s;
  }
};

// Fallback reason text for a status line that has none; for example the line "HTTP/2 200" yields
// "OK" through on_header. Unknown codes give an empty string.
const char* reason_phrase(long status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 103:
      return "Early Hints";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 413:
      return "Payload Too Large";
    case 422:
      return "Unprocessable Entity";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return "";
  }
}

// Statuses whose body on_header marks to discard, and the redirect codes the worker follows
// itself.
bool no_body_status(long s) { return s == 101 || s == 103 || s == 204 || s == 205 || s == 304; }
bool redirect_status(long s) { return s == 301 || s == 302 || s == 303 || s == 307 || s == 308; }

// Upper bound in bytes on the data carried by one read_body reply; take_read_answer merges or
// splits queued chunks to fit it.
constexpr size_t kMaxChunk = 256 * 1024;

// libcurl's global init runs once per process, however many HttpService objects are built.
std::once_flag curl_once;

}  // namespace

bool url_allowed(const std::string& url, const std::string& web_host, const std::string& cdn_host,
                 std::string& error) {
  error = "url not allowed: " + url;
  CurlUrl u;
  // An unparsable URL is refused.
  if (curl_url_set(u.h, CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
  std::string scheme = lower(u.get(CURLUPART_SCHEME));
  std::string host = lower(u.get(CURLUPART_HOST));
  std::string user = u.get(CURLUPART_USER);
  if (!user.empty()) return false;  // no credentials in URLs ("https://allowed@evil")
  if (scheme == "https") {
    std::string port = u.get(CURLUPART_PORT);
    if (!port.empty() && port != "443") return false;
    if (host.empty()) return false;
    if ((!web_host.empty() && host == lower(web_host)) ||
        (!cdn_host.empty() && host == lower(cdn_host)))
      return true;
    return false;
  }
  if (scheme == "http") return host == "localhost" || host == "127.0.0.1";
  return false;
}

// Shared state of one request from fetch to the end of its body. rid names it for send and cancel,
// body_rid names its body for read_body and cancel_body. cancelled is atomic because on_progress
// reads it without taking m; the fields declared after m are guarded by it.
struct HttpService::Request {
  uint32_t rid = 0;
  uint32_t body_rid = 0;
  std::string method;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string data;
  bool has_data = false;
  // Redirects still allowed; the worker lowers it after each hop and on_header stops marking
  // redirects once it reaches 0.
  long max_redirects = 10;
  long connect_timeout_ms = 0;
  bool decode = false;  // we asked for compressed bodies and decode them ourselves

  std::atomic<bool> cancelled{false};

  std::mutex m;
  bool sent = false;      // fetch_send was called
  bool answered = false;  // fetch_send has been answered
  ReplyFn send_done;
  // response being received (headers of the latest response)
  long status = 0;
  std::string status_text;
  std::vector<std::pair<std::string, std::string>> response_headers;
  // redirecting means the current response is a redirect the worker will follow, so its body is
  // ignored; discard_body means the body is ignored because the status or the HEAD method carries
  // none.
  bool redirecting = false;
  bool discard_body = false;
  std::string location;
  // body
  std::deque<std::string> chunks;
  // finished means the transfer ended; body_error and end_delivered record how the stream ends and
  // whether the page has seen that end. Received bytes wait in chunks until read.
  bool finished = false;
  std::string body_error;
  ReplyFn pending_read;
  bool end_delivered = false;
};

namespace {

using Request = HttpService::Request;

// Answers fetch_send once. Call with r.m held; returns the callback to run after unlocking.
ReplyFn take_send_answer(Request& r, Reply& out, json value) {
  // Returns null when send was already answered, so the answer is given once. The callback is
  // handed back rather than called so it never runs while r.m is held.
  if (r.answered || !r.send_done) return nullptr;
  r.answered = true;
  out = Reply::success(std::move(value));
  return std::move(r.send_done);
}

// Headers go out as [name, value] pairs in arrival order, so repeated names survive; rid is the
// body's id for read_body.
json response_json(Request& r, const std::string& final_url) {
  json headers = json::array();
  for (auto& [k, v] : r.response_headers) headers.push_back(json::array({k, v}));
  return json{{"status", r.status},
              {"statusText", r.status_text},
              {"url", final_url},
              {"headers", headers},
              {"rid", r.body_rid}};
}

// A read waiting for data gets the next chunk (or the end, or the error). r.m held.
ReplyFn take_read_answer(Request& r, Reply& out) {
  // Queued data is served before an error, and an error before the end marker. Chunks are merged
  // while the total stays within kMaxChunk: with 100 KiB, 100 KiB and 100 KiB queued, one reply
  // carries 200 KiB and the third waits.
  if (!r.pending_read) return nullptr;
  if (!r.chunks.empty()) {
    std::string data;
    while (!r.chunks.empty() && data.size() + r.chunks.front().size() <= kMaxChunk) {
      data += r.chunks.front();
      r.chunks.pop_front();
    }
    // A single 600 KiB chunk: the loop takes nothing, so 256 KiB is cut off its front and 344 KiB
    // stays queued.
    if (data.empty()) {  // one oversized chunk: split it
      std::string& front = r.chunks.front();
      data = front.substr(0, kMaxChunk);
      front.erase(0, kMaxChunk);
    }
    // A data reply is the byte values followed by a trailing 0, and the end reply is [1], so the
    // last element tells the page whether more data may follow.
    json bytes = json::array();
    auto& arr = bytes.get_ref<json::array_t&>();
    arr.reserve(data.size() + 1);
    for (unsigned char c : data) arr.emplace_back(static_cast<unsigned>(c));
    arr.emplace_back(0u);
    out = Reply::success(std::move(bytes));
  } else if (!r.body_error.empty()) {
    out = Reply::failure(r.body_error);
  } else if (r.finished) {
    // end_delivered lets read_body and the worker drop the body registration; an error reply does
    // not set it.
    r.end_delivered = true;
    out = Reply::success(json::array({1}));
  } else {
    return nullptr;
  }
  return std::move(r.pending_read);
}

// libcurl calls this once per header line, including the status line and the blank line that ends
// each response; after a redirect or an interim 1xx, the fields describe only the latest response.
size_t on_header(char* buffer, size_t size, size_t n, void* user) {
  auto& r = *static_cast<Request*>(user);
  std::string line(buffer, size * n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  std::lock_guard lock(r.m);
  // Status line: "HTTP/1.1 404 Not Found" gives status 404 and text "Not Found"; without a space
  // the status is 0.
  if (line.rfind("HTTP/", 0) == 0) {  // a new response begins (1xx, redirect, final)
    r.response_headers.clear();
    r.location.clear();
    r.redirecting = false;
    r.discard_body = false;
    auto sp = line.find(' ');
    r.status = sp == std::string::npos ? 0 : std::strtol(line.c_str() + sp + 1, nullptr, 10);
    auto sp2 = sp == std::string::npos ? std::string::npos : line.find(' ', sp + 1);
    r.status_text = sp2 == std::string::npos ? "" : line.substr(sp2 + 1);
    if (r.status_text.empty()) r.status_text = reason_phrase(r.status);
  } else if (line.empty()) {  // end of this response's headers
    // Interim 1xx responses other than 101 are followed by the real response, so nothing is
    // decided yet.
    if (r.status >= 100 && r.status < 200 && r.status != 101) return size * n;
    // With no redirects left the 3xx is not marked and reaches the page as the final response.
    if (redirect_status(r.status) && !r.location.empty() && r.max_redirects > 0) {
      r.redirecting = true;
    } else if (no_body_status(r.status) || r.method == "HEAD") {
      r.discard_body = true;
    }
  } else {
    // Lines without a colon are skipped; the value loses leading spaces and tabs, and trailing
    // CR/LF were removed above. Location is recorded before the decode filter, so redirects still
    // work when headers are dropped.
    auto colon = line.find(':');
    if (colon != std::string::npos) {
      std::string name = line.substr(0, colon);
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(" \t"));
      if (lower(name) == "location") r.location = value;
      if (r.decode && (lower(name) == "content-encoding" || lower(name) == "content-length"))
        return size * n;  // the page receives the decoded body
      r.response_headers.emplace_back(std::move(name), std::move(value));
    }
  }
  return size * n;
}

// Runs on the worker thread for each piece of body. The first bytes of the final response answer
// send, so the page gets status and headers as soon as the body starts; the piece is then queued
// and any waiting read is served. Returning the full count tells libcurl the data was taken.
size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto& r = *static_cast<Request*>(user);
  ReplyFn send_cb, read_cb;
  Reply send_reply, read_reply;
  {
    std::lock_guard lock(r.m);
    // Bodies of redirect, HEAD and no-body responses never reach the page and never answer send.
    if (r.redirecting || r.discard_body) return size * n;
    // the final URL is the one this handle is fetching now (redirects are followed by us)
    if (!r.answered) send_cb = take_send_answer(r, send_reply, response_json(r, r.url));
    r.chunks.emplace_back(data, size * n);
    read_cb = take_read_answer(r, read_reply);
  }
  if (send_cb) send_cb(std::move(send_reply));
  if (read_cb) read_cb(std::move(read_reply));
  return size * n;
}

// A nonzero return makes libcurl abort the transfer, which is how cancel, cancel_body and the
// destructor stop a send in progress.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Request*>(user)->cancelled ? 1 : 0;
}

}  // namespace

HttpService::HttpService(std::string web_host, std::string cdn_host)
    : web_host_(std::move(web_host)), cdn_host_(std::move(cdn_host)) {
  std::call_once(curl_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Flags every request and body as cancelled so their workers abort at the next progress callback,
// then blocks until every worker thread has exited, since each worker holds this pointer. Requests
// never sent have no thread and are not waited for.
HttpService::~HttpService() {
  {
    std::lock_guard lock(mutex_);
    for (auto& [rid, r] : requests_) r->cancelled = true;
    for (auto& [rid, r] : bodies_) r->cancelled = true;
  }
  std::unique_lock lock(threads_m_);
  threads_cv_.wait(lock, [&] { return threads_active_ == 0; });
}

// Validates clientConfig and registers the request without sending it. Malformed arguments throw
// ArgError; policy refusals (proxy, danger, a URL outside the allow-list) are answered as failures
// instead. The reply is the new rid.
void HttpService::fetch(const json& args, ReplyFn done) {
  auto cfg_it = args.find("clientConfig");
  if (cfg_it == args.end() || !cfg_it->is_object())
    throw ArgError("invalid args: `clientConfig` must be an object");
  const json& cfg = *cfg_it;
  auto req = std::make_shared<Request>();
  // Method defaults to GET and is uppercased, so "post" and "POST" are treated alike later.
  req->method = cfg.contains("method") && cfg["method"].is_string()
                    ? cfg["method"].get<std::string>()
                    : "GET";
  std::transform(req->method.begin(), req->method.end(), req->method.begin(),
                 [](unsigned char c) { return std::toupper(c); });
  req->url = arg_string(cfg, "url");
  if (auto it = cfg.find("headers"); it != cfg.end() && !it->is_null()) {
    if (!it->is_array()) throw ArgError("invalid args: `headers` must be an array of pairs");
    for (auto& pair : *it) {
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
        throw ArgError("invalid args: `headers` must be an array of [name, value] strings");
      std::string name = pair[0].get<std::string>(), value = pair[1].get<std::string>();
      // CR, LF or a colon in a name, or CR or LF in a value, would let one pair write extra header
      // lines, so they are refused.
      if (name.find_first_of("\r\n:") != std::string::npos ||
          value.find_first_of("\r\n") != std::string::npos)
        throw ArgError("invalid args: bad header " + name);
      req->headers.emplace_back(std::move(name), std::move(value));
    }
  }
  if (auto it = cfg.find("data"); it != cfg.end() && !it->is_null()) {
    if (!it->is_array()) throw ArgError("invalid args: `data` must be an array of bytes or null");
    req->data.reserve(it->size());
    for (auto& b : *it) {
      // Each element must be an integer 0 to 255; an empty array still counts as data and sends an
      // empty body.
      if (!b.is_number_integer() || b.get<int64_t>() < 0 || b.get<int64_t>() > 255)
        throw ArgError("invalid args: `data` must be an array of bytes");
      req->data.push_back(static_cast<char>(b.get<int>()));
    }
    req->has_data = true;
  }
  if (auto it = cfg.find("maxRedirections"); it != cfg.end() && !it->is_null()) {
    if (!it->is_number_integer() || it->get<int64_t>() < 0)
      throw ArgError("invalid args: `maxRedirections` must be a non-negative integer");
    // Clamped: a request for 100 redirects gets 50.
    req->max_redirects = std::min<int64_t>(it->get<int64_t>(), 50);
  }
  if (auto it = cfg.find("connectTimeout"); it != cfg.end() && !it->is_null()) {
    if (!it->is_number() || it->get<double>() < 0)
      throw ArgError("invalid args: `connectTimeout` must be a number of milliseconds");
    // Fractional milliseconds are truncated; 0 keeps libcurl's default connect timeout.
    req->connect_timeout_ms = static_cast<long>(it->get<double>());
  }
  if (auto it = cfg.find("proxy"); it != cfg.end() && !it->is_null())
    return done(Reply::failure("proxy configuration is not allowed"));
  if (auto it = cfg.find("danger"); it != cfg.end() && !it->is_null()) {
    // Refused when danger is true, or an object with any member that is not exactly false: {"a":
    // false} passes, {"a": 1} is refused.
    bool any = it->is_boolean() ? it->get<bool>() : false;
    if (it->is_object())
      for (auto& [k, v] : it->items()) any = any || !(v.is_boolean() && !v.get<bool>());
    if (any) return done(Reply::failure("danger option refused: certificates are always verified"));
  }
  std::string error;
  if (!url_allowed(req->url, web_host_, cdn_host_, error)) return done(Reply::failure(error));
  {
    // Both ids come from one counter: with next_rid_ at 5 the request gets 5, its body 6, and the
    // counter moves to 7.
    std::lock_guard lock(mutex_);
    req->rid = next_rid_++;
    req->body_rid = next_rid_++;
    requests_[req->rid] = req;
  }
  done(Reply::success(req->rid));
}

// Starts the transfer on a detached worker thread; done is kept in the request and answered later
// by on_body or at the worker's end.
void HttpService::send(const json& args, ReplyFn done) {
  uint32_t rid = arg_rid(args, "rid");
  std::shared_ptr<Request> req;
  {
    std::lock_guard lock(mutex_);
    auto it = requests_.find(rid);
    if (it == requests_.end())
      return done(Reply::failure("invalid request rid " + std::to_string(rid)));
    req = it->second;
    std::lock_guard rlock(req->m);
    // sent is set under both locks, so a second send of the same rid is refused even while the
    // first is running.
    if (req->sent)
      return done(Reply::failure("request " + std::to_string(rid) + " was already sent"));
    req->sent = true;
    req->send_done = std::move(done);
  }
  {
    // Counted before the thread starts, so the destructor cannot finish while it runs.
    std::lock_guard lock(threads_m_);
    threads_active_++;
  }
  std::string web_host = web_host_, cdn_host = cdn_host_;
  std::thread([this, req, web_host, cdn_host] {
    Request& r = *req;
    CURL* curl = curl_easy_init();
    std::string error;
    std::string url = r.url;
    std::string method = r.method;
    bool with_data = r.has_data;
    long redirects_left = r.max_redirects;
    bool caller_sets_encoding = false;
    // If the caller chose Accept-Encoding, bodies pass through as received; otherwise libcurl is
    // asked for every encoding it supports and decodes them, and on_header drops the length and
    // encoding headers.
    for (auto& [k, v] : r.headers) caller_sets_encoding |= lower(k) == "accept-encoding";
    r.decode = !caller_sets_encoding;
    // Each pass is one hop. Redirects are followed here, not by libcurl, so every target goes
    // through url_allowed before any traffic; the handle is reset so no option from the previous
    // hop lingers.
    for (;;) {
      curl_easy_reset(curl);
      curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
      // Only http and https may be used, libcurl raises no signals (needed on worker threads),
      // loopback never goes through a proxy, and peer and host certificates are verified.
      curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
      curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
      curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
      curl_easy_setopt(curl, CURLOPT_NOPROXY, "localhost,127.0.0.1");
      curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
      curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
      if (r.decode) curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
      if (r.connect_timeout_ms > 0)
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, r.connect_timeout_ms);
      curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
      curl_easy_setopt(curl, CURLOPT_HEADERDATA, &r);
      curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
      curl_easy_setopt(curl, CURLOPT_WRITEDATA, &r);
      curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
      curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
      curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &r);
      // HEAD asks for no body. A body is sent when data was given or the method usually carries
      // one, with the size set before COPYPOSTFIELDS so bytes after a NUL are copied too. Other
      // non-GET methods without a body only rename the request.
      if (method == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
      } else if (with_data || method == "POST" || method == "PUT" || method == "PATCH") {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.data.size()));
        curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, r.data.c_str());
        if (method != "POST") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
      } else if (method != "GET") {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
      }
      // An empty "Expect:" stops libcurl adding its own Expect header, and a caller header with an
      // empty value is written as "Name;" so libcurl sends it empty instead of removing it.
      curl_slist* list = curl_slist_append(nullptr, "Expect:");
      bool has_ct = false;
      for (auto& [k, v] : r.headers) {
        has_ct |= lower(k) == "content-type";
        std::string h = v.empty() ? k + ";" : k + ": " + v;
        list = curl_slist_append(list, h.c_str());
      }
      // Without a caller Content-Type, the empty header suppresses the form type libcurl would add
      // to a POST body.
      if (!has_ct && (with_data || method == "POST"))
        list = curl_slist_append(list, "Content-Type:");
      curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
      {
        std::lock_guard lock(r.m);
        // The URL of the hop about to run; response_json reports it as the final URL.
        r.url = url;
      }
      CURLcode rc = curl_easy_perform(curl);
      curl_slist_free_all(list);
      if (rc != CURLE_OK) {
        // An abort from on_progress is reported as cancellation rather than with libcurl's own
        // message.
        error = r.cancelled ? "Request cancelled" : std::string(curl_easy_strerror(rc));
        break;
      }
      std::string next;
      long status = 0;
      {
        std::lock_guard lock(r.m);
        if (!r.redirecting) break;
        status = r.status;
        // The Location value is resolved against the current URL, so a relative "/next" keeps the
        // hop's scheme and host; unsupported schemes still parse so that url_allowed, not the
        // parser, refuses them.
        CurlUrl u;
        curl_url_set(u.h, CURLUPART_URL, url.c_str(), 0);
        if (curl_url_set(u.h, CURLUPART_URL, r.location.c_str(), CURLU_NON_SUPPORT_SCHEME) ==
            CURLUE_OK)
          next = u.get(CURLUPART_URL);
      }
      std::string why;
      if (next.empty() || !url_allowed(next, web_host, cdn_host, why)) {
        error = "redirect refused: " + (next.empty() ? std::string("bad location") : why);
        break;
      }
      // redirects_left is written back to r.max_redirects, which on_header consults: with 2
      // allowed, two hops bring it to 0 and a third 3xx is delivered as final.
      if (--redirects_left < 0) {
        error = "too many redirects";
        break;
      }
      // 303 turns any method but HEAD into GET, while 301 and 302 do so only for POST; in both
      // cases the body is dropped.
      if (status == 303 || ((status == 301 || status == 302) && method == "POST")) {
        if (method != "HEAD") method = "GET";
        with_data = false;
      }
      url = next;
      std::lock_guard lock(r.m);
      r.max_redirects = redirects_left;
    }
    curl_easy_cleanup(curl);

    // End of the transfer. If send was never answered (empty body, HEAD, or an error), it is
    // answered now; otherwise an error becomes the body's error, and a waiting read gets it or the
    // end.
    ReplyFn send_cb, read_cb;
    Reply send_reply, read_reply;
    {
      std::lock_guard lock(r.m);
      if (!r.answered) {
        r.answered = true;
        send_cb = std::move(r.send_done);
        send_reply =
            error.empty() ? Reply::success(response_json(r, r.url)) : Reply::failure(error);
        if (error.empty()) r.finished = true;
      } else {
        if (!error.empty()) r.body_error = r.cancelled ? "Request cancelled" : error;
        r.finished = true;
      }
      read_cb = take_read_answer(r, read_reply);
    }
    {
      // Lock order is mutex_ then r.m, as in send and cancel. The body stays registered for later
      // reads only when send succeeded or the body failed after it, the request was not cancelled,
      // and the end was not already delivered.
      std::lock_guard lock(mutex_);
      requests_.erase(r.rid);
      bool body_left = (error.empty() || !r.body_error.empty()) && !r.cancelled;
      std::lock_guard rlock(r.m);
      if (body_left && !r.end_delivered) bodies_[r.body_rid] = req;
    }
    if (send_cb) send_cb(std::move(send_reply));
    if (read_cb) read_cb(std::move(read_reply));
    // Last step: once the count reaches zero the destructor may return, so the worker touches
    // nothing of the service afterwards.
    std::lock_guard lock(threads_m_);
    if (--threads_active_ == 0) threads_cv_.notify_all();
  }).detach();
}

// Waits for the next piece of a body, one pending read at a time. The body is first looked up
// among finished transfers, then among running ones.
void HttpService::read_body(const json& args, ReplyFn done) {
  uint32_t rid = arg_rid(args, "rid");
  std::shared_ptr<Request> req;
  {
    std::lock_guard lock(mutex_);
    auto it = bodies_.find(rid);
    if (it != bodies_.end()) req = it->second;
  }
  if (!req) {
    // The body may still be registering (send answered from the body callback); look among
    // the requests in flight too.
    std::lock_guard lock(mutex_);
    for (auto& [k, r] : requests_)
      if (r->body_rid == rid) req = r;
  }
  if (!req) return done(Reply::failure("invalid body rid " + std::to_string(rid)));
  ReplyFn cb;
  Reply reply;
  bool ended = false;
  {
    std::lock_guard lock(req->m);
    if (req->cancelled) return done(Reply::failure("Request cancelled"));
    if (req->pending_read) return done(Reply::failure("a read of this body is already pending"));
    req->pending_read = std::move(done);
    cb = take_read_answer(*req, reply);
    // Once the end or an error has been handed to a read, the body id is forgotten, so a further
    // read fails as invalid.
    ended = req->end_delivered || (!req->body_error.empty() && cb);
  }
  if (ended) {
    std::lock_guard lock(mutex_);
    bodies_.erase(rid);
  }
  if (cb) cb(std::move(reply));
}

// Always replies success, even for an unknown rid. An unsent request is removed outright; a sent
// one is only flagged, and its worker stops at the next progress callback.
void HttpService::cancel(const json& args, ReplyFn done) {
  uint32_t rid = arg_rid(args, "rid");
  std::shared_ptr<Request> req;
  {
    std::lock_guard lock(mutex_);
    auto it = requests_.find(rid);
    if (it != requests_.end()) {
      req = it->second;
      std::lock_guard rlock(req->m);
      if (!req->sent) requests_.erase(it);  // never sent: nothing else refers to it
    }
  }
  if (req) req->cancelled = true;  // a send in progress stops and rejects "Request cancelled"
  done(Reply::success(nullptr));
}

// Drops the body registration, flags the transfer to abort, discards queued data and rejects any
// waiting read before replying success; an unknown rid still replies success.
void HttpService::cancel_body(const json& args, ReplyFn done) {
  uint32_t rid = arg_rid(args, "rid");
  std::shared_ptr<Request> req;
  {
    std::lock_guard lock(mutex_);
    auto it = bodies_.find(rid);
    if (it != bodies_.end()) {
      req = it->second;
      bodies_.erase(it);
    } else {
      for (auto& [k, r] : requests_)
        if (r->body_rid == rid) req = r;
    }
  }
  ReplyFn cb;
  if (req) {
    req->cancelled = true;
    std::lock_guard lock(req->m);
    req->chunks.clear();
    cb = std::move(req->pending_read);
    req->pending_read = nullptr;
  }
  if (cb) cb(Reply::failure("Request cancelled"));
  done(Reply::success(nullptr));
}

}  // namespace dozuzo
