#include "shell/cookie_key.h"

#include <gtest/gtest.h>

#include <deque>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace quorvane::shell {
namespace {

CookieKey keyOf(unsigned char fill) {
  std::array<unsigned char, kCookieKeyBytes> bytes{};
  bytes.fill(fill);
  return CookieKey(bytes);
}

// A secret store whose answers the test gives by hand, in order, as the real
// one's arrive later on the main loop.
class ManualStore : public SecretStore {
 public:
  void lookup(std::move_only_function<void(Found)> done) override {
    ++lookups;
    pendingLookups.push_back(std::move(done));
  }
  void add(const CookieKey& key, std::move_only_function<void(Added)> done) override {
    adds.push_back(key);
    pendingAdds.push_back(std::move(done));
  }

  // Answers the oldest lookup from what the store holds, or with the failure.
  void answerLookup(std::optional<KeyFailure> failure = std::nullopt) {
    auto done = std::move(pendingLookups.front());
    pendingLookups.pop_front();
    if (failure) return done(std::unexpected(*failure));
    if (!held) return done(StoredKey(NoStoredKey{}));
    if (locked) return done(StoredKey(LockedKey{}));
    done(StoredKey(*held));
  }
  // As the real store does, an add over an item that is there is refused.
  void answerAdd(std::optional<KeyFailure> failure = std::nullopt) {
    auto done = std::move(pendingAdds.front());
    pendingAdds.pop_front();
    if (!failure && held) failure = KeyFailure{KeyFailureKind::Failed, "an item is there"};
    if (failure) return done(std::unexpected(*failure));
    held = adds.back();
    done({});
  }

  std::optional<CookieKey> held;
  bool locked = false;  // the keyring holding `held` stays locked: its prompt is dismissed
  int lookups = 0;
  std::vector<CookieKey> adds;
  std::deque<std::move_only_function<void(Found)>> pendingLookups;
  std::deque<std::move_only_function<void(Added)>> pendingAdds;
};

// Each made key differs from the last, so a second key made would show.
struct CountingRandom {
  // Counts keys made and also serves as the fill byte: the first key is 32 bytes of 1, the second
  // 32 bytes of 2. The source captures `this`, so the counter must outlive the keeper using it.
  int made = 0;
  CookieKeyKeeper::RandomKey source() {
    return [this]() -> KeyResult<CookieKey> { return keyOf(static_cast<unsigned char>(++made)); };
  }
};

using Outcomes = std::vector<KeyResult<CookieKey>>;
// Keeps a reference to the vector, which must still exist whenever the answer runs.
KeyAnswer into(Outcomes& outcomes) {
  return [&outcomes](KeyResult<CookieKey> outcome) { outcomes.push_back(std::move(outcome)); };
}

TEST(CookieKeyKeeper, HandsOutTheStoredKeyAndMakesNone) {
  ManualStore store;
  store.held = keyOf(0xAB);
  CountingRandom random;
  CookieKeyKeeper keeper(store, random.source());
  Outcomes outcomes;
  keeper.request(into(outcomes));
  store.answerLookup();
  ASSERT_EQ(outcomes.size(), 1u);
  ASSERT_TRUE(outcomes[0]);
  EXPECT_EQ(*outcomes[0], keyOf(0xAB));
  EXPECT_EQ(random.made, 0);
  EXPECT_TRUE(store.adds.empty());
}

TEST(CookieKeyKeeper, FirstUsesAtOnceEndWithOneKeyStoredOnce) {
  ManualStore store;
  CountingRandom random;
  CookieKeyKeeper keeper(store, random.source());
  Outcomes outcomes;
  keeper.request(into(outcomes));
  keeper.request(into(outcomes));  // while the lookup is under way
  store.answerLookup();
  keeper.request(into(outcomes));  // while the new key is being stored
  EXPECT_TRUE(outcomes.empty()) << "no key is handed out before it is stored";
  store.answerAdd();

  EXPECT_EQ(store.lookups, 1);
  ASSERT_EQ(store.adds.size(), 1u);
  ASSERT_EQ(outcomes.size(), 3u);
  for (const auto& outcome : outcomes) {
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, store.adds[0]);
  }

