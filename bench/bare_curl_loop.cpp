/*
 * Sends one prepared HTTP request again and again on a single libcurl easy handle. The constructor
 * sets all options once, and sendOnce then performs the transfer and checks its status. The handle
 * keeps pointers to the header list, the body and the reply buffer, so these members must stay
 * valid as long as it is used.
 */
#include "bench/bare_curl_loop.h"

namespace quorvane::bench {

namespace {

std::size_t collect(char* data, std::size_t size, std::size_t count, void* userData) {
  // Returning anything other than the full byte count would make libcurl abort the transfer with a
  // write error.
  static_cast<std::string*>(userData)->append(data, size * count);
  return size * count;
}

}  // namespace

BareCurlLoop::BareCurlLoop(const std::string& url, const std::vector<std::string>& headerLines,
                           const std::string* body) {
  handle_ = curl_easy_init();
  for (const std::string& line : headerLines) headers_ = curl_slist_append(headers_, line.c_str());
  curl_easy_setopt(handle_, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle_, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, headers_);
  // The client offers compression too; without it the two would not send the same headers.
  curl_easy_setopt(handle_, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(handle_, CURLOPT_WRITEDATA, &reply_);
  if (body != nullptr) {
    // CURLOPT_POSTFIELDS keeps the pointer without copying the data, so the body is first copied
    // into a member that lives as long as the handle.
    body_ = *body;
    curl_easy_setopt(handle_, CURLOPT_POST, 1L);
    curl_easy_setopt(handle_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
    curl_easy_setopt(handle_, CURLOPT_POSTFIELDS, body_.c_str());
  }
}

BareCurlLoop::~BareCurlLoop() {
  curl_easy_cleanup(handle_);
  curl_slist_free_all(headers_);
}

bool BareCurlLoop::sendOnce() {
  // Emptied first, so that replies do not pile up across requests.
  reply_.clear();
  if (curl_easy_perform(handle_) != CURLE_OK) return false;
  long status = 0;
  curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status);
  return status == 200;
}

}  // namespace quorvane::bench
