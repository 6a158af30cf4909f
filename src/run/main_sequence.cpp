#include "run/main_sequence.h"

#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <vector>

#include "base/error.h"
#include "base/process_end.h"
#include "base/run_settings.h"
#include "base/trace.h"
#include "data/company.h"
#include "data/connection.h"
#include "data/connection_string.h"
#include "data/database.h"
#include "run/exit_status.h"
#include "run/program_identity.h"
#include "run/report.h"
#include "run/settings_file.h"
#include "run/watchdog.h"
#include "window/form1.h"

namespace corvane::run {

namespace {

// Everything a run holds until the process ends. Members are released in reverse order when
// the run unwinds: the window, then the connection, then the guard's lock, the watchdog last.
struct Run {
  RunTrace trace;
  std::vector<std::string> secrets{std::string(data::kPasswordValue)};
  std::optional<Watchdog> watchdog;
  RunSettings settings;
  std::unique_ptr<InstanceGuard> guard;
  std::unique_ptr<data::Connection> gConn;
  std::unique_ptr<window::Form1> form;

  WaitWatch* watch() { return watchdog ? &*watchdog : nullptr; }
  void AddSecret(std::string secret) {
    if (secret.empty()) return;
    secrets.push_back(std::move(secret));
    if (watchdog) watchdog->SetSecrets(secrets);
  }
};

// The password in a mail server URL's user part ("smtp://user:password@host"), as written.
std::string ServerPassword(std::string_view server) {
  const std::size_t scheme = server.find("://");
  const std::size_t at = server.rfind('@');
  if (scheme == std::string_view::npos || at == std::string_view::npos || at < scheme) return {};
  const std::size_t colon = server.find(':', scheme + 3);
  if (colon == std::string_view::npos || colon > at) return {};
  return std::string(server.substr(colon + 1, at - colon - 1));
}

void Stages(const Surroundings& surroundings, Run& run) {
  run.trace.Stage("ReadConfig");
  ReadConfig(surroundings.program_folder, run.settings);

  run.trace.Stage("OpenDatabase");
  if (run.watchdog) {
    run.watchdog->SetRunLimit(data::ReadProgramParts(run.settings.gConnectString).run_timeout);
  }
  run.gConn = data::OpenDatabase(run.settings, surroundings.program_folder, run.watch());

  run.trace.Stage("LoadCompany");
  data::LoadCompany(*run.gConn, run.settings);
  run.AddSecret(ServerPassword(run.settings.gEmailServer));
  if (!run.settings.company_loaded) {
    // Without the Company row there is no mail server and no sender to work with.
    throw Error(ErrorKind::kSettings, errnum::kRowCannotBeLocated,
                "The Company table has no row: the company and mail settings (EmailServer, "
                "EmailFromAddress, EmailFromName, MaintenanceEmail, ...) are missing");
  }

  run.trace.Stage("single-instance check");
  run.guard = std::make_unique<InstanceGuard>(surroundings.executable);
  if (!run.guard->TryAcquire()) {
    surroundings.report << "Application Already Running\n"
                        << "This application is already running.\n";
    surroundings.report.flush();
    EndProcess(kExitAlreadyRunning);
  }

  run.form = std::make_unique<window::Form1>(*run.gConn, run.settings, surroundings.mail,
                                             surroundings.clock, run.trace);
  run.form->Load();  // its load handler ends the process
  run.form->Show();
}

void Report(std::ostream& out, const Run& run, long number, const std::string& description) {
  out << ReportLine(number, description, run.trace.Describe(), run.secrets);
  out.flush();
}

}  // namespace

int Main(const Surroundings& surroundings) {
  Run run;
  try {
    if (surroundings.watchdog_report_fd >= 0) {
      run.watchdog.emplace(run.trace, surroundings.watchdog_report_fd,
                           data::ProgramParts::kDefaultRunTimeout);
      run.watchdog->SetSecrets(run.secrets);
    }
    Stages(surroundings, run);
    return kExitOk;
  } catch (const ProcessEnded& end) {
    return end.status();
  } catch (const Error& error) {
    Report(surroundings.report, run, error.number(), error.description());
    return ExitStatusFor(error.kind());
  } catch (const std::bad_alloc&) {
    Report(surroundings.report, run, 7, "Out of memory");
    return kExitOsError;
  } catch (const std::exception& unexpected) {
    Report(surroundings.report, run, 51, std::string("Internal error: ") + unexpected.what());
    return kExitSoftware;
  }
}

}  // namespace corvane::run
