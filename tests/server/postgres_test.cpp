// The feedback store and server against a real PostgreSQL server: one throw-away cluster per
// test process (started on first use, stopped at the end), a database of its own per test.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "server/feedback_server.h"
#include "server/postgres_feedback_store.h"
#include "tests/server/child_process.h"
#include "tests/server/postgres_cluster.h"
#include "tests/server/postgres_environment.h"
#include "tests/server/server_test_support.h"

namespace creel::server {
namespace {

using namespace testing;

// Gives each test a new database on the cluster that the whole process shares, so tests cannot see
// each other's rows while the slow cluster start is paid for once.
class PostgresTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp, so the cluster is not started, and GoogleTest then leaves out
    // the test body.
    if (const std::string reason = PostgresEnvironment::SkipReason(); !reason.empty())
      GTEST_SKIP() << reason;
    cluster = &PostgresEnvironment::Cluster();
    database = cluster->CreateDatabase();
    uri = cluster->Uri(database);
  }

  ServerOptions Options() const {
    ServerOptions options;
    // The database path option takes a connection URI here instead of a file name.
    options.databasePath = uri;
    options.connectionLogBurst = 1'000'000;
    // The load tests open up to 100 connections from the one loopback address, so the limit per
    // peer must lie above that.
    options.maxConnectionsPerPeer = 256;
    return options;
  }
  // Reads over a connection of its own, apart from the server or store under test. PostgreSQL
  // shows it committed rows only, which lets tests use it to check that an answer came after the
  // commit.
  std::vector<FeedbackRecord> Stored() const {
    return PostgresFeedbackStore(uri, FeedbackStore::OpenMode::MustExist).List();
  }
  // Each text with how often it is stored.
  std::map<std::string, int> StoredCounts() const {
    std::map<std::string, int> counts;
    // A new key starts at 0, so a text stored once ends at 1 and a duplicate at 2.
    for (const auto& row : Stored()) ++counts[row.text];
    return counts;
  }

  // Not owned: the global test environment owns the cluster and stops it after the last test. Null
  // until SetUp has run, and in skipped tests.
  PostgresCluster* cluster = nullptr;
  std::string database;
  std::string uri;
  LogCapture log;
};

using testing::Row;

// Order, reopening, hostile texts and a refused row are tested over both back ends in
// feedback_store_contract_test.cpp; here is what PostgreSQL adds.

TEST_F(PostgresTest, AnEmptyDatabaseIsNotAFeedbackOneAndTheStoreSaysWhereItIs) {
  try {
    PostgresFeedbackStore absent(uri, FeedbackStore::OpenMode::MustExist);
    FAIL() << "read a database without a feedback table";
  } catch (const StoreError& e) {
    EXPECT_NE(std::string(e.what()).find("is not a feedback database"), std::string::npos)
        << e.what();
  }
  // Asks the server's catalogue directly, without the store. Exec returns every value as text,
  // hence the comparison with "0".
  EXPECT_EQ(cluster->Exec(database, "SELECT count(*) FROM pg_tables WHERE tablename = 'feedback'"),
            "0")
      << "list creates nothing";
  // Opened without MustExist, the same empty database is accepted. The host in the description is
  // the cluster's folder, since the connection goes through the Unix socket there.
  const auto store = OpenFeedbackStore(uri);
  EXPECT_EQ(store->Description(), "postgresql database " + database + " on " +
                                      cluster->Folder().string() + " as postgres");
}

// PostgreSQL's text cannot hold a NUL: the store says so before a batch, and a batch with one
// fails whole.
TEST_F(PostgresTest, StoreRefusesNulBeforeABatch) {
  PostgresFeedbackStore store(uri);
  store.InsertBatch(std::vector{Row("kept")});
  EXPECT_FALSE(store.CanHold(std::string("nul\0inside", 10)));
  EXPECT_TRUE(store.CanHold("no nul"));
  // The good row stands before the bad one, so the count below would be 2 if the rows of a failed
  // batch were kept up to the error.
  EXPECT_THROW(store.InsertBatch(std::vector{Row("kept out"), Row(std::string("a\0b", 3))}),
               StoreError);
  EXPECT_EQ(store.Count(), 1) << "nothing of a failed batch is kept";
}

