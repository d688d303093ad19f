#include "platform/request_lanes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/connection_policy.h"

namespace quorvane::platform {
namespace {

constexpr const char* kHost = "https://platform.test:443";

// Records which requests have started, by number, as the lanes let them.
struct Runner {
  RequestLanes lanes;
  std::vector<int> started;
  std::vector<RequestLanes::Ticket> tickets;

  int enter(Urgency urgency = Urgency::Routine, bool tls = true, std::string host = kHost) {
    const int number = static_cast<int>(tickets.size());
    auto entry = lanes.enter(std::move(host), tls, urgency);
    tickets.push_back(entry.ticket);
    if (entry.startNow) {
      started.push_back(number);
    } else {
      lanes.park(entry.ticket, [this, number] {
        RequestLanes::admitted(tickets[static_cast<std::size_t>(number)]);
        started.push_back(number);
      });
    }
    return number;
  }
  void leave(int number, std::optional<HostTransport> learned) {
    for (auto& start : lanes.leave(tickets[static_cast<std::size_t>(number)], learned)) start();
  }
};

TEST(HostKey, KeepsSchemeAndAuthorityInLowerCase) {
  struct Case {
    const char* url;
    const char* key;
  };
  const Case cases[] = {
      {"https://Platform.Test/edushop/x?y=1", "https://platform.test"},
      {"https://platform.test:8443/a", "https://platform.test:8443"},
      {"http://127.0.0.1:18480?q", "http://127.0.0.1:18480"},
      {"https://platform.test#f", "https://platform.test"},
      {"https://platform.test", "https://platform.test"},
  };
  for (const Case& c : cases) EXPECT_EQ(hostKey(c.url), c.key) << c.url;
}

TEST(RequestLanes, PlainHttpAlwaysStartsAtOnce) {
  Runner run;
  for (int i = 0; i < 50; ++i) run.enter(Urgency::Routine, /*tls=*/false);
  EXPECT_EQ(run.started.size(), 50u);
}

TEST(RequestLanes, OneRoutineRequestLearnsTheHostBeforeTheRestGo) {
  Runner run;
  for (int i = 0; i < 5; ++i) run.enter();
  EXPECT_EQ(run.started, (std::vector<int>{0}));
  EXPECT_EQ(run.lanes.waiting(kHost), 4u);
}

TEST(RequestLanes, AFailedFirstRequestLetsTheNextOneTry) {
  Runner run;
  for (int i = 0; i < 3; ++i) run.enter();
  run.leave(0, std::nullopt);
  EXPECT_EQ(run.started, (std::vector<int>{0, 1}));
  EXPECT_EQ(run.lanes.transport(kHost), HostTransport::Unknown);
}

TEST(RequestLanes, OverHttp2EveryWaitingRequestGoesOnceTheHostAnswers) {
  Runner run;
  for (int i = 0; i < 50; ++i) run.enter();
  run.leave(0, HostTransport::Multiplexed);
  EXPECT_EQ(run.started.size(), 50u);
  EXPECT_EQ(run.lanes.waiting(kHost), 0u);
  run.enter();
  EXPECT_EQ(run.started.size(), 51u);
}

TEST(RequestLanes, OverHttp11ThePoolGrowsByOneWhileRequestsWait) {
  Runner run;
  for (int i = 0; i < 40; ++i) run.enter();
  run.leave(0, HostTransport::Serial);
  // The first answer ended with requests waiting: one more than the pool's start.
  EXPECT_EQ(run.lanes.ceiling(kHost), connections::kSerialStart + 1);
  EXPECT_EQ(run.started.size(), 1 + connections::kSerialStart + 1);
  // Draining the queue never takes the pool past its cap, however long the queue.
  std::size_t finished = 1;
  while (finished < run.started.size()) run.leave(run.started[finished++], HostTransport::Serial);
  EXPECT_EQ(run.started.size(), 40u);
  EXPECT_EQ(run.lanes.ceiling(kHost), connections::kSerialMax);
}

TEST(RequestLanes, OverHttp11AQuietLoadKeepsThePoolSmall) {
  Runner run;
  run.leave(run.enter(), HostTransport::Serial);
  for (int i = 0; i < 20; ++i) run.leave(run.enter(), HostTransport::Serial);
  EXPECT_EQ(run.lanes.ceiling(kHost), connections::kSerialStart);
}

TEST(RequestLanes, ClaimsNeverWaitAndDoNotCountAgainstThePolls) {
  Runner run;
  run.enter();
  run.enter();  // waits for the first answer
  const int claim = run.enter(Urgency::Urgent);
  EXPECT_EQ(run.started, (std::vector<int>{0, claim}));
  run.leave(claim, HostTransport::Serial);
  EXPECT_EQ(run.started, (std::vector<int>{0, claim, 1}));
}

TEST(RequestLanes, ArrivalOrderIsKept) {
  Runner run;
  run.leave(run.enter(), HostTransport::Serial);
  const std::size_t room = connections::kSerialStart;
  for (std::size_t i = 0; i < room + 3; ++i) run.enter();
  ASSERT_EQ(run.started.size(), 1 + room);
  run.leave(run.started[1], HostTransport::Serial);
  const std::vector<int> order(run.started.begin() + 1, run.started.end());
  for (std::size_t i = 1; i < order.size(); ++i) EXPECT_LT(order[i - 1], order[i]);
}

TEST(RequestLanes, AStalledRequestMakesWayWithoutGrowingThePool) {
  Runner run;
  run.leave(run.enter(), HostTransport::Serial);
  for (int i = 0; i < 5; ++i) run.enter();
  ASSERT_EQ(run.started.size(), 1 + connections::kSerialStart);
  const std::size_t ceiling = run.lanes.ceiling(kHost);
  for (auto& start : run.lanes.stalled(run.tickets[1])) start();
  EXPECT_EQ(run.started.size(), 2 + connections::kSerialStart);
  EXPECT_EQ(run.lanes.ceiling(kHost), ceiling);
  // A second stall of the same request frees nothing more, nor does its end.
  EXPECT_TRUE(run.lanes.stalled(run.tickets[1]).empty());
  EXPECT_TRUE(run.lanes.leave(run.tickets[1], HostTransport::Serial).empty());
  EXPECT_EQ(run.started.size(), 2 + connections::kSerialStart);
}

TEST(RequestLanes, StalledRequestsStillCountAgainstTheHostsCap) {
  Runner run;
  run.leave(run.enter(), HostTransport::Serial);
  // Every request the platform sits on stalls in turn and makes way for the next, until the
  // host has as many under way as it may ever have.
  for (std::size_t i = 0; i < 2 * connections::kMaxRoutinePerHost; ++i) run.enter();
  for (std::size_t i = 1; i < run.started.size(); ++i) {
    for (auto& start : run.lanes.stalled(run.tickets[static_cast<std::size_t>(run.started[i])])) {
      start();
    }
  }
  EXPECT_EQ(run.started.size(), 1 + connections::kMaxRoutinePerHost);
  // One of them ends: one more may go.
  run.leave(run.started.back(), HostTransport::Serial);
  EXPECT_EQ(run.started.size(), 2 + connections::kMaxRoutinePerHost);
}

TEST(RequestLanes, AHungFirstRequestLetsTheNextOneTryOnceItStalls) {
  Runner run;
  for (int i = 0; i < 3; ++i) run.enter();
  for (auto& start : run.lanes.stalled(run.tickets[0])) start();
  EXPECT_EQ(run.started, (std::vector<int>{0, 1}));
}

TEST(RequestLanes, HostsAreKeptApart) {
  Runner run;
  run.enter(Urgency::Routine, true, "https://a.test");
  run.enter(Urgency::Routine, true, "https://a.test");
  run.enter(Urgency::Routine, true, "https://b.test");
  EXPECT_EQ(run.started, (std::vector<int>{0, 2}));
}

TEST(RequestLanes, AHostThatStopsOfferingHttp2IsServedSerially) {
  Runner run;
  run.leave(run.enter(), HostTransport::Multiplexed);
  run.leave(run.enter(), HostTransport::Serial);
  EXPECT_EQ(run.lanes.transport(kHost), HostTransport::Serial);
  for (int i = 0; i < 10; ++i) run.enter();
  EXPECT_EQ(run.started.size(), 2 + connections::kSerialStart);
}

}  // namespace
}  // namespace quorvane::platform
