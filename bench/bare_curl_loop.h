// The yardstick for the client's own cost: libcurl driven directly with one easy handle that is
// set up once and reused, so each request costs only libcurl's own work.
#pragma once

#include <curl/curl.h>

#include <string>
#include <vector>

namespace quorvane::bench {

class BareCurlLoop {
 public:
  // `headerLines` are complete "Name: value" lines; a POST sends `body` every time.
  BareCurlLoop(const std::string& url, const std::vector<std::string>& headerLines,
               const std::string* body);
  ~BareCurlLoop();
  BareCurlLoop(const BareCurlLoop&) = delete;
  BareCurlLoop& operator=(const BareCurlLoop&) = delete;

  // One request on the handle's kept-alive connection; false unless it got a 200.
  bool sendOnce();

 private:
  CURL* handle_ = nullptr;
  curl_slist* headers_ = nullptr;
  std::string body_;
  std::string reply_;
};

}  // namespace quorvane::bench