  // A later page load finds that key and makes no other.
  keeper.request(into(outcomes));
  store.answerLookup();
  ASSERT_EQ(outcomes.size(), 4u);
  EXPECT_EQ(*outcomes[3], store.adds[0]);
  EXPECT_EQ(random.made, 1);
}

struct FailureCase {
  const char* name;
  bool lookupFails;
  bool randomFails;
  bool storeFails;
  KeyFailureKind kind;
};

// Printed by its name: GoogleTest would print the bytes of the struct, pointers included, and
// ctest names each case after that text, which then changes from one build to the next.
void PrintTo(const FailureCase& c, std::ostream* out) {
  *out << c.name;
}

class CookieKeyFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(CookieKeyFailures, EveryWaitingRequestGetsTheFailureAndALaterOneAsksAgain) {
  const FailureCase& c = GetParam();
  ManualStore store;
  CookieKeyKeeper keeper(store, [&]() -> KeyResult<CookieKey> {
    if (c.randomFails) return std::unexpected(KeyFailure{KeyFailureKind::Failed, "no random"});
    return keyOf(7);
  });
  Outcomes outcomes;
  keeper.request(into(outcomes));
  keeper.request(into(outcomes));
  store.answerLookup(c.lookupFails ? std::optional(KeyFailure{c.kind, "lookup"}) : std::nullopt);
  if (!store.pendingAdds.empty()) {
    store.answerAdd(c.storeFails ? std::optional(KeyFailure{c.kind, "store"}) : std::nullopt);
  }
  ASSERT_EQ(outcomes.size(), 2u);
  for (const auto& outcome : outcomes) {
    ASSERT_FALSE(outcome) << "a key not stored must not seal a book";
    EXPECT_EQ(outcome.error().kind, c.kind);
  }
  EXPECT_FALSE(store.held);

