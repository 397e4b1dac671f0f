// Clients that connect and say nothing, or send their request head a line at a time, neither
// keep others waiting nor keep their connections: a head must arrive whole within a few
// seconds, or the connection closes unanswered. Connections that do send whole requests stay
// open for the next one.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "demo_fixture.h"
#include "loopback.h"

namespace corvane::test {
namespace {

constexpr auto patience = std::chrono::seconds(30);

int connect_to(int port) {
  const int fd = test_http::connect_loopback(port);
  if (fd < 0) ADD_FAILURE() << "cannot connect";
  return fd;
}

// A client's connection and everything the service has written to it.
struct Client {
  int fd;
  std::string received;
  bool closed = false;  // by the service
};

// Takes what has arrived on each open client without waiting.
void collect(std::vector<Client>& clients) {
  for (Client& client : clients) {
    pollfd ready{client.fd, POLLIN, 0};
    while (!client.closed && poll(&ready, 1, 0) > 0) {
      char buffer[4096];
      const ssize_t n = recv(client.fd, buffer, sizeof buffer, 0);
      if (n <= 0) client.closed = true;
      else client.received.append(buffer, static_cast<std::size_t>(n));
    }
  }
}

bool all_closed(const std::vector<Client>& clients) {
  for (const Client& client : clients) {
    if (!client.closed) return false;
  }
  return true;
}

std::string me_head(const std::string& token) {
  return "GET /api/me HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token + "\r\n\r\n";
}

TEST_F(DemoService, SilentAndTricklingClientsKeepNobodyWaitingAndAreClosedAtTheHeadDeadline) {
  constexpr int each = 50;
  std::vector<Client> silent;
  std::vector<Client> trickling;
  for (int i = 0; i < each; ++i) {
    silent.push_back({connect_to(service.port()), {}, false});
    trickling.push_back({connect_to(service.port()), {}, false});
    ::send(trickling.back().fd, "GET /api/me HTTP/1.1\r\n", 22, MSG_NOSIGNAL);
  }

  // A header line a second, for as long as the service keeps the connection.
  const auto give_up = std::chrono::steady_clock::now() + patience;
  bool answered = false;
  for (int line = 0; !all_closed(trickling) && std::chrono::steady_clock::now() < give_up; ++line) {
    for (Client& client : trickling) {
      const std::string header = "X-Line-" + std::to_string(line) + ": slow\r\n";
      if (!client.closed) ::send(client.fd, header.data(), header.size(), MSG_NOSIGNAL);
    }
    if (!answered) {
      const Answer me = api.get("/api/me");
      ASSERT_EQ(me.status, 200) << "a signed-in request waited behind the slow clients";
      answered = true;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    collect(trickling);
  }
  collect(silent);
  for (const Client& client : trickling) {
    EXPECT_TRUE(client.closed) << "a client trickling its head kept its connection";
    EXPECT_EQ(client.received, "");
  }
  for (const Client& client : silent) {
    EXPECT_TRUE(client.closed) << "a silent client kept its connection";
    EXPECT_EQ(client.received, "");
  }
  for (auto* group : {&silent, &trickling}) {
    for (const Client& client : *group) close(client.fd);
  }
}

TEST_F(DemoService, ConnectionsStayOpenForRequestsSentTogetherOrOneAfterAnother) {
  std::vector<Client> client{{connect_to(service.port()), {}, false}};
  const std::string head = me_head(api.token);
  const auto answers = [&] {
    std::size_t count = 0;
    for (std::size_t at = 0; (at = client[0].received.find("HTTP/1.1 200 ", at)) != std::string::npos; ++at) ++count;
    return count;
  };
  const auto wait_for_answers = [&](std::size_t count) {
    const auto give_up = std::chrono::steady_clock::now() + patience;
    while (answers() < count && !client[0].closed && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      collect(client);
    }
  };

  const std::string two = head + head;
  ::send(client[0].fd, two.data(), two.size(), MSG_NOSIGNAL);
  wait_for_answers(2);
  EXPECT_EQ(answers(), 2u) << client[0].received;
  ::send(client[0].fd, head.data(), head.size(), MSG_NOSIGNAL);
  wait_for_answers(3);
  EXPECT_EQ(answers(), 3u) << client[0].received;
  EXPECT_FALSE(client[0].closed);
  close(client[0].fd);
}

}  // namespace
}  // namespace corvane::test