TEST_F(PostgresTest, BadUrisAndRefusedLoginsAreClearErrorsWithoutThePassword) {
  const std::string host = cluster->Folder().string();
  const std::string secret = PostgresCluster::kPassword;
  // This role does not own the database, and on servers that keep plain roles from creating in the
  // public schema it could not make the feedback table without the grant.
  cluster->Exec(database, std::string("GRANT CREATE, USAGE ON SCHEMA public TO ") +
                              PostgresCluster::kPasswordRole);
  {
    // Logs in with the right password first. That shows the role and its password rule work, so
    // the refusals below are due to the wrong password.
    PostgresFeedbackStore store("postgresql://" + std::string(PostgresCluster::kPasswordRole) +
                                ":" + secret + "@/" + database + "?host=" + host);
    EXPECT_EQ(store.Description().find(secret), std::string::npos) << store.Description();
  }
  // The password stands in the user part or in the query, and the failures range from a refused
  // login to URIs that cannot be parsed: a bad percent escape, a port that is no number, an
  // unknown parameter. A parser's error may quote its input, so those cases need the check as
  // well.
  const struct {
    std::string uri;
    std::string hidden;  // must not appear
    std::string reason;  // must appear
  } cases[] = {
      {"postgresql://creel_pw:wrong-Pa55@/" + database + "?host=" + host, "wrong-Pa55",
       "password authentication failed"},
      {"postgresql://creel_pw@/" + database + "?host=" + host + "&password=wrong-Pa55",
       "wrong-Pa55", "password authentication failed"},
      {"postgresql://creel_pw:s3cr%zzet@/" + database + "?host=" + host, "s3cr%zzet", "percent"},
      {"postgres://u:hush-hush@/" + database + "?host=" + host + "&port=notaport", "hush-hush",
       "port"},
      {"postgresql://u:hush-hush@/" + database + "?host=" + host + "&bogus=1", "hush-hush",
       "bogus"},
  };
  for (const auto& c : cases) {
    try {
      PostgresFeedbackStore store(c.uri);
      // Even the test's own failure output masks the password.
      ADD_FAILURE() << "opened " << MaskPostgresPassword(c.uri);
    } catch (const StoreError& e) {
      const std::string what = e.what();
      EXPECT_EQ(what.find(c.hidden), std::string::npos) << what;
      EXPECT_NE(what.find(c.reason), std::string::npos) << what;
      // libpq's messages usually end in a newline and may span several lines, while an error here
      // has to fit on one.
      EXPECT_EQ(what.find('\n'), std::string::npos) << what;
    }
  }
  // Both places that can hold a password are masked, and the user, host, port and other parameters
  // stay readable.
  EXPECT_EQ(MaskPostgresPassword("postgresql://ann:pw@db:5432/f?password=x&sslmode=require"),
            "postgresql://ann:***@db:5432/f?password=***&sslmode=require");
  EXPECT_EQ(MaskPostgresPassword("postgresql://ann@db/f"), "postgresql://ann@db/f");

  // The program: one line, exit code 1, no password.
  Child server({"--listen", "127.0.0.1:0", "--db", cases[0].uri});
  // Uses the first case's URI, whose password is wrong, to check that the program passes the
  // store's message on without adding the secret.
  EXPECT_EQ(server.Wait(), 1);
  EXPECT_TRUE(std::regex_match(server.err,
                               std::regex("creel-feedbackd: cannot connect to postgresql "
                                          "database [^\n]*password authentication failed[^\n]*\n")))
      << server.err;
  EXPECT_EQ(server.err.find("wrong-Pa55"), std::string::npos);
}

TEST_F(PostgresTest, StoreReconnectsWithABoundedBackOffWhenTheDatabaseComesBack) {
  PostgresFeedbackStore store(
      uri, FeedbackStore::OpenMode::Create,
      PostgresRetry{std::chrono::milliseconds(20), std::chrono::milliseconds(200)});
  store.InsertBatch(std::vector{Row("before")});
  // A restart while the store is idle costs no batch: nothing was sent, so it goes again.
  cluster->Stop();
  // The connection the store held died with the old server process, so the next insert has to
  // notice that and connect again.
  cluster->Start();
  store.InsertBatch(std::vector{Row("after an idle restart")});

  cluster->Stop();
  EXPECT_THROW(store.InsertBatch(std::vector{Row("lost 1")}), StoreError);
  EXPECT_FALSE(store.Connected());
  // Within the back-off a batch fails at once, without trying.
  bool sawBackOff = false;
  // One attempt may not be enough: if the wait has just run out, the store really tries to connect
  // and fails with another message. Five quick tries make it very likely that one falls within the
  // wait.
  for (int i = 0; i < 5 && !sawBackOff; ++i) {
    try {
      store.InsertBatch(std::vector{Row("lost 2")});
    } catch (const StoreError& e) {
      sawBackOff = std::string(e.what()).find("unreachable (next try in") != std::string::npos;
    }
  }
  EXPECT_TRUE(sawBackOff);
  cluster->Start();
  bool stored = false;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  // The database is up, but the store may still be waiting out its back-off, so failures are
  // expected for a while and only the deadline ends the test.
  while (!stored && std::chrono::steady_clock::now() < deadline) {
    try {
      store.InsertBatch(std::vector{Row("later")});
      stored = true;
    } catch (const StoreError&) {
      std::this_thread::sleep_for(10ms);
    }
  }
  ASSERT_TRUE(stored);
  std::vector<std::string> texts;
  for (const auto& row : store.List()) texts.push_back(row.text);
  // Neither "lost" text may turn up later, and "later" must be there once although it may have
  // been sent several times: a batch that threw is dropped, not kept for the next connection.
  EXPECT_EQ(texts, (std::vector<std::string>{"before", "after an idle restart", "later"}));
}

