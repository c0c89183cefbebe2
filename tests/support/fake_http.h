// An HttpClient stand-in that records requests and answers from a function.
#pragma once

#include "aws/http.h"

#include <functional>
#include <mutex>
#include <vector>

namespace testsupport {

// Records every request, then answers it with the responder; the responder runs outside the lock,
// so it may itself call requests().
class FakeHttp : public aws::HttpClient {
 public:
  using Responder = std::function<base::ErrorOr<aws::HttpResponse>(const aws::HttpRequest&)>;
  explicit FakeHttp(Responder r) : responder_(std::move(r)) {}

  base::ErrorOr<aws::HttpResponse> Do(const base::Context&, const aws::HttpRequest& req) override {
    {
      std::lock_guard lock(mu_);
      requests_.push_back(req);
    }
    return responder_(req);
  }
  std::vector<aws::HttpRequest> requests() {
    std::lock_guard lock(mu_);
    // Returns a copy, so the caller reads it without holding the lock.
    return requests_;
  }

  // Builds a response with the given status, body and headers.
  static aws::HttpResponse Answer(int status, std::string body = {}, aws::Headers headers = {}) {
    aws::HttpResponse r;
    r.status = status;
    r.body = std::move(body);
    r.headers = std::move(headers);
    return r;
  }

 private:
  Responder responder_;
  std::mutex mu_;
  std::vector<aws::HttpRequest> requests_;
};

}  // namespace testsupport
