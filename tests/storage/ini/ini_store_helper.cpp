// A second process for the INI store's tests: it does what another window of the app does to a
// document and reports on its standard output, one line per step. Every command ends with a
// line "done" or "error <kind>: <message>" (<kind> is system_error, runtime_error or exception).
//
//   open <path> <wait ms>          Open with the given lock wait, then Close.
//   read <path> <section> <key>    Open, print "value <the key's text>", then Close.
//   save <path> <wait ms>          Open, write [saved] by=<pid>, then Close with the given wait.
//   resource <folder> <name>       Open the resource <name> shadowed in <folder>, then Close.
//   hold <path> <value>            Open, write [held] value=<value>, print "held", wait for a
//                                  line on standard input, then Close.
//   hold-read <path>               Open, print "held", wait for a line, then Close (no write).
//   saves <path> <tag> <n> <wait>  n times: Open, read [rawdata] count, write [record<count+1>]
//                                  Name=<tag>-<i>, then the count, and Close; a save refused
//                                  because the other process had the file is done again, as a
//                                  person would (up to a minute for all of them).
//   as-user <uid> <command ...>    Runs the command as user and group <uid> (when root) or as
//                                  itself: where a folder's permissions bite.
#include <grp.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <iostream>
#include <stdexcept>
#include <string>
#include <system_error>

#include "host/platform.h"
#include "storage/ini/ini_lock.h"
#include "storage/ini/ini_parser.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CREEL_HELPER_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define CREEL_HELPER_SANITIZED 1
#endif
#endif

namespace {

using creel::INIParser;

void SetWait(const char* ms) {
  creel::ini_detail::DocumentLock::SetWaitBound(std::chrono::milliseconds(std::stoll(ms)));
}

void Run(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "as-user" && argc > 3) {
    if (::geteuid() == 0) {
      const auto id = static_cast<uid_t>(std::stoul(argv[2]));
      if (::setgroups(0, nullptr) != 0 || ::setgid(id) != 0 || ::setuid(id) != 0) {
        throw std::system_error(errno, std::generic_category(),
                                "cannot become user " + std::string(argv[2]));
      }
    }
    Run(argc - 2, argv + 2);
  } else if (command == "open" && argc == 4) {
    SetWait(argv[3]);
    INIParser ini;
    ini.Open(std::string(argv[2]));
    ini.Close();
  } else if (command == "read" && argc == 5) {
    INIParser ini;
    ini.Open(std::string(argv[2]));
    std::cout << "value " << ini.ReadValue(argv[3], argv[4], "") << std::endl;
    ini.Close();
  } else if (command == "save" && argc == 4) {
    SetWait(argv[3]);
    INIParser ini;
    ini.Open(std::string(argv[2]));
    ini.WriteValue("saved", "by", static_cast<std::int64_t>(::getpid()));
    ini.Close();
  } else if (command == "hold-read" && argc == 3) {
    INIParser ini;
    ini.Open(std::string(argv[2]));
    std::cout << "held" << std::endl;
    std::string line;
    std::getline(std::cin, line);
    ini.Close();
  } else if (command == "resource" && argc == 4) {
    creel::host::Paths::SetPersistentData(argv[2]);
    const creel::TextResource resource{argv[3], "[shipped]\nk=1\n"};
    INIParser ini;
    ini.Open(&resource);
    ini.Close();
  } else if (command == "hold" && argc == 4) {
    INIParser ini;
    ini.Open(std::string(argv[2]));
    ini.WriteValue("held", "value", std::string(argv[3]));
    std::cout << "held" << std::endl;
    std::string line;
    std::getline(std::cin, line);
    ini.Close();
  } else if (command == "saves" && argc == 6) {
    SetWait(argv[5]);
    const int n = std::stoi(argv[4]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (int i = 0; i < n; ++i) {
      try {
        INIParser ini;
        ini.Open(std::string(argv[2]));
        const int count = ini.ReadValue("rawdata", "count", 0) + 1;
        ini.WriteValue("record" + std::to_string(count), "Name",
                       std::string(argv[3]) + "-" + std::to_string(i));
        ini.WriteValue("rawdata", "count", count);
        ini.Close();
      } catch (const creel::IniFileBusy&) {
        if (std::chrono::steady_clock::now() > deadline) throw;
        --i;  // not saved: again
      }
    }
  } else {
    throw std::runtime_error(
        "usage: ini_store_helper open|read|save|resource|hold|hold-read|saves|as-user ...");
  }
}

}  // namespace

int main(int argc, char** argv) {
#ifndef CREEL_HELPER_SANITIZED
  // A store that read a device without bound must fail here, not take the machine's memory.
  // (Not under sanitizers: they reserve far more address space than this.)
  const rlimit memory{rlim_t{1} << 30, rlim_t{1} << 30};
  (void)::setrlimit(RLIMIT_AS, &memory);
#endif
  try {
    Run(argc, argv);
    std::cout << "done" << std::endl;
  } catch (const std::system_error& e) {
    std::cout << "error system_error: " << e.what() << std::endl;
  } catch (const std::runtime_error& e) {
    std::cout << "error runtime_error: " << e.what() << std::endl;
  } catch (const std::exception& e) {
    std::cout << "error exception: " << e.what() << std::endl;
  }
  return 0;
}
