// PostgresCluster: a throw-away PostgreSQL server for tests and the benchmark. It runs initdb
// into a fresh temporary folder and pg_ctl with a Unix socket in that folder only (no TCP port,
// so clusters of parallel tests never clash), as the unprivileged "postgres" user when the
// process runs as root (PostgreSQL refuses root). Every wait is bounded. The object owns the
// cluster: the destructor stops it (fast mode) and removes the folder.
// Local logins are trusted, except the role kPasswordRole, which must give kPassword.
// Threads: one owner thread; Uri may be read from any thread.
#pragma once

#include <fcntl.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

extern char** environ;

namespace creel::server::testing {

class PostgresCluster {
 public:
  static constexpr const char* kPasswordRole = "creel_pw";
  static constexpr const char* kPassword = "s3cret-Pa55";

  // The newest /usr/lib/postgresql/<major>/bin that has initdb and pg_ctl; empty when none.
  [[nodiscard]] static std::optional<std::filesystem::path> FindBinaries() {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::optional<fs::path> best;
    int bestMajor = -1;
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ec)) {
      const std::string name = entry.path().filename().string();
      if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
      const fs::path bin = entry.path() / "bin";
      if (!fs::exists(bin / "initdb", ec) || !fs::exists(bin / "pg_ctl", ec)) continue;
      const int major = std::stoi(name);
      if (major > bestMajor) {
        bestMajor = major;
        best = bin;
      }
    }
    return best;
  }

  // `settings` are server settings ("fsync=off") given to every start.
  explicit PostgresCluster(std::vector<std::string> settings = {})
      : settings_(std::move(settings)) {
    const auto bin = FindBinaries();
    if (!bin)
      throw std::runtime_error("no PostgreSQL server binaries in /usr/lib/postgresql/*/bin");
    bin_ = *bin;
    std::string pattern = (std::filesystem::temp_directory_path() / "creel-pg-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    try {
      if (::geteuid() == 0) {
        const passwd* user = ::getpwnam("postgres");
        if (user == nullptr)
          throw std::runtime_error("running as root, but there is no postgres user");
        if (::chown(dir_.c_str(), user->pw_uid, user->pw_gid) != 0)
          throw std::runtime_error("cannot give " + dir_.string() + " to the postgres user");
        asRoot_ = true;
      }
      Run({(bin_ / "initdb").string(), "-D", Data(), "-U", "postgres", "-A", "trust", "-E", "UTF8",
           "--locale=C", "-N"},
          std::chrono::seconds(60), "initdb");
      {
        std::ofstream hba(Data() + "/pg_hba.conf", std::ios::trunc);
        hba << "local all " << kPasswordRole << " scram-sha-256\n"
            << "local all all trust\n";
      }
      Start();
      Exec("postgres",
           std::string("CREATE ROLE ") + kPasswordRole + " LOGIN PASSWORD '" + kPassword + "'");
    } catch (...) {
      Cleanup();
      throw;
    }
  }
  ~PostgresCluster() { Cleanup(); }
  PostgresCluster(const PostgresCluster&) = delete;
  PostgresCluster& operator=(const PostgresCluster&) = delete;

  void Start() {
    std::string options = "-k " + dir_.string() + " -c listen_addresses=''";
    for (const auto& setting : settings_) options += " -c " + setting;
    Run({(bin_ / "pg_ctl").string(), "-D", Data(), "-l", dir_.string() + "/server.log", "-w", "-t",
         "30", "-o", options, "start"},
        std::chrono::seconds(40), "pg_ctl start");
    running_ = true;
  }
  // Fast shutdown: sessions are ended, the server exits cleanly.
  void Stop() {
    Run({(bin_ / "pg_ctl").string(), "-D", Data(), "-w", "-t", "30", "-m", "fast", "stop"},
        std::chrono::seconds(40), "pg_ctl stop");
    running_ = false;
  }

  // A connection URI for `database` on this cluster's socket, as `user`.
  [[nodiscard]] std::string Uri(const std::string& database,
                                const std::string& user = "postgres") const {
    return "postgresql:///" + database + "?host=" + dir_.string() + "&user=" + user;
  }
  // A new, empty database of its own for one test.
  [[nodiscard]] std::string CreateDatabase() {
    std::string name = "t";
    name += std::to_string(::getpid());
    name += "_";
    name += std::to_string(++databases_);
    Exec("postgres", "CREATE DATABASE " + name);
    return name;
  }
  // Runs SQL in `database` as the superuser; the first value of the first row (or empty).
  std::string Exec(const std::string& database, const std::string& sql) const {
    std::unique_ptr<PGconn, decltype(&PQfinish)> conn(PQconnectdb(ConnInfo(database).c_str()),
                                                      &PQfinish);
    if (PQstatus(conn.get()) != CONNECTION_OK)
      throw std::runtime_error(std::string("test connection failed: ") +
                               PQerrorMessage(conn.get()));
    std::unique_ptr<PGresult, decltype(&PQclear)> result(PQexec(conn.get(), sql.c_str()), &PQclear);
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
      throw std::runtime_error(sql + ": " + PQerrorMessage(conn.get()));
    if (status == PGRES_TUPLES_OK && PQntuples(result.get()) > 0 && PQnfields(result.get()) > 0)
      return PQgetvalue(result.get(), 0, 0);
    return {};
  }
  [[nodiscard]] const std::filesystem::path& Folder() const noexcept { return dir_; }

 private:
  [[nodiscard]] std::string Data() const { return (dir_ / "data").string(); }
  [[nodiscard]] std::string ConnInfo(const std::string& database) const {
    return "host=" + dir_.string() + " user=postgres dbname=" + database + " connect_timeout=10";
  }

  // Runs a PostgreSQL tool (as the postgres user when root) and waits for it, at most `limit`.
  void Run(std::vector<std::string> args, std::chrono::seconds limit, const char* what) const {
    if (asRoot_) args.insert(args.begin(), {"/usr/sbin/runuser", "-u", "postgres", "--"});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string output = (dir_ / "tool.log").string();
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0666);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error(std::string("cannot start ") + what);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        throw std::runtime_error(std::string(what) + " did not finish in time");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::ifstream log(output);
      const std::string text((std::istreambuf_iterator<char>(log)),
                             std::istreambuf_iterator<char>());
      throw std::runtime_error(std::string(what) + " failed: " +
                               text.substr(text.size() > 2000 ? text.size() - 2000 : 0));
    }
  }

  void Cleanup() noexcept {
    if (running_) {
      try {
        Stop();
      } catch (...) {
        // Stopping in fast mode did not work: end it at once.
        try {
          Run({(bin_ / "pg_ctl").string(), "-D", Data(), "-w", "-t", "10", "-m", "immediate",
               "stop"},
              std::chrono::seconds(15), "pg_ctl stop");
        } catch (...) {
        }
      }
      running_ = false;
    }
    if (!dir_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(dir_, ignored);
    }
  }

  std::vector<std::string> settings_;
  std::filesystem::path bin_;
  std::filesystem::path dir_;
  bool asRoot_ = false;
  bool running_ = false;
  int databases_ = 0;
};

}  // namespace creel::server::testing
