// A second process for the trash tests: it does what another window of the app does to the catch
// log and reports on its standard output. Every command ends with a line "done" or
// "error <message>".
//
//   remove <log> <number> <step>   Removes the record (as read now); kills itself with SIGKILL
//                                  just before <step> ("trash", "log"; "-" for none).
//   restore <log> <number> <step>  Restores the record from the trash; kills itself before
//                                  <step> ("mark", "log", "trash"; "-" for none).
//   rename <log> <number> <name>   Gives the record (as read now) another name.
//   churn <log> <number> <rounds>  Removes the record and puts it back, <rounds> times (a step
//                                  refused as busy is done again).
#include <signal.h>

#include <chrono>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>

#include "logbook/catch_edit.h"
#include "logbook/catch_log.h"
#include "logbook/catch_trash.h"
#include "storage/ini/ini_lock.h"

namespace {

using namespace creel::logbook;

Catch RecordOf(const std::string& log, std::int32_t number) {
  for (const Catch& record : ReadCatchLog(log)) {
    if (record.number == number) return record;
  }
  return Catch{number, "", "", ""};
}

void KillBefore(const std::string& step) {
  SetTrashStepHookForTesting([step](const char* now) {
    if (step == now) ::raise(SIGKILL);
  });
}

void Run(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (argc != 5) throw std::runtime_error("usage: remove|restore|rename <log> <number> <arg>");
  const std::string log = argv[2];
  const std::int32_t number = std::stoi(argv[3]);
  if (command == "remove") {
    KillBefore(argv[4]);
    (void)RemoveCatch(log, RecordOf(log, number));
  } else if (command == "restore") {
    KillBefore(argv[4]);
    (void)RestoreCatch(log, number);
  } else if (command == "rename") {
    const Catch seen = RecordOf(log, number);
    (void)EditCatch(log, seen, {argv[4], seen.date, seen.weight, seen.note});
  } else if (command == "churn") {
    // A step refused because the other process had the log is done again, as a person would.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    const auto again = [&](auto step) {
      for (;;) {
        try {
          return step();
        } catch (const creel::IniFileBusy&) {
          if (std::chrono::steady_clock::now() > deadline) throw;
        }
      }
    };
    for (int i = std::stoi(argv[4]); i > 0; --i) {
      (void)again([&] { return RemoveCatch(log, RecordOf(log, number)); });
      (void)again([&] { return RestoreCatch(log, number); });
    }
  } else {
    throw std::runtime_error("unknown command " + command);
  }
}

}  // namespace

int main(int argc, char** argv) {
  try {
    Run(argc, argv);
    std::cout << "done" << std::endl;
    return 0;
  } catch (const std::exception& e) {
    std::cout << "error " << e.what() << std::endl;
    return 1;
  }
}
