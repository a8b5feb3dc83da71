// A one-thread HTTP/1.1 server on 127.0.0.1 for the tests of the home
// service's client: it records each request and answers it with the text
// the test gives (or never, to let the client's time limit run out).
#pragma once

#include <asio/buffer.hpp>
#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/read_until.hpp>
#include <asio/write.hpp>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qev::directory::testing {

struct HttpRequest {
  std::string method;
  std::string target;  // as sent: a path, or a whole URL through a proxy
  std::map<std::string, std::string> headers;  // names in lowercase
  std::string body;
};

// A whole HTTP/1.1 response that closes the connection.
inline std::string http_response(int status, std::string_view body,
                                 std::string_view extra_headers = "") {
  return "HTTP/1.1 " + std::to_string(status) + " Whatever\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n" + std::string(extra_headers) +
         "\r\n" + std::string(body);
}

class HttpStub {
 public:
  // `answer` gives the raw response to a request; an empty text means no
  // answer at all (the connection stays open until the stub stops).
  explicit HttpStub(std::function<std::string(const HttpRequest&)> answer)
      : answer_(std::move(answer)),
        acceptor_(io_, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    thread_ = std::thread([this] { serve(); });
  }
  ~HttpStub() {
    stopping_ = true;
    {
      std::lock_guard lock(mu_);
      held_.clear();
    }
    // Wake the blocking accept with one last connection.
    try {
      asio::io_context io;
      asio::ip::tcp::socket s(io);
      s.connect(acceptor_.local_endpoint());
    } catch (...) {
    }
    thread_.join();
  }

  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port()); }

  std::vector<HttpRequest> requests() const {
    std::lock_guard lock(mu_);
    return requests_;
  }

 private:
  void serve() {
    while (!stopping_) {
      asio::ip::tcp::socket socket(io_);
      std::error_code ec;
      acceptor_.accept(socket, ec);
      if (ec || stopping_) break;
      handle(std::move(socket));
    }
  }

  void handle(asio::ip::tcp::socket socket) {
    std::error_code ec;
    std::string data;
    const std::size_t head_end = asio::read_until(socket, asio::dynamic_buffer(data), "\r\n\r\n", ec);
    if (ec) return;
    HttpRequest request;
    std::string_view head(data.data(), head_end);
    const std::size_t line_end = head.find("\r\n");
    std::string_view line = head.substr(0, line_end);
    request.method = std::string(line.substr(0, line.find(' ')));
    line.remove_prefix(line.find(' ') + 1);
    request.target = std::string(line.substr(0, line.find(' ')));
    std::size_t pos = line_end + 2;
    while (pos < head.size() - 2) {
      const std::size_t end = head.find("\r\n", pos);
      std::string_view header = head.substr(pos, end - pos);
      const std::size_t colon = header.find(':');
      std::string name(header.substr(0, colon));
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      std::string_view value = header.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      request.headers[name] = std::string(value);
      pos = end + 2;
    }
    std::size_t length = 0;
    if (auto it = request.headers.find("content-length"); it != request.headers.end())
      length = std::stoul(it->second);
    std::string body = data.substr(head_end);
    if (body.size() < length) {
      std::string rest(length - body.size(), '\0');
      asio::read(socket, asio::buffer(rest), ec);
      if (ec) return;
      body += rest;
    }
    request.body = body.substr(0, length);
    {
      std::lock_guard lock(mu_);
      requests_.push_back(request);
    }
    const std::string response = answer_(request);
    if (response.empty()) {
      std::lock_guard lock(mu_);
      held_.push_back(std::move(socket));  // answered never; closed when the stub stops
      return;
    }
    asio::write(socket, asio::buffer(response), ec);
    socket.shutdown(asio::ip::tcp::socket::shutdown_send, ec);
  }

  std::function<std::string(const HttpRequest&)> answer_;
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mu_;
  std::vector<HttpRequest> requests_;
  std::vector<asio::ip::tcp::socket> held_;
  std::thread thread_;
};

}  // namespace qev::directory::testing