  keeper.request(into(outcomes));
  EXPECT_EQ(store.lookups, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CookieKeyFailures,
    ::testing::Values(FailureCase{"NoSecretService", true, false, false,
                                  KeyFailureKind::NoSecretService},
                      FailureCase{"LookupRefused", true, false, false, KeyFailureKind::Failed},
                      FailureCase{"NoRandomBytes", false, true, false, KeyFailureKind::Failed},
                      FailureCase{"StoreRefused", false, false, true, KeyFailureKind::Failed}),
    [](const auto& info) { return std::string(info.param.name); });

// What the store finds, and what the keeper makes of it. Only a store with no
// item at all gets a new key; a locked one whose prompt was dismissed keeps the
// key it holds, which the next start (the keyring unlocked) hands out.
enum class Holding { Absent, Present, LockedPromptDismissed, Error };

struct LookupCase {
  const char* name;
  Holding holding;
  bool handedOut;  // a key reaches the page at this start
  int keysMade;
};

void PrintTo(const LookupCase& c, std::ostream* out) {
  *out << c.name;
}

class CookieKeyLookups : public ::testing::TestWithParam<LookupCase> {};

TEST_P(CookieKeyLookups, AKeyIsMadeOnlyWhereTheStoreHoldsNoItemAndNoneIsReplaced) {
  const LookupCase& c = GetParam();
  ManualStore store;
  const CookieKey original = keyOf(0xEE);
  if (c.holding == Holding::Present || c.holding == Holding::LockedPromptDismissed) {
    store.held = original;
  }
  store.locked = c.holding == Holding::LockedPromptDismissed;
  CountingRandom random;
  CookieKeyKeeper keeper(store, random.source());

  Outcomes outcomes;
  keeper.request(into(outcomes));
  store.answerLookup(c.holding == Holding::Error
                         ? std::optional(KeyFailure{KeyFailureKind::Failed, "lookup"})
                         : std::nullopt);
  if (!store.pendingAdds.empty()) store.answerAdd();
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0].has_value(), c.handedOut);
  if (!outcomes[0]) {
    EXPECT_EQ(outcomes[0].error().kind, KeyFailureKind::Failed);
  }
  EXPECT_EQ(random.made, c.keysMade);
  EXPECT_EQ(store.adds.size(), static_cast<std::size_t>(c.keysMade));

  // The next start, the keyring unlocked: the key the book is sealed under, and no other.
  store.locked = false;
  keeper.request(into(outcomes));
  store.answerLookup();
  if (!store.pendingAdds.empty()) store.answerAdd();
  ASSERT_EQ(outcomes.size(), 2u);
  ASSERT_TRUE(outcomes[1]);
  if (c.holding == Holding::Absent) {
    EXPECT_EQ(*outcomes[1], store.adds.at(0));
  } else if (c.holding != Holding::Error) {
    EXPECT_EQ(*outcomes[1], original) << "the stored key was replaced";
  }
  if (outcomes[0]) {
    EXPECT_EQ(*outcomes[0], *outcomes[1]);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CookieKeyLookups,
                         ::testing::Values(LookupCase{"Absent", Holding::Absent, true, 1},
                                           LookupCase{"Present", Holding::Present, true, 0},
                                           LookupCase{"LockedPromptDismissed",
                                                      Holding::LockedPromptDismissed, false, 0},
                                           LookupCase{"Error", Holding::Error, false, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CookieKeyKeeper, AnAnswerArrivingAfterTheKeeperWentIsDropped) {
  ManualStore store;
  Outcomes outcomes;
  {
    CookieKeyKeeper keeper(store, [] { return KeyResult<CookieKey>(keyOf(1)); });
    keeper.request(into(outcomes));
  }
  store.answerLookup();
  EXPECT_TRUE(outcomes.empty());
  EXPECT_TRUE(store.adds.empty());
}

TEST(CookieKeyKeeper, AnAnswerMayAskAgainAndStartsANewRound) {
  ManualStore store;
  store.held = keyOf(3);
  CookieKeyKeeper keeper(store, [] { return KeyResult<CookieKey>(keyOf(1)); });
  Outcomes outcomes;
  keeper.request([&](KeyResult<CookieKey> outcome) {
    outcomes.push_back(std::move(outcome));
    // Asks from inside the running answer. Were this request added to the round just ending, there
    // would be no second lookup and it could wait forever.
    keeper.request(into(outcomes));
  });
  store.answerLookup();
  EXPECT_EQ(store.lookups, 2);
  store.answerLookup();
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_EQ(*outcomes[1], keyOf(3));
}

TEST(CookieKey, RandomKeysAreFullLengthAndDiffer) {
  // A set drops duplicates, so one repeated key among the 16 would leave at most 15 entries.
  std::set<std::array<unsigned char, kCookieKeyBytes>> seen;
  for (int i = 0; i < 16; ++i) {
    auto key = randomCookieKey();
    ASSERT_TRUE(key);
    seen.insert(key->bytes());
  }
  EXPECT_EQ(seen.size(), 16u);
}

TEST(CookieKey, ReplyCarriesTheKeyAsBase64OrNullWithoutAService) {
  std::array<unsigned char, kCookieKeyBytes> bytes{};
  // Gives 3, 11, 19 and so on up to 31 * 8 + 3 = 251, so no value wraps. The bytes all differ, and
  // a swapped or dropped one changes the text.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 8 + 3);
  const auto reply = nlohmann::json::parse(cookieKeyReplyJson(CookieKey(bytes)));
  // Python: base64.b64encode(bytes(i * 8 + 3 & 255 for i in range(32)))
  EXPECT_EQ(reply,
            nlohmann::json::parse(R"({"key":"AwsTGyMrMztDS1NbY2tze4OLk5ujq7O7w8vT2+Pr8/s="})"));
  EXPECT_EQ(nlohmann::json::parse(noSecretServiceReplyJson()),
            nlohmann::json::parse(R"({"key":null})"));
}

}  // namespace
}  // namespace quorvane::shell