TEST_F(PostgresTest, ServerAnswersAfterTheCommitSkipsNulAndListPrintsTheRows) {
  std::uint16_t clientPort = 0;
  {
    RunningServer server(Options(), log);
    TestClient client(server.Port());
    clientPort = client.LocalPort();
    ASSERT_TRUE(client.SendFeedback("it's a \"big\" one\n鲤鱼"));
    ASSERT_TRUE(client.ReadAnswer());
    // Checked straight after the answer, while the server runs, so a server that answered before
    // its commit could be caught here.
    EXPECT_EQ(Stored().size(), 1u) << "answered only once committed";
    ASSERT_TRUE(client.SendFeedback(std::string("nul\0inside", 10)));
    // 10 MiB less 40 bytes, or 10,485,720. It follows the NUL text on the same connection, which
    // must therefore have survived the skipped message.
    ASSERT_TRUE(client.SendFeedback(std::string(10'485'760 - 40, 'q')));
    // Two messages were sent but one answer is read, as the skipped text gets none.
    EXPECT_TRUE(client.ReadAnswer(20s)) << "the NUL text is skipped, the next one answered";
    EXPECT_TRUE(log.WaitFor("cannot hold a NUL character"));
    EXPECT_EQ(log.Count("storing feedback in postgresql database " + database), 1u);
  }
  // Read after the server's block has ended. The large text is at index 1 because the skipped one
  // took no row.
  const auto rows = Stored();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].text.size(), 10'485'760u - 40);
  EXPECT_EQ(rows[0].sender, "127.0.0.1:" + std::to_string(clientPort));

  // Drops the large row so that the output of list is short enough to compare whole.
  cluster->Exec(database, "DELETE FROM feedback WHERE length(text) > 100");
  Child list({"list", "--db", uri});
  EXPECT_EQ(list.Wait(), 0) << list.err;
  EXPECT_TRUE(std::regex_match(list.out,
                               std::regex(R"(\S+Z\t127\.0\.0\.1:\d+\tit's a "big" one\\n鲤鱼\n)")))
      << list.out;
}

// Sends `messages` feedback messages from each of `clients` connections to the given ports (in
// turn), a few threads each driving several connections in step; returns the texts answered.
std::vector<std::string> SendFromMany(const std::vector<std::uint16_t>& ports, int clients,
                                      int messages) {
  // Ten threads are enough for any number of clients, because each drives several connections.
  // With fewer than ten clients, some threads simply have nothing to do.
  constexpr int kThreads = 10;
  std::mutex mutex;
  std::vector<std::string> acked;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::vector<std::unique_ptr<TestClient>> own;
      std::vector<int> ids;
      // Deals the clients out in steps of ten: with 50 clients, thread 3 drives 3, 13, 23, 33 and
      // 43. The client number modulo the number of ports picks the port.
      for (int c = t; c < clients; c += kThreads) {
        own.push_back(
            std::make_unique<TestClient>(ports[static_cast<std::size_t>(c) % ports.size()]));
        ids.push_back(c);
      }
      for (int m = 0; m < messages; ++m) {
        // All of a thread's connections send before any answer is read. With 50 clients up to 50
        // messages can then wait at once, which gives the server something to group; reading after
        // each send would allow ten at most.
        for (std::size_t i = 0; i < own.size(); ++i)
          (void)own[i]->SendFeedback("client " + std::to_string(ids[i]) + " message " +
                                     std::to_string(m));
        for (std::size_t i = 0; i < own.size(); ++i) {
          // A send that failed shows up here as a missing answer, so its result can be ignored
          // above.
          if (own[i]->ReadAnswer(20s)) {
            std::lock_guard lock(mutex);
            acked.push_back("client " + std::to_string(ids[i]) + " message " + std::to_string(m));
          }
        }
      }
    });
  }
  // After the joins no thread touches the list any more, so it can be returned without the lock.
  for (auto& thread : threads) thread.join();
  return acked;
}

