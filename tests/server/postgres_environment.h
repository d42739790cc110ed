// PostgresEnvironment: the one throw-away PostgreSQL cluster of a test process, started on first
// use and stopped when the process's tests end (a GoogleTest global environment, registered once
// per program by including this header). Tests that need it call Skip() first: it says why when
// the server binaries are not installed, and then the test is skipped.
// Threads: the test thread only.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/server/postgres_cluster.h"

namespace creel::server::testing {

class PostgresEnvironment : public ::testing::Environment {
 public:
  // The reason the PostgreSQL tests are skipped on this machine; empty when they can run.
  [[nodiscard]] static std::string SkipReason() {
    if (PostgresCluster::FindBinaries()) return {};
    return "no PostgreSQL server binaries in /usr/lib/postgresql/*/bin (Debian package "
           "postgresql): the PostgreSQL tests are skipped";
  }
  // The cluster, started on first use; throws when it cannot be started.
  static PostgresCluster& Cluster() {
    if (!cluster_)
      cluster_ = std::make_unique<PostgresCluster>(std::vector<std::string>{"fsync=off"});
    return *cluster_;
  }
  void TearDown() override { cluster_.reset(); }

 private:
  static inline std::unique_ptr<PostgresCluster> cluster_;
};

[[maybe_unused]] inline const auto* const kPostgresEnvironment =
    ::testing::AddGlobalTestEnvironment(new PostgresEnvironment);

}  // namespace creel::server::testing