TEST_F(PostgresTest, ManyClientsShareGroupCommits) {
  RunningServer server(Options(), log);
  // 50 clients with 20 messages each make the 1000 expected below.
  const auto acked = SendFromMany({server.Port()}, 50, 20);
  EXPECT_EQ(acked.size(), 1000u);
  const auto counts = StoredCounts();
  EXPECT_EQ(counts.size(), 1000u);
  // The lookup is guarded because at() would throw for a missing text; this way a lost message is
  // reported by name as 0.
  for (const auto& text : acked) EXPECT_EQ(counts.count(text) ? counts.at(text) : 0, 1) << text;
  const CommitQueue::Stats stats = server.CommitStats();
  EXPECT_EQ(stats.messages, 1000u);
  // Fewer transactions than messages is only possible if at least one of them carried several
  // messages. The exact number depends on timing, so it is not pinned.
  EXPECT_LT(stats.transactions, 1000u) << "messages that wait for a commit share the next one";
}

TEST_F(PostgresTest, TwoServersOnOnePortStoreEveryAcknowledgedMessageExactlyOnce) {
  ServerOptions options = Options();
  // Both servers need this set, or the second could not bind the port that the first one holds.
  options.reusePort = true;
  RunningServer first(options, log);
  RunningServer second(options, log, first.Port());
  const auto acked = SendFromMany({first.Port()}, 100, 10);
  EXPECT_EQ(acked.size(), 1000u);
  EXPECT_GT(first.Stats().accepted, 0u);
  EXPECT_GT(second.Stats().accepted, 0u) << "the kernel shares the connections out between both";
  // 100 clients keep one connection each, so the two shares must add up to exactly 100.
  EXPECT_EQ(first.Stats().accepted + second.Stats().accepted, 100u);
  const auto counts = StoredCounts();
  EXPECT_EQ(counts.size(), 1000u);
  // Two processes' worth of commits go into one table, so this looks for a text that both servers
  // stored.
  for (const auto& [text, n] : counts) EXPECT_EQ(n, 1) << text;
  for (const auto& text : acked) EXPECT_EQ(counts.count(text), 1u) << text;
  EXPECT_EQ(log.Count("(shared port)"), 2u);
}

TEST_F(PostgresTest, DatabaseStoppedUnderLoadLosesNothingAcknowledgedAndStoresAgainAfter) {
  RunningServer server(Options(), log);
  std::atomic<bool> stop{false};
  std::atomic<int> ackedCount{0};
  std::atomic<int> refused{0};
  std::mutex mutex;
  std::vector<std::string> acked;
  std::vector<std::thread> clients;
  for (int c = 0; c < 8; ++c) {
    clients.emplace_back([&, c] {
      std::unique_ptr<TestClient> client;
      // m also advances after a refusal, so a text is never sent twice. A text stored twice would
      // therefore be the server's doing and not a resend by the client.
      for (int m = 0; !stop.load(); ++m) {
        if (!client) client = std::make_unique<TestClient>(server.Port());
        const std::string text = "client " + std::to_string(c) + " message " + std::to_string(m);
        if (client->SendFeedback(text) && client->ReadAnswer(20s)) {
          std::lock_guard lock(mutex);
          acked.push_back(text);
          // Counted after the text is in the list, so the list is never behind the counter.
          ++ackedCount;
        } else {
          ++refused;  // not answered: its connection is closed; a new one goes on
          client.reset();
          std::this_thread::sleep_for(5ms);
        }
      }
    });
  }
  const auto waitForAcked = [&](int n) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (ackedCount.load() < n && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(5ms);
    // Reads the counter again instead of assuming success, so that reaching the deadline gives
    // false.
    return ackedCount.load() >= n;
  };
  EXPECT_TRUE(waitForAcked(200));
  cluster->Stop();
  const auto outage = std::chrono::steady_clock::now() + 10s;
  // Eight refusals, as many as there are clients, show that the outage has reached them. The 10
  // seconds keep the test moving if they do not come; the check after the run then fails.
  while (refused.load() < 8 && std::chrono::steady_clock::now() < outage)
    std::this_thread::sleep_for(5ms);
  // Taken before the restart, so the 200 further answers must come from a database that is back:
  // with 230 here, the wait is for 430.
  const int duringOutage = ackedCount.load();
  cluster->Start();
  EXPECT_TRUE(waitForAcked(duringOutage + 200)) << "stored again once the database is back";
  stop = true;
  for (auto& thread : clients) thread.join();
  // The server has shut down before rows and log lines are counted, so nothing is still being
  // added.
  server.Stop();

  EXPECT_GE(refused.load(), 8) << "messages the database did not take are not answered";
  const auto counts = StoredCounts();
  // Goes through the answered texts only. A refused one may still be in the table if the commit
  // went through but its confirmation was lost.
  for (const auto& text : acked) {
    const auto it = counts.find(text);
    EXPECT_TRUE(it != counts.end() && it->second == 1)
        << text << " acknowledged but not stored once";
  }
  EXPECT_GE(log.Count("could not store"), 1u);
  EXPECT_LE(log.Count("could not store"), 3u) << "one line per spell of failures";
  EXPECT_GE(log.Count("feedback is stored again"), 1u);
}

}  // namespace
}  // namespace creel::server
